// Grenades in flight and what they do: each grenade flies its arc against the map's collision
// grid, bounces, leaves a smoke trail and, once it lies still, runs its fuse; then the medkits
// are picked up and the explosions of the frame show their effect, shake the camera, blind
// with a flash and hurt the bodies and breakable objects around them. Main thread.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "content/itens.h"

namespace qz::app {
namespace {

constexpr float kParada = 0.15f;  // below this speed a grenade lies still
constexpr float kTrilha = 0.025f; // seconds between trail segments
// Age in seconds a medkit thrown by the local player must reach before it can heal that same
// player; other takers needn't wait.
constexpr float kMedkitVelho = 0.5f;
// Seconds handed to the spawned effect as its life: the first for smoke and wp grenades, the
// second for the rest.
constexpr float kSmokeVida = 25.0f, kOutraVida = 6.0f;
constexpr int64_t kItemNatal = 407091;
// The fuse of a grenade whose numbers went wrong: it is removed without going off.
constexpr float kEstragada = std::numeric_limits<float>::quiet_NaN();

constexpr const char* kSomFumaca = "sound/weapon/throw/smoke/wm_smoke_explosion.wav";
constexpr const char* kSomExplosao = "sound/weapon/throw/k-400/wm_k400_explosion.wav";
constexpr const char* kSomMedkit = "sound/weapon/common/change/wm_change_throw.wav";

// A grenade whose numbers went wrong ends: no NaN may reach the grid or the picture.
bool estragada(const Nade& n) {
    // trail_point is left out of the test on purpose: a NaN there only means the trail has not
    // started yet.
    return !finito(n.pos) || !finito(n.arc_origin) || !finito(n.dir) || !std::isfinite(n.speed) ||
           !std::isfinite(n.fuse) || !std::isfinite(n.flight_time);
}

// The damage-rate row read from the world; a row of zeros was never filled.
float taxa_corpo(const world::Taxas& t) {
    return std::ranges::any_of(t, [](float f) { return f != 0; }) ? t[1] : taxas_padrao[1];
}

// One candidate for a medkit: the local player (no id) or a hurt player of the session.
struct Ferido {
    // Points at a key inside the session's remotes, so it holds only while that map keeps the
    // entry.
    const std::string* id = nullptr;
    glm::vec3 pe{0.0f};
};

} // namespace

// Returns the damage blast `b` does to a body whose feet are at `pe`, without applying it. Two
// points, 1.5 and 0.9 above the feet, are tested apart and their shares added, so a body half
// behind cover takes about half. Needs a loaded match.
float App::explode(const Blast& b, glm::vec3 pe, float fator) const {
    const world::Loaded& w = *match.loaded;
    const physics::TriGrid& grade = w.scene.hit ? *w.scene.hit : w.scene.hero;
    const float dano = b.g.damage > 0 ? b.g.damage : k400_gr().damage;
    const float raio = b.g.range > 0 ? b.g.range : k400_gr().range;
    // The flat bonus joins before the rate multiplies: damage 100 with bonuses 10 and 0.1 gives
    // 110 * 1.1 = 121.
    const float total = (dano + itens::zab("Damage")) * (1 + itens::zab("DamageRate"));
    const glm::vec3 c = b.pos + glm::vec3(0, 0.1f, 0);
    // Reach is measured to the 0.9 point alone. Written as a negated <= so that a NaN distance
    // also yields no damage.
    if (!(glm::length(b.pos - (pe + glm::vec3(0, 0.9f, 0))) <= raio)) return 0;
    float soma = 0;
    for (const float y : {1.5f, 0.9f}) {
        const glm::vec3 p = pe + glm::vec3(0, y, 0);
        const float h = glm::length(p - c);
        // The ray stops 0.2 short of the body point, and a point within 0.3 counts as seen, which
        // keeps the ray's length positive and the division away from zero.
        if (h > 0.3f && grade.raycast(c, (p - c) / h, h - 0.2f)) continue;
        // Linear falloff steepened or flattened by slope: at 3 of a range of 6, slope 1 leaves 0.5
        // and slope 0.5 leaves 0.75. The clamp stops far points from subtracting damage.
        const float k = std::max(1 - (h / raio) * b.g.slope, 0.0f);
        // Rounding comes before the body's rate, so the sum may be fractional: 50.4 becomes 50,
        // then 60 at rate 1.2.
        if (k > 0) soma += fator * std::round(total * k);
    }
    return soma;
}

// The order matters: flight and fuses fill `blasts`, spent grenades are erased, the medkits still
// lying there are matched to the hurt, and only then do the blasts act. Does nothing until a match
// is loaded.
void App::update_nades(float dt) {
    if (!match.loaded) return;
    const world::Loaded& w = *match.loaded;
    const physics::TriGrid& grade = w.scene.hit ? *w.scene.hit : w.scene.hero;
    const bool treino = front == Frente::Treino;
    // Training counts as offline even when a session exists, so heals and damage then act on local
    // state and no message is sent.
    const bool em_rede = online && !treino;
    blasts.clear();

    // 1. Flight, 2. fuse.
    for (Nade& n : nades) {
        if (estragada(n)) {
            n.fuse = kEstragada; // ends without a blast
            continue;
        }
        // A grenade already at rest skips flight and trail and goes straight to its fuse.
        if (n.speed >= kParada) {
            // Each bounce restarts the arc with the frame's time that was left; a grenade
            // wedged where it cannot move gives up the rest of the frame after a few.
            float resta = dt;
            for (int rebotes = 0; resta > 0 && n.speed >= kParada;) {
                // The position is worked out afresh from the arc's origin and total time, not
                // added up step by step, so the curve does not depend on the frame rate.
                n.flight_time += resta;
                // The drop is 5t²: at speed 10 thrown level, one second puts it 10 ahead and 5
                // down.
                const glm::vec3 p = n.arc_origin + n.dir * n.speed * n.flight_time +
                                    glm::vec3(0, -5 * n.flight_time * n.flight_time, 0);
                const glm::vec3 s = p - n.pos;
                const float d = glm::length(s);
                const std::optional<physics::RayHit> h =
                    d > 0.00001f ? grade.raycast(n.pos, s / d, d + 0.05f) : std::nullopt;
                // A touch grenade stops at the contact point with no fuse left, so the code below
                // arms it and queues its blast in this same frame.
                if (h && n.g.kind == "touch") {
                    n.pos = h->point;
                    n.speed = 0;
                    n.fuse = 0;
                } else if (h) {
                    // Turns the normal against the movement, so either side of a triangle bounces
                    // the grenade back the way it came.
                    const glm::vec3 nn = glm::dot(h->normal, s) > 0 ? -h->normal : h->normal;
                    const glm::vec3 u = s / d;
                    glm::vec3 r = u - 2 * glm::dot(u, nn) * nn;
                    const float inv = 1 / glm::length(r);
                    // A reflection of zero length would divide by zero; it becomes a zero
                    // direction instead of NaN.
                    r = std::isnormal(inv) && inv > 0 ? r * inv : glm::vec3(0.0f);
                    // Surfaces facing mostly upward give back slightly less speed than walls and
                    // ceilings.
                    const float k = nn.y > 0.5f ? 0.1f : 0.11f;
                    // `n.dir` is still the direction the arc began with. From speed 10 against a
                    // wall, a full reversal (dot -1) leaves 1.65 and a graze (dot 1) leaves 1.65 +
                    // 2.2 = 3.85. Every bounce thus loses over half the speed.
                    n.speed = n.speed * 0.165f + n.speed * (1 + glm::dot(n.dir, r)) * k;
                    // Set 0.05 off the surface, so the next ray does not start on the triangle
                    // just hit.
                    n.pos = n.arc_origin = h->point + 0.05f * nn;
                    n.dir = r;
                    n.flight_time = 0;
                    // Keeps the share of the step beyond the contact: a hit at 0.1 of a 0.4 step
                    // leaves 75% of the time. The ray reaches 0.05 past the step, hence the clamp
                    // at zero, which ends the loop.
                    resta *= std::clamp(1 - h->dist / std::max(d, 0.00001f), 0.0f, 1.0f);
                    if (++rebotes < nade_rebotes_max) {
                        // Repeated here because `continue` skips the same test below. A grenade
                        // that fell under the map stops, which lets its fuse run out.
                        if (n.pos.y < -60) n.speed = 0;
                        continue;
                    }
                } else {
                    n.pos = p;
                }
                if (n.pos.y < -60) n.speed = 0;
                break;
            }
            // Tested again since the flight itself can produce bad numbers, and before the trail
            // uses the position.
            if (estragada(n)) {
                n.fuse = kEstragada;
                continue;
            }
            // The smoke trail behind it.
            if (std::isnan(n.trail_point.x) || std::isnan(n.trail_point.y) ||
                std::isnan(n.trail_point.z))
                n.trail_point = n.pos;
            n.trail_timer += dt;
            if (n.trail_timer >= kTrilha) {
                n.trail_timer = 0;
                const glm::vec3 t = n.pos - n.trail_point;
                const float comp = glm::length(t);
                // A shorter step has no usable direction; trail_point then stays put, so the next
                // segment covers that stretch too.
                if (comp >= 0.001f) {
                    fx.strips.push_back(fx::Strip{.tex = 1,
                                                  .origem = n.trail_point,
                                                  .dir = t / comp,
                                                  .comp = comp,
                                                  .perto = 0,
                                                  .longe = 1e9f,
                                                  .grossura = 0.2f,
                                                  .cresce = 0,
                                                  .idade = 0.001f,
                                                  .resta = 0.5f,
                                                  .vida = 0.5f,
                                                  .a = 200.0f / 255.0f,
                                                  .r = 1,
                                                  .g = 1,
                                                  .b = 1,
                                                  .repete = 1e9f});
                    n.trail_point = n.pos;
                }
            }
        }
        n.age += dt;
        if (n.armed || n.speed < kParada) {
            // Arming is permanent: once at rest, the fuse keeps running on every later frame.
            n.armed = 1;
            n.fuse -= dt;
        }
        if (!(n.fuse > 0) && n.g.kind != "medkit" && !std::isnan(n.fuse))
            blasts.push_back({.g = n.g, .pos = n.pos, .mine = n.mine != 0, .item_id = n.item_id});
    }
    // 3. Gone off.
    std::erase_if(nades, [](const Nade& n) { return !(n.fuse > 0); });

    // 4. Medkits.
    const bool tem_medkit =
        std::ranges::any_of(nades, [](const Nade& n) { return n.g.kind == "medkit"; });
    if (tem_medkit || (em_rede && !online->heals.empty())) {
        std::vector<Ferido> alvos;
        if (player) {
            // Online the session's health decides, offline the local one; the dead and the unhurt
            // are not candidates.
            const bool ferido =
                em_rede ? !online->dead && online->hp >= 1 && online->hp <= 99 : hp > 0 && hp < 100;
            // First in the list, so the local player wins over an owned bot when both reach the
            // same medkit.
            if (ferido) alvos.push_back({nullptr, player->mover.pos});
        }
        if (em_rede) {
            online::Online& s = *online;
            for (const std::string& id : s.owned_bots)
                if (const auto it = s.remotes.find(id); it != s.remotes.end() && !it->second.dead &&
                                                        it->second.hp > 0 && it->second.hp < 100)
                    alvos.push_back({&it->first, it->second.pos});
            // Medkits other players took: the nearest one to each goes.
            for (const std::string& id : s.heals) {
                // Pickups by this player and the owned bots erase their medkit further down;
                // handling them here would take a second one.
                if (id == s.my_id || s.owned_bots.contains(id)) continue;
                const auto it = s.remotes.find(id);
                if (it == s.remotes.end()) continue;
                std::optional<size_t> melhor;
                // Starts as the largest distance accepted and shrinks to the best found; with no
                // medkit within 3, none is removed.
                float dm = 3.0f;
                for (size_t i = 0; i < nades.size(); ++i)
                    if (nades[i].g.kind == "medkit")
                        if (const float d = glm::length(nades[i].pos - it->second.pos); d < dm)
                            melhor = i, dm = d;
                if (melhor) nades.erase(nades.begin() + static_cast<ptrdiff_t>(*melhor));
            }
            // Each heal is used once; left in place, it would remove another medkit next frame.
            s.heals.clear();
        }
        // The index moves on only when nothing was erased, because an erase brings the next
        // grenade into the same slot.
        for (size_t i = 0; i < nades.size() && !alvos.empty();) {
            const Nade& m = nades[i];
            if (m.g.kind != "medkit") {
                ++i;
                continue;
            }
            // Compared with squared distances below: 0.85 reaches about 0.92 units.
            const float alcance = m.g.range > 0 ? m.g.range : 0.85f;
            const bool novo = m.mine && m.age < kMedkitVelho;
            const auto alvo = std::ranges::find_if(alvos, [&](const Ferido& a) {
                if (!a.id && novo) return false;
                const glm::vec3 d = m.pos - a.pe;
                // Either close to the feet, or at any height up to 1.75 above them within the same
                // horizontal reach.
                return glm::dot(d, d) < alcance ||
                       (a.pe.y <= m.pos.y && m.pos.y <= a.pe.y + 1.75f &&
                        d.x * d.x + d.z * d.z < alcance);
            });
            if (alvo == alvos.end()) {
                ++i;
                continue;
            }
            const float qto = m.g.damage > 0 ? m.g.damage : 40;
            // Position and id are taken out first, because the erases below invalidate `m` and
            // `alvo`. Erasing the target limits each body to one medkit a frame.
            const glm::vec3 onde = m.pos;
            const std::string* id = alvo->id;
            alvos.erase(alvo);
            nades.erase(nades.begin() + static_cast<ptrdiff_t>(i));
            if (em_rede)
                online->net.send(Json{{"t", "heal"}, {"target", id ? *id : online->my_id}});
            else
                hp = std::min(hp + qto, 100.0f);
            audio.play(kSomMedkit, onde, 0.8f);
            if (!id) heal_notice.emplace(fmt::format("+{} HP", qto), clock::mono());
        }
    }

    // 5.-8. Explosions.
    for (const Blast& b : blasts) {
        // Outside an active event or a networked match, this item falls through and explodes like
        // any other grenade.
        if (b.item_id == kItemNatal && em_rede && online->natal.ativo) {
            // The seasonal grenade tags the enemies near it instead of hurting anyone. (Its
            // puff of snow and its sound belong to the event's scene, not built yet.)
            const online::Online& s = *online;
            if (s.team > 1 || !b.mine) continue;
            const float raio = b.g.range > 0 ? b.g.range + 0.6f : 6.1f;
            Json ids = Json::array();
            for (const auto& [id, r] : s.remotes)
                if (!r.dead && r.team <= 1 && r.team != s.team &&
                    glm::length(r.pos - b.pos) <= raio)
                    ids.push_back(id);
            if (!ids.empty())
                s.net.send(Json{
                    {"t", "ntf"},
                    {"by", s.my_id},
                    {"ids", std::move(ids)},
                    {"p",
                     {arredonda(b.pos.x, 100), arredonda(b.pos.y, 100), arredonda(b.pos.z, 100)}}});
            continue;
        }
        const bool fumaca = b.g.kind == "smoke" || b.g.kind == "wp";
        std::string nome = b.g.fire_effect;
        if (nome.empty())
            if (auto info = fx.winfo(k400_item, "k400")) nome = std::move(info->fire);
        if (!nome.empty() && fx.has(nome))
            fx.spawn(nome, b.pos, glm::vec3(0, 1, 0), true, false, false, 1,
                     fumaca ? kSmokeVida : kOutraVida);
        else
            audio.play(fumaca ? kSomFumaca : kSomExplosao, b.pos, 1.0f);
        // Smoke ends here: no camera shake, no blindness, no damage.
        if (fumaca) continue;

        treme_explosao(b.pos);
        if (b.g.kind == "flash") {
            // Whose grenade it was does not matter: a flash blinds the local player even when
            // self-thrown.
            if (!player || !vivo()) continue;
            const glm::vec3 olho = player->mover.pos + glm::vec3(0, player->eye, 0);
            const float raio = b.g.range > 0 ? b.g.range : 10;
            const float e = glm::length(b.pos - olho);
            if (!(e <= raio)) continue;
            const glm::vec3 v = (b.pos - olho) / std::max(e, 0.001f);
            if (e > 0.2f && w.scene.hero.raycast(olho, v, e - 0.2f)) continue;
            const float forca = (b.g.effective_time > 0 ? b.g.effective_time : 5) * (1 - e / raio);
            const float frente = glm::dot(v, player::direcao(player->yaw, player->pitch));
            // Looking away still leaves 40%. With time 5, range 10 and distance 4 the strength is
            // 3: facing it gives 3, turned away 1.2.
            const float cego = forca * (std::max(frente, 0.0f) * 0.6f + 0.4f);
            if (cego > 0) flash_blind = flash_blind_ini = cego;
            continue;
        }
        // From here on only the thrower's own game works out damage, so one grenade is not counted
        // by several players.
        if (!b.mine) continue;

        // Breakables within reach take the plain damage, without the item bonuses.
        const float raio = b.g.range > 0 ? b.g.range : k400_gr().range;
        const float dano = b.g.damage > 0 ? b.g.damage : k400_gr().damage;
        const int64_t arma = b.item_id > 0 ? b.item_id : k400_item;
        const glm::vec3 c = b.pos + glm::vec3(0, 0.1f, 0);
        // Gathered now but struck at the end, after the damage to bodies is settled. No wall test
        // applies: damage 100 and range 5 give 60 at distance 2.
        std::vector<std::pair<size_t, float>> quebras;
        for (size_t i = 0; i < w.scene.brks.size(); ++i)
            if (const float d = glm::length(w.scene.brks[i].centre - c); d < raio)
                quebras.emplace_back(i, dano * (1 - d / raio));

        if (treino) {
            const float fator = taxa_corpo(w.rates_female);
            std::vector<size_t> mortos;
            for (size_t k = 0; k < wander_bots.size(); ++k) {
                const bots::Bot& bot = wander_bots[k];
                if (!(bot.hp > 0)) continue;
                const float d = explode(b, bot.mover.pos, fator);
                if (d > 0 && explosao_no_bot(k, d)) mortos.push_back(k);
            }
            // QZ_FP keeps the player's health here too, as under the bots' fire.
            if (player && !env("QZ_FP")) {
                // The thrower takes half: two fully exposed points of 50 at rate 1.2 make 120, so
                // 60 is lost.
                const float d = explode(b, player->mover.pos, 1.2f) * 0.5f;
                if (d > 0) {
                    // A death counts only on the step from above zero, so a second blast in the
                    // same frame adds none.
                    const bool vivia = hp > 0;
                    hp -= d;
                    hurt_flash = 0.3f;
                    if (vivia && !(hp > 0)) {
                        death_t = 0;
                        deaths += 1;
                    }
                }
            }
            for (size_t k : mortos) {
                tiros.kills += 1;
                tiros.abate(fmt::format("Você  >  Bot {}  (granada)", k + 1), clock::mono());
            }
        } else if (online) {
            const online::Online& s = *online;
            const float agora = s.now();
            const bool todos = s.match_mode == "ffa" || s.match_mode == "royale";
            for (const auto& [id, r] : s.remotes) {
                // Team mates are spared except in the free-for-all and royale modes; the shield
                // holds until its time on the session clock.
                if ((r.team == s.team && !todos) || r.dead || !r.fed || r.shield_until > agora)
                    continue;
                // The dino kind takes precedence over the character's own row; a slot outside the
                // table falls back to 1.2.
                const float fator = r.dino_kind ? taxa_dino(*r.dino_kind, false)
                                    : r.chara_slot < w.chara_rates.size()
                                        ? taxa_corpo(w.chara_rates[r.chara_slot])
                                        : 1.2f;
                // Health is not changed here: the damage goes out as a hit message, and a body out
                // of reach or covered sends none.
                if (const float d = explode(b, r.pos, fator); d > 0)
                    s.net.send(hit_msg(id, s.my_id, d, false, false, arma));
            }
            if (player)
                if (const float d = explode(b, player->mover.pos, 1.2f) * 0.5f; d > 0 && !s.dead)
                    s.net.send(hit_msg(s.my_id, s.my_id, d, false, false, arma));
        }
        for (const auto& [i, d] : quebras)
            brk_hit(i, d);
    }
}

} // namespace qz::app
