// The kill announcer on the match side: the feed lines of a fake session frame by frame, the
// announcements they queue on the HUD and the announcer's voice they ask for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/sessao_falsa.h"

using namespace qz;

namespace {

constexpr uint32_t nenhum = UINT32_MAX;

std::string snd(std::string_view n) {
    return fmt::format("/static/game/hud/snd/{}.wav", n);
}

// The session of a team match, the local player "Eu" on team 0; the first frame sets the
// announcer's mark.
struct Anuncios : test::SessaoFalsa {
    Anuncios() {
        s().account.nick = "Eu";
        s().team = 0;
        s().match_mode = "dm";
        // The announcer's files are marked as on their way, so no download is asked for: here
        // it fails at once, and the loader would take a waiting play out of the queue before
        // the test reads it.
        {
            std::lock_guard lk(*app->audio.cache_mu);
            for (std::string_view n : hud::ann_nomes)
                app->audio.cache->emplace(snd(n), nullptr);
        }
        app->anuncios_tick();
    }
    // One match-side frame after `linhas` arrived; what it queued stays in the HUD's queue.
    void quadro(const std::vector<std::string>& linhas) {
        relogio.anda(0.01);
        for (const std::string& l : linhas)
            s().feed.emplace_back(l, clock::mono());
        relogio.anda(0.01);
        app->hud.ann_in.clear();
        std::lock_guard lk(*app->audio.pending_mu);
        app->audio.pending->clear();
    }
    void anuncia(const std::vector<std::string>& linhas) {
        quadro(linhas);
        app->anuncios_tick();
    }
    // The announcer sound asked for in the last frame (flat and important, it waits for its
    // file), with its volume; none when there was none.
    std::optional<std::pair<std::string, float>> som() {
        std::lock_guard lk(*app->audio.pending_mu);
        if (app->audio.pending->empty()) return std::nullopt;
        EXPECT_EQ(app->audio.pending->size(), 1u) << "one sound a frame";
        const audio::Pendente& p = app->audio.pending->back();
        return std::pair{p.name, p.volume};
    }
};

std::string descreve(const hud::CkItem& i) {
    return fmt::format("kind {} flags {} count {} bonuses {}", i.kind, i.flags, i.count, i.bonuses);
}

} // namespace

TEST(Anunciador, KillsOfTheLocalPlayer) {
    struct Caso {
        const char* nome;
        std::vector<std::vector<std::string>> quadros; // the last one is looked at
        std::vector<hud::CkItem> itens;
        std::optional<std::string> som;
    };
    const auto um = [](uint32_t kind, uint32_t flags, std::vector<uint32_t> b, uint32_t n = 1) {
        return hud::CkItem{.bonuses = std::move(b), .kind = kind, .flags = flags, .count = n};
    };
    const Caso casos[] = {
        {"a life's first kill", {{"Eu  >  Bot  @103004"}}, {um(nenhum, 0, {})}, std::nullopt},
        {"the second in a row",
         {{"Eu  >  A  @103004"}, {"Eu  >  B  @103004"}},
         {um(2, 0, {20})},
         snd("mv_ann_double_kill")},
        {"the third in a row",
         {{"Eu  >  A  @103004"}, {"Eu  >  B  @103004"}, {"Eu  >  C  @103004"}},
         {um(4, 0, {40})},
         snd("mv_ann_triple_kill")},
        {"the fourth",
         {{"Eu  >  A  @103004"},
          {"Eu  >  B  @103004"},
          {"Eu  >  C  @103004"},
          {"Eu  >  D  @103004"}},
         {um(0, 0, {60})},
         snd("mv_ann_chain_killer")},
        {"the sixth",
         {{"Eu  >  A  @103004"},
          {"Eu  >  B  @103004"},
          {"Eu  >  C  @103004"},
          {"Eu  >  D  @103004"},
          {"Eu  >  E  @103004"},
          {"Eu  >  F  @103004"}},
         {um(0, 0, {60})},
         snd("mv_ann_chain_killer")},
        {"two in a frame, the first by grenade",
         {{"Eu  >  A  @401001", "Eu  >  B  @103004"}},
         {um(app::faixa_bomba, 11, {}, 2), um(1, 0, {20, 20}, 2)},
         snd("mv_ann_masskill")},
        {"two in a frame by rifle",
         {{"Eu  >  A  @103004", "Eu  >  B  @103004"}},
         {um(7, 0, {20, 20}, 2)},
         snd("mv_ann_piercing")},
        {"a grenade named in the tag",
         {{"Eu  >  A  (Granada)"}},
         {um(app::faixa_bomba, 11, {}), um(nenhum, 0, {})},
         std::nullopt},
        {"a headshot", {{"Você  >  Bot 1  (HS)"}}, {um(5, 1, {})}, snd("mv_ann_headshot")},
        {"a headshot after a headshot",
         {{"Eu  >  A  (HS)  @103004"}, {"Eu  >  B  (HS)  @103004"}},
         {um(8, 1, {20, 20})},
         snd("mv_ann_chain_headshot")},
        {"a headshot after a body shot",
         {{"Eu  >  A  @103004"}, {"Eu  >  B  (HS)  @103004"}},
         {um(5, 1, {20})},
         snd("mv_ann_headshot")},
        {"a knife kill after a knife kill",
         {{"Eu  >  A  (faca)"}, {"Eu  >  B  @301001"}},
         {um(6, 3, {20, 20})},
         snd("mv_ann_chain_slugger")},
        {"a sniper kill",
         {{"Eu  >  A  @203004"}},
         {um(app::faixa_gunner, 9, {}, 0), um(nenhum, 0, {})},
         std::nullopt},
        {"a melee item is a knife kill",
         {{"Eu  >  A  @303004"}},
         {um(nenhum, 3, {})},
         std::nullopt},
        {"the stopper of a chain of four",
         {{"A  >  x1"}, {"A  >  x2"}, {"A  >  x3"}, {"A  >  x4"}, {"Eu  >  A  @103004"}},
         {um(3, 4, {40})},
         snd("mv_ann_chain_stopper")},
        {"a chain of three is no stopper",
         {{"A  >  x1"}, {"A  >  x2"}, {"A  >  x3"}, {"Eu  >  A  @103004"}},
         {um(nenhum, 0, {})},
         std::nullopt},
        {"a death ends the streak",
         {{"Eu  >  A  @103004"}, {"Eu  >  B  @103004"}, {"C  >  Eu"}, {"Eu  >  D  @103004"}},
         {um(nenhum, 0, {})},
         std::nullopt},
        {"other players' kills", {{"A  >  B  (HS)"}}, {}, std::nullopt},
        {"lines that do not read", {{"Eu > A", "nada"}}, {}, std::nullopt},
    };
    for (const Caso& c : casos) {
        Anuncios a;
        for (const auto& q : c.quadros)
            a.anuncia(q);
        const std::deque<hud::CkItem>& fila = a.app->hud.ann_in;
        std::vector<std::string> vistos, esperados;
        for (const auto& i : fila)
            vistos.push_back(descreve(i));
        for (const auto& i : c.itens)
            esperados.push_back(descreve(i));
        EXPECT_EQ(vistos, esperados) << c.nome;
        const auto s = a.som();
        EXPECT_EQ(s ? std::optional(s->first) : std::nullopt, c.som) << c.nome;
        if (s) {
            EXPECT_NEAR(s->second, 1.6f * a.app->audio.volume, 1e-6) << c.nome;
        }
    }
}

TEST(Anunciador, AGrenadeKillWhileDeadIsRevenge) {
    Anuncios a;
    a.s().dead = true;
    a.anuncia({"Eu  >  A  @401001", "Eu  >  B  @103004"});
    const auto s = a.som();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, snd("ui_hud_revenge_effect"));
    ASSERT_EQ(a.app->hud.ann_in.size(), 2u);
    EXPECT_EQ(a.app->hud.ann_in.back().kind, 1u) << "the announcement stays";
}

TEST(Anunciador, ATeamMateKilledUpdatesTheStreakOnly) {
    Anuncios a;
    online::Remote amigo;
    amigo.nick = "Amigo";
    amigo.team = 0;
    a.s().remotes.emplace("p2", amigo);
    a.anuncia({"Eu  >  Amigo  @103004"});
    EXPECT_TRUE(a.app->hud.ann_in.empty());
    EXPECT_FALSE(a.som());
    a.anuncia({"Eu  >  Outro  @103004"});
    ASSERT_EQ(a.app->hud.ann_in.size(), 1u);
    EXPECT_EQ(a.app->hud.ann_in.front().kind, 2u) << "the second kill of the streak";
    // In a free-for-all every other player is an enemy.
    Anuncios ffa;
    ffa.s().match_mode = "ffa";
    ffa.s().remotes.emplace("p2", amigo);
    ffa.anuncia({"Eu  >  Amigo  @103004"});
    EXPECT_EQ(ffa.app->hud.ann_in.size(), 1u);
}

TEST(Anunciador, BeingKilledEmptiesTheQueuesThatFrame) {
    Anuncios a;
    hud::Hud& h = a.app->hud;
    a.anuncia({"Eu  >  A  (HS)  @103004"});
    a.anuncia({"Eu  >  B  (HS)  @103004"});
    ui::Ui u;
    h.anuncios(u, 0.01f); // the first item moves on to its banner and mark
    h.ann_in.push_back({.kind = 2, .flags = 0, .count = 1});
    ASSERT_TRUE(h.banner || !h.ann_queue.empty());
    a.quadro({"B  >  Eu  @103004"});
    h.ann_in.push_back({.kind = 2, .flags = 0, .count = 1});
    a.app->anuncios_tick();
    EXPECT_TRUE(h.ann_in.empty() && h.ann_queue.empty() && h.marks.empty() && !h.banner);
    EXPECT_TRUE(h.banner_free && h.mark_free);
    EXPECT_FALSE(a.som());
}

TEST(Anunciador, LinesBeforeTheFirstFrameAndStreaksOfAnEarlierWorldAnnounceNothing) {
    test::SessaoFalsa f;
    f.s().account.nick = "Eu";
    f.s().feed.emplace_back("Eu  >  A  @103004", clock::mono());
    f.relogio.anda(0.01);
    f.app->anuncios_tick();
    EXPECT_TRUE(f.app->hud.ann_in.empty()) << "queued before the first match frame";

    Anuncios a;
    for (const char* v : {"A", "B", "C", "D"})
        a.anuncia({fmt::format("Eu  >  {}  @103004", v)});
    a.anuncia({"X  >  Y  (HS)"});
    // A new world's HUD: the streaks, chains and mark go with the old one.
    a.app->renova_hud();
    a.app->anuncios_tick();
    a.anuncia({"Eu  >  E  @103004", "X  >  Z  (HS)"});
    ASSERT_EQ(a.app->hud.ann_in.size(), 1u);
    EXPECT_EQ(a.app->hud.ann_in.front().kind, nenhum) << "not the fifth kill of a chain";
    EXPECT_TRUE(a.app->hud.ann_in.front().bonuses.empty());
    a.anuncia({"X  >  W  (HS)"});
    EXPECT_TRUE(a.app->hud.ann_in.empty());
}
