// The SQL plug-in's calls from the UI thread: quick reads answered at once, in their order.
#include "framework/plugins/sql/sql_plugin.hpp"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "framework/plugins/sql/sql_request.hpp"

#include "framework/thread.hpp"

namespace app_lib::framework::plugins::sql {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One call and its outcome. The responder notes the thread it was answered on, then fulfils the
// promise; the test looks at the future through answered or takes the result with value.
struct Call {
    std::promise<IpcOutcome> promise;
    // Must stay below promise, since members are initialised in the order they are declared.
    std::future<IpcOutcome> answer {promise.get_future()};
    std::atomic<bool> on_ui_thread {false};
    // The responder keeps a pointer to this Call, so the Call must stay alive until the answer has
    // come. Tests therefore wait for the value before it goes out of scope.
    Responder responder()
    {
        return Responder([this](IpcOutcome&& o) {
            // Stored before the promise is set, so whoever sees the future ready also sees the
            // right flag.
            on_ui_thread = is_ui_thread();
            promise.set_value(std::move(o));
        });
    }
    // Settled on the calling (UI) thread before handle returned, not by a worker.
    bool answered() const
    {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready && on_ui_thread;
    }
    // Waits for the answer and takes it. A future can be read once, so a Call allows one value or
    // one answer.get, not both.
    json value()
    {
        auto o = answer.get();
        EXPECT_TRUE(o.ok) << o.error;
        return o.ok ? json(json_of(o.reply)) : json();
    }
};

class SqlPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's own thread plays the UI thread; answered relies on this mark.
        mark_ui_thread();
        // Process id and test name keep parallel runs and other tests out of this folder.
        folder = fs::temp_directory_path() /
            ("varzo-sql-plugin-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        plugin = std::make_unique<SqlPlugin>(std::make_shared<Databases>(folder), runtime);
        Call load;
        plugin->handle("load", json_request({{"db", "sqlite:t.db"}}), load.responder());
        // Waits for the load to finish before the table is created in that database.
        EXPECT_EQ(load.value(), "sqlite:t.db");
        Call made;
        plugin->handle("execute", json_request({{"db", "sqlite:t.db"}, {"query", "CREATE TABLE t(v)"}}), made.responder());
        made.value();
    }
    void TearDown() override
    {
        // The plug-in goes first because it was built with the runtime, and the files go last,
        // once both are done with them.
        plugin.reset();
        runtime.shutdown();
        fs::remove_all(folder);
    }
    json args(std::string_view query, json values = json::array()) const
    {
        return {{"db", "sqlite:t.db"}, {"query", query}, {"values", values}};
    }

    Runtime runtime;
    fs::path folder;
    std::unique_ptr<SqlPlugin> plugin;
};

TEST_F(SqlPluginTest, AQuickReadIsAnsweredBeforeHandleReturnsAndAWriteOnAWorker)
{
    // The empty string stands for a call without the shape key.
    for (auto shape : {"packed", "columns", ""}) {
        SCOPED_TRACE(shape);
        auto a = args("SELECT 1 AS one");
        if (*shape)
            a["shape"] = shape;
        Call read;
        plugin->handle("select", json_request(a), read.responder());
        ASSERT_TRUE(read.answered());
        // The quick answer must equal what run gives for the same request.
        EXPECT_EQ(read.value(), json(json_of(plugin->run("select", json_request(a)).value())));
    }
    Call write;
    plugin->handle("execute", json_request(args("INSERT INTO t VALUES (1)")), write.responder());
    EXPECT_EQ(write.value(), json::parse("[1, 1]"));
}

TEST_F(SqlPluginTest, AReadNeverOvertakesAWriteSentBeforeIt)
{
    // Every other read is sent while the write before it may still be on its worker: answered at
    // once, it sees the write; on a worker beside it, it may run before the write, as calls in
    // flight together always could.
    int at_once = 0;
    for (int i = 1; i <= 60; ++i) {
        Call write, read;
        plugin->handle("execute", json_request(args("INSERT INTO t VALUES ($1)", {i})), write.responder());
        // Even rounds wait for the write before reading; odd rounds read while it may still be
        // running.
        const bool waited = i % 2 == 0;
        if (waited)
            write.value();
        plugin->handle("select", json_request(args("SELECT COUNT(*) AS n FROM t")), read.responder());
        const bool quick = read.answered();
        at_once += quick;
        // With no write pending, the read has to be answered on the spot.
        if (waited)
            EXPECT_TRUE(quick) << "call " << i;
        const auto n = read.value().at(0).at("n").get<int>();
        // A quick read in round i must count i rows, its own write included. A read on a worker
        // may also count i - 1, if it ran ahead of that write.
        if (quick)
            EXPECT_EQ(n, i) << "call " << i;
        else
            EXPECT_TRUE(n == i || n == i - 1) << "call " << i << ": " << n;
        if (!waited)
            write.value();
    }
    // The 30 even rounds must all be quick; quick odd rounds only add to that.
    EXPECT_GE(at_once, 30);
}

TEST_F(SqlPluginTest, AReadThatIsNotQuickGoesToAWorkerAndIsAnsweredTheSame)
{
    // Counts through three million rows, so the read takes long enough not to be quick.
    const auto slow = args("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT max(i) AS m FROM n");
    // Repeated, so that a query already seen to be slow still gives the same answer.
    for (int i = 0; i < 3; ++i) {
        Call read;
        plugin->handle("select", json_request(slow), read.responder());
        EXPECT_EQ(read.value(), json::parse(R"([{"m":3000000}])"));
    }
    Call bad;
    plugin->handle("select", json_request(args("SELECT missing FROM t")), bad.responder());
    auto o = bad.answer.get();
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.error.find("no such column: missing"), std::string::npos) << o.error;
}

}
}
