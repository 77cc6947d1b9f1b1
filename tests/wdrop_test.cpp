// Weapons on the ground: what a server drop message puts there, the lenient id reader, removal.
#include <gtest/gtest.h>

#include <limits>

#include "base/json.h"
#include "base/settings.h"
#include "content/wdrop.h"

using namespace qz;

namespace {

// The two ends of the signed 64-bit range, where the Num cases expect a number too large or too
// small to stop rather than wrap or be refused.
constexpr int64_t max64 = std::numeric_limits<int64_t>::max();
constexpr int64_t min64 = std::numeric_limits<int64_t>::min();

// An item as the table writes it: id, weapon, class, position, expiry.
struct Esperado {
    int64_t id, weapon, class_;
    // Expiry is a point in time on the same clock as the 100 passed to add, not a duration.
    float x, y, z, expiry;
};

} // namespace

// Every message is added at time 100, so a row without a usable "ttl" expires at 115 and "ttl": 30
// gives 130; a "ttl" sent as text or too big for a float falls back to 115. A "p" that is not an
// array of exactly three refuses the item, but a bad coordinate inside a good array only becomes
// 0. In these rows the class equals the weapon divided by 100000, cut toward zero: 4012345 gives
// 40.
TEST(Wdrop, AddFromServerMessages) {
    struct Caso {
        const char* msg;
        // No value means that add must leave the list empty.
        std::optional<Esperado> item;
    } casos[] = {
        {R"({"id": "17", "w": 103004, "p": [1, 2, 3]})", Esperado{17, 103004, 1, 1, 2, 3, 115}},
        {R"({"id": 5, "w": "4012345", "p": [0, 0, 0]})", Esperado{5, 4012345, 40, 0, 0, 0, 115}},
        // The remainder is taken on the signed value.
        {R"({"id": 5, "w": -4012345, "p": [0, 0, 0]})", Esperado{5, -4012345, -40, 0, 0, 0, 115}},
        {R"({"id": 5, "w": 103004, "p": [1, 2]})", std::nullopt},
        {R"({"id": 5, "w": 103004, "p": [1, 2, 3, 4]})", std::nullopt},
        {R"({"id": 5, "w": 103004, "p": {"x": 1}})", std::nullopt},
        {R"({"id": 5, "w": 103004})", std::nullopt},
        {R"({"id": 5, "w": 103004, "p": [1, "x", 3]})", Esperado{5, 103004, 1, 1, 0, 3, 115}},
        {R"({"id": 5, "w": 103004, "p": [1e39, null, -2.5]})",
         Esperado{5, 103004, 1, 0, 0, -2.5f, 115}},
        {R"({"id": 5, "w": 103004, "p": [0, 0, 0], "ttl": 30})",
         Esperado{5, 103004, 1, 0, 0, 0, 130}},
        {R"({"id": 5, "w": 103004, "p": [0, 0, 0], "ttl": "30"})",
         Esperado{5, 103004, 1, 0, 0, 0, 115}},
        {R"({"id": 5, "w": 103004, "p": [0, 0, 0], "ttl": 1e39})",
         Esperado{5, 103004, 1, 0, 0, 0, 115}},
        {R"({"id": 7.9, "w": 103004.5, "p": [0, 0, 0]})", Esperado{7, 103004, 1, 0, 0, 0, 115}},
        {R"({"w": 103004, "p": [0, 0, 0]})", std::nullopt},
        {R"({"id": "-", "w": 103004, "p": [0, 0, 0]})", std::nullopt},
        {R"({"id": 5, "w": "10300x", "p": [0, 0, 0]})", std::nullopt},
        {R"({"id": 5, "w": true, "p": [0, 0, 0]})", std::nullopt},
        {R"([5, 103004, [0, 0, 0]])", std::nullopt},
    };
    for (const auto& c : casos) {
        // A new list for each row: most rows reuse id 5, and a repeated id would add nothing.
        wdrop::Wdrop d;
        d.add(Json::parse(c.msg), 100.0f);
        if (!c.item) {
            EXPECT_TRUE(d.itens.empty()) << c.msg;
            continue;
        }
        // Stops the test here on a wrong count, since the next line indexes the first item.
        ASSERT_EQ(d.itens.size(), 1u) << c.msg;
        const wdrop::Item& i = d.itens[0];
        const Esperado& e = *c.item;
        EXPECT_EQ(i.id, e.id) << c.msg;
        EXPECT_EQ(i.weapon, e.weapon) << c.msg;
        EXPECT_EQ(i.class_, e.class_) << c.msg;
        EXPECT_EQ(i.pos, glm::vec3(e.x, e.y, e.z)) << c.msg;
        EXPECT_FLOAT_EQ(i.expiry, e.expiry) << c.msg;
        EXPECT_EQ(i.phase, 0.0f) << c.msg;
        EXPECT_FALSE(i.flag) << c.msg;
    }
}

// The text "17" and the number 17 are the same id. The first drop wins whole: weapon 103004 stays
// and expiry stays 115, not the 161 that the second message would give.
TEST(Wdrop, RepeatedIdAddsNothingAndRemovalTakesEveryCopy) {
    wdrop::Wdrop d;
    d.add(Json::parse(R"({"id": "17", "w": 103004, "p": [1, 2, 3]})"), 100.0f);
    d.add(Json::parse(R"({"id": 17, "w": 104006, "p": [4, 5, 6], "ttl": 60})"), 101.0f);
    ASSERT_EQ(d.itens.size(), 1u);
    EXPECT_EQ(d.itens[0].weapon, 103004);
    EXPECT_FLOAT_EQ(d.itens[0].expiry, 115.0f);

    // The list the session may hold: two items under one id, others around them.
    d.itens = {{.id = 3}, {.id = 17}, {.id = 4}, {.id = 17, .weapon = 9}, {.id = 5}};
    // Both copies go, and the others keep their order.
    d.remove(17);
    ASSERT_EQ(d.itens.size(), 3u);
    EXPECT_EQ(d.itens[0].id, 3);
    EXPECT_EQ(d.itens[1].id, 4);
    EXPECT_EQ(d.itens[2].id, 5);
    // Removing an id that is not in the list changes nothing.
    d.remove(99);
    EXPECT_EQ(d.itens.size(), 3u);
}

TEST(Wdrop, AFullListTakesNoMore) {
    wdrop::Wdrop d;
    // Runs one time more than the limit, so the last add meets a full list and the last id kept is
    // the limit minus one.
    for (size_t i = 0; i <= settings::wdrop_max; ++i)
        d.add(Json{{"id", i}, {"w", 103004}, {"p", {0, 0, 0}}}, 0.0f);
    ASSERT_EQ(d.itens.size(), settings::wdrop_max);
    EXPECT_EQ(d.itens.back().id, static_cast<int64_t>(settings::wdrop_max) - 1);
    // Room again once a weapon is picked up.
    d.remove(0);
    // A negative id is as good as any other; the new item goes to the end.
    d.add(Json{{"id", -1}, {"w", 103004}, {"p", {0, 0, 0}}}, 0.0f);
    EXPECT_EQ(d.itens.back().id, -1);
}

// Numbers are cut toward zero and held to the 64-bit range, while text must be whole digits after
// at most one sign and is refused when it overflows: 7.9 reads as 7 but "7.9" as nothing.
TEST(Wdrop, Num) {
    struct Caso {
        Json v;
        std::optional<int64_t> r;
    } casos[] = {
        {17, 17},
        {-12, -12},
        {"+5", 5},
        {"-12", -12},
        {"0017", 17},
        {7.9, 7},
        {-7.9, -7},
        {1e30, max64},
        {-1e30, min64},
        {std::numeric_limits<uint64_t>::max(), max64},
        {"9223372036854775807", max64},
        {"9223372036854775808", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5x", std::nullopt},
        {"7.9", std::nullopt},
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {Json::array({5}), std::nullopt},
        {Json::object({{"id", 5}}), std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(wdrop::num(c.v), c.r) << c.v.dump();
}
