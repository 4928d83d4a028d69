#pragma once
// Runs one test of this binary as the unprivileged user 65534 through
// `setpriv --reuid=65534 --regid=65534 --clear-groups`, since CI runs as root and root ignores
// permission bits. The child test is named DISABLED_... and is run with
// --gtest_also_run_disabled_tests; it reads its fixture paths from the environment.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varzo_test {

inline constexpr unsigned kNobody = 65534;

// True when setpriv can be found.
[[nodiscard]] bool setpriv_available();

// Exit status of the child run of `test` ("Suite.DISABLED_Name"), or none when it could not be
// started. `env` is added to the current environment.
[[nodiscard]] std::optional<int> run_as_nobody(
    const std::string& test, const std::vector<std::pair<std::string, std::string>>& env);

// For a case that must see a file it cannot read: opens the folders from `folder` up to (and
// including) `top` to others (0755), runs the child test `test` with `env` as user 65534 and
// fails the calling test unless the child passed. Needs root and setpriv.
void expect_child_passes_as_nobody(const std::filesystem::path& folder, const std::filesystem::path& top,
    const std::string& test, const std::vector<std::pair<std::string, std::string>>& env);

}
