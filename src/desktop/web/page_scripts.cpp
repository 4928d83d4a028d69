/*
 * Builds the script text a tab gets and decodes what its pages hand back as addresses. On the way
 * out, labels become quoted literals, fill puts them into the embedded templates, and page_scripts
 * joins the chosen parts. On the way in, asked and bookmark_from check the prefix, undo the
 * percent-encoding and return nothing for input they do not accept. No state is kept between
 * calls.
 */
#include "desktop/web/page_scripts.hpp"

#include <utility>
#include <vector>

#include "base/text.hpp"
#include "desktop/web/scripts.hpp"

namespace app_lib::desktop::web {

namespace {

// Replaces each placeholder of the template once per occurrence, in one pass over the
// template only, so a label holding a placeholder's name is never expanded again.
using Values = std::vector<std::pair<std::string_view, std::string>>;

std::string fill(std::string_view text, const Values& values)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const auto& [name, value] : values) {
            if (text.substr(i, name.size()) == name) {
                out += value;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

}

std::string quoted(std::string_view text)
{
    // Checked before dump, so the serializer is given valid UTF-8 only. The quotes and escapes it
    // adds keep a label from ending the literal it is placed in.
    if (!base::is_utf8(text))
        return "\"\"";
    return framework::Json(std::string(text)).dump();
}

std::string menu_script(std::string_view ask, std::string_view copy, std::string_view bookmark)
{
    return fill(scripts::menu,
        Values {
            {"__ASK__", web::quoted(ask)}, {"__COPY__", web::quoted(copy)}, {"__BOOKMARK__", web::quoted(bookmark)}});
}

std::string bookmark_script(bool listen)
{
    return fill(scripts::bookmark, Values {{"__LISTEN__", listen ? "true" : "false"}});
}

std::optional<std::string> page_scripts(const Labels& labels, bool watch_focus)
{
    std::vector<std::string> parts;
    if (labels.ask)
        parts.push_back(fill(scripts::ask, Values {{"__LABEL__", web::quoted(*labels.ask)}}));
    // At most one menu is added. With only an Ask label its bookmark text is empty; with a
    // bookmark label it follows the bookmark script, and a missing Ask label becomes empty. A copy
    // label alone brings no menu.
    if (labels.ask && !labels.bookmark) {
        parts.push_back(menu_script(*labels.ask, labels.copy, ""));
    } else if (labels.bookmark) {
        parts.push_back(bookmark_script(true));
        parts.push_back(menu_script(labels.ask.value_or(""), labels.copy, *labels.bookmark));
    }
    if (!watch_focus)
        parts.emplace_back(scripts::focus);
    if (parts.empty())
        return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The semicolon keeps a part that starts with a parenthesis from being read as a call on
        // the part before it.
        if (i)
            joined += ";\n";
        joined += parts[i];
    }
    return joined;
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" and
        // "%zz" are copied as they stand.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = base::hex_digit(text[i + 1]), lo = base::hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return base::lossy_utf8(bytes);
}

std::optional<std::string> asked(std::string_view address)
{
    if (!address.starts_with(kAskPrefix))
        return std::nullopt;
    auto hash = address.find('#');
    std::string passage = percent_decode(hash == std::string_view::npos ? "" : address.substr(hash + 1));
    auto text = base::trim(std::string_view(passage).substr(0, base::byte_at(passage, kAskLimit)));
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<Spot> bookmark_from(bool saved, const std::optional<std::string>& current, std::string_view request)
{
    if (!saved || !current || !current->starts_with("file:") || !request.starts_with(kBookmarkPrefix))
        return std::nullopt;
    auto rest = request.substr(kBookmarkPrefix.size());
    // Measured on the still encoded text, so an oversized request is dropped before it is decoded
    // or parsed.
    if (rest.size() > kBookmarkLimit)
        return std::nullopt;
    auto value = parse_strict(percent_decode(rest));
    if (!value)
        return std::nullopt;
    auto spot = read_spot(*value);
    if (!spot)
        return std::nullopt;
    return checked(std::move(*spot));
}

}
