/*
 * Finds workspace files by walking folders breadth first and testing each visible file's
 * lower-cased name, then its lower-cased relative path. `find_workspace_files` takes a call
 * number, prepares the forms, fixes the deadline and hands all of it to `find_files`. The walk and
 * `begin_find` share one locked map: a number that is no longer its window's latest ends the walk
 * before the next folder is read. So a number has to come from `begin_find` first, or the walk
 * stops at once with an empty, truncated list.
 */
#include "desktop/workspace/finder.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "base/text.hpp"
#include "desktop/workspace/paths.hpp"
#include "desktop/workspace/walk.hpp"

namespace app_lib::desktop::workspace {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_find_generation {0};

struct FindRuns {
    std::mutex mutex;
    std::map<std::string, std::uint64_t> latest;
};

FindRuns& find_runs()
{
    static FindRuns runs;
    return runs;
}

bool current(const std::string& window, std::uint64_t call)
{
    // The lock covers this one lookup and no file work, so walks of different windows do not hold
    // each other up.
    auto& runs = find_runs();
    std::lock_guard lock(runs.mutex);
    const auto it = runs.latest.find(window);
    return it != runs.latest.end() && it->second == call;
}

// Full lower-casing, with an ASCII fast path.
void lower_into(std::string_view text, std::string& out)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = base::lower(text);
            return;
        }
    }
    out.assign(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
}

// A plain substring test: the forms must already be lower-cased, as the text is.
bool contains_any(std::string_view text, const std::vector<std::string>& forms)
{
    for (const auto& f : forms) {
        if (text.find(f) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}

std::uint64_t begin_find(const std::string& window)
{
    // `fetch_add` returns the old value, so numbers start at 1 and are unique across all windows.
    const std::uint64_t call = g_find_generation.fetch_add(1) + 1;
    auto& runs = find_runs();
    std::lock_guard lock(runs.mutex);
    runs.latest[window] = call;
    return call;
}

std::vector<std::string> prepare_forms(const std::vector<std::string>& forms)
{
    std::vector<std::string> out;
    // The count runs over the input, so an empty form still uses up a slot: of five forms with the
    // first one empty, three come back.
    for (std::size_t k = 0; k < forms.size() && k < kFinderForms; ++k) {
        std::string form = base::is_utf8(forms[k]) ? forms[k] : base::lossy_utf8(forms[k]);
        form.resize(base::byte_at(form, kFinderFormChars));
        // An empty form is found in any text and would make every file a hit.
        if (!form.empty()) {
            out.push_back(std::move(form));
        }
    }
    return out;
}

FileList find_files(const fs::path& root, const std::vector<std::string>& forms, std::uint64_t limit,
    std::chrono::steady_clock::time_point deadline, const std::string& window, std::uint64_t call)
{
    std::vector<Entry> names;
    std::vector<Entry> paths;
    std::deque<std::pair<fs::path, std::string>> queue;
    queue.emplace_back(root, std::string());
    std::string lowered;
    bool truncated = false;
    bool done = false;
    while (!queue.empty() && !done) {
        if (std::chrono::steady_clock::now() >= deadline || !current(window, call)) {
            truncated = true;
            break;
        }
        // Moved out before the pop, which destroys the front element; the callback below still
        // needs both parts.
        auto [folder, rel] = std::move(queue.front());
        queue.pop_front();
        detail::read_folder(folder, [&](std::string_view name, detail::Type type) {
            if (!detail::visible(name)) {
                return true;
            }
            std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
            if (type == detail::Type::File) {
                lower_into(name, lowered);
                if (contains_any(lowered, forms)) {
                    names.push_back(
                        Entry {std::string(name), std::move(child), false, modified_ms(folder / std::string(name))});
                    if (names.size() >= limit) {
                        done = true;
                        return false;
                    }
                } else if (paths.size() < limit) {
                    lower_into(child, lowered);
                    if (contains_any(lowered, forms)) {
                        paths.push_back(Entry {
                            std::string(name), std::move(child), false, modified_ms(folder / std::string(name))});
                    }
                }
            } else if (type == detail::Type::Folder) {
                queue.emplace_back(folder / std::string(name), std::move(child));
            }
            return true;
        });
    }
    FileList out;
    out.truncated = truncated;
    out.files = std::move(names);
    // Path hits only fill the room that name hits left: with a limit of 200 and 150 name hits, at
    // most 50 are added.
    for (auto& e : paths) {
        if (out.files.size() >= limit) {
            break;
        }
        out.files.push_back(std::move(e));
    }
    return out;
}

FileList find_workspace_files(const fs::path& root, const std::string& window, const std::vector<std::string>& forms,
    std::optional<std::uint64_t> limit)
{
    // Taken before the check for empty forms, so clearing the search also stops the window's
    // running walk.
    const std::uint64_t call = begin_find(window);
    const auto prepared = prepare_forms(forms);
    // No limit gives 200, 0 becomes 1 and 9000 becomes 500.
    const std::uint64_t max = std::clamp<std::uint64_t>(limit.value_or(kFinderDefaultLimit), 1, kFinderMaxLimit);
    const auto deadline = std::chrono::steady_clock::now() + kFinderTime;
    if (prepared.empty()) {
        return {};
    }
    return find_files(root, prepared, max, deadline, window, call);
}

}
