#include "lib/run.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "framework/app.hpp"
#include "lib/manifest_thread.hpp"

namespace app_lib {

namespace {

[[noreturn]] void fatal(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

bool has_flag(int argc, char** argv, std::string_view flag)
{
    for (int i = 1; i < argc; ++i)
        if (flag == argv[i])
            return true;
    return false;
}

}

int run(int argc, char** argv)
{
    auto manifest = build_manifest_on_thread();
    if (!manifest) {
        if (manifest.error() == ManifestFailure::NoThread)
            fatal("unable to create thread with 8MiB stack");
        fatal("the generated application context failed during its creation");
    }

    framework::AppConfig config;
    config.identifier = manifest->product.identifier;
    config.product_name = manifest->product.product_name;
    config.windows = manifest->windows;
    config.assets = &manifest->assets;
    config.automation = has_flag(argc, argv, "--automation");
    config.unique = !config.automation;

    auto app = framework::App::create(std::move(config));
    if (!app)
        fatal("could not build the application: " + app.error());

    (*app)->set_ipc_handler([](framework::IpcRequest&& request, framework::Responder&& responder) {
        responder.reject("unknown command " + request.command);
    });
    return (*app)->run(argc, argv);
}

}
