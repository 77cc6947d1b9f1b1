#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/clock.h"
#include "base/json.h"
#include "net/online.h"
#include "sim/physics/trigrid.h"

using namespace qz;

TEST(Online, IdOf) {
    const std::pair<Json, std::string> casos[] = {
        {Json(3.0), "3.0"}, {Json(), ""},         {Json("abc"), "abc"},
        {Json(12), "12"},   {Json(true), "true"}, {Json::parse(R"([1,"b"])"), R"([1,"b"])"}};
    for (const auto& [v, esperado] : casos)
        EXPECT_EQ(online::id_of(v), esperado) << v.dump();
}

TEST(Online, KitSlots) {
    using K = std::array<std::string, 4>;
    const K padrao = {"k5", "m7", "k400", "508001"};
    EXPECT_EQ(online::kit_slots(Json("a")), padrao);
    EXPECT_EQ(online::kit_slots(Json()), padrao);
    EXPECT_EQ(online::kit_slots(Json::parse(R"(["a",null,"","b"])")), (K{"a", "m7", "k400", "b"}));
    EXPECT_EQ(online::kit_slots(Json::parse(R"(["null"])")), padrao);
    EXPECT_EQ(online::kit_slots(Json::parse(R"([7,"x",3,4,5,6])")), (K{"7", "x", "3", "4"}));
}

TEST(Online, Percentile) {
    const std::vector<double> s = {5, 1, 3};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> casos[] = {{0, 1},  {0.75, 5}, {1, 0},  {0.5, 3},
                                               {-2, 1}, {2, 0},    {nan, 1}};
    for (auto [q, esperado] : casos)
        EXPECT_EQ(online::pct(s, q), esperado) << q;
    EXPECT_EQ(online::pct({}, 0.5), 0);
    // A bad sample sorts last instead of breaking the order.
    EXPECT_EQ(online::pct({nan, 2, 1}, 0), 1);
    EXPECT_EQ(online::pct({nan, 2, 1}, 0.34), 2);
}

TEST(Online, WallClockMilliseconds) {
    clock::set_wall([] { return 1700000000.1239; });
    EXPECT_EQ(online::ts_ms(), 1700000000123u);
    clock::set_wall([] { return -5.0; });
    EXPECT_EQ(online::ts_ms(), 0u);
    clock::set_wall({});
    EXPECT_GT(online::ts_ms(), 1700000000000u);
}

TEST(Online, BalanceFactor) {
    struct Caso {
        const char* classe;
        float v, esperado;
    };
    const Caso casos[] = {
        {"Sniper", 200, 110.0f / 240.0f},
        {"sniper", 50, 1},
        {"SniperRifle", 0, 1},
        {"sniper", -3, 1},
        {"AssaultRifle", 0, 0.75f},
        {"assultrifle", 0, 0.75f},
        {"ASSULTRIFLE3", 0, 0.75f},
        {"assultrifle2", 0, 1},
        {"rifle", 1, 1},
        {"MG", 0, 0.7f},
        {"dualsmg", 0, 0.8f},
        {"DualShotgun", 0, 0.6f},
        {"cic", 0, 0.75f},
        {"", 0, 1},
    };
    for (const Caso& c : casos)
        EXPECT_FLOAT_EQ(online::bal_mul(c.classe, c.v), c.esperado) << c.classe << " " << c.v;
}

TEST(Online, RayTestOverTheGrid) {
    physics::TriGrid g(4.0f, 400);
    // A floor square at y = 0 from -10 to 10.
    const float chao[] = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, -10, 10, 0, 10, -10, 0, 10};
    g.add_tris(chao);
    online::RayTest t = online::ray_test(g);
    auto d = t({1, 5, 1}, {0, -1, 0}, 100);
    ASSERT_TRUE(d);
    EXPECT_FLOAT_EQ(*d, 5);
    EXPECT_FALSE(t({1, 5, 1}, {0, -1, 0}, 4)); // beyond the maximum
    EXPECT_FALSE(t({1, 5, 1}, {0, 1, 0}, 100));
    EXPECT_FALSE(t({50, 5, 1}, {0, -1, 0}, 100));
}
