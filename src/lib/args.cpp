/*
 * Copies the process arguments into strings and picks the start mode by position alone; whatever
 * is not the bridge goes through path_argument() for the desktop mode.
 */
#include "lib/args.hpp"

#include "base/text.hpp"

namespace app_lib {

std::vector<std::string> argument_list(int argc, char** argv)
{
    std::vector<std::string> out;
    out.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    // A null entry becomes an empty string rather than being skipped, so later arguments keep
    // their index.
    for (int i = 0; i < argc; ++i)
        out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}

StartMode start_mode(std::span<const std::string> args)
{
    if (args.size() < 2 || args[1] != "--mcp")
        return DesktopMode {path_argument(args)};
    BridgeMode bridge;
    if (args.size() > 2)
        bridge.endpoint = args[2];
    // The switch counts only at index 3: in `varzo --mcp --panel` the word "--panel" becomes the
    // endpoint and panel stays unset.
    if (args.size() > 3 && args[3] == "--panel")
        bridge.panel = args.size() > 4 ? args[4] : std::string();
    return bridge;
}

std::optional<std::string> path_argument(std::span<const std::string> args)
{
    if (args.size() < 2)
        return std::nullopt;
    const std::string& arg = args[1];
    std::string text = base::lossy_utf8(arg);
    if (base::scalar_count(text) >= 2 && text.starts_with("--"))
        return std::nullopt;
    return arg;
}

}
