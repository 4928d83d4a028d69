#pragma once
// The SQL plug-in: "plugin:sql|load", "execute", "select", "close" over `Databases`.
//   load {db}                    -> the handle (the connection string)
//   execute {db, query, values}  -> [rowsAffected, lastInsertId]
//   select {db, query, values}   -> [row, ...]
//   select {db, query, values, shape: "columns"} -> [{columns, rows: [[value, ...], ...]}, ...]
//   select {db, query, values, shape: "packed"} -> [blocks JSON text, text run, ...] (a text list)
//   close {db?}                  -> whether it closed
// Every call runs on the runtime's blocking pool, but a quick read (Databases::select_now) made on
// the UI thread while no other call is on its way is answered there.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "framework/plugin.hpp"
#include "framework/plugins/sql/database.hpp"
#include "framework/runtime.hpp"

namespace app_lib::framework::plugins::sql {

class SqlPlugin final : public Plugin {
public:
    SqlPlugin(std::shared_ptr<Databases> databases, Runtime& runtime);
    [[nodiscard]] std::string_view name() const override { return "sql"; }
    // UI thread; hands the call to a worker at once, but answers a quick read itself when no other
    // call of the plug-in is on its way (Databases::select_now), so the order of calls stays.
    void handle(std::string_view command, IpcRequest&& request, Responder&& responder) override;

    // Any thread: runs one command to its answer (the worker's part of `handle`).
    [[nodiscard]] std::expected<Reply, std::string> run(std::string_view command, const IpcRequest& request);

private:
    // The answer of a quick `select` read at once; nothing when it goes to a worker.
    [[nodiscard]] std::optional<Reply> select_now(const IpcRequest& request);

    std::shared_ptr<Databases> m_databases;
    std::atomic<std::size_t> m_on_workers {0}; // calls handed to a worker and not yet run
    // UI thread: per query text that was not quick, how many of its next calls go straight to a
    // worker, so a long read costs the UI thread its bounded attempt only now and then.
    std::unordered_map<std::string, unsigned> m_not_quick;
    Runtime& m_runtime;
};

}
