// What covers the screen's centre between lives and rounds: the respawn panel with its bar
// while the local player waits to come back, the 3-2-1 countdown with its voice before a round
// of the round-based modes goes, and the band that says the connection is being restored.
// Main thread.
#include <algorithm>
#include <array>
#include <cmath>

#include "app/app.h"
#include "base/clock.h"
#include "content/itens.h"

namespace qz::app {
namespace {

constexpr ui::Cor lima = {0.8f, 1.0f, 0.196f, 1.0f};
constexpr ui::Cor ambar = {1.0f, 0.8f, 0.4f, 1.0f};

// The panel's nine slices: picture and (x, y, w, h) on the design canvas from the panel's corner.
struct Fatia {
    std::string_view key;
    std::array<float, 4> r;
};
constexpr std::array<Fatia, 9> fatias = {{
    {"/rml/gen/gen_assets/Frame_33/ss_0.png", {0, 0, 10, 10}},
    {"/rml/gen/gen_assets/Frame_33/ss_1.png", {10, 0, 396, 10}},
    {"/rml/gen/gen_assets/Frame_33/ss_2.png", {406, 0, 10, 10}},
    {"/rml/gen/gen_assets/Frame_33/ss_3.png", {0, 10, 10, 50}},
    {"/rml/gen/gen_assets/Frame_33/ss_4.png", {10, 10, 396, 50}},
    {"/rml/gen/gen_assets/Frame_33/ss_5.png", {406, 10, 10, 50}},
    {"/rml/gen/gen_assets/Frame_33/ss_6.png", {0, 60, 10, 10}},
    {"/rml/gen/gen_assets/Frame_33/ss_7.png", {10, 60, 396, 10}},
    {"/rml/gen/gen_assets/Frame_33/ss_8.png", {406, 60, 10, 10}},
}};
constexpr std::string_view barra_renasce = "/rml/gen/gen_assets/4T_Progress01/ss_1.png";
constexpr std::string_view digitos = "km/count_110.png";

struct Pedaco {
    std::string_view t;
    ui::Cor cor;
};
constexpr std::array<std::array<Pedaco, 3>, 2> linhas = {{
    {{{"Você retornará em breve. Durante ", cor_clara},
      {"4", lima},
      {" segundos você será invulnerável.", cor_clara}}},
    {{{"Aperte a tecla [", cor_clara}, {"Q", lima}, {"] para trocar de arma.", cor_clara}}},
}};

// The modes whose rounds start with a countdown, and where nobody respawns in the round.
bool por_rodada(std::string_view m) {
    return m == "royale" || m == "escape" || m == "zombie" || m == "elim" || m == "bomb";
}

} // namespace

void App::ui_renasce(Camadas& c) {
    ui::Ui& u = c.u;
    const float W = u.w, H = u.h, D = hud::DPR.load();
    const double agora = clock::mono();
    const online::Online* s = online ? &*online : nullptr;
    const bool rodadas = s && por_rodada(s->match_mode);

    // The respawn panel: a dead player's wait, offline always, online where players respawn;
    // not while a kill-cam replay is pending or playing.
    const bool em_replay = replay.kc_armed || replay.killcam_playing;
    const bool painel = player && !vivo() && !em_replay && (!s || (!rodadas && !s->result));
    if (painel) {
        const float p = s ? (s->now() - s->death_time) / 3 : death_t / ((1 - itens::fx().v9) * 3);
        const float k = H / 768, ox = (W - 1024 * k) / 2;
        auto X = [&](float x) { return ox + k * x; };
        for (const Fatia& f : fatias)
            hud.pic(f.key, cor_branca, X(302 + f.r[0]), k * (590 + f.r[1]), k * f.r[2], k * f.r[3]);
        const float tam = 10 * k;
        for (size_t l = 0; l < linhas.size(); ++l) {
            float largura = 0;
            for (const Pedaco& q : linhas[l])
                largura += u.font->width(q.t, tam);
            float x = X(510) - largura / 2;
            for (const Pedaco& q : linhas[l]) {
                u.text_o(q.t, q.cor, x, k * (607 + 16 * static_cast<float>(l)), tam / u.k);
                x += u.font->width(q.t, tam);
            }
        }
        constexpr std::string_view titulo = "R E S P A W N";
        u.text_o(titulo, cor_clara, X(513) - u.font->width(titulo, 14 * k) / 2, k * 700,
                 14 * k / u.k);
        u.quads.push_back({X(309), k * 726, 405 * k, 15 * k, {0, 0, 0, 0.55f}, false});
        const float f = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
        hud.pic(barra_renasce, cor_branca, X(309), k * 726, f * 405 * k, 15 * k);
    }

    // The countdown before a round goes, in the round-based modes, dead or alive.
    std::optional<double> restante;
    if (!painel && rodadas) restante = static_cast<double>(s->round_go) - s->now();
    const double desde = agora - contagem.desde;
    switch (conta(contagem, restante, agora)) {
    case SomContagem::Numero:
        audio.play(som_numero(contagem.mostrado), 0.9f);
        break;
    case SomContagem::Largada: {
        // The start sound's variant from the nanoseconds of the time the last number showed.
        const double ns = std::isfinite(desde) ? std::fmod(std::abs(desde), 1.0) * 1e9 : 0;
        audio.play(som_largada(static_cast<uint32_t>(static_cast<uint64_t>(ns) % 3) + 1), 0.9f);
        break;
    }
    case SomContagem::Nenhum:
        break;
    }
    if (contagem.mostrado != 0) {
        u.quads.push_back({0, 0, W, H, {0, 0, 0, 0.6f}, false});
        const double t = agora - contagem.desde;
        const float a = std::clamp(1 - static_cast<float>(t / 0.1), 0.0f, 1.0f);
        const float S = (10 * a + 1) * D * 110;
        hud.pic(digitos,
                std::array<float, 4>{static_cast<float>(contagem.mostrado - 1) * 110, 0, 110, 110},
                {1, 1, 1, 1 - a}, W / 2 - S / 2, 0.3f * H - S / 2, S, S);
    }

    // The band while the connection is being restored.
    if (s &&
        (s->reconnect_pending || s->resumed || s->phase.kind == online::SessionPhase::Failed)) {
        u.quads.push_back({0, 0.4f * H, W, 40 * u.k, {0, 0, 0, 0.7f}, false});
        u.text_c("Conexão perdida. Reconectando...", ambar, W / 2, 0.4f * H + 10 * u.k, 16);
    }
}

} // namespace qz::app
