/*
 * Runs vault start-up end to end against temporary homes: a settings file is planted, start-up
 * runs, and both the returned config and the rewritten file are checked. One helper owns a home
 * with its expected paths, and a second adds old and new vault roots for a move that is still
 * pending. Start-up may create defaults, put unreadable settings aside, tidy the workspace and
 * recent entries, or carry out the pending move. Tests must plant their settings and folders
 * before start-up runs, since it acts on what it finds on disk. The sweep of leftovers is called
 * separately, with the config that start-up returned.
 */
#include "desktop/vault/init.hpp"

#include <csignal>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/atomic/atomic.hpp"
#include "desktop/vault/log.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace app_lib::desktop::vault {
namespace {
namespace fs = std::filesystem;
using varzo_test::LogCapture;
using varzo_test::read_file;
using varzo_test::TempDir;
using varzo_test::write_file;

// A temporary home with documents and data folders.
struct Home {
    // Has to stay the first member: the paths below are built from it in declaration order, and
    // being destroyed last it outlives them.
    TempDir dir;
    fs::path docs = dir / "Documents";
    fs::path data = dir / "data" / "com.varzo.app";
    fs::path config = data / "desktop.json";
    fs::path vault = docs / "Varzo";
    fs::path wiki = vault / "Wiki";
    fs::path sources = vault / "Sources";

    // Only the documents folder exists at first. The data folder appears when a test plants
    // settings or when start-up writes them.
    Home() { fs::create_directories(docs); }
    [[nodiscard]] InitPlaces places() const { return {data, docs, dir.path()}; }
    void settings(const std::string& text) const
    {
        fs::create_directories(data);
        write_file(config, text);
    }
    [[nodiscard]] std::string roots_json() const
    {
        // Gives the two keys without braces, so a caller can append more keys before closing the
        // object.
        return R"("wikiRoot":")" + wiki.native() + R"(","sourcesRoot":")" + sources.native() + '"';
    }
    [[nodiscard]] VaultConfig run() const
    {
        auto out = init(places());
        // The error is read only in the failing case. A failure is recorded but does not stop the
        // test, which then continues with an empty config.
        EXPECT_TRUE(out) << (out ? "" : out.error());
        return out ? out->config : VaultConfig {};
    }
};

TEST(VaultInit, NoSettingsFile)
{
    Home h;
    auto out = init(h.places());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->config_path, h.config);
    EXPECT_TRUE(fs::is_directory(h.wiki));
    EXPECT_TRUE(fs::is_directory(h.sources));
    EXPECT_EQ(read_file(h.config),
        "{\n  \"wikiRoot\": \"" + h.wiki.native() + "\",\n  \"sourcesRoot\": \"" + h.sources.native() + "\"\n}");
    struct stat st { };
    ::stat(h.data.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The order is wiki, sources, then the archive folder beside the wiki. The archive is in scope
    // although start-up does not create it.
    EXPECT_EQ(out->scope, (std::vector<fs::path> {h.wiki, h.sources, h.vault / "Varzo Archive"}));
    EXPECT_FALSE(fs::exists(h.vault / "Varzo Archive"));
}

// A write killed between creating its temporary and renaming it (here: killed by the file-size
// signal in the middle of writing) leaves the temporary; the next start removes it, and only it.
TEST(VaultInit, StartSweepRemovesWhatKilledWritesLeft)
{
    Home h;
    const fs::path ws = h.sources / "Notes";
    fs::create_directories(h.wiki / "vol");
    fs::create_directories(ws / "a" / "b");
    write_file(h.wiki / "vol" / "p.md", "old page");
    write_file(ws / "a" / "b" / "n.md", "old note");
    // The child may write files of at most 4096 bytes but tries 1 MiB (1 << 20), so the kernel
    // raises SIGXFSZ midway. The handler turns that into SIGKILL, which cannot be caught, so no
    // cleanup code runs and the temporary stays.
    const auto killed_write = [](const fs::path& file) {
        // The limit and the handler are set in the child only; in this process they would affect
        // every later test.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
            const rlimit limit {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            (void)atomic::write_with(file, std::string(1 << 20, 'x'), atomic::WriteMode::Normal);
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // Had the write finished, the child would have exited with 0, so this proves it was killed
        // partway.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    };
    killed_write(h.wiki / "vol" / "p.md");
    killed_write(ws / "a" / "b" / "n.md");
    // Uses the writer's own test for leftover names, so the naming scheme is not repeated here.
    const auto temps = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (atomic::leftover_pid(e.path().filename().native()))
                names.push_back(e.path().filename().native());
        return names;
    };
    // Without exactly one leftover in each folder beforehand, the emptiness checks after the sweep
    // would prove nothing.
    ASSERT_EQ(temps(h.wiki / "vol").size(), 1u);
    ASSERT_EQ(temps(ws / "a" / "b").size(), 1u);

    // The second leftover lies two levels below this workspace, so the sweep must descend from it
    // as well as from the wiki.
    h.settings("{" + h.roots_json() + R"(,"workspace":"Notes"})");
    const VaultConfig config = h.run();
    sweep_leftovers(config, std::chrono::system_clock::now());
    EXPECT_TRUE(temps(h.wiki / "vol").empty());
    EXPECT_TRUE(temps(ws / "a" / "b").empty());
    // The killed write had touched only its temporary, so the old content must survive both the
    // kill and the sweep.
    EXPECT_EQ(read_file(h.wiki / "vol" / "p.md"), "old page");
    EXPECT_EQ(read_file(ws / "a" / "b" / "n.md"), "old note");
}

TEST(VaultInit, DataFolderUnknownFails)
{
    // Without a data folder there is no place for settings, so start-up gives up and passes the
    // error text on unchanged.
    auto out = init({std::unexpected(std::string("unknown path")), std::nullopt, std::nullopt});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "unknown path");
}

TEST(VaultInit, Utf16FileIsReadBigEndianIsKeptAside)
{
    Home h;
    // A root outside the default vault shows which path was taken: Elsewhere means the file was
    // read, Documents means the defaults were used.
    fs::create_directories(h.dir / "Elsewhere" / "W");
    const std::string body = R"({"wikiRoot":")" + (h.dir / "Elsewhere" / "W").native() + R"(","sourcesRoot":")" +
        (h.dir / "Elsewhere" / "S").native() + R"("})";
    std::string le = "\xFF\xFE";
    for (char c : body) {
        le += c;
        le += '\0';
    }
    h.settings(le);
    EXPECT_EQ(h.run().wiki_root, (h.dir / "Elsewhere" / "W").native());

    std::string be = "\xFE\xFF";
    for (char c : body) {
        be += '\0';
        be += c;
    }
    h.settings(be);
    EXPECT_EQ(h.run().wiki_root, h.wiki.native());
    // The unreadable file is kept aside before the defaults are written.
    EXPECT_EQ(read_file(h.data / "desktop.json.unreadable"), be);
    h.settings("{broken");
    EXPECT_EQ(h.run().wiki_root, h.wiki.native());
    // The first name is already taken by the big-endian file, so the second one gets ".1" and the
    // earlier copy is not overwritten.
    EXPECT_EQ(read_file(h.data / "desktop.json.unreadable.1"), "{broken");
}

TEST(VaultInit, UnknownKeyDroppedRelativeWorkspaceMadeAbsolute)
{
    Home h;
    fs::create_directories(h.sources / "Notes");
    h.settings("{" + h.roots_json() + R"(,"workspace":"Notes","theme":"dark"})");
    auto c = h.run();
    EXPECT_EQ(c.workspace, (h.sources / "Notes").native());
    const std::string file = read_file(h.config);
    // The file is written again from the parsed config, which has no place for unknown keys, so
    // they vanish at the first start.
    EXPECT_EQ(file.find("theme"), std::string::npos);
    EXPECT_NE(file.find("\"workspace\": \"" + (h.sources / "Notes").native() + "\""), std::string::npos);
}

TEST(VaultInit, LongRecentListStaysWhole)
{
    Home h;
    std::string recent;
    // Each entry needs a real folder, because start-up drops recent entries whose folder is gone.
    for (int i = 0; i < 20; ++i) {
        fs::create_directories(h.sources / std::to_string(i));
        recent += (i ? ",\"" : "\"") + (h.sources / std::to_string(i)).native() + "\"";
    }
    h.settings("{" + h.roots_json() + R"(,"recent":[)" + recent + "]}");
    // The limit of twelve applies only when the list is seeded from folders; a list found in the
    // settings keeps all 20.
    EXPECT_EQ(h.run().recent.size(), 20u);
}

TEST(VaultInit, SeedingFromSourcesRoot)
{
    Home h;
    fs::create_directories(h.sources / "b");
    fs::create_directories(h.sources / "A");
    fs::create_directories(h.sources / ".cache");
    write_file(h.sources / "c.txt", "");
    fs::create_directory_symlink(h.sources / "b", h.sources / "link");
    h.settings("{" + h.roots_json() + "}");
    // With no recent list in the file, the direct subfolders of the sources root are used. The
    // hidden folder, the plain file and the link are left out.
    EXPECT_EQ(h.run().recent, (std::vector<std::string> {(h.sources / "A").native(), (h.sources / "b").native()}));
}

TEST(VaultInit, SeedingPutsWorkspaceFirstAndKeepsTwelve)
{
    Home h;
    // Makes w10 to w23, to which W20 is added. After W20 in front come w10 to w19 at indexes 1 to
    // 10, then w21 at 11, and w22 and w23 fall to the limit.
    for (int i = 0; i < 14; ++i) {
        fs::create_directories(h.sources / ("w" + std::to_string(i + 10)));
    }
    fs::create_directories(h.sources / "W20");
    h.settings("{" + h.roots_json() + R"(,"workspace":"W20"})");
    auto c = h.run();
    ASSERT_EQ(c.recent.size(), 12u);
    EXPECT_EQ(c.recent[0], (h.sources / "W20").native()); // taken out of the sorted listing, put first
    EXPECT_EQ(c.recent[1], (h.sources / "w10").native());
    EXPECT_EQ(c.recent[11], (h.sources / "w21").native()); // "w20" is same_path to "W20": gone too
    EXPECT_EQ(c.workspace, (h.sources / "W20").native());
}

TEST(VaultInit, PruningAndClosing)
{
    Home h;
    fs::create_directories(h.sources / "keep");
    fs::create_directories(h.wiki / "vol");
    h.settings("{" + h.roots_json() + R"(,"workspace":")" + (h.wiki / "vol").native() + R"(","recent":[")" +
        (h.sources / "gone").native() + R"(","keep",")" + (h.sources / "gone").native() + R"("]})");
    auto c = h.run();
    // Both copies of the missing folder go. The relative entry is checked against the sources root
    // but stays as written, unlike a relative workspace.
    EXPECT_EQ(c.recent, std::vector<std::string> {"keep"});
    EXPECT_EQ(c.workspace, std::nullopt); // inside the wiki root
    EXPECT_EQ(read_file(h.config).find("gone"), std::string::npos);

    h.settings("{" + h.roots_json() + R"(,"workspace":")" + h.vault.native() + R"("})");
    EXPECT_EQ(h.run().workspace, std::nullopt); // an ancestor of the wiki root
}

// Pending moves.
struct Move {
    // Both bases must be declared before the roots, whose initialisers read them. They are
    // separate from the home, so either side can lie on another volume.
    TempDir from_base;
    TempDir to_base;
    Home h;
    VaultRoots from {(from_base / "Old" / "Wiki").native(), (from_base / "Old" / "Sources").native()};
    VaultRoots to {(to_base / "New" / "Wiki").native(), (to_base / "New" / "Sources").native()};

    Move(const fs::path& a, const fs::path& b)
        : from_base(a)
        , to_base(b)
    { }
    // Plants the state of a move not yet carried out: the main roots already name the new place
    // and pendingMoveFrom the old one. The extra text goes between other keys, so it must begin
    // with a comma.
    void settings(const std::string& extra = "") const
    {
        h.settings(R"({"wikiRoot":")" + to.wiki_root + R"(","sourcesRoot":")" + to.sources_root + '"' + extra +
            R"(,"pendingMoveFrom":{"wikiRoot":")" + from.wiki_root + R"(","sourcesRoot":")" + from.sources_root +
            R"("}})");
    }
};

void seed_old(const Move& m)
{
    // Only the old side is created; the parent of the new roots does not exist yet, so the move
    // has to make it.
    fs::create_directories(fs::path(m.from.wiki_root) / "vol");
    write_file(fs::path(m.from.wiki_root) / "vol" / "p.md", "page");
    fs::create_directories(fs::path(m.from.sources_root) / "ws");
    write_file(fs::path(m.from.sources_root) / "ws" / "n.md", "note");
}

class PendingMove : public testing::TestWithParam<std::pair<const char*, const char*>> { };

TEST_P(PendingMove, MovesFoldersAndRewritesPaths)
{
    Move m(GetParam().first, GetParam().second);
    seed_old(m);
    // Absolute entries under the old sources root get the new prefix. The relative "ws" needs no
    // change, since it resolves against whichever root is current.
    m.settings(
        R"(,"workspace":")" + m.from.sources_root + R"(/ws","recent":[")" + m.from.sources_root + R"(/ws","ws"])");
    // Has to be in place before start-up runs, because a move that succeeds is expected to log
    // nothing.
    LogCapture log(vault_log());
    auto c = m.h.run();
    EXPECT_EQ(c.roots(), m.to);
    EXPECT_EQ(c.pending_move_from, std::nullopt);
    EXPECT_EQ(c.workspace, m.to.sources_root + "/ws");
    EXPECT_EQ(c.recent, (std::vector<std::string> {m.to.sources_root + "/ws", "ws"}));
    EXPECT_EQ(read_file(fs::path(m.to.wiki_root) / "vol" / "p.md"), "page");
    EXPECT_EQ(read_file(fs::path(m.to.sources_root) / "ws" / "n.md"), "note");
    EXPECT_FALSE(fs::exists(m.from.wiki_root));
    EXPECT_FALSE(fs::exists(m.from.sources_root));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(read_file(m.h.config).find("pendingMoveFrom"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PendingMove,
    testing::Values(std::pair {"/tmp", "/tmp"}, std::pair {"/dev/shm", "/tmp"}), [](const auto& info) {
        // The second folder is /tmp in both pairs, so the first alone tells them apart. The
        // std::string makes this compare text, not pointers.
        return std::string(info.param.first == std::string("/tmp") ? "OneVolume" : "AcrossVolumes");
    });

TEST(VaultInit, PendingMoveIntoNonEmptyWikiFails)
{
    Move m("/tmp", "/tmp");
    seed_old(m);
    fs::create_directories(m.to.wiki_root);
    // The old wiki still exists here, so a filled target is a real conflict and not the trace of
    // an earlier attempt.
    write_file(fs::path(m.to.wiki_root) / "stray.txt", "x");
    m.settings();
    LogCapture log(vault_log());
    auto c = m.h.run();
    // After a refusal the old roots are written back and the pending entry is cleared, so the next
    // start does not try again.
    EXPECT_EQ(c.roots(), m.from);
    EXPECT_EQ(c.pending_move_from, std::nullopt);
    EXPECT_EQ(log.lines(),
        std::vector<std::string> {"error|app_lib::desktop::vault|vault move from " + debug_form(m.from) + " to " +
            debug_form(m.to) + " failed; staying at the old location"});
    EXPECT_EQ(read_file(fs::path(m.from.wiki_root) / "vol" / "p.md"), "page");
    EXPECT_EQ(read_file(m.h.config).find("pendingMoveFrom"), std::string::npos);
}

TEST(VaultInit, PendingMoveWithoutOldSources)
{
    Move m("/tmp", "/tmp");
    // Only the old wiki exists. Moving the absent sources folder is a no-op, and start-up then
    // creates the new one empty.
    fs::create_directories(m.from.wiki_root);
    m.settings();
    auto c = m.h.run();
    EXPECT_EQ(c.roots(), m.to);
    EXPECT_TRUE(fs::is_directory(m.to.sources_root));
    EXPECT_TRUE(fs::is_empty(m.to.sources_root));
}

// An interrupted move (the wiki already moved, Sources not yet) is finished on
// retry instead of failing as "notEmpty" and reverting to the emptied old folders.
TEST(VaultInit, RetriedMoveFinishes)
{
    Move m("/dev/shm", "/tmp");
    seed_old(m);
    // The recursive copy does not create missing parents, so this must come first.
    fs::create_directories(fs::path(m.to.wiki_root).parent_path());
    fs::copy(m.from.wiki_root, m.to.wiki_root, fs::copy_options::recursive);
    // Removing the old wiki is what marks it as moved. With it still there, the filled target
    // would be refused as in the non-empty case.
    fs::remove_all(m.from.wiki_root);
    m.settings();
    LogCapture log(vault_log());
    auto c = m.h.run();
    EXPECT_EQ(c.roots(), m.to);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(read_file(fs::path(m.to.wiki_root) / "vol" / "p.md"), "page");
    EXPECT_EQ(read_file(fs::path(m.to.sources_root) / "ws" / "n.md"), "note");
    EXPECT_FALSE(fs::exists(m.from.sources_root));
}

// An interrupted cross-volume copy left a hidden staging folder and no target: the retry
// starts the copy again and the old folders stay whole until it is complete.
TEST(VaultInit, InterruptedCopyIsRedone)
{
    Move m("/dev/shm", "/tmp");
    seed_old(m);
    // The name is a dot, the target folder's name and a fixed suffix, placed beside the target. It
    // must match what the mover uses, or the leftover would go unnoticed.
    const fs::path staging = fs::path(m.to.wiki_root).parent_path() / ".Wiki.varzo-moving";
    fs::create_directories(staging / "vol");
    write_file(staging / "vol" / "half.md", "ha");
    m.settings();
    auto c = m.h.run();
    EXPECT_EQ(c.roots(), m.to);
    EXPECT_FALSE(fs::exists(staging));
    // This file exists only in the stale staging folder, so finding it here would mean the old
    // copy was continued instead of started afresh.
    EXPECT_FALSE(fs::exists(fs::path(m.to.wiki_root) / "vol" / "half.md"));
    EXPECT_EQ(read_file(fs::path(m.to.wiki_root) / "vol" / "p.md"), "page");
}

TEST(VaultInit, ArchiveStaysBehindOnRelocation)
{
    Move m("/tmp", "/tmp");
    seed_old(m);
    fs::create_directories(fs::path(m.from.wiki_root).parent_path() / "Varzo Archive" / "copy1");
    m.settings();
    // Start-up is called directly because the helper returns only the config, and the scope is
    // needed below.
    auto out = init(m.h.places());
    ASSERT_TRUE(out);
    EXPECT_TRUE(fs::is_directory(fs::path(m.from.wiki_root).parent_path() / "Varzo Archive" / "copy1"));
    // Scope follows the new wiki's parent even though the archived copy remains beside the old
    // one.
    EXPECT_EQ(out->scope.back(), fs::path(m.to.wiki_root).parent_path() / "Varzo Archive");
}

}
}
