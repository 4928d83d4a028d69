// Long answers of the app pages' calls, carried past WebKit's message serialisation. The page
// opens a slot for a call and sends its number with the call's message; when the answer is a
// long text list the UI process writes it into a sealed memory file, sends the file to this page
// in a user message and answers the call's message with a marker. The two come in either order:
// whichever comes second hands the texts to the page.
//
// Messages from the UI process (they cannot come from page content):
//   "varzo-answer" (t slot) and one fd: a sealed memory file holding the slot's texts
//       (framework/mapped_texts.hpp). Dropped when the page does not hold the slot.
// The object (`globalThis.__varzoAnswers`, in the main frame's main world of app-origin pages):
//   open(): a new slot's number.
//   take(slot, done): done(texts) once the slot's answer is here (at once when it is), or
//       done(null, error text) when it cannot be read or the page does not hold the slot.
//   close(slot): the slot is not needed (its answer came another way).
// A new document drops its page's slots with their answers.

#include "framework/mapped_texts.hpp"
#include "webext/parts.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char* kMessage = "varzo-answer";
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::string g_origin;
std::uint64_t g_next_slot = 1; // never reused, across pages and documents

struct Mapping {
    const std::uint8_t* data {nullptr};
    std::size_t size {0};
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    Mapping(const std::uint8_t* d, std::size_t s)
        : data(d)
        , size(s)
    { }
    ~Mapping() { ::munmap(const_cast<std::uint8_t*>(data), size); }
};

struct Slot {
    JSCValue* done {nullptr}; // the page's, once it asked
    bool arrived {false};
    std::unique_ptr<Mapping> mapping;
    std::string error; // when it arrived and cannot be read
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot()
    {
        if (done)
            g_object_unref(done);
    }
};

struct Page {
    JSCContext* context {nullptr}; // the document the object lives in; null: none
    std::map<std::uint64_t, std::unique_ptr<Slot>> slots;
    ~Page()
    {
        slots.clear();
        if (context)
            g_object_unref(context);
    }
};

std::map<WebKitWebPage*, std::unique_ptr<Page>> g_pages;

Page* page_of(gpointer web_page)
{
    auto it = g_pages.find(static_cast<WebKitWebPage*>(web_page));
    return it == g_pages.end() ? nullptr : it->second.get();
}

// The page's object is called from its own document only.
Page* calling_page(gpointer web_page)
{
    Page* page = page_of(web_page);
    return page && page->context && jsc_context_get_current() == page->context ? page : nullptr;
}

// Unmapping 1 MB took 0.3 ms of the page's thread (its other threads' views of the pages are
// flushed): a mapping whose strings are made is let go once the page's work of the moment is
// done, not before the page has its texts.
void unmap_later(std::unique_ptr<Mapping> mapping)
{
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer p) {
            std::unique_ptr<Mapping> drop(static_cast<Mapping*>(p));
            return G_SOURCE_REMOVE;
        },
        mapping.release(), nullptr);
}

// The file mapped when it is a sealed memory file laid out as a text list.
std::unique_ptr<Mapping> map_sealed(int fd, std::string& error)
{
    struct stat st {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & kSeals) != kSeals || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size <= 0) {
        error = "the answer's file is not sealed";
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) {
        error = "the answer's file cannot be mapped";
        return nullptr;
    }
    auto mapping = std::make_unique<Mapping>(static_cast<const std::uint8_t*>(data), size);
    if (!app_lib::framework::read_mapped_texts({mapping->data, mapping->size})) {
        error = "the answer's file does not hold a text list";
        return nullptr;
    }
    return mapping;
}

// The slot's texts as an array of strings (the mapping is let go after), or its error.
void hand_over(JSCContext* context, std::unique_ptr<Slot> slot)
{
    JSCValue* texts = nullptr;
    JSCValue* error = nullptr;
    if (slot->mapping) {
        auto read = app_lib::framework::read_mapped_texts({slot->mapping->data, slot->mapping->size});
        texts = jsc_value_new_array(context, G_TYPE_NONE);
        for (std::size_t i = 0; i < read->size(); ++i) {
            GBytes* bytes = g_bytes_new_static((*read)[i].data(), (*read)[i].size());
            JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            jsc_value_object_set_property_at_index(texts, static_cast<guint>(i), text);
            g_object_unref(text);
        }
        unmap_later(std::move(slot->mapping));
        error = jsc_value_new_null(context);
    } else {
        texts = jsc_value_new_null(context);
        error = jsc_value_new_string(context, slot->error.empty() ? "the answer is gone" : slot->error.c_str());
    }
    JSCValue* done = slot->done;
    slot->done = nullptr;
    JSCValue* result = jsc_value_function_call(done, JSC_TYPE_VALUE, texts, JSC_TYPE_VALUE, error, G_TYPE_NONE);
    if (result)
        g_object_unref(result);
    if (JSCException* e = jsc_context_get_exception(context)) {
        g_warning("[answers] the page's answer callback threw: %s", jsc_exception_get_message(e));
        jsc_context_clear_exception(context);
    }
    g_object_unref(texts);
    g_object_unref(error);
    g_object_unref(done);
}

std::optional<std::uint64_t> slot_number(JSCValue* value)
{
    if (!jsc_value_is_number(value))
        return std::nullopt;
    const double n = jsc_value_to_double(value);
    if (!(n >= 1) || n > 9007199254740991.0 || n != static_cast<double>(static_cast<std::uint64_t>(n)))
        return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

// __varzoAnswers.open()
double answers_open(gpointer web_page)
{
    Page* page = calling_page(web_page);
    if (!page)
        return 0;
    const std::uint64_t n = g_next_slot++;
    page->slots.emplace(n, std::make_unique<Slot>());
    return static_cast<double>(n);
}

// __varzoAnswers.take(slot, done)
void answers_take(JSCValue* number, JSCValue* done, gpointer web_page)
{
    Page* page = calling_page(web_page);
    if (!page || !jsc_value_is_function(done))
        return;
    auto n = slot_number(number);
    auto it = n ? page->slots.find(*n) : page->slots.end();
    if (it == page->slots.end() || it->second->done) {
        auto gone = std::make_unique<Slot>();
        gone->done = JSC_VALUE(g_object_ref(done));
        hand_over(page->context, std::move(gone));
        return;
    }
    it->second->done = JSC_VALUE(g_object_ref(done));
    if (!it->second->arrived)
        return;
    std::unique_ptr<Slot> slot = std::move(it->second);
    page->slots.erase(it);
    hand_over(page->context, std::move(slot));
}

// __varzoAnswers.close(slot)
void answers_close(JSCValue* number, gpointer web_page)
{
    Page* page = calling_page(web_page);
    if (!page)
        return;
    if (auto n = slot_number(number))
        page->slots.erase(*n);
}

void install(Page& page, WebKitWebPage* web_page)
{
    JSCContext* context = page.context;
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* open =
        jsc_value_new_function(context, "open", G_CALLBACK(answers_open), web_page, nullptr, G_TYPE_DOUBLE, 0);
    JSCValue* take = jsc_value_new_function(context, "take", G_CALLBACK(answers_take), web_page, nullptr,
        G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* close = jsc_value_new_function(
        context, "close", G_CALLBACK(answers_close), web_page, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    jsc_value_object_set_property(object, "open", open);
    jsc_value_object_set_property(object, "take", take);
    jsc_value_object_set_property(object, "close", close);
    jsc_context_set_value(context, "__varzoAnswers", object);
    g_object_unref(open);
    g_object_unref(take);
    g_object_unref(close);
    g_object_unref(object);
}

gboolean on_message(WebKitWebPage* web_page, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), kMessage) != 0)
        return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!params || !fds || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)")) ||
        g_unix_fd_list_get_length(fds) != 1)
        return TRUE;
    guint64 n = 0;
    g_variant_get(params, "(t)", &n);
    Page* page = page_of(web_page);
    auto it = page ? page->slots.find(n) : decltype(page->slots.end()) {};
    if (!page || it == page->slots.end() || it->second->arrived)
        return TRUE; // a slot of an earlier document, or one answered already
    const int fd = g_unix_fd_list_get(fds, 0, nullptr); // our own duplicate
    Slot& slot = *it->second;
    slot.arrived = true;
    if (fd < 0) {
        slot.error = "the answer's file did not arrive";
    } else {
        slot.mapping = map_sealed(fd, slot.error);
        ::close(fd);
    }
    if (!slot.done)
        return TRUE; // taken when the page asks
    std::unique_ptr<Slot> taken = std::move(it->second);
    page->slots.erase(it);
    hand_over(page->context, std::move(taken));
    return TRUE;
}

// A new document in the main frame: the old one's slots go; an app page gets the object.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* web_page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    Page* page = page_of(web_page);
    if (!page)
        return;
    page->slots.clear();
    if (page->context)
        g_object_unref(page->context);
    page->context = nullptr;
    if (!app_lib::webext::frame_at_origin(frame, g_origin))
        return;
    page->context = webkit_frame_get_js_context(frame);
    install(*page, web_page);
}

void on_page_gone(gpointer, GObject* gone)
{
    g_pages.erase(reinterpret_cast<WebKitWebPage*>(gone));
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* web_page, gpointer)
{
    g_pages.emplace(web_page, std::make_unique<Page>());
    g_object_weak_ref(G_OBJECT(web_page), on_page_gone, nullptr);
    g_signal_connect(web_page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}

namespace app_lib::webext {

void init_answers(WebKitWebExtension* extension, const std::string& origin)
{
    g_origin = origin;
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
        G_CALLBACK(on_window_object_cleared), nullptr);
}

}
