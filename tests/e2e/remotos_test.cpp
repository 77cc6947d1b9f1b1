// Other players in a networked match, through the entry points against both fixtures: the game
// fixture's scripted match (one player running back and forth, one walking and jumping, in
// view of the first spawn point) is joined, its world loads from the web fixture, and the
// frame brings both bodies along their paths and draws them with their weapons; the local
// player's shots at them reach the server, and the server's kill and hit show in the HUD; its
// chat line and a kill of the local player's show and are announced.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "app/app.h"
#include "app/registro.h"
#include "support/content.h"
#include "support/game.h"
#include "support/gl.h"
#include "support/jogo.h"
#include "support/memoria.h"
#include "support/onda.h"

using namespace qz;
using namespace std::chrono_literals;
using P = online::SessionPhase;

namespace {

constexpr int kW = 640, kH = 360;

// The scripted match's paths (tests/fixtures/game/game.py, runner() and walker()) at tau,
// seconds of the monotonic clock both processes read.
double ida_e_volta(double tau, double v, double z0, double l) {
    const double u = std::fmod(tau * v, 2 * l);
    return z0 + (u < l ? u : 2 * l - u);
}
glm::vec3 corredor(double tau) {
    return {-1.5f, 0.0f, static_cast<float>(ida_e_volta(tau, 6.0, 0.5, 4.0))};
}
glm::vec3 saltador(double tau) {
    const double t = std::fmod(tau, 2.0);
    const double y = t < 0.6 ? 4.5 * t - 7.5 * t * t : 0.0;
    return {4.5f, static_cast<float>(std::max(y, 0.0)),
            static_cast<float>(ida_e_volta(tau, 1.5, 1.5, 2.5))};
}

double monotonico() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A screen rectangle in pixels, top row first.
struct Caixa {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    glm::vec2 centro() const { return {(x0 + x1) / 2.0f, (y0 + y1) / 2.0f}; }
};

// The screen rectangle of the box [a, b] under `vp`, clipped to the picture.
Caixa projeta(const glm::mat4& vp, glm::vec3 a, glm::vec3 b) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int i = 0; i < 8; ++i) {
        const glm::vec4 c =
            vp * glm::vec4(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z, 1);
        const float px = (c.x / c.w * 0.5f + 0.5f) * kW;
        const float py = (1 - (c.y / c.w * 0.5f + 0.5f)) * kH;
        x0 = std::min(x0, px), x1 = std::max(x1, px);
        y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    return {std::clamp(static_cast<int>(x0), 0, kW), std::clamp(static_cast<int>(y0), 0, kH),
            std::clamp(static_cast<int>(x1), 0, kW), std::clamp(static_cast<int>(y1), 0, kH)};
}

// Pixels of `c` where the two pictures differ by more than a few levels.
int diferentes(const test::Rgba& a, const test::Rgba& b, const Caixa& c) {
    int n = 0;
    for (int y = c.y0; y < c.y1; ++y)
        for (int x = c.x0; x < c.x1; ++x) {
            const auto p = a.at(x, y), q = b.at(x, y);
            for (int k = 0; k < 3; ++k)
                if (std::abs(p[k] - q[k]) > 8) {
                    ++n;
                    break;
                }
        }
    return n;
}

class Remotos : public test::JogoRede {
  protected:
    test::Fbo fbo{gl, kW, kH};
    // Frames at the host's pace until `feito` holds; false after `limite`.
    template <class F> bool ate(F feito, std::chrono::seconds limite) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!feito()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            EXPECT_TRUE(qz_ios_frame(fbo.nome(), 1.0f / 60));
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Joins the scripted match from a contract, as the lobby page would start it, and plays
    // until it is being played.
    // `tambem`: what the server also does on other messages ({"<t>": [actions]}).
    void joga(const Json& partida = {{"do", "match"}, {"nick", "Ana"}},
              const Json& tambem = Json::object()) {
        Json on = tambem;
        on["resume"] = Json::array({partida});
        g.script("/ws", {{"on", on}});
        ASSERT_EQ(start(contrato("map=teste&net=1&nick=Ana",
                                 {{"sid", "S-9"}, {"tok", "T-9"}, {"dev", "D-9"}})),
                  1);
        ASSERT_TRUE(app().online) << "the contract's join makes the session";
        ASSERT_TRUE(ate(
            [&] {
                return app().match.load_error ||
                       (app().online->phase.kind == P::Playing && app().match.loaded);
            },
            120s))
            << "phase " << int(app().online->phase.kind);
        ASSERT_FALSE(app().match.load_error) << *app().match.load_error;
        // The loading screen's fade is not waited for: the match is looked at from here on.
        app().carga.started = false;
    }
    online::Remote& remoto(const char* id) { return app().online->remotes.at(id); }
    // Whether both players face along their paths. At an end of its path a player turns round
    // between two snapshots, and the pose shown between them faces sideways for up to 50 ms:
    // then the arm that holds the weapon may point away from the view, the body in front of it.
    bool de_frente() {
        return std::abs(std::sin(remoto("r1").yaw)) < 0.1f &&
               std::abs(std::sin(remoto("w1").yaw)) < 0.1f;
    }

    // One picture of the last frame's world, drawn three times: as it is, with no weapon
    // models, and with no other players. Checks that each player's body and its weapon show
    // where they stand and returns the bodies' boxes.
    std::array<Caixa, 2> foto(const std::string& nome) {
        app::App& a = app();
        const glm::mat4 vp = a.view_proj;
        std::array<Caixa, 2> corpos;
        std::array<Caixa, 2> armas;
        const char* ids[] = {"r1", "w1"};
        for (int i = 0; i < 2; ++i) {
            const online::Remote& r = remoto(ids[i]);
            corpos[i] =
                projeta(vp, r.pos - glm::vec3(0.6f, 0, 0.6f), r.pos + glm::vec3(0.6f, 1.9f, 0.6f));
            const glm::vec3 mao(r.weapon_right[3]);
            armas[i] = projeta(vp, mao - glm::vec3(0.5f), mao + glm::vec3(0.5f));
        }
        // The world pass alone: the own arms, drawn over it, would hide what they cover.
        std::optional<fp::Fp> vista = std::exchange(a.fp, std::nullopt);
        a.render(gpu(), fbo.nome(), kW, kH);
        const test::Rgba tudo = fbo.read();
        const std::vector<app::App::Slot> modelos = std::exchange(a.model_list, {});
        a.render(gpu(), fbo.nome(), kW, kH);
        const test::Rgba sem_armas = fbo.read();
        a.model_list = modelos;
        auto outros = std::exchange(a.online->remotes, {});
        a.render(gpu(), fbo.nome(), kW, kH);
        const test::Rgba vazio = fbo.read();
        a.online->remotes = std::move(outros);
        a.fp = std::move(vista);
        test::write_png(nome + ".png", tudo);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(ids[i]);
            EXPECT_GT(diferentes(tudo, vazio, corpos[i]), 150) << "the body over the empty map";
            EXPECT_GT(diferentes(tudo, sem_armas, armas[i]), 20)
                << "the weapon in its hand, facing " << remoto(ids[i]).yaw;
        }
        return corpos;
    }
};

// The messages of kind `t` the server received on the match's connection, in order, as
// sent (text).
std::vector<std::string> recebidas(const test::Game& g, std::initializer_list<const char*> ts) {
    std::vector<std::string> r;
    const auto c = g.conns();
    if (c.empty()) return r;
    for (const std::string& x : c.back().textos()) {
        const Json j = Json::parse(x, nullptr, false);
        for (const char* t : ts)
            if (j.is_object() && j.value("t", "") == t) r.push_back(x);
    }
    return r;
}

} // namespace

// After 3 s of the match both players stand where their paths put them their display delay
// ago (the sender's estimate, about 0.1 s), and two pictures show both, each with its weapon,
// at different places.
TEST_F(Remotos, TheScriptedMatchMovesBothPlayersAlongTheirPathsWithTheirWeapons) {
    joga();
    ASSERT_EQ(app().online->remotes.size(), 2u);
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_TRUE(ate([&] { return std::chrono::steady_clock::now() - inicio > 3s; }, 10s));

    // The frame's update read the session clock between these two readings. The fixture's
    // frames carry their wall time, so a snapshot's session time is its sending instant (plus
    // the smallest lag seen, a few milliseconds on loopback) however late the frame took it.
    // A frame whose render time lay past the newest snapshot (a loaded machine held the
    // fixture or the connection back longer than the display delay) shows a body extrapolated
    // past it, which leaves a jump's height and a turn's end to the next snapshot: the check
    // takes the next frame whose render time the snapshots cover.
    double antes = 0, depois = 0;
    const auto limite = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const uint32_t tarde = remoto("r1").late_frames + remoto("w1").late_frames;
        antes = monotonico();
        ASSERT_TRUE(qz_ios_frame(fbo.nome(), 1.0f / 60));
        depois = monotonico();
        if (remoto("r1").late_frames + remoto("w1").late_frames == tarde) break;
        ASSERT_LT(std::chrono::steady_clock::now(), limite)
            << "no frame in 10 s had both players' render time among their snapshots";
        std::this_thread::sleep_for(2ms);
    }
    struct Caminho {
        const char* id;
        glm::vec3 (*p)(double);
    } caminhos[] = {{"r1", corredor}, {"w1", saltador}};
    for (const Caminho& c : caminhos) {
        SCOPED_TRACE(c.id);
        const online::Remote& r = remoto(c.id);
        EXPECT_GE(r.delay, 0.05f);
        EXPECT_LE(r.delay, 0.3f);
        float perto = 1e9f;
        double quando = 0;
        const double de = antes - r.delay - 0.03, ate_ = depois - r.delay + 0.005;
        for (double tau = de; tau <= ate_; tau += 0.0005) {
            const float d = glm::distance(r.pos, c.p(tau));
            if (d < perto) perto = d, quando = tau;
        }
        EXPECT_LT(perto, 0.05f) << "at (" << r.pos.x << ", " << r.pos.y << ", " << r.pos.z
                                << "), delay " << r.delay << ", nearest " << quando - antes
                                << " s from the frame, smallest lag "
                                << app().online->clocks.at(c.id).offset << " ms";
        EXPECT_FALSE(r.skin.empty());
    }

    // The pictures are taken while both face along their paths, so that each weapon is in view.
    ASSERT_TRUE(ate([&] { return de_frente(); }, 10s));
    const glm::vec3 r0 = remoto("r1").pos, w0 = remoto("w1").pos;
    const std::array<Caixa, 2> a = foto("remotos_1");
    // Until both have gone half a metre: a path back and forth passes its places twice.
    ASSERT_TRUE(ate(
        [&] {
            return glm::distance(remoto("r1").pos, r0) > 0.5f &&
                   glm::distance(remoto("w1").pos, w0) > 0.5f && de_frente();
        },
        10s));
    const std::array<Caixa, 2> b = foto("remotos_2");
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(glm::distance(a[i].centro(), b[i].centro()), 5.0f) << "player " << i;
}

// Once the first frames have sized every buffer, frames of the match with both players moving
// (their snapshots arriving, their bodies posed and drawn) allocate nothing on the main thread.
// Steady means the HUD's pictures are in as well (`hud_pronto`).
TEST_F(Remotos, SteadyFramesWithMovingPlayersAllocateNothing) {
    joga();
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        ate([&] { return std::chrono::steady_clock::now() - inicio > 2s && hud_pronto(); }, 120s));
    ASSERT_FALSE(remoto("r1").skin.empty());
    const size_t antes = test::alocacoes_nesta_thread();
    bool ok = true;
    {
        const test::PilhaDasAlocacoes pilha;
        for (int i = 0; i < 60 && ok; ++i) {
            ok = qz_ios_frame(fbo.nome(), 1.0f / 60);
            std::this_thread::sleep_for(5ms);
        }
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u) << "allocations in 60 steady frames";
}

// The script ends the match at 6 s: the next picture is the results screen, with both teams'
// scores in its header and its three tabs to tap, and the HUD's fallback clock stopped.
TEST_F(Remotos, TheMatchsEndShowsTheResults) {
    joga({{"do", "match"}, {"nick", "Ana"}, {"end", 6}});
    app().hud.first_draw = 1.0; // as the match HUD leaves it
    ASSERT_TRUE(ate([&] { return app().online->result.has_value(); }, 30s));
    EXPECT_EQ(app().online->result->score, (std::array<int64_t, 2>{3, 5}));
    ASSERT_TRUE(qz_ios_frame(fbo.nome(), 1.0f / 60));
    EXPECT_FALSE(app().hud.first_draw);
    std::vector<std::string> ids;
    for (const ui::Regiao& r : app().view.hit_regions)
        ids.push_back(r.id);
    for (const char* id : {"rs_aba0", "rs_aba1", "rs_aba2", "voltar_sala"})
        EXPECT_NE(std::ranges::find(ids, id), ids.end()) << id;

    // On the 1280 x 720 design canvas at half size: the red team's 3 at (500, 92) and the blue
    // team's 5 ending at x = 780, both 64 units high, in white.
    const test::Rgba foto = fbo.read();
    test::write_png("resultado.png", foto);
    auto brancos = [&](Caixa c) {
        int n = 0;
        for (int y = c.y0; y < c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x) {
                const auto p = foto.at(x, y);
                n += p[0] > 220 && p[1] > 220 && p[2] > 220;
            }
        return n;
    };
    EXPECT_GT(brancos({250, 46, 280, 80}), 20) << "the red score";
    EXPECT_GT(brancos({362, 46, 391, 80}), 20) << "the blue score";
}

// Shots at the runner through the real session and connection: the server receives each shot's
// announcement ("o" to 0.01, "d" to 0.001, as text) and then its "hit" with the helmet rule;
// the runner wears the fixture character's helmet (protection 0.3 for 2 s) and the weapon
// cannot pierce it, so the first headshot takes the helmet's one chance ("helm":1) and is
// stopped, the next inside the 2 s is stopped too ("dmg":0). The server answers a hit with the
// runner's death and, 1.5 s later, its respawn: a shot at the dead runner and one inside the
// respawn's protection are announced but report no hit; once the protection is over the same
// aim hits again.
TEST_F(Remotos, ShotsAtTheRunnerReachTheServerWithTheHelmetRule) {
    const Json morre = {
        {"do", "text"},
        {"data",
         Json{{"t", "kill"}, {"killer", "eu"}, {"victim", "r1"}, {"head", true}, {"w", "202060"}}
             .dump()}};
    const Json volta = {{"do", "text"}, {"data", Json{{"t", "spawn"}, {"id", "r1"}}.dump()}};
    joga({{"do", "match"}, {"nick", "Ana"}, {"charas", {{"r1", "601001"}}}},
         {{"hit", {morre, {{"do", "wait"}, {"ms", 1500}}, volta}}});
    app::App& a = app();
    online::Online& s = *a.online;
    // A frame that posed the runner's body: a point near the top of its head capsule, above
    // the arms and the weapon they hold up, which a ray from the eye would meet first.
    auto cabeca = [&]() -> std::optional<glm::vec3> {
        for (const hitbox::Capsule& c : remoto("r1").capsules)
            if (c.part == hitbox::kHead)
                return (c.a.y > c.b.y ? c.a : c.b) + glm::vec3(0, 0.6f * c.radius, 0);
        return std::nullopt;
    };
    ASSERT_TRUE(ate([&] { return cabeca().has_value() && !remoto("r1").dead; }, 20s));
    weapon::WStats w = a.slots.at(0);
    w.helmet = 0; // pierces no helmet
    // One shot at the runner's head as the last frame left it.
    auto atira = [&] {
        const glm::vec3 o = a.camera_pos;
        const glm::vec3 d = glm::normalize(*cabeca() - o);
        a.resolve_tiro(o, d, w);
        return std::pair(o, d);
    };
    const auto [o, d] = atira();
    atira();
    ASSERT_TRUE(g.espera([&](const auto&) { return recebidas(g, {"hit"}).size() >= 2; }));
    const std::vector<std::string> msgs = recebidas(g, {"fx", "hit"});
    ASSERT_GE(msgs.size(), 4u);
    // The announcement as text: the origin to hundredths, the direction to thousandths.
    static const std::regex tiro(
        R"(\{"t":"fx","k":"shot","id":"eu","ts":\d+(\.0)?,)"
        R"("o":\[(-?\d+(\.\d{1,2})?,){2}-?\d+(\.\d{1,2})?\],)"
        R"("d":\[(-?\d+(\.\d{1,3})?,){2}-?\d+(\.\d{1,3})?\],"w":"[^"]+"\})");
    for (size_t i : {0u, 2u}) {
        SCOPED_TRACE(msgs[i]);
        EXPECT_TRUE(std::regex_match(msgs[i], tiro));
        const Json f = Json::parse(msgs[i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(f["o"][k].get<double>(), std::round(double{o[k]} * 100) / 100, 1e-6);
            EXPECT_NEAR(f["d"][k].get<double>(), d[k], 0.0006);
        }
        EXPECT_EQ(f["w"], w.id);
    }
    const Json h1 = Json::parse(msgs[1]), h2 = Json::parse(msgs[3]);
    std::vector<std::string> chaves;
    for (const auto& [k, v] : h1.items())
        chaves.push_back(k);
    EXPECT_EQ(chaves,
              (std::vector<std::string>{"t", "target", "from", "dmg", "head", "helm", "w"}));
    EXPECT_EQ(h1["target"], "r1");
    EXPECT_EQ(h1["from"], "eu");
    EXPECT_EQ(h1["dmg"], 0) << "the helmet stopped it";
    EXPECT_EQ(h1["head"], true);
    EXPECT_EQ(h1["helm"], 1);
    EXPECT_EQ(h1["w"], w.item);
    EXPECT_EQ(h2["dmg"], 0) << "inside the helmet's 2 s";
    EXPECT_EQ(h2["helm"], 0);
    EXPECT_EQ(h2["head"], true);
    EXPECT_GT(remoto("r1").helm_until, s.now());

    // Dead: announced, no hit.
    ASSERT_TRUE(ate([&] { return remoto("r1").dead; }, 10s));
    const size_t hits = recebidas(g, {"hit"}).size();
    const size_t fxs = recebidas(g, {"fx"}).size();
    if (cabeca())
        atira();
    else
        a.resolve_tiro(a.camera_pos, d, w);
    // Respawned: protected for 3 s.
    ASSERT_TRUE(ate([&] { return !remoto("r1").dead && cabeca().has_value(); }, 10s));
    ASSERT_GT(remoto("r1").shield_until, s.now());
    atira();
    ASSERT_TRUE(g.espera([&](const auto&) { return recebidas(g, {"fx"}).size() >= fxs + 2; }));
    EXPECT_EQ(recebidas(g, {"hit"}).size(), hits) << "no hit on the dead or protected runner";
    // Past the protection and the helmet's stop, the same aim reports a hit again.
    ASSERT_TRUE(ate(
        [&] {
            const online::Remote& r = remoto("r1");
            return s.now() > std::max(r.shield_until, r.helm_until) && !r.dead && cabeca();
        },
        10s));
    atira();
    ASSERT_TRUE(g.espera([&](const auto&) { return recebidas(g, {"hit"}).size() > hits; }));
}

// The scripted kill and hit, timed from the player's "loaded": the session's feed line becomes
// the HUD's row "Corredor > Saltador" with the rifle's picture and the headshot icon, drawn at
// the top right of the frame; the hit leaves health 57 with the blood over the view, fading.
TEST_F(Remotos, TheScriptedKillAndHitShowInTheHud) {
    const Json at = {
        {0.5, {{"t", "kill"}, {"killer", "r1"}, {"victim", "w1"}, {"head", true}, {"w", "103004"}}},
        {1.0, {{"t", "hp"}, {"id", "eu"}, {"hp", 57}, {"from", "r1"}}}};
    joga({{"do", "match"}, {"nick", "Ana"}, {"at", at}, {"from", "loaded"}});
    app::App& a = app();
    ASSERT_TRUE(ate([&] { return a.online->hp == 57; }, 20s)) << "hp " << a.online->hp;
    ASSERT_TRUE(qz_ios_frame(fbo.nome(), 1.0f / 60));
    const hud::HudView v = app::registro(a, a.em_mao());
    ASSERT_EQ(v.feed.size(), 1u);
    EXPECT_EQ(v.feed[0].killer, "Corredor");
    EXPECT_EQ(v.feed[0].victim, "Saltador");
    EXPECT_TRUE(v.feed[0].hs);
    EXPECT_EQ(v.feed[0].item, 103004);
    EXPECT_EQ(v.hp, 57);
    EXPECT_GT(a.hud.blood, 0);
    EXPECT_LT(a.hud.blood_age, 1.19f) << "the blood still shows";

    // The row's pictures in the frame: the fixture's headshot icon and weapon picture have
    // colours nothing else on screen has, in the top right corner (half the 1280 x 720 design).
    // Pictures are fetched on demand and drawn from the frame after they arrive: a few frames
    // are drawn until both show (the row itself stays for 5 s).
    auto perto = [](std::array<int, 3> p, std::array<int, 3> q) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(p[i] - q[i]) > 12) return false;
        return true;
    };
    int icone = 0, arma = 0;
    test::Rgba foto;
    for (int n = 0; n < 60 && (icone <= 40 || arma <= 100); ++n) {
        if (n > 0) {
            std::this_thread::sleep_for(20ms);
            ASSERT_TRUE(qz_ios_frame(fbo.nome(), 1.0f / 60));
        }
        foto = fbo.read();
        icone = arma = 0;
        for (int y = 0; y < kH / 4; ++y)
            for (int x = kW / 2; x < kW; ++x) {
                const auto p = foto.at(x, y);
                icone += perto({p[0], p[1], p[2]}, {94, 90, 200});
                arma += perto({p[0], p[1], p[2]}, {93, 104, 49});
            }
    }
    test::write_png("remotos_feed.png", foto);
    EXPECT_GT(icone, 40) << "the headshot icon";
    EXPECT_GT(arma, 100) << "the weapon's picture";
}

// A third player joins half a second into the match in an outfit and with a weapon the world
// did not load (the fixture's character 601001 with its parts in blue, and the sniper 105010):
// both are fetched in the background, the log says when the character arrived, and from then
// on the player is drawn with that model where it stands.
TEST_F(Remotos, ALateJoinerIsFetchedAndDrawn) {
    const Json pecas = {{"Upper", "1101"}, {"Lower", "1201"}, {"Head", "1301"}, {"Glove", "1401"}};
    const Json tardio = {{"at", 0.5},         {"id", "l1"},     {"name", "Tardio"},  {"team", 1},
                         {"chara", "601001"}, {"parts", pecas}, {"weapon", "105010"}};
    joga({{"do", "match"}, {"nick", "Ana"}, {"late", tardio}, {"from", "loaded"}});
    app::App& a = app();
    const std::string linha =
        fmt::format("personagem 601001 (BLUE) pecas {}: chegou depois da carga", pecas.dump());
    auto modelo = [&]() -> std::optional<size_t> {
        const auto& idx = a.match.loaded->chara_index;
        const auto it = idx.find({601001, 1, pecas.dump()});
        return it == idx.end() ? std::nullopt : std::optional(it->second);
    };
    auto tem_arma = [&] {
        return std::ranges::any_of(a.model_list,
                                   [](const app::App::Slot& s) { return s.item == "105010"; });
    };
    ASSERT_TRUE(ate(
        [&] {
            return modelo() && tem_arma() && a.online->remotes.contains("l1") &&
                   remoto("l1").chara_slot == *modelo() && !remoto("l1").skin.empty();
        },
        60s))
        << log();
    EXPECT_NE(log().find(linha), std::string::npos) << log();
    EXPECT_EQ(a.tardes.chara_req.size(), 1u);
    ASSERT_TRUE(qz_ios_frame(fbo.nome(), 1.0f / 60));

    // The world pass with and without the late joiner: its body shows inside its box.
    const online::Remote& r = remoto("l1");
    const Caixa c =
        projeta(a.view_proj, r.pos - glm::vec3(0.6f, 0, 0.6f), r.pos + glm::vec3(0.6f, 1.9f, 0.6f));
    std::optional<fp::Fp> vista = std::exchange(a.fp, std::nullopt);
    a.render(gpu(), fbo.nome(), kW, kH);
    const test::Rgba tudo = fbo.read();
    online::Remote fora = std::move(a.online->remotes.at("l1"));
    a.online->remotes.erase("l1");
    a.render(gpu(), fbo.nome(), kW, kH);
    const test::Rgba sem = fbo.read();
    a.online->remotes.emplace("l1", std::move(fora));
    a.fp = std::move(vista);
    test::write_png("tardio.png", tudo);
    EXPECT_GT(diferentes(tudo, sem, c), 150) << "the late joiner's body";
}

// The server kills the local player five seconds into the match (time for the recording to hold
// at least ten samples of both, however slowly the first frames after the load run) and asks for
// the kill-cam: after
// 0.8 s the last seconds replay from the killer's recorded eye (the runner's path, standing eye
// height), the killer not drawn, and the replay's end is told to the server once.
TEST_F(Remotos, TheKillCamReplaysFromTheKillersEye) {
    const Json at = {
        {5.0, {{"t", "kill"}, {"killer", "r1"}, {"victim", "eu"}, {"kc", 1}, {"w", "103004"}}}};
    joga({{"do", "match"}, {"nick", "Ana"}, {"at", at}, {"from", "loaded"}});
    app::App& a = app();
    ASSERT_TRUE(ate([&] { return a.replay.killcam_playing; }, 30s))
        << "dead " << a.online->dead << ", armed " << a.replay.kc_armed << ", samples of r1 "
        << (a.replay.kc.samples.contains("r1") ? a.replay.kc.samples.at("r1").size() : 0)
        << ", own "
        << (a.replay.kc.samples.contains("eu") ? a.replay.kc.samples.at("eu").size() : 0)
        << ", kcskip " << recebidas(g, {"kcskip"}).size();
    ASSERT_TRUE(ate([&] { return a.replay.kc_now > a.replay.kc_from + 1.0f; }, 10s));
    ASSERT_TRUE(a.replay.olho);
    EXPECT_NEAR(a.camera_pos.x, -1.5f, 0.05f) << "on the runner's path";
    EXPECT_NEAR(a.camera_pos.y, 1.648f, 0.05f);
    EXPECT_GE(a.camera_pos.z, 0.45f);
    EXPECT_LE(a.camera_pos.z, 4.55f);
    EXPECT_NE(std::ranges::find(a.hidden_this_frame, "r1"), a.hidden_this_frame.end());
    EXPECT_TRUE(recebidas(g, {"kcskip"}).empty());
    test::write_png("killcam.png", fbo.read());
    ASSERT_TRUE(ate([&] { return !a.replay.killcam_playing; }, 10s));
    ASSERT_TRUE(g.espera([&](const auto&) { return !recebidas(g, {"kcskip"}).empty(); }));
    EXPECT_EQ(recebidas(g, {"kcskip"}), (std::vector<std::string>{R"({"t":"kcskip"})"}));
}

// The scripted match's chat line and a headshot of the local player's: "Corredor: oi" in the
// lower left with the runner's nick in blue; the kill raises the headshot banner (the fixture's
// first banner atlas, one solid colour) above the centre and leaves a kill mark (the fixture's
// mark atlas) at the bottom; the recording holds the announcer's headshot tone.
TEST_F(Remotos, TheChatLineAndTheOwnHeadshotShowAndAreHeard) {
    ::setenv("QZ_WAV", (dados / "som.wav").c_str(), 1);
    const Json at = {
        {0.3, {{"t", "chat"}, {"nick", "Corredor"}, {"text", "oi"}, {"tm", 1}}},
        // Late enough for the new HUD's pictures to have come.
        {2.0,
         {{"t", "kill"}, {"killer", "eu"}, {"victim", "w1"}, {"head", true}, {"w", "103004"}}}};
    joga({{"do", "match"}, {"nick", "Ana"}, {"at", at}, {"from", "loaded"}});
    ::unsetenv("QZ_WAV");
    if (HasFatalFailure()) return;
    app::App& a = app();
    ASSERT_TRUE(ate([&] { return !a.online->chat.empty() && !a.online->feed.empty(); }, 20s));
    auto perto = [](std::array<uint8_t, 4> p, std::array<int, 3> q) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(p[i] - q[i]) > 12) return false;
        return true;
    };
    // DPR 2 on a 640 x 360 screen: A = 360 / 2 / 768 x 2; the chat's newest line 30 pixels high
    // with its top 41 pixels above H - 240.
    const float A = 360.0f / 768;
    bool faixa = false, marca = false;
    int nick = 0;
    test::Rgba foto;
    for (int n = 0; n < 400 && !(faixa && marca && nick > 20); ++n) {
        ASSERT_TRUE(qz_ios_frame(fbo.nome(), 1.0f / 60));
        std::this_thread::sleep_for(10ms);
        foto = fbo.read();
        faixa =
            faixa || perto(foto.at(static_cast<int>(320 + 11 * A), static_cast<int>(180 - 205 * A)),
                           {139, 139, 111});
        marca = perto(foto.at(static_cast<int>(320 + 40 * A), static_cast<int>(360 - 37 * A)),
                      {160, 142, 197});
        nick = 0;
        for (int y = 75; y < 120; ++y)
            for (int x = 20; x < 160; ++x)
                nick += perto(foto.at(x, y), {128, 176, 255});
    }
    test::write_png("remotos_anuncio.png", foto);
    EXPECT_TRUE(faixa) << "the headshot banner";
    EXPECT_TRUE(marca) << "the kill mark";
    EXPECT_GT(nick, 20) << "the runner's nick in blue";
    const std::string linha = a.online->feed.back().first;
    EXPECT_TRUE(linha.ends_with("  (HS)  @103004")) << linha;

    // The whole recording, once the game has stopped and the capture is closed.
    qz_ios_stop();
    ASSERT_TRUE(jobs::espera(std::chrono::seconds(60)));
    const Json e = test::entrada("sound:/static/game/hud/snd/mv_ann_headshot.wav");
    ASSERT_TRUE(e.is_object());
    const double hz = e["hz"].get<double>();
    const std::vector<float> som = test::le_som(dados / "som.wav");
    double maior = 0;
    for (double t = 0; t + 0.3 < static_cast<double>(som.size()) / 48000; t += 0.1)
        maior = std::max(maior, test::goertzel(som, t, t + 0.3, hz));
    EXPECT_GT(maior, 5e-4) << hz << " Hz";
}

// Two bots of the scripted match are handed to the player, who plays them here: each stands on
// the map, is fed into its remote entry like a received state, and is reported with the local
// player's own state (this frame's entries, or the frames the server got once they are sent).
TEST_F(Remotos, TheBotsHandedToThePlayerArePlayedHere) {
    joga({{"do", "match"}, {"nick", "Ana"}, {"bots", Json::array({"b1", "b2"})}});
    app::App& a = app();
    EXPECT_EQ(a.online->owned_bots, (std::unordered_set<std::string>{"b1", "b2"}));
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_TRUE(ate([&] { return std::chrono::steady_clock::now() - inicio > 2s; }, 10s));
    ASSERT_EQ(a.bots_proprios.size(), 2u);
    for (const char* id : {"b1", "b2"}) {
        SCOPED_TRACE(id);
        const online::Remote& r = remoto(id);
        EXPECT_TRUE(r.fed);
        const glm::vec3 p = a.bots_proprios.at(id).mover.pos;
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_GT(p.y, -5.0f) << "on the map";
        EXPECT_LT(glm::length(r.pos - p), 3.0f) << "its body follows it";
    }
    std::set<std::string> ids;
    for (const net::StEnt& e : a.online->bot_states)
        ids.insert(e.id);
    bool enviados = false;
    if (const auto c = g.conns(); !c.empty())
        for (const Bytes& b : c.back().bins()) {
            const std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
            enviados = enviados || (s.find("b1") != s.npos && s.find("b2") != s.npos);
        }
    EXPECT_TRUE((ids == std::set<std::string>{"b1", "b2"}) || enviados)
        << "both bots' entries go with the own state";
}
