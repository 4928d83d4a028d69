/*
 * Hands out one shared logger, looked up or created on the first call and kept for the rest of the
 * run.
 */
#include "desktop/vault/log.hpp"

#include <spdlog/spdlog.h>

namespace app_lib::desktop::vault {

std::shared_ptr<spdlog::logger> vault_log()
{
    static const std::shared_ptr<spdlog::logger> logger = [] {
        constexpr const char* name = "app_lib::desktop::vault";
        if (auto existing = spdlog::get(name)) {
            return existing;
        }
        // Created without sinks, so it writes nowhere by itself.
        auto created = std::make_shared<spdlog::logger>(name);
        created->set_level(spdlog::level::trace);
        spdlog::register_logger(created);
        return created;
    }();
    return logger;
}

}
