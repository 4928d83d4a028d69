/*
 * Checks the clipboard class against xclip, a separate X client: one side offers data, the other
 * reads it back, and the bytes are compared. The clipboard calls and the xclip commands both go
 * through off_ui, which puts them on a worker thread while the test's own thread serves the main
 * loop. The fixture skips its tests when there is no display or no xclip. Since a clipboard owner
 * has to stay around to answer, a test that offers through xclip waits in offer until the new
 * content is really being served.
 */
#include "desktop/os/clipboard.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "framework/thread.hpp"

namespace app_lib::desktop::os {
namespace {

// Runs `work` on another thread while this (the UI) thread keeps the main loop turning, as the
// pasteboard calls come from runtime workers and xclip needs our loop to answer it.
void off_ui(const std::function<void()>& work)
{
    // Written by the worker and read by the loop below, so it has to be atomic.
    std::atomic<bool> done {false};
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) {
        // FALSE makes the iteration return at once when no event is pending, so `done` is looked
        // at again even if nothing more arrives. The short sleep keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
}

// The input chooses the direction of the pipe: without input the command's output is collected and
// returned, with input the bytes go to its stdin and the result is empty. A pipe that can't be
// opened also gives an empty string.
std::string run(const std::string& command, const std::string& input = {})
{
    std::string out;
    off_ui([&] {
        FILE* pipe = ::popen(command.c_str(), input.empty() ? "r" : "w");
        if (pipe == nullptr) {
            return;
        }
        if (input.empty()) {
            char buffer[4096];
            std::size_t n = 0;
            // Appending by count keeps zero bytes, which image data contains.
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
                out.append(buffer, n);
            }
        } else {
            std::fwrite(input.data(), 1, input.size(), pipe);
        }
        ::pclose(pipe);
    });
    return out;
}

// Puts `bytes` on the clipboard through xclip and waits until its background owner serves them:
// xclip returns before it has taken the selection from the previous owner.
void offer(const std::string& bytes, const std::string& target = {})
{
    // The same option is used for offering and reading back, so the comparison is made on the form
    // that was offered.
    const std::string option = target.empty() ? "" : " -t " + target;
    (void)run("xclip -i -selection clipboard" + option, bytes);
    // Gives up after 500 tries with 10 ms between them and returns without a report; the caller's
    // own expectations then show the outcome.
    for (int i = 0; i < 500 && run("xclip -o -selection clipboard" + option) != bytes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool have_xclip()
{
    return std::system("command -v xclip >/dev/null 2>&1") == 0;
}

class Pasteboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no display";
        }
        if (!have_xclip()) {
            GTEST_SKIP() << "xclip is not installed";
        }
        framework::mark_ui_thread();
    }
    // Made anew for each test while the fixture is constructed, which is before SetUp runs.
    std::unique_ptr<Clipboard> clip = native_clipboard();
};

TEST_F(Pasteboard, FilesWeOfferReadBackInEveryForm)
{
    bool ok = false;
    off_ui([&] { ok = clip->set_files({"/tmp/a b.md"}, std::string("# note")); });
    ASSERT_TRUE(ok);
    // The space is escaped as %20 in both file forms. They differ in their frame: the URI list
    // ends its line with CR LF, the other starts with the verb "copy" and has no final line break.
    EXPECT_EQ(run("xclip -o -selection clipboard -t text/uri-list"), "file:///tmp/a%20b.md\r\n");
    EXPECT_EQ(run("xclip -o -selection clipboard -t x-special/gnome-copied-files"), "copy\nfile:///tmp/a%20b.md");
    EXPECT_EQ(run("xclip -o -selection clipboard -t UTF8_STRING"), "# note");

    off_ui([&] { ok = clip->set_files({"/tmp/only.pdf"}, std::nullopt); });
    ASSERT_TRUE(ok);
    // TARGETS lists the forms on offer, so without a text the text form must be missing, not just
    // empty.
    EXPECT_EQ(run("xclip -o -selection clipboard -t TARGETS").find("UTF8_STRING"), std::string::npos);
}

TEST_F(Pasteboard, ReadsFilesOfOthersAndIgnoresWebAddresses)
{
    // The web address comes first, so reading must pass over it and go on; the escapes in the
    // second line decode to the three UTF-8 bytes of one character.
    offer("https://example.com/x\r\nfile:///tmp/%E5%9B%BE.png\r\n", "text/uri-list");
    std::vector<std::string> files;
    off_ui([&] { files = clip->files(); });
    EXPECT_EQ(files, std::vector<std::string>({"/tmp/\xE5\x9B\xBE.png"}));

    // Replaces the file list, so an empty answer below shows that files() reads the current
    // content and keeps nothing from before.
    offer("plain text");
    std::optional<std::string> text;
    off_ui([&] {
        files = clip->files();
        text = clip->text();
    });
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(text, "plain text");
}

TEST_F(Pasteboard, PngAsItIsAndOtherImagesReencoded)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    gchar* png = nullptr;
    gchar* bmp = nullptr;
    gsize png_size = 0;
    gsize bmp_size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", nullptr, nullptr));
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &bmp, &bmp_size, "bmp", nullptr, nullptr));
    g_object_unref(pixbuf);
    // Copied with their sizes because the encoded images contain zero bytes; after that the GLib
    // buffers can be freed.
    const std::string png_bytes(png, png_size);
    const std::string bmp_bytes(bmp, bmp_size);
    g_free(png);
    g_free(bmp);

    offer(png_bytes, "image/png");
    std::optional<std::vector<std::uint8_t>> answer;
    off_ui([&] { answer = clip->png(); });
    ASSERT_TRUE(answer);
    // Equality of every byte shows that a PNG is handed on without being encoded again.
    EXPECT_EQ(std::string(answer->begin(), answer->end()), png_bytes);

    offer(bmp_bytes, "image/bmp");
    off_ui([&] { answer = clip->png(); });
    ASSERT_TRUE(answer);
    // Only the eight-byte PNG signature is compared, as the rest depends on the encoder.
    EXPECT_EQ(std::string(answer->begin(), answer->begin() + 8), "\x89PNG\r\n\x1a\n");

    offer("no image");
    off_ui([&] { answer = clip->png(); });
    EXPECT_FALSE(answer);
    bool ok = false;
    off_ui([&] { ok = clip->set_files({}, std::string("done")); }); // ends the last xclip
    EXPECT_TRUE(ok);
}

}
}
