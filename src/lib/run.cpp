#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "desktop/agent/agent.hpp"
#include "desktop/mcp/mcp.hpp"
#include "framework/app.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "lib/access.hpp"
#include "lib/args.hpp"
#include "lib/commands/table.hpp"
#include "lib/dispatcher.hpp"
#include "lib/manifest_thread.hpp"
#include "lib/setup.hpp"

namespace app_lib {

namespace {

[[noreturn]] void fatal(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// No sink unless VARZO_LOG names a level: then records go to standard error.
void install_log_sink()
{
    const char* level = std::getenv("VARZO_LOG");
    if (!level || !*level) {
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("varzo"));
        return;
    }
    auto logger = std::make_shared<spdlog::logger>("varzo", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    logger->set_level(spdlog::level::from_str(level));
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag)
{
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == flag)
            return true;
    return false;
}

}

int run(int argc, char** argv)
{
    auto args = argument_list(argc, argv);
    auto mode = start_mode(args);
    if (auto* bridge = std::get_if<BridgeMode>(&mode))
        return desktop::mcp::run_mcp_bridge(bridge->endpoint, bridge->panel);

    install_log_sink();
    Services services;
    services.opened_argument = std::get<DesktopMode>(mode).opened;
    desktop::agent::start_path_search();

    auto manifest = build_manifest_on_thread();
    if (!manifest) {
        if (manifest.error() == ManifestFailure::NoThread)
            fatal("unable to create thread with 8MiB stack");
        fatal("the generated application context failed during its creation");
    }
    services.manifest = &*manifest;

    framework::AppConfig config;
    config.identifier = manifest->product.identifier;
    config.product_name = manifest->product.product_name;
    config.windows = manifest->windows;
    config.assets = &manifest->assets;
    config.scheme = std::string(access::kScheme);
    config.automation = has_flag(args, "--automation");
    // Under automation each run stands alone, unless a test asks for the hand-over to a running one.
    config.unique = !config.automation || has_flag(args, "--single-instance");
    if (services.opened_argument)
        config.open_argument = std::filesystem::path(*services.opened_argument);
    config.developer_extras = std::getenv("VARZO_DEVTOOLS") != nullptr;
    config.console_to_stdout = std::getenv("VARZO_CONSOLE") != nullptr;
    if (const char* pdf = std::getenv("VARZO_PRINT_TO_FILE"); pdf && *pdf)
        config.print_to_file = std::filesystem::path(pdf);
    // The main window's page reads its MCP connections through the embedded web process
    // extension; without it they are served by the program as events.
    if (auto port = desktop::mcp::install_port_library(
            desktop::mcp::port_library_base(framework::app_data_dir(config.identifier)),
            desktop::mcp::embedded_port_library())) {
        config.web_extensions = *port;
        config.web_extensions_data = config.scheme + "://localhost";
    } else {
        spdlog::warn("[mcp] the page's connection reader is not available: {}", port.error());
    }
    auto app = framework::App::create(std::move(config));
    if (!app)
        fatal("could not build the application: " + app.error());
    services.app = app->get();

    framework::Runtime runtime;
    framework::StateRegistry states;
    services.runtime = &runtime;
    services.states = &states;

    auto authority = access::authority(access::base_dirs());
    services.authority = authority;
    (*app)->set_plugin_authority([authority](const framework::IpcRequest& request, std::string_view plugin,
                                     std::string_view cmd) { return authority->check(request, plugin, cmd); });

    Dispatcher dispatcher(states, runtime, commands::table());
    // The transport has already refused every caller that is not the top frame of an app window.
    (*app)->set_ipc_handler(dispatcher.handler());

    assemble(services);

    int status = (*app)->run(argc, argv);
    // The loop has ended and agent runs are killed. Commands still in flight (a dialog that was
    // open, a search) can no longer finish, and waiting for them here would keep the process
    // alive: end it now, without unwinding what they still use.
    spdlog::shutdown();
    std::fflush(nullptr);
    std::_Exit(status);
}

}
