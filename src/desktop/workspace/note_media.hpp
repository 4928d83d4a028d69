#pragma once
// Note media: images, video and audio copied into the note's "<stem>.assets" folder beside it
// (or "Attachments" without a note, or for a note in "conversations"). Media already inside the
// workspace are answered by their own path. Copies are created exclusively, never overwriting.
// Any thread (file work: the blocking pool, or the UI thread for a pasted image).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/vault/vault.hpp"
#include "framework/ipc.hpp"

namespace app_lib::desktop::workspace {

inline constexpr std::uint64_t kNoteImageLimit = 52'428'800;
inline constexpr std::uint64_t kNoteAvLimit = 17'179'869'184;

enum class MediaKind { Image, Video, Audio };
[[nodiscard]] std::optional<MediaKind> parse_media_kind(std::string_view kind);
// The dialog filter of a kind: ("Image" | "Video" | "Audio", its extensions).
[[nodiscard]] std::pair<std::string, std::vector<std::string>> media_filter(MediaKind kind);

// The workspace path of a note's media folder: notes/attention.md -> notes/attention.assets.
[[nodiscard]] std::string note_media_path(std::string_view note);

// (workspace path, resolved path) of the folder, created when missing. "failed", "exists",
// "notFound", "noWorkspace" and the resolution codes.
[[nodiscard]] auto note_media_dir(const std::filesystem::path& root, const std::optional<std::string>& note)
    -> std::expected<std::pair<std::string, std::filesystem::path>, std::string>;

struct NoteImagesReport {
    std::vector<std::string> copied;
    std::vector<std::string> skipped;
    std::vector<std::string> too_large;
    std::vector<std::string> failed;
};
[[nodiscard]] framework::Json to_json(const NoteImagesReport& report);

[[nodiscard]] auto take_note_images(const std::filesystem::path& root, const std::optional<std::string>& note,
    const std::vector<std::filesystem::path>& paths) -> std::expected<NoteImagesReport, std::string>;

// UI thread. The raw body saved under "x-name" in the media folder of "x-note": its
// workspace path, or "invalid", "noWorkspace", "tooLarge", "failed" and the folder's codes.
[[nodiscard]] auto save_pasted_image(vault::VaultState& vault, const framework::IpcRequest& request)
    -> std::expected<std::string, std::string>;

}
