#pragma once
// The vault's log records, with the target `app_lib::desktop::vault`. The logger starts with
// no sink (records go nowhere) unless one is added.

#include <memory>

#include <spdlog/logger.h>

namespace app_lib::desktop::vault {

[[nodiscard]] std::shared_ptr<spdlog::logger> vault_log();

}
