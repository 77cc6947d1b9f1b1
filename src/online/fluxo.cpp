// The life of a match as the server tells it: the full match state that starts the world load,
// the players' loading progress and the go, respawns and rounds, the end with its result,
// players joining and leaving, the ownership of bots and the team swap.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "content/itens.h"
#include "match/natal.h"
#include "match/royale.h"
#include "online/mensagens.h"
#include "online/online.h"
#include "ui/input.h"

namespace qz::online::passo {
namespace {

// Stands in alive_from while players are still loading: no clock value reaches it, and "go" or a
// respawn puts a finite time in its place.
constexpr float inf = std::numeric_limits<float>::infinity();

bool arma_ok(const std::string& w) {
    return !w.empty() && w != "null";
}

// The weapons to load, in priority order and at most settings::partida_max_armas: a weapon put
// in front pushes the last one out of a full list; one put at the end of a full list is left
// out. Both count what they leave out in `fora`.
struct Cargas {
    // A reference, not a copy: game() empties and rebuilds the session's list in the middle of the
    // work, and the same Cargas goes on filling it.
    std::vector<std::string>& l;
    size_t fora = 0;

    // Erasing first makes a listed weapon move instead of appearing twice, so the list grows just
    // for a new one. With a cap of 3 and [a, b, c], frente(b) gives [b, a, c] with nothing left
    // out, then frente(d) gives [d, b, a] and `fora` becomes 1.
    void frente(const std::string& w) {
        std::erase(l, w);
        l.insert(l.begin(), w);
        if (l.size() > settings::partida_max_armas) {
            l.pop_back();
            ++fora;
        }
    }
    // A weapon already listed keeps its earlier, higher place. Duplicates and missing weapons do
    // not count in `fora`, but a weapon refused twice counts twice.
    void fim(const std::string& w) {
        if (!arma_ok(w) || std::ranges::find(l, w) != l.end()) return;
        if (l.size() >= settings::partida_max_armas) {
            ++fora;
            return;
        }
        l.push_back(w);
    }
    void kit(const Json& e) {
        if (const Json* k = json::campo(e, "kit"); k && k->is_array())
            for (const Json& w : *k)
                fim(id_of(w));
    }
};

// A finite float from a sum that may leave the float range.
float f(double v) {
    // The clamp comes before the cast because converting a double outside the float range is
    // undefined. A sum of 1e39 becomes the largest float, about 3.4e38.
    return static_cast<float>(std::clamp<double>(v, -std::numeric_limits<float>::max(),
                                                 std::numeric_limits<float>::max()));
}

// Another player from a roster entry; the match state also gives the weapon, the items and
// whether the player is dead.
Remote remoto(const Json& e) {
    Remote r;
    r.id = ler::id(e, "id");
    if (const std::string* n = json::texto(e, "name"))
        r.nick = utf8_inicio(*n, settings::nick_max_caracteres);
    else if (const std::string* n2 = json::texto(e, "nick"))
        r.nick = utf8_inicio(*n2, settings::nick_max_caracteres);
    // remotes hold no negative team: a -1 from the server becomes 0. The own team in proprio() has
    // no such floor.
    r.team = std::max(i32(ler::inteiro(e, "team")), 0);
    r.chara = ler::id(e, "chara");
    r.rank = u64(ler::inteiro(e, "rank"));
    r.nc = u64(ler::inteiro(e, "nc"));
    r.fx = u64(ler::inteiro(e, "fx"));
    r.vip = u64(ler::inteiro(e, "vip"));
    r.card = ler::id(e, "card");
    if (const Json* p = json::campo(e, "parts")) r.parts = *p;
    // A missing "mhp" gives 100, and the floor of 1 keeps revive() from bringing a player back
    // with no health.
    r.max_hp = std::clamp(ler::numero(e, "mhp", 100), 1.0f, 1000.0f);
    return r;
}

// A respawn's reset of another player's per-life values.
void revive(Remote& r, float now, bool limpa) {
    r.dead = false;
    // Passed as false when this client runs the bot that respawns, so that its entry is not
    // cleared; a round start passes true for the whole roster.
    if (limpa) r.clear();
    r.hp = r.max_hp;
    r.helmet_hit = false;
    r.shield_until = now + 3;
}

// The own player's respawn, for both "spawn" and a new round. At now = 10 the protection ends at
// 13, or at 14 with item 167 or 29; having both still adds one second. alive_from becomes 10.5,
// which also replaces the infinity set while waiting.
void renasce(Online& s, float now) {
    const bool bonus = std::ranges::any_of(s.items, [](uint64_t i) { return i == 167 || i == 29; });
    s.dead = false;
    s.respawned = true;
    s.hp = s.max_hp;
    s.protect_until = now + 3 + (bonus ? 1.0f : 0.0f);
    s.alive_from = now + 0.5f;
}

// Takes the own player's state from their roster entry `e`; the whole game object `g` is needed
// too, because being dead counts just in a match with rounds.
void proprio(Online& s, const Json& e, const Json& g, float now) {
    s.team = i32(ler::inteiro(e, "team"));
    s.rank = u64(ler::inteiro(e, "rank"));
    s.card = ler::id(e, "card");
    s.my_nc = u64(ler::inteiro(e, "nc"));
    s.my_fx = u64(ler::inteiro(e, "fx"));
    s.my_vip = u64(ler::inteiro(e, "vip"));
    const Json* w = json::campo(e, "weapon");
    // A missing weapon is stored as null, so the previous match's weapon does not stay. The
    // character and the parts below work the other way: without a usable value the current ones
    // are kept.
    s.weapon_value = w ? *w : Json();
    s.items.clear();
    if (const Json* it = json::campo(e, "items"))
        for (int64_t i : itens::da_json(*it))
            s.items.push_back(u64(i));
    s.tfx.clear();
    if (const Json* t = json::campo(e, "tfx"))
        for (const auto& [k, v] : itens::tfx_json(*t))
            s.tfx[k] = v;
    if (std::string c = ler::id(e, "chara"); !c.empty()) s.chara = std::move(c);
    const Json* mhp = json::campo(e, "mhp");
    const auto h = mhp ? json::numero(*mhp) : std::nullopt;
    // The fraction is dropped before the limits apply: 150.7 gives 150, 0.4 gives 1. A missing or
    // non-numeric value gives 100.
    s.max_hp = h ? std::clamp<int64_t>(static_cast<int64_t>(*h), 1, 1000) : 100;
    if (const Json* p = json::campo(e, "parts"); p && p->is_object()) s.parts = *p;
    const Json* kit = json::campo(e, "kit");
    const auto k = kit_slots(kit ? *kit : Json());
    s.kit.assign(k.begin(), k.end());
    const Json* dead = json::campo(e, "dead");
    const Json* rnd = json::campo(g, "rnd");
    // Joining a round already lost to this player. The death is dated five seconds back, so
    // whatever counts from death_time sees that time as already elapsed.
    if (rnd && rnd->is_object() && dead && input::verdade(*dead)) {
        s.dead = true;
        s.hp = 0;
        s.death_time = now - 5;
        s.last_killer.clear();
    }
}

// Rebuilds the match state from the full message, then asks for the world load. The objective pass
// has already handled this same message, so s.modos.levels holds the new match's weapons. The own
// id is read before the roster loops, which compare against it.
MsgOutcome game(Online& s, const Json& m, float now) {
    const Json* gp = json::campo(m, "game");
    const Json g = gp ? *gp : Json();
    const Json* ents = json::campo(g, "ents");
    const bool tem_ents = ents && ents->is_array();
    size_t fora = 0;

    s.breaks.clear();
    s.breaks.push_back({});
    if (const Json* b = json::campo(g, "brk"); b && b->is_object())
        for (const auto& [k, v] : b->items())
            s.breaks.push_back({k, json::numero(v).value_or(0.0f), std::nullopt});

    s.kd.clear();
    if (tem_ents)
        for (const Json& e : *ents) {
            std::string id = ler::id(e, "id");
            // An id already in the table still gets its new numbers when the table is full. `fora`
            // counts refusals over the three tables filled here, so one player left out of several
            // counts more than once.
            if (!cabe(s.kd.contains(id), s.kd.size(), fora)) continue;
            s.kd[std::move(id)] = {i32(ler::inteiro(e, "kills")), i32(ler::inteiro(e, "deaths"))};
        }

    const Json* you = json::campo(m, "you");
    // An id that is not text is kept as its JSON text: the number 42 becomes "42", and a missing
    // field becomes "null".
    s.my_id = you && you->is_string() ? you->get<std::string>() : (you ? *you : Json()).dump();
    const std::string* mapa = json::texto(g, "map");
    s.map = natal::base(mapa ? *mapa : settings::mapa_natal);
    s.result.reset();
    s.round = 0;
    s.reconnect_tries = 0;
    // The server has the session in a match again: a reconnect scheduled after a lost
    // connection would only drop this one.
    s.reconnect_pending = false;
    s.resumed = false;
    s.kill_limit = ler::inteiro(g, "kills");
    const std::string* modo = s.room ? json::texto(*s.room, "mode") : nullptr;
    // The room's mode wins, then the session's override, then "dm". The royale list below depends
    // on this choice.
    s.match_mode = modo ? *modo : !s.mode_override.empty() ? s.mode_override : "dm";

    // "time" is in minutes. With time 10 at now = 100 the duration is 600 and the match ends at
    // 700, unless the fields below give a better end.
    s.duration = f(double{ler::numero(g, "time")} * 60.0);
    s.ends_at = f(double{now} + s.duration);
    const Json* ends = json::campo(g, "ends");
    const Json* agora = json::campo(m, "now");
    if (ends && agora && ends->is_number() && agora->is_number()) {
        const double fim = ends->get<double>(), srv = agora->get<double>();
        // Both values come from the server's clock, so just their difference is moved to the local
        // one: ends 5000 and now 4700 at local 100 give 400. An end at or past two billion, or a
        // day or more ahead, leaves the end computed from the duration.
        if (fim < 2'000'000'000.0 && fim - srv < 86'400.0) s.ends_at = f(now + (fim - srv));
    }
    const Json* rnd = json::campo(g, "rnd");
    if (const Json* n = rnd ? json::campo(*rnd, "n") : nullptr)
        if (const auto r = json::inteiro(*n)) {
            s.round = *r < 2 ? 1 : static_cast<uint64_t>(*r);
            // In a match with rounds the round's clock replaces the end found above, so this must
            // come after it. With a duration of 180 and 30 seconds elapsed at now = 100, the round
            // ends at 250; a negative "el" moves the end later.
            s.ends_at = f(double{now} + s.duration - ler::numero(*rnd, "el"));
        }

    if (tem_ents)
        for (const Json& e : *ents)
            if (ler::id(e, "id") == s.my_id) {
                proprio(s, e, g, now);
                break;
            }

    s.owned_bots.clear();
    s.bot_weapons.clear();
    s.bot_owners.clear();
    s.weapon_loads.clear();
    s.remotes.clear();
    Cargas c{s.weapon_loads};
    const bool rodada = rnd && rnd->is_object();
    if (tem_ents)
        for (const Json& e : *ents) {
            const std::string id = ler::id(e, "id");
            // No other player under the own id, nor under no id at all.
            if (id == s.my_id || id.empty()) continue;
            const std::string arma = ler::id(e, "weapon");
            if (ler::flag(e, "bot") &&
                cabe(s.bot_weapons.contains(id), s.bot_weapons.size(), fora)) {
                // A bot without a usable weapon gets the m4a1, and its weapon goes to the front,
                // while other players' weapons go to the end. The Remote below keeps the weapon as
                // it was sent, even when empty.
                const std::string w = arma_ok(arma) ? arma : "m4a1";
                c.frente(w);
                s.bot_weapons[id] = w;
                s.bot_owners[id] = ler::id(e, "owner");
                // The bots in owned_bots are the ones this client answers for: spawn() and round()
                // queue their respawns.
                if (ler::id(e, "owner") == s.my_id) s.owned_bots.insert(id);
            }
            if (!cabe(s.remotes.contains(id), s.remotes.size(), fora)) continue;
            Remote r = remoto(e);
            r.weapon = arma;
            if (const Json* it = json::campo(e, "items")) r.items = itens::da_json(*it);
            const Json* dead = json::campo(e, "dead");
            r.dead = rodada && dead && input::verdade(*dead);
            c.fim(arma);
            s.remotes.insert_or_assign(id, std::move(r));
        }
    // A second pass over the roster, so that weapons in hand are listed before kit weapons and a
    // full list drops the kits first.
    if (tem_ents)
        for (const Json& e : *ents)
            if (ler::id(e, "id") != s.my_id) c.kit(e);
    c.frente("m4a1");
    if (s.match_mode == "royale") {
        // In royale the mode's own weapons come right after the m4a1, then the kits, this time
        // with the own player's, and last whatever the normal list held, as far as room remains.
        // The clear() gives the moved-from vector a known empty state before `c` fills it again.
        std::vector<std::string> antes = std::move(s.weapon_loads);
        s.weapon_loads.clear();
        for (std::string_view w : royale::armas())
            s.weapon_loads.emplace_back(w);
        s.weapon_loads.insert(s.weapon_loads.begin(), "m4a1");
        if (tem_ents)
            for (const Json& e : *ents)
                c.kit(e);
        for (const std::string& w : antes)
            c.fim(w);
    }
    // Walking backwards while inserting at the front keeps the level order: for levels [a, b, c]
    // the calls are c, b, a, and the list starts a, b, c. They end up ahead of the m4a1.
    for (auto it = s.modos.levels.rbegin(); it != s.modos.levels.rend(); ++it)
        c.frente(*it);

    // placar() leaves the scores alone when the message has none, so the previous match's must be
    // cleared first.
    s.score_a = s.score_b = 0;
    placar(s, g);
    const int64_t w = ler::inteiro(g, "waiting"), o = ler::inteiro(g, "waitOf");
    if (w >= 1) {
        // Stored as loaded and total: 3 waiting of 8 gives {5, 8}. If the total is smaller than
        // the number waiting, as in 3 of 0, the pair is {0, 3}, so the subtraction cannot wrap.
        s.waiting = {o > w ? static_cast<uint64_t>(o - w) : 0,
                     static_cast<uint64_t>(std::max(w, o))};
        s.alive_from = inf;
    } else {
        s.waiting.reset();
    }
    // Kept after the load because round() reads the round length from its "time".
    s.game = g;
    avisa(fora, "game");
    if (c.fora > 0)
        log("online: \"game\": {} armas a carregar ignoradas (limite de {})", c.fora,
            settings::partida_max_armas);
    return {MsgOutcome::LoadWorld{s.map}};
}

// An own bot is queued for the code that runs it as well as revived in the roster. An id found in
// none of the tables changes nothing.
void spawn(Online& s, const Json& m, float now) {
    const std::string id = ler::id(m, "id");
    if (id == s.my_id) renasce(s, now);
    auto it = s.remotes.find(id);
    if (s.owned_bots.contains(id)) {
        s.bot_respawns.push_back(id);
        if (it != s.remotes.end()) revive(it->second, now, false);
    } else if (it != s.remotes.end()) {
        revive(it->second, now, true);
    }
}

void round(Online& s, const Json& m, float now) {
    s.breaks.push_back({});
    s.nades.clear();
    s.round_restart = true;
    const int64_t n = ler::inteiro(m, "n");
    // A missing or non-positive number means the next round; the count stops at its maximum
    // instead of wrapping to 0.
    s.round = n >= 1 ? static_cast<uint64_t>(n)
                     : s.round + (s.round < std::numeric_limits<uint64_t>::max() ? 1 : 0);
    placar(s, m);
    renasce(s, now);
    s.waiting.reset();
    for (auto& [id, r] : s.remotes) {
        revive(r, now, true);
        r.frames = 0;
    }
    for (const std::string& id : s.owned_bots)
        s.bot_respawns.push_back(id);
    const float el = ler::numero(m, "el");
    // A negative "el" is a countdown. At now = 100 with el = -5 and 180-second rounds, play starts
    // at 105 and the round ends at 285. With el = 2 the start is 100 and the end 278.
    s.round_go = now - std::min(el, 0.0f);
    const Json* tempo = json::campo(s.game, "time");
    const auto t = tempo ? json::numero(*tempo) : std::nullopt;
    const double T = t ? double{*t} * 60.0 : 180.0;
    s.ends_at = f(now + T - el);
}

// A player arriving after the match state. A missing "ent" gives an empty id, which both tables
// refuse. The test order matters: cabe() counts its refusals, so it runs last, after the id is
// known to be wanted.
void joined(Online& s, const Json& m) {
    const Json* ep = json::campo(m, "ent");
    const Json e = ep ? *ep : Json();
    const std::string id = ler::id(e, "id");
    size_t fora = 0;
    if (ler::flag(e, "bot") && !id.empty() &&
        cabe(s.bot_weapons.contains(id), s.bot_weapons.size(), fora)) {
        const std::string w = ler::id(e, "weapon");
        s.bot_weapons[id] = arma_ok(w) ? w : "m4a1";
        s.bot_owners[id] = ler::id(e, "owner");
        if (ler::id(e, "owner") == s.my_id) s.owned_bots.insert(id);
    }
    if (!id.empty() && id != s.my_id && cabe(s.remotes.contains(id), s.remotes.size(), fora))
        s.remotes.insert_or_assign(id, remoto(e));
    avisa(fora, "joined");
}

} // namespace

MsgOutcome partida(Online& s, std::string_view t, const Json& m) {
    const float now = s.now();
    if (t == "game") return game(s, m, now);
    if (t == "loadp") {
        // Updated just while a wait is on, so a late progress message after "go" does not bring
        // the wait back.
        if (s.waiting) s.waiting = {u64(ler::inteiro(m, "n")), u64(ler::inteiro(m, "of"))};
    } else if (t == "go") {
        if (const Json* l = json::campo(m, "left"))
            if (const auto v = json::numero(*l)) s.ends_at = f(double{now} + *v);
        // Ends the infinite alive_from that game() set. Without a wait the value is left alone,
        // since a respawn may have set it; the test must come before the reset.
        if (s.waiting) s.alive_from = now;
        s.waiting.reset();
    } else if (t == "spawn") {
        spawn(s, m, now);
    } else if (t == "round") {
        round(s, m, now);
    } else if (t == "rkres" || t == "evres") {
        s.pending_results.push_back(m);
        // The oldest results go first, which bounds what can pile up before an "end".
        while (s.pending_results.size() > settings::partida_max_resultados)
            s.pending_results.erase(s.pending_results.begin());
    } else if (t == "end") {
        s.say("Fim da partida");
        Resultado r = Resultado::from_end(m, s.my_id, s.team);
        // Takes the stored results and leaves the list empty, so they are merged into this match's
        // result and not into a later one.
        std::vector<Json> extra = std::exchange(s.pending_results, {});
        s.result = Resultado::com_extra(std::move(r), extra, s.match_mode, s.map);
        s.dead = false;
    } else if (t == "joined") {
        joined(s, m);
    } else if (t == "gone") {
        const std::string id = ler::id(m, "id");
        s.remotes.erase(id);
        s.owned_bots.erase(id);
        // A bot that left has no runner any more.
        s.bot_owners.erase(id);
    } else if (t == "hide") {
        if (auto it = s.remotes.find(ler::id(m, "id")); it != s.remotes.end()) it->second.clear();
    } else if (t == "host") {
        // The new host takes over the known bots. Clearing first means a client that is no longer
        // host stops owning them.
        s.owned_bots.clear();
        const std::string host = ler::id(m, "id");
        for (const auto& [id, w] : s.bot_weapons)
            s.bot_owners[id] = host;
        if (host == s.my_id)
            for (const auto& [id, w] : s.bot_weapons)
                s.owned_bots.insert(id);
    } else if (t == "cfswap") {
        // Swaps teams 0 and 1 for the own player and the roster alike; the scores follow from the
        // message.
        s.team ^= 1;
        for (auto& [id, r] : s.remotes)
            r.team ^= 1;
        placar(s, m);
    } else if (t == "rend") {
        placar(s, m);
    }
    return {};
}

} // namespace qz::online::passo
