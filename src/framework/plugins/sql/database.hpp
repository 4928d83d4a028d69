#pragma once
// SQLite databases behind the SQL plug-in: per connection string a pool of up to 10 connections,
// shared by every window of the process.
//
// Every connection: foreign keys on, recursive triggers off, a 5 s busy timeout, extended result
// codes, no attached databases, no extension loading. A database file made by `load` is put in
// write-ahead-log mode. "$N" placeholders bind the N-th value by name; one call may hold many
// statements. A call that ends with its connection inside a transaction has that transaction
// rolled back before the connection goes back to the pool.
//
// Threads: every member may be called from any thread; calls block on SQLite, so run them on
// workers, never on the UI thread, except the bounded `select_now` and `select_packed_now`.

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::framework::plugins::sql {

class Pool;

struct PoolOptions {
    std::size_t max_connections {10};
    std::chrono::milliseconds busy_timeout {5000};
    std::chrono::milliseconds acquire_timeout {std::chrono::seconds(30)};
};

class Databases {
public:
    // `folder`: the application configuration folder, where "sqlite:NAME" files live.
    explicit Databases(std::filesystem::path folder, PoolOptions options = {});
    ~Databases();
    Databases(const Databases&) = delete;
    Databases& operator=(const Databases&) = delete;

    // Opens (creating when missing) the file of "sqlite:NAME"; answers the handle (the string itself).
    // A later load of the same string puts a fresh pool in place of the old one.
    [[nodiscard]] std::expected<std::string, std::string> load(std::string_view db);
    // [rowsAffected, lastInsertId] over the statements that changed rows.
    [[nodiscard]] std::expected<nlohmann::ordered_json, std::string> execute(
        std::string_view db, std::string_view query, const nlohmann::json& values);
    // The rows of every statement, in result order, as JSON text. `Objects`: an array of objects
    // that map column names to values. `Columns`: an array of one block per statement that gave
    // rows, {"columns": [names], "rows": [[values in column order], ...]}; the column names are
    // written once, a shorter text that a page parses faster than objects.
    enum class RowShape { Objects, Columns };
    [[nodiscard]] std::expected<std::string, std::string> select(std::string_view db, std::string_view query,
        const nlohmann::json& values, RowShape shape = RowShape::Objects);
    // The rows of every statement in the packed form, a list of texts: first the JSON text of one
    // block per statement that gave rows, then the texts the blocks name by their place in the
    // list. A block: {"columns": [names], "rows": count, "cols": [column, ...]}; a column:
    //   {"ints": n}                               every cell an integer from -2^52 to 2^52 - 1
    //   {"reals": n}                              every cell a finite real
    //   {"values": [values]}                      no cell is text (otherwise)
    //   {"text": n, "lens": m}                    every cell is text
    //   {"values": [...], "text": n, "at": k, "lens": m}  both kinds
    // `values` holds the JSON values of the cells that are not text, in row order, as `select`
    // writes them; text n holds the column's text cells one after another, ill-formed UTF-8
    // replaced as `select` replaces it. Texts m, k and an "ints" or "reals" text hold numbers in
    // the number code: per number ASCII characters, the low 6 bits in a last one below 0x40,
    // higher bits 6 at a time in characters 0x40 + digit before it, most significant first.
    // `lens` are the text cells' lengths in UTF-16 code units (a page cuts them out of one
    // string), `at` their rows, "ints" the integers zigzag-coded (n >= 0 as 2n, n < 0 as -2n - 1),
    // "reals" each real's 64 bits as two numbers, the high 32 bits first. A page reads the texts
    // as they are, with no JSON to parse but the first.
    [[nodiscard]] std::expected<std::vector<std::string>, std::string> select_packed(
        std::string_view db, std::string_view query, const nlohmann::json& values);
    // The same answers as `select` and `select_packed`, for a read that is quick, run at once on
    // the calling thread (the UI thread's calls), or nothing: then the call goes the usual way.
    // Taken only when no call of the database is running and an idle connection is open, for
    // statements that only read (no write, transaction or pragma) from a schema without virtual
    // tables, that finish within kQuickRun with no value longer than kQuickValue, that wait for no
    // lock, and answer at most kQuickAnswer bytes. Any error leaves it to the usual way, which
    // answers it.
    static constexpr auto kQuickRun = std::chrono::microseconds(200);
    static constexpr std::size_t kQuickValue = 256 * 1024;
    static constexpr std::size_t kQuickAnswer = 16 * 1024;
    [[nodiscard]] std::optional<std::string> select_now(
        std::string_view db, std::string_view query, const nlohmann::json& values, RowShape shape = RowShape::Objects);
    [[nodiscard]] std::optional<std::vector<std::string>> select_packed_now(
        std::string_view db, std::string_view query, const nlohmann::json& values);
    // Closes one database, or all when `db` is absent; false when it was not loaded.
    bool close(std::optional<std::string_view> db);

    [[nodiscard]] std::filesystem::path file_of(std::string_view name) const { return m_folder / name; }

private:
    [[nodiscard]] std::shared_ptr<Pool> pool(std::string_view db) const;

    std::filesystem::path m_folder;
    PoolOptions m_options;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Pool>, std::less<>> m_pools;
};

}
