/*
 * Builds requests for a dispatcher and catches their outcome. A test passes a json_call or
 * raw_call to handle together with the responder of an Answer, checks ready, then takes the
 * outcome with get. The responder and the Answer share one promise, so the outcome may arrive from
 * another thread.
 */
#pragma once
// Helpers for dispatcher tests: requests and a responder whose outcome the test can await.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "framework/ipc.hpp"

namespace app_lib::testing {

inline framework::IpcRequest json_call(std::string command, const std::string& body = "{}", std::string label = "main")
{
    framework::IpcRequest r;
    r.command = std::move(command);
    r.webview_label = std::move(label);
    r.origin = "varzo://localhost";
    r.content_type = "application/json";
    r.body.assign(body.begin(), body.end());
    return r;
}

// Differs from json_call in the content type alone, so the body counts as bytes.
inline framework::IpcRequest raw_call(std::string command, const std::string& bytes = "abc")
{
    auto r = json_call(std::move(command), bytes);
    r.content_type = "application/octet-stream";
    return r;
}

// A responder and the future of its outcome.
struct Answer {
    // Shared with the responder, so an answer that comes after this object is gone still has a
    // promise to settle.
    std::shared_ptr<std::promise<framework::IpcOutcome>> promise =
        std::make_shared<std::promise<framework::IpcOutcome>>();
    std::future<framework::IpcOutcome> future = promise->get_future();

    framework::Responder responder()
    {
        return framework::Responder([p = promise](framework::IpcOutcome&& o) { p->set_value(std::move(o)); });
    }
    bool ready(std::chrono::milliseconds wait = std::chrono::milliseconds(0))
    {
        return future.wait_for(wait) == std::future_status::ready;
    }
    // Blocks until there is an outcome, and may be called once.
    framework::IpcOutcome get() { return future.get(); }
};

}
