#include "framework/plugins/dialog/dialog.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace app_lib::framework::plugins::dialog {
namespace {

// File filters match an extension in any letter case, as the callers compare extensions.
TEST(FileFilter, ExtensionsMatchInAnyCase)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    EXPECT_EQ(any_case_pattern("jpg"), "*.[jJ][pP][gG]");
    EXPECT_EQ(any_case_pattern("mp4"), "*.[mM][pP]4");
    GtkFileFilter* filter = gtk_file_filter_new();
    g_object_ref_sink(filter);
    for (const char* ext : {"jpg", "mp4"})
        gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    auto matches = [&](const char* name) {
        GtkFileFilterInfo info {};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        return gtk_file_filter_filter(filter, &info) == TRUE;
    };
    for (const char* yes : {"IMG_0001.JPG", "a.jpg", "b.JpG", "CLIP.MP4", "c.mp4"})
        EXPECT_TRUE(matches(yes)) << yes;
    for (const char* no : {"a.jpeg", "jpg", "a.png", "a.jpg.txt"})
        EXPECT_FALSE(matches(no)) << no;
    g_object_unref(filter);
}

// The dialog answers through the main loop it shares with everything else: work posted while it
// is open still runs, and the answer arrives later, never inside the call that showed it.
TEST(MessageDialog, AnswersLaterWithoutANestedLoop)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    std::optional<bool> answer;
    GtkWindow* dialog = show_message_dialog(nullptr,
        {.kind = MessageDialogOptions::Kind::Warning,
            .buttons = MessageDialogOptions::Buttons::OkCancel,
            .title = "Replace",
            .message = "Replace the knowledge base?",
            .ok_label = {},
            .cancel_label = {}},
        [&](bool ok) { answer = ok; });
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(answer); // returned at once

    bool other_work_ran = false;
    g_idle_add(
        +[](gpointer p) -> gboolean {
            *static_cast<bool*>(p) = true;
            return G_SOURCE_REMOVE;
        },
        &other_work_ran);
    while (!other_work_ran)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_FALSE(answer);

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_EQ(answer, std::optional<bool>(true));

    std::optional<bool> second;
    GtkWindow* d2 = show_message_dialog(nullptr, {.message = "x"}, [&](bool ok) { second = ok; });
    gtk_dialog_response(GTK_DIALOG(d2), GTK_RESPONSE_DELETE_EVENT);
    EXPECT_EQ(second, std::optional<bool>(false));
}

}
}
