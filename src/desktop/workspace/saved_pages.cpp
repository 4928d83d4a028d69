/*
 * Stores a web page's bytes under a name made from its title, in the workspace's "Websites"
 * folder. page_file_name reduces the title to a usable name, and save_web_page makes the folder if
 * needed, confirms through resolve that it lies inside the workspace, and writes to a newly
 * created file. The returned path uses the name really created, which may differ from the one
 * asked for.
 */
#include "desktop/workspace/saved_pages.hpp"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "desktop/workspace/file_copy.hpp"
#include "desktop/workspace/paths.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

namespace {

// Appends the code point as UTF-8.
void put(std::string& out, char32_t c)
{
    // The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82
    // AC.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Unicode White_Space.
bool white(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void trim(std::u32string& s, bool (*pred)(char32_t))
{
    while (!s.empty() && pred(s.back())) {
        s.pop_back();
    }
    std::size_t i = 0;
    while (i < s.size() && pred(s[i])) {
        ++i;
    }
    s.erase(0, i);
}

}

std::string page_file_name(std::string_view title, std::string_view extension)
{
    const auto text = base::to_u32(base::lossy_utf8(title));
    std::u32string cleaned;
    for (char32_t c : text) {
        const bool control = c < 32 || (c >= 127 && c <= 159);
        const bool reserved = c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' || c == U'?' ||
            c == U'\\' || c == U'|';
        // Replaced by a space, not removed, so the words on either side stay apart: "a/b" becomes
        // "a b".
        cleaned.push_back(control || reserved ? U' ' : c);
    }
    std::u32string joined;
    bool gap = false;
    for (char32_t c : cleaned) {
        if (white(c)) {
            // A blank is only remembered and is written when another character follows, so runs
            // shrink to one space and both ends stay bare. "Foo: bar?" becomes "Foo bar".
            gap = !joined.empty();
            continue;
        }
        if (gap) {
            joined.push_back(U' ');
            gap = false;
        }
        joined.push_back(c);
    }
    // Counts code points, not bytes, so no character is split. The cut can leave a space at the
    // end, which the next trim removes.
    if (joined.size() > 80) {
        joined.resize(80);
    }
    trim(joined, white);
    trim(joined, [](char32_t c) { return c == U'.'; });
    // Removing dots can uncover a space: "Hello ..." becomes "Hello " and then "Hello".
    trim(joined, white);
    std::string name;
    for (char32_t c : joined) {
        put(name, c);
    }
    if (name.empty()) {
        name = "Web page";
    }
    name += ".";
    name += extension;
    // Checked with the extension attached, since that is the name the file will bear.
    if (!vault::check_workspace_name(name)) {
        name = "Web page." + std::string(extension);
    }
    return name;
}

auto save_web_page(vault::VaultState& vault, std::string_view title, std::string_view extension, std::string_view bytes)
    -> std::expected<std::string, std::string>
{
    auto root = workspace_root(vault);
    if (!root) {
        return std::unexpected(std::string(code(root.error())));
    }
    const auto folder = *root / "Websites";
    struct stat st { };
    // lstat counts a link as present, leaving its target to resolve. EEXIST covers a folder made
    // by someone else between the two calls.
    if (::lstat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected("notFound");
    }
    auto resolved = resolve(*root, "Websites");
    if (!resolved) {
        return std::unexpected(std::string(code(resolved.error())));
    }
    std::error_code ec;
    // resolve accepts any existing entry, so a plain file named "Websites" is caught here.
    if (!fs::is_directory(*resolved, ec)) {
        return std::unexpected("exists");
    }
    auto created = create_free(*resolved, page_file_name(title, extension), 0666);
    if (!created) {
        return std::unexpected("notFound");
    }
    // A failed write or close removes the file, so no partial page stays behind. The descriptor is
    // released for close, so its owner does not close it again.
    if (!os::write_all(created->fd.get(), bytes) || ::close(created->fd.release()) != 0) {
        ::unlink((*resolved / created->name).c_str());
        return std::unexpected("notFound");
    }
    return "Websites/" + created->name;
}

}
