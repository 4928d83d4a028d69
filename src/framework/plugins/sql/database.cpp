#include "framework/plugins/sql/database.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "base/text.hpp"
#include "framework/plugins/sql/real_text.hpp"

namespace app_lib::framework::plugins::sql {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ojson = nlohmann::ordered_json;

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;

struct FinalizeStmt {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

std::string sqlite_error(sqlite3* db)
{
    return fmt::format("{} (code: {})", sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

std::expected<std::string, std::string> file_name(std::string_view db)
{
    constexpr std::string_view prefix = "sqlite:";
    if (!db.starts_with(prefix))
        return std::unexpected(fmt::format("invalid connection string: {}", db));
    auto name = db.substr(prefix.size());
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != name.npos)
        return std::unexpected(fmt::format("invalid connection string: {}", db));
    return std::string(name);
}

std::expected<DbPtr, std::string> open_connection(const fs::path& file, const PoolOptions& options)
{
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        auto msg = db ? sqlite_error(db.get()) : std::string(sqlite3_errstr(rc));
        return std::unexpected(fmt::format("unable to open database file {}: {}", file.string(), msg));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), static_cast<int>(options.busy_timeout.count()));
    sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    if (sqlite3_exec(db.get(), "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = OFF", nullptr, nullptr,
            nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(db.get()));
    return db;
}

// "$12" -> 12; 0 for any other form.
std::size_t placeholder_number(const char* name)
{
    if (!name || name[0] != '$' || name[1] == '\0')
        return 0;
    std::string_view digits(name + 1);
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc {} || end != digits.data() + digits.size())
        return 0;
    return n;
}

std::expected<void, std::string> bind_values(sqlite3* db, sqlite3_stmt* stmt, const json& values)
{
    int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt, i);
        auto n = placeholder_number(name);
        if (n == 0)
            return std::unexpected(fmt::format("unsupported parameter {}: use $1, $2, ...", name ? name : "?"));
        if (n > values.size())
            return std::unexpected(fmt::format("missing value for parameter {}: {} values given", name, values.size()));
        const auto& v = values[n - 1];
        int rc = SQLITE_OK;
        if (v.is_null()) {
            rc = sqlite3_bind_null(stmt, i);
        } else if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (v.is_boolean()) {
            rc = sqlite3_bind_int(stmt, i, v.get<bool>() ? 1 : 0);
        } else if (v.is_number()) {
            rc = sqlite3_bind_double(stmt, i, v.get<double>());
        } else {
            auto text = v.dump();
            rc = sqlite3_bind_text64(stmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK)
            return std::unexpected(sqlite_error(db));
    }
    return {};
}

// JSON text of a string, escaped as nlohmann's dump escapes it: '"', '\\' and control
// characters; UTF-8 kept as it is. Ill-formed UTF-8 is written with every maximal ill-formed
// subpart replaced by U+FFFD. One pass: plain ASCII is skipped eight bytes at a time, UTF-8
// sequences are checked where they stand.
void append_text(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto start = out.size();
    out += '"';
    // The high bit of each of the eight bytes that is a control character, '"', '\\' or not
    // ASCII. Borrows only carry upwards, so the lowest mark is exact (marks above it may not be).
    constexpr auto special = [](std::uint64_t v) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        const auto zero_in = [](std::uint64_t x) { return (x - ones) & ~x; };
        return (((v - ones * 0x20) & ~v) | v | zero_in(v ^ (ones * '"')) | zero_in(v ^ (ones * '\\'))) & highs;
    };
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            const auto marks = special(word);
            if (marks == 0) {
                i += 8;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little)
                i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            char32_t cp = 0;
            const auto len = base::decode_utf8(text, i, cp);
            if (len == 0) {
                out.resize(start);
                append_text(out, base::lossy_utf8(text));
                return;
            }
            i += len;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text.substr(run, i - run));
        run = ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

template <typename N> void append_number(std::string& out, N n)
{
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

// A real as JSON text: null when it is not finite, ".0" after a whole one.
void append_real(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[40];
    auto* end = real_text(buf, d);
    if (std::find_if(buf, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    out.append(buf, end);
}

// One cell of the current row as JSON text: integers and reals as numbers (a real that is not
// finite as null, a whole real with ".0"), text as a string (invalid UTF-8 replaced), a blob as
// an array of its bytes. The cell is read through its value (`sqlite3_column_value`): one call
// into the statement per cell, the value's own accessors after it. The connection is used by one
// thread at a time, the only condition under which SQLite lets a column's value be read so.
void append_value(std::string& out, sqlite3_value* v, int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        append_number(out, static_cast<std::int64_t>(sqlite3_value_int64(v)));
        return;
    case SQLITE_FLOAT:
        append_real(out, sqlite3_value_double(v));
        return;
    case SQLITE_TEXT: {
        std::string_view text(
            reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
        append_text(out, text);
        return;
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
        out += '[';
        for (int k = 0, n = sqlite3_value_bytes(v); k < n; ++k) {
            if (k > 0)
                out += ',';
            append_number(out, static_cast<unsigned>(p[k]));
        }
        out += ']';
        return;
    }
    default:
        out += "null";
    }
}

void append_column(std::string& out, sqlite3_stmt* stmt, int i)
{
    sqlite3_value* v = sqlite3_column_value(stmt, i);
    append_value(out, v, sqlite3_value_type(v));
}

// The length in UTF-16 code units of well-formed UTF-8, or none when it is not well-formed.
// Plain ASCII is counted 32 bytes at a time, then eight, then byte by byte.
std::optional<std::size_t> utf16_length(std::string_view text)
{
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto* p = text.data();
    const std::size_t n = text.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t w[4];
        if (i + 32 <= n) {
            std::memcpy(w, p + i, 32);
            if (((w[0] | w[1] | w[2] | w[3]) & highs) == 0) {
                i += 32;
                units += 32;
                continue;
            }
        }
        if (i + 8 <= n) {
            std::memcpy(w, p + i, 8);
            if ((w[0] & highs) == 0) {
                i += 8;
                units += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            ++i;
            ++units;
            continue;
        }
        char32_t cp = 0;
        const auto len = base::decode_utf8(text, i, cp);
        if (len == 0)
            return std::nullopt;
        i += len;
        units += cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

// Appends a number below 2^53 in the number code of the packed form: ASCII characters, the low
// 6 bits in a last one below 0x40, the higher bits 6 at a time in characters 0x40 + digit before
// it, the most significant first. ASCII text becomes a one-byte string in the page, made without
// decoding UTF-8: 10,000 reals took 0.13 ms to become a string so, against 0.47 ms as UTF-16 units
// of up to 15 bits written as UTF-8.
constexpr std::size_t kCodeMax = 9; // characters of a number below 2^54

// Writes the code at `p` and answers its end.
char* put_code(char* p, std::uint64_t v)
{
    if (v < 0x40) {
        *p = char(v);
        return p + 1;
    }
    char* const end = p + (std::bit_width(v) + 5) / 6;
    char* q = end;
    *--q = char(v & 0x3F);
    for (v >>= 6; v != 0; v >>= 6)
        *--q = char(0x40 | (v & 0x3F));
    return end;
}

void append_code(std::string& out, std::uint64_t v)
{
    if (v < 0x40) {
        out += char(v);
        return;
    }
    char units[kCodeMax];
    out.append(units, put_code(units, v));
}

// The numbers given by `each(put)` in the number code, written in place: `put` for each number,
// at most `count` of them.
template <class Each> std::string codes(std::size_t count, Each&& each)
{
    std::string out;
    out.resize_and_overwrite(count * kCodeMax, [&](char* p, std::size_t) {
        char* at = p;
        each([&](std::uint64_t v) { at = put_code(at, v); });
        return static_cast<std::size_t>(at - p);
    });
    return out;
}

// Parts of the packed form from this size on are handed over rather than copied out.
constexpr std::size_t kHandOver = 64 * 1024;

// Integers a page reads exactly from the number code: zigzag-coded they stay below 2^53.
constexpr std::int64_t kCodedIntLimit = std::int64_t(1) << 52;

// The rows in the packed form (`Databases::select_packed`), written one cell at a time. Per
// column: the JSON values of the cells that are not text, or an all-integer column in the number
// code, or an all-real column as the bits of each real in the number code (finite reals only:
// the other forms write the rest as null), and the text cells one after another with their lengths in UTF-16 code units (number
// code); a column that holds both kinds also lists the rows of its text cells.
//
// As with the JSON forms, the parts are written into buffers the thread keeps from call to call
// and copied out once, each at its size: growing fresh strings cost more than SQLite's own
// reading (copies and page faults). A large part is handed over instead and its buffer made again
// at its size. Buffers grown past 4 MiB in all are let go after the call. Every text is
// well-formed UTF-8.
class PackedRows {
public:
    PackedRows() { m_header.clear(); }
    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;
    ~PackedRows()
    {
        std::size_t kept = m_header.capacity();
        for (const auto& c : m_scratch)
            kept += c.values.capacity() + c.at.capacity() + c.run.capacity() +
                (c.ints.capacity() + c.reals.capacity() + c.lens.capacity()) * 8;
        if (kept > 4 * 1024 * 1024) {
            std::string().swap(m_header);
            std::vector<Column>().swap(m_scratch);
        }
    }

    void begin_block(sqlite3_stmt* stmt, int columns)
    {
        if (!m_header.empty())
            m_header += ',';
        m_header += "{\"columns\":[";
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                m_header += ',';
            const char* name = sqlite3_column_name(stmt, i);
            append_text(m_header, name ? name : "");
        }
        m_header += "],";
        m_columns = static_cast<std::size_t>(columns);
        if (m_scratch.size() < m_columns)
            m_scratch.resize(m_columns);
        for (std::size_t i = 0; i < m_columns; ++i)
            m_scratch[i].clear();
        m_rows = 0;
    }

    void add_row(sqlite3_stmt* stmt)
    {
        for (std::size_t i = 0; i < m_columns; ++i)
            add_cell(m_scratch[i], stmt, static_cast<int>(i));
        ++m_rows;
    }

    void end_block()
    {
        m_header += "\"rows\":";
        append_number(m_header, m_rows);
        m_header += ",\"cols\":[";
        for (std::size_t i = 0; i < m_columns; ++i) {
            auto& c = m_scratch[i];
            m_header += i > 0 ? ",{" : "{";
            if (c.texts == 0 && c.kind == Column::Ints) {
                next_text("\"ints\":") = codes(c.ints.size(), [&](auto put) {
                    for (const auto n : c.ints)
                        put(n < 0 ? (std::uint64_t(-n) << 1) - 1 : std::uint64_t(n) << 1);
                });
                m_header += '}';
                continue;
            }
            if (c.texts == 0 && c.kind == Column::Reals) {
                // Each real's bits as two numbers, the high 32 bits first.
                next_text("\"reals\":") = codes(c.reals.size() * 2, [&](auto put) {
                    for (const auto d : c.reals) {
                        const auto bits = std::bit_cast<std::uint64_t>(d);
                        put(bits >> 32);
                        put(bits & 0xFFFFFFFFu);
                    }
                });
                m_header += '}';
                continue;
            }
            c.values_from_numbers();
            if (c.texts < m_rows) {
                m_header += "\"values\":[";
                m_header += c.values;
                m_header += c.texts > 0 ? "]," : "]";
            }
            if (c.texts > 0) {
                next_text("\"text\":") = Column::hand_over(c.run);
                if (c.texts < m_rows)
                    next_text(",\"at\":") = Column::hand_over(c.at);
                next_text(",\"lens\":") = codes(c.lens.size(), [&](auto put) {
                    for (const auto n : c.lens)
                        put(n);
                });
            }
            m_header += '}';
        }
        m_header += "]}";
    }

    // [the JSON text of the blocks, the texts the blocks name by number]
    [[nodiscard]] std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.reserve(m_texts.size() + 1);
        auto& header = out.emplace_back();
        header.reserve(m_header.size() + 2);
        header += '[';
        header += m_header;
        header += ']';
        for (auto& t : m_texts)
            out.push_back(std::move(t));
        return out;
    }

private:
    struct Column {
        std::string values; // JSON values of the cells that are not text, comma-separated
        // The cells so far, while they are all of one kind kept apart from the values: integers
        // a page reads exactly, or finite reals. A column starts as integers; a first cell that
        // is a real makes it one of reals.
        enum Kind { Ints, Reals, Values } kind {Ints};
        std::vector<std::int64_t> ints;
        std::vector<double> reals;
        std::vector<std::uint64_t> lens; // UTF-16 lengths of the text cells
        std::string at; // rows of the text cells once a cell is not text, number code
        std::string run; // the text cells
        std::size_t texts {0};

        void clear()
        {
            values.clear();
            ints.clear();
            reals.clear();
            kind = Ints;
            lens.clear();
            at.clear();
            run.clear();
            texts = 0;
        }

        // A part as a text of the answer. A large one goes as it is, and the buffer is made again
        // at its size, so the next call neither copies it nor grows it by doubling; a small one is
        // copied out and its buffer kept.
        static std::string hand_over(std::string& part)
        {
            if (part.size() < kHandOver)
                return part;
            const auto size = part.size();
            std::string out = std::move(part);
            part = std::string();
            part.reserve(size);
            return out;
        }

        // The numbers kept so far become JSON values; the cells after them are written as values.
        void values_from_numbers()
        {
            if (kind == Values)
                return;
            kind = Values;
            for (const auto n : ints) {
                if (!values.empty())
                    values += ',';
                append_number(values, n);
            }
            for (const auto d : reals) {
                if (!values.empty())
                    values += ',';
                append_real(values, d);
            }
            ints.clear();
            reals.clear();
        }
    };

    // Names the next text in the header after `key` and answers it, empty.
    std::string& next_text(std::string_view key)
    {
        m_header += key;
        append_number(m_header, m_texts.size() + 1);
        return m_texts.emplace_back();
    }

    void add_cell(Column& c, sqlite3_stmt* stmt, int i)
    {
        sqlite3_value* v = sqlite3_column_value(stmt, i);
        const int type = sqlite3_value_type(v);
        if (type != SQLITE_TEXT) {
            if (c.texts == 0 && c.kind == Column::Ints && type == SQLITE_INTEGER) {
                const auto n = static_cast<std::int64_t>(sqlite3_value_int64(v));
                if (n >= -kCodedIntLimit && n < kCodedIntLimit) {
                    c.ints.push_back(n);
                    return;
                }
            }
            if (c.texts == 0 && type == SQLITE_FLOAT &&
                (c.kind == Column::Reals || (c.kind == Column::Ints && c.ints.empty()))) {
                const double d = sqlite3_value_double(v);
                if (std::isfinite(d)) {
                    c.kind = Column::Reals;
                    c.reals.push_back(d);
                    return;
                }
            }
            c.values_from_numbers();
            if (c.texts > 0 && c.texts == m_rows) {
                for (std::size_t r = 0; r < m_rows; ++r)
                    append_code(c.at, r);
            }
            if (!c.values.empty())
                c.values += ',';
            append_value(c.values, v, type);
            return;
        }
        std::string_view text(
            reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<std::size_t>(sqlite3_value_bytes(v)));
        auto units = utf16_length(text);
        std::string replaced;
        if (!units) {
            replaced = base::lossy_utf8(text);
            text = replaced;
            units = utf16_length(text);
        }
        if (c.texts < m_rows)
            append_code(c.at, m_rows); // the rows of text cells matter once a cell is not text
        c.lens.push_back(*units);
        c.run += text;
        ++c.texts;
    }

    // One writer at a time per thread: a call's rows are written before it returns.
    static inline thread_local std::string m_header;
    static inline thread_local std::vector<Column> m_scratch;
    std::size_t m_columns {0};
    std::vector<std::string> m_texts;
    std::size_t m_rows {0};
};

struct Outcome {
    std::int64_t rows_affected {0};
    std::int64_t last_insert_id {0};
    std::string rows; // JSON text of the rows in the asked shape
    std::vector<std::string> packed; // the packed form
};

enum class Collect { None, Objects, Columns, Packed };

// Runs every statement of `query` in order; the first failure ends the call.
std::expected<Outcome, std::string> run(sqlite3* db, std::string_view query, const json& values, Collect collect)
{
    Outcome out;
    // The rows are written into a buffer that the thread keeps from call to call and copied out
    // once at the end: a fresh string grown by doubling copied and faulted in a large answer
    // about three times over. A buffer grown past 4 MiB is let go after its call.
    thread_local std::string buffer;
    std::string& rows = buffer;
    rows.clear();
    struct Trim {
        std::string& text;
        ~Trim()
        {
            if (text.capacity() > 4 * 1024 * 1024)
                std::string().swap(text);
        }
    } trim {rows};
    if (collect == Collect::Objects || collect == Collect::Columns)
        rows = "[";
    PackedRows packed;
    bool first_row = true;
    sqlite3_set_last_insert_rowid(db, 0);
    const char* tail = query.data();
    const char* end = query.data() + query.size();
    // Per column its key as JSON text, with the colon. A name given twice is written twice: a JSON
    // reader keeps the first position and the last value, as assigning the keys in order does.
    std::vector<std::string> keys;
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), 0, &raw, &next) != SQLITE_OK)
            return std::unexpected(sqlite_error(db));
        StmtPtr stmt(raw);
        tail = next;
        if (!stmt)
            continue; // blank text or a comment
        if (auto bound = bind_values(db, stmt.get(), values); !bound)
            return std::unexpected(bound.error());
        auto before = sqlite3_total_changes64(db);
        int columns = sqlite3_column_count(stmt.get());
        if (collect == Collect::Objects) {
            keys.assign(static_cast<std::size_t>(columns), std::string());
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(stmt.get(), i);
                append_text(keys[static_cast<std::size_t>(i)], name ? name : "");
                keys[static_cast<std::size_t>(i)] += ':';
            }
        }
        // Columns: the statement's block is opened at its first row, so a statement without
        // rows adds nothing.
        bool block_open = false;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            if (collect == Collect::None)
                continue;
            if (collect == Collect::Packed) {
                if (!block_open)
                    packed.begin_block(stmt.get(), columns);
                block_open = true;
                packed.add_row(stmt.get());
                continue;
            }
            if (collect == Collect::Columns) {
                if (!block_open) {
                    rows += first_row ? "{\"columns\":[" : ",{\"columns\":[";
                    for (int i = 0; i < columns; ++i) {
                        if (i > 0)
                            rows += ',';
                        const char* name = sqlite3_column_name(stmt.get(), i);
                        append_text(rows, name ? name : "");
                    }
                    rows += "],\"rows\":[[";
                    block_open = true;
                } else {
                    rows += ",[";
                }
                first_row = false;
                for (int i = 0; i < columns; ++i) {
                    if (i > 0)
                        rows += ',';
                    append_column(rows, stmt.get(), i);
                }
                rows += ']';
                continue;
            }
            rows += first_row ? "{" : ",{";
            first_row = false;
            for (int i = 0; i < columns; ++i) {
                if (i > 0)
                    rows += ',';
                rows += keys[static_cast<std::size_t>(i)];
                append_column(rows, stmt.get(), i);
            }
            rows += '}';
        }
        if (block_open && collect == Collect::Packed)
            packed.end_block();
        else if (block_open)
            rows += "]}";
        if (rc != SQLITE_DONE)
            return std::unexpected(sqlite_error(db));
        // sqlite3_changes keeps the count of the last changing statement, so only a statement
        // that changed rows (its own or through triggers) contributes.
        if (sqlite3_total_changes64(db) != before) {
            out.rows_affected += sqlite3_changes64(db);
            out.last_insert_id = sqlite3_last_insert_rowid(db);
        }
    }
    if (collect == Collect::Packed) {
        out.packed = packed.take();
    } else if (collect != Collect::None) {
        rows += ']';
        out.rows.assign(rows);
    }
    return out;
}

}

class Pool {
public:
    Pool(fs::path file, PoolOptions options)
        : m_file(std::move(file))
        , m_options(options)
    { }

    // A connection for one call; it goes back (or is closed) when the lease ends.
    class Lease {
    public:
        Lease(std::shared_ptr<Pool> pool, DbPtr db)
            : m_pool(std::move(pool))
            , m_db(std::move(db))
        { }
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease()
        {
            if (m_pool)
                m_pool->release(std::move(m_db));
        }
        [[nodiscard]] sqlite3* get() const { return m_db.get(); }

    private:
        std::shared_ptr<Pool> m_pool;
        DbPtr m_db;
    };

    static std::expected<Lease, std::string> acquire(const std::shared_ptr<Pool>& pool)
    {
        std::unique_lock lock(pool->m_mutex);
        auto deadline = std::chrono::steady_clock::now() + pool->m_options.acquire_timeout;
        while (true) {
            if (pool->m_closed)
                return std::unexpected(std::string("the database was closed"));
            if (!pool->m_idle.empty()) {
                auto db = std::move(pool->m_idle.back());
                pool->m_idle.pop_back();
                return Lease(pool, std::move(db));
            }
            if (pool->m_open < pool->m_options.max_connections) {
                ++pool->m_open;
                lock.unlock();
                auto db = open_connection(pool->m_file, pool->m_options);
                if (!db) {
                    std::lock_guard again(pool->m_mutex);
                    --pool->m_open;
                    pool->m_cv.notify_one();
                    return std::unexpected(db.error());
                }
                return Lease(pool, std::move(*db));
            }
            if (pool->m_cv.wait_until(lock, deadline) == std::cv_status::timeout && pool->m_idle.empty() &&
                pool->m_open >= pool->m_options.max_connections)
                return std::unexpected(std::string("timed out waiting for a free database connection"));
        }
    }

    // The most recently used connection when every open one is idle (no call of this database is
    // running); nothing otherwise. Never opens one.
    static std::optional<Lease> acquire_free(const std::shared_ptr<Pool>& pool)
    {
        std::lock_guard lock(pool->m_mutex);
        if (pool->m_closed || pool->m_idle.empty() || pool->m_idle.size() != pool->m_open)
            return std::nullopt;
        auto db = std::move(pool->m_idle.back());
        pool->m_idle.pop_back();
        return Lease(pool, std::move(db));
    }

    // The connection last found to have no virtual table in its schemas (temp included); any call
    // run the usual way may change a schema, so it forgets.
    std::atomic<sqlite3*> plain_schema {nullptr};

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_open -= m_idle.size();
        m_idle.clear();
        m_cv.notify_all();
    }

    [[nodiscard]] const fs::path& file() const { return m_file; }
    [[nodiscard]] std::chrono::milliseconds busy_timeout() const { return m_options.busy_timeout; }

private:
    void release(DbPtr db)
    {
        // A failed script leaves its transaction open; another call on this connection would
        // otherwise write inside it and have its work rolled back later.
        if (db && !sqlite3_get_autocommit(db.get())) {
            if (sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK ||
                !sqlite3_get_autocommit(db.get())) {
                spdlog::warn("[sql] could not roll back an open transaction; closing the connection");
                db.reset();
            }
        }
        std::lock_guard lock(m_mutex);
        if (db && !m_closed)
            m_idle.push_back(std::move(db));
        else
            --m_open;
        m_cv.notify_one();
    }

    fs::path m_file;
    PoolOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<DbPtr> m_idle;
    std::size_t m_open {0};
    bool m_closed {false};
};

namespace {

template <class F>
auto with_connection(const std::shared_ptr<Pool>& pool, std::string_view db, F&& f) -> std::invoke_result_t<F, sqlite3*>
{
    if (!pool)
        return std::unexpected(fmt::format("database {} not loaded", db));
    auto lease = Pool::acquire(pool);
    if (!lease)
        return std::unexpected(lease.error());
    pool->plain_schema.store(nullptr);
    auto result = f(lease->get());
    if (result && !sqlite3_get_autocommit(lease->get()))
        return std::unexpected(std::string(
            "a call must not leave a transaction open: it was rolled back (send BEGIN and COMMIT in one execute)"));
    return result;
}

// What a statement run at once may do: read ordinary tables and views, call functions, recurse.
// Anything else (writes, transactions, pragmas, schema changes) is denied at prepare, and so is
// printf (format): past the lowered length limit it answers NULL where every other function fails.
int quick_authorizer(void*, int action, const char*, const char* function, const char*, const char*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return function && (sqlite3_stricmp(function, "printf") == 0 || sqlite3_stricmp(function, "format") == 0)
            ? SQLITE_DENY
            : SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

int quick_deadline(void* until)
{
    return std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(until) ? 1 : 0;
}

// Whether the connection's schemas hold no virtual table: one step of a virtual table (a
// full-text match) may take long, where every other step is short.
bool plain_schema(sqlite3* db)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db,
            "SELECT 1 FROM sqlite_schema WHERE sql LIKE 'create virtual%' UNION ALL "
            "SELECT 1 FROM sqlite_temp_schema WHERE sql LIKE 'create virtual%' LIMIT 1",
            -1, &raw, nullptr) != SQLITE_OK)
        return false;
    StmtPtr stmt(raw);
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// The rows of a read run at once on an idle connection, within the quick bounds; nothing when it
// is not such a read or does not finish within them (the connection is left as it was).
std::optional<Outcome> run_now(
    const std::shared_ptr<Pool>& pool, std::string_view query, const json& values, Collect collect)
{
    if (!pool)
        return std::nullopt;
    auto lease = Pool::acquire_free(pool);
    if (!lease)
        return std::nullopt;
    sqlite3* db = lease->get();
    if (pool->plain_schema.load() != db) {
        if (!plain_schema(db))
            return std::nullopt;
        pool->plain_schema.store(db);
    }
    auto until = std::chrono::steady_clock::now() + Databases::kQuickRun;
    struct Bounds {
        sqlite3* db;
        int length;
        std::chrono::milliseconds busy;
        Bounds(sqlite3* d, std::chrono::steady_clock::time_point* until, std::chrono::milliseconds busy_timeout)
            : db(d)
            , length(sqlite3_limit(d, SQLITE_LIMIT_LENGTH, int(Databases::kQuickValue)))
            , busy(busy_timeout)
        {
            sqlite3_busy_timeout(db, 0);
            sqlite3_set_authorizer(db, quick_authorizer, nullptr);
            sqlite3_progress_handler(db, 50, quick_deadline, until);
        }
        ~Bounds()
        {
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            sqlite3_set_authorizer(db, nullptr, nullptr);
            sqlite3_busy_timeout(db, static_cast<int>(busy.count()));
            sqlite3_limit(db, SQLITE_LIMIT_LENGTH, length);
        }
    } bounds(db, &until, pool->busy_timeout());
    auto out = run(db, query, values, collect);
    if (!out || !sqlite3_get_autocommit(db))
        return std::nullopt;
    std::size_t size = out->rows.size();
    for (const auto& text : out->packed)
        size += text.size();
    if (size > Databases::kQuickAnswer)
        return std::nullopt;
    return std::move(*out);
}

}

Databases::Databases(fs::path folder, PoolOptions options)
    : m_folder(std::move(folder))
    , m_options(options)
{ }

Databases::~Databases()
{
    close(std::nullopt);
}

std::expected<std::string, std::string> Databases::load(std::string_view db)
{
    auto name = file_name(db);
    if (!name)
        return std::unexpected(name.error());
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (ec)
        return std::unexpected(fmt::format("unable to create the folder {}: {}", m_folder.string(), ec.message()));
    auto file = m_folder / *name;
    bool fresh = !fs::exists(file, ec);
    auto pool = std::make_shared<Pool>(file, m_options);
    {
        // Opening one connection now surfaces a file that cannot be made or opened.
        auto lease = Pool::acquire(pool);
        if (!lease)
            return std::unexpected(lease.error());
        if (fresh && sqlite3_exec(lease->get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::unexpected(sqlite_error(lease->get()));
    }
    std::shared_ptr<Pool> old;
    {
        std::lock_guard lock(m_mutex);
        auto [it, inserted] = m_pools.try_emplace(std::string(db), pool);
        if (!inserted) {
            old = std::move(it->second);
            it->second = pool;
        }
    }
    if (old)
        old->close();
    return std::string(db);
}

std::shared_ptr<Pool> Databases::pool(std::string_view db) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_pools.find(db);
    return it == m_pools.end() ? nullptr : it->second;
}

std::expected<ojson, std::string> Databases::execute(std::string_view db, std::string_view query, const json& values)
{
    return with_connection(pool(db), db, [&](sqlite3* conn) -> std::expected<ojson, std::string> {
        auto out = run(conn, query, values, Collect::None);
        if (!out)
            return std::unexpected(out.error());
        return ojson::array({out->rows_affected, out->last_insert_id});
    });
}

std::expected<std::string, std::string> Databases::select(
    std::string_view db, std::string_view query, const json& values, RowShape shape)
{
    return with_connection(pool(db), db, [&](sqlite3* conn) -> std::expected<std::string, std::string> {
        auto out = run(conn, query, values, shape == RowShape::Columns ? Collect::Columns : Collect::Objects);
        if (!out)
            return std::unexpected(out.error());
        return std::move(out->rows);
    });
}

std::expected<std::vector<std::string>, std::string> Databases::select_packed(
    std::string_view db, std::string_view query, const json& values)
{
    return with_connection(pool(db), db, [&](sqlite3* conn) -> std::expected<std::vector<std::string>, std::string> {
        auto out = run(conn, query, values, Collect::Packed);
        if (!out)
            return std::unexpected(out.error());
        return std::move(out->packed);
    });
}

std::optional<std::string> Databases::select_now(
    std::string_view db, std::string_view query, const json& values, RowShape shape)
{
    auto out = run_now(pool(db), query, values, shape == RowShape::Columns ? Collect::Columns : Collect::Objects);
    if (!out)
        return std::nullopt;
    return std::move(out->rows);
}

std::optional<std::vector<std::string>> Databases::select_packed_now(
    std::string_view db, std::string_view query, const json& values)
{
    auto out = run_now(pool(db), query, values, Collect::Packed);
    if (!out)
        return std::nullopt;
    return std::move(out->packed);
}

bool Databases::close(std::optional<std::string_view> db)
{
    std::vector<std::shared_ptr<Pool>> closing;
    {
        std::lock_guard lock(m_mutex);
        if (!db) {
            for (auto& [_, p] : m_pools)
                closing.push_back(std::move(p));
            m_pools.clear();
        } else if (auto it = m_pools.find(*db); it != m_pools.end()) {
            closing.push_back(std::move(it->second));
            m_pools.erase(it);
        } else {
            return false;
        }
    }
    for (auto& p : closing)
        p->close();
    return true;
}

}
