/*
 * Pins down the item effects state and the rules and parsers around it. The fixture tests write
 * through the grava_* calls and read back through snapshots and lookups; that state outlives a
 * single call, so the fixture resets it before and after each test. The remaining tests pass their
 * input straight in and need no reset. The readers among them drop entries they cannot use instead
 * of refusing the whole input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "base/json.h"
#include "content/itens.h"

using namespace qz;

namespace {
struct Limpo : testing::Test {
    void SetUp() override { itens::reset_para_teste(); }
    void TearDown() override { itens::reset_para_teste(); }
};
using Itens = Limpo;
} // namespace

TEST_F(Itens, BeforeAnyLoadEverythingReadsZero) {
    EXPECT_EQ(itens::tfx("CharaJump"), 0);
    EXPECT_EQ(itens::zab("MoveSpeed_Front"), 0);
    const itens::Fx f = itens::fx();
    EXPECT_EQ(f.boina, 0);
    EXPECT_EQ(f.troca, 0);
    EXPECT_EQ(f.pentes, 0u);
    EXPECT_EQ(f.mov, 0);
    EXPECT_EQ(f.mascara, 0);
    EXPECT_TRUE(itens::lista_efetiva().empty());
}

TEST_F(Itens, SnapshotJoinsValuesAndEquipment) {
    itens::grava_itens(
        {26, 36, 36},
        {.troca = 0.5f, .recarga = 0.25f, .pentes = 1, .v6 = -0.1f, .v7 = 0.1f, .mov = -0.1f});
    // The equipment's WeaponSwapTime is added to the items' own troca (0.5 + 0.2 = 0.7), while
    // WeaponReloadTime leaves recarga at 0.25 and comes out separately as recarga_tempo.
    itens::grava_equip({{"WeaponSwapTime", 0.2f}, {"WeaponReloadTime", -0.3f}}, 2700015, 0b100000);
    itens::grava_tfx({{"CharaJump", 0.1f}});
    const itens::Fx f = itens::fx();
    EXPECT_FLOAT_EQ(f.troca, 0.7f);
    EXPECT_FLOAT_EQ(f.recarga, 0.25f);
    EXPECT_EQ(f.pentes, 1u);
    EXPECT_FLOAT_EQ(f.v6, -0.1f);
    EXPECT_FLOAT_EQ(f.v7, 0.1f);
    EXPECT_FLOAT_EQ(f.mov, -0.1f);
    EXPECT_FLOAT_EQ(f.recarga_tempo, -0.3f);
    EXPECT_EQ(f.boina, 2700015);
    EXPECT_EQ(f.mascara, 0b100000);
    EXPECT_FLOAT_EQ(itens::tfx("CharaJump"), 0.1f);
    EXPECT_EQ(itens::lista_efetiva(), (std::vector<int64_t>{26, 36, 36}));
    // A later load replaces only what it writes.
    itens::grava_equip({}, 0, 0);
    // Back to the items' 0.5: the sum is formed from parts kept apart, so clearing the equipment
    // takes its 0.2 out again.
    EXPECT_FLOAT_EQ(itens::fx().troca, 0.5f);
    EXPECT_FLOAT_EQ(itens::tfx("CharaJump"), 0.1f);
}

TEST_F(Itens, ConcurrentWritersAndReaders) {
    std::thread w([] {
        for (int i = 0; i < 2000; ++i)
            itens::grava_tfx({{"CharaJump", float(i)}});
    });
    // A read before the first write gives 0 and later ones depend on scheduling, so only the upper
    // bound can be checked. The exact 1999 is certain only after the join.
    float ultimo = -1;
    for (int i = 0; i < 2000; ++i)
        ultimo = std::max(ultimo, itens::tfx("CharaJump"));
    w.join();
    EXPECT_FLOAT_EQ(itens::tfx("CharaJump"), 1999.0f);
    EXPECT_LE(ultimo, 1999.0f);
}

TEST(ItensRegras, DamageFactor) {
    struct Case {
        const char* classe;
        float x, esperado;
    };
    // The factor is 1 + x for the rifle, mg and SMG spellings here, whatever their case; knife,
    // handgun and an empty class ignore x and stay at 1.
    for (const Case& c :
         {Case{"AssaultRifle", 0.2f, 1.2f}, Case{"ASSULTRIFLE", 0.2f, 1.2f},
          Case{"knife", 0.2f, 1.0f}, Case{"mg", 0.5f, 1.5f}, Case{"DualSMG", 0.1f, 1.1f},
          Case{"sniperrifle", -0.1f, 0.9f}, Case{"", 0.3f, 1.0f}, Case{"handgun", 0.3f, 1.0f}}) {
        SCOPED_TRACE(c.classe);
        EXPECT_FLOAT_EQ(itens::dano(c.classe, c.x), c.esperado);
    }
}

TEST(ItensRegras, MasterReload) {
    struct Case {
        int64_t b;
        uint8_t m;
        int64_t c;
        bool sim;
    };
    // Either the first number or a mask bit can grant the third: 2700015 passes 13 with an empty
    // mask, and bit 0b010000 passes 10 with a first number of 0 but refuses 11. A full mask still
    // refuses 99.
    const Case cases[] = {
        {2700015, 0, 13, true},       {0, 0b100000, 14, true}, {2700007, 0, 4, false},
        {2700005, 0, 18, true},       {2700012, 0, 5, false},  {2700014, 0, 3, true},
        {2700016, 0, 5, true},        {2700017, 0, 3, false},  {2700018, 0, 35, true},
        {0, 0b000001, 39, true},      {0, 0b000010, 36, true}, {0, 0b000100, 31, true},
        {0, 0b001000, 30, true},      {0, 0b010000, 10, true}, {0, 0b010000, 11, false},
        {2700007, 0b000100, 5, true}, {999, 0, 3, false},      {0, 0xff, 99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b << " " << int(c.m) << " " << c.c);
        EXPECT_EQ(itens::mestre(c.b, c.m, c.c), c.sim);
    }
}

TEST(ItensJson, ItemIds) {
    EXPECT_EQ(itens::da_json(Json::parse(R"([1, "2", "+3", -4, 2.5, "x"])")),
              (std::vector<int64_t>{1, 2, 3, -4}));
    // Text must be an integer with at most one sign and no spaces, and must fit int64_t:
    // 9223372036854775807 is kept, while the unsigned 18446744073709551615 is dropped, not wrapped
    // to -1.
    EXPECT_EQ(itens::da_json(Json::parse(
                  R"(["-7", " 8", "9 ", "+-1", "", "99999999999999999999", 18446744073709551615,
                      9223372036854775807, null, true, [1], {"a": 1}])")),
              (std::vector<int64_t>{-7, 9223372036854775807}));
    // A whole number written as a fraction is no integer.
    EXPECT_EQ(itens::da_json(Json::parse(R"([1, "2", " 3", 4.0, -5, "-6", true])")),
              (std::vector<int64_t>{1, 2, -5, -6}));
    EXPECT_TRUE(itens::da_json(Json::parse(R"({"a": 1})")).empty());
    EXPECT_TRUE(itens::da_json(Json()).empty());
}

TEST(ItensJson, EffectMaps) {
    const auto m = itens::tfx_json(Json::parse(R"({"CharaJump": 0.1, "Nome": "texto"})"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_FLOAT_EQ(m.at("CharaJump"), 0.1f);
    // Numbers of both kinds; values beyond the float range and empty names are left out.
    const auto n = itens::tfx_json(
        Json::parse(R"({"a": 2, "b": -1.5, "c": 1e300, "": 1, "d": null, "e": [1], "f": true})"));
    EXPECT_EQ(n, (itens::Mapa{{"a", 2.0f}, {"b", -1.5f}}));
    EXPECT_TRUE(itens::tfx_json(Json::parse("[1, 2]")).empty());
}

TEST_F(Itens, EffectNumbersAFloatCannotHoldAreLeftOut) {
    struct Caso {
        std::string numero;
        std::optional<float> vale; // nothing: left out like a non-number
    };
    // 1e39 lies above the largest float, about 3.4e38, which is itself still kept. The text rows
    // carry their own quotes because numero is spliced into the document as it stands.
    const Caso casos[] = {
        {"0.05", 0.05f},
        {"1e39", std::nullopt},
        {"-1e39", std::nullopt},
        {"1000000000000000000000000000000000000000", std::nullopt},
        {"18446744073709551615", 18446744073709551615.0f},
        {"-9223372036854775808", -9223372036854775808.0f},
        {"3.4028234663852886e38", std::numeric_limits<float>::max()},
        {R"("NaN")", std::nullopt},
        {R"("-Infinity")", std::nullopt},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.numero);
        const auto m = itens::tfx_json(
            Json::parse(R"({"CharaJump": 0.1, "CharaMoveSpeed": )" + k.numero + "}"));
        EXPECT_FLOAT_EQ(m.at("CharaJump"), 0.1f);
        ASSERT_EQ(m.contains("CharaMoveSpeed"), k.vale.has_value());
        if (k.vale) {
            EXPECT_FLOAT_EQ(m.at("CharaMoveSpeed"), *k.vale);
        }
        // Installed and read back, the table never hands out infinity.
        itens::grava_tfx(m);
        EXPECT_TRUE(std::isfinite(itens::tfx("CharaMoveSpeed")));
        // Each install replaces the whole table: the 0.05 of the first case must not survive into
        // the 1e39 case, where the missing name reads as 0.
        EXPECT_EQ(itens::tfx("CharaMoveSpeed"), k.vale.value_or(0.0f));
    }
}

TEST(ItensJson, IdsFromText) {
    // Unlike da_json, this reader allows spaces around a number, and %2C separates like a comma.
    // Empty pieces, x and the number too long for int64_t are skipped.
    EXPECT_EQ(itens::lista("26%2C36, 7 ,x,,+5,-2,99999999999999999999"),
              (std::vector<int64_t>{26, 36, 7, 5, -2}));
    EXPECT_TRUE(itens::lista("").empty());
}
