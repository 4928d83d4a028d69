/*
 * Checks who may call a command: the label rule for app windows first, then the decision built
 * from label, origin and frame. Requests come from one helper whose defaults are acceptable, so a
 * refused case differs from an allowed one in a single field. An empty optional means the call may
 * go on, and a text is the reason for refusing it.
 */
#include "framework/ipc_access.hpp"

#include "base/window_label.hpp"
#include "lib/access.hpp"

#include <gtest/gtest.h>

namespace {

using app_lib::base::is_app_window_label;
using app_lib::framework::IpcRequest;
using app_lib::framework::refuse_caller;

IpcRequest call(std::string label, std::string origin = "varzo://localhost", bool main_frame = true)
{
    IpcRequest r;
    r.command = "vault_status";
    r.webview_label = std::move(label);
    r.origin = std::move(origin);
    r.main_frame = main_frame;
    return r;
}

TEST(IpcAccess, AppWindowLabels)
{
    struct Case {
        const char* label;
        bool app;
    };
    // Digits must follow `win-` up to the end, and leading zeros are fine. The last label ends in
    // a full-width digit, which does not count as one.
    for (auto [label, app] : {Case {"main", true}, Case {"win-1", true}, Case {"win-0042", true}, Case {"win-", false},
             Case {"win-1a", false}, Case {"win--1", false}, Case {"Main", false}, Case {"main ", false},
             Case {"web-7", false}, Case {"", false}, Case {"win-１", false}})
        EXPECT_EQ(is_app_window_label(label), app) << label;
}

TEST(IpcAccess, TopFramesOfAppWindowsAtTheAppOriginMayCall)
{
    EXPECT_EQ(refuse_caller(call("main"), app_lib::access::origin()), std::nullopt);
    EXPECT_EQ(refuse_caller(call("win-3"), app_lib::access::origin()), std::nullopt);
}

TEST(IpcAccess, OthersAreRefusedWithAText)
{
    struct Case {
        IpcRequest request;
        const char* mentions;
    };
    // The origin must match exactly, so one trailing slash is enough to be refused. An empty
    // origin has nothing to quote, hence the search for the word itself.
    Case cases[] = {
        {call("web-7"), "web-7"},
        {call("win-x"), "win-x"},
        {call("main", "null"), "null"}, // a sandboxed frame
        {call("main", "https://example.com"), "https://example.com"},
        {call("main", ""), "origin"},
        {call("main", "varzo://localhost/"), "varzo://localhost/"},
        {call("main", "varzo://localhost", false), "top frame"},
    };
    for (auto& c : cases) {
        auto refusal = refuse_caller(c.request, app_lib::access::origin());
        // Stops here on an allowed call, as the next lines read the text.
        ASSERT_TRUE(refusal.has_value()) << c.mentions;
        EXPECT_NE(refusal->find(c.mentions), std::string::npos) << *refusal;
        EXPECT_NE(refusal->find("vault_status"), std::string::npos) << *refusal;
    }
}

}
