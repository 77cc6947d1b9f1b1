// Fighting and the visible actions of other players: health, kills with their feed line,
// relayed radio calls, grenades, shots and animations, and damage to breakable objects. Only
// records them, in the remote players and the session's lists that the frame drains.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "base/num.h"
#include "base/sat.h"
#include "online/mensagens.h"
#include "online/online.h"

namespace qz::online::passo {
namespace {

// Whether `id` names the own player; before the match state there is no own id, and an empty
// id names nobody.
bool meu(const Online& s, const std::string& id) {
    return !s.my_id.empty() && id == s.my_id;
}

// The own health from "hp": an integer as it is, a fraction rounded up.
int64_t vida(const Json& m, int64_t atual) {
    const Json* v = json::campo(m, "hp");
    if (!v || !v->is_number()) return atual;
    // Tested before the signed case because is_number_integer is also true for unsigned values,
    // and reading one above the int64_t maximum as signed would wrap.
    if (v->is_number_unsigned()) return sat<int64_t>(static_cast<long double>(v->get<uint64_t>()));
    if (v->is_number_integer()) return v->get<int64_t>();
    // Rounding up keeps a living player above zero: 0.2 becomes 1.
    return sat<int64_t>(std::ceil(v->get<double>()));
}

// Updates a known remote player and the own player separately. In both, the new health is stored
// last, because the tests before it compare against the old value.
void hp(Online& s, const Json& m) {
    const std::string id = ler::id(m, "id");
    const std::string from = ler::id(m, "from");
    if (auto it = s.remotes.find(id); it != s.remotes.end()) {
        Remote& r = it->second;
        const float h = ler::numero(m, "hp", r.hp);
        // An "hp" message caused by the own player settles the oldest pending hit. This comes
        // before the next test, which withdraws a predicted kill only when the victim still has
        // health and no own hit is outstanding.
        if (meu(s, from) && !r.pending_hits.empty()) r.pending_hits.erase(r.pending_hits.begin());
        if (r.kill_predicted != 0 && h > 0 && r.pending_hits.empty()) r.unpredict();
        // The mark is for damage dealt by others; a rise in health or a hit from the own player
        // adds none.
        if (h > 0 && h < r.hp && !meu(s, from))
            s.hit_marks.push_back(r.pos + glm::vec3(0.0f, 1.2f, 0.0f));
        if (ler::flag(m, "helm")) r.helmet_hit = true;
        r.hp = h;
    }
    if (ler::flag(m, "heal")) s.heals.push_back(id);
    if (meu(s, id)) {
        const int64_t novo = vida(m, s.hp);
        // Only a loss is recorded: 100 to 70 queues {100, 70, from}, while healing just changes
        // the value. The source position is added only if the attacker is a known remote player.
        if (novo < s.hp) {
            s.damage_events.push_back({s.hp, novo, from});
            if (auto it = s.remotes.find(from); it != s.remotes.end())
                s.damage_sources.push_back(it->second.pos);
        }
        s.hp = novo;
    }
}

// The killing weapon's number: the message's, else the killer's own weapon.
std::optional<int64_t> arma_no(const Online& s, const Json& m, const std::string& killer) {
    if (auto n = decimal<int64_t>(ler::id(m, "w"))) return n;
    if (meu(s, killer)) return decimal<int64_t>(s.weapon);
    if (auto it = s.remotes.find(killer); it != s.remotes.end())
        return decimal<int64_t>(it->second.weapon);
    return std::nullopt;
}

// Stops at the maximum, since incrementing past it would be signed overflow.
int32_t mais_um(int32_t v) {
    return v < std::numeric_limits<int32_t>::max() ? v + 1 : v;
}

// Writes the feed line, then marks the victim dead, then updates the tally, and passes the message
// on to placar last. The feed line and tally do not depend on the victim being a known remote
// player.
void kill(Online& s, const Json& m) {
    const float now = s.now();
    const std::string victim = ler::id(m, "victim");
    const std::string killer = ler::id(m, "killer");
    const bool head = ler::flag(m, "head");
    // 0: no weapon number (none sent, or not positive). A plain number rather than an optional:
    // GCC 12 at -O3 takes an optional formatted on one branch for uninitialised.
    const int64_t n = std::max<int64_t>(arma_no(s, m, killer).value_or(0), 0);
    s.say(fmt::format("{}  >  {}{}{}", nome(s, killer), nome(s, victim), head ? "  (HS)" : "",
                      n ? fmt::format("  @{}", n) : std::string()));
    const bool proprio = meu(s, victim);
    // For a remote victim, a killer equal to the victim counts as no killer. For the own player
    // any non-empty killer id counts, even the own one.
    const bool tem_killer = !killer.empty() && (proprio || killer != victim);
    char kind = tem_killer ? 'A' : 'H';
    if (head) kind = 'H';
    // Looks only at the last seven digits: 10400123 leaves 400123, which is in range and gives
    // 'B'. Being last, this overrides the 'H' of a headshot.
    if (n && n % 10'000'000 >= 400'000 && n % 10'000'000 < 500'000) kind = 'B';

    if (!proprio) {
        if (auto it = s.remotes.find(victim); it != s.remotes.end()) {
            Remote& r = it->second;
            // Clearing the prediction makes the death final: hp() withdraws a kill only while
            // `kill_predicted` is non-zero.
            r.kill_predicted = 0;
            r.pending_hits.clear();
            r.dead = true;
            r.killer = tem_killer ? std::optional<std::string>(killer) : std::nullopt;
            r.weapon_no = static_cast<uint64_t>(n);
            r.death_letter = kind;
            s.death_marks.push_back(
                {r.pos + glm::vec3(0.0f, 1.4f, 0.0f), head, r.chara_slot, r.dino_kind.has_value()});
        }
    } else {
        s.dead = true;
        s.hp = 0;
        s.death_time = now;
        s.last_killer = killer;
        s.death_marks.push_back({std::nullopt, head, std::nullopt});
        // The killcam is requested only when "kc" is above 0; the weapon text stays empty without
        // a weapon number.
        if (ler::numero(m, "kc") > 0)
            s.killcam_request =
                KillcamRequest{killer, static_cast<uint32_t>(kind), n ? fmt::format("{}", n) : ""};
    }

    size_t fora = 0;
    // The cabe check must come before the indexing, which would insert a row for an unknown id. A
    // player who kills himself gains no kill here, but the death below still counts.
    if (!killer.empty() && killer != victim && cabe(s.kd.contains(killer), s.kd.size(), fora)) {
        auto& k = s.kd[killer].first;
        const Json* kn = json::campo(m, "kn");
        const auto v = kn ? json::inteiro(*kn) : std::nullopt;
        // A total in the message replaces the local count: with 5 stored, "kn" 7 gives 7, and a
        // missing "kn" gives 6.
        k = v ? i32(*v) : mais_um(k);
    }
    if (cabe(s.kd.contains(victim), s.kd.size(), fora)) {
        auto& d = s.kd[victim].second;
        const Json* vd = json::campo(m, "vd");
        const auto v = vd ? json::inteiro(*vd) : std::nullopt;
        d = v ? i32(*v) : mais_um(d);
    }
    avisa(fora, "kill");
    placar(s, m);
}

float espera(const Online& s, const Json& m) {
    const Json* ts = json::campo(m, "ts");
    // A missing or non-numeric "ts" is passed on as 0.
    return s.fx_wait(ler::id(m, "from"), ts && ts->is_number() ? ts->get<double>() : 0.0);
}

void fx(Online& s, const Json& m) {
    if (meu(s, ler::id(m, "from"))) return; // the server's echo of the own action
    const std::string k = ler::texto(m, "k");
    const std::string id = ler::id(m, "id");
    // "id" names the acting player and is checked apart from "from". While there is no own id yet,
    // this also drops a message with an empty id.
    if (id == s.my_id) return;
    const float now = s.now();
    // Ends the actor's shield at once. Grenades and shots call it before their vectors are read,
    // so it takes effect even if the action itself is then dropped as malformed.
    auto desprotege = [&] {
        if (auto it = s.remotes.find(id); it != s.remotes.end()) it->second.shield_until = 0;
    };
    if (k == "radio") {
        const int64_t r = ler::inteiro(m, "r");
        if (r >= 1 && r <= 39) s.radio_queue.push_back({id, r});
    } else if (k == "nade") {
        desprotege();
        const auto p = ler::vec3(m, "p"), v = ler::vec3(m, "v");
        // Both vectors are required. Any "sl" other than 5 becomes slot 4, and an unreadable
        // weapon number becomes item 0.
        if (p && v)
            s.nades.push_back({.id = id,
                               .item = decimal<int64_t>(ler::id(m, "w")).value_or(0),
                               .pos = *p,
                               .vel = *v,
                               .slot = static_cast<uint8_t>(ler::inteiro(m, "sl") == 5 ? 5 : 4),
                               .medical = ler::inteiro(m, "med") == 1});
    } else if (k == "shot") {
        desprotege();
        const auto o = ler::vec3(m, "o"), d = ler::vec3(m, "d");
        if (o && d) {
            const float len = glm::length(*d);
            // Normalises the direction: (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A zero or
            // non-finite length gives the zero vector, as dividing by it would yield no usable
            // direction.
            const glm::vec3 dir = std::isfinite(len) && len > 0 ? *d / len : glm::vec3(0.0f);
            s.remote_fx.push_back({RemoteFx::Shot{.at = now + espera(s, m),
                                                  .id = id,
                                                  .weapon = ler::id(m, "w"),
                                                  .origin = *o,
                                                  .dir = dir}});
        }
    } else if (k == "up") {
        const std::string* a = json::texto(m, "a");
        // The clip name comes from the message, so only names of 4 to 79 characters ending in
        // ".q8a" are queued.
        if (a && a->size() >= 4 && a->size() <= 79 && a->ends_with(".q8a"))
            s.remote_fx.push_back({RemoteFx::Anim{.at = now + espera(s, m), .id = id, .clip = *a}});
    }
}

} // namespace

// Entry point that picks the handler by message type; a type not listed here is ignored.
void combate(Online& s, std::string_view t, const Json& m) {
    if (t == "hp") {
        hp(s, m);
    } else if (t == "kill") {
        kill(s, m);
    } else if (t == "fx") {
        fx(s, m);
    } else if (t == "brk") {
        std::string by = ler::id(m, "by");
        // An empty "by" is stored as nullopt, so a break without an author stays distinct from one
        // with an id.
        s.breaks.push_back({ler::id(m, "id"), ler::numero(m, "d"),
                            by.empty() ? std::nullopt : std::optional<std::string>(std::move(by))});
    }
}

} // namespace qz::online::passo
