/*
 * Keeps the type-keyed values in a map behind a reader-writer lock, so lookups can overlap.
 */
#include "framework/state.hpp"

namespace app_lib::framework {

bool StateRegistry::put(StateKey key, std::shared_ptr<void> value)
{
    // A stored null would look unregistered to `find` yet block a later registration.
    if (!value)
        return false;
    std::unique_lock lock(m_mutex);
    return m_values.try_emplace(key, std::move(value)).second;
}

std::shared_ptr<void> StateRegistry::find(StateKey key) const
{
    std::shared_lock lock(m_mutex);
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : it->second;
}

}
