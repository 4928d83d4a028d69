#include "framework/detail/ipc_channel.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "framework/detail/app_impl.hpp"
#include "framework/detail/app_scheme.hpp"
#include "framework/ipc_access.hpp"
#include "framework/mapped_texts_file.hpp"
#include "framework/thread.hpp"

namespace app_lib::framework::detail {

namespace {

// JSON answers longer than this are parked and stream through the scheme instead. Below it one
// message carries the text much faster than the scheme, which WebKit reads 8 KiB at a time.
constexpr std::size_t kInlineAnswer = 16 * 1024 * 1024;
// Text lists up to this length go as JSON text, longer ones as strings of their own.
constexpr std::size_t kShortList = 16 * 1024;
// Text lists from this length go to a page that opened a slot for the answer in a sealed memory
// file instead, which the web process extension reads (webext/answers.cpp): WebKit's carrying of
// a 1 MB list through the reply took 11-13 ms under load, most of it hashing and copying.
constexpr std::size_t kMappedList = 64 * 1024;
constexpr const char* kMappedMessage = "varzo-answer";

std::string random_secret()
{
    unsigned char raw[16];
    std::size_t got = 0;
    while (got < sizeof raw) {
        auto n = getrandom(raw + got, sizeof raw - got, 0);
        if (n > 0)
            got += std::size_t(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto c : raw) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

struct Channel {
    AppImpl* app;
    std::string label;
    std::string secret;
    WebKitWebView* view; // weak: cleared when the view goes
};

bool equal_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A JS string of UTF-8 text, taken over without a copy on our side.
GRef<JSCValue> utf8_value(JSCContext* context, std::string&& text)
{
    auto owned = std::make_unique<std::string>(std::move(text));
    auto* data = owned->data();
    auto size = owned->size();
    GBytesPtr bytes(g_bytes_new_with_free_func(
        data, size, +[](gpointer p) { std::unique_ptr<std::string> drop(static_cast<std::string*>(p)); },
        owned.release()));
    return GRef<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
}

GRef<JSCValue> string_value(JSCContext* context, std::string&& text)
{
    if (!base::is_utf8(text))
        text = base::lossy_utf8(text);
    return utf8_value(context, std::move(text));
}

// JSON text as the page gets it over the channel. WebKit makes text with anything outside ASCII
// into a two-byte string (a UTF-16 conversion of the whole text) and carries that several times
// more slowly than ASCII text: 1.1 MB of rows with one "é" each took 17-19 ms into the page
// against 7 ms escaped. Escapes cost 6 bytes a character (12 above U+FFFF), so text mostly
// outside ASCII (CJK) stays as it is: escaped, twice as long, it took longer to carry and parse.
void prepare_for_page(std::string& json)
{
    const auto escaped = base::ascii_json_size(json);
    if (escaped == json.size())
        return; // ASCII
    if (escaped <= json.size() + json.size() / 4)
        json = base::ascii_json(json);
    else if (!base::is_utf8(json))
        json = base::lossy_utf8(json);
}

std::size_t inline_size(const TextList& list)
{
    std::size_t size = 0;
    for (const auto& text : list.texts)
        size += text.size();
    return size;
}

// Where the answer is settled (a worker, for most of them): a JSON answer becomes the text the
// page gets, so the UI thread only hands it to WebKit.
void prepare(IpcOutcome& outcome)
{
    if (!outcome.ok)
        return;
    // A short text list goes as the JSON text of its strings: one string is carried faster than
    // an object of them.
    if (auto* list = std::get_if<TextList>(&outcome.reply); list && inline_size(*list) <= kShortList)
        outcome.reply = json_of(outcome.reply);
    if (auto* value = std::get_if<Json>(&outcome.reply))
        outcome.reply = JsonText {value->dump(-1, ' ', false, Json::error_handler_t::replace)};
    if (auto* written = std::get_if<JsonText>(&outcome.reply); written && written->text.size() <= kInlineAnswer)
        prepare_for_page(written->text);
    if (auto* list = std::get_if<TextList>(&outcome.reply);
        list && !list->well_formed && inline_size(*list) <= kInlineAnswer) {
        for (auto& text : list->texts)
            if (!base::is_utf8(text))
                text = base::lossy_utf8(text);
    }
}

// UI thread: the page's promise gets the answer, prepared.
void answer(
    AppImpl& app, const std::string& label, WebKitScriptMessageReply* reply, JSCContext* context, IpcOutcome&& outcome)
{
    if (!outcome.ok) {
        GRef<JSCValue> error(jsc_value_new_array(context, G_TYPE_NONE));
        auto text = string_value(context, std::move(outcome.error));
        jsc_value_object_set_property_at_index(error.get(), 0, text.get());
        webkit_script_message_reply_return_value(reply, error.get());
        return;
    }
    if (auto* list = std::get_if<TextList>(&outcome.reply); list && inline_size(*list) <= kInlineAnswer) {
        // {texts: [string, ...]}: an object, so it is never taken for an error's [text].
        GRef<JSCValue> texts(jsc_value_new_array(context, G_TYPE_NONE));
        for (std::size_t i = 0; i < list->texts.size(); ++i)
            jsc_value_object_set_property_at_index(
                texts.get(), guint(i), utf8_value(context, std::move(list->texts[i])).get());
        GRef<JSCValue> object(jsc_value_new_object(context, nullptr, nullptr));
        jsc_value_object_set_property(object.get(), "texts", texts.get());
        webkit_script_message_reply_return_value(reply, object.get());
        return;
    }
    auto* written = std::get_if<JsonText>(&outcome.reply);
    if (!written || written->text.size() > kInlineAnswer) {
        auto ticket = app.park(label, std::move(outcome));
        GRef<JSCValue> number(jsc_value_new_number(context, double(ticket)));
        webkit_script_message_reply_return_value(reply, number.get());
        return;
    }
    webkit_script_message_reply_return_value(reply, utf8_value(context, std::move(written->text)).get());
}

using Clock = std::chrono::steady_clock;

// How long the UI thread waits, still in a message's callback, for the answer of a command it
// handed to a worker. An answer taken there goes back to the page at once, as a UI-thread
// command's does, instead of waking the UI thread again through the main loop: a wake-up of a
// sleeping thread costs 0.1-0.5 ms on a loaded machine, and the post, the loop's turn and the
// later reply about 45 µs more on a quiet one. The wait is three times the command's last answer
// time (a one-row insert waits for its disk flush, 0.2-0.5 ms on a quiet machine), at least
// kQuickWait and never longer than kLongestWait: a command whose last answer took longer is not
// waited for.
constexpr auto kQuickWait = std::chrono::microseconds(250);
constexpr auto kLongestWait = std::chrono::microseconds(1000);

// A worker's answer on its way to the UI thread: taken by the UI thread while it still waits in
// the message's callback, or posted to it once it has stopped waiting.
struct Handover {
    enum State : int { Open, Offered, Closed };
    std::atomic<int> state {Open};
    IpcOutcome outcome; // the worker's until offered, then the UI thread's
    AppImpl* app {nullptr};
    std::string label;
    std::string command;
    // Let go on the UI thread when the answer is delivered, whichever thread lets go of the
    // hand-over last.
    std::shared_ptr<WebKitScriptMessageReply> reply;
    std::shared_ptr<JSCContext> context;
    Clock::time_point dispatched;
    Clock::time_point settled;
    bool on_ui_thread {false};
    // The page's slot for a long answer (0: none), its view (weak: a closed window's answer goes
    // nowhere), and the answer's file once made.
    std::uint64_t slot {0};
    GWeakRef view {};
    base::UniqueFd mapped;

    Handover() { g_weak_ref_init(&view, nullptr); }
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;
    ~Handover() { g_weak_ref_clear(&view); }

    // The settling thread: a long text list for a page with a slot goes into a file. Its texts
    // are answered, to be let go once the answer is on its way (freeing a megabyte took 0.3-0.4
    // ms of the settling thread), and a worker then makes the file for a next answer ready, a
    // little larger than this one.
    struct Written {
        std::vector<std::string> texts;
        std::size_t size {0}; // of the file written; 0: none
        Written() = default;
        Written(std::vector<std::string>&& t, std::size_t s)
            : texts(std::move(t))
            , size(s)
        { }
        Written(Written&& other) noexcept
            : texts(std::move(other.texts))
            , size(std::exchange(other.size, 0))
        { }
        Written& operator=(Written&&) = delete;
        ~Written()
        {
            texts = {};
            if (size > 0 && !is_ui_thread())
                ready_mapped_texts_file(size + size / 8);
        }
    };
    [[nodiscard]] Written map(IpcOutcome& answer)
    {
        auto* list = std::get_if<TextList>(&answer.reply);
        if (!slot || !answer.ok || !list)
            return {};
        const auto size = inline_size(*list);
        if (size < kMappedList || size > kInlineAnswer)
            return {};
        mapped = write_mapped_texts_file(list->texts);
        if (!mapped)
            return {};
        const auto file_size = mapped_texts_size(list->texts);
        Written written {std::move(list->texts), file_size};
        answer.reply = Json();
        return written;
    }

    // UI thread: the answer to the page.
    void deliver();

    // The settling worker: true when the UI thread will take the answer.
    bool offer(IpcOutcome&& answer)
    {
        outcome = std::move(answer);
        int open = Open;
        return state.compare_exchange_strong(open, Offered, std::memory_order_acq_rel);
    }

    // UI thread: waits up to `budget` for the offer; true when the answer is the UI thread's.
    // Otherwise it is posted to the UI thread when it comes.
    bool take(Clock::duration budget)
    {
        if (budget > Clock::duration::zero()) {
            const auto until = Clock::now() + budget;
            // Spinning, not sleeping: a sleeping thread's wake-up is the cost this saves.
            for (unsigned spins = 0; state.load(std::memory_order_acquire) == Open; ++spins) {
                if ((spins & 63) == 0 && Clock::now() >= until)
                    break;
                pause();
            }
        }
        int open = Open;
        return !state.compare_exchange_strong(open, Closed, std::memory_order_acq_rel);
    }

    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
};

// Which commands the UI thread waits for, and how long (UI thread only). Only while no other
// call is answered: the wait would hold up calls in flight, whose throughput counts, not the
// latency of one. Only for a command whose last answer came from a worker within kLongestWait: a
// command that turned slow costs one wait, then is answered through the main loop until it is
// quick again; a command answered on the UI thread itself is never waited for.
struct QuickAnswers {
    std::size_t in_flight {0};
    // command: how long its last answer took from the hand-over; none when it was answered on
    // the UI thread
    std::unordered_map<std::string, std::optional<Clock::duration>> last;
    static constexpr std::size_t kCommands = 256; // names of commands remembered at most

    Clock::duration budget_for(const std::string& command) const
    {
        if (in_flight != 1)
            return Clock::duration::zero();
        auto it = last.find(command);
        if (it == last.end() || !it->second || *it->second > kLongestWait)
            return Clock::duration::zero();
        return std::clamp<Clock::duration>(3 * *it->second, kQuickWait, kLongestWait);
    }

    // An answer going to the page: counts it out and notes how long it took.
    void answered(const Handover& handover)
    {
        --in_flight;
        std::optional<Clock::duration> took;
        if (!handover.on_ui_thread)
            took = handover.settled - handover.dispatched;
        if (auto it = last.find(handover.command); it != last.end())
            it->second = took;
        else if (last.size() < kCommands)
            last.emplace(handover.command, took);
    }
};

QuickAnswers g_quick;

void Handover::deliver()
{
    g_quick.answered(*this);
    if (mapped) {
        // The file to the page's web process, a marker to the call: the page takes the texts
        // from the extension when both have come, in whichever order.
        if (GRef<WebKitWebView> page {static_cast<WebKitWebView*>(g_weak_ref_get(&view))}) {
            int fd = mapped.release();
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
            auto* message = webkit_user_message_new_with_fd_list(kMappedMessage, g_variant_new("(t)", guint64(slot)), fds);
            g_object_unref(fds);
            webkit_web_view_send_message_to_page(page.get(), message, nullptr, nullptr, nullptr);
        }
        GRef<JSCValue> marker(jsc_value_new_object(context.get(), nullptr, nullptr));
        GRef<JSCValue> yes(jsc_value_new_boolean(context.get(), TRUE));
        jsc_value_object_set_property(marker.get(), "mapped", yes.get());
        webkit_script_message_reply_return_value(reply.get(), marker.get());
    } else {
        answer(*app, label, reply.get(), context.get(), std::move(outcome));
    }
    reply.reset();
    context.reset();
}

// The text of a string member; `ok` turns false when there is none.
template <class Text> Text string_property(JSCValue* object, const char* name, bool& ok)
{
    GRef<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) {
        ok = false;
        return {};
    }
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value.get()));
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    return data ? Text(data, data + size) : Text();
}

// The arguments when the page sent their last member apart (`k` its key, `t` its text): the
// JSON of the others with the text put back last, as a string, without escaping or parsing it.
std::optional<Json> arguments_apart(JSCValue* message, const Bytes& rest)
{
    GRef<JSCValue> key(jsc_value_object_get_property(message, "k"));
    if (!key || !jsc_value_is_string(key.get()))
        return std::nullopt;
    bool ok = true;
    auto name = string_property<std::string>(message, "k", ok);
    auto text = string_property<std::string>(message, "t", ok);
    auto parsed = base::parse_json<Json>(rest);
    if (!ok || !parsed || !parsed->is_object())
        return std::nullopt;
    if (!base::is_utf8(text))
        text = base::lossy_utf8(text);
    (*parsed)[name] = std::move(text);
    return std::move(*parsed);
}

// Page slots are numbers from 1 to 2^53 - 1 (a JavaScript number's exact integers).
constexpr double kLargestSlot = 9007199254740991.0;

// A message as the page's script sent it.
struct Message {
    std::string secret;
    std::string command;
    Bytes args;
    double slot {0};
    bool object {false}; // sent as an object, which may carry its last member apart
};

// The usual message, one string: "secret\ncommand\nslot\nargs" (slot digits or nothing). One
// string is carried and read for less than an object of members: an object took the UI thread
// 15-40 µs more a call to receive and read, and the page 20 µs more to send.
std::optional<Message> string_message(JSCValue* message)
{
    GBytesPtr bytes(jsc_value_to_string_as_bytes(message));
    gsize size = 0;
    const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    if (!data)
        return std::nullopt;
    std::string_view text(data, size);
    std::string_view fields[3];
    for (auto& field : fields) {
        const auto end = text.find('\n');
        if (end == text.npos)
            return std::nullopt;
        field = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    Message out;
    out.secret = fields[0];
    out.command = fields[1];
    if (fields[2].size() > 16)
        return std::nullopt;
    for (char c : fields[2]) {
        if (c < '0' || c > '9')
            return std::nullopt;
        out.slot = out.slot * 10 + (c - '0');
    }
    out.args.assign(text.begin(), text.end());
    return out;
}

// The message as an object {n: secret, c: command, a: args, k, t: the last member apart, s: slot}:
// what the page's script sends when the string cannot carry it.
std::optional<Message> object_message(JSCValue* message)
{
    bool ok = jsc_value_is_object(message);
    Message out;
    out.secret = ok ? string_property<std::string>(message, "n", ok) : std::string();
    out.command = ok ? string_property<std::string>(message, "c", ok) : std::string();
    out.args = ok ? string_property<Bytes>(message, "a", ok) : Bytes();
    if (!ok)
        return std::nullopt;
    out.object = true;
    if (GRef<JSCValue> slot(jsc_value_object_get_property(message, "s")); slot && jsc_value_is_number(slot.get()))
        out.slot = jsc_value_to_double(slot.get());
    return out;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& channel = *static_cast<Channel*>(data);
    auto& app = *channel.app;
    JSCContext* context = jsc_value_get_context(message);
    auto refuse = [&](std::string text) {
        answer(app, channel.label, reply, context, IpcOutcome {false, Json(), std::move(text)});
        return TRUE;
    };
    auto got = jsc_value_is_string(message) ? string_message(message) : object_message(message);
    if (!got || !equal_secret(got->secret, channel.secret))
        return refuse("ipc refused: the message did not come from the top frame of the app page");

    IpcRequest ipc;
    ipc.command = std::move(got->command);
    ipc.webview_label = channel.label;
    // The origin the view shows now, as WebKit's UI process knows it.
    const char* uri = channel.view ? webkit_web_view_get_uri(channel.view) : nullptr;
    ipc.origin = uri ? origin_of(uri) : std::string();
    ipc.main_frame = true;
    ipc.content_type = "application/json";
    ipc.headers = {{"content-type", ipc.content_type}, {"origin", ipc.origin}};
    if (auto apart = got->object ? arguments_apart(message, got->args) : std::nullopt)
        ipc.arguments = std::move(*apart);
    else
        ipc.body = std::move(got->args);
    if (auto refusal = refuse_caller(ipc, app.origin()))
        return refuse(std::move(*refusal));

    auto handover = std::make_shared<Handover>();
    handover->app = &app;
    handover->label = channel.label;
    handover->command = ipc.command;
    handover->reply = ui_owned(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
    handover->context = ui_owned(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
    if (got->slot >= 1 && got->slot <= kLargestSlot && channel.view) {
        handover->slot = std::uint64_t(got->slot);
        g_weak_ref_set(&handover->view, channel.view);
    }
    Responder responder([handover](IpcOutcome&& outcome) {
        // Settled exactly once; the answer reaches WebKit on the UI thread.
        prepare(outcome);
        const auto written = handover->map(outcome); // let go after the answer is on its way
        handover->settled = Clock::now();
        if (is_ui_thread()) {
            handover->on_ui_thread = true;
            handover->outcome = std::move(outcome);
            handover->deliver();
            return;
        }
        if (handover->offer(std::move(outcome)))
            return; // the UI thread, still in the message's callback, answers
        post([handover] { handover->deliver(); });
    });
    ++g_quick.in_flight;
    handover->dispatched = Clock::now();
    app.dispatch_ipc(std::move(ipc), std::move(responder));
    if (handover->take(g_quick.budget_for(handover->command))) {
        // Whatever was posted before (an event the command sent, another answer) reaches the
        // page first.
        if (posts_waiting())
            post([handover] { handover->deliver(); });
        else
            handover->deliver();
    }
    return TRUE;
}

std::string channel_script(const PageGlobals& globals, const std::string& origin, const std::string& secret)
{
    // Runs before the page's own scripts: what it keeps cannot be replaced by them later.
    return "(function(){"
           "if(window.top!==window||location.origin!==" +
        Json(origin).dump() +
        ")return;"
        "var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers[" +
        Json(globals.ipc_handler).dump() + "];if(!h)return;var post=h.postMessage.bind(h),n=" + Json(secret).dump() +
        ";Object.defineProperty(window," + Json(globals.ipc).dump() +
        // One string when it can carry the call (see string_message), else an object.
        ",{value:function(c,a,k,t,s){"
        "if(k===undefined&&typeof c==='string'&&typeof a==='string'&&c.indexOf('\\n')<0&&(s===undefined||"
        "(typeof s==='number'&&s>=1&&s<=9007199254740991&&s%1===0)))"
        "return post(n+'\\n'+c+'\\n'+(s===undefined?'':s)+'\\n'+a);"
        "var m={n:n,c:c,a:a};if(k!==undefined){m.k=k;m.t=t;}if(s!==undefined)m.s=s;return post(m);},"
        "writable:true,configurable:true});"
        "})();";
}

}

void install_ipc_channel(AppImpl& app, WebKitUserContentManager* scripts, WebKitWebView* view, const std::string& label)
{
    auto channel = std::make_unique<Channel>(Channel {&app, label, random_secret(), view});
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&channel->view));
    const auto& globals = app.globals();
    const std::string allow = app.origin() + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    auto* script = webkit_user_script_new(channel_script(globals, app.origin(), channel->secret).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        scripts, globals.ipc_handler.c_str(), nullptr);
    auto signal = "script-message-with-reply-received::" + globals.ipc_handler;
    g_signal_connect_data(
        scripts, signal.c_str(), G_CALLBACK(on_message), channel.release(),
        +[](gpointer p, GClosure*) {
            std::unique_ptr<Channel> drop(static_cast<Channel*>(p));
            if (drop->view)
                g_object_remove_weak_pointer(G_OBJECT(drop->view), reinterpret_cast<gpointer*>(&drop->view));
        },
        GConnectFlags(0));
}

}
