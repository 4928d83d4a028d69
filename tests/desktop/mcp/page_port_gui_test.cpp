// MCP connections read by the main window's web process: the hand-over of a checked socket,
// the gate across a reload, the port only in the main window, replies of any size, the end of
// the connections with their web process, and the program serving them when the extension is
// not there.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <webkit2/webkit2.h>

#include "base/unique_fd.hpp"
#include "desktop/mcp/endpoint.hpp"
#include "desktop/mcp/page_port.hpp"
#include "framework/app.hpp"
#include "framework/thread.hpp"
#include "support/packed_assets.hpp"

using namespace app_lib;
using namespace app_lib::framework;
using namespace std::chrono_literals;
namespace mcp = app_lib::desktop::mcp;
namespace fs = std::filesystem;

namespace {

// The "mcp-request" events the program emits.
class Requests : public app_lib::desktop::agent::EventSink {
public:
    void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override { }
    void emit_to_app_pages(std::string_view event, const nlohmann::ordered_json& payload) override
    {
        if (event != "mcp-request")
            return;
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(payload);
        }
        m_cv.notify_all();
    }
    std::vector<nlohmann::ordered_json> wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, 20s, [&] { return m_seen.size() >= count; });
        return m_seen;
    }
    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<nlohmann::ordered_json> m_seen;
};

const char* kPage = "<!doctype html><html><body>page</body></html>";

// The stand-in tool server: gives the port its handler, which answers each request with what it was given;
// "big" gets a reply of 8 MiB.
const char* kServe = R"(
  const port = window.__varzoMcpPort;
  if (!port) return 'no port';
  window.port = port;
  port.ready((conn, line, panel, win, chat) => {
    const msg = JSON.parse(line);
    const reply = msg.method === 'big'
      ? { id: msg.id, text: 'y'.repeat(8 << 20) }
      : { id: msg.id, conn, panel, window: win, chat };
    port.reply(conn, JSON.stringify(reply), (error) => { if (error !== null) window.failed = error; });
  });
  return 'ready';)";

struct Client {
    base::UniqueFd fd;
    std::string buffer;
    explicit Client(std::uint16_t port)
        : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    void send(std::string_view s) { ::send(fd.get(), s.data(), s.size(), MSG_NOSIGNAL); }
    // The next line; "" at the end of the stream, "<timeout>" when none came within `limit`.
    std::string line(std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string out = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return out;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p {fd.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "<timeout>";
            char chunk[65536];
            const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
            if (n <= 0)
                return "";
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Whether nothing comes within `limit` (the stream still open).
    bool quiet(std::chrono::milliseconds limit)
    {
        pollfd p {fd.get(), POLLIN, 0};
        return buffer.empty() && ::poll(&p, 1, static_cast<int>(limit.count())) == 0;
    }
};

WindowDefinition def(std::string label)
{
    WindowDefinition d;
    d.label = std::move(label);
    d.size = {300, 200};
    return d;
}

std::string token_of(const fs::path& data)
{
    std::ifstream in(data / "mcp-endpoint.json");
    return nlohmann::json::parse(in)["token"];
}

// An app with "main" and "win-1", a relay whose page port reaches "main", and a scenario run on
// a thread of its own while the loop runs.
class PortApp {
public:
    PortApp(std::optional<fs::path> extensions)
        : m_assets(std::map<std::string, std::string> {{"index.html", kPage}})
    {
        AppConfig config;
        config.identifier = "com.varzo.test";
        config.scheme = "varzo";
        config.product_name = "port-test";
        config.assets = &m_assets.table();
        config.windows = {def("main"), def("win-1")};
        config.unique = false;
        config.web_extensions = std::move(extensions);
        config.web_extensions_data = "varzo://localhost";
        auto app = App::create(std::move(config));
        EXPECT_TRUE(app);
        m_app = std::move(*app);
        sink = std::make_shared<Requests>();
        auto relay = mcp::init(sink, {}, m_dir / "data");
        EXPECT_TRUE(relay) << relay.error();
        this->relay = *relay;
        token = token_of(m_dir / "data");
        m_app->on_setup([this](App& a) -> std::expected<void, std::string> {
            port = mcp::web_page_port([&a]() -> void* {
                auto* w = a.window("main");
                return w ? w->webview().native() : nullptr;
            });
            this->relay->set_page_port(port);
            return {};
        });
        m_app->on_page_load([this](WebView& view, PageLoad what) {
            if (what == PageLoad::Started && view.label() == "main") {
                mcp::page_loading(*this->relay);
                if (port)
                    port->page_loading();
            }
            if (what == PageLoad::Finished) {
                std::lock_guard lock(m_mutex);
                ++m_loaded[view.label()];
                m_loads.notify_all();
            }
        });
    }

    // Runs the loop until `scenario` (on its own thread) has returned.
    void run(std::function<void()> scenario)
    {
        std::thread driver([&] {
            scenario();
            post([this] { m_app->exit(0); });
        });
        g_timeout_add_seconds(
            120,
            +[](gpointer p) -> gboolean {
                ADD_FAILURE() << "timed out";
                static_cast<App*>(p)->exit(1);
                return G_SOURCE_REMOVE;
            },
            m_app.get());
        char arg0[] = "port-test";
        char* argv[] = {arg0, nullptr};
        EXPECT_EQ(m_app->run(1, argv), 0);
        driver.join();
    }

    // Waits until `label` has finished loading `count` pages.
    void wait_loaded(const std::string& label, int count)
    {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_loads.wait_for(lock, 60s, [&] { return m_loaded[label] >= count; })) << label;
    }

    // Script in a window's page, from the scenario's thread.
    std::string script(const std::string& label, const std::string& body)
    {
        auto done = std::make_shared<std::promise<std::string>>();
        auto result = done->get_future();
        post([this, label, body, done] {
            m_app->window(label)->webview().call_async(
                body, [done](std::expected<std::string, std::string> r) {
                    if (!r) {
                        done->set_value("error: " + r.error());
                        return;
                    }
                    auto value = nlohmann::json::parse(*r, nullptr, false);
                    done->set_value(value.is_string() ? value.get<std::string>() : *r);
                });
        });
        return result.get();
    }

    bool attach()
    {
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        post([this, done] { port->attach([done](bool attached) { done->set_value(attached); }); });
        return result.get();
    }

    void on_ui(std::function<void(App&)> fn)
    {
        post_and_wait([&] { fn(*m_app); });
    }

    std::shared_ptr<Requests> sink;
    std::shared_ptr<mcp::Relay> relay;
    std::shared_ptr<mcp::PagePort> port;
    std::string token;

private:
    varzo_test::TempDir m_dir;
    varzo_test::PackedAssets m_assets;
    std::unique_ptr<App> m_app;
    std::mutex m_mutex;
    std::condition_variable m_loads;
    std::map<std::string, int> m_loaded;
};

std::string request(int id, std::string_view method = "tools/list")
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + std::string(method) + "\"}\n";
}

nlohmann::json parsed(const std::string& line)
{
    auto j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line.substr(0, 200);
    return j;
}

}

TEST(McpPagePort, TheMainPageReadsItsConnectionsAcrossAReloadUntilItsProcessEnds)
{
    PortApp app(fs::path(VARZO_WEBEXT_DIR));
    app.run([&] {
        app.wait_loaded("main", 1);
        app.wait_loaded("win-1", 1);
        EXPECT_EQ(app.script("main", "return typeof window.__varzoMcpPort;"), "undefined");

        // A request sent with the handshake waits in the web process until the page is ready.
        Client c(app.relay->port());
        c.send(app.token + " panel main\n" + request(1));
        EXPECT_TRUE(c.quiet(300ms));
        ASSERT_TRUE(app.attach());
        ASSERT_EQ(app.script("main", kServe), "ready");
        auto first = parsed(c.line());
        EXPECT_EQ(first["id"], 1);
        EXPECT_EQ(first["panel"], true);
        EXPECT_EQ(first["window"], "main");
        EXPECT_EQ(first["chat"], nullptr);
        const std::uint64_t conn = first["conn"];
        // The program does not hold the connection: a reply through it finds none.
        EXPECT_EQ(app.relay->connection_count(), 0u);
        auto through_program = mcp::mcp_reply(*app.relay, conn, "{}");
        ASSERT_FALSE(through_program);
        EXPECT_EQ(through_program.error(), "closed");
        EXPECT_EQ(app.sink->count(), 0u);
        // No other window gets the port.
        EXPECT_EQ(app.script("win-1", "return typeof window.__varzoMcpPort;"), "undefined");

        // A reply far larger than the socket takes at once comes whole, and the next one after it.
        c.send(request(2, "big") + request(3));
        auto big = parsed(c.line());
        EXPECT_EQ(big["id"], 2);
        EXPECT_EQ(big["text"].get<std::string>().size(), std::size_t {8} << 20);
        EXPECT_EQ(parsed(c.line())["id"], 3);

        // Reloaded, the page is not ready: 256 requests wait, the next is told the program is
        // still starting, and the waiting ones are answered in order once the new page is ready.
        app.on_ui([](App& a) { a.window("main")->webview().reload(); });
        app.wait_loaded("main", 2);
        std::string lines;
        for (int id = 10; id < 10 + 257; ++id)
            lines += request(id);
        c.send(lines);
        auto starting = parsed(c.line());
        EXPECT_EQ(starting["id"], 266);
        EXPECT_EQ(starting["error"]["code"], -32000);
        EXPECT_EQ(starting["error"]["message"], std::string(mcp::kStartingMessage));
        EXPECT_TRUE(c.quiet(200ms));
        ASSERT_TRUE(app.attach());
        ASSERT_EQ(app.script("main", kServe), "ready");
        for (int id = 10; id < 266; ++id) {
            auto answer = parsed(c.line());
            ASSERT_EQ(answer["id"], id);
            EXPECT_EQ(answer["conn"], conn);
        }
        // A reply to a connection the port does not have is left to the program.
        EXPECT_EQ(app.script("main", "return String(window.port.reply(123456, '{}', () => {}));"), "false");
        EXPECT_EQ(app.script("main", "return String(window.failed);"), "undefined");

        // The connections end with their web process, so the bridge sees the end.
        app.on_ui([](App& a) {
            webkit_web_view_terminate_web_process(static_cast<WebKitWebView*>(a.window("main")->webview().native()));
        });
        EXPECT_EQ(c.line(), "");
    });
}

TEST(McpPagePort, WithoutTheExtensionTheProgramServesTheConnections)
{
    varzo_test::TempDir empty;
    PortApp app(empty.path());
    app.run([&] {
        app.wait_loaded("main", 1);
        Client c(app.relay->port());
        c.send(app.token + " panel main\n" + request(1));
        EXPECT_FALSE(app.attach());
        EXPECT_EQ(app.script("main", "return typeof window.__varzoMcpPort;"), "undefined");
        // Held by the program's gate until it opens, then emitted as an event.
        for (int i = 0; i < 500 && app.relay->queued() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(app.relay->connection_count(), 1u);
        (void)mcp::mcp_ready(*app.relay);
        auto events = app.sink->wait_for(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["line"], request(1).substr(0, request(1).size() - 1));
        const std::uint64_t conn = events[0]["conn"];
        ASSERT_TRUE(mcp::mcp_reply(*app.relay, conn, "{\"id\":1}"));
        EXPECT_EQ(c.line(), "{\"id\":1}");
    });
}
