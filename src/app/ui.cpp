// The 2D interface of a frame and the actions of its buttons. Main thread; the renderer gets
// the glyph atlas and the frame's quads and texts, no GL here.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/casa.h"
#include "app/controles.h"
#include "base/clock.h"
#include "base/num.h"
#include "gfx/gpu.h"
#include "match/tela.h"

namespace qz::app {
namespace {

constexpr ui::Cor claro = {0.9f, 0.93f, 0.97f, 1.0f};
constexpr ui::Cor ouro = {1.0f, 0.82f, 0.48f, 1.0f};
constexpr ui::Cor laranja = {1.0f, 0.6f, 0.4f, 1.0f};

// The native home in plain quads and texts. A game that is ending says why and offers the way
// back; a pending load shows its caption; neither leaves the player before a black screen.
void telas_simples(const App& a, ui::Ui& u) {
    u.quads.push_back({0, 0, u.w, u.h, {0.05f, 0.06f, 0.08f, 1.0f}, false});
    u.text_c("QZ MOBILE", ouro, u.w / 2, 14, 26);
    if (a.match.contract && !a.match.contract->finish_msg.empty()) {
        u.text_c(a.match.contract->finish_msg, laranja, u.w / 2, 0.38f * u.h, 14);
        u.button("menu", "VOLTAR", true, u.w / 2 - 70, 0.55f * u.h, 140, 34);
        return;
    }
    if (a.match.carregando()) {
        u.text_c(a.load_text, claro, u.w / 2, 0.45f * u.h, 16);
        return;
    }
    if (a.front == Frente::Opcoes) return casa_opcoes(u, a.opcoes);
    if (a.front != Frente::Online || !a.online) return casa_conta(u, a.account, a.casa);
    const online::Online& s = *a.online;
    switch (s.phase.kind) {
    case online::SessionPhase::Connecting:
        u.text_c("Conectando ao servidor...", claro, u.w / 2, 0.45f * u.h, 16);
        break;
    case online::SessionPhase::Lobby:
        casa_salas(u, s.account.nick, s.room_list, s.error_text);
        break;
    case online::SessionPhase::Room:
        casa_sala(u, s.room ? *s.room : Json(), s.my_id, s.ready, s.error_text);
        break;
    case online::SessionPhase::Failed:
        u.text_c(s.phase.text, {1.0f, 0.5f, 0.45f, 1.0f}, u.w / 2, 0.38f * u.h, 13);
        u.button("menu", "VOLTAR", true, u.w / 2 - 70, 0.55f * u.h, 140, 34);
        break;
    default: // joining a match
        u.text_c(a.load_text.empty() ? std::string_view("Entrando na partida...") : a.load_text,
                 claro, u.w / 2, 0.45f * u.h, 16);
        break;
    }
}

// The results screen draws as the HUD's image quads with text runs and regions: the runs are
// laid out on the layer's font and the regions join the layer's.
void resultado_em(ui::Ui& u, hud::Hud& hud, const partida::Resultado& r, uint64_t segundos,
                  std::string_view sp) {
    hud::Interface i;
    i.medir = [f = u.font](std::string_view t, float size) { return f->width(t, size); };
    partida::resultado(i, hud, r, segundos, sp, u.w, u.h);
    for (const hud::Run& run : i.texts)
        qz::text::layout(*u.font, run.text, run.cor, u.texts, run.x, run.y, run.size);
    for (ui::Regiao& h : i.hits)
        u.hits.push_back(std::move(h));
}

// Whole seconds from `desde` to `ate`, 0 when the clock went backwards.
uint64_t segundos(double desde, double ate) {
    const double d = std::floor(ate - desde);
    return d > 0 && std::isfinite(d) ? static_cast<uint64_t>(std::min(d, 1e15)) : 0;
}

} // namespace

ui::Ui& Camadas::sobre() {
    if (!topo) topo = ui::Ui::novo(*u.font, u.w, u.h);
    return *topo;
}

void App::ui_toque(Camadas& c) {
    // Left out while the escape menu is open.
    if (!menu_esc) {
        controles(hud, c.u, input, slots, slot, hud::DPR.load());
        ui_editor(c);
    }
    ui_entrada(c);
}

void App::draw_ui(gfx::Gpu& gpu, gfx::Quadro& q, uint32_t w, uint32_t h, bool em_jogo) {
    if (!em_jogo) peles_tick(gpu);
    // Without a font nothing is drawn and the last regions stay valid for the taps.
    if (!font) return;
    const double agora = clock::mono();
    Camadas c{.u = ui::Ui::novo(*font, static_cast<float>(w), static_cast<float>(h))};
    ui::Ui& u = c.u;
    u.quads = std::move(ui_quads);
    u.quads.clear();
    u.texts = std::move(ui_textos);
    u.texts.clear();
    q.sprites = std::move(ui_sprites);

    if (!em_jogo) {
        // The HUD's fallback clock starts again with the next match.
        hud.first_draw.reset();
        if (online && online->result) {
            const partida::Resultado& r = *online->result;
            resultado_em(u, hud, r, segundos(match.t0, r.created), match.rules.sp);
        } else {
            // The menu screens, the skinned lobby and their room list join here; until then
            // the plain native screens stand for all of them.
            telas_simples(*this, u);
        }
    } else {
        // Frame time of the match side alone: a menu in between does not count.
        const double d = tela2d.lado_jogo ? agora - *tela2d.lado_jogo : 0.0;
        c.dt = static_cast<float>(std::clamp(std::isfinite(d) ? d : 0.0, 0.0, 0.1));
        tela2d.lado_jogo = agora;
        c.arma = &em_mao();
        ui_mira(c);
        anuncios_tick();
        ui_hud(c);
        ui_renasce(c);
        ui_espera(c);
        ui_modos(c);
        ui_placar(c);
        ui_toque(c);
        ui_menu(c);
    }
    ui_fim(gpu, q, c, w, h);
}

carga::CargaView App::carga_vista() const {
    carga::CargaView v;
    const partida::Contrato* k = match.contract ? &match.contract->contrato : nullptr;
    // The contract's parameters live in it: views into them stay valid for the frame.
    auto param = [&](std::string_view chave) -> std::optional<std::string_view> {
        if (!k) return std::nullopt;
        for (const auto& [n, val] : k->query)
            if (n == chave) return std::string_view(val);
        return std::nullopt;
    };
    if (online)
        v.map = online->map;
    else if (const auto m = param("map"))
        v.map = *m;
    else
        v.map = map_name;
    if (online && !online->match_mode.empty())
        v.mode = online->match_mode;
    else if (const auto m = param("mode"))
        v.mode = *m;
    else
        v.mode = "dm";
    v.sub = match.rules.sp;
    v.status = load_text;
    if (online) {
        v.players = json::campo(online->game, "ents");
        v.me = online->my_id;
        v.team = online->team;
    } else if (const auto t = param("team")) {
        v.team = decimal<int32_t>(*t).value_or(0);
    }
    return v;
}

void App::ui_fim(gfx::Gpu& gpu, gfx::Quadro& q, Camadas& c, uint32_t w, uint32_t h) {
    const double agora = clock::mono();
    ui::Ui& u = c.u;
    // Closing layers: the loadout menu's window over the match. The App's own result hides
    // every text and button under it; its solid quads stay as its background.
    if (menus.troca.aberta && em_partida()) menus.troca.draw(u, hud, hud::DPR.load());
    if (tela2d.resultado) {
        u.texts.clear();
        u.hits.clear();
        resultado_em(u, hud, *tela2d.resultado, std::max<uint64_t>(segundos(match.t0, agora), 1),
                     match.rules.sp);
    }
    // The loading screen: a refused or failed game never shows it; one whose load is over (or
    // never began) ends it, unless it is to stay.
    if (match.contract && !match.contract->finish_msg.empty()) {
        carga.started = false;
    } else if (online && online->phase.kind == online::SessionPhase::Failed) {
        carga.started = false;
    } else if (carga.started && (!carga.done || agora - *carga.done < 0.25)) {
        if (!match.contract && !carga.keep && !match.carregando() && !match.loaded)
            carga.started = false;
    }
    if (carga.started) {
        // Nothing under the loading screen shows or takes a tap.
        u.quads.clear();
        u.texts.clear();
        u.hits.clear();
        c.topo.reset();
        carga.draw(u, hud, carga_vista(), static_cast<float>(w), static_cast<float>(h));
    }

    // Glyphs first laid out in this frame reach the atlas before the picture that shows them.
    if (font->dirty) {
        gpu.sobe(gfx::Subida{.fonte = &*font});
        font->dirty = false;
    }
    // The pictures that arrived go up, and the queued quads become the frame's sprite batches.
    hud.flush(
        [&gpu](std::span<const hud::ImageMsg> imgs, std::span<const uint32_t> soltas) {
            std::vector<gfx::ImagemSpr> v;
            v.reserve(imgs.size());
            for (const hud::ImageMsg& m : imgs)
                v.push_back({m.w, m.h, m.px});
            return gpu.sobe(gfx::Subida{.soltar = soltas, .sprites = v});
        },
        static_cast<int>(w), static_cast<int>(h), q.sprites);
    view.hit_regions = std::move(u.hits);
    q.hud = std::move(u.quads);
    q.textos = std::move(u.texts);
    // The overlay layer lies above everything, and its buttons are matched first.
    if (c.topo) {
        for (ui::Regiao& r : c.topo->hits)
            view.hit_regions.push_back(std::move(r));
        q.hud_topo = std::move(c.topo->quads);
        q.textos_topo = std::move(c.topo->texts);
    }
}

void App::on_tap(std::string_view id) {
    if (tap_acao(id)) return;
    // The other ids act with the home, the rooms, the menus and the match's buttons.
    if (id == "voltar_sala") {
        // The App's own result is not a match to leave.
        if (!tela2d.resultado) back_to_lobby();
    } else if (id == "kc_skip") {
        kc_skip();
    } else if (id == "placar") {
        placar_aberto = !placar_aberto;
    } else if (id == "obs_tp") {
        espect.spect_third = !espect.spect_third;
    } else if (id.starts_with("rs_aba")) {
        const uint32_t aba = decimal<uint32_t>(id.substr(6)).value_or(0);
        if (online && online->result) online->result->aba = aba;
        if (tela2d.resultado) tela2d.resultado->aba = aba;
    }
}

} // namespace qz::app
