// The direct side of bench/plugins/page_bench.mjs's small statements, kept running so that its
// turns interleave with the page's and the bare echo's: SQLite as the plug-in links it, on a
// file the plug-in made (write-ahead log, its default `synchronous`), each statement prepared,
// stepped and finalized as BM_SelectOneDirect and BM_SmallInsertDirect do (sql_bench.cpp).
//   sql_direct FOLDER
// Each line of standard input is "select N" or "insert N"; the answer is one line, the mean
// milliseconds per statement over N of them. The folder is removed at the end of the input.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <sqlite3.h>

#include "framework/plugins/sql/database.hpp"

namespace fs = std::filesystem;
using namespace app_lib::framework;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sql_direct FOLDER\n");
        return 2;
    }
    fs::path folder = argv[1];
    fs::remove_all(folder);
    {
        plugins::sql::Databases dbs(folder);
        if (!dbs.load("sqlite:bench.db")
            || !dbs.execute("sqlite:bench.db", "CREATE TABLE small(id INTEGER PRIMARY KEY, k TEXT, v INTEGER)",
                nlohmann::json::array())) {
            std::fprintf(stderr, "sql_direct: the database was not made\n");
            return 1;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((folder / "bench.db").c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "sql_direct: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    int i = 0;
    volatile int sink = 0;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string what;
        int n = 0;
        words >> what >> n;
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < n; ++k) {
            sqlite3_stmt* st = nullptr;
            if (what == "insert") {
                sqlite3_prepare_v2(db, "INSERT INTO small(k, v) VALUES ($1, $2)", -1, &st, nullptr);
                sqlite3_bind_text(st, 1, "key", -1, SQLITE_STATIC);
                sqlite3_bind_double(st, 2, ++i);
                sqlite3_step(st);
            } else {
                sqlite3_prepare_v2(db, "SELECT 1 AS one", -1, &st, nullptr);
                while (sqlite3_step(st) == SQLITE_ROW)
                    sink = sink + sqlite3_column_int(st, 0);
            }
            sqlite3_finalize(st);
        }
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
        std::printf("%.6f\n", n > 0 ? took.count() / n : 0.0);
        std::fflush(stdout);
    }
    sqlite3_close(db);
    fs::remove_all(folder);
    return 0;
}
