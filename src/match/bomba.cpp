// The bomb sites of a map from the stage configuration, read on a job of their own, and the
// mode's sound paths.
#include "match/bomba.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/jobs.h"
#include "base/json.h"
#include "base/utf8.h"
#include "store/asset.h"

namespace qz::bomba {
namespace {

// The result does not mark which site is which: when only "bombB" holds a valid array, its
// position comes first and the list has one entry.
std::vector<glm::vec3> locais_de(const Json& doc, std::string_view mapa) {
    std::vector<glm::vec3> r;
    if (!doc.is_object()) return r;
    for (const auto& [k, v] : doc.items()) {
        if (!iguais_ascii(k, mapa)) continue;
        for (const char* nome : {"bombA", "bombB"}) {
            const Json* a = json::campo(v, nome);
            if (!a || !a->is_array() || a->size() != 3) continue;
            // A coordinate a float cannot hold reads as 0, like any other non-number.
            r.emplace_back(json::numero((*a)[0]).value_or(0), json::numero((*a)[1]).value_or(0),
                           json::numero((*a)[2]).value_or(0));
        }
        // The first matching key settles the answer even when neither of its arrays is usable, so
        // a later key that differs only in case is not tried.
        break;
    }
    return r;
}

} // namespace

std::vector<glm::vec3> locais(ByteView bytes, std::string_view mapa) {
    const auto doc = json::le(bytes);
    return doc ? locais_de(*doc, mapa) : std::vector<glm::vec3>{};
}

void baixar_locais(std::string cache_dir, std::string mapa, Sender<std::vector<glm::vec3>> tx) {
    // Taken before the job's lambda is built, because the capture there moves `tx` away and leaves
    // nothing to ask for the stop hook.
    auto desiste = tx.sem_receptor();
    jobs::inicia(
        "locais",
        [cache_dir = std::move(cache_dir), mapa = std::move(mapa), tx = std::move(tx)] {
            asset::Assets a(cache_dir);
            const auto b = a.get("stagecfg", {{"cv", "2"}});
            // An absent document still sends an empty list, so a receiver can tell a job that
            // found nothing from one still running.
            tx.send(b ? locais(ByteView(*b), mapa) : std::vector<glm::vec3>{});
        },
        std::move(desiste));
}

std::vector<std::string> sons() {
    std::vector<std::string> r;
    for (const char* w :
         {"installed", "disarmed", "explosion", "button", "take", "count_a", "count_e"})
        r.push_back(fmt::format("sound/weapon/c4/wm_c4_{}.wav", w));
    for (const char* w : {"bomb_plated", "bomb_removed", "bomb_exploded", "mission_success",
                          "mission_fail", "start_mission_1", "start_mission_2", "start_mission_3"})
        r.push_back(fmt::format("/static/game/snd/mv_ann_{}.wav", w));
    return r;
}

} // namespace qz::bomba
