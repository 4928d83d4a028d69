#include "framework/plugins/sql/database.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace app_lib::framework::plugins::sql {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class SqlDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() /
            ("varzo-sql-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        folder = root / "config/com.varzo.app";
    }
    void TearDown() override
    {
        dbs.reset();
        fs::remove_all(root);
    }
    Databases& open(PoolOptions options = {})
    {
        dbs = std::make_unique<Databases>(folder, options);
        EXPECT_EQ(dbs->load("sqlite:varzo.db").value(), "sqlite:varzo.db");
        return *dbs;
    }
    json exec(std::string_view q, json values = json::array())
    {
        auto r = dbs->execute("sqlite:varzo.db", q, nlohmann::json(values));
        EXPECT_TRUE(r) << q << ": " << (r ? "" : r.error());
        return r.value_or(json());
    }
    json rows(std::string_view q, json values = json::array())
    {
        auto r = dbs->select("sqlite:varzo.db", q, nlohmann::json(values));
        EXPECT_TRUE(r) << q << ": " << (r ? "" : r.error());
        return r ? json::parse(*r) : json();
    }
    std::string error(std::string_view q, json values = json::array())
    {
        auto r = dbs->execute("sqlite:varzo.db", q, nlohmann::json(values));
        EXPECT_FALSE(r) << q;
        return r ? "" : r.error();
    }
    // Reads the file through a connection of its own, outside the pool.
    long long outside_count(const char* sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2((folder / "varzo.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    fs::path root, folder;
    std::unique_ptr<Databases> dbs;
};

TEST_F(SqlDatabaseTest, LoadMakesTheFileInWalModeWithConnectionSettings)
{
    open();
    EXPECT_TRUE(fs::exists(folder / "varzo.db"));
    EXPECT_EQ(rows("PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"wal"}])"));
    EXPECT_EQ(rows("PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
    EXPECT_EQ(rows("PRAGMA recursive_triggers"), json::parse(R"([{"recursive_triggers":0}])"));
    EXPECT_EQ(rows("PRAGMA busy_timeout"), json::parse(R"([{"timeout":5000}])"));
    EXPECT_NE(error("ATTACH DATABASE ':memory:' AS other").find("too many attached databases"), std::string::npos);
    auto ext = dbs->select("sqlite:varzo.db", "SELECT load_extension('/nonexistent/x')", nlohmann::json::array());
    ASSERT_FALSE(ext);
    EXPECT_NE(ext.error().find("not authorized"), std::string::npos) << ext.error();
}

TEST_F(SqlDatabaseTest, AnExistingFileKeepsItsJournalMode)
{
    fs::create_directories(folder);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "varzo.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    open();
    EXPECT_EQ(rows("PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"delete"}])"));
}

TEST_F(SqlDatabaseTest, ConnectionStringNamesAPlainFileOfTheConfigFolder)
{
    dbs = std::make_unique<Databases>(folder);
    for (auto bad : {"sqlite:", "sqlite:.", "sqlite:..", "sqlite:../escape.db", "sqlite:a/b.db", "sqlite:/tmp/x.db",
             "postgres:varzo.db", "varzo.db"}) {
        auto r = dbs->load(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("invalid connection string: ") + bad);
    }
    EXPECT_FALSE(fs::exists(root / "config/escape.db"));
    auto r = dbs->execute("sqlite:other.db", "SELECT 1", nlohmann::json::array());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "database sqlite:other.db not loaded");
}

TEST_F(SqlDatabaseTest, NumberedPlaceholdersBindByName)
{
    open();
    exec("CREATE TABLE t(a TEXT, b INTEGER, c)");
    EXPECT_EQ(exec("INSERT INTO t(a, b) VALUES ($2, $1)", json::array({7, "seven"})), json::array({1, 1}));
    EXPECT_EQ(rows("SELECT a, b FROM t"), json::parse(R"([{"a":"seven","b":7}])"));
    EXPECT_EQ(rows("SELECT $1 AS x, $1 || $3 AS y, $3 AS z", json::array({"p", "unused", "q"})),
        json::parse(R"([{"x":"p","y":"pq","z":"q"}])"));
    // Numbers go in as reals; INTEGER affinity keeps whole ones as integers.
    exec("INSERT INTO t(b, c) VALUES ($1, $2)", json::array({5.5, 3}));
    EXPECT_EQ(rows("SELECT typeof(b) AS tb, b, typeof(c) AS tc FROM t WHERE a IS NULL"),
        json::parse(R"([{"tb":"real","b":5.5,"tc":"real"}])"));
    exec("UPDATE t SET b = $1 WHERE a = $2", json::array({12, "seven"}));
    EXPECT_EQ(rows("SELECT typeof(b) AS tb, b FROM t WHERE a = 'seven'"), json::parse(R"([{"tb":"integer","b":12}])"));
    EXPECT_EQ(rows("SELECT $1 IS NULL AS n", json::array({nullptr})), json::parse(R"([{"n":1}])"));

    EXPECT_NE(error("SELECT $3", json::array({1})).find("missing value for parameter $3"), std::string::npos);
    EXPECT_NE(error("SELECT ?", json::array({1})).find("unsupported parameter ?"), std::string::npos);
    EXPECT_NE(error("SELECT :a", json::array({1})).find("unsupported parameter :a"), std::string::npos);
}

TEST_F(SqlDatabaseTest, ScriptsRunInOrderAndStopAtTheFirstFailure)
{
    open();
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE);\nINSERT INTO t(v) VALUES ($1);\n"
         "INSERT INTO t(v) VALUES ($2);\n-- a trailing comment\n",
        json::array({"a", "b"}));
    auto e = error("INSERT INTO t(v) VALUES ('c'); INSERT INTO t(v) VALUES ('a'); INSERT INTO t(v) VALUES ('d')");
    EXPECT_NE(e.find("UNIQUE constraint failed: t.v"), std::string::npos) << e;
    EXPECT_EQ(rows("SELECT v FROM t ORDER BY id"), json::parse(R"([{"v":"a"},{"v":"b"},{"v":"c"}])"));
    exec("ALTER TABLE t ADD COLUMN extra TEXT");
    EXPECT_NE(error("ALTER TABLE t ADD COLUMN extra TEXT").find("duplicate column"), std::string::npos);
    EXPECT_NE(error("SELEC 1").find("syntax error"), std::string::npos);
}

TEST_F(SqlDatabaseTest, CountsComeOnlyFromStatementsThatChangedRows)
{
    open();
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
    EXPECT_EQ(exec("INSERT INTO t(v) VALUES (1), (2), (3)"), json::array({3, 3}));
    // A statement that changes nothing does not repeat the last statement's count.
    EXPECT_EQ(exec("CREATE TABLE u(x)"), json::array({0, 0}));
    EXPECT_EQ(exec("UPDATE t SET v = 9 WHERE id > 100"), json::array({0, 0}));
    EXPECT_EQ(exec("UPDATE t SET v = 9 WHERE id >= 2"), json::array({2, 0}));
    EXPECT_EQ(
        exec("INSERT INTO t(v) VALUES (4); CREATE TABLE w(x); UPDATE t SET v = 0 WHERE id = 1"), json::array({2, 4}));
    EXPECT_EQ(exec("DELETE FROM t WHERE id = $1", json::array({4})), json::array({1, 0}));
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM t WHERE id > $1", json::array({1})), json::parse(R"([{"n":2}])"));
    EXPECT_EQ(rows("PRAGMA user_version"), json::parse(R"([{"user_version":0}])"));
}

TEST_F(SqlDatabaseTest, RowsCarrySqliteTypes)
{
    open();
    EXPECT_EQ(rows("SELECT NULL AS n, 1 AS i, 2.5 AS r, 'é' AS t, x'0aff' AS b, CAST(x'ff41' AS TEXT) AS bad"),
        json::parse(R"([{"n":null,"i":1,"r":2.5,"t":"é","b":[10,255],"bad":"\ufffdA"}])"));
    EXPECT_EQ(rows("SELECT 1 AS x WHERE 0"), json::array());
    exec("CREATE TABLE t(a, b)");
    exec("INSERT INTO t VALUES (1, 2)");
    EXPECT_EQ(rows("SELECT * FROM t"), json::parse(R"([{"a":1,"b":2}])"));
}

TEST_F(SqlDatabaseTest, RowsAreWrittenAsJsonText)
{
    open();
    auto text = [&](std::string_view q) {
        auto r = dbs->select("sqlite:varzo.db", q, json::array());
        EXPECT_TRUE(r) << q << ": " << (r ? "" : r.error());
        return r.value_or("");
    };
    // Escapes as a JSON serializer writes them; UTF-8 as it is.
    EXPECT_EQ(text(R"(SELECT 'a"b\c' || char(10, 9, 8, 12, 13, 1, 31, 127) || 'é' AS s)"),
        R"([{"s":"a\"b\\c\n\t\b\f\r\u0001\u001f)"
        "\x7f"
        R"(é"}])");
    // Long plain runs around them (read a word at a time).
    EXPECT_EQ(text("SELECT printf('%.*c', 19, 'x') || '\"' || printf('%.*c', 9, 'y') || '\\' || printf('%.*c', 9, 'z') "
                   "|| char(10) AS long"),
        R"([{"long":"xxxxxxxxxxxxxxxxxxx\"yyyyyyyyy\\zzzzzzzzz\n"}])");
    // Whole reals keep their ".0"; reals that are not finite become null; integers stay exact.
    EXPECT_EQ(text("SELECT 3.0 AS w, 0.1 AS f, 1e300 AS big, 1e999 AS inf, -1e999 AS ninf, 9223372036854775807 AS i, "
                   "-9223372036854775808 AS j, x'' AS e"),
        R"([{"w":3.0,"f":0.1,"big":1e+300,"inf":null,"ninf":null,"i":9223372036854775807,"j":-9223372036854775808,"e":[]}])");
    // Characters above U+FFFF stay as their UTF-8; ill-formed text (an encoded lone surrogate,
    // a bad byte after a long plain run) has each maximal ill-formed subpart replaced; zero keeps
    // its sign; small and large numbers in the shortest form that reads back the same.
    EXPECT_EQ(text("SELECT 'a\xC3\xA9\xF0\x9F\x98\x80' AS u, CAST(x'41eda080' AS TEXT) AS lone, "
                   "printf('%.*c', 20, 'x') || CAST(x'ff' AS TEXT) || 'y' AS late, -0.0 AS z, 1e-7 AS s, "
                   "0.30000000000000004 AS p, 123456789012345 AS big"),
        "[{\"u\":\"a\xC3\xA9\xF0\x9F\x98\x80\",\"lone\":\"A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
        "\"late\":\"xxxxxxxxxxxxxxxxxxxx\xEF\xBF\xBDy\",\"z\":-0.0,\"s\":1e-07,\"p\":0.30000000000000004,"
        "\"big\":123456789012345}]");
    // Column names are escaped; every statement adds its rows; no rows is an empty list.
    EXPECT_EQ(text(R"(SELECT 1 AS "q""t\"; SELECT 2 AS b UNION ALL SELECT 3; SELECT 4 WHERE 0)"),
        R"([{"q\"t\\":1},{"b":2},{"b":3}])");
    EXPECT_EQ(text("SELECT 1 WHERE 0"), "[]");
    // A name given twice: a reader keeps the first position and the last value.
    const auto twice = nlohmann::ordered_json::parse(text("SELECT 1 AS d, 2 AS e, 3 AS d"));
    EXPECT_EQ(twice.dump(), R"([{"d":3,"e":2}])");
}

TEST_F(SqlDatabaseTest, ThePackedFormCarriesTextCellsAsTheyAreWithTheirUtf16Lengths)
{
    open();
    auto packed = [&](std::string_view q) {
        auto r = dbs->select_packed("sqlite:varzo.db", q, nlohmann::json::array());
        EXPECT_TRUE(r) << q << ": " << (r ? "" : r.error());
        return r.value_or(std::vector<std::string> {});
    };
    using Texts = std::vector<std::string>;
    using namespace std::string_literals;
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
    exec("INSERT INTO t(v) VALUES ('a'), (1), (NULL), (''), (x'00ff'), ('b'), (2.5)");
    // Numbers in the number code are ASCII characters: below 0x40 one each.
    const struct {
        const char* query;
        Texts texts;
    } cases[] = {
        // Text only: lengths in UTF-16 code units (2 for a character above U+FFFF), the cells as
        // they are, NUL and quotes unescaped; a long plain run counted a word at a time.
        {"SELECT 'a\"\xC3\xA9' AS s UNION ALL SELECT '' UNION ALL SELECT '\xF0\x9F\x98\x80\xE4\xB8\xAD' || char(0) "
         "UNION ALL SELECT printf('%.*c', 19, 'x')",
            {R"([{"columns":["s"],"rows":4,"cols":[{"text":1,"lens":2}]}])",
                "a\"\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD\0xxxxxxxxxxxxxxxxxxx"s, "\x03\0\x04\x13"s}},
        // No text: the values as the other forms write them; an integer column in the number
        // code, zigzag (1 as 2); a real column as each real's bits in it, the high 32 first
        // (3.0: 0x40080000 as 0x41 0x40 0x42 0x40 0x40 0x00, then 0); integers a page cannot read exactly
        // and reals that are not finite stay values.
        {"SELECT 1 AS i, 3.0 AS w, 1e999 AS inf, NULL AS n, x'0aff' AS b, 9223372036854775807 AS big",
            {R"([{"columns":["i","w","inf","n","b","big"],"rows":1,"cols":[{"ints":1},{"reals":2},)"
             R"({"values":[null]},{"values":[null]},{"values":[[10,255]]},{"values":[9223372036854775807]}]}])",
                "\x02", "\x41\x40\x42\x40\x40\0\0"s}},
        // -0.0 (0x80000000 as 0x42 0x40 0x40 0x40 0x40 0x00, then 0) and the least subnormal (0, then 1).
        {"SELECT column1 AS r FROM (VALUES (-0.0), (4.9406564584124654e-324))",
            {R"([{"columns":["r"],"rows":2,"cols":[{"reals":1}]}])", "\x42\x40\x40\x40\x40\0\0\0\x01"s}},
        // Reals kept for the code become values once a cell is not a finite real, and a column
        // of integers takes no real.
        {"SELECT column1 AS r FROM (VALUES (0.5), (-0.0), (1e999), (2.0))",
            {R"([{"columns":["r"],"rows":4,"cols":[{"values":[0.5,-0.0,null,2.0]}]}])"}},
        {"SELECT column1 AS r FROM (VALUES (0.5), (3), ('x'))",
            {R"([{"columns":["r"],"rows":3,"cols":[{"values":[0.5,3],"text":1,"at":2,"lens":3}]}])", "x", "\x02",
                "\x01"}},
        // Both kinds in a column, text first and later: the other cells' values in row order, the
        // rows and lengths of the text cells.
        {"SELECT v FROM t ORDER BY id",
            {R"([{"columns":["v"],"rows":7,"cols":[{"values":[1,null,[0,255],2.5],"text":1,"at":2,"lens":3}]}])",
                "ab", "\0\x03\x05"s, "\x01\0\x01"s}},
        {"SELECT v FROM t WHERE id IN (2, 1) ORDER BY id DESC",
            {R"([{"columns":["v"],"rows":2,"cols":[{"values":[1],"text":1,"at":2,"lens":3}]}])", "a", "\x01", "\x01"}},
        // Ill-formed text replaced as the JSON forms replace it (an encoded lone surrogate, a bad
        // byte after a plain run), counted after the replacement.
        {"SELECT CAST(x'41eda080' AS TEXT) AS lone, printf('%.*c', 9, 'x') || CAST(x'ff' AS TEXT) AS late",
            {R"([{"columns":["lone","late"],"rows":1,"cols":[{"text":1,"lens":2},{"text":3,"lens":4}]}])",
                "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\x04", "xxxxxxxxx\xEF\xBF\xBD", "\x0a"}},
        // One block per statement that gave rows, its texts numbered on; names escaped, kept twice.
        {R"(SELECT 'p' AS "q""t\", 1 AS d, 'r' AS d; SELECT 4 WHERE 0; SELECT 'z' AS z)",
            {R"([{"columns":["q\"t\\","d","d"],"rows":1,"cols":[{"text":1,"lens":2},{"ints":3},{"text":4,"lens":5}]},)"
             R"({"columns":["z"],"rows":1,"cols":[{"text":6,"lens":7}]}])",
                "p", "\x01", "\x02", "r", "\x01", "z", "\x01"}},
        {"SELECT 1 WHERE 0", {"[]"}},
        // The code's characters: 6 bits in the last (0x3E for 31, zigzag 62), 6 more in each
        // before it (0x41 0x00 for 32; nine characters for -2^52, the last integer coded).
        {"SELECT column1 AS i FROM (VALUES (0), (-1), (31), (32), (-4503599627370496))",
            {R"([{"columns":["i"],"rows":5,"cols":[{"ints":1}]}])",
                "\0\x01\x3e\x41\0\x5f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x3f"s}},
        // Integers kept for the code become values once a cell is not one.
        {"SELECT column1 AS i FROM (VALUES (1), (-2), (4503599627370496))",
            {R"([{"columns":["i"],"rows":3,"cols":[{"values":[1,-2,4503599627370496]}]}])"}},
        {"SELECT column1 AS i FROM (VALUES (1), (2.5), (NULL), (3))",
            {R"([{"columns":["i"],"rows":4,"cols":[{"values":[1,2.5,null,3]}]}])"}},
        {"SELECT column1 AS i FROM (VALUES (1), ('x'), (3))",
            {R"([{"columns":["i"],"rows":3,"cols":[{"values":[1,3],"text":1,"at":2,"lens":3}]}])", "x", "\x01",
                "\x01"}},
        {"SELECT column1 AS i FROM (VALUES ('x'), ('yz'), (1), ('w'))",
            {R"([{"columns":["i"],"rows":4,"cols":[{"values":[1],"text":1,"at":2,"lens":3}]}])", "xyzw", "\0\x01\x03"s,
                "\x01\x02\x01"}},
        // A length in three characters: 40000 as 0x49 0x71 0x00.
        {"SELECT printf('%.*c', 40000, 'x') AS long",
            {R"([{"columns":["long"],"rows":1,"cols":[{"text":1,"lens":2}]}])", std::string(40000, 'x'),
                "\x49\x71\0"s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packed(c.query), c.texts) << c.query;
    // Runs long enough to be handed over whole, twice on the same thread, then a short one: the
    // buffers a thread keeps do not leak into the next call.
    const Texts large {R"([{"columns":["long"],"rows":2,"cols":[{"text":1,"lens":2}]}])",
        std::string(70000, 'y') + "z", "\x51\x45\x30\x01"};
    EXPECT_EQ(packed("SELECT printf('%.*c', 70000, 'y') AS long UNION ALL SELECT 'z'"), large);
    EXPECT_EQ(packed("SELECT printf('%.*c', 70000, 'y') AS long UNION ALL SELECT 'z'"), large);
    EXPECT_EQ(packed("SELECT 'a' AS s"), (Texts {R"([{"columns":["s"],"rows":1,"cols":[{"text":1,"lens":2}]}])", "a", "\x01"}));
}

TEST_F(SqlDatabaseTest, TheColumnFormWritesNamesOncePerStatementAndTheSameValues)
{
    open();
    auto text = [&](std::string_view q) {
        auto r = dbs->select("sqlite:varzo.db", q, json::array(), Databases::RowShape::Columns);
        EXPECT_TRUE(r) << q << ": " << (r ? "" : r.error());
        return r.value_or("");
    };
    // One block per statement that gave rows; statements without rows add none.
    EXPECT_EQ(text(R"(SELECT 1 AS "q""t\", 'a"b' AS s; SELECT 4 WHERE 0; SELECT 2 AS b UNION ALL SELECT 3)"),
        R"([{"columns":["q\"t\\","s"],"rows":[[1,"a\"b"]]},{"columns":["b"],"rows":[[2],[3]]}])");
    EXPECT_EQ(text("SELECT 1 WHERE 0"), "[]");
    exec("CREATE TABLE t(a, b)");
    EXPECT_EQ(text("INSERT INTO t VALUES (1, 2); SELECT * FROM t"), R"([{"columns":["a","b"],"rows":[[1,2]]}])");
    // Values are written as in the object form, names given twice kept as they come.
    EXPECT_EQ(text("SELECT NULL AS n, 2.5 AS r, 3.0 AS w, 1e999 AS inf, x'0aff' AS b, CAST(x'ff41' AS TEXT) AS bad, 1 AS n"),
        "[{\"columns\":[\"n\",\"r\",\"w\",\"inf\",\"b\",\"bad\",\"n\"],\"rows\":[[null,2.5,3.0,null,[10,255],\"\xEF\xBF\xBD"
        "A\",1]]}]");
}

TEST_F(SqlDatabaseTest, AFailedScriptDoesNotLeaveItsTransactionOpen)
{
    open();
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    auto e = error("BEGIN IMMEDIATE;\nINSERT INTO t(v) VALUES ('first');\nINSERT INTO t(v) VALUES (NULL);\nCOMMIT");
    EXPECT_NE(e.find("NOT NULL constraint failed: t.v"), std::string::npos) << e;
    // The next write lands in autocommit, whatever connection it reaches, and is durable.
    for (int i = 0; i < 12; ++i)
        exec("INSERT INTO t(v) VALUES ($1)", json::array({"later"}));
    EXPECT_EQ(outside_count("SELECT COUNT(*) FROM t WHERE v = 'later'"), 12);
    EXPECT_EQ(outside_count("SELECT COUNT(*) FROM t WHERE v = 'first'"), 0);
    // The interface's rollback confirmation then sees a clean state.
    EXPECT_NE(error("ROLLBACK").find("no transaction is active"), std::string::npos);
    exec("BEGIN IMMEDIATE;\nROLLBACK");
}

TEST_F(SqlDatabaseTest, ACallThatLeavesATransactionOpenFailsAndIsRolledBack)
{
    open();
    exec("CREATE TABLE t(v)");
    auto e = error("BEGIN; INSERT INTO t VALUES (1)");
    EXPECT_NE(e.find("must not leave a transaction open"), std::string::npos);
    EXPECT_EQ(outside_count("SELECT COUNT(*) FROM t"), 0);
    EXPECT_EQ(exec("INSERT INTO t VALUES (2)"), json::array({1, 1})); // the rolled-back row left no trace
    EXPECT_EQ(outside_count("SELECT COUNT(*) FROM t"), 1);
}

TEST_F(SqlDatabaseTest, ALockedWriteWaitsForTheBusyTimeoutThenFails)
{
    open({.max_connections = 10,
        .busy_timeout = std::chrono::milliseconds(300),
        .acquire_timeout = std::chrono::seconds(5)});
    exec("CREATE TABLE t(v)");
    sqlite3* holder = nullptr;
    sqlite3_open((folder / "varzo.db").c_str(), &holder);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto start = std::chrono::steady_clock::now();
    auto e = error("INSERT INTO t VALUES (1)");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(e.find("database is locked"), std::string::npos) << e;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    // Readers are not blocked by the writer in WAL mode.
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM t"), json::parse(R"([{"n":0}])"));
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

TEST_F(SqlDatabaseTest, WindowsShareOnePoolAndManyCallsRunAtOnce)
{
    open({.max_connections = 3,
        .busy_timeout = std::chrono::milliseconds(5000),
        .acquire_timeout = std::chrono::seconds(30)});
    exec("CREATE TABLE t(v)");
    // A second window loads the same string and gets the same handle.
    EXPECT_EQ(dbs->load("sqlite:varzo.db").value(), "sqlite:varzo.db");
    std::vector<std::thread> threads;
    std::atomic<int> failures {0};
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k)
                if (!dbs->execute("sqlite:varzo.db", "INSERT INTO t VALUES ($1)", nlohmann::json::array({i * 100 + k})))
                    ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM t"), json::parse(R"([{"n":320}])"));
}

TEST_F(SqlDatabaseTest, AQuickReadAnswersAsTheUsualSelectDoes)
{
    open();
    exec("CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n);"
         "INSERT INTO t VALUES (1, 0.5, 'a', x'00ff', NULL), (-7, 1e300, '\"é\"', x'', 3), (9007199254740993, -0.0, '', NULL, 'x')");
    const auto none = nlohmann::json::array();
    for (const char* q : {"SELECT * FROM t ORDER BY i", "SELECT i AS x, s AS x FROM t WHERE i > $1",
             "SELECT 1 AS one; SELECT s FROM t WHERE i = $1", "SELECT * FROM t WHERE 0"}) {
        SCOPED_TRACE(q);
        const auto values = nlohmann::json::array({1});
        for (auto shape : {Databases::RowShape::Objects, Databases::RowShape::Columns}) {
            auto now = dbs->select_now("sqlite:varzo.db", q, values, shape);
            ASSERT_TRUE(now);
            EXPECT_EQ(*now, dbs->select("sqlite:varzo.db", q, values, shape).value());
        }
        auto packed = dbs->select_packed_now("sqlite:varzo.db", q, values);
        ASSERT_TRUE(packed);
        EXPECT_EQ(*packed, dbs->select_packed("sqlite:varzo.db", q, values).value());
    }
    EXPECT_FALSE(dbs->select_now("sqlite:other.db", "SELECT 1", none));
}

TEST_F(SqlDatabaseTest, OnlyAQuickReadIsRunAtOnceAndTheConnectionIsLeftAsItWas)
{
    open();
    exec("CREATE TABLE t(v); CREATE TABLE big(v); INSERT INTO big VALUES (zeroblob(300000));"
         "CREATE TABLE many(v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO many SELECT printf('%08d', i) FROM n");
    const auto none = nlohmann::json::array();
    for (const char* q : {
             "INSERT INTO t VALUES (1)", // a write
             "SELECT 1; INSERT INTO t VALUES (2)", // a write after a read
             "INSERT INTO t VALUES (3) RETURNING v", // a write that answers rows
             "BEGIN; SELECT 1; COMMIT", // a transaction
             "PRAGMA user_version = 7", // a pragma
             "CREATE TABLE u(v)", // a schema change
             "SELECT v FROM big", // a value past the bound
             "SELECT zeroblob(300000)", // one made past it
             "SELECT printf('%.*c', 300000, 'x') AS p", // one that would be NULL past it
             "SELECT format('%d', 1)", // the same function
             "SELECT v FROM many", // an answer past the bound
             // a run past the time bound
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) SELECT max(i) FROM n",
             "SELECT nothing FROM t", // an error: the usual way answers it
         }) {
        SCOPED_TRACE(q);
        EXPECT_FALSE(dbs->select_now("sqlite:varzo.db", q, none));
        EXPECT_FALSE(dbs->select_packed_now("sqlite:varzo.db", q, none));
    }
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM t"), json::parse(R"([{"n":0}])"));
    EXPECT_EQ(rows("PRAGMA user_version"), json::parse(R"([{"user_version":0}])"));
    // The bounds are gone again: the long value, a write, the busy timeout.
    EXPECT_EQ(rows("SELECT length(v) AS n FROM big"), json::parse(R"([{"n":300000}])"));
    EXPECT_EQ(rows("SELECT length(printf('%.*c', 300000, 'x')) AS n"), json::parse(R"([{"n":300000}])"));
    EXPECT_EQ(exec("INSERT INTO t VALUES (1)"), json::parse("[1, 1]"));
    EXPECT_EQ(rows("PRAGMA busy_timeout"), json::parse(R"([{"timeout":5000}])"));
    EXPECT_TRUE(dbs->select_now("sqlite:varzo.db", "SELECT v FROM t", none));
}

TEST_F(SqlDatabaseTest, AVirtualTableInTheSchemaKeepsReadsOffTheCallingThread)
{
    open();
    exec("CREATE TABLE t(v); INSERT INTO t VALUES (1)");
    const auto none = nlohmann::json::array();
    ASSERT_TRUE(dbs->select_now("sqlite:varzo.db", "SELECT v FROM t", none));
    for (const char* made : {"CREATE VIRTUAL TABLE f USING fts5(x)", "CREATE VIRTUAL TABLE temp.f USING fts5(x)"}) {
        SCOPED_TRACE(made);
        auto r = dbs->execute("sqlite:varzo.db", made, none);
        if (!r)
            GTEST_SKIP() << "no fts5 in this SQLite: " << r.error();
        EXPECT_FALSE(dbs->select_now("sqlite:varzo.db", "SELECT v FROM t", none));
        exec("DROP TABLE f");
        EXPECT_TRUE(dbs->select_now("sqlite:varzo.db", "SELECT v FROM t", none));
    }
}

TEST_F(SqlDatabaseTest, AConnectionInUseKeepsReadsOffTheCallingThread)
{
    open();
    const auto none = nlohmann::json::array();
    std::atomic<bool> done {false};
    std::thread other([&] {
        (void)dbs->select("sqlite:varzo.db",
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000) SELECT max(i) AS m FROM n",
            none);
        done = true;
    });
    // Quick reads run at once until the other call has its connection, then never while it runs.
    bool kept_off = false;
    while (!done && !kept_off)
        kept_off = !dbs->select_now("sqlite:varzo.db", "SELECT 1", none);
    const bool ran_meanwhile = !done;
    other.join();
    EXPECT_TRUE(kept_off && ran_meanwhile) << "the long read ended before a quick one saw it";
    EXPECT_TRUE(dbs->select_now("sqlite:varzo.db", "SELECT 1", none));
}

TEST_F(SqlDatabaseTest, CloseEndsTheHandle)
{
    open();
    EXPECT_TRUE(dbs->close("sqlite:varzo.db"));
    EXPECT_FALSE(dbs->close("sqlite:varzo.db"));
    auto r = dbs->select("sqlite:varzo.db", "SELECT 1", nlohmann::json::array());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "database sqlite:varzo.db not loaded");
}

}
}
