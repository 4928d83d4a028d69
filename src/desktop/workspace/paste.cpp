/*
 * Turns pasted bytes into files in a per-process staging folder, and moves files between the
 * workspace and the clipboard. A raw request carries its index and percent-encoded name in
 * headers; stage_pasted checks the index, writes the body and appends the path to the pending
 * list. Item 0 wipes both the folder and the list, so it has to arrive before the other items of
 * its paste. The two clipboard functions keep no state here: they look up the target's base folder
 * on each call and pass its error on as code text.
 */
#include "desktop/workspace/paste.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/app_dirs.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/os/process.hpp"
#include "desktop/workspace/read.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

namespace {

// An existing or new folder of ours: a real folder (not a link) owned by this user.
bool private_folder(const fs::path& path)
{
    // EEXIST is accepted because later items find the staging folder already made. The lstat then
    // judges what really bears the name, so a link or another user's folder is refused.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An incomplete or non-hex escape is copied as it stands: "a%20b" gives "a b", while
        // "100%" and "%zz" do not change. The output is not scanned again, so "%2541" ends as
        // "%41".
        if (text[i] == '%' && i + 2 < text.size() && base::hex_digit(text[i + 1]) >= 0 &&
            base::hex_digit(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(base::hex_digit(text[i + 1]) * 16 + base::hex_digit(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    // UTF-8 is judged only on the finished bytes, since one character may span several escapes, as
    // in "%C3%A9".
    return base::lossy_utf8(bytes);
}

std::optional<std::string> header_value(const framework::IpcRequest& request, std::string_view name)
{
    const auto it = request.headers.find(std::string(name));
    if (it == request.headers.end()) {
        return std::nullopt;
    }
    for (const char c : it->second) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 32 && u <= 126))) {
            return std::nullopt;
        }
    }
    return it->second;
}

fs::path paste_staging()
{
    const std::string folder = "varzo-paste-" + std::to_string(::getpid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return fs::path(runtime) / folder;
    }
    // Without a data folder (no absolute home), the temporary folder holds it.
    auto data = base::app_data_dir();
    return (data ? *data : fs::temp_directory_path()) / folder;
}

void remove_staging()
{
    std::error_code ec;
    fs::remove_all(paste_staging(), ec);
}

auto stage_pasted(PendingAttachments& pending, const framework::IpcRequest& request) -> std::expected<void, std::string>
{
    if (!request.is_raw()) {
        return std::unexpected("invalid");
    }
    const auto index_text = header_value(request, "x-index");
    std::uint64_t index = 0;
    if (!index_text || index_text->empty()) {
        return std::unexpected("invalid");
    }
    const auto* first = index_text->data();
    const auto* last = first + index_text->size();
    // std::from_chars takes no leading plus, so one is skipped by hand. The digit test below then
    // refuses a lone "+" and "+-3".
    if (*first == '+') {
        ++first;
    }
    if (first == last || *first < '0' || *first > '9') {
        return std::unexpected("invalid");
    }
    const auto parsed = std::from_chars(first, last, index);
    // A number past 64 bits sets ec, and leftover characters, as in "12a", leave ptr short of the
    // end.
    if (parsed.ec != std::errc() || parsed.ptr != last) {
        return std::unexpected("invalid");
    }
    const auto name = percent_decode(header_value(request, "x-name").value_or(""));

    // Held until return, so the wipe, the file and the list entry change as one step for other
    // holders of the lock.
    auto lock = pending.lock();
    const auto staging = paste_staging();
    if (index == 0) {
        remove_staging();
        lock.paths().clear();
    }
    // A refused name does not fail the paste; the bytes are kept under a fixed name. Equal names
    // do not collide, because the index gives each item its own folder.
    const auto checked = vault::check_workspace_name(name);
    const std::string file_name = checked ? *checked : "Pasted file";

    std::error_code ec;
    fs::create_directories(staging.parent_path(), ec);
    const auto item = staging / std::to_string(index);
    // The order matters: mkdir makes one level only, so the staging folder must exist before the
    // item's folder.
    if (!private_folder(staging) || !private_folder(item)) {
        return std::unexpected("notFound");
    }
    const auto path = item / file_name;
    base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // close can report a late write error, so its result counts too. release gives up ownership
    // first, which keeps UniqueFd from closing the descriptor a second time. The path joins the
    // list only after this succeeds.
    if (!fd || !os::write_all(fd.get(), body) || ::close(fd.release()) != 0) {
        return std::unexpected("notFound");
    }
    lock.paths().push_back(path);
    return {};
}

auto paste_workspace_files(vault::VaultState& vault, os::Clipboard& clipboard, std::string_view dir)
    -> std::expected<ImportReport, std::string>
{
    const auto files = clipboard.files();
    if (files.empty()) {
        return std::unexpected("nothingCopied");
    }
    auto root = workspace_root(vault);
    if (!root) {
        return std::unexpected(std::string(code(root.error())));
    }
    std::vector<fs::path> sources(files.begin(), files.end());
    return import_paths(*root, dir, sources);
}

auto copy_workspace_file(vault::VaultState& vault, const LocateOutside& locate, os::Clipboard& clipboard,
    std::string_view target) -> std::expected<void, std::string>
{
    auto placed = place(vault, locate, target);
    if (!placed) {
        return std::unexpected(std::string(code(placed.error())));
    }
    auto resolved = resolve(placed->first, placed->second);
    if (!resolved) {
        return std::unexpected(std::string(code(resolved.error())));
    }
    std::optional<std::string> text;
    // The text is an extra: when the target is too large or not text, the file is still offered
    // without it.
    if (auto read = read_text(placed->first, placed->second)) {
        text = std::move(*read);
    }
    if (!clipboard.set_files({resolved->string()}, text)) {
        return std::unexpected("clipboard");
    }
    return {};
}

}
