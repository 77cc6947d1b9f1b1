// The result of a finished match from the server's end message and the extra messages kept
// for it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/clock.h"
#include "base/sat.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "match/partida.h"
#include "net/net.h"

namespace qz::partida {
namespace {

// An integer as it is (an unsigned one past the signed range saturates), a float rounded half
// away from zero and saturated, anything else 0.
int64_t contagem(const Json& e, std::string_view k) {
    const Json* v = json::campo(e, k);
    if (!v) return 0;
    // The unsigned test must precede is_number_integer, which is also true for unsigned values;
    // reading a huge one as int64_t would not keep its value.
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    // Examples: 2.5 gives 3 and -2.5 gives -3.
    if (v->is_number_float()) return sat<int64_t>(std::round(v->get<double>()));
    return 0;
}

// Present only for an integer in the signed range.
using json::inteiro;

// An id as text through net::id_of, or empty when the field is absent. Own-player tests compare
// this form with `me`.
std::string id_de(const Json& e, std::string_view k) {
    const Json* v = json::campo(e, k);
    return v ? net::id_of(*v) : std::string();
}

Linha linha(const Json& e, std::string_view me) {
    Linha l;
    l.exp = inteiro(e, "exp");
    l.point = inteiro(e, "point");
    l.id = id_de(e, "id");
    // The results screen lays every nick out each frame it shows: cut by whole characters.
    if (const std::string* n = json::texto(e, "name"))
        l.nick = utf8_inicio(*n, settings::nick_max_caracteres);
    else if (const std::string* n2 = json::texto(e, "nick"))
        l.nick = utf8_inicio(*n2, settings::nick_max_caracteres);
    l.card = id_de(e, "card");
    l.kills = contagem(e, "kills");
    l.deaths = contagem(e, "deaths");
    l.heads = contagem(e, "heads");
    l.assists = contagem(e, "assists");
    l.rank = contagem(e, "rank");
    l.nc = contagem(e, "nc");
    l.fx = contagem(e, "fx");
    l.vip = contagem(e, "vip");
    l.missions = contagem(e, "missions");
    l.dmg = contagem(e, "dmg");
    const auto t = inteiro(e, "team");
    // Clamped before narrowing, so a huge team number cannot wrap onto 0 or 1. A missing team
    // gives 0, which is red.
    l.team = t ? static_cast<int32_t>(std::clamp<int64_t>(*t, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()))
               : 0;
    l.me = l.id == me;
    return l;
}

} // namespace

Resultado Resultado::from_end(const Json& end, std::string_view me, int32_t team) {
    Resultado r;
    r.created = clock::mono();
    r.team = team;
    const Json* ents = json::campo(end, "ents");
    if (ents && ents->is_array()) {
        r.rows.reserve(ents->size());
        for (const Json& e : *ents)
            r.rows.push_back(linha(e, me));
        // Stability keeps the server's order on full ties. Rows with kills/deaths 5/2, 7/4, 5/1
        // come out as 7/4, 5/1, 5/2.
        std::ranges::stable_sort(r.rows, [](const Linha& a, const Linha& b) {
            if (a.kills != b.kills) return a.kills > b.kills;
            return a.deaths < b.deaths;
        });
        // Reads the raw entries again, because Linha does not keep "up". The first own entry with
        // "up" true decides; if its rank is not an integer, `rank_up` stays empty.
        for (const Json& e : *ents) {
            const Json* up = json::campo(e, "up");
            if (id_de(e, "id") != me || !up || !up->is_boolean() || !up->get<bool>()) continue;
            r.rank_up = inteiro(e, "rank");
            break;
        }
    }
    // Missing or non-integer scores count as 0, and entries past the second are ignored.
    if (const Json* s = json::campo(end, "score"); s && s->is_array())
        for (size_t i = 0; i < 2 && i < s->size(); ++i)
            r.score[i] = json::inteiro((*s)[i]).value_or(0);
    return r;
}

Resultado Resultado::com_extra(Resultado r, const std::vector<Json>& extra, std::string_view mode,
                               std::string_view map) {
    // Each message overwrites the previous one of its sort, so the newest wins given oldest-first
    // input. One without a text "t" lands in `ev`.
    for (const Json& m : extra) {
        const std::string* t = json::texto(m, "t");
        if (t && *t == "rkres")
            r.rk = m;
        else
            r.ev = m;
    }
    r.mode = mode;
    r.map = map;
    return r;
}

// Uses the keys that `linha` reads, so a made-up entry takes the same path as a real one. "exp",
// "point" and "card" are not written, so they read back as absent or empty.
Json entrada_teste(std::string_view id, std::string_view name, int32_t team, int64_t kills,
                   int64_t deaths, int64_t assists, int64_t heads, int64_t dmg, int64_t rank) {
    return {{"id", id},         {"name", name},       {"team", team},   {"kills", kills},
            {"deaths", deaths}, {"assists", assists}, {"heads", heads}, {"dmg", dmg},
            {"rank", rank},     {"missions", 0}};
}

} // namespace qz::partida
