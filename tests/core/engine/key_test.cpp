/*
 * Pins Engine::Key to fixed results, so a change in how keys are made cannot go unnoticed.
 */
#include "core/engine/engine.h"

#include <gtest/gtest.h>

using namespace Tarrow::Core;

TEST(EngineKey, KnownValues) {
    EXPECT_EQ(Engine::Key("abc", nullptr), "248fba19ec7473");
    EXPECT_EQ(Engine::Key(nullptr), "6adf97f83acf64");
    EXPECT_EQ(Engine::Key("None"), "6adf97f83acf64");
    // Both calls join to "a|b|c", so they share one key.
    EXPECT_EQ(Engine::Key("a|b", "c"), "2e077b3ec5932a");
    EXPECT_EQ(Engine::Key("a", "b|c"), "2e077b3ec5932a");
    EXPECT_EQ(Engine::Key(Str(), std::optional<std::string>()), Engine::Key("None", "None"));
    EXPECT_EQ(Engine::Key(int64_t{-42}, "x"), Engine::Key("-42", "x"));
}
