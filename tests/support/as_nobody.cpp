/*
 * Runs a single test of the current program again in a child process without root rights and
 * reports how it ended. expect_child_passes_as_nobody first opens the folders the child must pass
 * through, then calls run_as_nobody, which starts the program's own binary through setpriv and
 * waits for it. An empty result means the child could not be started or waited for, as opposed to
 * a test that ran and failed.
 */
#include "support/as_nobody.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varzo_test {

namespace {
const char* kSetpriv = "/usr/bin/setpriv";
}

void expect_child_passes_as_nobody(const std::filesystem::path& folder, const std::filesystem::path& top,
    const std::string& test, const std::vector<std::pair<std::string, std::string>>& env)
{
    ASSERT_TRUE(setpriv_available()) << "setpriv is needed to run this case without root";
    // Opens the folder and each parent up to top, since the child needs search permission on every
    // level. The root check ends the loop if top is not among the parents.
    for (auto p = folder;; p = p.parent_path()) {
        ::chmod(p.c_str(), 0755);
        if (p == top || !p.has_relative_path())
            break;
    }
    auto rc = run_as_nobody(test, env);
    ASSERT_TRUE(rc.has_value()) << "could not start setpriv";
    EXPECT_EQ(*rc, 0) << "the unprivileged child failed; its output is above";
}

bool setpriv_available()
{
    return ::access(kSetpriv, X_OK) == 0;
}

std::optional<int> run_as_nobody(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env)
{
    if (!setpriv_available()) {
        return std::nullopt;
    }
    std::error_code ec;
    // The link is resolved here because inside the child it would name setpriv until the test
    // program is started.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).native();
    if (ec) {
        return std::nullopt;
    }
    // The flag for disabled tests lets the child run a case that is skipped in an ordinary run.
    std::vector<std::string> args {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
        "--gtest_filter=" + test, "--gtest_also_run_disabled_tests", "--gtest_brief=1"};
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        vars.emplace_back(*e);
    }
    for (const auto& [k, v] : env) {
        vars.push_back(k + "=" + v);
    }
    // argv and envp hold pointers into args and vars, so those vectors must stay unchanged until
    // the spawn. Both arrays end with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& v : vars) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, kSetpriv, nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return std::nullopt;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return std::nullopt;
    }
    // Death by a signal is reported the way shells do it: signal 9 gives 137, so it cannot pass
    // for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}
