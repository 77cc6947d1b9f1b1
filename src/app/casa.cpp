// The plain native home (see casa.h). Sizes are in units of the interface scale k.
#include "app/casa.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/jobs.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "content/imagem.h"
#include "gfx/gpu.h"
#include "match/partida.h"
#include "store/asset.h"
#include "ui/ui.h"

namespace qz::app {
namespace {

// Parts are red, green, blue and opacity from 0 to 1; `texto` reads the fourth to fade its shadow
// along with the text.
constexpr ui::Cor claro = {0.9f, 0.93f, 0.97f, 1.0f};
constexpr ui::Cor ouro = {1.0f, 0.82f, 0.48f, 1.0f};
constexpr ui::Cor laranja = {1.0f, 0.6f, 0.4f, 1.0f};
constexpr ui::Cor cinza = {0.6f, 0.65f, 0.72f, 1.0f};

// A value of a room as text: a text as it is, anything else printed, nothing when missing.
std::string campo(const Json& o, std::string_view k) {
    // `json::campo` needs its qualifier, since the plain name is this function. Strings are
    // returned apart because `dump` would keep their quotes: the number 7 gives `7`, the string
    // "7" gives the same, and both null and a missing key give an empty text.
    const Json* v = json::campo(o, k);
    if (!v || v->is_null()) return {};
    if (v->is_string()) return v->get<std::string>();
    return v->dump();
}

// Left-aligned text at `size` with the shadow of `Ui::text`.
void texto(ui::Ui& u, std::string_view t, ui::Cor c, float x, float y, float size) {
    const float s = size * u.k;
    // The shadow goes into `u.texts` ahead of the text so that the text lies over it. Its offset
    // of 1 is not scaled by `u.k`, unlike the size.
    qz::text::layout(*u.font, t, {0, 0, 0, 0.8f * c[3]}, u.texts, x + 1, y + 1, s);
    qz::text::layout(*u.font, t, c, u.texts, x, y, s);
}

} // namespace

// The token alone picks the view. Positions are multiples of `k` or shares of the window, so the
// layout is worked out again on each call; the taps are told apart by the id given first to
// `button`.
void casa_conta(ui::Ui& u, const conta::Account& conta, const Casa& casa) {
    const float k = u.k, w = u.w, h = u.h;
    if (!conta.tok.empty()) {
        u.text_c(fmt::format("Conta: {}", conta.nick), claro, w / 2, 64 * k, 14);
        const float x = w / 2 - 100 * k, bw = 200 * k, y0 = 0.36f * h;
        u.button("online", "JOGAR ONLINE", true, x, y0, bw, 40 * k);
        u.button("treino", "TREINO (OFFLINE)", false, x, y0 + 52 * k, bw, 34 * k);
        u.button("sair_conta", "TROCAR CONTA", false, x, y0 + 98 * k, bw, 28 * k);
        u.button("opcoes", "OPÇÕES", false, x, y0 + 134 * k, bw, 28 * k);
    } else {
        u.text_c("No site do jogo (já logado), digite /app no chat e coloque o código aqui:", claro,
                 w / 2, 56 * k, 12);
        std::string digitado;
        // `i` is a byte offset that `utf8_passo` moves on by one character, while `n` counts the
        // eight slots, so a character of several bytes still fills one slot. A code of "AB" shows
        // as A B and six underscores, each followed by a space.
        size_t i = 0, n = 0;
        for (; n < 8; ++n) {
            if (i < casa.codigo.size()) {
                const size_t j = i;
                (void)utf8_passo(casa.codigo, i);
                digitado.append(casa.codigo, j, i - j);
            } else {
                digitado += '_';
            }
            digitado += ' ';
        }
        u.text_c(digitado, ouro, w / 2, 80 * k, 22);
        // `c` and `r` are the width and height of a key's cell. With k = 1 and w = 1000, s is 420,
        // x0 is 290, c is 52.5 and r is about 41; each key is then inset by 2 on every side.
        const float s = std::min(0.7f * w, 420 * k), x0 = (w - s) / 2, c = s / 8, r = 0.78f * c;
        const float topo = 118 * k;
        for (size_t q = 0; q < teclado_pareamento.size(); ++q) {
            const std::string_view ch = teclado_pareamento.substr(q, 1);
            // The id is "k" plus the character. Column and row come from the remainder and
            // quotient by 8: J, at index 8, opens the second row.
            u.button(fmt::format("k{}", ch), ch, false, x0 + c * static_cast<float>(q % 8) + 2 * k,
                     topo + r * static_cast<float>(q / 8) + 2 * k, c - 4 * k, r - 4 * k);
        }
        // The 32 characters fill four rows of eight, so a longer `teclado_pareamento` would run
        // into these buttons unless the 4 changes too.
        const float y1 = topo + 4 * r + 10 * k;
        // Characters are counted here, not bytes. ENTRAR is laid out at any length; only its flag
        // changes, being true at exactly eight.
        size_t letras = 0;
        for (size_t p = 0; p < casa.codigo.size(); ++letras)
            (void)utf8_passo(casa.codigo, p);
        u.button("apagar", "APAGAR", false, x0, y1, 0.3f * s, 32 * k);
        u.button("entrar", "ENTRAR", letras == 8, x0 + 0.35f * s, y1, 0.3f * s, 32 * k);
        u.button("treino", "TREINO", false, x0 + 0.7f * s, y1, 0.3f * s, 32 * k);
        u.button("opcoes", "OPÇÕES", false, x0 + 0.35f * s, y1 + 40 * k, 0.3f * s, 28 * k);
    }
    if (!casa.status.empty()) u.text_c(casa.status, laranja, w / 2, h - 22 * k, 11);
}

void casa_opcoes(ui::Ui& u, const opcoes::Opcoes& o) {
    const float k = u.k, w = u.w;
    // The paired buttons share the width of the full ones: 104.5 + 85.5 = 190, which leaves a gap
    // of 19 between the two halves.
    const float xL = w / 2 - 95 * k, bw = 190 * k, meia = 85.5f * k, dir = xL + 104.5f * k;
    u.text_c("OPÇÕES", ouro, w / 2, 48 * k, 16);
    // A sensitivity that is not finite is printed as 0.0; the stored option stays as it is.
    const float sens = std::isfinite(o.sens) ? o.sens : 0.0f;
    u.text_c(fmt::format("Sensibilidade: {:.1f}", sens), claro, w / 2, 70 * k, 13);
    u.button("sens-", "-", false, xL, 92 * k, meia, 30 * k);
    u.button("sens+", "+", false, dir, 92 * k, meia, 30 * k);
    u.button("leve", o.leve ? "QUALIDADE: LEVE (256)" : "QUALIDADE: NORMAL (512)", o.leve, xL,
             138 * k, bw, 30 * k);
    u.button("fps30", o.fps30 ? "LIMITE: 30 FPS (esquenta menos)" : "LIMITE: 60 FPS", o.fps30, xL,
             178 * k, bw, 30 * k);
    // An index past the end names the last map instead of reading outside the list.
    // `App::lobby_view` clamps the same way, so both homes name the same map.
    const std::string_view mapa =
        settings::mapas[std::min<size_t>(o.mapa_n, settings::mapas.size() - 1)];
    u.text_c(fmt::format("Mapa do treino: {}", mapa), claro, w / 2, 224 * k, 13);
    u.button("mapa-", "<", false, xL, 246 * k, meia, 30 * k);
    u.button("mapa+", ">", false, dir, 246 * k, meia, 30 * k);
    u.button("menu", "VOLTAR", true, xL, 296 * k, bw, 32 * k);
}

void casa_salas(ui::Ui& u, std::string_view nick, std::span<const Json> salas,
                std::string_view status) {
    const float k = u.k, w = u.w, h = u.h;
    const float m = std::min(0.86f * w, 560 * k), xL = (w - m) / 2, xR = xL + m;
    u.text(fmt::format("Olá, {}", nick), claro, xL, 50 * k);
    u.button("criar", "CRIAR SALA", false, xR - 350 * k, 46 * k, 110 * k, 26 * k);
    u.button("atualizar", "ATUALIZAR", false, xR - 230 * k, 46 * k, 110 * k, 26 * k);
    u.button("menu", "SAIR", false, xR - 110 * k, 46 * k, 110 * k, 26 * k);
    // Rows are 30 apart and 100 is kept for the header and the bottom: h / k = 360 gives 8 rows.
    // The floor of 1 is applied before the cast, because a negative float must not be converted to
    // `size_t`.
    const size_t n = static_cast<size_t>(std::max(std::floor((h / k - 100) / 30), 1.0f));
    size_t i = 0;
    for (const Json& s : salas) {
        if (i >= n) break;
        // A room with a password is skipped before `i` grows, so it leaves no blank row and does
        // not use up one of the `n`.
        if (json::logico(s, "pw").value_or(false)) continue;
        const Json* modo = json::campo(s, "mode");
        // A missing or null mode reaches `modo_ok` as none, distinct from an empty text.
        const bool joga = partida::modo_ok(
            modo && !modo->is_null() ? std::optional<std::string>(campo(s, "mode")) : std::nullopt);
        const std::string id = campo(s, "id");
        const std::string rotulo =
            fmt::format("#{}  {}  \u2014  {} ({})  {} jogadores  {}{}", id, campo(s, "title"),
                        campo(s, "map"), campo(s, "mode"), campo(s, "players"), campo(s, "state"),
                        joga ? "" : "  \u00b7 ainda n\u00e3o no app");
        // The prefix carries the verdict to whoever handles the tap: room 12 gets the id "sala12"
        // when its mode is playable and "x12" otherwise.
        u.button(fmt::format("{}{}", joga ? "sala" : "x", id), rotulo, false, xL,
                 (82 + 30 * static_cast<float>(i)) * k, m, 26 * k);
        ++i;
    }
    // `i` counts drawn rows, so this also appears when every listed room has a password.
    if (i == 0)
        u.text_c("Nenhuma sala aberta agora. Toque em ATUALIZAR.", cinza, w / 2, 0.45f * h, 13);
    if (!status.empty()) u.text_c(status, laranja, w / 2, h - 24 * k, 12);
}

void casa_sala(ui::Ui& u, const Json& sala, std::string_view meu_id, bool pronto,
               std::string_view status) {
    const float k = u.k, w = u.w, h = u.h;
    const float m = std::min(0.86f * w, 560 * k), xL = (w - m) / 2, xR = xL + m;
    texto(u,
          fmt::format("Sala #{}  {}  \u2014  {} ({})", campo(sala, "id"), campo(sala, "title"),
                      campo(sala, "map"), campo(sala, "mode")),
          ouro, xL, 50 * k, 14);
    if (const Json* ms = json::campo(sala, "members"); ms && ms->is_array()) {
        float y = 80 * k;
        for (const Json& mb : *ms) {
            // Only team 0 is red; a member with another team, or with none, is listed as blue.
            const bool red = json::inteiro(mb, "team") == std::optional<int64_t>(0);
            const std::string linha =
                fmt::format("{}  {}{}", red ? "RED " : "BLUE", campo(mb, "nick"),
                            json::logico(mb, "ready").value_or(false) ? "   PRONTO" : "");
            texto(u, linha, red ? ui::Cor{1, 0.45f, 0.4f, 1} : ui::Cor{0.45f, 0.7f, 1, 1}, xL, y,
                  12);
            y += 18 * k;
        }
    }
    const float yb = h - 50 * k;
    // `campo` turns a numeric host into text, so it can be compared with `meu_id`. The test for an
    // empty id matters: a room without a host also gives an empty text, and the two would match.
    if (!meu_id.empty() && campo(sala, "host") == meu_id)
        u.button("iniciar", "INICIAR", true, xL, yb, 150 * k, 36 * k);
    else
        u.button("pronto", pronto ? "CANCELAR" : "PRONTO", pronto, xL, yb, 150 * k, 36 * k);
    u.button("sair_sala", "SAIR DA SALA", false, xR - 150 * k, yb, 150 * k, 36 * k);
    if (!status.empty()) u.text_c(status, laranja, w / 2, yb - 22 * k, 12);
}

// The job owns its copy of the directory and the sending end, so it does not depend on the
// caller's variables. It sends a single message: the first failure ends the loop with an error
// naming the path, and the full list goes out only after the last skin.
Receiver<Res<std::vector<hud::ImageMsg>>> busca_peles(std::string cache_dir) {
    auto [tx, rx] = chan<Res<std::vector<hud::ImageMsg>>>();
    (void)jobs::inicia("peles", [dir = std::move(cache_dir), tx = std::move(tx)] {
        asset::Assets a(dir);
        constexpr imagem::Limite limite{.max_w = 4096, .max_h = 4096};
        std::vector<hud::ImageMsg> r;
        for (std::string_view n : peles_nomes) {
            const std::string path = fmt::format("/static/v37/skin/{}.png", n);
            auto b = a.get_static(path);
            if (!b) return (void)tx.send(err("{}: {}", path, b.error()));
            auto img = imagem::decode(*b, limite);
            if (!img) return (void)tx.send(err("{}: {}", path, img.error()));
            r.push_back({std::string(n), img->w, img->h, std::move(img->px)});
        }
        tx.send(std::move(r));
    });
    // `rx` is a structured binding, which a return does not move by itself, so the move has to be
    // written out.
    return std::move(rx);
}

// Called repeatedly, it advances one stage at a time: the first call starts the fetch, later ones
// poll without waiting, and the one that finds the result uploads it. `tentou` stays set after a
// failure, which keeps the fetch from starting again.
void App::peles_tick(gfx::Gpu& gpu) {
    if (peles.tex) return;
    if (!peles.tentou) {
        peles.tentou = true;
        peles.rx = busca_peles(cache_dir);
        return;
    }
    // There are two layers to check: the outer one is empty while nothing has arrived, the inner
    // one holds either the images or the error.
    auto r = peles.rx.try_recv();
    if (!r) return;
    peles.rx = {};
    if (!*r) return log("peles: {}", r->error());
    std::vector<gfx::ImagemSpr> v;
    for (const hud::ImageMsg& m : **r)
        v.push_back({m.w, m.h, m.px});
    const std::vector<uint32_t> idx = gpu.sobe(gfx::Subida{.sprites = v});
    // The skins are taken all together or not at all. Checking the count first also keeps `idx[0]`
    // to `idx[3]` in range below.
    if (idx.size() != peles_nomes.size() ||
        std::ranges::any_of(idx, [](uint32_t i) { return i == gfx::sem_sprite; })) {
        log("peles: textura recusada");
        return;
    }
    peles.tex = std::array<uint32_t, 4>{idx[0], idx[1], idx[2], idx[3]};
}

// The front decides in order: online, options, then the account views. Online without a session
// falls through to the account views, while a session that is not in a room gives none.
std::optional<VistaLobby> App::lobby_view() const {
    if (!peles.tex || match.carregando()) return std::nullopt;
    VistaLobby v;
    if (front == Frente::Online && online) {
        const online::Online& s = *online;
        if (s.phase.kind != online::SessionPhase::Room || !s.room) return std::nullopt;
        v.tipo = VistaLobby::Sala;
        v.sala = *s.room;
        const Json* host = json::campo(*s.room, "host");
        // The same host rule as in `casa_sala`: an empty own id never hosts, and an id that is not
        // a string is compared in its printed form.
        v.dono = host && !s.my_id.empty() &&
                 (host->is_string() ? host->get_ref<const std::string&>() == s.my_id
                                    : host->dump() == s.my_id);
        v.pronto = s.ready;
        v.status = s.error_text;
        return v;
    }
    if (front == Frente::Opcoes) {
        v.tipo = VistaLobby::Opcoes;
        v.mapa = settings::mapas[std::min<size_t>(opcoes.mapa_n, settings::mapas.size() - 1)];
        v.sens = opcoes.sens;
        v.leve = opcoes.leve;
        v.fps30 = opcoes.fps30;
        return v;
    }
    if (!account.tok.empty()) {
        v.tipo = VistaLobby::Conta;
        v.nick = account.nick;
    } else {
        v.tipo = VistaLobby::Pareamento;
        v.codigo = casa.codigo;
    }
    return v;
}

} // namespace qz::app
