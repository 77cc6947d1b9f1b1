// The character catalog: part look-up, equipment with the player's choices, helmet values.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "content/chara.h"

using namespace qz;

namespace {

const chara::Catalog& catalogo() {
    static const chara::Catalog c{Json::parse(R"({
      "charas": [
        {"id": 7.0, "parts": {"Head": 900}},
        {"id": 7, "parts": {"Upper": 100, "Head": "200", "Lower": 101}},
        {"id": 8, "glb": "m/corpo.glb", "parts": {"Head": 200, "Beret": 300}},
        {"id": 9, "parts": {"Beret": 300, "Head": 200, "Facegear": 400, "Glove": 500}},
        {"id": 10, "parts": {"Head": 999}}
      ],
      "parts": {
        "100": {"id": 100, "pen": 0.5},
        "101": {"id": 101},
        "200": {"id": 200, "protect": 0.25, "protTime": 2, "pen": "3"},
        "201": {"id": 201, "protect": 1},
        "300": {"id": 300, "protect": 0.5, "protTime": 1.5},
        "400": {"id": 400, "protect": 0.125, "protTime": 0.5},
        "500": {"id": 500, "pen": 0.25},
        "999": null
      }})")};
    return c;
}

std::vector<std::string> slots(const chara::Equip& e) {
    std::vector<std::string> r;
    for (const auto& [k, v] : e)
        r.push_back(k + "=" + (v.is_string() ? v.get<std::string>() : v.dump()));
    return r;
}

} // namespace

TEST(Chara, Part) {
    const auto& c = catalogo();
    EXPECT_TRUE(c.part(200));
    EXPECT_TRUE(c.part("200"));
    EXPECT_FALSE(c.part("999")); // stored as null
    EXPECT_FALSE(c.part(true));
    EXPECT_FALSE(c.part("nao"));
}

TEST(Chara, EquipComEscolhas) {
    const auto& c = catalogo();
    EXPECT_EQ(slots(chara::equip_of(c, 7, nullptr)),
              (std::vector<std::string>{"Upper=100", "Head=200", "Lower=101"}));
    // A text override loses its colour suffix; a number becomes the same text; new slots go last.
    EXPECT_EQ(slots(chara::equip_of(
                  c, 7, Json::parse(R"({"Head":"201:blue","Belt":77,"Hair":[1],"Upper":null})"))),
              (std::vector<std::string>{"Upper=100", "Head=201", "Lower=101", "Belt=77"}));
    EXPECT_EQ(chara::equip_of(c, 7, Json::parse(R"({"Head":201})"))[1].second, Json("201"));
    // Unknown character: only the overrides.
    EXPECT_EQ(slots(chara::equip_of(c, 42, Json::parse(R"({"Head":"201"})"))),
              (std::vector<std::string>{"Head=201"}));
}

TEST(Chara, FloatIdNuncaCasa) {
    // The entry written 7.0 comes first but never matches: character 7 is the integer one.
    EXPECT_EQ(chara::equip_of(catalogo(), 7, nullptr).size(), 3u);
}

TEST(Chara, Helm) {
    const auto& c = catalogo();
    auto h = chara::helm(c, 9, nullptr);
    EXPECT_FLOAT_EQ(h.protect, 0.875f);
    EXPECT_FLOAT_EQ(h.protTime, 4.0f);
    EXPECT_FLOAT_EQ(h.pen, 0.25f); // "3" is a text, not a number
    EXPECT_TRUE(h.helmet);

    auto g = chara::helm(c, 8, nullptr); // whole-body model
    EXPECT_EQ(g.protect, 0);
    EXPECT_FALSE(g.helmet);

    auto n = chara::helm(c, 42, nullptr);
    EXPECT_EQ(n.protect, 0);
    EXPECT_EQ(n.protTime, 0);
    EXPECT_FALSE(n.helmet);

    EXPECT_FALSE(chara::helm(c, 10, nullptr).helmet); // its head part is null
    auto o = chara::helm(c, 42, Json::parse(R"({"Upper":100,"Head":"201:red"})"));
    EXPECT_FLOAT_EQ(o.pen, 0.5f);
    EXPECT_FLOAT_EQ(o.protect, 1.0f);
    EXPECT_TRUE(o.helmet);
}

TEST(Chara, NumerosForaDoAlcanceDoFloatValemComoAusentes) {
    // Character 20 wears part 600, whose numbers are the case's, and part 601, whose are fixed;
    // a number a float cannot hold must count as a missing one, never as infinity.
    const float fmax = std::numeric_limits<float>::max();
    struct Caso {
        std::string numero;        // as written in the catalog
        std::optional<float> vale; // nothing: read as missing
    };
    const Caso casos[] = {
        {"0.05", 0.05f},
        {"-2", -2.0f},
        {"1e39", std::nullopt},
        {"-1e39", std::nullopt},
        {"3.5e38", std::nullopt},
        {"1000000000000000000000000000000000000000", std::nullopt}, // 40 digits: 1e39
        {"-1000000000000000000000000000000000000000", std::nullopt},
        {"18446744073709551615", 18446744073709551615.0f}, // the largest unsigned 64-bit integer
        {"-9223372036854775808", -9223372036854775808.0f},
        {"3.4028234663852886e38", fmax},
        {"1e-50", 0.0f},
        {R"("NaN")", std::nullopt},
        {R"("Infinity")", std::nullopt},
        {R"("1e39")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.numero);
        const chara::Catalog c{Json::parse(fmt::format(R"({{
          "charas": [{{"id": 20, "parts": {{"Head": 600, "Beret": 601}}}}],
          "parts": {{
            "600": {{"protect": {0}, "protTime": {0}, "pen": {0},
                     "zab": {{"MoveSpeed_Front": {0}, "MoveSpeed_Back": {0}}}}},
            "601": {{"protect": 0.5, "protTime": 1, "pen": 0.25, "zab": {{"MoveSpeed_Front": 0.25}}}}
          }}}})",
                                                       k.numero))};
        const float x = k.vale.value_or(0.0f);
        const auto h = chara::helm(c, 20, nullptr);
        EXPECT_FLOAT_EQ(h.protect, x + 0.5f);
        EXPECT_FLOAT_EQ(h.protTime, x + 1.0f);
        EXPECT_FLOAT_EQ(h.pen, x + 0.25f);
        EXPECT_TRUE(h.helmet);

        const auto z = chara::zab(c, chara::equip_of(c, 20, nullptr));
        ASSERT_TRUE(z.contains("MoveSpeed_Front"));
        EXPECT_FLOAT_EQ(z.at("MoveSpeed_Front"), x + 0.25f);
        EXPECT_EQ(z.contains("MoveSpeed_Back"), k.vale.has_value());
        for (const auto& [nome, v] : z)
            EXPECT_TRUE(std::isfinite(v)) << nome;
    }
}

TEST(Chara, SomaQueSairiaDoAlcanceDoFloatIgnoraAParcela) {
    // Each value fits a float, their sum does not: the part that would overflow adds nothing.
    const chara::Catalog c{Json::parse(R"({
      "charas": [{"id": 21, "parts": {"Head": 700, "Facegear": 701, "Beret": 702}}],
      "parts": {
        "700": {"protect": 3e38, "zab": {"WeaponSwapTime": 3e38}},
        "701": {"protect": 3e38, "zab": {"WeaponSwapTime": 3e38}},
        "702": {"protect": -1e38, "zab": {"WeaponSwapTime": -1e38}}
      }})")};
    EXPECT_FLOAT_EQ(chara::helm(c, 21, nullptr).protect, 2e38f);
    EXPECT_FLOAT_EQ(chara::zab(c, chara::equip_of(c, 21, nullptr)).at("WeaponSwapTime"), 2e38f);
}
