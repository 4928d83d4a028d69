#pragma once
// Builds the manifest on a thread with an 8 MiB stack while the caller waits.

#include <expected>
#include <string>

#include "lib/manifest.hpp"

namespace app_lib {

enum class ManifestFailure { NoThread, Aborted };

[[nodiscard]] std::expected<AppManifest, ManifestFailure> build_manifest_on_thread();

inline constexpr std::size_t kManifestStack = 8u << 20;

}
