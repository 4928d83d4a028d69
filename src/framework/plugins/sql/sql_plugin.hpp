#pragma once
// The SQL plug-in: "plugin:sql|load", "execute", "select", "close" over `Databases`.
//   load {db}                    -> the handle (the connection string)
//   execute {db, query, values}  -> [rowsAffected, lastInsertId]
//   select {db, query, values}   -> [row, ...]
//   select {db, query, values, shape: "columns"} -> [{columns, rows: [[value, ...], ...]}, ...]
//   select {db, query, values, shape: "packed"} -> [blocks JSON text, text run, ...] (a text list)
//   close {db?}                  -> whether it closed
// Every call runs on the runtime's blocking pool, never on the UI thread.

#include <memory>

#include "framework/plugin.hpp"
#include "framework/plugins/sql/database.hpp"
#include "framework/runtime.hpp"

namespace app_lib::framework::plugins::sql {

class SqlPlugin final : public Plugin {
public:
    SqlPlugin(std::shared_ptr<Databases> databases, Runtime& runtime);
    [[nodiscard]] std::string_view name() const override { return "sql"; }
    // UI thread; hands the call to a worker at once.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;

    // Any thread: runs one command to its answer (the worker's part of `handle`).
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request);

private:
    std::shared_ptr<Databases> m_databases;
    Runtime& m_runtime;
};

}
