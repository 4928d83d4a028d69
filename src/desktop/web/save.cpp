/*
 * Turns the page shown in a tab into a file in the workspace. web_save looks up the tab, runs the
 * preparing script in the page's own world and branches on its answer: PDF data is decoded and
 * checked, anything else is copied as HTML by a second script in the isolated world. Both branches
 * end in saved, which writes the bytes and reports path and size. The scripts are waited for, so
 * web_save must not run on the UI thread.
 */
#include "desktop/web/save.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "desktop/web/eval.hpp"
#include "desktop/web/scripts.hpp"
#include "desktop/web/tabs.hpp"
#include "desktop/workspace/workspace.hpp"

namespace app_lib::desktop::web {

using framework::Json;

namespace {

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string text_or_empty(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

auto saved(vault::VaultState& vault, const std::string& title, std::string_view extension, std::string_view bytes)
    -> std::expected<Saved, std::string>
{
    auto path = workspace::save_web_page(vault, title, extension, bytes);
    if (!path)
        return std::unexpected(path.error());
    return Saved {*path, bytes.size()};
}

}

Json to_json(const Saved& saved)
{
    Json j = Json::object();
    j["path"] = saved.path;
    j["bytes"] = saved.bytes;
    return j;
}

auto saved_page_kind(std::string_view name) -> std::expected<void, std::string>
{
    std::string lower(name);
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.ends_with(".mhtml") || lower.ends_with(".mht"))
        return std::unexpected(std::string("unsupported"));
    if (lower.ends_with(".html") || lower.ends_with(".htm"))
        return {};
    return std::unexpected(std::string("notPage"));
}

std::optional<std::string> base64_decode(std::string_view text)
{
    while (text.ends_with('='))
        text.remove_suffix(1);
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = base64_value(c);
        if (v < 0)
            return std::nullopt;
        // Six bits enter per character and a byte leaves once eight are there: "TW" is 19 * 64 +
        // 22 = 1238, and 1238 >> 4 = 77, "M", with four bits waiting. Older bits are not cleared;
        // the mask hides them and they shift out of the 32-bit value.
        bits = (bits << 6) | std::uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

auto web_save(vault::VaultState& vault, framework::App& app, const std::string& id, const std::string& title)
    -> std::expected<Saved, std::string>
{
    auto tab = tab_facts(app, id);
    if (!tab)
        return std::unexpected(tab.error());
    // This web view's PDF viewer is a page of its own: the main resource's type tells a PDF.
    bool pdf_by_type = tab->mime_type == "application/pdf";
    std::string prepare = "(" + std::string(scripts::save_prepare) + ")(" + (pdf_by_type ? "true" : "false") + ")";
    auto prepared = webview_eval(app, tab->label, prepare, false);
    // A failed preparation does not end the save: it becomes null and the page is saved as HTML.
    Json result = prepared ? *prepared : Json(nullptr);
    if (result.is_object() && result.value("kind", Json()) == "pdf") {
        if (auto it = result.find("error"); it != result.end() && it->is_string())
            return std::unexpected(it->get<std::string>());
        auto bytes = base64_decode(text_or_empty(result, "data"));
        if (!bytes)
            return std::unexpected(std::string("emptyPage"));
        // Missing data decodes to zero bytes and is stopped here, so only bytes that start with
        // the PDF signature are written as a PDF.
        if (bytes->size() < 4 || !bytes->starts_with("%PDF"))
            return std::unexpected(std::string("notPdf"));
        return saved(vault, title, "pdf", *bytes);
    }
    auto copy = webview_eval(app, tab->label, "(" + std::string(scripts::single_file) + ")()", true);
    // Unlike the preparation, a failure here ends the save, since no other way to copy the page
    // follows.
    if (!copy)
        return std::unexpected(copy.error());
    auto html = text_or_empty(*copy, "html");
    if (base::trim(html).empty()) // JSON text is UTF-8
        return std::unexpected(std::string("emptyPage"));
    return saved(vault, title, "html", html);
}

}
