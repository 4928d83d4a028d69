#include "desktop/vault/pages.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "desktop/atomic/atomic.hpp"

namespace app_lib::desktop::vault {
namespace fs = std::filesystem;
using nlohmann::json;

bool plain_id(std::string_view text)
{
    return !text.empty() && text.size() <= 255 && text != "." && text != ".." &&
        text.find_first_of(std::string_view("/:\\\0", 4)) == std::string_view::npos;
}

std::string page_text(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    const std::string text = base::lossy_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

fs::path page_file(const fs::path& wiki_root, const PageKey& key)
{
    return wiki_root / key.tree / (key.id + ".md");
}

namespace {

fs::path copy_wiki_root(VaultState& vault)
{
    return vault.lock()->config.wiki_root;
}

// Page files are confined to the wiki root: links are followed only while they stay under
// it (the root itself may be a link, into a synced folder for instance).
class WikiRoot {
public:
    explicit WikiRoot(const fs::path& root)
        : m_root(root)
        , m_canonical(fs::canonical(root, m_error))
    { }

    // A path below the root with every link resolved, when it exists and stays under the
    // root; else the errno: ENOENT for a missing entry (a dangling link included), EXDEV for
    // one outside.
    [[nodiscard]] std::expected<fs::path, int> resolve(const fs::path& path) const
    {
        if (m_error) {
            return std::unexpected(m_error.value());
        }
        std::error_code ec;
        fs::path canonical = fs::canonical(path, ec);
        if (ec) {
            return std::unexpected(ec.value());
        }
        if (!base::is_under(canonical.native(), m_canonical.native())) {
            return std::unexpected(EXDEV);
        }
        return canonical;
    }

    [[nodiscard]] const fs::path& path() const { return m_root; }

private:
    fs::path m_root;
    std::error_code m_error;
    fs::path m_canonical;
};

// The whole file, or the errno of the failure.
std::expected<std::string, int> read_all(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}

auto read_wiki_pages(const PagesArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    const WikiRoot root(copy_wiki_root(vault));
    json out = json::array();
    for (const auto& key : args.pages) {
        if (!plain_id(key.tree) || !plain_id(key.id)) {
            out.push_back("");
            continue;
        }
        // A link out of the wiki root reads as a missing page.
        const auto file = root.resolve(page_file(root.path(), key));
        const auto bytes = file ? read_all(*file) : std::unexpected(file.error());
        if (bytes) {
            out.push_back(page_text(*bytes));
        } else if (bytes.error() == ENOENT || bytes.error() == EXDEV) {
            out.push_back("");
        } else {
            out.push_back(nullptr);
        }
    }
    return out;
}

auto stat_wiki_pages(const PagesArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    const WikiRoot root(copy_wiki_root(vault));
    json out = json::array();
    for (const auto& key : args.pages) {
        if (!plain_id(key.tree) || !plain_id(key.id)) {
            out.push_back("");
            continue;
        }
        const auto file = root.resolve(page_file(root.path(), key));
        struct stat st { };
        const int err = !file ? file.error() : ::stat(file->c_str(), &st) != 0 ? errno : 0;
        if (err != 0) {
            out.push_back(err == ENOENT || err == EXDEV ? json("") : json(nullptr));
            continue;
        }
        std::uint64_t ns = 0;
        if (st.st_mtim.tv_sec >= 0) {
            ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL +
                static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
        }
        out.push_back(fmt::format("{}:{}", ns, static_cast<std::uint64_t>(st.st_size)));
    }
    return out;
}

namespace {

// The page file to write, or the refusal: ids that are not plain names, or a link out of the root.
auto writable_page(const WikiRoot& root, const WritePageArgs& args) -> std::expected<fs::path, std::string>
{
    if (!plain_id(args.tree) || !plain_id(args.id)) {
        return std::unexpected(
            fmt::format("not a page file: {}/{}", base::clip(args.tree, 256), base::clip(args.id, 256)));
    }
    fs::path file = page_file(root.path(), {args.tree, args.id});
    // The write lands in the folder of the link-resolved target: it must lie under the root.
    // A folder that does not resolve is left to the writer, which fails there.
    if (const auto folder = root.resolve(atomic::write_target(file).parent_path());
        !folder && folder.error() == EXDEV) {
        return std::unexpected(
            fmt::format("{}: {}", as_text(file), base::IoError::simple(base::IoKind::PermissionDenied).display()));
    }
    return file;
}

constexpr std::size_t kPagesPerCall = 1000;

}

auto write_wiki_page(const WritePageArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    const WikiRoot root(copy_wiki_root(vault));
    auto file = writable_page(root, args);
    if (!file) {
        return std::unexpected(file.error());
    }
    if (auto r = atomic::write_with(*file, args.text, atomic::WriteMode::Normal); !r) {
        return std::unexpected(fmt::format("{}: {}", as_text(*file), r.error().display()));
    }
    return nullptr;
}

auto write_wiki_pages(const WritePagesArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    if (args.pages.size() > kPagesPerCall) {
        return std::unexpected(fmt::format("too many pages: {} (at most {})", args.pages.size(), kPagesPerCall));
    }
    const WikiRoot root(copy_wiki_root(vault));
    json out = json::array();
    std::vector<atomic::BatchItem> items;
    std::vector<std::size_t> at; // entry of each item
    std::vector<fs::path> files;
    files.reserve(args.pages.size());
    for (const auto& page : args.pages) {
        auto file = writable_page(root, page);
        if (!file) {
            out.push_back(file.error());
            continue;
        }
        out.push_back(nullptr);
        files.push_back(std::move(*file));
        at.push_back(out.size() - 1);
        items.push_back({files.back(), page.text});
    }
    const auto results = atomic::write_many(items);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) {
            out[at[i]] = fmt::format("{}: {}", as_text(files[i]), results[i].error().display());
        }
    }
    return out;
}

auto remove_restore_temps(const RestoreTempsArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    const WikiRoot root(copy_wiki_root(vault));
    json out = json::array();
    for (const auto& temp : args.temps) {
        if (!plain_id(temp.folder) || !plain_id(temp.name) || !temp.name.ends_with(".restore-tmp")) {
            out.push_back(false);
            continue;
        }
        // The entry itself is removed (a link, not its target), from a folder under the root.
        const auto folder = root.resolve(root.path() / temp.folder);
        if (!folder) {
            out.push_back(folder.error() == ENOENT);
            continue;
        }
        const fs::path file = *folder / temp.name;
        struct stat st { };
        if (::lstat(file.c_str(), &st) != 0) {
            out.push_back(errno == ENOENT);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            out.push_back(false);
            continue;
        }
        if (::unlink(file.c_str()) == 0) {
            out.push_back(true);
            continue;
        }
        out.push_back(::lstat(file.c_str(), &st) != 0);
    }
    return out;
}

}
