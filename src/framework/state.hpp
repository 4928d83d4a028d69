#pragma once
// The typed state registry: one shared value per type, registered once (normally during
// start-up), looked up by type. A command that needs a state that is not registered is refused
// by the dispatcher before its handler runs.
//
// Threads: every member is safe from any thread. Values are shared by reference count, so a
// value looked up stays alive for as long as its caller holds it.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace app_lib::framework {

// A process-unique key per type. Works with incomplete types, so a command table can name a
// state whose module only forward-declares it.
using StateKey = const void*;
template <class T> struct StateKeyOf {
    static constexpr char tag {};
};
template <class T> [[nodiscard]] constexpr StateKey state_key()
{
    return &StateKeyOf<T>::tag;
}

class StateRegistry {
public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;

    // Registers `value` for type T. The first registration wins: answers false (and keeps the
    // earlier value) when T is already registered, or when `value` is null.
    template <class T> bool manage(std::shared_ptr<T> value)
    {
        return put(state_key<T>(), std::static_pointer_cast<void>(std::move(value)));
    }

    // The value registered for T, or null.
    template <class T> [[nodiscard]] std::shared_ptr<T> try_get() const
    {
        return std::static_pointer_cast<T>(find(state_key<T>()));
    }

    template <class T> [[nodiscard]] bool contains() const { return contains(state_key<T>()); }
    [[nodiscard]] bool contains(StateKey key) const { return find(key) != nullptr; }

private:
    bool put(StateKey key, std::shared_ptr<void> value);
    [[nodiscard]] std::shared_ptr<void> find(StateKey key) const;

    mutable std::shared_mutex m_mutex;
    std::unordered_map<StateKey, std::shared_ptr<void>> m_values;
};

}
