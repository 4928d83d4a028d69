// The dispatcher's matching, threading, state lookup, argument decoding and replies,
// on a small table of its own.
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/dispatch_support.hpp"

namespace {

using namespace std::chrono_literals;
using namespace app_lib;
using namespace app_lib::framework;
using app_lib::testing::Answer;
using app_lib::testing::json_call;
using app_lib::testing::raw_call;
using framework::Json;

// The fixture manages one Store under this type, and tests read calls through the same shared
// pointer. A plain int is enough, because the one handler that changes it belongs to a ui command
// and runs inside the call.
struct Store {
    int calls {0};
};
// The fixture does not manage a value of this type, so needs_missing fails at state lookup even
// though its Store parameter can be found.
struct Missing { };

// Counts runs of the handlers of list_tree_folder, needs_missing, write_text and types. It is a
// global because the handlers have no link to the fixture, whose constructor sets it back to zero
// so that no count leaks from one test into the next.
std::atomic<int> g_calls {0};

// Each command stands for one way of declaring parameters or forming a reply. The strings given to
// arg and opt are the JSON keys and also appear in the refusal texts, so renaming one changes the
// texts expected below.
std::vector<Command> test_table()
{
    using Texts = std::vector<std::string>;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The elements are copied out of the initializer list into the vector, so Command, together
    // with the handler it holds, has to be copyable.
    return {
        def("list_tree_folder", ui, state<Store>("store"), arg<std::string>("dir"), opt<bool>("byTime"))
            .to([](Store& s, std::string dir, std::optional<bool> by_time) {
                ++s.calls;
                ++g_calls;
                // value_or(false) makes an absent byTime and a null one look the same in the
                // reply, which the test of optional arguments depends on.
                return Json {{"dir", dir}, {"byTime", by_time.value_or(false)}};
            }),
        def("needs_missing", ui, state<Store>("store"), state<Missing>("missing"), arg<std::string>("path"))
            .to([](Store&, Missing&, std::string) { ++g_calls; }),
        def("write_text", ui, arg<std::string>("path"), arg<std::string>("content"), opt<bool>("recreate"))
            .to([](std::string, std::string, std::optional<bool>) { ++g_calls; }),
        def("types", ui, opt<std::uint64_t>("u"), opt<double>("n"), opt<Texts>("texts"), opt<Pairs>("pairs"),
            opt<std::string>("s"), opt<bool>("b"))
            .to([](auto...) {
                ++g_calls;
                // A null pointer becomes JSON null, so a call that decodes all six optional values
                // answers null.
                return nullptr;
            }),
        def("fails", ui).to([]() -> std::expected<Json, std::string> { return std::unexpected("noWorkspace"); }),
        def("throws", ui).to([]() -> Json { throw std::runtime_error("boom"); }),
        def("echoes", ui, arg<std::string>("text")).to([](std::string text) -> std::expected<Json, std::string> {
            // Sends the argument back inside the error, so that a caller can make a handler
            // produce an error text of any length.
            return std::unexpected("cannot use " + text);
        }),
        def("bytes", ui).to([] {
            // Bytes is a reply form of its own: it arrives as the Bytes alternative of the outcome
            // and not as a JSON array of numbers.
            return Bytes {0, 1, 2, 255};
        }),
        def("record", ui).to([] {
            // The keys go in against alphabetical order, so the dumped text shows whether
            // insertion order survives.
            Json j = Json::object();
            j["zeta"] = 1;
            j["alpha"] = 2;
            return j;
        }),
        def("maybe", ui, arg<bool>("some")).to([](bool some) {
            return some ? std::optional<std::string>("x") : std::nullopt;
        }),
        def("caller", ui, window()).to([](const CallingWindow& w) { return w.label; }),
        def("caller_text", ui, window()).to([](const std::string& label) { return label; }),
        def("screen", ui, webview_window(), arg<bool>("on")).to([](const CallingWindow&, bool) {}),
        def("raw_body", ui, request()).to([](const IpcRequest& r) {
            // The header is looked up with contains first, because at() would throw for a request
            // without x-name; such a request answers with an empty name.
            return Json {{"size", r.body.size()}, {"name", r.headers.contains("x-name") ? r.headers.at("x-name") : ""}};
        }),
        def("later", waits, arg<std::string>("path")).todo(),
        def("wait_ms", waits, arg<std::uint64_t>("ms")).to([](std::uint64_t ms) {
            // Holds its thread for the given time, which lets a test decide which of two waiting
            // commands finishes first.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return ms;
        }),
        def("where", waits).to([] { return std::hash<std::thread::id> {}(std::this_thread::get_id()); }),
    };
}

// Gives each test a fresh registry, runtime, store and dispatcher. Requests go through handle, and
// the helpers turn the settled outcome into an error text or a JSON value.
class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest()
    {
        // This runs after all members are built, the dispatcher included. The store is therefore
        // managed later than the table is registered, and commands find it only because state is
        // looked up when they are called.
        states.manage(store);
        g_calls = 0;
    }

    // Serves both kinds of command: a ui command has settled by the time handle returns, while a
    // waits command gets up to five seconds to answer from its task.
    framework::IpcOutcome call(framework::IpcRequest request)
    {
        Answer answer;
        dispatcher.handle(std::move(request), answer.responder());
        EXPECT_TRUE(answer.ready(5s));
        return answer.get();
    }
    // Expects a refusal. If the call succeeds, the expectation is recorded as failed and the test
    // goes on with whatever error text the outcome holds.
    std::string error_of(framework::IpcRequest request)
    {
        auto o = call(std::move(request));
        EXPECT_FALSE(o.ok);
        return o.error;
    }
    Json reply_of(framework::IpcRequest request)
    {
        auto o = call(std::move(request));
        EXPECT_TRUE(o.ok) << o.error;
        // Returns a marker string for an error or a bytes reply, so the caller's comparison fails
        // with a readable value instead of std::get throwing.
        if (!o.ok || !std::holds_alternative<Json>(o.reply))
            return Json("<not json>");
        return std::get<Json>(o.reply);
    }

    framework::StateRegistry states;
    framework::Runtime runtime;
    std::shared_ptr<Store> store = std::make_shared<Store>();
    // Declared last because members are built in order and destroyed in reverse: states and
    // runtime exist before the dispatcher that is given them, and outlive it.
    Dispatcher dispatcher {states, runtime, test_table()};
};

TEST_F(DispatcherTest, NamesMatchByteForByte)
{
    // Near misses of a real name: added spaces or a newline, other case, one or more characters
    // cut off, and the empty string. None may be trimmed, folded or completed into a match.
    for (std::string name : {"list_tree_folder ", "LIST_TREE_FOLDER", "list_tre", "list_tree_folde",
             " list_tree_folder", "list_tree_folder\n", ""}) {
        EXPECT_EQ(error_of(json_call(name, R"({"dir":"a"})")), "Command " + name + " not found");
        framework::Responder untouched;
        auto req = json_call(name);
        Answer answer;
        auto responder = answer.responder();
        // dispatch reports an unknown name by returning false and leaves the responder open, so
        // its caller can still answer. handle, used just above, turns the same case into the "not
        // found" error.
        EXPECT_FALSE(dispatcher.dispatch(std::move(req), responder));
        EXPECT_FALSE(responder.settled());
        // Settles the responder by hand, since dispatch left that to its caller and it would
        // otherwise be dropped unanswered.
        responder.resolve(Json(nullptr));
    }
    EXPECT_EQ(reply_of(json_call("list_tree_folder", R"({"dir":"a"})")), (Json {{"dir", "a"}, {"byTime", false}}));
}

TEST_F(DispatcherTest, RefusalTexts)
{
    struct Case {
        const char* command;
        const char* body;
        // True sends the body as a bytes payload through raw_call; false sends it as JSON.
        bool raw;
        const char* text;
    };
    // Parameters are taken in the order they were declared and the first failure is the one
    // reported: write_text with an empty object names path, although content is missing too. A
    // JSON array has no keys, so it fails in the same way. The command later answers
    // notImplemented only once its path has been decoded.
    const Case cases[] = {
        {"needs_missing", R"({"path":"a"})", false,
            "state not managed for field `missing` on command `needs_missing`. You must call `.manage()` before using "
            "this command"},
        {"write_text", R"({"path":"a.md"})", false,
            "invalid args `content` for command `write_text`: command write_text missing required key content"},
        {"write_text", R"({})", false,
            "invalid args `path` for command `write_text`: command write_text missing required key path"},
        {"write_text", R"([1,2])", false,
            "invalid args `path` for command `write_text`: command write_text missing required key path"},
        {"list_tree_folder", R"({"dir":"a","byTime":"true"})", false,
            "invalid args `byTime` for command `list_tree_folder`: invalid type: string \"true\", expected a boolean"},
        {"list_tree_folder", R"({"dir":null})", false,
            "invalid args `dir` for command `list_tree_folder`: invalid type: null, expected a string"},
        {"list_tree_folder", R"({"dir":5})", false,
            "invalid args `dir` for command `list_tree_folder`: invalid type: integer `5`, expected a string"},
        {"types", R"({"u":-1})", false,
            "invalid args `u` for command `types`: invalid value: integer `-1`, expected u64"},
        {"types", R"({"u":1.5})", false,
            "invalid args `u` for command `types`: invalid type: floating point `1.5`, expected u64"},
        {"types", R"({"u":"1"})", false,
            "invalid args `u` for command `types`: invalid type: string \"1\", expected u64"},
        {"types", R"({"n":true})", false,
            "invalid args `n` for command `types`: invalid type: boolean `true`, expected f64"},
        {"types", R"({"texts":"a"})", false,
            "invalid args `texts` for command `types`: invalid type: string \"a\", expected a sequence"},
        {"types", R"({"texts":["a",1]})", false,
            "invalid args `texts` for command `types`: invalid type: integer `1`, expected a string"},
        {"types", R"({"pairs":[["a"]]})", false,
            "invalid args `pairs` for command `types`: invalid length 1, expected a tuple of size 2"},
        {"types", R"({"pairs":[["a","b","c"]]})", false,
            "invalid args `pairs` for command `types`: invalid length 3, expected fewer elements in array"},
        {"types", R"({"pairs":[{"a":1}]})", false,
            "invalid args `pairs` for command `types`: invalid type: map, expected a tuple of size 2"},
        {"types", R"({"s":[]})", false,
            "invalid args `s` for command `types`: invalid type: sequence, expected a string"},
        {"types", R"({"s":2.0})", false,
            "invalid args `s` for command `types`: invalid type: floating point `2.0`, expected a string"},
        {"write_text", "abc", true,
            "invalid args `path` for command `write_text`: command write_text expected a value for key path but the "
            "IPC call used a bytes payload"},
        {"types", "abc", true,
            "invalid args `u` for command `types`: command types expected a value for key u but the IPC call used a "
            "bytes payload"},
        {"screen", R"({"on":true})", false, "current webview is not a WebviewWindow"},
        {"fails", "{}", false, "noWorkspace"},
        {"throws", "{}", false, "boom"},
        {"later", R"({"path":"a"})", false, "notImplemented"},
        {"later", R"({})", false, "invalid args `path` for command `later`: command later missing required key path"},
    };
    for (const auto& c : cases) {
        // The screen command needs a caller that counts as a webview window. The label web-1 does
        // not, which yields its refusal, while the other cases call from main.
        auto request = c.raw ? raw_call(c.command, c.body)
                             : json_call(c.command, c.body, std::string(c.command) == "screen" ? "web-1" : "main");
        EXPECT_EQ(error_of(std::move(request)), c.text) << c.command << " " << c.body;
    }
    // The fails and throws handlers do run, but they do not touch this counter. Zero therefore
    // speaks for the four counting commands, whose cases here all stop at state lookup or
    // decoding.
    EXPECT_EQ(g_calls.load(), 0) << "a refused call never reaches its handler";
    EXPECT_EQ(store->calls, 0);
}

// Outside bodies never crash the program nor come back whole in an error text.
TEST_F(DispatcherTest, DeepOrHugeArgumentsAreRefusedInTheUsualForm)
{
    // Builds the openings followed by as many closings: deep(2, "[", "]") gives [[]]. With object
    // openings the innermost key has no value, so the text is not valid JSON, and the depth error
    // appears only if parsing stops at the limit before reaching the middle.
    const auto deep = [](std::size_t levels, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i)
            text += open;
        for (std::size_t i = 0; i < levels; ++i)
            text += close;
        return text;
    };
    const std::string too_deep = "recursion limit exceeded: more than 512 nested arrays and objects";
    struct Case {
        std::string command;
        std::string body;
        std::string text;
    };
    // Parse errors are reported against the first parameter that needs the body, even if the
    // trouble lies in a key the command does not declare, such as opts. Quoted input is cut to 200
    // characters plus an ellipsis, both for a 16 MiB string value and for a 1 MiB command name.
    const Case cases[] = {
        {"write_text", R"({"opts":)" + deep(100'000, "[", "]") + R"(,"path":"x"})",
            "invalid args `path` for command `write_text`: " + too_deep},
        {"write_text", R"({"opts":)" + deep(1'000, "{\"a\":", "}") + R"(,"path":"x"})",
            "invalid args `path` for command `write_text`: " + too_deep},
        {"wait_ms", deep(100'000, "{\"ms\":", "}"), "invalid args `ms` for command `wait_ms`: " + too_deep},
        {"wait_ms", R"({"ms":1e999})",
            "invalid args `ms` for command `wait_ms`: [json.exception.out_of_range.406] number overflow parsing "
            "'1e999'"},
        {"list_tree_folder", R"({"dir":"a","byTime":")" + std::string(16 << 20, 'a') + R"("})",
            "invalid args `byTime` for command `list_tree_folder`: invalid type: string \"" + std::string(200, 'a') +
                "\u2026\", expected a boolean"},
        {std::string(1 << 20, 'c'), "{}", "Command " + std::string(200, 'c') + "\u2026 not found"},
    };
    // Only the first 20 characters of the name go into the failure message, because one case has a
    // name of 1,048,576 characters.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(json_call(c.command, c.body)), c.text) << c.command.substr(0, 20);
    EXPECT_EQ(g_calls.load(), 0);
    // A handler's own text that echoes a huge value is bounded all the same.
    EXPECT_EQ(error_of(json_call("echoes", R"({"text":")" + std::string(16 << 20, 'e') + R"("})")),
        "cannot use " + std::string(framework::kErrorTextLimit - 11, 'e') + "\u2026");
}

TEST_F(DispatcherTest, OptionalArgumentsAbsentOrNull)
{
    EXPECT_EQ(reply_of(json_call("list_tree_folder", R"({"dir":"a"})"))["byTime"], false);
    EXPECT_EQ(reply_of(json_call("list_tree_folder", R"({"dir":"a","byTime":null})"))["byTime"], false);
    EXPECT_EQ(reply_of(json_call("list_tree_folder", R"({"dir":"a","byTime":true})"))["byTime"], true);
    // 18446744073709551615 is the largest 64-bit unsigned value, so u must not pass through a
    // signed or floating type. The integer 1 is accepted for the double n, and an empty list is a
    // valid sequence.
    EXPECT_EQ(reply_of(json_call(
                  "types", R"({"u":18446744073709551615,"n":1,"texts":[],"pairs":[["a","b"]],"s":"x","b":false})")),
        Json(nullptr));
    // An empty string counts as a present argument, and a handler that returns void answers JSON
    // null.
    EXPECT_EQ(reply_of(json_call("write_text", R"({"path":"p","content":""})")), Json(nullptr));
    // Only the three list_tree_folder calls reach the store; types and write_text do not take it.
    EXPECT_EQ(store->calls, 3);
}

TEST_F(DispatcherTest, ReplyForms)
{
    auto bytes = call(json_call("bytes"));
    ASSERT_TRUE(bytes.ok);
    // Asserts rather than expects, because std::get on the next line would throw if the reply held
    // another form.
    ASSERT_TRUE(std::holds_alternative<Bytes>(bytes.reply));
    EXPECT_EQ(std::get<Bytes>(bytes.reply), (Bytes {0, 1, 2, 255}));
    // Compares the dumped text so that the order of the keys counts, not just their values.
    EXPECT_EQ(reply_of(json_call("record")).dump(), R"({"zeta":1,"alpha":2})");
    EXPECT_EQ(reply_of(json_call("maybe", R"({"some":true})")), Json("x"));
    EXPECT_EQ(reply_of(json_call("maybe", R"({"some":false})")), Json(nullptr));
    EXPECT_EQ(reply_of(json_call("caller", "{}", "win-4")), Json("win-4"));
    EXPECT_EQ(reply_of(json_call("caller_text", "{}", "main")), Json("main"));
    EXPECT_EQ(reply_of(json_call("screen", R"({"on":true})", "win-2")), Json(nullptr));

    auto raw = raw_call("raw_body", std::string(1000, 'x'));
    // The handler must see the header value as it was sent, with %20 left undecoded.
    raw.headers["x-name"] = "a%20b.png";
    EXPECT_EQ(reply_of(std::move(raw)), (Json {{"size", 1000}, {"name", "a%20b.png"}}));
}

TEST_F(DispatcherTest, UiThreadCommandsSettleInsideTheCall)
{
    Answer answer;
    dispatcher.handle(json_call("list_tree_folder", R"({"dir":"a"})"), answer.responder());
    // Asked straight after handle returns and with no waiting time, so the answer must have been
    // given on this thread during the call.
    EXPECT_TRUE(answer.ready());
}

TEST_F(DispatcherTest, WaitingCommandsRunOnTheRuntime)
{
    Answer slow, fast, ui_after;
    auto start = std::chrono::steady_clock::now();
    // The slow command sleeps 400 ms and handle must return within 200 ms, so running the handler
    // inside the call would fail the check. The fast command then has to finish while the slow one
    // still sleeps, which needs the runtime to run both at the same time.
    dispatcher.handle(json_call("wait_ms", R"({"ms":400})"), slow.responder());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << "the UI thread returns at once";
    dispatcher.handle(json_call("wait_ms", R"({"ms":1})"), fast.responder());
    dispatcher.handle(json_call("list_tree_folder", R"({"dir":"a"})"), ui_after.responder());
    EXPECT_TRUE(ui_after.ready()) << "a UI-thread command is not delayed by a waiting one";
    EXPECT_TRUE(fast.ready(2s));
    EXPECT_FALSE(slow.ready()) << "two waiting commands may answer in the opposite order";
    EXPECT_TRUE(slow.ready(2s));
    EXPECT_EQ(std::get<Json>(slow.get().reply), Json(400));

    Answer where;
    dispatcher.handle(json_call("where"), where.responder());
    ASSERT_TRUE(where.ready(2s));
    // The handler returns a hash of its own thread's id; a value different from this thread's hash
    // shows that it ran elsewhere.
    EXPECT_NE(std::get<Json>(where.get().reply).get<std::size_t>(),
        std::hash<std::thread::id> {}(std::this_thread::get_id()));

    // Decoding failures of a waiting command are answered from its task too.
    Answer refused;
    dispatcher.handle(json_call("later", "{}"), refused.responder());
    ASSERT_TRUE(refused.ready(2s));
    EXPECT_EQ(refused.get().error, "invalid args `path` for command `later`: command later missing required key path");
}

TEST_F(DispatcherTest, AfterShutdownAWaitingCallIsStillSettledOnce)
{
    // Shutdown comes before the call, so the runtime no longer runs the task. The caller still
    // gets an answer, kDroppedResponse, and it is ready without waiting.
    runtime.shutdown();
    Answer answer;
    dispatcher.handle(json_call("wait_ms", R"({"ms":1})"), answer.responder());
    ASSERT_TRUE(answer.ready());
    EXPECT_EQ(answer.get().error, framework::kDroppedResponse);
}

TEST(Dispatcher, ANameRegisteredTwiceIsAProgrammingError)
{
    framework::StateRegistry states;
    framework::Runtime runtime;
    std::vector<Command> table;
    table.push_back(def("a", ui).todo());
    // The second entry differs in kind, ui against waits, yet still clashes: the name alone
    // identifies a command. The constructor throws, so a faulty table is found before any call is
    // made.
    table.push_back(def("a", waits).todo());
    EXPECT_THROW(Dispatcher(states, runtime, std::move(table)), std::logic_error);
}

}

// A handler that takes the responder owns the answer, and its return value is then ignored. Three
// paths are covered: answering later from another thread, answering within the task, and not
// answering at all.
TEST(Dispatcher, HandlersThatTakeTheResponderAnswerOnTheirOwn)
{
    framework::StateRegistry states;
    framework::Runtime runtime;
    std::vector<Command> table {
        // Answers from another thread after the call has returned.
        def("answer_later", ui, arg<std::string>("text"), responder()).to([](std::string text, Responder&& responder) {
            // The thread is detached and outlives the handler, so it holds its own copy of the
            // text and the moved responder. The lambda is mutable because resolve is called on
            // that captured responder.
            std::thread([text, r = std::move(responder)]() mutable { r.resolve(Json(text)); }).detach();
        }),
        def("answer_now_from_task", waits, responder()).to([](Responder&& responder) {
            responder.reject("noWorkspace");
            return Json("not an answer"); // the responder was taken: this is no answer
        }),
        def("keeps_nothing", ui, responder()).to([](Responder&&) {}),
    };
    Dispatcher dispatcher(states, runtime, std::move(table));
    // Does the same as the fixture's helper, because this test uses a table of its own. The wait
    // is needed for answer_later, whose reply may come after handle has returned.
    auto call = [&](framework::IpcRequest request) {
        Answer answer;
        dispatcher.handle(std::move(request), answer.responder());
        EXPECT_TRUE(answer.ready(5s));
        return answer.get();
    };

    auto later = call(json_call("answer_later", R"({"text":"x"})"));
    ASSERT_TRUE(later.ok) << later.error;
    EXPECT_EQ(std::get<Json>(later.reply), Json("x"));
    EXPECT_EQ(call(json_call("answer_now_from_task")).error, "noWorkspace");
    // The handler returns without settling the responder, and the caller is then told
    // kDroppedResponse instead of being left waiting.
    EXPECT_EQ(call(json_call("keeps_nothing")).error, framework::kDroppedResponse);
    // A parameter before the responder that cannot be taken is answered with its own text.
    EXPECT_EQ(call(json_call("answer_later", "{}")).error,
        "invalid args `text` for command `answer_later`: command answer_later missing required key text");
}
