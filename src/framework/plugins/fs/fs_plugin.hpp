#pragma once
// The file-system plug-in: "plugin:fs|cmd" within the authority's fs scope.
//
// Arguments: {path, options: {baseDir?, ...}}; a relative path needs `baseDir` (a BaseDirectory
// number) and may not hold "..". Every path is checked by the scope and the command then works on
// the checked real path.
//   exists {path} -> bool              mkdir {path, options: {recursive?, mode?}} -> null
//   read_dir {path} -> [{name, isDirectory, isFile, isSymlink}]
//   read_file {path} -> raw bytes      read_text_file {path} -> text
//   write_file: raw body with headers x-path (percent-encoded) and x-options (JSON), or
//               {path, data: [bytes], options} -> null; options {append?, create?, createNew?, mode?}
//   write_text_file {path, data: text, options} -> null
//   copy_file {fromPath, toPath, options: {fromPathBaseDir?, toPathBaseDir?}} -> null
//   rename {oldPath, newPath, options: {oldPathBaseDir?, newPathBaseDir?}} -> null
//   remove {path, options: {recursive?}} -> null
//   stat {path} -> {isFile, isDirectory, isSymlink, size, mtime, atime, birthtime, readonly, ...}
// The other granted commands answer "plugin:fs|cmd is not supported".
// Calls run on the runtime's blocking pool.

#include <memory>

#include "framework/authority.hpp"
#include "framework/plugin.hpp"
#include "framework/runtime.hpp"

namespace app_lib::framework::plugins::fs {

class FsPlugin final : public Plugin {
public:
    FsPlugin(std::shared_ptr<Authority> authority, Runtime& runtime);
    [[nodiscard]] std::string_view name() const override { return "fs"; }
    // UI thread; hands the call to a worker at once.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;
    // Any thread: one command to its answer.
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request);

private:
    std::shared_ptr<Authority> m_authority;
    Runtime& m_runtime;
};

}
