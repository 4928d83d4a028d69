#include "desktop/os/process.hpp"

#include "base/unique_fd.hpp"
#include "desktop/agent/fakes.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include <fcntl.h>

using namespace app_lib::desktop::os;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Process, RunsArgvDirectlyInTheFolderWithTheEnvironment)
{
    varzo_test::TempDir dir;
    Command c {"/bin/sh", {"-c", "pwd; printf '%s|' \"$1\" \"$VARZO_X\"; echo", "sh", "a b;$(no)"}};
    c.cwd = dir.path().native();
    c.env["VARZO_X"] = "set";
    auto out = run_status(c);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->first);
    EXPECT_EQ(out->second, fs::canonical(dir.path()).native() + "\na b;$(no)|set|\n");
}

TEST(Process, ChildLeadsItsOwnGroupAndSessionAndGetsNoStrayDescriptors)
{
    const int stray = ::open("/dev/null", O_RDONLY); // not close-on-exec
    ASSERT_GE(stray, 0);
    // The shell looks at the descriptor itself: a listing through a pipeline would also show the
    // pipes the shell holds while it starts the pipeline's commands.
    auto out = run_status(Command {"/bin/sh",
        {"-c", "ps -o pgid= -o sid= -p $$; if [ -e /proc/$$/fd/$1 ]; then readlink /proc/$$/fd/$1; else echo closed; fi",
            "sh", std::to_string(stray)}});
    ::close(stray);
    ASSERT_TRUE(out);
    // The group and the session are the child's own; the parent's stray descriptor is not open.
    std::istringstream s(out->second);
    long pgid = 0, sid = 0;
    s >> pgid >> sid;
    EXPECT_EQ(pgid, sid);
    EXPECT_NE(pgid, ::getpgrp());
    std::string fd;
    std::getline(s >> std::ws, fd);
    EXPECT_EQ(fd, "closed");
}

TEST(Process, SigpipeIsResetInChildren)
{
    ignore_sigpipe();
    auto out = run_status(Command {"/bin/sh", {"-c", "grep SigIgn /proc/self/status"}});
    ASSERT_TRUE(out);
    // SIGPIPE is signal 13: bit 12 of the ignored mask must be clear.
    const auto mask = std::stoull(out->second.substr(out->second.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << 12), 0u);
}

TEST(Process, RefusesAnArgumentOver128KiBBeforeSpawning)
{
    Command c {"/bin/true", {std::string(max_arg_bytes, 'x')}};
    auto r = spawn(c);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("argument too long"), std::string::npos) << r.error();
    c.args = {std::string(max_arg_bytes - 1, 'x')};
    auto ok = spawn(c);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok->child->wait()->success());
}

TEST(Process, SpawnErrorIsTheSystemText)
{
    auto r = spawn(Command {"/nonexistent/program"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(Process, KillTreeEndsTheGrandchildAndAReapedChildIsLeftAlone)
{
    varzo_test::TempDir dir;
    const auto pidfile = dir / "grandchild";
    Command c {"/bin/sh", {"-c", "sleep 60 & echo $! > " + pidfile.native() + "; wait"}};
    auto s = spawn(c);
    ASSERT_TRUE(s);
    int grandchild = 0;
    for (int i = 0; i < 200 && !grandchild; ++i) {
        std::ifstream in(pidfile);
        in >> grandchild;
        if (!grandchild)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(grandchild, 0);
    s->child->kill_tree();
    const auto st = s->child->wait();
    ASSERT_TRUE(st);
    EXPECT_FALSE(st->exited);
    for (int i = 0; i < 200 && varzo_test::process_alive(grandchild); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(varzo_test::process_alive(grandchild));
    EXPECT_TRUE(s->child->reaped());
    s->child->kill_tree(); // nothing happens: reaped
}

TEST(Process, RunStatusKillsAProbePastItsLimit)
{
    varzo_test::TempDir dir;
    const auto pidfile = dir / "pid";
    const auto start = std::chrono::steady_clock::now();
    // the shell writes its id beside a temporary name and renames it, so a kill mid-write leaves no half file
    const auto script = "echo $$ > " + pidfile.native() + ".part && mv " + pidfile.native() + ".part " +
        pidfile.native() + "; exec sleep 30";
    // (the limit leaves a busy machine time to start the shell; the sleep outlasts it by far)
    auto r = run_status(Command {"/bin/sh", {"-c", script}}, 3s);
    EXPECT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    int pid = 0;
    std::ifstream(pidfile) >> pid;
    ASSERT_GT(pid, 0) << "the probe did not start within its limit";
    for (int i = 0; i < 1000 && varzo_test::process_alive(pid); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(varzo_test::process_alive(pid)); // killed and reaped, not a zombie
}

TEST(Process, RunStatusReportsFailureAndOutput)
{
    auto r = run_status(Command {"/bin/sh", {"-c", "printf 'x\\377'; exit 3"}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->first);
    EXPECT_EQ(r->second, "x\xEF\xBF\xBD");
    EXPECT_FALSE(run_status(Command {"/nonexistent"}));
}

TEST(Process, LineReaderSplitsLinesAndKeepsTheRestBuffered)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    app_lib::base::UniqueFd r(fds[0]), w(fds[1]);
    ASSERT_TRUE(write_all(w.get(), "a\r\nbb\n\nlast"));
    w.reset();
    LineReader reader(r.get(), 3);
    std::string line;
    std::vector<std::string> lines;
    while (reader.next(line) == LineReader::Status::Line)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string> {"a", "bb", "", "last"}));
}
