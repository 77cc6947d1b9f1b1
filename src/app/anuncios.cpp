// The kill announcer and its step of the match side: multi-kills, streaks, headshot and knife
// chains, chain stoppers and the weapon banners; the announcer's voice once a frame.
#include "app/anuncios.h"

#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "app/registro.h"
#include "base/clock.h"
#include "ui/painel_desenho.h"

namespace qz::app {
namespace {

// anuncios_tick hands the current feed to anuncia once a frame and plays what comes back. anuncia
// takes the lines newer than its time mark, updates the streak and chain tables for every player
// named, and merges the local player's kills of that call into one banner, sometimes with a weapon
// banner before it. The tables and the mark live in Anunciador between calls, so each line is
// counted once.
constexpr std::string_view anuncio_voce = "Você";
constexpr float ganho_anuncio = 1.6f;
constexpr size_t som_vinganca = 10;

// Only the searched text is lowered, so `alvo` must already be in lower case.
bool contem_minusculo(std::string_view texto, std::string_view alvo) {
    return std::ranges::search(texto, alvo, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }).begin() != texto.end();
}

bool e_o_jogador(const Quem& q, std::string_view nome) {
    // Empty names are skipped because anuncios_tick passes one when there is no session, and it
    // would match a line without a name.
    return std::ranges::any_of(q.eu, [&](std::string_view e) { return !e.empty() && e == nome; });
}

// The facts of one kill line.
struct FatosAbate {
    bool hs = false, faca = false, granada = false;
    int64_t classe = 0;
    // The killer's streak before this kill, from 0 to 4.
    uint32_t p = 0;
    bool stopper = false, cadeia_hs = false, cadeia_faca = false;
};

uint32_t serie_de(const hud::PorChave<uint32_t>& m, std::string_view k) {
    const auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
}

void marca_em(hud::Chaves& c, std::string_view k, bool dentro) {
    if (dentro) {
        if (!c.contains(k)) c.emplace(k);
    } else if (const auto it = c.find(k); it != c.end()) {
        c.erase(it);
    }
}

} // namespace

void Anunciador::limpa() {
    serie.clear();
    hs.clear();
    faca.clear();
    // Without a mark the next call starts from its own time, so lines already in the feed are not
    // announced again.
    marca.reset();
}

Anuncio anuncia(Anunciador& a, const std::deque<std::pair<std::string, double>>& feed, double agora,
                const Quem& q) {
    Anuncio r;
    if (!a.marca) a.marca = agora;
    // Lines are compared with the mark as it was on entry, so several with the same time all count
    // even though a.marca moves on.
    const double marca = *a.marca;
    std::optional<FatosAbate> primeira;
    uint32_t n = 0;
    for (const auto& [linha, quando] : feed) {
        if (!(quando > marca)) continue;
        a.marca = std::max(*a.marca, quando);
        const auto l = hud::parse_feed_w(linha);
        if (!l) continue;
        FatosAbate f;
        // Item 10300012 leaves 300012, which is class 3 and melee. A remainder below 100000 is
        // class 1, and classes above 6 become 6.
        const int64_t resto = l->item % 10'000'000;
        const bool com_item = l->item > 0;
        f.hs = l->hs;
        f.classe = !com_item         ? q.classe
                   : resto < 100'000 ? 1
                                     : std::min<int64_t>(resto / 100'000, 6);
        const bool melee = !com_item ? q.melee : resto >= 300'000 && resto < 400'000;
        const bool matador_eu = e_o_jogador(q, l->killer);
        // Without an item the melee flag describes the weapon in the local player's hand, so it
        // may only be used when that player is the killer.
        f.faca = contem_minusculo(l->tag, "faca") || (melee && matador_eu);
        f.granada = contem_minusculo(l->tag, "granada") ||
                    (com_item && resto >= 400'000 && resto < 500'000);
        // These facts must be read before the tables move below, or the kill would count towards
        // its own streak and chain.
        f.p = serie_de(a.serie, l->killer);
        f.stopper = serie_de(a.serie, l->victim) >= 4;
        f.cadeia_hs = f.hs && a.hs.contains(l->killer);
        f.cadeia_faca = f.faca && a.faca.contains(l->killer);

        // Every line moves the tables, whoever it concerns.
        if (auto it = a.serie.find(l->killer); it != a.serie.end())
            it->second = std::min(f.p + 1, 4u);
        else
            a.serie.emplace(l->killer, 1);
        marca_em(a.hs, l->killer, f.hs);
        marca_em(a.faca, l->killer, f.faca);
        // The victim is cleared after the killer is raised, so someone who kills themselves ends
        // with no streak.
        if (const auto it = a.serie.find(l->victim); it != a.serie.end()) a.serie.erase(it);
        marca_em(a.hs, l->victim, false);
        marca_em(a.faca, l->victim, false);

        if (e_o_jogador(q, l->victim)) {
            r.zera = true;
            continue;
        }
        const bool todos = q.modo == "ffa" || q.modo == "royale";
        // Outside ffa and royale, a victim on the player's own side earns no banner, though the
        // tables have already changed.
        if (!matador_eu || !(todos || lado_feed(l->victim, q.s, q.nick) != q.time)) continue;
        ++n;
        if (!primeira) {
            primeira = f;
        } else {
            // The first kill keeps its class, streak, knife and grenade facts; only these four are
            // gathered from later ones.
            primeira->hs |= f.hs;
            primeira->cadeia_hs |= f.cadeia_hs;
            primeira->cadeia_faca |= f.cadeia_faca;
            primeira->stopper |= f.stopper;
        }
    }
    if (!primeira) return r;
    const FatosAbate& f = *primeira;
    const bool vinganca = q.s && f.granada && q.morto;

    if (f.classe == 2 && !f.faca)
        r.itens.push_back({.bonuses = {}, .kind = faixa_gunner, .flags = 9, .count = 0});
    else if (f.granada)
        r.itens.push_back({.bonuses = {}, .kind = faixa_bomba, .flags = 11, .count = n});

    // The order is the priority: several kills at once outrank a chain, and the plain streak
    // banners come last.
    uint32_t kind = sem_faixa;
    if (n >= 2)
        kind = f.granada ? 1 : 7;
    else if (f.cadeia_hs)
        kind = 8;
    else if (f.hs)
        kind = 5;
    else if (f.cadeia_faca)
        kind = 6;
    else if (f.stopper)
        kind = 3;
    else if (f.p == 1)
        kind = 2;
    else if (f.p == 2)
        kind = 4;
    else if (f.p >= 3)
        kind = 0;

    uint32_t flags = f.stopper ? 4 : 0;
    if (f.hs)
        flags += f.faca ? 2 : 1;
    else if (f.faca || f.classe == 3)
        flags += 3;

    hud::CkItem it{.bonuses = {}, .kind = kind, .flags = flags, .count = n};
    if (n >= 2) it.bonuses.push_back(20);
    if (f.cadeia_faca) it.bonuses.push_back(20);
    if (f.cadeia_hs) it.bonuses.push_back(20);
    if (f.stopper) it.bonuses.push_back(40);
    // n counts this call's kills and f.p the streak before them. A second kill on its own has m =
    // 1 + 1 = 2 and adds 20; a first kill has m = 1 and adds nothing.
    const uint32_t m = n + f.p;
    if (m == 2)
        it.bonuses.push_back(20);
    else if (m == 3)
        it.bonuses.push_back(40);
    else if (m >= 4)
        it.bonuses.push_back(60);
    r.itens.push_back(std::move(it));

    // The revenge voice replaces the banner's own sound, while the banner stays.
    if (vinganca)
        r.som = som_vinganca;
    else if (kind != sem_faixa)
        r.som = kind;
    return r;
}

void App::anuncios_tick() {
    const online::Online* s = online ? &*online : nullptr;
    const weapon::WStats& arma = em_mao();
    Quem q{.eu = {anuncio_voce, s ? std::string_view(s->account.nick) : std::string_view(),
                  std::string_view(account.nick)},
           .modo = s ? std::string_view(s->match_mode) : std::string_view(),
           .time = s ? static_cast<uint32_t>(s->team) : 0u,
           .s = s,
           .nick = s ? std::string_view(s->account.nick) : std::string_view(account.nick),
           .classe = arma.class_id,
           .melee = arma.melee,
           .morto = !vivo()};
    Anuncio a = anuncia(anunciador, s ? s->feed : tiros.kill_feed, clock::mono(), q);
    // The reset comes before the new banners are queued, so it cannot wipe those of the same
    // frame.
    if (a.zera) hud.ann_reset();
    for (hud::CkItem& it : a.itens)
        hud.ann_in.push_back(std::move(it));
    if (a.som && *a.som < hud::ann_nomes.size())
        audio.play(hud::desenho::Curto("/static/game/hud/snd/{}.wav", hud::ann_nomes[*a.som]),
                   ganho_anuncio);
}

} // namespace qz::app
