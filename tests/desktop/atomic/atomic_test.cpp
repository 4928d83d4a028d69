#include "desktop/atomic/atomic.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace app_lib::desktop::atomic {
namespace {
namespace fs = std::filesystem;
using varzo_test::read_file;
using varzo_test::TempDir;
using varzo_test::write_file;

unsigned mode_of(const fs::path& p)
{
    struct stat st { };
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path().filename().native());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ".<target>.<pid>-<counter>.varzo-tmp": answers the counter, or -1 for any other name.
// (No std::regex: GCC 12 warns falsely inside it under the sanitizers.)
long long temp_counter(const std::string& name, const std::string& target, long long pid)
{
    const std::string head = fmt::format(".{}.{}-", target, pid);
    const std::string tail = ".varzo-tmp";
    if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) {
        return -1;
    }
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(digits);
}

// Watches a folder and answers the names created in it.
class CreateWatch {
public:
    explicit CreateWatch(const fs::path& dir)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, dir.c_str(), IN_CREATE);
    }
    ~CreateWatch() { ::close(m_fd); }
    std::vector<std::string> created()
    {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                if (ev->len > 0) {
                    out.emplace_back(ev->name);
                }
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return out;
    }

private:
    int m_fd;
};

TEST(WriteWith, EdgeCases)
{
    TempDir dir;
    const fs::path file = dir / "plan.md";

    // Empty content gives an empty file.
    ASSERT_TRUE(write_with(file, "", WriteMode::Normal));
    EXPECT_EQ(read_file(file), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> {"plan.md"});

    // A new file gets 0666 less the umask.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(write_with(dir / "new.md", "x", WriteMode::Normal));
    EXPECT_EQ(mode_of(dir / "new.md"), 0644u);
    ::umask(old_mask);

    // Mode bits are kept in Normal mode, setgid and sticky included.
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(write_with(file, "one", WriteMode::Normal));
    EXPECT_EQ(mode_of(file), 0640u);
    ::chmod(file.c_str(), 03640);
    ASSERT_TRUE(write_with(file, "two", WriteMode::Normal));
    EXPECT_EQ(mode_of(file), 03640u);
    EXPECT_EQ(read_file(file), "two");

    // A read-only target: refused in Normal mode, written in Private mode (then 0600).
    ::chmod(file.c_str(), 0444);
    auto refused = write_with(file, "three", WriteMode::Normal);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "permission denied");
    EXPECT_EQ(read_file(file), "two");
    ASSERT_TRUE(write_with(file, "three", WriteMode::Private));
    EXPECT_EQ(read_file(file), "three");
    EXPECT_EQ(mode_of(file), 0600u);

    // No final name, or a NUL inside: "invalid input parameter", nothing created.
    for (const fs::path& bad :
        {dir / "sub" / "..", fs::path("/"), fs::path(dir.path().native() + "/x.sh" + std::string(1, '\0') + ".md")}) {
        auto r = write_with(bad, "x", WriteMode::Normal);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().display(), "invalid input parameter");
    }
    EXPECT_FALSE(fs::exists(dir / "x.sh"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string> {"new.md", "plan.md"}));
}

TEST(WriteWith, WritesThroughLinks)
{
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "real");
    write_file(dir / "real" / "page.md", "old");
    fs::create_symlink("../real/page.md", dir / "a" / "page.md");

    CreateWatch watch(dir / "real");
    ASSERT_TRUE(write_with(dir / "a" / "page.md", "new", WriteMode::Normal));
    EXPECT_TRUE(fs::is_symlink(dir / "a" / "page.md"));
    EXPECT_EQ(read_file(dir / "real" / "page.md"), "new");
    const auto created = watch.created();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_GE(temp_counter(created[0], "page.md", ::getpid()), 0) << created[0];

    // A dangling relative link: written where it points, which then resolves.
    fs::create_symlink("../x/new.md", dir / "a" / "link");
    ASSERT_TRUE(write_with(dir / "a" / "link", "made", WriteMode::Normal));
    EXPECT_TRUE(fs::is_symlink(dir / "a" / "link"));
    EXPECT_EQ(read_file(dir / "x" / "new.md"), "made");
    EXPECT_EQ(read_file(dir / "a" / "link"), "made");
}

TEST(WriteWith, TemporaryNamesAndFailuresLeaveNothing)
{
    TempDir dir;
    const fs::path file = dir / "doc.md";
    CreateWatch watch(dir.path());
    ASSERT_TRUE(write_with(file, "1", WriteMode::Normal));
    ASSERT_TRUE(write_with(file, "2", WriteMode::Normal));
    const auto created = watch.created();
    ASSERT_EQ(created.size(), 2u);
    const long long first = temp_counter(created[0], "doc.md", ::getpid());
    const long long second = temp_counter(created[1], "doc.md", ::getpid());
    ASSERT_GE(first, 0) << created[0];
    EXPECT_EQ(first + 1, second) << created[1];
    const long long next = second + 1;

    // A stale temporary file of the next counter value: that call fails and clears it; the
    // following call uses a new value and succeeds.
    const fs::path stale = dir / fmt::format(".doc.md.{}-{}.varzo-tmp", ::getpid(), next);
    write_file(stale, "stale");
    auto clash = write_with(file, "3", WriteMode::Normal);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().display(), "File exists (os error 17)");
    EXPECT_FALSE(fs::exists(stale));
    ASSERT_TRUE(write_with(file, "4", WriteMode::Normal));
    EXPECT_EQ(read_file(file), "4");

    // Rename refused (the target is a folder): the temporary file is removed.
    fs::create_directories(dir / "folder.md");
    auto onto_folder = write_with(dir / "folder.md", "x", WriteMode::Normal);
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().display(), "Is a directory (os error 21)");

    // Missing folder: not found, nothing created.
    auto missing = write_with(dir / "nope" / "x.md", "x", WriteMode::Normal);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string> {"doc.md", "folder.md"}));
}

// A write error (the file-size limit stands in for a full disk): the temporary file is removed
// and the target keeps its old content.
TEST(WriteWith, WriteErrorRemovesTemporary)
{
    TempDir dir;
    const fs::path file = dir / "big.md";
    write_file(file, "old");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = write_with(file, std::string(1 << 20, 'x'), WriteMode::Normal);
        ::_exit(!r && r.error().raw_os_error() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(file), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> {"big.md"});
}

// A child rewrites one file over and over and is killed at a random moment; every time the
// target holds the whole old or the whole new content. Leftover temporary files are what the
// documents allow after a crash (hidden, beside the target); they are counted and removed.
TEST(WriteWith, CrashLeavesOldOrNew)
{
    TempDir dir;
    const fs::path file = dir / "page.md";
    const std::string a = "A-head\n" + std::string(150 * 1024, 'a');
    const std::string b = "B-head\n" + std::string(250 * 1024, 'b');
    ASSERT_TRUE(write_with(file, a, WriteMode::Normal));

    constexpr int kTrials = 300;
    std::mt19937 rng(20240607u);
    std::uniform_int_distribution<int> delay_us(0, 12000);
    int saw_a = 0;
    int saw_b = 0;
    int leftovers = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (unsigned i = 0;; ++i) {
                (void)write_with(file, i % 2 == 0 ? b : a, WriteMode::Normal);
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string now = read_file(file);
        ASSERT_TRUE(now == a || now == b) << "trial " << trial << ": torn file of " << now.size() << " bytes";
        (now == a ? saw_a : saw_b) += 1;
        for (const auto& name : names_in(dir.path())) {
            if (name == "page.md") {
                continue;
            }
            ASSERT_GE(temp_counter(name, "page.md", pid), 0) << name;
            fs::remove(dir / name);
            ++leftovers;
        }
    }
    std::printf("[ crash    ] %d kills: %d left content A whole, %d content B whole, none torn; %d hidden temporary "
                "files left\n",
        kTrials, saw_a, saw_b, leftovers);
    RecordProperty("kills", kTrials);
    RecordProperty("temp_leftovers", leftovers);
    EXPECT_GT(saw_a, 0);
    EXPECT_GT(saw_b, 0);
}

TEST(Leftovers, NamePattern)
{
    struct Case {
        const char* name;
        std::optional<long> pid;
    } const cases[] = {
        {".plan.md.4242-7.varzo-tmp", 4242},
        {".a.1-0.varzo-tmp", 1},
        {".a b-c.md.12-345.varzo-tmp", 12},
        {"..hidden.md.3-4.varzo-tmp", 3},
        {"plan.md.4242-7.varzo-tmp", std::nullopt}, // not hidden
        {"..4242-7.varzo-tmp", std::nullopt}, // no name
        {".plan.md.4242-7.varzo-tmp.bak", std::nullopt},
        {".plan.md.4242.varzo-tmp", std::nullopt},
        {".plan.md.-7.varzo-tmp", std::nullopt},
        {".plan.md.4242-.varzo-tmp", std::nullopt},
        {".plan.md.42a2-7.varzo-tmp", std::nullopt},
        {".plan.md.4242-7x.varzo-tmp", std::nullopt},
        {".plan.md.4242-7.restore-tmp", std::nullopt},
        {".varzo-tmp", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leftover_pid(c.name), c.pid) << c.name;
}

// Only this program's temporaries of writes that cannot still be running are removed.
TEST(Leftovers, OnlyStaleTemporariesOfEndedWritesGo)
{
    TempDir dir;
    // A pid that no process has: a child that has ended and been reaped.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto stale = [&](const std::string& target) { return fmt::format(".{}.{}-3.varzo-tmp", target, gone); };
    fs::create_directories(dir / "a" / "b" / "c");
    fs::create_directories(dir / "elsewhere");
    const std::vector<fs::path> removed = {
        dir / stale("top.md"), dir / "a" / stale("one.md"), dir / "a" / "b" / stale("two.md")};
    const std::vector<fs::path> kept = {
        dir / "a" / "b" / "c" / stale("three.md"), // deeper than asked
        dir / fmt::format(".live.md.{}-1.varzo-tmp", ::getpid()), // this process may still be writing it
        dir / "elsewhere" / "page.md",
        dir / (stale("page.md") + ".bak"),
        dir / "a" / fmt::format("x.{}-1.varzo-tmp", gone),
    };
    for (const auto& p : removed)
        write_file(p, "partial");
    for (const auto& p : kept)
        write_file(p, "keep");
    // Links are neither followed nor removed.
    TempDir other;
    write_file(other / stale("linked.md"), "keep");
    fs::create_symlink(other / stale("linked.md"), dir / stale("link.md"));
    fs::create_symlink(other.path(), dir / "a" / "into");
    fs::create_directories(dir / stale("folder.md"));
    // Written after the start: not a leftover of an earlier run.
    const auto start = std::chrono::system_clock::now() - std::chrono::seconds(1);
    write_file(dir / stale("new.md"), "keep");

    for (const auto& p : {removed, kept}) {
        for (const auto& file : p) {
            const timespec changed[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), changed, 0), 0) << file;
        }
    }
    EXPECT_EQ(remove_leftovers(dir.path(), 2, start), removed.size());
    for (const auto& p : removed)
        EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(dir / stale("link.md")));
    EXPECT_TRUE(fs::exists(other / stale("linked.md")));
    EXPECT_TRUE(fs::is_directory(dir / stale("folder.md")));
    EXPECT_TRUE(fs::exists(dir / stale("new.md")));
    EXPECT_EQ(remove_leftovers(dir / "missing", 2, start), 0u);
}

// Callers that arrive while a flush runs do not take it (it may have begun before their writes):
// they wait for the next, which one of them runs for all and whose result they all get.
TEST(FlushGroup, LateCallersShareTheNextFlush)
{
    FlushGroup group;
    std::mutex lock;
    std::condition_variable changed;
    bool first_began = false;
    bool release = false;
    std::atomic<int> later_flushes {0};
    std::thread first([&] {
        EXPECT_EQ(group.run([&] {
            std::unique_lock l(lock);
            first_began = true;
            changed.notify_all();
            changed.wait(l, [&] { return release; });
            return 0;
        }),
            0);
    });
    {
        std::unique_lock l(lock);
        changed.wait(l, [&] { return first_began; });
    }
    std::vector<int> results(3, -1);
    std::vector<std::thread> late;
    for (int i = 0; i < 3; ++i) {
        late.emplace_back([&, i] { results[i] = group.run([&] { return ++later_flushes, EIO; }); });
    }
    while (group.waiting() < 3) {
        std::this_thread::yield();
    }
    {
        std::lock_guard l(lock);
        release = true;
    }
    changed.notify_all();
    first.join();
    for (auto& t : late)
        t.join();
    EXPECT_EQ(later_flushes.load(), 1);
    EXPECT_EQ(results, (std::vector<int> {EIO, EIO, EIO}));
    // With none running, a caller runs its own.
    EXPECT_EQ(group.run([] { return 0; }), 0);
    EXPECT_EQ(group.waiting(), 0u);
}

// A flush waits for the writers announced before it to finish writing, then serves them too: two
// batches written side by side take one flush, not one each.
TEST(FlushGroup, WritersSideBySideShareOneFlush)
{
    FlushGroup group;
    std::atomic<int> flushes {0};
    std::atomic<bool> second_written {false};
    const auto flush = [&] {
        // the flush begins only after every announced writer is done
        EXPECT_TRUE(second_written.load());
        return ++flushes, 0;
    };
    const std::uint64_t first = group.begin_staging();
    const std::uint64_t second = group.begin_staging();
    int first_result = -1;
    std::thread writer([&] { first_result = group.run(flush, group.end_staging(first)); });
    while (group.waiting() < 1) {
        std::this_thread::yield();
    }
    second_written = true;
    EXPECT_EQ(group.run(flush, group.end_staging(second)), 0);
    writer.join();
    EXPECT_EQ(first_result, 0);
    EXPECT_EQ(flushes.load(), 1);
    // A writer announced after a caller's writes ended does not hold that caller's flush.
    const auto turn = group.end_staging(group.begin_staging());
    const std::uint64_t late = group.begin_staging();
    EXPECT_EQ(group.run(flush, turn), 0);
    EXPECT_EQ(flushes.load(), 2);
    (void)group.end_staging(late);
    EXPECT_EQ(group.waiting(), 0u);
}

// Batches written at the same time from several threads each land whole, with no temporary left.
TEST(WriteMany, BatchesSideBySide)
{
    TempDir dir;
    constexpr int kThreads = 6;
    constexpr int kFiles = 200;
    std::vector<std::string> texts(kThreads * kFiles);
    std::vector<fs::path> paths(kThreads * kFiles);
    for (int i = 0; i < kThreads * kFiles; ++i) {
        paths[i] = dir / fmt::format("p{}.md", i);
        texts[i] = fmt::format("page {} {}", i, std::string(static_cast<std::size_t>(i % 97), 'x'));
    }
    write_file(paths[0], "old");
    std::vector<std::thread> threads;
    std::atomic<int> failures {0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<BatchItem> items;
            for (int i = t * kFiles; i < (t + 1) * kFiles; ++i)
                items.push_back({paths[i], texts[i]});
            for (const auto& r : write_many(items))
                failures += r ? 0 : 1;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kThreads * kFiles; ++i)
        ASSERT_EQ(read_file(paths[i]), texts[i]) << paths[i];
    EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(kThreads * kFiles));
}

}
}
