// The bots the server hands to this client: the server decides their lives, this client plays
// them. Each frame they are made, dropped or put back on a spawn point as the session says,
// moved with the bots' mover, given a goal by the mode, a target in sight, and they fire,
// stab, strike, plant and defuse; what they do goes to the server as messages and as state
// entries beside the local player's. Main thread.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "base/log.h"
#include "base/num.h"

namespace qz::app {
namespace {

constexpr float kBotAlcance = 45.0f;      // farthest target
constexpr float kBotVisaoMin = 0.5f;      // a target nearer than this is not seen
constexpr float kBotVisaoCada = 0.15f;    // seconds between sight checks
constexpr float kBotMiraAntes = 0.6f;     // aim this long before the first shot
constexpr float kBotOlho = 1.5f;          // eye over the feet
constexpr float kBotAlvoAlto = 1.3f;      // aim point over a target's feet
constexpr float kBotParede = 0.9f;        // damage left per wall crossed
constexpr float kBotFatorDano = 0.35f;    // share of the weapon's damage a bot deals
constexpr int64_t kBotGarra = 323010;     // weapon id of an infected bot's claws
constexpr float kBotTetoDano = 255.0f;    // no hit sends more than this times the weapon's damage
constexpr float kBotAlcanceTiro = 200.0f; // a shot's reach without a wall

// One xorshift step. Zero maps to zero, so a state must start non-zero or every later draw is the
// same.
uint32_t bot_xs(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
// Maps a draw to 0..0.9999 in steps of 1/10000; 1 is not reached.
float bot_u(uint32_t x) {
    return static_cast<float>(x % 10000u) / 10000.0f;
}

bool bot_finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A number as the server reads it: the float's shortest decimal; JSON has no non-finite ones.
Json bot_num(float f) {
    if (!std::isfinite(f)) return nullptr;
    // Going through text keeps the short decimal: 0.1f widened directly would be sent as
    // 0.10000000149, this way it is 0.1.
    return real<double>(fmt::format("{}", f)).value_or(0.0);
}
Json bot_vec(glm::vec3 v) {
    return Json::array({bot_num(v.x), bot_num(v.y), bot_num(v.z)});
}

// A damage-rate row; one never filled (all zeros) reads as the default row.
const float* bot_linha(const world::Taxas& t) {
    // The result points into `t` or at the static default row, so it must not outlive the loaded
    // match.
    return std::ranges::any_of(t, [](float f) { return f != 0; }) ? t.data() : taxas_padrao;
}
const float* bot_linha_time(const world::Loaded& w, int64_t team) {
    return team < 1 ? bot_linha(w.rates_male) : bot_linha(w.rates_female);
}

// The spawn point number `c` among those of team `team`, else the map's default spawn.
Spawn spawn_do_bot(const world::Loaded& w, uint32_t team, uint32_t c) {
    // Two passes: count the team's points, then walk to the one numbered `c` modulo that count.
    // With 3 points, c = 7 picks index 1, the second. Without any, the default spawn avoids a
    // division by zero.
    const scene::SceneData& sd = w.scene;
    uint32_t n = 0;
    for (const scene::Spawn& p : sd.spawns)
        n += p.team == int64_t{team};
    if (n == 0) {
        const auto& d = sd.first_spawn;
        return {glm::vec3(d[0], d[1], d[2]), d[3]};
    }
    uint32_t k = c % n;
    // `k--` runs only for points of the team, because `&&` stops before it on the others.
    for (const scene::Spawn& p : sd.spawns)
        if (p.team == int64_t{team} && k-- == 0) return {glm::vec3(p.x, p.y, p.z), p.yaw};
    return {};
}

void bot_coloca(bots::Bot& b, const Spawn& s) {
    // The body starts 0.3 above the point's height. Outside the mover only the heading changes, so
    // timers, random state and target data survive a respawn.
    b.mover.reset(s.pos + glm::vec3(0.0f, 0.3f, 0.0f));
    b.heading = s.yaw;
}

// The nearest of `pontos` to `p` (the first of equal distances); none when there are none.
template <class L, class F> auto bot_perto(const L& lista, glm::vec3 p, F pos) {
    // The result points into the list, so it holds only while the list is not changed.
    decltype(&*lista.begin()) melhor = nullptr;
    float d = 0;
    for (const auto& e : lista) {
        const float de = glm::length(pos(e) - p);
        if (!melhor || de < d) {
            melhor = &e;
            d = de;
        }
    }
    return melhor;
}

// The id's hash that spreads bots over a zone.
uint32_t bot_hash(std::string_view id) {
    // Unsigned arithmetic wraps by definition, and the cast to `uint8_t` gives the same hash
    // whether `char` is signed or not.
    uint32_t h = 7;
    for (const char c : id)
        h = h * 31u + static_cast<uint8_t>(c);
    return h;
}

// A target of a bot: the local player or a remote one.
struct BotAlvo {
    // Points at a key of the session's remotes or at its own id, so it is good only within the
    // frame and while those stay unchanged.
    const std::string* id = nullptr;
    glm::vec3 pos{0.0f};
    const online::Remote* r = nullptr; // none: the local player
};

} // namespace

// One frame of the owned bots, in an order that matters: drop, create, respawn, then for each
// living bot move, choose side and goal, find a target, pick the weapon, handle the bomb, attack
// and report. Later steps rely on earlier ones: the bomb and the attack both read the target left
// after the sight check.
void App::owned_bots(float dt) {
    if (!online || !match.loaded || match.loaded->charas.empty()) return;
    // A NaN would stick in the timers it is added to, and a negative step would run them
    // backwards; both count as no time passed.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    online::Online& s = *online;
    const world::Loaded& w = *match.loaded;
    // The guard above rules out an empty list, so the subtraction cannot wrap.
    const uint32_t ultimo = static_cast<uint32_t>(w.charas.size() - 1);
    const std::string& modo = s.match_mode;

    // Pruning: a bot whose id the session no longer lists goes now.
    std::erase_if(bots_proprios, [&](const auto& kv) { return !s.owned_bots.contains(kv.first); });

    // A bot the session has no remote entry for yet counts as team 1.
    const auto time_remoto = [&](const std::string& id) -> int64_t {
        const auto it = s.remotes.find(id);
        return it == s.remotes.end() ? 1 : it->second.team;
    };
    const auto time_spawn = [&](uint32_t team) -> uint32_t {
        // In "escape" the spawn points go by role, not team number: the dino side starts at those
        // of team 0, the others at those of team 1.
        if (modo == "escape") return static_cast<int32_t>(team) != s.dino.time_dino ? 1 : 0;
        return team;
    };

    // New bots, each on its spawn entry; more than the cap are left out.
    uint32_t k = 0;
    size_t fora = 0;
    for (const std::string& id : s.owned_bots) {
        // Counts every listed id, bots already made included, so the seed and first spawn depend
        // on the place in the session's list.
        const uint32_t n = k++;
        if (bots_proprios.contains(id)) continue;
        // Dropped bots are already gone here, so their places can be filled in the same frame.
        if (bots_proprios.size() >= bots_max) {
            ++fora;
            continue;
        }
        bots::Bot b(glm::vec3(0.0f));
        const int64_t t = time_remoto(id);
        // The team is also the index of the character, hence the clamp: a negative team becomes 0
        // and one past the end the last character.
        b.team = static_cast<uint32_t>(std::clamp<int64_t>(t, 0, ultimo));
        b.seed = n * 7919u + 23757u;
        // 0 would freeze `bot_xs`; seeds 0 and 1 both start at 1.
        b.rng = b.seed <= 1 ? 1 : b.seed;
        // Attacks need a cooldown of zero or less, so a new bot cannot strike in its first moment.
        b.cooldown = 1.0f;
        // The multiplier spreads bots made together: with 4 points, n = 0, 1, 2, 3 pick the
        // indices 3, 2, 1, 0.
        bot_coloca(b, spawn_do_bot(w, time_spawn(b.team), (n + 1) * 7919u));
        bots_proprios.emplace(id, std::move(b));
    }
    // Logged only when the overflow begins; `bots_cheio` stays set until a frame has room for all.
    if (fora && !bots_cheio) log("bots: {} bots alem do limite de {} ignorados", fora, bots_max);
    bots_cheio = fora > 0;

    // Respawns: the bot only moves; the rest of its state stays.
    for (const std::string& id : s.bot_respawns)
        if (auto it = bots_proprios.find(id); it != bots_proprios.end()) {
            bots::Bot& b = it->second;
            // Shots advance `rng`, so a bot that fired since its last respawn may come back at
            // another point.
            bot_coloca(b, spawn_do_bot(w, time_spawn(b.team), b.rng));
        }
    // Each request counts once; ids without a bot here are discarded with the rest.
    s.bot_respawns.clear();

    // The frame's context.
    const float t = s.now();
    // Hits name their target by id, so a player without one yet cannot be a target.
    const bool tem_eu = player.has_value() && !s.my_id.empty();
    const glm::vec3 eu_pe = tem_eu ? player->mover.pos : glm::vec3(0.0f);
    // Height of the local player's hit cylinder, lower when crouched.
    const float eu_alto = tem_eu && player->mover.crouch ? 1.25f : 1.8f;
    const bool todos_inimigos = modo == "ffa" || modo == "royale";
    const bool modo_bomba = modo == "bomb";
    const std::string* portador = nullptr;
    for (const std::string& id : s.owned_bots) {
        const auto it = s.remotes.find(id);
        if (it == s.remotes.end() || it->second.team != 0 || it->second.dead) continue;
        // The smallest id among the living bots of team 0 carries, whatever the container's order.
        // It is chosen anew every frame, so the role passes on when the carrier dies.
        if (!portador || id < *portador) portador = &id;
    }

    // Rebuilt from nothing each frame; a bot that is dead or was just put back adds no entry.
    s.bot_states.clear();
    for (auto& [id, b] : bots_proprios) {
        const auto rit = s.remotes.find(id);
        online::Remote* meu = rit == s.remotes.end() ? nullptr : &rit->second;

        // A. Dead on the server: frozen; a plant or defuse under way is called off.
        if (meu && meu->dead) {
            if (b.arming) {
                b.arming = false;
                // Clearing the flag first makes this a single message, not one per frame while the
                // bot lies dead.
                s.net.send(Json{{"t", b.team == 0 ? "arm" : "disarm"}, {"id", id}, {"on", false}});
            }
            continue;
        }

        // B. Movement, without animation: its body is drawn through its remote entry.
        const uint32_t modelo = std::min(b.team, ultimo);
        b.update(w.scene.hero, match.regras, clips_do_corpo(w, modelo), w.charas[modelo].skeleton,
                 false, dt, 999.0f);
        if (!bot_finito(b.mover.pos)) {
            // Lost: back on a spawn point, heard from again next frame.
            log("bots: {} fora do mapa, volta a um ponto de partida", id);
            b.mover.reset(glm::vec3(0.0f));
            bot_coloca(b, spawn_do_bot(w, time_spawn(b.team), b.rng));
            continue;
        }
        const glm::vec3 pos = b.mover.pos;

        // C. Side.
        const bool por_remoto = modo == "escape" || modo == "zombie";
        // In "escape" and "zombie" the side is read from the remote entry each frame, since
        // `b.team` is fixed at creation and would miss a change of side. Other modes use `b.team`.
        const int64_t lado = por_remoto ? (meu ? meu->team : 1) : int64_t{b.team};
        const bool dino = modo == "escape" && lado == s.dino.time_dino;
        const bool infectado = modo == "zombie" && lado == 0;
        const bool chefe = s.natal.ativo && id == "boss";
        // With this set no one counts as an ally: free-for-all modes, and the boss in whatever
        // mode it appears.
        const bool contra_todos = todos_inimigos || chefe;

        // D. Goal.
        if (s.natal.ativo && chefe) {
            b.goal_on = false;
        } else if (modo == "escape") {
            b.goal_on = false;
            if (!dino) {
                if (const glm::vec3* m =
                        bot_perto(s.dino.missoes, pos, [](glm::vec3 v) { return v; })) {
                    b.goal_on = true;
                    b.goal = *m;
                }
                // Tried every frame with the bot's position; a message goes out only when the mode
                // returns one.
                if (auto msg = s.dino.toque(id, pos, t)) s.net.send(*msg);
            }
        } else if (modo != "zombie") {
            const auto& zonas = s.modos.zones;
            if (!zonas.empty()) {
                const modos::Zona* z = nullptr;
                float dz = 0;
                for (const modos::Zona& c : zonas) {
                    // A zone the side holds undisputed needs nobody; the nearest of the others
                    // becomes the goal.
                    if (c.owner == lado && !c.contested) continue;
                    const float d = glm::length(c.pos - pos);
                    if (!z || d < dz) {
                        z = &c;
                        dz = d;
                    }
                }
                // With all zones held, the last character of the id assigns a zone to guard: '7'
                // is 55, so of 3 zones it takes index 1.
                if (!z) z = &zonas[(id.empty() ? 0u : uint8_t(id.back())) % zonas.size()];
                // The offset comes from the id, so it is the same each frame and the goal does not
                // jump about. Each axis spans half the radius either way: h = 750 gives +0.25
                // radius in x and, as 750 >> 10 is 0, -0.5 radius in z.
                const uint32_t h = bot_hash(id);
                b.goal_on = true;
                b.goal =
                    glm::vec3(z->pos.x + z->radius * (float(h % 1000u) / 1000.0f - 0.5f), z->pos.y,
                              z->pos.z + z->radius * (float((h >> 10) % 1000u) / 1000.0f - 0.5f));
            } else {
                b.goal_on = false;
                // Starts at the farthest distance a tag attracts from and shrinks with each nearer
                // one, so the nearest is left as the goal.
                float melhor = 30.0f;
                for (const auto& [tid, tag] : s.modos.tags) {
                    const float d = glm::length(tag.pos - pos);
                    if (d < melhor) {
                        melhor = d;
                        b.goal_on = true;
                        b.goal = tag.pos;
                    }
                }
            }
        }

        // E. Eye; whether the local player is on its side.
        const glm::vec3 olho = pos + glm::vec3(0.0f, kBotOlho, 0.0f);
        const bool eu_aliado = int64_t{s.team} == lado && !contra_todos;
        const bool eu_candidato = tem_eu && !eu_aliado && !s.dead;
        // Shared by the target search and the shot test, so a bullet can only hit what could be
        // targeted. The bots owned here are left out even when everyone is an enemy.
        const auto remoto_ok = [&](const std::string& rid, const online::Remote& r) {
            return (contra_todos || int64_t{r.team} != lado) && !r.dead && r.fed &&
                   !s.owned_bots.contains(rid);
        };

        // F. Target: the nearest enemy within reach.
        std::optional<BotAlvo> alvo;
        // One shrinking limit for the local player and the remotes, which leaves the nearest; on a
        // tie the earlier candidate stays.
        float alcance = kBotAlcance;
        if (eu_candidato) {
            const float d = glm::length(eu_pe - pos);
            if (d < alcance) {
                alvo = BotAlvo{&s.my_id, eu_pe, nullptr};
                alcance = d;
            }
        }
        for (const auto& [rid, r] : s.remotes) {
            if (!remoto_ok(rid, r)) continue;
            const float d = glm::length(r.pos - pos);
            if (d < alcance) {
                alvo = BotAlvo{&rid, r.pos, &r};
                alcance = d;
            }
        }

        // G. Sight, checked every 0.15 s.
        b.sight_timer -= dt;
        if (b.sight_timer <= 0) {
            // The answer is kept until the next check, also when another target becomes the
            // nearest in between.
            b.sight_timer = kBotVisaoCada;
            b.target_visible = false;
            if (alvo) {
                const glm::vec3 mira = alvo->pos + glm::vec3(0.0f, kBotAlvoAlto, 0.0f);
                const float d = glm::length(mira - olho);
                // The minimum distance also keeps the division below away from zero.
                if (d > kBotVisaoMin)
                    b.target_visible = !w.scene.shot.raycast(olho, (mira - olho) / d, d);
            }
        }
        // Infected bots, dinos and the boss keep a target behind a wall and go on turning towards
        // it; the rest forget it for this frame.
        if (alvo && !b.target_visible && !infectado && !dino && !chefe) alvo.reset();

        // H. Weapon.
        std::string_view nome = "m4a1";
        if (const auto it = s.bot_weapons.find(id);
            it != s.bot_weapons.end() && !it->second.empty())
            nome = it->second;
        // Weapon stats are looked up once per name and kept. Unknown names are stored too, under
        // the name asked for, so the search does not repeat each frame.
        auto ait = bots_armas.find(nome);
        if (ait == bots_armas.end()) {
            std::optional<weapon::WStats> ws;
            for (const auto& [st, modelo3] : w.others_weapons)
                if (st.id == nome || fmt::format("{}", st.item) == nome) {
                    ws = st;
                    break;
                }
            if (!ws) ws = weapon::fixed(nome);
            if (!ws) ws = weapon::fixed("m4a1");
            ait = bots_armas.emplace(std::string(nome), std::move(*ws)).first;
        }
        const weapon::WStats& arma = ait->second;
        const bool corpo_a_corpo = arma.melee || arma.class_ == "knife";

        // I. The bomb: the carrier walks to its site and plants there with no enemy in sight;
        // a defender defuses a planted bomb.
        if (modo_bomba) {
            bool quer = false;
            const bomba::Bomba& bs = s.bomba;
            // Outside the action period `quer` stays false, which also calls off a plant or defuse
            // in progress.
            if (bs.round_over || t < bs.action_from) {
                b.goal_on = false;
                b.stand_still = false;
            } else if (portador && *portador == id && lado == 0 && !bs.bomb_planted) {
                if (bs.sites.empty()) {
                    b.goal_on = false;
                    b.stand_still = false;
                } else {
                    uint32_t soma = 0;
                    for (const char c : id)
                        soma += static_cast<uint8_t>(c);
                    // The sum of the id's characters fixes the site for the bot: "b1" is 98 + 49 =
                    // 147, so with 2 sites it walks to index 1.
                    const glm::vec3 local = bs.sites[soma % bs.sites.size()];
                    // Any site will do for planting, not only the one walked to: within 2 on the
                    // ground and 1 in height.
                    const bool no_local = std::ranges::any_of(bs.sites, [&](glm::vec3 q) {
                        const glm::vec3 d = q - pos;
                        return glm::length(d) < 3 && std::fabs(d.y) < 1 &&
                               std::sqrt(d.x * d.x + d.z * d.z) < 2;
                    });
                    // An enemy in sight stops the plant; the bot takes up its walk again and
                    // `quer` falls back to false.
                    if (no_local && !alvo) {
                        b.goal_on = false;
                        b.stand_still = true;
                        quer = true;
                    } else {
                        b.goal_on = true;
                        b.goal = local;
                        b.stand_still = false;
                    }
                }
            } else if (lado == 1 && bs.bomb_planted) {
                b.goal_on = true;
                b.goal = bs.bomb_pos;
                b.stand_still = false;
                // Distance in three dimensions, so a defender on the floor above the bomb does not
                // start to defuse.
                if (!alvo && glm::length(bs.bomb_pos - pos) < 2) {
                    b.goal_on = false;
                    b.stand_still = true;
                    quer = true;
                }
            } else {
                b.goal_on = false;
                b.stand_still = false;
            }
            // The server hears only of changes: one message at the start and one at the end or
            // interruption.
            if (quer != b.arming) {
                b.arming = quer;
                s.net.send(Json{{"t", lado == 0 ? "arm" : "disarm"}, {"id", id}, {"on", quer}});
            }
        }

        // J. Attack.
        if (alvo) {
            const glm::vec3 mira = alvo->pos + glm::vec3(0.0f, kBotAlvoAlto, 0.0f);
            const glm::vec3 dv = mira - olho;
            const float d = glm::length(dv);
            // Heading 0 looks along -z: a target straight towards -z gives 0, one towards +x gives
            // -pi/2.
            b.heading = std::atan2(-dv.x, -dv.z);
            b.walk_time = std::max(b.walk_time, kBotMiraAntes);
            const glm::vec3 dp = alvo->pos - pos;
            const float horiz = std::sqrt(dp.x * dp.x + dp.z * dp.z);
            const auto acerto = [&](float dano, bool cabeca, std::optional<int64_t> w_id) {
                // A target the session does not know any more gets nothing.
                if (alvo->r == nullptr ? *alvo->id != s.my_id : !s.remotes.contains(*alvo->id))
                    return;
                Json m{{"t", "hit"},           {"target", *alvo->id}, {"from", id},
                       {"dmg", bot_num(dano)}, {"head", cabeca},      {"helm", cabeca ? 1 : 0}};
                if (w_id) m["w"] = *w_id;
                s.net.send(m);
            };
            if (corpo_a_corpo && !infectado && !dino) {
                // A melee weapon reaches at least 1.5 whatever its stats say, and height is tested
                // apart so that it does not strike through floors.
                if (b.cooldown <= 0 && horiz < std::max(arma.range, 1.5f) &&
                    std::fabs(dp.y) < 1.5f) {
                    // The floor of 0.5 s keeps a weapon with no delay from hitting every frame.
                    b.cooldown = std::max(arma.delay, 0.5f);
                    b.flash = 0;
                    acerto(arma.damage, false, arma.item);
                }
            } else if (infectado || chefe || dino) {
                // These start values are the infected bot's. Being infected goes before being the
                // boss, and the boss before the dino, for a bot that is more than one.
                float dano = 40, alcance_golpe = 1.6f, intervalo = 0.5f;
                const char* clip = nullptr;
                if (!infectado && chefe) {
                    dano = 70;
                    alcance_golpe = 2.2f;
                    intervalo = 0.9f;
                } else if (!infectado) {
                    // The dino the session chose hits harder and farther than the rest, with its
                    // own clip.
                    const bool rex = s.dino.escolhido && *s.dino.escolhido == id;
                    dano = rex ? 200.0f : 70.0f;
                    alcance_golpe = rex ? 3.5f : 2.0f;
                    intervalo = 0.8f;
                    clip = rex ? "/Up_Attack_2.q8a" : "/Up_Attack_B.q8a";
                }
                if (b.cooldown <= 0 && horiz < alcance_golpe && std::fabs(dp.y) < 1.5f) {
                    b.cooldown = intervalo;
                    b.flash = 0;
                    acerto(dano, false,
                           infectado ? std::optional<int64_t>(kBotGarra) : std::nullopt);
                    if (clip) {
                        s.net.send(Json{{"t", "fx"},
                                        {"k", "up"},
                                        {"id", id},
                                        {"a", clip},
                                        {"ts", online::ts_ms()}});
                        // The bot's body is drawn through its remote entry, so the clip is set
                        // there as well as sent.
                        if (meu) meu->attack_clip_pending = clip;
                    }
                }
            } else {
                // The clamp absorbs rounding that would push the ratio past 1 and make `asin`
                // return NaN.
                b.pitch = std::asin(std::clamp(dv.y / d, -1.0f, 1.0f));
                b.aim_time += dt;
                // Aim time adds up only while there is a target, so each new sighting costs 0.6 s
                // before the first shot.
                if (b.aim_time > kBotMiraAntes && d > kBotVisaoMin && b.cooldown <= 0) {
                    // Four chained draws: the first sets a pause of 0.25 to 0.65 s, the other
                    // three the scatter. Storing the last makes the next shot continue the
                    // sequence.
                    const uint32_t r1 = bot_xs(b.rng), r2 = bot_xs(r1), r3 = bot_xs(r2),
                                   r4 = bot_xs(r3);
                    b.rng = r4;
                    b.cooldown = bot_u(r1) * 0.4f + 0.25f;
                    b.flash = 0.06f;
                    // Scatter grows up to 30 m and then stays: at 10 m it is 0.08, at most 0.04
                    // either way on each axis, and from 30 m on it is 0.12.
                    const float spread = 0.06f + 0.002f * std::min(d, 30.0f);
                    const glm::vec3 dir = glm::normalize(
                        dv / d +
                        spread * glm::vec3(bot_u(r2) - 0.5f, bot_u(r3) - 0.5f, bot_u(r4) - 0.5f));
                    s.net.send(Json{{"t", "fx"},
                                    {"k", "shot"},
                                    {"id", id},
                                    {"ts", online::ts_ms()},
                                    {"o", bot_vec(olho)},
                                    {"d", bot_vec(dir)},
                                    {"w", std::string(nome)}});
                    s.local_shot(id, std::string(nome), olho, dir);

                    const scene::ShotTrace paredes = w.scene.fire_walls(olho, dir);
                    // Nothing behind a wall that stops the shot can be hit, so its distance limits
                    // the tests below.
                    const float longe = paredes.block ? paredes.block->dist : kBotAlcanceTiro;
                    std::optional<hitbox::Hit> hit;
                    const std::string* quem = nullptr;
                    const float* row = nullptr;
                    // Spawn protection is tested here and not in the target search: bots aim at a
                    // protected player, but the shot passes.
                    if (eu_candidato && t >= s.protect_until)
                        if (auto h = hitbox::cyl_part(eu_pe, olho, dir, eu_alto, longe)) {
                            hit = h;
                            quem = &s.my_id;
                            row = bot_linha_time(w, s.team);
                        }
                    for (const auto& [rid, r] : s.remotes) {
                        if (!remoto_ok(rid, r) || r.shield_until > t) continue;
                        auto h = r.shot(olho, dir, longe);
                        // Only a strictly nearer body replaces the hit, so one bullet harms one
                        // target.
                        if (!h || (hit && h->dist >= hit->dist)) continue;
                        hit = h;
                        quem = &rid;
                        // The character's own rates go first; the team's row serves when the slot
                        // is outside the list.
                        row = r.chara_slot < w.chara_rates.size()
                                  ? bot_linha(w.chara_rates[r.chara_slot])
                                  : bot_linha_time(w, r.team);
                    }
                    if (hit && quem) {
                        float base = arma.damage;
                        // Damage falls in a line to the weapon's range and stays there. With
                        // damage 30, range 50 and dpd 0.4, a hit at 25 gives 30 * (1 - 0.5 * 0.4)
                        // = 24; at rate 1 through one wall the bot deals 24 * 0.35 * 0.9 = 7.56.
                        if (arma.range > 0 && arma.dpd > 0)
                            base *= 1 - std::min(hit->dist / arma.range, 1.0f) *
                                            std::min(arma.dpd, 1.0f);
                        // Rows are read up to index 5, so higher part numbers share the last rate.
                        const uint64_t parte = std::min<uint64_t>(hit->part, 5);
                        float x = std::round(base) * row[parte];
                        // A small rate still costs a whole point before the bot's share is taken;
                        // a rate of zero stays zero.
                        if (x > 0 && x < 1) x = 1;
                        int n = 0;
                        // Only walls in front of the body weaken the shot; a head hit ignores
                        // them.
                        for (const scene::WallHit& wh : paredes.walls)
                            n += wh.dist < hit->dist;
                        const float wf = parte == hitbox::kHead ? 1.0f : std::pow(kBotParede, n);
                        float dano = x * kBotFatorDano * wf;
                        if (std::isfinite(arma.damage))
                            dano = std::min(dano, std::fabs(arma.damage) * kBotTetoDano);
                        if (dano > 0) {
                            // The bullet may have struck someone other than the one aimed at, and
                            // `acerto` reads `alvo`, so it is pointed at the real victim. The zero
                            // position is not used after this.
                            alvo = BotAlvo{quem, glm::vec3(0.0f),
                                           quem == &s.my_id ? nullptr : &s.remotes.at(*quem)};
                            acerto(dano, parte == hitbox::kHead, arma.item);
                        }
                    }
                }
            }
        } else {
            // Losing the target restarts the aiming delay, and the view levels out by a tenth each
            // frame: 0.5, 0.45, 0.405.
            b.aim_time = 0;
            b.pitch *= 0.9f;
        }

        // K. The state entry of the frame.
        net::StEnt e;
        e.id = id;
        e.weapon = nome;
        e.move_x = 0;
        // Reported as full movement or none: speeds up to 0.3 count as standing.
        e.move_z = glm::length(b.mover.vel) > 0.3f ? -1.0f : 0.0f;
        e.x = pos.x;
        e.y = pos.y;
        e.z = pos.z;
        e.yaw = b.heading;
        e.pitch = b.pitch;
        e.crouched = false;
        e.on_ground = b.mover.on_ground;
        e.running = true;
        // The copy for the server is taken first, because the next line moves the entry away.
        s.bot_states.push_back(e);
        s.feed_local(std::move(e));
    }
}

} // namespace qz::app
