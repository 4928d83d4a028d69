/*
 * Turns the bytes of the settings file into a `VaultConfig` and back, and supplies the defaults
 * when there is none. `read_config` loads the bytes, `parse_config` settles their encoding, and
 * `parse_text` checks the JSON and fills the record, all or nothing: one value of a wrong type
 * rejects the whole file. `config_text` builds the text that `write_config` hands to the atomic
 * writer. No state is kept between calls.
 */
#include "desktop/vault/config.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/text.hpp"
#include "desktop/atomic/atomic.hpp"

namespace app_lib::desktop::vault {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

std::string as_text(const fs::path& path)
{
    return base::lossy_utf8(path.native());
}

namespace {

// Escapes byte by byte, so that a path with a newline in it cannot break up a log line. Bytes from
// 0x80 up pass through as they are, which keeps UTF-8 letters readable.
void debug_quoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += fmt::format("\\u{{{:x}}}", c);
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Returns false on any wrong type or missing required key.
bool roots_from(const json& j, VaultRoots& roots)
{
    if (!j.is_object()) {
        return false;
    }
    const auto w = j.find("wikiRoot");
    const auto s = j.find("sourcesRoot");
    if (w == j.end() || s == j.end() || !w->is_string() || !s->is_string()) {
        return false;
    }
    roots.wiki_root = w->get<std::string>();
    roots.sources_root = s->get<std::string>();
    return true;
}

std::optional<VaultConfig> parse_text(const std::string& text)
{
    // nlohmann skips a leading BOM itself; only one is allowed, and we dropped it already.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    const auto parsed = base::parse_json(text, {.unique_keys = true});
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const json& j = *parsed;
    VaultConfig config;
    VaultRoots roots;
    if (!roots_from(j, roots)) {
        return std::nullopt;
    }
    config.wiki_root = roots.wiki_root;
    config.sources_root = roots.sources_root;
    // A null workspace counts as none, like a missing key; any other non-string rejects the file.
    if (const auto w = j.find("workspace"); w != j.end() && !w->is_null()) {
        if (!w->is_string()) {
            return std::nullopt;
        }
        config.workspace = w->get<std::string>();
    }
    // Here a null is a wrong type and rejects the file, unlike for `workspace`; a missing key just
    // leaves the list empty.
    if (const auto r = j.find("recent"); r != j.end()) {
        if (!r->is_array()) {
            return std::nullopt;
        }
        for (const auto& e : *r) {
            if (!e.is_string()) {
                return std::nullopt;
            }
            config.recent.push_back(e.get<std::string>());
        }
    }
    // The old roots of a move not yet settled; both are required, as for the current roots.
    if (const auto p = j.find("pendingMoveFrom"); p != j.end() && !p->is_null()) {
        VaultRoots from;
        if (!roots_from(*p, from)) {
            return std::nullopt;
        }
        config.pending_move_from = from;
    }
    return config;
}

}

std::string debug_form(const VaultRoots& roots)
{
    std::string out = "VaultRoots { wiki_root: ";
    debug_quoted(out, roots.wiki_root);
    out += ", sources_root: ";
    debug_quoted(out, roots.sources_root);
    out += " }";
    return out;
}

std::string VaultConfig::resolve(std::string_view stored) const
{
    // With the sources root "/v/Sources", "Notes" becomes "/v/Sources/Notes" and "/x/Notes" stays
    // as it is. This is text work only: the folder need not exist and ".." is not folded.
    if (stored.starts_with('/')) {
        return std::string(stored);
    }
    return (fs::path(sources_root) / fs::path(std::string(stored))).native();
}

std::optional<VaultConfig> parse_config(std::string_view bytes)
{
    // The two mark bytes are not part of the text, hence `substr(2)`. A second mark after them
    // would turn into EF BB BF, which `parse_text` refuses.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        auto text = base::utf16le_to_utf8(bytes.substr(2));
        if (!text) {
            return std::nullopt;
        }
        return parse_text(*text);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    if (!base::is_utf8(bytes)) {
        return std::nullopt;
    }
    return parse_text(std::string(bytes));
}

// Fields that are unset or empty are left out rather than written as null or [], and `parse_text`
// reads the gap back as the same value.
std::string config_text(const VaultConfig& config)
{
    ordered_json j = ordered_json::object();
    j["wikiRoot"] = config.wiki_root;
    j["sourcesRoot"] = config.sources_root;
    if (config.workspace) {
        j["workspace"] = *config.workspace;
    }
    if (!config.recent.empty()) {
        j["recent"] = config.recent;
    }
    if (config.pending_move_from) {
        ordered_json p = ordered_json::object();
        p["wikiRoot"] = config.pending_move_from->wiki_root;
        p["sourcesRoot"] = config.pending_move_from->sources_root;
        j["pendingMoveFrom"] = std::move(p);
    }
    // With `replace`, a byte sequence that is not UTF-8 is written as U+FFFD; the default handler
    // would throw here.
    return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<VaultConfig> read_config(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return parse_config(buf.str());
}

VaultConfig default_config(const DefaultPlaces& places)
{
    // Documents is preferred, then home, then the data folder. A relative path is passed over, as
    // its meaning would hang on the working folder. With Documents at "/home/u/Documents", the
    // wiki goes to "/home/u/Documents/Varzo/Wiki".
    fs::path base = places.data;
    if (places.documents && places.documents->is_absolute()) {
        base = *places.documents;
    } else if (places.home && places.home->is_absolute()) {
        base = *places.home;
    }
    const fs::path vault = base / "Varzo";
    VaultConfig config;
    config.wiki_root = as_text(vault / "Wiki");
    config.sources_root = as_text(vault / "Sources");
    return config;
}

auto write_config(const fs::path& path, const VaultConfig& config) -> std::expected<void, base::IoError>
{
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        if (!fs::is_directory(parent, ec)) {
            fs::create_directories(parent, ec);
            if (ec) {
                return std::unexpected(base::IoError::from(ec));
            }
            // Only a parent made just now gets this mode; one that already existed keeps its own.
            // Further ancestors that `create_directories` had to make keep the default mode.
            if (::chmod(parent.c_str(), 0700) != 0) {
                return std::unexpected(base::IoError::os(errno));
            }
        }
    }
    return atomic::write_with(path, config_text(config), atomic::WriteMode::Normal);
}

}
