#pragma once
// The path plug-in: base folders and path text operations, answered at once on the calling thread.
//   resolve_directory {directory: BaseDirectory number, path?} -> text
//   basename {path, ext?}  dirname {path}  extname {path}  is_absolute {path} -> bool
//   join {paths}  normalize {path}  resolve {paths}  -> text
// resolve_external_bin answers "plugin:path|resolve_external_bin is not supported".

#include <expected>

#include "framework/acl/base_dirs.hpp"
#include "framework/plugin.hpp"

namespace app_lib::framework::plugins::path {

class PathPlugin final : public Plugin {
public:
    explicit PathPlugin(acl::BaseDirs dirs);
    [[nodiscard]] std::string_view name() const override { return "path"; }
    // Any thread (the UI thread when the router calls it); settles before returning.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request) const;

private:
    acl::BaseDirs m_dirs;
};

}
