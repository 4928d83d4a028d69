/*
 * Checks the registry that holds one shared value per C++ type. manage stores a value and tells
 * whether it did, while try_get returns the stored pointer or null. Lookups need nothing but the
 * type, and later values never replace the first, even when several threads register at once.
 */
#include "framework/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using app_lib::framework::StateRegistry;

struct Alpha {
    int value;
};
struct Beta {
    std::string text;
};
struct Incomplete; // never defined: lookups by type need no complete type

TEST(StateRegistry, OneValuePerTypeLookedUpByType)
{
    StateRegistry registry;
    EXPECT_EQ(registry.try_get<Alpha>(), nullptr);
    EXPECT_TRUE(registry.manage(std::make_shared<Alpha>(Alpha {7})));
    EXPECT_TRUE(registry.manage(std::make_shared<Beta>(Beta {"b"})));
    ASSERT_NE(registry.try_get<Alpha>(), nullptr);
    EXPECT_EQ(registry.try_get<Alpha>()->value, 7);
    EXPECT_EQ(registry.try_get<Beta>()->text, "b");
    EXPECT_FALSE(registry.contains<Incomplete>());
}

TEST(StateRegistry, FirstRegistrationWins)
{
    StateRegistry registry;
    auto first = std::make_shared<Alpha>(Alpha {1});
    EXPECT_TRUE(registry.manage(first));
    EXPECT_FALSE(registry.manage(std::make_shared<Alpha>(Alpha {2})));
    // Compares the pointers, so the very object registered first must come back, not a copy of it.
    EXPECT_EQ(registry.try_get<Alpha>(), first);
    EXPECT_FALSE(registry.manage(std::shared_ptr<Beta>())); // null is not registered
    EXPECT_FALSE(registry.contains<Beta>());
}

TEST(StateRegistry, SharedAcrossThreads)
{
    StateRegistry registry;
    std::vector<std::thread> threads;
    std::atomic<int> seen {0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // One of the eight threads wins. Each must find a value right after its own manage,
            // whether it stored that value or was refused.
            registry.manage(std::make_shared<Alpha>(Alpha {i}));
            if (registry.try_get<Alpha>())
                ++seen;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen.load(), 8);
    // Any thread may have won, so any value from 0 to 7 is right.
    auto v = registry.try_get<Alpha>()->value;
    EXPECT_TRUE(v >= 0 && v < 8);
}

}
