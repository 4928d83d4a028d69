#include "framework/plugins/sql/sql_plugin.hpp"

#include "framework/plugins/common.hpp"
#include "framework/thread.hpp"

namespace app_lib::framework::plugins::sql {
namespace {

// Query texts remembered as not quick, at most; and how many calls of one skip the attempt.
constexpr std::size_t kRemembered = 256;
constexpr unsigned kSkipped = 16;

// The bound values, read where they are in the arguments.
std::expected<const nlohmann::json*, std::string> values_of(const nlohmann::json& args)
{
    static const nlohmann::json none = nlohmann::json::array();
    auto it = args.find("values");
    if (it == args.end() || it->is_null())
        return &none;
    if (!it->is_array())
        return std::unexpected(std::string("invalid arguments: values must be a list"));
    return &*it;
}

}

SqlPlugin::SqlPlugin(std::shared_ptr<Databases> databases, Runtime& runtime)
    : m_databases(std::move(databases))
    , m_runtime(runtime)
{ }

void SqlPlugin::handle(std::string_view command, IpcRequest&& request, Responder&& responder)
{
    // A read run here skips the hop to a worker and back (about 0.1 ms of a 0.4 ms call). Only
    // while no call is on a worker: a read never overtakes a write the page sent before it.
    if (command == "select" && is_ui_thread() && m_on_workers.load(std::memory_order_acquire) == 0) {
        if (auto reply = select_now(request)) {
            responder.resolve(std::move(*reply));
            return;
        }
    }
    m_on_workers.fetch_add(1, std::memory_order_acq_rel);
    settle_on_worker(m_runtime, command, std::move(request), std::move(responder),
        [this](std::string_view cmd, const IpcRequest& r) {
            auto reply = run(cmd, r);
            m_on_workers.fetch_sub(1, std::memory_order_acq_rel);
            return reply;
        });
}

std::optional<Reply> SqlPlugin::select_now(const IpcRequest& request)
{
    auto args = json_args(request);
    if (!args)
        return std::nullopt;
    auto db = optional_text(*args, "db");
    auto query = optional_text(*args, "query");
    auto values = values_of(*args);
    if (!db || !query || !values)
        return std::nullopt;
    if (auto it = m_not_quick.find(*query); it != m_not_quick.end()) {
        if (--it->second == 0)
            m_not_quick.erase(it);
        return std::nullopt;
    }
    std::optional<Reply> reply;
    const auto shape = optional_text(*args, "shape");
    if (shape == "packed") {
        if (auto texts = m_databases->select_packed_now(*db, *query, **values))
            reply = Reply(TextList {std::move(*texts), true});
    } else if (auto rows = m_databases->select_now(*db, *query, **values,
                   shape == "columns" ? Databases::RowShape::Columns : Databases::RowShape::Objects)) {
        reply = Reply(JsonText {std::move(*rows)});
    }
    if (!reply) {
        if (m_not_quick.size() >= kRemembered)
            m_not_quick.clear();
        m_not_quick[*query] = kSkipped;
    }
    return reply;
}

std::expected<Reply, std::string> SqlPlugin::run(std::string_view command, const IpcRequest& request)
{
    auto args = json_args(request);
    if (!args)
        return std::unexpected(args.error());
    if (command == "close") {
        auto db = optional_text(*args, "db");
        return Json(m_databases->close(db ? std::optional<std::string_view>(*db) : std::nullopt));
    }
    auto db = text_arg(*args, "db");
    if (!db)
        return std::unexpected(db.error());
    if (command == "load") {
        auto handle = m_databases->load(*db);
        if (!handle)
            return std::unexpected(handle.error());
        return Json(*handle);
    }
    if (command != "execute" && command != "select")
        return std::unexpected(unknown_command("sql", command));
    auto query = text_arg(*args, "query");
    if (!query)
        return std::unexpected(query.error());
    auto values = values_of(*args);
    if (!values)
        return std::unexpected(values.error());
    if (command == "select") {
        // The interface's client asks for the packed form and makes the row objects itself.
        if (optional_text(*args, "shape") == "packed") {
            auto texts = m_databases->select_packed(*db, *query, **values);
            if (!texts)
                return std::unexpected(texts.error());
            // The writer replaces ill-formed UTF-8 in every text it makes.
            return Reply(TextList {std::move(*texts), true});
        }
        const auto shape = optional_text(*args, "shape") == "columns" ? Databases::RowShape::Columns
                                                                       : Databases::RowShape::Objects;
        auto rows = m_databases->select(*db, *query, **values, shape);
        if (!rows)
            return std::unexpected(rows.error());
        return Reply(JsonText {std::move(*rows)});
    }
    auto out = m_databases->execute(*db, *query, **values);
    if (!out)
        return std::unexpected(out.error());
    return Reply(std::move(*out));
}

}
