// The loadout operations over a training match made in memory: switching, ammunition, dual
// wielding, the room's locked slots, the owned weapons and the copy kept before the
// dropped-weapon mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "content/itens.h"
#include "gfx/gpu.h"
#include "support/treino.h"

using namespace qz;

namespace {

using test::arma;
using test::Dados;

// The basic kit; the pistol and the rifle have dual-wield versions, the pistol's with a model.
std::unique_ptr<world::Loaded> mundo() {
    auto w = test::mundo_kit();
    // The map key is the single weapon's id, which is how a weapon in a slot finds its pair. The
    // last two numbers are the magazine and the reserve, here 12 and 24.
    w->duals.emplace("k5", world::ArmaLocal{arma("Dupla_K5", 2, 12, 24), chara::CharaData{}});
    w->duals.emplace("m4a1", world::ArmaLocal{arma("dupla_m4", 1, 20, 40), std::nullopt});
    return w;
}

std::vector<std::string> ids(const app::App& a) {
    std::vector<std::string> r;
    for (const auto& s : a.slots)
        r.push_back(s.id);
    return r;
}

void sessao(app::App& a, const std::string& dir) {
    // rx and itx end with this function, so the session has nobody at the other end of its
    // channels. That is enough for cases that only need a session to be present.
    auto [tx, rx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    a.online.emplace(online::Online::novo(dir, {}, net::Net{tx, std::move(irx)}));
}

} // namespace

TEST(Loadout, EdgeCases) {
    using A = app::App;
    using M = app::Municao;
    struct Caso {
        const char* nome;
        std::function<void(A&, Dados&)> faz;
    };
    // Each case gets a newly loaded app with rifle, pistol, knife and grenade in slots 0 to 3.
    // Expected ammunition is written as magazine, then reserve.
    const Caso casos[] = {
        {"switch to the slot in hand keeps its live ammunition and the previous slot",
         [](A& a, Dados&) {
             a.switch_(1);
             EXPECT_EQ(a.prev_slot, 0);
             // These values are set only on the weapon in hand. The second switch has to store
             // them in ammo[1] before it builds the new view, or the 7 and 5 would be lost.
             a.fp->ammo = 7;
             a.fp->reserve = 5;
             a.fp->busy = 0.5f;
             a.mira.kick = 3;
             a.switch_(1);
             EXPECT_EQ(a.slot, 1);
             EXPECT_EQ(a.prev_slot, 0);
             EXPECT_EQ(a.ammo[1], (M{7, 5}));
             EXPECT_EQ(a.fp->ammo, 7u);
             EXPECT_EQ(a.fp->reserve, 5u);
             EXPECT_EQ(a.fp->busy, 0.f); // a new view
             EXPECT_EQ(a.mira.kick, 0.f);
             EXPECT_EQ(a.mira.aim_rng, 0x9E3779B9u);
         }},
        {"ammo_reset, slot 1, switch 0",
         [](A& a, Dados&) {
             a.fp->ammo = 3;
             // The reset drops the view in hand, so the next switch has no live count to store. If
             // the view stayed, its 3 rounds could be written over a refilled slot.
             a.ammo_reset();
             EXPECT_FALSE(a.fp);
             a.slot = 1;
             a.switch_(0);
             EXPECT_EQ(a.prev_slot, 1);
             EXPECT_EQ(a.slot, 0);
             EXPECT_EQ(a.fp->ws.id, "m4a1");
             EXPECT_EQ(a.fp->ammo, 30u);
         }},
        {"magazine 0 loads 1, a grenade one more with the extra-grenade item",
         [](A& a, Dados&) {
             EXPECT_EQ(a.ammo[2], (M{1, 0}));
             EXPECT_EQ(a.ammo[3], (M{1, 2}));
             itens::grava_itens({}, itens::Valores{.pentes = 1});
             // The item's effect shows once the ammunition is filled again: the grenade goes from
             // 1 to 2 in the magazine, while the knife stays at 1.
             a.ammo_reset();
             EXPECT_EQ(a.ammo[2], (M{1, 0}));
             EXPECT_EQ(a.ammo[3], (M{2, 2}));
             // The item values live outside the app, so without this the later cases would start
             // with the extra grenade.
             itens::reset_para_teste();
         }},
        {"dual from stored (0, 30) with a magazine of 12 starts with (12, 18)",
         [](A& a, Dados&) {
             a.switch_(1);
             // The pair's ammunition is stored under the single weapon's id. Loading takes 12 of
             // the 30 for the magazine and leaves 18 in reserve.
             a.dual_ammo["k5"] = {0, 30};
             a.toggle_dual();
             EXPECT_EQ(ids(a)[1], "Dupla_K5");
             EXPECT_EQ(a.slot, 1);
             // Turning dual replaces the weapon inside its slot and does not count as a switch, so
             // the previous slot is unchanged.
             EXPECT_EQ(a.prev_slot, 0);
             EXPECT_EQ(a.fp->ws.id, "Dupla_K5");
             EXPECT_EQ(a.fp->ammo, 12u);
             EXPECT_EQ(a.fp->reserve, 18u);
             ASSERT_TRUE(a.dual);
             EXPECT_EQ(a.dual->ws.id, "k5");
             // The single pistol's own ammunition is set aside here, apart from the pair's, to be
             // given back when dual ends.
             EXPECT_EQ(a.dual->ammo, (M{12, 36}));
             EXPECT_EQ(a.dual_slot, 1);
             // The model is looked up by the pair's id in lower case, although the slot shows
             // "Dupla_K5".
             EXPECT_EQ(a.slot_models[1], a.dual_models.at("dupla_k5"));
         }},
        {"dual from stored (0, 5) starts with (5, 0)",
         [](A& a, Dados&) {
             a.switch_(1);
             // Fewer rounds than a magazine holds: all 5 are loaded and the reserve is left at 0.
             a.dual_ammo["k5"] = {0, 5};
             a.toggle_dual();
             EXPECT_EQ(a.fp->ammo, 5u);
             EXPECT_EQ(a.fp->reserve, 0u);
         }},
        {"dual from stored (0, 0) shows the notice and changes nothing",
         [](A& a, Dados&) {
             a.switch_(1);
             a.dual_ammo["k5"] = {0, 0};
             a.toggle_dual();
             ASSERT_TRUE(a.entrada.nota);
             EXPECT_EQ(a.entrada.nota->text, "Sem munição para a dupla.");
             EXPECT_EQ(ids(a)[1], "k5");
             EXPECT_EQ(a.fp->ws.id, "k5");
             EXPECT_FALSE(a.dual);
         }},
        {"no dual while reloading, dead, or for a weapon without a dual version",
         [](A& a, Dados&) {
             // Slot 2 holds the knife, which has no entry among the duals.
             a.switch_(2);
             a.toggle_dual();
             a.switch_(1);
             a.fp->busy = 0.2f;
             a.toggle_dual();
             // Clearing busy leaves zero health as the only reason for the next refusal.
             a.fp->busy = 0;
             a.hp = 0;
             a.toggle_dual();
             EXPECT_FALSE(a.dual);
             EXPECT_EQ(ids(a)[1], "k5");
             // These refusals are silent, unlike the one for a pair without ammunition.
             EXPECT_FALSE(a.entrada.nota);
         }},
        {"a dual pair on slot 0 ends when slot 1 turns dual",
         [](A& a, Dados&) {
             a.toggle_dual();
             EXPECT_EQ(ids(a)[0], "dupla_m4");
             a.fp->ammo = 4; // used while dual
             a.switch_(1);
             // Only one slot can be dual at a time. Starting the pistols first ends the rifle
             // pair, which restores the single rifle's 30 and 90 and stores the pair's remaining 4
             // and 40.
             a.toggle_dual();
             EXPECT_EQ(ids(a), (std::vector<std::string>{"m4a1", "Dupla_K5", "faca", "granada"}));
             EXPECT_EQ(a.ammo[0], (M{30, 90}));
             EXPECT_EQ(a.slot_models[0], a.extra_slot_b);
             EXPECT_EQ(a.dual_ammo.at("m4a1"), (M{4, 40}));
             EXPECT_EQ(a.dual_slot, 1);
         }},
        {"ending dual puts the single weapon back with the ammunition it had",
         [](A& a, Dados&) {
             a.switch_(1);
             a.fp->ammo = 5;
             a.toggle_dual();
             // The two counts are kept apart: the 2 left in the pair goes to dual_ammo, and the
             // single pistol returns with its 5.
             a.fp->ammo = 2;
             a.toggle_dual();
             EXPECT_FALSE(a.dual);
             EXPECT_EQ(ids(a)[1], "k5");
             EXPECT_EQ(a.slot, 1);
             EXPECT_EQ(a.prev_slot, 0);
             EXPECT_EQ(a.fp->ws.id, "k5");
             EXPECT_EQ(a.fp->ammo, 5u);
             EXPECT_EQ(a.fp->reserve, 36u);
             EXPECT_EQ(a.dual_ammo.at("k5"), (M{2, 24}));
             EXPECT_EQ(a.slot_models[1], std::nullopt);
         }},
        {"a gun-game room keeps every slot",
         [](A& a, Dados&) {
             a.match.rules.mode = "gungame";
             // Both locks would apply in another mode; in gun game the slots and the slot in hand
             // stay as they are.
             a.match.rules.lock = {'p', 's'};
             a.switch_(2);
             a.fill_inv();
             EXPECT_EQ(ids(a).size(), 4u);
             EXPECT_EQ(a.slot, 2);
         }},
        {"locked pistols leave the room, the first remaining slot in hand",
         [](A& a, Dados& d) {
             a.match.rules.lock = {'s'};
             // The grenade survives the lock, yet the hand still goes to slot 0: the indices shift
             // once a slot is removed, so the old 3 would be past the end.
             a.switch_(3);
             a.fill_inv();
             EXPECT_EQ(ids(a), (std::vector<std::string>{"m4a1", "faca", "granada"}));
             EXPECT_EQ(a.ammo.size(), 3u);
             EXPECT_EQ(a.slot_models.size(), 3u);
             EXPECT_EQ(a.slot, 0);
             EXPECT_EQ(a.fp->ws.id, "m4a1");
             // The log counts slots from 1, so the remaining 0, 2 and 3 are written as 1, 3 and 4.
             EXPECT_NE(d.log().find("sala: slots travados ['s'], ficam [1, 3, 4]\n"),
                       std::string::npos);
         }},
        {"owned weapons: the account's, the contract's new ones, then the switch's as they are",
         [](A& a, Dados&) {
             // Only the keys under "owned" count, whatever their values.
             a.account_json = Json::parse(R"({"owned":{"a":1,"b":{}},"x":2})");
             a.match.contract.emplace();
             // From the contract, "b" is dropped as already owned and the blank is skipped, which
             // leaves "c".
             a.match.contract->contrato.query = {{"own", "b,,c"}};
             // The switch's list is added unfiltered, so its repeated "c" and its blank both
             // appear in the result.
             setenv("QZ_OWN", "c,,d", 1);
             EXPECT_EQ(a.own_list(), (std::vector<std::string>{"a", "b", "c", "c", "", "d"}));
             // The variable belongs to the whole process and would otherwise reach the check below
             // and later cases.
             unsetenv("QZ_OWN");
             // An array in place of the object yields no weapons.
             a.account_json = Json::parse(R"({"owned":[1]})");
             a.match.contract.reset();
             EXPECT_TRUE(a.own_list().empty());
         }},
        {"wdrop_orig keeps the first copy, and offline none",
         [](A& a, Dados& d) {
             a.wdrop_orig();
             EXPECT_FALSE(a.wdrop_saved);
             sessao(a, d.raiz.path());
             a.wdrop_orig();
             // Removing a slot between the two calls tells the copies apart: a second copy would
             // hold 3 slots, the first holds 4.
             a.slots.pop_back();
             a.wdrop_orig();
             ASSERT_TRUE(a.wdrop_saved);
             EXPECT_EQ(a.wdrop_saved->slots.size(), 4u);
             EXPECT_EQ(a.wdrop_saved->models.size(), 4u);
         }},
    };
    // One set of data serves all the cases, so the log may already hold lines from earlier ones; a
    // case should search it, not compare it whole.
    Dados d;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto a = app::App::novo(d.cache, "m");
        a->front = app::Frente::Treino;
        ASSERT_TRUE(test::chega(*a, mundo()));
        ASSERT_EQ(ids(*a), (std::vector<std::string>{"m4a1", "k5", "faca", "granada"}));
        // A failed ASSERT inside a case returns only from its lambda, so the remaining cases still
        // run.
        c.faz(*a, d);
    }
}

// Without a world the built-in rifle is put in hand for a slot that is not there.
TEST(Loadout, SwitchOutsideTheSlots) {
    Dados d;
    auto a = app::App::novo(d.cache, "m");
    // The requested index is kept as the current slot even though no slot exists there.
    a->switch_(3);
    ASSERT_TRUE(a->fp);
    EXPECT_EQ(a->fp->ws.id, "m4a1");
    EXPECT_FALSE(a->fp->kit);
    EXPECT_EQ(a->slot, 3);
    EXPECT_EQ(a->prev_slot, -1);
}
