// The one entry of server messages (`Online::on_msg`): the general table first, then the mode
// groups that want the kind, each on its own state: weapon drops, the seasonal event,
// infection, battle royale and the dinosaur escape. Every field is read leniently; ids that
// fill a table are capped like the roster's.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/num.h"
#include "base/settings.h"
#include "content/wdrop.h"
#include "online/mensagens.h"
#include "online/online.h"

namespace qz::online {
namespace {

// Marks a moment that never comes: `infect_at` holds it once the infection has begun,
// `round_start` while the match still waits.
constexpr float inf = std::numeric_limits<float>::infinity();

// The single observer slot is a function-local static, so it is built on first use and can be set
// before any message arrives.
std::function<void(std::string_view)>& obs() {
    static std::function<void(std::string_view)> f;
    return f;
}

// Reports a group's name just before that group runs. An empty std::function throws when called,
// hence the test.
void passa(std::string_view grupo) {
    if (obs()) obs()(grupo);
}

// An event queue the game loop drains every frame; a server that outruns it loses the oldest.
template <class Q, class V> void enfila(Q& q, V v) {
    // The new event goes in before the trim, and the trim takes from the front, so what remains is
    // the latest run of events in order.
    q.push_back(std::move(v));
    while (q.size() > settings::sessao_max_eventos)
        q.erase(q.begin());
}

// A value of a message read as a 32-bit signed team number (non-negative integers; else 0).
int32_t time_de(const Json& o, std::string_view k) {
    // The cut to the 32-bit maximum happens while the value is still unsigned: 5000000000 becomes
    // 2147483647 instead of wrapping to some other team.
    return passo::i32(static_cast<int64_t>(
        std::min<uint64_t>(ler::natural(o, k), std::numeric_limits<int32_t>::max())));
}

// "score" of a message: the first two elements as counts (anything else 0), when an array.
void placar_natural(Online& s, const Json& m) {
    const Json* p = json::campo(m, "score");
    // A message without a score array leaves both scores as they were, while a short array such as
    // [3] sets 3 and 0.
    if (!p || !p->is_array()) return;
    auto n = [&](size_t i) -> int64_t {
        if (i >= p->size()) return 0;
        const auto v = json::natural((*p)[i]);
        return v ? static_cast<int64_t>(std::min<uint64_t>(*v, INT64_MAX)) : 0;
    };
    s.score_a = n(0);
    s.score_b = n(1);
}

// ---- Weapon drops ----

// A weapon number's slot class.
int64_t classe(int64_t w) {
    // Drops everything from the ten-millions up, then keeps the hundred-thousands: 323001 gives 3
    // and 407001 gives 4. A number of more than seven digits therefore falls in the class of its
    // last seven.
    return (w % 10'000'000) / 100'000;
}

// An absent field and a value that `wdrop::num` refuses look the same to the caller: nothing.
std::optional<int64_t> numero(const Json& o, std::string_view k) {
    const Json* v = json::campo(o, k);
    return v ? wdrop::num(*v) : std::nullopt;
}

// The slot of a drop or a pick: "s" when it is a number, else the class of `w`.
std::optional<int64_t> slot_de(const Json& m, std::optional<int64_t> w) {
    // An explicit slot wins over the weapon's class. The result is empty only when both are
    // missing, which the "wpick" branch relies on.
    if (auto sl = numero(m, "s")) return sl;
    if (w) return classe(*w);
    return std::nullopt;
}

// Puts a remote's class name on the same numbering as `classe`, so the two can be compared. An
// unknown or empty name counts as 1.
int64_t classe_remota(std::string_view c) {
    if (c == "knife") return 3;
    if (c == "throw") return 4;
    if (c == "handgun") return 2;
    return 1;
}

void armas(Online& s, std::string_view t, const Json& m) {
    const float now = s.now();
    wdrop::Wdrop& w = s.wdrop;
    if (t == "end" || t == "round") {
        // The end of a round takes only the items off the ground; queued notices and the
        // `jogadores` set stay. A "game" message replaces the whole state.
        w.itens.clear();
    } else if (t == "game") {
        w = wdrop::Wdrop{};
    } else if (t == "wdrop") {
        const Json* add = json::campo(m, "add");
        const bool obj = add && add->is_object();
        if (obj) w.add(*add, now);
        const std::string by = ler::id(m, "by");
        // The slot comes from "s", else from the class of the dropped weapon, else it is 1. With
        // no "s" and an `add.w` of 323001 it is 3.
        const int64_t slot = slot_de(m, obj ? numero(*add, "w") : std::nullopt).value_or(1);
        if (by == s.my_id) {
            enfila(w.avisos, wdrop::Aviso{.kind = 0, .time = now, .class_ = slot});
        } else if (slot == 3) {
            // `jogadores` holds the other players whose slot 3 weapon was dropped. A slot 3 pick
            // by the same player or that player's death takes the id out again.
            size_t fora = 0;
            if (passo::cabe(w.jogadores.contains(by), w.jogadores.size(), fora))
                w.jogadores.insert(by);
            passo::avisa(fora, t);
        }
    } else if (t == "wpick") {
        // The ground items are updated before "w" is looked at, so a pick without a readable
        // weapon still removes the old item and adds the new one.
        if (const Json* id = json::campo(m, "id"); id && id->is_number())
            if (auto n = wdrop::num(*id)) w.remove(*n);
        if (const Json* add = json::campo(m, "add"); add && add->is_object()) w.add(*add, now);
        const std::string by = ler::id(m, "by");
        const auto arma = numero(m, "w");
        if (!arma) return;
        // `arma` has a value here, so `slot_de` yields a slot even without "s" and the dereference
        // always has something to read.
        const int64_t slot = *slot_de(m, arma);
        if (by == s.my_id) {
            // This notice is stamped five seconds ahead, unlike the drop and death notices, which
            // carry the current time.
            enfila(w.avisos,
                   wdrop::Aviso{.kind = 1, .time = now + 5, .weapon = *arma, .class_ = slot});
            return;
        }
        if (slot == 3) w.jogadores.erase(by);
        // The weapon shown in a remote's hands changes only if the pick is for the class being
        // held: a slot 2 pick by someone holding a "knife" leaves the knife in view.
        if (auto it = s.remotes.find(by);
            it != s.remotes.end() && classe_remota(it->second.weapon_class) == slot)
            it->second.weapon = fmt::format("{}", *arma);
    } else if (t == "kill") {
        // A kill may carry the victim's weapon in "wd", which joins the ground items whoever died.
        if (const Json* wd = json::campo(m, "wd"); wd && wd->is_object()) w.add(*wd, now);
        const std::string v = ler::id(m, "victim");
        if (v == s.my_id) {
            enfila(w.avisos, wdrop::Aviso{.kind = 2, .time = now});
            w.pendente = false;
        } else {
            w.jogadores.erase(v);
        }
    }
}

// ---- Seasonal event ----

void natal(Online& s, std::string_view t, const Json& m) {
    const float now = s.now();
    // The seasonal state takes the message first; the tests of `ativo` and `fim` below read what
    // it left behind.
    s.natal_msg(m, now);
    // The event's boss takes its health from the entry that names it.
    auto chefe = [&](const Json& e) {
        // True means the entry is the boss and the "boss" remote exists, even if its health could
        // not be read. The list scan stops at the first such entry.
        if (!ler::flag(e, "krampus")) return false;
        auto it = s.remotes.find("boss");
        if (it == s.remotes.end()) return false;
        if (const Json* hp = json::campo(e, "hp"))
            if (auto v = json::numero(*hp)) it->second.hp = *v;
        return true;
    };
    if (t == "joined") {
        if (const Json* e = json::campo(m, "ent")) chefe(*e);
    } else if (t == "game") {
        const Json* g = json::campo(m, "game");
        if (const Json* ents = g ? json::campo(*g, "ents") : nullptr; ents && ents->is_array())
            for (const Json& e : *ents)
                if (chefe(e)) break;
        // The third kit slot is overwritten while the event is on. The size test keeps a shorter
        // kit untouched, as index 2 would not exist.
        if (s.natal.ativo && s.kit.size() >= 3) s.kit[2] = "407001";
    } else if (t == "nt") {
        placar_natural(s, m);
    } else if (t == "end") {
        if (s.natal.fim && s.result) {
            // The result is set aside with a time 5.5 seconds ahead. The explicit reset leaves
            // `result` empty whatever the move left in it.
            s.result_kept = std::move(s.result);
            s.result.reset();
            s.result_kept_at = now + 5.5f;
        }
    }
}

// ---- Infection ----

// Infects `id`: the own player comes back at once as a zombie; a known remote takes its zombie
// character and snaps to its next state.
void infecta(Online& s, const std::string& id, bool alpha) {
    // An empty id never counts as the own player, even while `my_id` is still empty.
    const bool local = !id.empty() && id == s.my_id;
    auto it = local ? s.remotes.end() : s.remotes.find(id);
    Remote* r = it != s.remotes.end() ? &it->second : nullptr;
    // `infectar` gets a pointer to the remote's character so that it can be swapped, or null for
    // the own player and for unknown ids. When it returns false, team, health and death flags stay
    // as they are.
    if (!s.zumbi.infectar(id, alpha, local, r ? &r->chara : nullptr,
                          settings::partida_max_jogadores))
        return;
    if (local) {
        s.team = 0;
        s.dead = false;
        s.respawned = true;
        // Read after `infectar`, which was told whether this is an alpha. The "spawn" branch gives
        // the same 2000 or 1000.
        s.hp = s.zumbi.local_alpha ? 2000 : 1000;
    } else if (r) {
        r->zombie = true;
        r->team = 0;
        r->dead = false;
        r->clear();
    }
}

// Seconds the round has already run. Callers subtract it from the local clock: at 100 with "el" of
// 4, the round began at 96.
float decorrido(const Json& o) {
    return ler::numero(o, "el");
}

void zumbi(Online& s, std::string_view t, const Json& m) {
    const float now = s.now();
    zumbi::Zumbi& z = s.zumbi;
    // Done for every message this group takes, before the kind is looked at, so weapon 323001 is
    // in the load list from the start. A full list gives up its last entry for it.
    if (std::ranges::find(s.weapon_loads, "323001") == s.weapon_loads.end()) {
        if (s.weapon_loads.size() >= settings::partida_max_armas) s.weapon_loads.pop_back();
        s.weapon_loads.emplace_back("323001");
    }
    if (t == "game") {
        // Rebuilt from the server's view of the round; only the own infection mark stays.
        const bool mark = z.mark;
        z = zumbi::Zumbi{};
        z.mark = mark;
        const Json* g = json::campo(m, "game");
        const Json* rnd = g ? json::campo(*g, "rnd") : nullptr;
        // The infection is due `espera` seconds after the round's start, so a player who joins
        // late waits only for the remainder.
        z.infect_at = now - (rnd ? decorrido(*rnd) : 0.0f) + zumbi::espera;
        if (rnd && ler::flag(*rnd, "zom")) {
            // Joining a round whose infection already began: its infected are on team 0.
            z.infect_at = inf;
            // A team that cannot be read becomes -1 and is not taken for team 0, so such an entry
            // stays human.
            if (const Json* ents = json::campo(*g, "ents"); ents && ents->is_array())
                for (const Json& e : *ents)
                    if (const Json* tm = json::campo(e, "team");
                        tm && json::inteiro(*tm).value_or(-1) == 0)
                        infecta(s, ler::id(e, "id"), false);
        }
        // `infecta` raises this flag for the own id. It is lowered again because loading a running
        // round is not a respawn.
        s.respawned = false;
    } else if (t == "round") {
        z.infect_at = now - decorrido(m) + zumbi::espera;
        for (auto& [id, r] : s.remotes) {
            // Only players marked as infected or standing on team 0 go back to being human; the
            // rest keep their state. The loop needs `infected` and `kept`, so both are cleared
            // after it.
            if (!z.infected.contains(id) && r.team != 0) continue;
            if (auto k = z.kept.find(id); k != z.kept.end()) r.chara = k->second;
            r.zombie = false;
            r.team = 1;
            r.dead = false;
            r.clear();
        }
        z.infected.clear();
        z.kept.clear();
        z.last.reset();
        z.local_infected = z.local_alpha = z.local_last = z.mark = false;
        z.result.reset();
        s.team = 1;
        z.say(fmt::format("Sobreviva! Infecção em {} s", 15), 0, now, 3);
        const double ms = std::floor(double{now} * 1000.0);
        // Picks one of three announcements from the clock's milliseconds: at 12.5 s, 12500 % 3 is
        // 2, so file 3 plays.
        const uint64_t n = (ms > 0 ? static_cast<uint64_t>(ms) : 0) % 3 + 1;
        z.sounds.emplace_back(fmt::format("/static/game/snd/mv_ann_start_mission_{}.wav", n), now);
    } else if (t == "zlast") {
        // Only the first "zlast" counts until a "round" or "game" message empties `last`, so a
        // repeat shows no second banner.
        if (z.last) return;
        const std::string id = ler::id(m, "id");
        if (id == s.my_id) {
            z.local_last = true;
            z.say("ÚLTIMO SOBREVIVENTE! +50% de dano", 1, now, 3);
        } else {
            z.say(fmt::format("Último sobrevivente: {}", passo::nome(s, id)), 1, now, 3);
        }
        z.last = id;
    } else if (t == "spawn") {
        // The general table has already handled the spawn; an infected own player then gets zombie
        // health in place of what that left.
        if (ler::id(m, "id") == s.my_id && z.local_infected) s.hp = z.local_alpha ? 2000 : 1000;
    } else if (t == "zinf") {
        const Json* a = json::campo(m, "alpha");
        // The flag may arrive as a boolean or as the integer 1; anything else means an ordinary
        // infection.
        const bool alpha =
            a && ((a->is_boolean() && a->get<bool>()) || json::inteiro(*a).value_or(0) == 1);
        std::vector<std::string> ids;
        if (const Json* l = json::campo(m, "ids"); l && l->is_array())
            for (const Json& v : *l) {
                // More ids than a roster holds only come from a server gone wrong.
                if (ids.size() >= settings::partida_max_jogadores) break;
                ids.push_back(net::id_of(v));
            }
        for (const std::string& id : ids)
            infecta(s, id, alpha);
        // Ordinary infections end here. Only the alpha message stops the countdown, shows the
        // banner and plays the scream.
        if (!alpha) return;
        z.infect_at = inf;
        if (std::ranges::find(ids, s.my_id) != ids.end()) {
            z.say("VOCÊ É O INFECTADO ALFA!", 1, now, 3);
        } else {
            std::string nomes;
            for (size_t i = 0; i < ids.size(); ++i) {
                if (i) nomes.append(", ");
                nomes.append(passo::nome(s, ids[i]));
            }
            z.say(fmt::format("Infectado alfa: {}", nomes), 1, now, 3);
        }
        z.sounds.emplace_back("sound/ambient/madness/madness_girlscream_ambient_ver1.wav", now);
    } else if (t == "rend") {
        const Json* w = json::campo(m, "win");
        const auto win = w ? json::natural(*w) : std::nullopt;
        // Team 0 is the infected side. A missing or unreadable winner gets the survivors' banner,
        // though the result below then says "EMPATE".
        if (win && *win == 0)
            z.say("Todos foram infectados!", 0, now, 5);
        else
            z.say("Os humanos sobreviveram!", 0, now, 5);
        // The sign is tested before the cast, since a team of -1 would turn into a huge unsigned
        // number and could equal a winner sent by the server.
        const bool won = win && s.team >= 0 && *win == static_cast<uint64_t>(s.team);
        z.result = {!win ? "EMPATE" : won ? "VITÓRIA" : "DERROTA", won, now + 5};
    } else if (t == "end") {
        z.banner.reset();
        z.result.reset();
    }
}

// ---- Battle royale ----

// The ids of a roster-like list, capped like the roster.
void vivos(royale::Royale& r, const std::string& id) {
    // The count that `cabe` may leave in `fora` is dropped here, while the weapon drops report
    // theirs through `avisa`.
    size_t fora = 0;
    if (passo::cabe(r.alive.contains(id), r.alive.size(), fora)) r.alive.insert(id);
}

float sobreviveu(const royale::Royale& r, float now) {
    const float d = now - r.round_start;
    return d > 0 ? d : 0.0f; // also when the round never started (NaN, +inf)
}

// `alive` drives this group: it is refilled on "game" and "round", shrinks on "kill" and "gone",
// and its size gives the own placement.
void royale_(Online& s, std::string_view t, const Json& m) {
    const float now = s.now();
    royale::Royale& r = s.royale;
    if (t == "game") {
        const Json* g = json::campo(m, "game");
        const Json* br = g ? json::campo(*g, "br") : nullptr;
        if (!br || br->is_null()) return;
        r.carrega(*br, s.map, s.my_id);
        const Json* rnd = json::campo(*g, "rnd");
        // While the match waits, the start is set to infinity, so a survival time worked out
        // before the "round" message comes to 0.
        r.round_start =
            ler::numero(*g, "waiting") >= 1 ? inf : now - (rnd ? decorrido(*rnd) : 0.0f);
        r.alive.clear();
        if (const Json* ents = json::campo(*g, "ents"); ents && ents->is_array())
            for (const Json& e : *ents)
                if (!ler::flag(e, "dead")) vivos(r, ler::id(e, "id"));
    } else if (t == "round") {
        const Json* br = json::campo(m, "br");
        if (!br || br->is_null()) return;
        r.carrega(*br, s.map, s.my_id);
        r.round_start = now - decorrido(m);
        r.salto = royale::Salto::aviao;
        r.alive.clear();
        // A new round counts every known remote and the own player as alive. `players` is taken
        // after both, so it includes the own player.
        for (const auto& [id, x] : s.remotes)
            vivos(r, id);
        vivos(r, s.my_id);
        r.players = r.alive.size();
        r.banner = {"Mate todos os inimigos!", now + 3};
    } else if (t == "brloot") {
        if (const Json* a = json::campo(m, "add"); a && a->is_array())
            for (const Json& i : *a)
                r.add(i);
        if (const Json* b = json::campo(m, "box"); b && b->is_array())
            r.say("A Caixa de Suprimentos apareceu!", now);
    } else if (t == "brnote") {
        if (ler::texto(m, "k") == "box_pre")
            r.say("Caixa de Suprimentos aparecerá após 15 segundos.", now);
    } else if (t == "brpick") {
        std::optional<royale::Item> tirado;
        // The item is moved out before the erase because its name is still needed for the notice
        // further down.
        if (auto it = r.itens.find(ler::id(m, "id")); it != r.itens.end()) {
            tirado = std::move(it->second);
            r.itens.erase(it);
        }
        if (const Json* a = json::campo(m, "add"); a && a->is_array())
            for (const Json& i : *a)
                r.add(i);
        // The ground changes above apply to a pick by anyone; armour, notice and queue concern
        // only the own player.
        if (ler::id(m, "by") != s.my_id) return;
        const std::string k = ler::texto(m, "k");
        const char letra = k.empty() ? 'w' : k[0];
        // Both armour values are rewritten when the array is present, so [50] gives 50 and 0.
        // Without an array the old values stay.
        if (const Json* arm = json::campo(m, "arm"); arm && arm->is_array())
            for (size_t i = 0; i < 2; ++i) {
                const auto v = i < arm->size() ? json::natural((*arm)[i]) : std::nullopt;
                r.armadura[i] = v ? static_cast<int64_t>(std::min<uint64_t>(*v, INT64_MAX)) : 0;
            }
        const std::string v = ler::id(m, "v");
        // Stands in for an item that was not in the table, so that the notice can still be named
        // from "v" and the kind letter.
        const royale::Item feito{.id = {}, .v = v, .k = letra};
        r.aviso = {fmt::format("Pegou {}", royale::nome(tirado ? *tirado : feito)), now + 1.8f};
        // Only these four kinds reach the queue; others just show the notice. A "v" that is not a
        // decimal number is queued as 0.
        if (passo::um_de(std::string_view(&letra, 1), {"a", "g", "s", "w"}))
            enfila(r.pegas, royale::Pega{letra, decimal<int64_t>(v).value_or(0)});
    } else if (t == "brred") {
        r.bombardeio(m, now);
        r.banner = {"O bombardeio será iniciado na RED ZONE após 7 segundos.", now + 5};
    } else if (t == "kill") {
        const std::string v = ler::id(m, "victim");
        r.alive.erase(v);
        if (v == s.my_id && !r.colocacao) {
            // The victim has already left `alive`: with ten alive, nine remain and the rank is 10.
            // The total is never below the rank, even if `players` was counted lower.
            const uint64_t rank = r.alive.size() + 1;
            r.colocacao = royale::Colocacao{rank, std::max(r.players, rank), sobreviveu(r, now)};
        }
    } else if (t == "gone") {
        r.alive.erase(ler::id(m, "id"));
    } else if (t == "brjump") {
        // Only the first jump out of the plane counts; a repeat finds another state and is
        // ignored. Without a readable position `salto_de` keeps its old value.
        if (ler::id(m, "id") != s.my_id || r.salto != royale::Salto::aviao) return;
        r.salto = royale::Salto::saltou;
        r.salto_t = {0, 0};
        if (const Json* p = json::campo(m, "p"); p && !p->is_null())
            if (auto v = ler::vec3(m, "p")) r.salto_de = *v;
    } else if (t == "rend" || t == "end") {
        // Winning means being the only id left with no placement yet. An earlier death has already
        // set one, and that one is kept.
        if (!r.colocacao && r.alive.size() == 1 && r.alive.contains(s.my_id))
            r.colocacao =
                royale::Colocacao{1, std::max<uint64_t>(r.players, 1), sobreviveu(r, now)};
        if (r.colocacao)
            r.banner = {fmt::format("{}#{} / {}", r.colocacao->rank == 1 ? "VENCEDOR!  " : "",
                                    r.colocacao->rank, r.colocacao->n),
                        now + 6};
    }
}

// ---- Dinosaur escape ----

void fuga(Online& s, std::string_view t, const Json& m) {
    const float now = s.now();
    dino::Dino& d = s.dino;
    if (t == "game" || t == "round") {
        // The round's data sits in the message itself for "round" but under game.rnd for "game".
        // `base` is null when that path is missing, and the elapsed time then counts as 0.
        const Json* base = &m;
        if (t == "game") {
            const Json* g = json::campo(m, "game");
            base = g ? json::campo(*g, "rnd") : nullptr;
        }
        if (const Json* e = base ? json::campo(*base, "esc") : nullptr; e && e->is_object()) {
            d.time_dino = time_de(*e, "dino");
            const Json* tr = json::campo(*e, "trex");
            if (tr && !tr->is_null()) d.escolhido = net::id_of(*tr);
        }
        const float el = base ? decorrido(*base) : 0.0f;
        // `aplicar` hands the health back through `vida`, which is used only when it leaves
        // `proprio` set; otherwise the general health stands.
        int32_t vida = 0;
        d.aplicar(s.team, s.my_id, vida);
        if (d.proprio) s.hp = vida;
        // The opening is shown only in the first five seconds, so someone joining 12 seconds in
        // does not see it.
        if (el < 5) d.comeco(s.team, now, el);
        // The round began `el` seconds ago, whatever the start's banner waits for.
        d.inicio = double{now} - el;
    } else if (t == "rend") {
        const Json* w = json::campo(m, "win");
        const auto win = w ? json::natural(*w) : std::nullopt;
        const bool won = win && s.team >= 0 && *win == static_cast<uint64_t>(s.team);
        d.resultado = dino::Desfecho{!win ? "EMPATE" : won ? "VITÓRIA" : "DERROTA", won, now + 5.0};
        // A draw sets only `resultado`; `rodada` needs a readable winner.
        if (win) d.rodada = dino::Desfecho{{}, won, now + 5.0};
    } else if (t == "escscore") {
        placar_natural(s, m);
    } else if (t == "touch") {
        // The score changes whoever touched, but the message on screen is for the own touch alone.
        placar_natural(s, m);
        if (ler::id(m, "id") == s.my_id) d.say(now);
    } else if (t == "spawn") {
        if (ler::id(m, "id") != s.my_id) return;
        // Starts from the current maximum, and both maximum and current health are replaced when
        // `proprio` holds.
        int32_t vida = passo::i32(s.max_hp);
        d.aplicar(s.team, s.my_id, vida);
        if (d.proprio) s.max_hp = s.hp = vida;
    } else if (t == "end") {
        d.resultado.reset();
        d.rodada.reset();
        d.faixa = {};
    }
}

} // namespace

// Replaces the earlier observer; an empty function turns reporting off.
void set_rota_obs(std::function<void(std::string_view)> f) {
    obs() = std::move(f);
}

MsgOutcome Online::on_msg(Json m) {
    const std::string* tp = json::texto(m, "t");
    if (!tp) {
        passa("geral");
        return on_msg0(std::move(m));
    }
    // `tp` points into `m`, which is moved away below, so the kind is copied first.
    const std::string t = *tp;
    const bool g_armas = passo::um_de(t, {"end", "round", "wdrop", "wpick", "game", "kill"});
    const bool g_natal = passo::um_de(t, {"nt", "end", "game", "kill", "gone", "joined"});
    const bool g_zumbi =
        passo::um_de(t, {"end", "round", "zlast", "spawn", "game", "zinf", "rend"});
    const bool g_royale = passo::um_de(t, {"end", "game", "kill", "gone", "rend", "brjump",
                                           "brpick", "brloot", "brnote", "round", "brred"});
    const bool g_fuga =
        passo::um_de(t, {"end", "game", "rend", "escscore", "round", "spawn", "touch"});
    // The groups only read their message, so one copy serves them all.
    std::optional<Json> copia;
    // Must be taken before the move into `on_msg0`. Kinds that no group wants are spared the deep
    // copy.
    if (g_armas || g_natal || g_zumbi || g_royale || g_fuga) copia = m;

    passa("geral");
    MsgOutcome o = on_msg0(std::move(m));
    if (!copia) return o;
    const Json& c = *copia;
    if (g_armas) {
        passa("armas");
        armas(*this, t, c);
    }
    // "game" goes through even while the event is off, since that message can switch it on.
    if (g_natal && (t == "game" || natal.ativo)) {
        passa("natal");
        // The qualification is needed: inside a member function the bare name means the member
        // `natal`, not the free function. The same goes for `zumbi`.
        online::natal(*this, t, c);
    }
    // The mode is read after `on_msg0`, so a mode set by this very message already counts. At most
    // one of the three mode groups runs.
    if (g_zumbi && match_mode == "zombie") {
        passa("zumbi");
        online::zumbi(*this, t, c);
    }
    if (g_royale && match_mode == "royale") {
        passa("royale");
        royale_(*this, t, c);
    }
    if (g_fuga && match_mode == "escape") {
        passa("fuga");
        fuga(*this, t, c);
    }
    return o;
}

void Online::natal_msg(const Json& m, float now) {
    // An id that is neither the own player, the boss nor a known remote gives an empty name.
    const natal::Nome nome = [this](std::string_view id) -> std::string {
        if (!id.empty() && id == my_id) return account.nick;
        if (id == "boss") return "Krampus";
        auto it = remotes.find(std::string(id));
        return it != remotes.end() ? it->second.nick : std::string();
    };
    const natal::Posicao pos = [this](std::string_view id) -> std::optional<glm::vec3> {
        if (!id.empty() && id == my_id) return my_pos;
        auto it = remotes.find(std::string(id));
        // A remote whose pose is not ready gives no position, rather than one that was never set.
        if (it != remotes.end() && it->second.pose_ready) return it->second.pos;
        return std::nullopt;
    };
    for (std::string& l : natal.msg(m, my_id, nome, pos, now))
        say(std::move(l));
}

} // namespace qz::online
