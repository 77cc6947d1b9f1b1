// The match side's score-table layer: the score table while it is held open, then the chat
// lines over it. Main thread.
#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"

namespace qz::app {
namespace {

// Returns a view into the caller's string or a literal, so the rows copy it into a std::string of
// their own.
std::string_view ou_voce(std::string_view nick) {
    return nick.empty() ? std::string_view("Você") : nick;
}

} // namespace

// Builds the whole table anew on each call. With a session the rows come from its players and the
// function returns early; without one they come from the training bots and the local counters.
hud::Tabela App::tab_data() const {
    hud::Tabela t;
    std::array<std::vector<hud::TabRow>, 2> listas;
    if (online) {
        const online::Online& s = *online;
        // A player without an entry counts as 0 kills and 0 deaths; find is used because the
        // session is const here and operator[] would insert.
        const auto kd = [&s](const std::string& id) {
            const auto k = s.kd.find(id);
            return k == s.kd.end() ? std::pair<int32_t, int32_t>{0, 0} : k->second;
        };
        // An unknown ping stays distinct from a ping of 0 ms: the first gives no footer line, the
        // second does.
        const auto ping = [&s](const std::string& id) -> std::optional<int64_t> {
            const auto p = s.pings.find(id);
            if (p == s.pings.end()) return std::nullopt;
            return p->second;
        };
        // The players in id order: equal rows keep one order every frame.
        std::vector<const online::Remote*> rs;
        // Pointers are sorted rather than the players, which saves copying them; they stay valid
        // because the session is not changed while the table is built.
        rs.reserve(s.remotes.size());
        for (const auto& [id, r] : s.remotes)
            rs.push_back(&r);
        std::sort(rs.begin(), rs.end(),
                  [](const online::Remote* a, const online::Remote* b) { return a->id < b->id; });
        for (const online::Remote* r : rs) {
            const auto [k, d] = kd(r->id);
            // The mask keeps the index inside the two lists whatever the team number is: 2 lands
            // in list 0 and 3 in list 1. The rank is capped before the cast, since a larger
            // unsigned value would turn negative.
            listas[static_cast<size_t>(r->team & 1)].push_back(
                {.nick = r->nick,
                 .namecard = r->card,
                 .kills = k,
                 .deaths = d,
                 .level = static_cast<int64_t>(std::min<uint64_t>(r->rank, INT64_MAX)),
                 .nc = static_cast<int64_t>(r->nc),
                 .fx = static_cast<int64_t>(r->fx),
                 .star = static_cast<int64_t>(r->vip),
                 .dead = r->dead,
                 .own = false,
                 .bars =
                     s.owned_bots.contains(r->id) ? uint8_t{3} : hud::barras_ping(ping(r->id))});
        }
        const auto [k, d] = kd(s.my_id);
        // The local player is added from the session's own fields, after the sorted rows of the
        // others, and is the one row marked as own.
        listas[static_cast<size_t>(s.team & 1)].push_back(
            {.nick = std::string(ou_voce(s.account.nick)),
             .namecard = s.card,
             .kills = k,
             .deaths = d,
             .level = static_cast<int64_t>(std::min<uint64_t>(s.rank, INT64_MAX)),
             .nc = static_cast<int64_t>(s.my_nc),
             .fx = static_cast<int64_t>(s.my_fx),
             .star = static_cast<int64_t>(s.my_vip),
             .dead = s.dead,
             .own = true,
             .bars = hud::barras_ping(ping(s.my_id))});
        // The flag is true for the two modes in which registro also treats every other player as a
        // foe.
        t.col = hud::colunas(std::move(listas), s.match_mode == "ffa" || s.match_mode == "royale");
        t.placar = {s.score_a, s.score_b};
        t.rodape.push_back(s.map.empty() ? match.mapa : s.map);
        // With scores 12 and 9 and a limit of 50 this reads "12 / 50   -   9 / 50".
        t.rodape.push_back(
            fmt::format("{} / {}   -   {} / {}", s.score_a, s.kill_limit, s.score_b, s.kill_limit));
        if (const auto p = ping(s.my_id)) t.rodape.push_back(fmt::format("Seu ping: {} ms", *p));
        return t;
    }
    for (size_t i = 0; i < wander_bots.size(); ++i) {
        const bots::Bot& b = wander_bots[i];
        const EstiloNick e = teste_nst(i);
        // Bots are numbered from 1, so index 0 shows as "Bot 1"; a team other than 1 goes to list
        // 0.
        listas[b.team == 1 ? 1 : 0].push_back({.nick = fmt::format("Bot {}", i + 1),
                                               .nc = e.nc,
                                               .fx = e.fx,
                                               .dead = b.hp <= 0,
                                               .bars = 3});
    }
    // The unsigned counters are capped at INT64_MAX so that the cast cannot give a negative
    // number.
    const int64_t k = static_cast<int64_t>(std::min<uint64_t>(tiros.kills, INT64_MAX));
    const int64_t d = static_cast<int64_t>(std::min<uint64_t>(deaths, INT64_MAX));
    // Without a session the player always sits in list 0, together with the bots whose team is not
    // 1.
    listas[0].push_back({.nick = std::string(ou_voce(account.nick)),
                         .kills = k,
                         .deaths = d,
                         .dead = hp <= 0,
                         .own = true,
                         .bars = 3});
    t.col = hud::colunas(std::move(listas), false);
    t.rodape.push_back(match.mapa);
    // The player's own kills and deaths stand in for the two side scores, with 0 as the limit.
    t.rodape.push_back(fmt::format("{} / 0   -   {} / 0", k, d));
    return t;
}

void App::ui_placar(Camadas& c) {
    // Either the held command or the open flag shows the table; the chat below does not depend on
    // it.
    if (cmd.board || placar_aberto) {
        hud::Interface i;
        // Text is measured with the same font that lays it out below, so widths and positions
        // agree.
        i.medir = [f = c.u.font](std::string_view t, float size) { return f->width(t, size); };
        hud::placar(i, hud, tab_data(), c.u.w, c.u.h, hud::DPR.load());
        for (const hud::Run& r : i.texts)
            qz::text::layout(*c.u.font, r.text, r.cor, c.u.texts, r.x, r.y, r.size);
    }
    // Chat lines belong to the session, so there are none to draw without one.
    if (!online) return;
    // The chat goes into the overlay layer when an overlay made one this frame, on the baseline
    // it left; else into the main layer on its own.
    if (c.topo)
        hud.chat(*c.topo, online->chat, c.base_chat.has_value(), c.base_chat.value_or(0));
    else
        hud.chat(c.u, online->chat, false, 0);
}

} // namespace qz::app
