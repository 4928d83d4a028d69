/*
 * Connects the version part commands to the store functions. Each handler looks up the application
 * data folder first, through in_app_data, and passes it to one store function; when the lookup
 * fails its error is the command's answer and the store is not touched.
 */
#include "desktop/file_versions/commands.hpp"

#include <string>

#include "base/app_dirs.hpp"
#include "desktop/file_versions/file_versions.hpp"

namespace app_lib::desktop::file_versions {

namespace {

using Texts = std::vector<std::string>;

// Runs `part` on the application data folder, or answers why there is none.
template <class F> auto in_app_data(F part) -> decltype(part(std::filesystem::path()))
{
    auto data = base::app_data_dir();
    if (!data)
        return std::unexpected(data.error());
    return part(*data);
}

}

std::vector<framework::Command> commands()
{
    using namespace framework;
    return {
        def("prune_version_parts", waits, arg<Texts>("keep")).to([](Texts keep) {
            return in_app_data([&](const auto& dir) { return prune_version_parts(dir, keep); });
        }),
        def("put_version_parts", waits, request()).to([](const IpcRequest& r) {
            return in_app_data([&](const auto& dir) { return put_version_parts(dir, r); });
        }),
        def("read_version_parts", waits, arg<Texts>("hashes")).to([](Texts h) {
            return in_app_data([&](const auto& dir) { return read_version_parts(dir, h); });
        }),
        def("version_parts_missing", waits, arg<Texts>("hashes")).to([](Texts h) -> std::expected<Json, std::string> {
            // The other rows return the store's result as it is; this one unwraps the list to
            // build Json, so its return type is spelled out and the error is passed on by hand.
            auto missing = in_app_data([&](const auto& dir) { return version_parts_missing(dir, h); });
            if (!missing)
                return std::unexpected(missing.error());
            return Json(*missing);
        }),
    };
}

}
