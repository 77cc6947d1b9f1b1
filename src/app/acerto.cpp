// Shot resolution: each bullet ray of the local player traced through the map's walls to the
// nearest training bot or remote player, its damage with fall-off, body-part rate and walls, then
// applied at once (training) or reported to the server with the helmet rule (online); the
// breakables it crossed, its hit marker and sounds, its trail and wall impacts. Main thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/sat.h"
#include "content/itens.h"

namespace qz::app {
namespace {

// A shot goes through resolve_tiro in a fixed order: trace the walls, pick the nearest target in
// front of the blocking one, work out the damage, then give it to a bot or send it to the server.
// Only after that do the breakables take their hits, because brk_hit can change the geometry the
// first trace was made on; the marks therefore use a second trace. marca_tiro turns that trace
// into entries of tiros.efeitos. The small functions before it supply rates, fall-off and
// messages, while capacete also changes the target's helmet state, so call it once per hit.
constexpr const char* kSomCabeca = "sound/character/action/ch_head_hit_1.wav";

// A rate row read from the world; a row of zeros is one that was never filled.
const float* linha(const world::Taxas& t) {
    // One non-zero entry is enough for the row to be used as it stands, so a zero beside it is
    // kept and means no damage to that part.
    return std::ranges::any_of(t, [](float f) { return f != 0; }) ? t.data() : taxas_padrao;
}

float taxa_bot(const world::Loaded& w, uint32_t modelo, uint64_t parte) {
    const float* r = modelo < w.chara_rates.size() ? linha(w.chara_rates[modelo]) : taxas_padrao;
    // Parts above 5 share the last rate, so each row needs at least six entries.
    return r[std::min<uint64_t>(parte, 5)];
}

// A dinosaur comes first and knows only head or body. Otherwise the character's own row is used
// when the slot exists, and the team picks between the two general rows when it does not.
float taxa_remoto(const world::Loaded& w, const online::Remote& r, uint64_t parte) {
    if (r.dino_kind) return taxa_dino(*r.dino_kind, parte == hitbox::kHead);
    const float* l = r.chara_slot < w.chara_rates.size() ? linha(w.chara_rates[r.chara_slot])
                     : r.team > 0                        ? linha(w.rates_female)
                                                         : linha(w.rates_male);
    return l[std::min<uint64_t>(parte, 5)];
}

// The armour a worn item gives against the predicted damage: the best of them.
float armadura(const std::vector<int64_t>& itens) {
    // The values do not add up: wearing items 30 and 79 gives 0.20, not 0.25.
    float a = 0;
    for (int64_t i : itens)
        a = std::max(a, i == 30 ? 0.05f : i == 44 ? 0.10f : i == 207 ? 0.15f : i == 79 ? 0.20f : 0);
    return a;
}

glm::vec3 para_o_atirador(glm::vec3 n, glm::vec3 v) {
    // A positive dot product means the normal points along the shot. With v = (0,0,1) and n =
    // (0,0,1) the result is (0,0,-1), facing the shooter.
    return glm::dot(n, v) > 0 ? -n : n;
}

// The first breakable whose current stage holds shot triangle `tri`.
std::optional<size_t> quebravel(const scene::SceneData& s, size_t tri) {
    // The range is half open: ini 10 and fim 14 cover triangles 10 to 13. A breakable without a
    // current range is skipped.
    for (size_t i = 0; i < s.brks.size(); ++i)
        if (const auto& a = s.brks[i].a; a && a->ini <= tri && tri < a->fim) return i;
    return std::nullopt;
}

} // namespace

// Casts the ray against the geometry of each surface kind and keeps the nearest. The reach is half
// a unit past y, so that a small difference between the two geometries does not lose the wall.
// Nothing found gives 1, and negative kinds become 0.
uint32_t superficie(const scene::SceneData& s, glm::vec3 o, glm::vec3 v, float y) {
    uint32_t k = 1;
    float melhor = 0;
    bool achou = false;
    for (const auto& [kind, g] : s.kinds)
        if (auto h = g.raycast(o, v, y + 0.5f); h && (!achou || h->dist < melhor)) {
            melhor = h->dist;
            k = static_cast<uint32_t>(std::max(kind, 0));
            achou = true;
        }
    return k;
}

Json hit_msg(std::string_view alvo, std::string_view de, float dmg, bool head, bool helm,
             int64_t arma) {
    return Json{
        {"t", "hit"},   {"target", alvo},       {"from", de}, {"dmg", static_cast<double>(dmg)},
        {"head", head}, {"helm", helm ? 1 : 0}, {"w", arma}};
}

bool inimigo(const online::Online& s, const online::Remote& r, float agora) {
    const bool todos = s.match_mode == "ffa" || s.match_mode == "royale";
    // With ffa and royale the team is ignored. A shield that ends exactly at `agora` no longer
    // protects.
    return (todos || r.team != s.team) && !(r.shield_until > agora);
}

float taxa_dino(uint8_t kind, bool head) {
    static constexpr float cabeca[4] = {3.9f, 3.2f, 1.5f, 0.0f};
    static constexpr float corpo[4] = {0.9f, 0.9f, 0.9f, 0.0f};
    // Kinds outside the table take no damage, like kind 3. resolve_tiro then drops the hit, so the
    // shot ends as if it had missed.
    if (kind >= 4) return 0;
    return head ? cabeca[kind] : corpo[kind];
}

float dano_a(const weapon::WStats& w, float x, float dano) {
    if (!std::isfinite(dano) || !std::isfinite(w.range) || !std::isfinite(w.dpd)) return 0;
    if (w.range > 0 && w.dpd > 0)
        return dano * (1 - std::min(x / w.range, 1.0f) * std::min(w.dpd, 1.0f));
    return dano;
}

double arredonda(float v, float escala) {
    // With escala 100, 1.2345 becomes 123 and then 1.23. The division is done in double so that
    // the JSON number stays short; a widened float would carry extra digits.
    return static_cast<double>(std::round(v * escala)) / escala;
}

void Tiros::abate(std::string linha, double agora) {
    // The log keeps every kill line too: the feed shows only the last six, for seconds.
    log_linha(linha);
    kill_feed.emplace_back(std::move(linha), agora);
    while (kill_feed.size() > feed_max)
        kill_feed.pop_front();
}

// The first result says the helmet stopped the shot, which makes resolve_tiro send zero damage.
// The second says this shot was the one that used the helmet up, and goes into the message.
std::pair<bool, bool> App::capacete(std::string_view alvo, const weapon::WStats& w, bool head,
                                    uint32_t seed) {
    if (!head || !online || !match.loaded) return {false, false};
    online::Online& s = *online;
    const chara::Catalog& cat = match.loaded->chara_catalog;
    const float c = chara::helm(cat, world::chara_id(s.chara).value_or(0), s.parts).pen;
    const float t = s.now();
    const double ms = std::floor(clock::wall() * 1000.0);
    // Converting a negative or non-finite double to unsigned is undefined, hence the test. The
    // cast then keeps the low 32 bits, which is enough for a seed.
    const uint32_t m =
        std::isfinite(ms) && ms >= 0 ? static_cast<uint32_t>(static_cast<uint64_t>(ms)) : 0;
    const auto it = s.remotes.find(std::string(alvo));
    if (it == s.remotes.end()) return {false, false};
    online::Remote& r = it->second;
    const chara::HelmInfo h = chara::helm(cat, world::chara_id(r.chara).value_or(0), r.parts);
    if (r.dead) return {false, false};
    // This must come before the helmet_hit test: a helmet that opened this window is already
    // marked as hit, and would otherwise stop protecting at once.
    if (t < r.helm_until) return {true, false};
    if (!h.helmet || r.helmet_hit) return {false, false};
    // Set before the roll, so the helmet is spent whether or not it holds.
    r.helmet_hit = true;
    if (w.explosion || w.class_ == "throw" || !(h.protect > 0)) return {false, true};
    // The final `| 1u` keeps the state from being zero, from which a xorshift generator never
    // leaves. Mixing in the shot's seed separates shots of the same millisecond.
    Xorshift x{(m ^ (seed * 2654435761u)) | 1u};
    const float u = static_cast<float>(x.proximo() % 10000) / 10000.0f;
    // u runs from 0 to 0.9999. With c + w.helmet = 20 and h.protect = 80 the ratio is 0.25, so the
    // helmet holds about three times in four; at a ratio of 1 or more it never holds.
    if ((c + w.helmet) / h.protect < u) {
        r.helm_until = t + h.protTime;
        return {true, true};
    }
    return {false, true};
}

void App::marca_acerto() {
    // Runs for each hit that still stands, including one whose damage a helmet brought to zero.
    tiros.hit_marker = 0.12f;
    hud.hit = 26;
}

void App::resolve_tiro(glm::vec3 o, glm::vec3 v, const weapon::WStats& w, float dano) {
    const bool treino = front == Frente::Treino;
    // B1. Others see the shot whatever it hits.
    if (online && !treino)
        online->net.send(
            Json{{"t", "fx"},
                 {"k", "shot"},
                 {"id", online->my_id},
                 {"ts", std::floor(clock::wall() * 1000.0)},
                 {"o", {arredonda(o.x, 100), arredonda(o.y, 100), arredonda(o.z, 100)}},
                 {"d", {arredonda(v.x, 1000), arredonda(v.y, 1000), arredonda(v.z, 1000)}},
                 {"w", w.id}});
    if (!match.loaded) return;
    const world::Loaded& mundo = *match.loaded;

    // B2, B3.
    const scene::ShotTrace tr = mundo.scene.fire_walls(o, v);
    // A target behind the blocking wall is out of reach; with no such wall the shot reaches 200.
    const float alcance = tr.block ? tr.block->dist : 200.0f;
    Alvo alvo;
    if (treino) {
        for (size_t k = 0; k < wander_bots.size(); ++k) {
            const bots::Bot& b = wander_bots[k];
            if (!(b.hp > 0) || b.team >= mundo.charas.size()) continue;
            // Each test reaches only as far as the nearest hit so far, so a later bot has to be
            // closer to replace it.
            const float max = alvo.hit ? std::min(alvo.hit->dist, alcance) : alcance;
            alvo.bot_em(k, b.capsules.empty() ? hitbox::cyl_part(b.mover.pos, o, v, 1.8f, max)
                                              : hitbox::test(b.capsules, b.mover.pos, o, v, max));
        }
    } else if (online) {
        const float agora = online->now();
        for (auto& [id, r] : online->remotes)
            if (inimigo(*online, r, agora)) alvo.remoto_em(r, id, r.shot(o, v, alcance));
    }
    // These pointers refer to the target's entry in online->remotes, so that entry must stay in
    // place until the function ends.
    online::Remote* remoto = alvo.remoto;
    const std::string* remoto_id = alvo.id;
    const size_t bot = alvo.bot;

    // B4, B5. The walls before the target, and the breakables among them.
    size_t paredes = 0;
    // This relies on the walls being sorted by distance. With walls at 3, 8 and 12 and a target at
    // 10, two count; without a target they all do.
    while (paredes < tr.walls.size() && (!alvo.hit || tr.walls[paredes].dist < alvo.hit->dist))
        ++paredes;
    std::array<std::pair<size_t, float>, 4> notas{};
    size_t n_notas = 0;
    // Breakables are only noted here, with the fall-off at their own distance and no body-part
    // rate.
    for (size_t i = 0; i < paredes; ++i)
        if (auto b = quebravel(mundo.scene, tr.walls[i].tri))
            notas[n_notas++] = {*b, dano_a(w, tr.walls[i].dist, dano)};
    // The blocking wall takes damage only when no target stopped the shot first.
    if (!alvo.hit && tr.block)
        if (auto b = quebravel(mundo.scene, tr.block->tri))
            notas[n_notas++] = {*b, dano_a(w, tr.block->dist, dano)};

    // B6.
    float d = 0;
    const bool cabeca = alvo.hit && alvo.hit->part == hitbox::kHead;
    if (alvo.hit) {
        // Fall-off is rounded before the rate is applied. For example 80.4 becomes 80, a rate of
        // 0.9 gives 72, two walls give 72 * 0.81 = 58.32, and reduced damage leaves about 40.8.
        d = std::round(dano_a(w, alvo.hit->dist, dano)) *
            (remoto ? taxa_remoto(mundo, *remoto, alvo.hit->part)
                    : taxa_bot(mundo, wander_bots[bot].team, alvo.hit->part));
        // The minimum of 1 comes before the wall and reduction factors, so the final value can
        // still be below 1. A zero rate stays zero.
        if (d > 0 && d < 1) d = 1;
        if (!cabeca) d *= std::pow(0.9f, static_cast<float>(paredes));
        if (input.reduced_damage) d *= 0.7f;
        // Dropping the hit here skips the message, marker and sound, and lets the trail run on to
        // the wall. Other targets keep a hit of zero damage.
        if (remoto && remoto->dino_kind && !(d > 0)) alvo.hit.reset();
    }

    if (alvo.hit && !remoto) {
        // B7. Training: the bot takes it now.
        bots::Bot& b = wander_bots[bot];
        b.last_hit = player ? std::optional(player->mover.pos) : std::nullopt;
        b.death_variant = cabeca ? 'H' : 'A';
        b.hp -= match.rules.dano(cabeca, d);
        // The target loop skips bots without health, so each death is counted once.
        if (!(b.hp > 0)) {
            b.dead_time = 0;
            tiros.kills += 1;
            tiros.abate(fmt::format("{}  >  Bot {}{}", account.nick.empty() ? "Você" : account.nick,
                                    bot + 1, cabeca ? "  (HS)" : ""),
                        clock::mono());
        }
    }
    float estimativa = 0;
    if (alvo.hit && remoto) {
        // B8. Online: the server decides; the helmet rule decides what it is told.
        online::Online& s = *online;
        // In "chaos" the helmet is not consulted at all, so none is used up.
        const auto [barrado, capa] = match.rules.sp == "chaos"
                                         ? std::pair(false, false)
                                         : capacete(*remoto_id, w, cabeca, seed_counter);
        if (barrado) d = 0;
        s.net.send(hit_msg(*remoto_id, s.my_id, d, cabeca, capa, w.item));
        // The message carries d unscaled; this class factor enters only the local estimate, and
        // only for hits off the head.
        estimativa = d * (cabeca ? 1.0f : online::bal_mul(w.class_, dano));
        estimativa = match.rules.dano(cabeca, estimativa);
    }
    if (alvo.hit) {
        // B9.
        marca_acerto();
        audio.play(cabeca ? kSomCabeca : som_corpo[seed_counter % 2], o + v * alvo.hit->dist, 0.8f);
        if (remoto && std::getenv("QZ_PREDICT")) {
            online::Online& s = *online;
            online::Remote& r = *remoto;
            const float t = s.now();
            // Predicted hits count for 1.5 seconds. If marks of 45 and 60 are both alive against
            // 100 health, their sum of 105 marks the player dead ahead of the server.
            std::erase_if(r.hit_marks, [t](const auto& h) { return t - h.first >= 1.5f; });
            r.hit_marks.emplace_back(t, std::min(estimativa, 400.0f) * (1 - armadura(r.items)));
            float soma = 0;
            for (const auto& h : r.hit_marks)
                soma += h.second;
            if (!r.dead && !r.dino_kind && r.hp <= soma) {
                r.dead = true;
                r.kill_predicted = 1;
                r.predicted_at = t;
                r.killer = s.my_id;
                r.death_letter = cabeca ? 'H' : 'A';
            }
        }
    }

    // B10.
    for (size_t i = 0; i < n_notas; ++i)
        brk_hit(notas[i].first, notas[i].second);

    // B11. What it leaves on the walls, traced again: a breakable may have opened. The smoke
    // trail runs from beside and below the eye to where the shot ends.
    const scene::ShotTrace tr2 = mundo.scene.fire_walls(o, v);
    // A target found earlier still ends the shot even if a breakable has since opened. With
    // neither target nor wall the trail is 60 long.
    const float fim = alvo.hit ? alvo.hit->dist : tr2.block ? tr2.block->dist : 60.0f;
    size_t antes = 0;
    while (antes < tr2.walls.size() && tr2.walls[antes].dist < fim)
        ++antes;
    const glm::vec3 lado = fx::unidade(glm::vec3(-v.z, 0.0f, v.x));
    // The span and the pointer refer to tr2, a local, so marca_tiro must copy what it keeps and
    // not store them.
    marca_tiro({.o = o,
                .v = v,
                .paredes = std::span(tr2.walls.data(), antes),
                .rastro = std::pair(o + 0.8f * v + 0.08f * lado - glm::vec3(0.0f, 0.08f, 0.0f),
                                    o + v * fim),
                .parada = !alvo.hit && tr2.block ? &*tr2.block : nullptr,
                .item = w.item,
                .arma = w.id,
                .melee = w.melee,
                .slot = w.slot});
}

void App::marca_tiro(const Marcas& m) {
    if (!match.loaded) return;
    const scene::SceneData& cena = match.loaded->scene;
    auto impacto = [&](const scene::WallHit& h) {
        tiros.efeitos.push_back({.tipo = Efeito::Tipo::Impacto,
                                 .a = h.point,
                                 .b = para_o_atirador(h.normal, m.v),
                                 .item = m.item,
                                 .arma = std::string(m.arma),
                                 .melee = m.melee,
                                 .slot = m.slot,
                                 .superficie = superficie(cena, m.o, m.v, h.dist)});
    };
    for (const scene::WallHit& h : m.paredes)
        impacto(h);
    // The effects step looks up the weapon's trail settings; without them it draws none.
    if (m.rastro)
        tiros.efeitos.push_back({.tipo = Efeito::Tipo::Rastro,
                                 .a = m.rastro->first,
                                 .b = m.rastro->second,
                                 .item = m.item,
                                 .arma = std::string(m.arma)});
    // Only the wall that stops the shot makes a sound; the ones passed through leave a silent
    // impact.
    if (m.parada) {
        impacto(*m.parada);
        audio.play(som_parede[seed_counter % 2], m.parada->point, 0.45f);
    }
}

} // namespace qz::app
