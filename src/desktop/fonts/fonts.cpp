/*
 * Matches a fixed table of CJK font names against a lookup of installed fonts, and serves the
 * bytes of the files found. build_list turns the table into entries, system_list keeps the result
 * for the whole process, and system_cjk_fonts hands it out as JSON. read_system_font then accepts
 * a path only if it stands in the list it is given, so a caller gets its paths from that JSON
 * first.
 */
#include "desktop/fonts/fonts.hpp"

#include <algorithm>
#include <utility>

#include <sys/stat.h>

#include "base/text.hpp"
#include "desktop/os/fonts.hpp"
#include "desktop/workspace/workspace.hpp"

namespace app_lib::desktop::fonts {

// Row order is preference order: build_list makes the first installed family of a script and
// weight its default, so moving rows changes the defaults.
const std::vector<Candidate>& candidates()
{
    // The Linux families: Noto Sans CJK, then Source Han Sans, then WenQuanYi Micro Hei.
    static const std::vector<Candidate> table = {
        {"sc", "noto", false, "NotoSansCJKsc-Regular"},
        {"sc", "noto", true, "NotoSansCJKsc-Bold"},
        {"sc", "sourcehan", false, "SourceHanSansSC-Regular"},
        {"sc", "sourcehan", true, "SourceHanSansSC-Bold"},
        {"sc", "wenquanyi", false, "WenQuanYiMicroHei"},
        {"tc", "noto", false, "NotoSansCJKtc-Regular"},
        {"tc", "noto", true, "NotoSansCJKtc-Bold"},
        {"tc", "sourcehan", false, "SourceHanSansTC-Regular"},
        {"tc", "sourcehan", true, "SourceHanSansTC-Bold"},
        {"ja", "noto", false, "NotoSansCJKjp-Regular"},
        {"ja", "noto", true, "NotoSansCJKjp-Bold"},
        {"ja", "sourcehan", false, "SourceHanSansJP-Regular"},
        {"ja", "sourcehan", true, "SourceHanSansJP-Bold"},
        {"ko", "noto", false, "NotoSansCJKkr-Regular"},
        {"ko", "noto", true, "NotoSansCJKkr-Bold"},
        {"ko", "sourcehan", false, "SourceHanSansKR-Regular"},
        {"ko", "sourcehan", true, "SourceHanSansKR-Bold"},
    };
    return table;
}

framework::Json to_json(const SystemFont& font)
{
    framework::Json j = framework::Json::object();
    j["script"] = font.script;
    j["key"] = font.key;
    j["bold"] = font.bold;
    j["path"] = font.path;
    // Always null: each font is identified by its face name, not by a position within the file.
    j["index"] = nullptr;
    j["face"] = font.face ? framework::Json(*font.face) : framework::Json(nullptr);
    return j;
}

namespace {

bool regular_file(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}

// Works in two passes: the first collects the installed candidates, the second appends the
// defaults. A font that is not found or has no regular file is skipped without an error, so the
// list may be empty.
std::vector<SystemFont> build_list(const FontLookup& lookup)
{
    std::vector<SystemFont> found;
    for (const auto& c : candidates()) {
        auto file = lookup(c.postscript);
        if (!file) {
            continue;
        }
        // The converted text is what gets checked and stored, so a listed path named a regular
        // file in exactly this spelling.
        auto path = base::lossy_utf8(*file);
        if (!regular_file(path)) {
            continue;
        }
        found.push_back(
            {std::string(c.script), std::string(c.key), c.bold, std::move(path), std::string(c.postscript)});
    }
    std::vector<std::pair<std::string, bool>> seen;
    // Taken before the loop appends, so the default copies are not scanned themselves.
    const auto count = found.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::pair<std::string, bool> pair {found[i].script, found[i].bold};
        // With both noto and sourcehan installed for "sc" regular, noto comes first and becomes
        // the default; sourcehan is skipped here. A pair with no installed font gets no default.
        if (std::find(seen.begin(), seen.end(), pair) != seen.end()) {
            continue;
        }
        seen.push_back(pair);
        auto copy = found[i];
        copy.key = "default";
        found.push_back(std::move(copy));
    }
    return found;
}

const std::vector<SystemFont>& system_list()
{
    // Initialised once even when threads race for it. Fonts installed later do not appear until
    // the process restarts.
    static const std::vector<SystemFont> list = build_list(os::font_file);
    return list;
}

framework::Json system_cjk_fonts()
{
    framework::Json out = framework::Json::array();
    for (const auto& font : system_list()) {
        out.push_back(to_json(font));
    }
    return out;
}

auto read_system_font(const std::vector<SystemFont>& list, std::string_view path)
    -> std::expected<framework::Bytes, std::string>
{
    // An exact text comparison: another spelling of the same file is refused.
    const bool listed = std::any_of(list.begin(), list.end(), [&](const SystemFont& f) { return f.path == path; });
    if (!listed) {
        return std::unexpected("notSystemFont");
    }
    struct stat st { };
    const std::string file(path);
    if (::stat(file.c_str(), &st) != 0) {
        return std::unexpected("notFound");
    }
    // Refuses an oversized file before reading it; one of exactly kFontLimit bytes passes. The
    // limit goes to the read as well, because the file can grow in between.
    if (static_cast<std::uint64_t>(st.st_size) > kFontLimit) {
        return std::unexpected("tooLarge");
    }
    auto bytes = workspace::read_whole(file, kFontLimit);
    if (!bytes) {
        return std::unexpected(bytes.error() == workspace::ReadFail::TooLarge ? "tooLarge" : "notFound");
    }
    return std::move(*bytes);
}

}
