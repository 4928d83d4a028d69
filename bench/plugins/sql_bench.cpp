// SQL plug-in: rows per second of a 10,000-row select through the plug-in's command layer
// (argument decoding, pooled connection, JSON rows, the answer's text) against the same select
// in SQLite directly, and statements per second of small inserts both ways, in wall-clock time
// (inserts wait for the disk), and of "SELECT 1". Compare the pairs; bench/plugins/run.sh adds
// the page side.
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "framework/plugins/sql/sql_plugin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app_lib::framework;

// Runs the same queries through the SQL plug-in and through plain SQLite on one database file, so
// each pair shows what the plug-in layer costs. The shared fixture creates and fills the database
// once through the plug-in's own Databases object; the direct benchmarks then open separate
// connections to that file. The plug-in side is called either synchronously with run or, in the
// worker case, through handle with a responder that settles a future. This row count is the basis
// of every select's rate and must match the number of rows the fixture inserts.
constexpr int kRows = 10000;
constexpr const char* kSelect = "SELECT id, title, body, score FROM pages WHERE id > $1 ORDER BY id";

struct Fixture {
    // The recursive query counts to a literal 10000, which has to change together with kRows. Row
    // 3, for instance, gets the title "Page 3", a body of 80 x characters and the score 1.5. The
    // accented table repeats these rows with one more word in the title. One transaction around
    // the inserts spares a commit for each statement.
    Fixture()
    {
        folder = fs::temp_directory_path() / ("varzo-sql-bench-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, since the CREATE TABLE
        // statements fail on tables that already exist.
        fs::remove_all(folder);
        dbs = std::make_shared<plugins::sql::Databases>(folder);
        plugin = std::make_unique<plugins::sql::SqlPlugin>(dbs, runtime);
        (void)dbs->load("sqlite:bench.db");
        (void)dbs->execute("sqlite:bench.db",
            "CREATE TABLE pages(id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL);"
            "CREATE TABLE small(id INTEGER PRIMARY KEY, k TEXT, v INTEGER);"
            "CREATE TABLE accented(id INTEGER PRIMARY KEY, title TEXT, body TEXT, score REAL);"
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
            "INSERT INTO pages SELECT i, 'Page ' || i, printf('%.*c', 80, 'x'), i * 0.5 FROM n;"
            "INSERT INTO accented SELECT id, title || ' \u00e9', body, score FROM pages;"
            "COMMIT",
            nlohmann::json::array());
    }
    ~Fixture() { fs::remove_all(folder); }

    // Packs a query and its values into a JSON body, the form in which the plug-in takes its
    // arguments. Where this is called inside a timed loop, building the body is part of the
    // measured time.
    IpcRequest request(std::string_view query, const nlohmann::json& values) const
    {
        IpcRequest r;
        r.content_type = "application/json";
        auto text = nlohmann::json {{"db", "sqlite:bench.db"}, {"query", query}, {"values", values}}.dump();
        r.body.assign(text.begin(), text.end());
        return r;
    }

    fs::path folder;
    // The runtime and the databases are declared before the plug-in that is built from them, so
    // they are destroyed after it.
    Runtime runtime;
    std::shared_ptr<plugins::sql::Databases> dbs;
    std::unique_ptr<plugins::sql::SqlPlugin> plugin;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_Select10kThroughPlugin(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // Ids start at 1, so binding 0 selects every row.
        auto reply = f.plugin->run("select", f.request(kSelect, nlohmann::json::array({0})));
        auto text = std::move(std::get<JsonText>(*reply).text);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Select10kThroughPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

// Adds a "shape" field to the usual select arguments. The text is prepared once before the loop,
// so an iteration pays only for copying it into a request and not for encoding it, unlike the
// plain select above.
void select_shaped(benchmark::State& state, const char* shape)
{
    auto& f = fixture();
    auto request = f.request(kSelect, nlohmann::json::array({0}));
    auto args = nlohmann::json::parse(request.body);
    args["shape"] = shape;
    const auto text = args.dump();
    for (auto _ : state) {
        IpcRequest r;
        r.content_type = "application/json";
        r.body.assign(text.begin(), text.end());
        auto reply = f.plugin->run("select", r);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The packed form the interface asks for.
void BM_Select10kPackedThroughPlugin(benchmark::State& state)
{
    select_shaped(state, "packed");
}
BENCHMARK(BM_Select10kPackedThroughPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The column form it asked for before.
void BM_Select10kColumnsThroughPlugin(benchmark::State& state)
{
    select_shaped(state, "columns");
}
BENCHMARK(BM_Select10kColumnsThroughPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The packed select as the program runs it: handed to the plug-in, which runs it on the
// blocking pool and settles from there; the answer is let go on the calling thread, as the UI
// thread lets go of it once WebKit has its copy.
void BM_Select10kPackedOnWorker(benchmark::State& state)
{
    auto& f = fixture();
    auto request = f.request(kSelect, nlohmann::json::array({0}));
    auto args = nlohmann::json::parse(request.body);
    args["shape"] = "packed";
    const auto text = args.dump();
    // This clock adds up the CPU time of all threads in the process, so work done on the pool is
    // counted although the calling thread sleeps meanwhile.
    const auto cpu_ms = [] {
        timespec t {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const auto cpu_start = cpu_ms();
    for (auto _ : state) {
        IpcRequest r;
        r.content_type = "application/json";
        r.body.assign(text.begin(), text.end());
        // A fresh promise for each call; waiting on its future below keeps requests from
        // overlapping, so this measures the latency of one call at a time.
        std::promise<IpcOutcome> settled;
        auto answer = settled.get_future();
        f.plugin->handle("select", std::move(r),
            Responder([&settled](IpcOutcome&& outcome) { settled.set_value(std::move(outcome)); }));
        auto outcome = answer.get();
        if (!outcome.ok)
            state.SkipWithError(outcome.error.c_str());
        benchmark::DoNotOptimize(outcome);
    }
    // The process's CPU time a call, the worker's included (the caller only waits).
    state.counters["cpu_ms"] = (cpu_ms() - cpu_start) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Select10kPackedOnWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads every column without copying the texts, which makes it the lower bound for the select. The
// connection is opened once outside the timing, while the statement is prepared and finalized in
// each iteration.
void select_directly(benchmark::State& state, const char* query)
{
    auto& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open((f.folder / "bench.db").c_str(), &db);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, query, -1, &st, nullptr);
        // Parameters are numbered from 1 but result columns from 0. A real 0.0 compares by value
        // with the integer ids, so all rows still match.
        sqlite3_bind_double(st, 1, 0);
        // Not a true size: ids and text lengths are summed only so that the column reads have a
        // result that is used.
        std::size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            bytes += static_cast<std::size_t>(sqlite3_column_int64(st, 0));
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, 1) + sqlite3_column_bytes(st, 2));
            benchmark::DoNotOptimize(sqlite3_column_double(st, 3));
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same select with its rows made into values a program keeps, as the page makes records:
// per row the integer, both texts copied out, the real.
void BM_Select10kDirectRows(benchmark::State& state)
{
    struct Row {
        std::int64_t id;
        std::string title;
        std::string body;
        double score;
    };
    auto& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open((f.folder / "bench.db").c_str(), &db);
    // SQLite's text pointer is valid only until the next step or finalize, so a row that is kept
    // needs its own copy. Taking the length from SQLite saves a scan for the terminator.
    const auto text = [](sqlite3_stmt* st, int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
            static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
    };
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
        sqlite3_bind_double(st, 1, 0);
        // Starts empty in each iteration, so growing the vector and freeing all the strings are
        // timed as well.
        std::vector<Row> rows;
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(st, 0), text(st, 1), text(st, 2), sqlite3_column_double(st, 3)});
        sqlite3_finalize(st);
        // The rate below assumes kRows rows, so any other count would make it false and is
        // reported as an error.
        if (rows.size() != kRows)
            state.SkipWithError("unexpected rows");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Select10kDirectRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Select10kDirect(benchmark::State& state)
{
    select_directly(state, kSelect);
}
BENCHMARK(BM_Select10kDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows with a character outside ASCII in every title.
void BM_Select10kAccentedDirect(benchmark::State& state)
{
    select_directly(state, "SELECT id, title, body, score FROM accented WHERE id > $1 ORDER BY id");
}
BENCHMARK(BM_Select10kAccentedDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallInsertThroughPlugin(benchmark::State& state)
{
    auto& f = fixture();
    int i = 0;
    for (auto _ : state) {
        // The incremented counter gives every insert a new value, and SQLite assigns the id
        // because none is named. The rows stay, so the table keeps growing across both insert
        // benchmarks.
        auto reply = f.plugin->run(
            "execute", f.request("INSERT INTO small(k, v) VALUES ($1, $2)", nlohmann::json::array({"key", ++i})));
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallInsertThroughPlugin)->UseRealTime();

void BM_SmallInsertDirect(benchmark::State& state)
{
    auto& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open((f.folder / "bench.db").c_str(), &db);
    int i = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO small(k, v) VALUES ($1, $2)", -1, &st, nullptr);
        // SQLITE_STATIC lets SQLite use the literal without copying it, which is valid because the
        // literal outlives the statement.
        sqlite3_bind_text(st, 1, "key", -1, SQLITE_STATIC);
        // Bound as a real, but the column's INTEGER affinity stores 1.0 as the integer 1.
        sqlite3_bind_double(st, 2, ++i);
        // With no transaction open, each step commits by itself, and that commit is the main cost
        // here.
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallInsertDirect)->UseRealTime();

void BM_SelectOneThroughPlugin(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // A single row and nothing to bind leave mostly the fixed cost of a call: encoding,
        // decoding, getting a connection and building the answer.
        auto reply = f.plugin->run("select", f.request("SELECT 1 AS one", nlohmann::json::array()));
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectOneThroughPlugin)->UseRealTime();

void BM_SelectOneDirect(benchmark::State& state)
{
    auto& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open((f.folder / "bench.db").c_str(), &db);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 AS one", -1, &st, nullptr);
        // The first step yields the single row and the second reports the end.
        while (sqlite3_step(st) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectOneDirect)->UseRealTime();

}
