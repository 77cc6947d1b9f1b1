// The generated weapon catalog and tag rules fetched through the fixture web server: every
// entry that the weapon and world loaders use reads back with its distinctive figures, and each
// tag rule judges the catalog's weapons.
#include <gtest/gtest.h>

#include "base/json.h"
#include "content/weapon/weapon.h"
#include "match/sala.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

// Googletest builds a new fixture for each test, so each one gets its own server and temporary
// directory, and the cache used by one test is not handed to the next.
class Catalogo : public testing::Test {
  protected:
    test::Web web;
    test::TmpDir tmp;

    // Runs before each test body, so the host is already set when the first baixa asks for a file.
    void SetUp() override { dominios::com(web.host()); }

    // A failed fetch is recorded with its error and yields a default Json, so the test carries on
    // and its later lookups fail too. EXPECT is needed because ASSERT macros only work in
    // functions that return void.
    Json baixa(std::string_view nome) {
        asset::Assets a(tmp / "cache");
        auto b = a.get_static(nome);
        EXPECT_TRUE(b) << (b ? "" : b.error());
        if (!b) return Json();
        return Json::parse(b->begin(), b->end());
    }
};

TEST_F(Catalogo, EveryEntryTheLoadersNeed) {
    const Json c = baixa("/static/game/weapons.json");
    // A missing entry is reported by key and replaced by a default WStats, so one lost weapon does
    // not stop the checks on the others.
    auto w = [&](std::string_view k) {
        auto r = weapon::from_catalog(c, k);
        EXPECT_TRUE(r) << k;
        return r.value_or(weapon::WStats{});
    };

    const weapon::WStats m4 = w("M4A1");
    EXPECT_EQ(m4.fire_sound, "sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav");
    EXPECT_EQ(m4.tex_swap.size(), 1u);
    EXPECT_TRUE(m4.auto_);

    const weapon::WStats ak = w("ak_ouro");
    EXPECT_EQ(ak.id, "103070");
    EXPECT_EQ(ak.tex_swap.front().first, "weapon\\ak\\ak_d.png");
    EXPECT_EQ(ak.tex_swap.size(), 4u);
    EXPECT_EQ(ak.fire_sound, "sound/weapon/assaultrifle/ak/wm_ak_fire.wav");

    EXPECT_TRUE(w("mp5").auto_);

    const weapon::WStats sn = w("sniper_t");
    EXPECT_TRUE(sn.has_scope);
    EXPECT_EQ(sn.scope_image, "Scope/Sniper01");
    EXPECT_FLOAT_EQ(sn.scope_fov, 20);
    EXPECT_EQ(sn.scope_levels, 2u);
    EXPECT_TRUE(sn.cycles);

    const weapon::WStats pump = w("pump_t");
    EXPECT_TRUE(pump.pump && pump.cycles && pump.shell_reload);
    EXPECT_EQ(pump.pellets, 8u);

    const weapon::WStats faca = w("faca_t");
    EXPECT_TRUE(faca.melee);
    EXPECT_FLOAT_EQ(faca.damage, 55);

    const weapon::WStats gr = w("granada_t");
    // ASSERT ends the test here when there is no explosion, before the lines below dereference it.
    ASSERT_TRUE(gr.explosion);
    EXPECT_FLOAT_EQ(gr.explosion->range, 6.5f);
    EXPECT_FLOAT_EQ(gr.explosion->indicator_distance, 9);
    EXPECT_EQ(gr.slot, 4);

    const weapon::WStats kit = w("kit_medico");
    EXPECT_EQ(kit.slot, 5);
    EXPECT_EQ(kit.explosion->kind, "medkit");

    const weapon::WStats rb = w("rifle_baioneta");
    // The order matters: && stops at the first empty link, so sub is only reached through a set
    // ext, and bayonet through a set sub.
    ASSERT_TRUE(rb.ext && rb.ext->sub && rb.ext->sub->bayonet);
    EXPECT_EQ(rb.ext->arms, "Knife");
    EXPECT_FLOAT_EQ(rb.ext->sub->bayonet->damage, 65);
    EXPECT_FLOAT_EQ(rb.ext->sub->bayonet->range, 2.0f);
    EXPECT_FLOAT_EQ(rb.ext->sub->bayonet->time, 0.6f);

    const weapon::WStats du = w("dupla_t");
    ASSERT_TRUE(du.dual_left);
    EXPECT_EQ(du.dual_left->model, "Weapon/DuplaT/DuplaT_L.q8s");
    EXPECT_EQ(du.dual_left->chr, "dupla_t_esq");
    // No swaps of its own and another model: empty until the loader lends it the weapon's skin.
    EXPECT_TRUE(du.dual_left->tex_swap.empty());
    EXPECT_FALSE(du.tex_swap.empty());
    // The name held in dual_left->chr is also a catalog key of its own, and its model carries the
    // same _L suffix.
    EXPECT_TRUE(w("dupla_t_esq").model.ends_with("_L.q8s"));
}

TEST_F(Catalogo, TagRulesJudgeTheCatalog) {
    const Json c = baixa("/static/game/weapons.json");
    const Json t = baixa("/static/game/tagrules.json");
    // Each row is a rule, a weapon given by name or numeric id, and the expected verdict. The
    // combined rule is not the two simpler ones joined by "and": 103004 fails leves yet passes
    // leves_sem_baioneta, while mp5 does the reverse.
    struct {
        const char* regra;
        const char* arma;
        bool ok;
    } casos[] = {
        {"so_facas", "faca_t", true},
        {"so_facas", "m4a1", false},
        {"so_facas", "m7", true},
        {"so_facas", "k5", false},
        {"filho", "granada_t", false},
        {"filho", "dupla_t", true},
        {"sem_nomes", "ak_ouro", false},
        {"sem_nomes", "sniper_t", false},
        {"sem_nomes", "mp5", true},
        {"leves", "mp5", true},
        {"leves", "dupla_t", true},
        {"leves", "103004", false},
        {"sem_baioneta", "rifle_baioneta", false},
        {"sem_baioneta", "103004", true},
        {"leves_sem_baioneta", "103004", true},
        {"leves_sem_baioneta", "rifle_baioneta", false},
        {"leves_sem_baioneta", "mp5", false},
    };
    for (const auto& k : casos) {
        // Names the row in any failure below, since the loop shares the same lines for all of
        // them.
        SCOPED_TRACE(std::string(k.regra) + " " + k.arma);
        const auto r = sala::tag_rule(t, k.regra);
        ASSERT_TRUE(r);
        const auto f = sala::info(&c, k.arma);
        ASSERT_TRUE(f);
        // A wrong verdict lets the remaining rows run, whereas a missing rule or weapon above ends
        // the whole test.
        EXPECT_EQ(sala::tag_ok(r, *f), k.ok);
    }
}

} // namespace
