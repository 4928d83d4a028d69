#include "desktop/vault/pages.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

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
    const fs::path root = copy_wiki_root(vault);
    json out = json::array();
    for (const auto& key : args.pages) {
        if (!plain_id(key.tree) || !plain_id(key.id)) {
            out.push_back("");
            continue;
        }
        auto bytes = read_all(page_file(root, key));
        if (bytes) {
            out.push_back(page_text(*bytes));
        } else if (bytes.error() == ENOENT) {
            out.push_back("");
        } else {
            out.push_back(nullptr);
        }
    }
    return out;
}

auto stat_wiki_pages(const PagesArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    const fs::path root = copy_wiki_root(vault);
    json out = json::array();
    for (const auto& key : args.pages) {
        if (!plain_id(key.tree) || !plain_id(key.id)) {
            out.push_back("");
            continue;
        }
        struct stat st { };
        if (::stat(page_file(root, key).c_str(), &st) != 0) {
            out.push_back(errno == ENOENT ? json("") : json(nullptr));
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

auto write_wiki_page(const WritePageArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    if (!plain_id(args.tree) || !plain_id(args.id)) {
        return std::unexpected(fmt::format("not a page file: {}/{}", args.tree, args.id));
    }
    const fs::path file = page_file(copy_wiki_root(vault), {args.tree, args.id});
    if (auto r = atomic::write_with(file, args.text, atomic::WriteMode::Normal); !r) {
        return std::unexpected(fmt::format("{}: {}", as_text(file), r.error().display()));
    }
    return nullptr;
}

auto remove_restore_temps(const RestoreTempsArgs& args, VaultState& vault) -> std::expected<json, std::string>
{
    const fs::path root = copy_wiki_root(vault);
    json out = json::array();
    for (const auto& temp : args.temps) {
        if (!plain_id(temp.folder) || !plain_id(temp.name) || !temp.name.ends_with(".restore-tmp")) {
            out.push_back(false);
            continue;
        }
        const fs::path file = root / temp.folder / temp.name;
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
