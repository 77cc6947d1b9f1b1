// The game modes' overlays of the match side, in their order: the bomb, the mode state (gun-game
// line, zones, status line, banner), the seasonal event, the infection banners, the battle
// royale and the escape. Each reads this frame's session and keeps nothing. Main thread.
#include <array>
#include <optional>

#include "app/app.h"
#include "app/bomba_atual.h"
#include "base/settings.h"
#include "content/weapon/weapon.h"
#include "ui/sobre_modos.h"

namespace qz::app {
namespace {

// The escape mode's kinds as the overlay names them.
const std::array<modos::Especie, dino::n_tipos>& especies() {
    static const std::array<modos::Especie, dino::n_tipos> e = [] {
        std::array<modos::Especie, dino::n_tipos> r;
        for (uint8_t k = 0; k < dino::n_tipos; ++k) {
            const dino::Tipo& t = dino::tipo(k);
            r[k] = {settings::dinos[k].nome, t.nomes[0], t.nomes[1]};
        }
        return r;
    }();
    return e;
}

// The display names of the gun-game ladder's weapons, each looked up once: from the match's
// weapon catalog, else the built-in weapons; an id neither knows keeps an empty name.
void nomes_do_ladder(modos::Modos& o, const Json* catalogo) {
    for (const std::string& id : o.levels) {
        if (o.weapon_names.contains(id)) continue;
        std::optional<weapon::WStats> w =
            catalogo ? weapon::from_catalog(*catalogo, id) : std::nullopt;
        if (!w) w = weapon::fixed(id);
        if (!w) w = weapon::kit(id);
        o.weapon_names.emplace(id, w ? w->name : std::string());
    }
}

} // namespace

void App::ui_modos(Camadas& c) {
    if (!player) return;
    ui::Ui& u = c.u;
    const glm::vec3 pe = player->mover.pos;

    // The bomb, drawn once the world is there (the session's, or the scripted test's offline
    // round).
    if (const auto ba = bomba_atual(*this); ba && match.loaded) {
        const bomba::Bomba& b = *ba->b;
        modos::BombaVista v{.t = ba->t,
                            .planted = b.bomb_planted,
                            .bomb = b.bomb_pos,
                            .explode_at = b.explode_at,
                            .progress = b.action_progress,
                            .acao = b.local_action == bomba::Acao::armando      ? uint8_t{0}
                                    : b.local_action == bomba::Acao::desarmando ? uint8_t{1}
                                                                                : uint8_t{2},
                            .carrying = b.holding_c4,
                            .team = ba->team,
                            .dead = !vivo(),
                            .pos = pe,
                            .vp = view_proj,
                            .sites = b.sites};
        if (b.bomb_planted) {
            // The wall test from the eye, stopping just short of the bomb.
            const glm::vec3 olho = pe + glm::vec3(0, player->eye, 0);
            const glm::vec3 d = modos::ponto_bomba(b.bomb_pos) - olho;
            const float dist = glm::length(d);
            v.escondida =
                dist >= 0.05f &&
                match.loaded->scene.shot.raycast(olho, d / dist, dist - 0.05f).has_value();
        }
        v.faixa1 = modos::Faixa1{.text = b.banner.text, .fim = b.banner.until};
        if (b.result_title)
            v.faixa2 =
                modos::Faixa2{b.result_title->text, b.result_title->won, b.result_title->until};
        modos::bomba(u, v);
    }

    if (!online) return;
    nomes_do_ladder(online->modos,
                    match.loaded && match.loaded->catalog ? match.loaded->catalog.get() : nullptr);
    const online::Online& s = *online;
    const float t = s.now();

    s.modos.draw(u, {.vp = view_proj, .pos = pe, .team = s.team, .t = t});

    // The seasonal event's HUD (Natal::draw) is called here once the event draws its own.

    if (s.match_mode == "zombie") {
        // The highlighted banners in alarm red; the round's title in gold when it was won.
        const zumbi::Zumbi& z = s.zumbi;
        std::optional<modos::Faixa1> f1;
        std::optional<modos::Faixa2> f2;
        if (z.banner)
            f1 = modos::Faixa1{z.banner->text, z.banner->from, z.banner->until,
                               z.banner->estilo != 0};
        if (z.result) f2 = modos::Faixa2{z.result->text, z.result->won, z.result->until};
        modos::faixas(u, f1 ? &*f1 : nullptr, f2 ? &*f2 : nullptr, t);
    }

    // The battle royale's HUD (Royale::draw) is called here once the royale round draws its own.

    if (s.match_mode == "escape") {
        const dino::Dino& d = s.dino;
        modos::FugaVista f{.especies = especies(),
                           .t = t,
                           .intro = d.intro,
                           .c = static_cast<float>(d.intro_at),
                           .time_dino = s.team == d.time_dino,
                           .escolhido = d.escolhido && *d.escolhido == s.my_id,
                           .tipo = d.proprio,
                           .proximo = d.proximo,
                           .janela = static_cast<float>(d.janela),
                           .dead = s.dead};
        f.faixa1 = modos::Faixa1{d.faixa.texto, static_cast<float>(d.faixa.inicio),
                                 static_cast<float>(d.faixa.fim), false};
        // The round's outcome is the second banner.
        if (d.resultado && !d.resultado->titulo.empty())
            f.faixa2 = modos::Faixa2{d.resultado->titulo, d.resultado->won,
                                     static_cast<float>(d.resultado->fim)};
        modos::fuga(u, f);
    }
}

} // namespace qz::app
