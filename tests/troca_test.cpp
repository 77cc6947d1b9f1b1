// The loadout menu: opening and confirming from the match (messages, notice, history file,
// loads), the catalogue's options and history marks, the "sw:" taps and tabs, the window's
// regions, and the loaded batch put in place. The session's connection is a channel the test
// reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "support/memoria.h"
#include "support/sessao_falsa.h"
#include "ui/hud.h"
#include "ui/text.h"
#include "ui/troca.h"
#include "ui/ui.h"

using namespace qz;
using troca::Opt;

namespace {

// The name is copied from w.id, not from the parameter, because id has already been moved from by
// then. All other stats keep their defaults, so a test that needs real figures takes weapon::fixed
// or weapon::kit instead.
weapon::WStats arma(std::string id, uint8_t slot, std::string class_ = "knife") {
    weapon::WStats w;
    w.id = std::move(id);
    w.name = w.id;
    w.slot = slot;
    w.class_ = std::move(class_);
    return w;
}

// A match with a session: the default rifle, a pistol, two knives (the later one held), a
// grenade and the bomb.
struct Partida {
    // Must stay the first member: a refers into the object f owns and t refers into a, and members
    // are initialised in declaration order. The references also tie the fixture to its own f, so a
    // Partida is meant to be used where it was made.
    test::SessaoFalsa f;
    app::App& a = *f.app;
    troca::Troca& t = a.menus.troca;
    Partida() {
        auto w = std::make_unique<world::Loaded>();
        w->primary_weapon = *weapon::fixed("m4a1");
        // The order matters: faca1 stands before m7, both knives, so the opening test can tell
        // that the later one counts as held.
        w->kit_weapons = {{*weapon::kit("k5"), std::nullopt},
                          {arma("faca1", 3), std::nullopt},
                          {*weapon::kit("m7"), std::nullopt},
                          {*weapon::kit("k400"), std::nullopt},
                          {*weapon::kit("c4"), std::nullopt}};
        a.match.loaded = std::move(w);
        f.s().my_id = "eu";
    }
    // Reading also empties the channel: a second call returns only what was sent since the first.
    // Tests call it once to discard the opening's request and again to check that nothing more
    // went out.
    std::vector<std::string> enviados() { return f.enviados(); }
    // The menu as if its catalogue had answered with `ls`.
    void listas(troca::Listas ls, Json hist = Json::object()) {
        // Fills the state directly instead of going through troca_abrir, so no message is sent and
        // no catalogue job runs. The cleared escolha points at index 0 of every slot, which in
        // listas_base is the weapon named in atual.
        t.aberta = true;
        t.atual = {"m4a1", "k5", "m7", "k400", std::nullopt};
        t.listas = std::move(ls);
        t.hist = std::move(hist);
        t.escolha = {};
    }
    std::string arquivo() const { return test::read_file(f.cache + "/troca_armas.json"); }
};

// The key doubles as the name. An item of 0 stands for a weapon without a shop number, which makes
// the equip message carry the key instead.
Opt op(std::string key, int64_t item = 0, std::string_view c = "ar") {
    return Opt{.key = key, .name = key, .class_ = c, .item = item};
}

// One list per slot, with the held weapon first, so an all-zero choice means no change. "M7"
// differs in case from the held "m7" on purpose, and the fifth list is empty, so every index into
// it is out of range.
troca::Listas listas_base() {
    return {{{op("m4a1"), op("ak47", 103119), op("svd", 105001, "sniper")},
             {op("k5"), op("deagle", 407001)},
             {op("M7"), op("faca0", 0)},
             {op("k400")},
             {}}};
}

} // namespace

TEST(Troca, OpeningWorksOutTheHeldWeaponsOrRefuses) {
    {
        Partida p;
        p.a.troca_abrir();
        EXPECT_TRUE(p.t.aberta);
        // The later knife of slot kind 3; the bomb never; slot kind 5 has nothing.
        EXPECT_EQ(p.t.atual, (troca::Atuais{"m4a1", "k5", "m7", "k400", std::nullopt}));
        // Opening asks the server for the account once. This read drains the channel, so the empty
        // result after the second troca_abrir proves that an open menu does not ask again.
        EXPECT_EQ(p.enviados(), std::vector<std::string>{R"({"t":"acct"})"});
        EXPECT_TRUE(p.t.rx_opcoes);
        EXPECT_EQ(p.t.dir, p.f.cache);
        // Already open: nothing again.
        p.a.troca_abrir();
        EXPECT_TRUE(p.enviados().empty());
    }
    {
        Partida p;
        // A mode that dictates the weapon refuses with a notice that tells the player why, and it
        // must refuse before the account request goes out.
        p.f.s().match_mode = "gungame";
        p.a.troca_abrir();
        EXPECT_FALSE(p.t.aberta);
        ASSERT_TRUE(p.a.hud.notice.has_value());
        EXPECT_EQ(p.a.hud.notice->text, "Gun Game: a arma é a do seu nível");
        EXPECT_TRUE(p.enviados().empty());
    }
    {
        Partida p;
        // Without a loaded match there are no held weapons to work out, so the refusal is silent:
        // no notice, no message and no catalogue job.
        p.a.match.loaded.reset();
        p.a.troca_abrir();
        EXPECT_FALSE(p.t.aberta);
        EXPECT_FALSE(p.a.hud.notice.has_value());
        EXPECT_TRUE(p.enviados().empty());
        EXPECT_FALSE(p.t.rx_opcoes);
    }
}

TEST(Troca, RoomRulesFlagTheMenu) {
    struct Caso {
        sala::Regras r;
        bool flag;
    };
    // Each restricting rule is set alone, so a field left out of the check fails its own case. The
    // last case shows that mode and fun by themselves do not count as weapon rules.
    const Caso casos[] = {
        {{}, false},
        {{.lock = {'p'}}, true},
        {{.sp = "sniper"}, true},
        {{.ban = {"smg"}}, true},
        {{.tag = "t1"}, true},
        {{.mode = "dm", .fun = "moon"}, false},
    };
    for (const Caso& c : casos) {
        Partida p;
        p.a.match.rules = c.r;
        p.a.troca_abrir();
        EXPECT_EQ(p.t.tem_regras, c.flag);
    }
}

TEST(Troca, TheCatalogueJobAnswersWithBuiltInWeaponsAndMarksTheHistory) {
    Partida p;
    p.a.front = app::Frente::Treino; // no session: nothing sent
    p.a.online.reset();
    p.a.troca_abrir();
    bool chegou = false;
    // The answer comes from a job outside this call, so the test polls recebe(), which returns
    // true when the lists arrive. The bound is 400 waits of 25 ms, about 10 seconds, after which
    // the assertion fails instead of hanging.
    for (int i = 0; i < 400 && !chegou; ++i) {
        chegou = p.t.recebe();
        if (!chegou) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(chegou);
    ASSERT_TRUE(p.t.listas);
    const troca::Listas& ls = *p.t.listas;
    ASSERT_EQ(ls[0].size(), 1u);
    EXPECT_EQ(ls[0][0].key, "m4a1");
    EXPECT_EQ(ls[1].at(0).key, "k5");
    EXPECT_EQ(ls[2].at(0).key, "m7");
    EXPECT_FALSE(p.t.rx_opcoes);
    EXPECT_EQ(p.t.aba, "ar");
    // A first opening records what it offered and marks nothing new.
    const Json h = Json::parse(p.arquivo());
    EXPECT_EQ(h["ids"], Json::parse(R"(["m4a1","k5","m7","k400"])"));
    EXPECT_EQ(h["t"], Json::object());
}

TEST(Troca, ConfirmingWithoutChangesCountsUsesOnly) {
    Partida p;
    p.listas(listas_base(), Json::parse(R"({"ids":["x"],"u":{"m4a1":2,"k5":2.5,"M7":-1}})"));
    p.t.escolha = {0, 0, 0, 0, 0}; // "M7" is "m7" in another case
    // An empty pending choice is planted first, so the check below proves that confirming the held
    // weapons clears it; without this line aplicada would have no value either way. With nothing
    // pending there is also nothing to load, hence no rx_armas.
    p.t.aplicada = troca::Escolha{};
    p.a.troca_ok();
    EXPECT_FALSE(p.t.aberta);
    EXPECT_TRUE(p.enviados().empty());
    EXPECT_FALSE(p.a.hud.notice.has_value());
    EXPECT_FALSE(p.t.aplicada.has_value());
    EXPECT_FALSE(p.t.rx_armas);
    // Counts: 2 -> 3, 2.5 and -1 -> 1, absent -> 1; other members kept in place; compact.
    EXPECT_EQ(p.arquivo(), R"({"ids":["x"],"u":{"m4a1":3,"k5":1,"M7":1,"k400":1}})");
    // Written by rename: nothing else is left beside it.
    size_t n = 0;
    // Counts every name that contains "troca_armas", so a temporary file left by the write would
    // raise the total to 2.
    for (const auto& e : std::filesystem::directory_iterator(p.f.cache))
        n += e.path().filename().string().find("troca_armas") != std::string::npos;
    EXPECT_EQ(n, 1u);
}

TEST(Troca, ConfirmingChangesSendsEquipsInSlotOrder) {
    struct Caso {
        std::array<uint32_t, 5> escolha;
        std::vector<std::string> equips;
    };
    const Caso casos[] = {
        // One change, by item number.
        {{1, 0, 0, 0, 0}, {R"({"t":"equip","item":"103119"})"}},
        // Item 0 goes by key; a pistol with a shop item by its number; slot order.
        {{2, 1, 1, 0, 0},
         {R"({"t":"equip","item":"105001"})", R"({"t":"equip","item":"407001"})",
          R"({"t":"equip","item":"faca0"})"}},
        // Out of range: no pick, no change.
        {{9, 0, 7, 0, 3}, {}},
    };
    for (const Caso& c : casos) {
        Partida p;
        // The indices refer to these lists: {2, 1, 1, 0, 0} picks svd, deagle and faca0, while in
        // {9, 0, 7, 0, 3} the lists of slots 0, 2 and 4 hold three, two and no entries, so all
        // three indices miss and nothing is sent.
        p.listas(listas_base());
        p.t.escolha = c.escolha;
        p.a.troca_ok();
        std::vector<std::string> e = p.enviados();
        EXPECT_EQ(e, c.equips);
        // The pending choice and the notice depend on at least one changed slot, the same
        // condition as the messages. A confirm without changes must not promise a swap at the next
        // respawn.
        EXPECT_EQ(p.t.aplicada.has_value(), !c.equips.empty());
        EXPECT_EQ(p.a.hud.notice.has_value(), !c.equips.empty());
        if (!c.equips.empty()) {
            EXPECT_EQ(p.a.hud.notice->text, "A arma será trocada no próximo respawn");
            // The menu holds every pick, unchanged ones included.
            EXPECT_EQ((*p.t.aplicada)[3], op("k400"));
            EXPECT_TRUE(p.t.rx_armas);
            EXPECT_FALSE(p.t.troca_apply); // online: the next respawn applies it
        }
    }
}

TEST(Troca, LoadPairsAreTheChangedSlotsAndTheKnuckleRoomLoadsFists) {
    Partida p;
    p.listas(listas_base());
    p.t.escolha = {1, 0, 1, 0, 0};
    // Set by hand to what troca_ok would leave pending, so that pares can be tested without
    // sending anything.
    p.t.aplicada = p.t.escolhas();
    using Pares = std::vector<std::pair<size_t, std::string>>;
    // Only slots whose pick differs from the held weapon are listed: slot 0 goes from m4a1 to ak47
    // and slot 2 from m7 to faca0, while slots 1 and 3 keep theirs and slot 4 has no pick.
    EXPECT_EQ(p.t.pares(""), (Pares{{0, "ak47"}, {2, "faca0"}}));
    // The room rule changes what is loaded, not which slots: the same two slots appear, both with
    // the fists' id in place of the chosen weapon.
    EXPECT_EQ(p.t.pares("knuckle"), (Pares{{0, "323001"}, {2, "323001"}}));
    // Equips still name the chosen weapons in such a room.
    p.a.match.rules.sp = "knuckle";
    p.a.troca_ok();
    EXPECT_EQ(p.enviados(), (std::vector<std::string>{R"({"t":"equip","item":"103119"})",
                                                      R"({"t":"equip","item":"faca0"})"}));
}

TEST(Troca, ConfirmingBeforeTheListsOnlyClosesAndReloadsAPendingChoice) {
    Partida p;
    p.a.troca_abrir();
    p.enviados();
    // A choice left from an earlier confirm. The test never calls recebe(), so there are no lists
    // to turn indices into picks: confirming can neither send equips nor count uses, and must
    // leave this choice pending.
    p.t.aplicada = troca::Escolha{op("ak47", 103119)};
    p.a.troca_ok();
    EXPECT_FALSE(p.t.aberta);
    EXPECT_FALSE(p.t.rx_opcoes);
    EXPECT_TRUE(p.enviados().empty());
    EXPECT_FALSE(test::exists(p.f.cache + "/troca_armas.json.tmp"));
    EXPECT_TRUE(p.t.rx_armas); // the pending ak47 loads again
}

TEST(Troca, TrainingAppliesAChangeOnceItsBatchArrived) {
    Partida p;
    p.a.online.reset();
    p.a.front = app::Frente::Treino;
    p.listas(listas_base());
    p.t.escolha = {1, 0, 0, 0, 0};
    p.a.troca_ok();
    // Without a session there is no respawn to wait for, so the confirm itself asks for the swap.
    // It is carried out by troca_passo once the batch is there.
    EXPECT_TRUE(p.t.troca_apply);
    // While the loader runs, nothing happens.
    auto [tx, rx] = chan<troca::Lote>();
    // Replaces the receiver of the loader that troca_ok started, so the batch arrives exactly when
    // the test sends it and the waiting state can be observed first.
    p.t.rx_armas = std::move(rx);
    std::vector<const chara::CharaData*> subidos;
    // Stands in for the model upload. It returns 41 for the first model, 42 for the second and so
    // on, so the index found in slot_models[0] shows which upload it came from.
    auto sobe = [&](const chara::CharaData& c) {
        subidos.push_back(&c);
        return static_cast<uint32_t>(40 + subidos.size());
    };
    p.a.troca_passo(sobe);
    EXPECT_TRUE(p.t.troca_apply);
    EXPECT_TRUE(p.t.aplicada.has_value());

    troca::Lote lote;
    lote.push_back({.category = 0, .stats = *weapon::fixed("ak47"), .model = chara::CharaData{}});
    lote.push_back({.category = 1, .stats = arma("pistola2", 2, "handgun")});
    lote.push_back({.category = 4, .stats = arma("bota", 5, "special")}); // no such slot: dropped
    tx.send(std::move(lote));
    // The step now finds the batch and does everything at once: it places the weapons, uploads the
    // models and clears the request, the pending choice and the receiver, so a later step does not
    // apply it twice.
    p.a.troca_passo(sobe);
    EXPECT_FALSE(p.t.troca_apply);
    EXPECT_FALSE(p.t.aplicada.has_value());
    EXPECT_FALSE(p.t.rx_armas);
    const world::Loaded& w = *p.a.match.loaded;
    EXPECT_EQ(w.primary_weapon.id, "ak47");
    // The primary plus the five kit weapons. ak47 and pistola2 replace weapons already there and
    // bota is dropped, so the count stays at six; an entry added instead of replaced would make it
    // seven.
    ASSERT_EQ(p.a.slots.size(), 6u);
    EXPECT_EQ(p.a.slots[0].id, "ak47");
    EXPECT_EQ(p.a.slots[1].id, "pistola2"); // replaced the kind-2 pistol
    EXPECT_EQ(p.a.slot_models[0], 41u);
    EXPECT_EQ(p.a.slot, 0);
    // Only the ak47 entry carries a model, so the uploader runs once; pistola2 is placed without
    // one.
    EXPECT_EQ(subidos.size(), 1u);
}

TEST(Troca, AppliedWeaponOfAMissingKindJoinsInKindOrder) {
    Partida p;
    world::Loaded& w = *p.a.match.loaded;
    w.kit_weapons = {{arma("faca1", 3), std::nullopt}, {*weapon::kit("k400"), std::nullopt}};
    // Category 1 decides the place, not the stats: the pistol claims slot 9 but ends up with slot
    // 2, between the primary and the knife of kind 3. No entry has a model, so the empty uploader
    // is never needed.
    p.a.troca_aplica({{.category = 1, .stats = arma("pistola2", 9, "handgun")}}, {});
    std::vector<std::string> ids;
    for (const auto& s : p.a.slots)
        ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"m4a1", "pistola2", "faca1", "k400"}));
    EXPECT_EQ(p.a.slots[1].slot, 2);
}

TEST(Troca, FixedWeaponModesDropTheBatch) {
    for (const char* modo : {"gungame", "royale", "escape"}) {
        Partida p;
        p.f.s().match_mode = modo;
        p.t.aplicada = troca::Escolha{};
        p.t.troca_batch = troca::Lote{{.category = 0, .stats = *weapon::fixed("ak47")}};
        // The batch is ready and the swap requested, the state in which another mode would place
        // the weapon. These modes must leave the primary alone and still discard batch and choice,
        // or they would linger and be tried again on later steps.
        p.t.troca_apply = true;
        p.a.troca_passo({});
        EXPECT_EQ(p.a.match.loaded->primary_weapon.id, "m4a1") << modo;
        EXPECT_FALSE(p.t.troca_batch.has_value());
        EXPECT_FALSE(p.t.aplicada.has_value());
    }
}

TEST(Troca, ArmsControlAndTaps) {
    Partida p;
    p.a.online.reset();
    p.a.front = app::Frente::Treino;
    // The request arrives while the pause menu is up. It has to be consumed without opening
    // anything; if it stayed set, the loadout menu would pop up as soon as the pause menu closed.
    p.a.input.req_arms = true;
    p.a.menu_esc = true;
    p.a.troca_upkeep();
    EXPECT_FALSE(p.t.aberta);
    EXPECT_FALSE(p.a.input.req_arms);
    p.a.menu_esc = false;
    p.a.input.req_arms = true;
    p.a.troca_upkeep();
    EXPECT_TRUE(p.t.aberta);
    // The catalogue's answer (its history written), then the taps: a card, then cancel, which
    // writes nothing; the confirm button.
    for (int i = 0; i < 400 && !p.t.recebe(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(p.t.listas.has_value());
    // Taken after the catalogue's answer, which writes the history itself. Comparing with an
    // earlier state would blame that write on the cancel.
    const std::string hist = p.arquivo();
    p.a.on_tap("sw:c:1:0");
    EXPECT_EQ(p.t.escolha[1], 0u);
    p.a.on_tap("sw:c:0:2");
    EXPECT_EQ(p.t.escolha[0], 2u);
    p.a.on_tap("sw:no");
    EXPECT_FALSE(p.t.aberta);
    EXPECT_EQ(p.arquivo(), hist);
    EXPECT_FALSE(p.t.aplicada.has_value());
    // Swaps the lists that came from the job for known ones, so index 1 of slot 0 is certain to
    // exist and to differ from the held m4a1; otherwise the confirm would leave nothing pending.
    p.listas(listas_base());
    p.t.escolha[0] = 1;
    p.a.on_tap("sw:ok");
    EXPECT_FALSE(p.t.aberta);
    EXPECT_TRUE(p.t.aplicada.has_value());
}

TEST(Troca, TapIds) {
    struct Caso {
        const char* id;
        std::string aba;
        std::array<uint32_t, 5> escolha;
        bool aberta;
    };
    // Every case starts from tab "mg" with svd chosen in slot 0, so the box of slot 0 leads to
    // "sniper", the class of that pick. Slot numbers are clamped: "+9" opens s4 and "c:9:1" writes
    // to slot 4. A tab number past the end is ignored, but a card index is stored as given (7 in a
    // list of two) and only judged at confirm.
    const Caso casos[] = {
        {"sw:s:1", "s1", {2, 0, 0, 0, 0}, true},
        {"sw:s:+9", "s4", {2, 0, 0, 0, 0}, true},
        {"sw:s:0", "sniper", {2, 0, 0, 0, 0}, true},
        {"sw:s:x", "sniper", {2, 0, 0, 0, 0}, true}, // invalid reads as 0
        {"sw:t:0", "ar", {2, 0, 0, 0, 0}, true},
        {"sw:t:99", "mg", {2, 0, 0, 0, 0}, true},
        {"sw:c:1:7", "mg", {2, 7, 0, 0, 0}, true},
        {"sw:c:9:1", "mg", {2, 0, 0, 0, 1}, true},
        {"sw:pn", "mg", {2, 0, 0, 0, 0}, true},
        {"sw:fora", "mg", {2, 0, 0, 0, 0}, false},
        {"sw:no", "mg", {2, 0, 0, 0, 0}, false},
    };
    for (const Caso& c : casos) {
        troca::Troca t;
        t.aberta = true;
        t.listas = listas_base();
        t.escolha = {2, 0, 0, 0, 0};
        t.aba = "mg";
        t.tap(c.id);
        EXPECT_EQ(t.aba, c.aba) << c.id;
        EXPECT_EQ(t.escolha, c.escolha) << c.id;
        EXPECT_EQ(t.aberta, c.aberta) << c.id;
    }
    // Without lists a slot box does nothing.
    troca::Troca t;
    t.aba = "mg";
    t.tap("sw:s:2");
    EXPECT_EQ(t.aba, "mg");
    // The tab strip's arrows stay within 0..max.
    t.max_abas = 2;
    // Three taps to the right with a maximum of 2 stop at 2, and one to the left then gives 1.
    for (const char* id : {"sw:tr", "sw:tr", "sw:tr"})
        t.tap(id);
    EXPECT_EQ(t.rolagem_abas, 2u);
    t.tap("sw:tl");
    EXPECT_EQ(t.rolagem_abas, 1u);
}

TEST(Troca, TabsFollowHistoryAndClasses) {
    troca::Troca t;
    t.listas = troca::Listas{{{op("a", 0, "ar"), op("m", 110001, "mg"), op("b", 0, "ar")},
                              {op("p1"), op("p2"), op("p3")},
                              {},
                              {},
                              {}}};
    auto ids = [&] {
        std::vector<std::string> r;
        for (const troca::Aba& a : t.abas())
            r.push_back(a.id + ":" + std::to_string(a.itens.size()));
        return r;
    };
    // Primaries are grouped by class and every other slot gets one tab of its own. Slots 2 to 4
    // are empty here and get none, and neither do primary classes without a weapon.
    EXPECT_EQ(ids(), (std::vector<std::string>{"ar:2", "mg:1", "s1:3"}));
    // Only positive values count. "a" has 0 uses and a stamp of -1, so it stays out of both
    // history tabs, leaving b and p2 as used and m and p3 as new. These entries still appear in
    // their ordinary tabs too.
    t.hist = Json::parse(R"({"u":{"b":1,"p2":5,"a":0},"t":{"m":10,"p3":30,"a":-1}})");
    EXPECT_EQ(ids(), (std::vector<std::string>{"use:2", "new:2", "ar:2", "mg:1", "s1:3"}));
    const auto as = t.abas();
    // Most used first; the latest first.
    EXPECT_EQ(as[0].itens, (std::vector<std::pair<size_t, size_t>>{{1, 1}, {0, 2}}));
    EXPECT_EQ(as[1].itens, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {0, 1}}));
    t.hist = Json::array();
    EXPECT_EQ(ids(), (std::vector<std::string>{"ar:2", "mg:1", "s1:3"}));
}

TEST(Troca, ArrivingListsHighlightThePendingChoiceElseTheHeldWeapon) {
    troca::Troca t;
    auto [tx, rx] = chan<troca::Opcoes>();
    t.rx_opcoes = std::move(rx);
    // The held names are looked up without regard to case, so "AK47" finds index 1. An empty entry
    // and a name that is not in its list, such as "nada", both fall back to 0.
    t.atual = {"AK47", "k5", std::nullopt, "nada", std::nullopt};
    EXPECT_FALSE(t.recebe());
    tx.send({listas_base(), Json::object()});
    ASSERT_TRUE(t.recebe());
    EXPECT_EQ(t.escolha, (std::array<uint32_t, 5>{1, 0, 0, 0, 0}));
    EXPECT_EQ(t.aba, "ar");
    EXPECT_TRUE(t.nova_aba);

    troca::Troca u;
    auto [tx2, rx2] = chan<troca::Opcoes>();
    u.rx_opcoes = std::move(rx2);
    u.atual = {"m4a1", "k5", std::nullopt, std::nullopt, std::nullopt};
    // This svd is built with class "ar" and item 0, while the one in the lists is a sniper with a
    // number. It is still found at index 2 and opens the "sniper" tab, so the match goes by key
    // and the tab follows the entry in the lists.
    u.aplicada = troca::Escolha{op("svd"), std::nullopt, op("faca0")};
    tx2.send({listas_base(), Json::object()});
    ASSERT_TRUE(u.recebe());
    // An empty entry of the pending choice gives no reference: index 0.
    EXPECT_EQ(u.escolha, (std::array<uint32_t, 5>{2, 0, 1, 0, 0}));
    EXPECT_EQ(u.aba, "sniper");
}

TEST(Troca, HistoryMarks) {
    constexpr uint64_t agora = 1'000'000'000'000;
    constexpr uint64_t semana = 604800000;
    struct Caso {
        const char* antes;
        const char* depois;
    };
    const Caso casos[] = {
        // First use: everything recorded, nothing new.
        {"{}", R"({"ids":["a","b"],"t":{}})"},
        // An empty list marks every key new.
        {R"({"ids":[]})", R"({"ids":["a","b"],"t":{"a":1000000000000,"b":1000000000000}})"},
        // Exactly seven days stays, a millisecond more goes; bad values go; other members stay.
        {R"({"x":1,"ids":["a","b",3],"t":{"o":999395200000,"p":999395199999,"q":-5,"r":2.5}})",
         R"({"x":1,"ids":["a","b"],"t":{"o":999395200000}})"},
        // A future stamp is age 0.
        {R"({"ids":["a","b"],"t":{"f":2000000000000}})",
         R"({"ids":["a","b"],"t":{"f":2000000000000}})"},
    };
    // Ties the stamps in the table to the constants: 1000000000000 - 604800000 = 999395200000 is
    // the oldest stamp that stays, and "p", one less, is removed. Changing either constant without
    // the table fails at compile time.
    static_assert(agora - semana == 999395200000);
    for (const Caso& c : casos) {
        Json h = troca::hist_de(c.antes);
        troca::hist_marca(h, {"a", "b"}, agora);
        // Compares the text, not the values, so the order of the members is checked as well: "x"
        // has to stay in front of "ids".
        EXPECT_EQ(h.dump(), c.depois) << c.antes;
    }
    // Anything but an object reads as an empty one.
    for (const char* t : {"", "[1]", "nul", "{\"a\":", "7"})
        EXPECT_EQ(troca::hist_de(t), Json::object()) << t;
    // A "u" that is not an object cannot hold counts. It is replaced by a fresh object in which
    // the used key starts at 1.
    Json u = Json::parse(R"({"u":[1]})");
    troca::hist_usa(u, "k");
    EXPECT_EQ(u.dump(), R"({"u":{"k":1}})");
}

TEST(Troca, CatalogueOptions) {
    const Json cat = Json::parse(R"({"weapons":[
        {"id":"p90","item":104018,"type":1,"name":"P90","className":"Rifle"},
        {"id":"x7","item":107001,"type":1,"name":"X7","className":"SMG"},
        {"id":"wp","item":401001,"type":4,"className":"Throwing","meta":"WPSmoke","name":"Fumaça"},
        {"id":"gr","item":401002,"type":4,"className":"Throwing","meta":"Frag","name":"Granada"},
        {"id":"big","item":4e20,"type":9.5,"className":"MG"},
        {"id":"m4x","key":"M4A1_X","item":203001,"type":1},
        {"key":"ByKey","type":2}
    ]})");
    struct Caso {
        const char* nome;
        std::optional<size_t> lista;
        const char* key;
        std::string_view classe;
        int64_t item;
    };
    // The lookup ignores case and accepts either id or key, but the option carries the id when
    // there is one: "m4a1_x" yields "m4x". K5 is absent from this catalogue and still resolves.
    // The two throwing weapons differ only in meta, which sends "WPSmoke" to list 4 and "Frag" to
    // list 3. For "big", 4e20 does not fit an int64_t and becomes item 0, and type 9.5 lands in
    // list 0.
    const Caso casos[] = {
        {"C4", std::nullopt, "", "", 0},
        {"K5", 1, "k5", "ar", 202003},
        {"p90", 0, "p90", "smg", 104018},
        {"x7", 0, "x7", "smg", 107001}, // thousands 7: no class, the catalogue's "SMG"
        {"wp", 4, "wp", "ar", 401001},
        {"gr", 3, "gr", "ar", 401002},
        {"big", 0, "big", "mg", 0},
        {"m4a1_x", 0, "m4x", "ar", 203001},
        {"bykey", 1, "bykey", "ar", 0},
        {"nada", std::nullopt, "", "", 0},
    };
    for (const Caso& c : casos) {
        const auto o = troca::opcao_de(&cat, c.nome);
        ASSERT_EQ(o.has_value(), c.lista.has_value()) << c.nome;
        if (!o) continue;
        EXPECT_EQ(o->first, *c.lista) << c.nome;
        EXPECT_EQ(o->second.key, c.key) << c.nome;
        EXPECT_EQ(o->second.class_, c.classe) << c.nome;
        EXPECT_EQ(o->second.item, c.item) << c.nome;
    }
    // A number without a known class gives no value instead of a default; that is what lets x7
    // above take its class from the catalogue. Negative numbers give none either.
    for (const auto& [n, c] :
         std::vector<std::pair<int64_t, std::optional<std::string_view>>>{{139001, "ar"},
                                                                          {118001, "smg"},
                                                                          {135001, "shotgun"},
                                                                          {110001, "mg"},
                                                                          {107001, {}},
                                                                          {205001, "sniper"},
                                                                          {-3001, {}}})
        EXPECT_EQ(troca::classe_do_item(n), c) << n;

    // Duplicates by identity go; a sniper room keeps only sniper primaries with known facts.
    troca::Pedido p{.own = {"p90", "P90", "k5", "x7"}, .atual = {"m4a1"}};
    troca::Listas ls = troca::monta(p, &cat, std::nullopt);
    // The three are m4a1, p90 and x7: "P90" is the same weapon as "p90" and k5 belongs to the
    // pistols. In the sniper room below all three go, while the pistol list keeps its entry.
    EXPECT_EQ(ls[0].size(), 3u);
    EXPECT_EQ(ls[1].size(), 1u);
    p.sub = "sniper";
    ls = troca::monta(p, &cat, std::nullopt);
    EXPECT_TRUE(ls[0].empty());
    EXPECT_EQ(ls[1].size(), 1u);
}

TEST(Troca, TheOpenWindowDrawsTitleTabsCardsAndButtons) {
    auto font = text::Font::load();
    if (!font) GTEST_SKIP() << "no font on this machine";
    Partida p;
    p.listas(listas_base(), Json::parse(R"({"t":{"ak47":5}})"));
    hud::Hud hud = hud::Hud::novo("");
    ui::Ui u = ui::Ui::novo(*font, 1280, 720);
    // A text under the window goes; one outside is darkened.
    text::layout(*font, "X", {1, 1, 1, 1}, u.texts, 640, 360, 20);
    const size_t antes = u.texts.size();
    p.t.draw(u, hud, 1.0f);
    std::vector<std::string> ids;
    for (const ui::Regiao& r : u.hits)
        ids.push_back(r.id);
    auto tem = [&](std::string_view id) { return std::ranges::find(ids, id) != ids.end(); };
    for (const char* id : {"sw:fora", "sw:pn", "sw:no", "sw:ok", "sw:t:0", "sw:t:1", "sw:c:0:0",
                           "sw:c:0:1", "sw:s:0", "sw:s:4"})
        EXPECT_TRUE(tem(id)) << id;
    EXPECT_FALSE(tem("sw:c:1:0")); // the pistols are on another tab
    EXPECT_EQ(ids.front(), "sw:fora");
    EXPECT_GT(u.texts.size(), antes);
    EXPECT_TRUE(p.t.area_abas.w > 0 && p.t.area_grade.w > 0);
    EXPECT_FALSE(p.t.nova_aba);

    // Before the lists only the frame, the buttons and the loading line.
    Partida q;
    // Opened by hand without lists, as during the wait for the catalogue. The window must already
    // be drawable and closable in that state.
    q.t.aberta = true;
    ui::Ui v = ui::Ui::novo(*font, 1280, 720);
    q.t.draw(v, hud, 1.0f);
    EXPECT_EQ(v.hits.size(), 5u); // fora, pn, ×, OK, CANCELAR
}

TEST(Troca, ARespawnAppliesAHeldChoiceOnly) {
    for (bool com_escolha : {true, false}) {
        Partida p;
        if (com_escolha) p.t.aplicada = troca::Escolha{op("ak47", 103119)};
        // Both runs see a respawn; only the pending choice differs. Without one there is nothing
        // to put in place, so the swap must not be requested.
        p.f.s().respawned = true;
        p.a.respawn_tick();
        EXPECT_EQ(p.t.troca_apply, com_escolha);
    }
}

TEST(Troca, AWarmWindowFrameAllocatesNothing) {
    auto font = text::Font::load();
    if (!font) GTEST_SKIP() << "no font on this machine";
    Partida p;
    p.listas(listas_base(), Json::parse(R"({"u":{"ak47":2,"k5":1},"t":{"svd":5}})"));
    p.t.aba = "use";
    // The upkeep's look at the owned weapons runs every frame too.
    p.a.account_json = Json::parse(R"({"owned":{}})");
    hud::Hud hud = hud::Hud::novo(p.f.cache);
    ui::Ui u = ui::Ui::novo(*font, 1280, 720);
    std::vector<ui::Lote> lotes;
    // Every picture that arrives gets a texture index of its own.
    uint32_t n_tex = 0;
    const hud::Subidor sobe = [&](std::span<const hud::ImageMsg> imgs, std::span<const uint32_t>) {
        // This vector allocates on the measured thread, which is why the loop below skips a frame
        // whenever n_tex has moved.
        std::vector<uint32_t> r;
        for (size_t i = 0; i < imgs.size(); ++i)
            r.push_back(n_tex++);
        return r;
    };
    auto quadro = [&] {
        // The same Ui is emptied and refilled instead of being built anew, so a frame can reuse
        // the storage the warm-up frames gained. A fresh one per frame would have to allocate.
        u.quads.clear();
        u.texts.clear();
        u.hits.clear();
        p.a.troca_upkeep();
        p.t.draw(u, hud, 1.0f);
        hud.flush(sobe, 1280, 720, lotes);
    };
    // Warm: the HUD's generated pictures in, every glyph laid out once.
    for (int i = 0; i < 300 && !hud.tex.contains("gen:white"); ++i) {
        quadro();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(hud.tex.contains("gen:white"));
    for (int i = 0; i < 3; ++i)
        quadro();
    // A frame in which the HUD's resource thread delivers a late picture allocates for that
    // picture's upload: only the frames without one count.
    size_t limpos = 0;
    {
        test::PilhaDasAlocacoes pilha;
        // Up to 200 tries for ten frames without an upload. The check on limpos afterwards keeps
        // the test from passing when every frame was skipped and nothing was measured.
        for (int i = 0; i < 200 && limpos < 10; ++i) {
            const uint32_t tex_antes = n_tex;
            const size_t antes = test::alocacoes_nesta_thread();
            quadro();
            if (n_tex != tex_antes) continue;
            // The counter belongs to this thread, so what the resource thread allocates meanwhile
            // does not disturb the result.
            EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u) << "frame " << i;
            ++limpos;
        }
    }
    EXPECT_EQ(limpos, 10u);
    EXPECT_FALSE(u.hits.empty());
}

TEST(Troca, TheLoaderKeepsAWeaponWhoseModelFailedAndDropsUnknownOnes) {
    test::TmpDir d;
    log_arquivo(d.path());
    // An unknown id sits between two known ones. Each result carries its own category, so dropping
    // slot 1 must leave k400 at category 3 even though it is now the second entry of the batch.
    troca::Carga c{.dir = d / "cache", .pares = {{0, "ak47"}, {1, "nada_disso"}, {3, "k400"}}};
    const troca::Lote l = troca::carrega(c);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].category, 0u);
    EXPECT_EQ(l[0].stats.id, "ak47");
    EXPECT_FALSE(l[0].model.has_value()); // nothing serves it here
    EXPECT_TRUE(l[0].kit != nullptr);
    EXPECT_FALSE(l[0].second.has_value()); // no catalogue, no dual-wield version
    EXPECT_EQ(l[1].category, 3u);
    EXPECT_EQ(l[1].stats.id, "k400");
    const std::string log = test::read_file(d / "jogo.log");
    EXPECT_NE(log.find("troca "), std::string::npos) << log;
}

TEST(Troca, TheMenuOpensAgainWhenTheOwnedWeaponsChange) {
    Partida p;
    p.a.troca_abrir();
    EXPECT_EQ(p.t.n_own, 0u);
    p.enviados();
    p.t.aplicada = troca::Escolha{op("ak47", 103119)};
    p.a.troca_upkeep(); // the same count: nothing
    EXPECT_TRUE(p.enviados().empty());
    // Two owned weapons against the 0 recorded at the opening. The upkeep compares this number
    // with n_own, and the difference makes it open the menu afresh, which sends a new account
    // request and records 2.
    p.a.account_json = Json::parse(R"({"owned":{"p90":1,"k2":1}})");
    p.a.troca_upkeep();
    EXPECT_TRUE(p.t.aberta);
    EXPECT_EQ(p.t.n_own, 2u);
    EXPECT_EQ(p.enviados(), std::vector<std::string>{R"({"t":"acct"})"});
    EXPECT_TRUE(p.t.aplicada.has_value()); // a pending choice survives the new opening
}
