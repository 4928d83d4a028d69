#pragma once
// A test with a fresh home: a bin folder for fake tools (found first by `host`) and the state
// folder of the fake local agent server. HOME and XDG_DATA_HOME point into the temporary
// folder; USERPROFILE is unset.

#include "desktop/agent/fakes.hpp"
#include "desktop/agent/lookup.hpp"

#include <gtest/gtest.h>

namespace varzo_test {

struct FakeToolsTest : ::testing::Test {
    TempDir t;
    ScopedEnv home {"HOME", (t / "home").native()};
    ScopedEnv profile {"USERPROFILE", std::nullopt};
    ScopedEnv data {"XDG_DATA_HOME", (t / "data").native()};
    fs::path bin = t / "bin";
    fs::path state = t / "state";
    app_lib::desktop::agent::Host host = app_lib::desktop::agent::fixed_host(
        bin.native() + ":/usr/bin:/bin", app_lib::desktop::os::login_shell::process_env());

    // The requests the fake server logged, parsed.
    std::vector<nlohmann::json> logged()
    {
        std::vector<nlohmann::json> out;
        for (const auto& line : logged_requests(state))
            out.push_back(nlohmann::json::parse(line));
        return out;
    }
};

}
