// The scripted HUD test: under the developer switch QZ_TESTE the frame drives the interface
// through fixed situations keyed to its own frame number (menus and windows, the kill feed, a
// made-up match result, damage marks, a grenade, touches, slow frames) and, for the kill-cam and
// observer views, a made-up session with players that exist only in this client. Main thread;
// the switch's text, the frame counter and the slow-frame instant are process-wide.
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"

namespace qz::app {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The fake session's server: a loopback port where nothing listens, so the session never
// leaves this client.
constexpr const char* kSemServidor = "wss://127.0.0.1:1/ws";

// The options window's section titles, in its tab order.
constexpr std::array<std::string_view, 9> kSecoes = {
    "Jogo", "Vídeo", "Interface", "Som", "Controle", "Desempenho", "Comunidade", "Macro", "Voz"};

QuadroLento LENTO;

// The tokens of a "hud:" text, separated by commas; a token matches only as a whole.
struct Fichas {
    std::string_view lista;
    bool tem(std::string_view t) const {
        std::string_view r = lista;
        while (true) {
            const size_t v = r.find(',');
            if (r.substr(0, v) == t) return true;
            if (v == std::string_view::npos) return false;
            r.remove_prefix(v + 1);
        }
    }
    // The rest of the first token that starts with `p`; none when there is none.
    std::optional<std::string_view> apos(std::string_view p) const {
        std::string_view r = lista;
        while (true) {
            const size_t v = r.find(',');
            const std::string_view f = r.substr(0, v);
            if (f.starts_with(p)) return f.substr(p.size());
            if (v == std::string_view::npos) return std::nullopt;
            r.remove_prefix(v + 1);
        }
    }
};

// The options window's tab of section title `t` (ASCII case aside); none for another text.
std::optional<int64_t> secao(std::string_view t) {
    for (size_t i = 0; i < kSecoes.size(); ++i)
        if (iguais_ascii(t, kSecoes[i])) return static_cast<int64_t>(i);
    return std::nullopt;
}

// A made-up player entry with a card, a weapon and a nick style.
Json falso(std::string_view id, std::string_view nome, int32_t team, int64_t nc) {
    return {{"id", id},         {"name", nome}, {"team", team}, {"card", "1"},
            {"weapon", "m4a1"}, {"nc", nc},     {"fx", 0}};
}

// Where the fake player "k" stands at frame `n` in front of a local player at `p` looking
// along `yaw`, swaying sideways.
glm::vec3 pos_k(glm::vec3 p, float yaw, uint32_t n) {
    const float s = 1.5f * std::sin(0.02f * static_cast<float>(n));
    return {p.x - 6 * std::sin(yaw) + s * std::cos(yaw), p.y,
            p.z - 6 * std::cos(yaw) - s * std::sin(yaw)};
}

// The fixed places of the other fake players around "k".
struct Lugar {
    std::string_view id;
    glm::vec3 d;
};
constexpr std::array<Lugar, 3> kOutros = {{
    {"a1", {-2.0f, 0.0f, 1.5f}},
    {"a2", {2.0f, 0.0f, 1.5f}},
    {"e2", {3.0f, 0.0f, -2.0f}},
}};

} // namespace

std::optional<std::string> QuadroLento::passo(uint32_t n, double agora) {
    std::lock_guard lk(m_);
    std::optional<std::string> linha;
    if (antes_) {
        const double d = (agora - *antes_) * 1000.0;
        if (n > 30 && d > 40) linha = fmt::format("quadro lento n {}: {:.0f} ms", n, d);
    }
    antes_ = agora;
    return linha;
}

void App::teste_hud() {
    const std::string_view c = cenario_teste();
    if (c.empty()) return;
    static std::atomic<uint32_t> N{0};
    teste_hud(c, N.fetch_add(1, std::memory_order_relaxed), acerto_teste());
}

void App::teste_hud(std::string_view c, uint32_t n, bool acerto) {
    if (c.empty()) return;
    const bool ha_jogador = player.has_value();
    const glm::vec3 p = ha_jogador ? player->mover.pos : glm::vec3(0.0f);
    const float yaw = ha_jogador ? player->yaw : 0.0f;

    // The aim control's zoom step for the weapon in hand, as a tap on aim would take it.
    auto mira_alterna = [&] {
        const weapon::WStats& w = em_mao();
        if (!(w.scope_fov > 0) || w.class_ == "throw") return;
        uint32_t& nivel = mira.scope_level;
        if (w.scope_levels >= 2 && w.scope_fov2 > 0)
            nivel = (nivel + 1) % (w.scope_levels + 1);
        else
            nivel = nivel == 0 ? 1 : 0;
        zoom_slot = static_cast<uint32_t>(slot);
    };

    // Whole-text scenarios.
    if (c == "scope") {
        if (n == 20 && dentro(slot, slots.size())) {
            weapon::WStats& w = slots[static_cast<size_t>(slot)];
            w.scope_image = "Dotsight_SG550";
            w.scope_kind = 2;
            w.has_scope = true;
        }
        if (n == 60) mira_alterna();
        return;
    }
    if (c == "zoom") {
        if (n == 60) mira_alterna();
        return;
    }
    if (c == "kill") {
        if (n == 215 || n == 225) tiros.abate("Você  >  Bot 1  (HS)", clock::mono());
        // The hit marker a real hit sets, shown when the hit-marker option is on or the
        // switch asks for it.
        if (n == 235 && (acerto || (upkeep.ajustes && upkeep.ajustes->marcador))) hud.hit = 26;
        return;
    }

    if (!c.starts_with("hud:")) return;
    const Fichas f{c.substr(4)};

    if (f.tem("tab") || (f.tem("tabtarde") && n >= 150)) cmd.board = true;
    if (f.tem("lento"))
        if (std::optional<std::string> l = LENTO.passo(n, clock::mono())) log(std::move(*l));

    if (n == 10) {
        if (f.tem("esc")) menu_esc = true;
        if (f.tem("opcoes")) {
            menu_esc = true;
            opc_abrir();
            if (const auto t = f.apos("op_"))
                if (const auto a = secao(*t)) menus.opts_window->aba = *a;
        }
        if (f.tem("chat")) {
            if (!entrada.chat) entrada.chat = entrada::Chat{};
            entrada.radio.reset();
            entrada.chat->push("Boa partida pessoal!");
        }
        if (f.tem("radio")) entrada.radio = 1;
        if (f.tem("fim")) {
            Json fim = {{"t", "end"},
                        {"score", {3, 5}},
                        {"ents",
                         {partida::entrada_teste("me", "Você", 0, 12, 4, 3, 5, 1830, 14),
                          partida::entrada_teste("b1", "Parceiro", 0, 9, 6, 2, 2, 1210, 9),
                          partida::entrada_teste("b2", "Ajudante", 0, 7, 7, 4, 1, 980, 7),
                          partida::entrada_teste("b3", "Reserva", 0, 2, 9, 1, 0, 410, 3),
                          partida::entrada_teste("r1", "Corredor", 1, 11, 5, 2, 4, 1650, 12),
                          partida::entrada_teste("r2", "Saltador", 1, 8, 8, 3, 3, 1100, 8),
                          partida::entrada_teste("r3", "Vigia", 1, 6, 9, 1, 1, 870, 6),
                          partida::entrada_teste("r4", "Novato", 1, 1, 11, 0, 0, 220, 1)}}};
            for (Json& e : fim["ents"]) {
                e["exp"] = 340;
                e["point"] = 120;
                e["gold"] = 15;
                e["box"] = 1;
            }
            fim["ents"][0]["up"] = true;
            const Json extra = {{"t", "evres"}, {"gold", 50}, {"box", 2}};
            tela2d.resultado = partida::Resultado::com_extra(
                partida::Resultado::from_end(fim, "me", 0), {extra}, "dm", "mapa08");
        }
        if (f.tem("edit")) {
            ed_tap("open");
            input.selected = "fire";
        }
        if (f.tem("troca")) troca_abrir();
    }
    // "bomba0", "bomba1": an offline round with the bomb planted at site A, 6 m ahead of the
    // player, site B 40 m and 25 m beyond it, the explosion 32 s from now. Set at frame 10, or,
    // as the counter also runs through the loading screen, at the first frame after it that
    // has a local player; once.
    if (n >= 10 && ha_jogador && !bomba_teste && (f.tem("bomba0") || f.tem("bomba1"))) {
        const glm::vec3 A{p.x - 6 * std::sin(yaw), p.y, p.z - 6 * std::cos(yaw)};
        BombaTeste t{.t0 = clock::mono(), .team = f.tem("bomba1") ? 1 : 0};
        t.b.sites = {A, A + glm::vec3(40, 0, 25)};
        t.b.bomb_planted = true;
        t.b.bomb_pos = A;
        t.b.explode_at = 32;
        bomba_teste = std::move(t);
    }
    if (n == 120 && f.tem("troca")) menus.troca.tap("sw:c:0:1");
    if (n == 12 && tela2d.resultado) {
        if (f.tem("fim1")) tela2d.resultado->aba = 1;
        if (f.tem("fim2")) tela2d.resultado->aba = 2;
    }
    if (n == 150 && f.tem("opcfecha")) {
        menus.opts_window.reset();
        menu_esc = false;
    }
    if (n == 200 && f.tem("toque")) {
        const float W = view.screen_w, H = view.screen_h;
        const double agora = clock::mono();
        toque(0, 901, 0.18f * W, 0.75f * H, agora);
        toque(1, 901, 0.18f * W + 0.05f * H, 0.75f * H - 0.06f * H, agora);
        toque(0, 902, 0.86f * W, 0.62f * H, agora);
        toque(0, 903, 0.84f * W, 0.9f * H, agora);
        toque(2, 903, 0.84f * W, 0.9f * H, agora);
    }
    if (n == 225 && f.tem("morte")) {
        hp = 0;
        death_t = 1.4f;
    }
    if (n == 230 && ha_jogador && f.tem("nade")) {
        if (nades.size() >= nades_max) nades.erase(nades.begin());
        Nade& g = nades.emplace_back();
        g.g = k400_gr();
        g.item_id = k400_item;
        g.pos = g.arc_origin = p + glm::vec3(2.5f, 0.0f, 1.5f);
        g.dir = glm::vec3(0.0f, 1.0f, 0.0f);
        g.speed = 1.0f;
        g.fuse = g.g.time;
        g.hostile = 1;
    }
    if (n == 232 && f.tem("dano"))
        for (const float d : {0.3f, 2.4f, -1.6f}) {
            if (hurt_dirs.size() >= 4) hurt_dirs.erase(hurt_dirs.begin());
            hurt_dirs.emplace_back(yaw + d, 255.0f);
        }

    // The fake session and its players.
    const bool kc = f.tem("kc"), espec = f.tem("espec"), espec3 = f.tem("espec3");
    if (!kc && !espec && !espec3 && !f.tem("falso")) return;
    if (n == 20) {
        conta::Account a = account;
        a.nick = "Eu";
        a.tok.clear(); // nothing of the account's goes anywhere
        online::Online s = online::Online::start(conta::pasta_dados(cache_dir), std::move(a),
                                                 std::nullopt, kSemServidor);
        // Nothing listens there: what the connection reports (its failure) is kept from the
        // game, so that the made-up match goes on as if its server were silent.
        s.net.rx = {};
        s.phase = {online::SessionPhase::Playing, {}};
        s.mode_override = kc ? "dm" : "elim";
        const std::string mapa = match.mapa.empty() ? map_name : match.mapa;
        (void)s.on_msg(Json{{"t", "game"},
                            {"you", "me"},
                            {"game",
                             {{"map", mapa},
                              {"kills", 50},
                              {"time", 10},
                              {"score", {0, 0}},
                              {"ents",
                               {falso("me", "Eu", 0, 0), falso("k", "Atirador", 1, 7),
                                falso("a1", "Aliado 1", 0, 3), falso("a2", "Aliado 2", 0, 0),
                                falso("e2", "Inimigo 2", 1, 0)}}}}});
        if (online) online->net.close();
        online = std::move(s);
        wander_bots.clear();
        return;
    }
    if (n < 21 || !online || !ha_jogador) return;
    online::Online& s = *online;
    // A world that arrived after the session came brings its training bots along: they go too.
    if (!wander_bots.empty()) wander_bots.clear();
    const glm::vec3 k = pos_k(p, yaw, n);
    const float k_yaw = std::atan2(p.x - k.x, p.z - k.z) + kPi;
    auto poe = [&](std::string_view id, glm::vec3 o) {
        s.feed_local(net::StEnt{.id = std::string(id),
                                .weapon = "m4a1",
                                .x = o.x,
                                .y = o.y,
                                .z = o.z,
                                .yaw = k_yaw,
                                .on_ground = true});
    };
    poe("k", k);
    for (const Lugar& l : kOutros)
        poe(l.id, k + l.d);
    if (n % 9 == 0) {
        const glm::vec3 de = k + glm::vec3(0.0f, 1.6f, 0.0f);
        const glm::vec3 v = p + glm::vec3(0.0f, 1.2f, 0.0f) - de;
        const float l = glm::length(v);
        if (l > 0) s.local_shot("k", "m4a1", de, v / l);
    }
    // At frame 200, or at the first later one with a local player (a late map on a loaded
    // machine), once.
    if (n < 200 || teste_morte_feita) return;
    teste_morte_feita = true;
    if (kc) {
        (void)s.on_msg(
            Json{{"t", "kill"}, {"killer", "k"}, {"victim", "me"}, {"head", 1}, {"kc", 1}});
        // Four seconds of poses for the replay, 80 samples 0.05 s apart up to now.
        replay.kc.samples.clear();
        const float agora = s.now();
        for (uint32_t i = 0; i < 80; ++i) {
            const float t = agora - 4.0f + 0.05f * static_cast<float>(i + 1);
            const float lado = std::sin(2 * t);
            const glm::vec3 kt = k + glm::vec3(std::cos(yaw), 0.0f, -std::sin(yaw)) * lado;
            replay.kc.rec("k", kt, 0, false, t, k_yaw, 0);
            replay.kc.rec("me", p, 0, false, t, yaw, 0);
            for (const Lugar& l : kOutros)
                replay.kc.rec(l.id, k + l.d, 0, false, t, k_yaw, 0);
        }
    }
    if (espec || espec3) {
        s.dead = true;
        s.hp = 0;
        s.death_time = s.now() - 5;
        s.last_killer = "k";
        if (espec3) espect.spect_third = true;
    }
}

} // namespace qz::app
