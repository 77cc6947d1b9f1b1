// The dinosaur kinds and the escape mode's state: attacks with their cooldowns, touches of
// mission objects, the round banner and its sounds.
#include "sim/dino/dino.h"

#include <cmath>

#include <fmt/format.h>

#include "base/sat.h"

namespace qz::dino {

namespace {

// Indexed by kind, so the order is fixed: entries 0 to 2 are the ones a player can choose and the
// last is `pesado`. Within an entry, position 0 or 1 of nomes, clipes3, clipes1 and ataques
// belongs to the same attack, the index that golpe() takes.
constexpr std::array<Tipo, n_tipos> kTipos = {{
    {.nomes = {"Arranhar", "Morder"},
     .clipes3 = {"/Up_Attack_A.q8a", "/Up_Attack_B.q8a"},
     .clipes1 = {"Attack_A", "Attack_B"},
     .vida = 350,
     .ataques = {{{30, 3.0f, 0.4, 0}, {70, 2.0f, 0.4, 0}}},
     .velocidade = 8.446f,
     .b = 3.9f,
     .granada = 0.9f,
     .raio = 0.7f,
     .altura = 1.7f,
     .camera = 1.4f,
     .deslocamento = {0.014f, 0.128f, -0.026f},
     .corpo = 1},
    {.nomes = {"Espinho", "Gás"},
     .clipes3 = {"/Up_Escape_Attack_A.q8a", "/Up_Escape_Attack_B.q8a"},
     .clipes1 = {"Escape_Attack_A", "Escape_Attack_B"},
     .vida = 250,
     .ataques = {{{10, 100.0f, 0.4, 1}, {25, 10.0f, 0.4, 2}}},
     .velocidade = 9.476f,
     .b = 3.2f,
     .granada = 0.9f,
     .raio = 0.7f,
     .altura = 1.7f,
     .camera = 1.4f,
     .deslocamento = {0.014f, 0.128f, -0.026f},
     .corpo = 1},
    {.nomes = {"Morder", "Explodir"},
     .clipes3 = {"/Up_Attack_A.q8a", "/Up_Attack_B.q8a"},
     .clipes1 = {"Attack_A", "Attack_B"},
     .vida = 200,
     .ataques = {{{40, 2.0f, 0.4, 0}, {40, 8.0f, 0.8, 3}}},
     .velocidade = 10.3f,
     .b = 1.5f,
     .granada = 0.9f,
     .raio = 0.7f,
     .altura = 1.7f,
     .camera = 1.4f,
     .deslocamento = {0.014f, 0.128f, -0.026f},
     .corpo = 1},
    {.nomes = {"Morder", "Morder"},
     .clipes3 = {"/Up_Attack_1.q8a", "/Up_Attack_2.q8a"},
     .clipes1 = {"Attack1", "Attack2"},
     .vida = 100,
     .ataques = {{{100, 3.5f, 0.4, 0}, {200, 3.5f, 0.4, 0}}},
     .velocidade = 10.3f,
     .b = 0.0f,
     .granada = 0.0f,
     .raio = 1.6f,
     .altura = 4.5f,
     .camera = 3.8f,
     .deslocamento = {0.0f, -0.3f, 0.7f},
     .corpo = 0},
}};

// JSON has no infinity or NaN, so such a coordinate goes out as null.
Json coordenada(float f) {
    return std::isfinite(f) ? Json(f) : Json(nullptr);
}

} // namespace

const Tipo& tipo(uint8_t k) {
    return kTipos[std::min<size_t>(k, n_tipos - 1)];
}

// The last three names must stay in step with comeco(), which builds the same path from a number
// between 1 and 3.
std::array<std::string, 5> sons() {
    std::array<std::string, 5> r;
    constexpr std::array<std::string_view, 5> nomes = {
        "mission_success", "mission_fail", "start_mission_1", "start_mission_2", "start_mission_3"};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = fmt::format("/static/game/snd/mv_ann_{}.wav", nomes[i]);
    return r;
}

// For a human both kinds are cleared and vida_max keeps the caller's value. For a dinosaur only
// the maximum is written; current health is left to the caller.
void Dino::aplicar(int32_t team, std::string_view id, int32_t& vida_max) {
    if (team != time_dino) {
        proprio.reset();
        rig.reset();
        return;
    }
    // A chosen kind beyond 0..2 would hand out the heavy kind by accident.
    const uint8_t k = escolhido && *escolhido == id ? pesado : std::min<uint8_t>(proximo, 2);
    proprio = rig = k;
    vida_max = tipo(k).vida;
}

// With agora 100 and decorrido -5 the banner runs from 105 to 108 and the choice closes at 110.
// With decorrido 20 the banner still starts at 100, but intro_at is 80 and janela 85, so the
// choice is already over and the next fim_intro() closes the panel.
void Dino::comeco(int32_t team, double agora, double decorrido) {
    comecou = true;
    inicio = agora;
    const double t0 = decorrido < 0 ? agora - decorrido : agora;
    faixa = {team == time_dino ? "Stop the human from escaping!" : "Escape from the dinosaurs!", t0,
             t0 + 3, false};
    // The clock's milliseconds modulo 3 pick the sound: at 12.5 s, 12500 % 3 is 2, so number 3
    // plays.
    const uint64_t n = sat<uint64_t>(agora * 1000) % 3 + 1;
    sons.push_back({fmt::format("/static/game/snd/mv_ann_start_mission_{}.wav", n), t0});
    intro = true;
    // A start beyond any clock would keep the panel up for good: such a round starts now.
    intro_at = std::isfinite(agora - decorrido) ? agora - decorrido : agora;
    janela = intro_at + 5;
}

void Dino::fim_intro(double agora) {
    if (intro && agora - intro_at > 5.0) intro = false;
}

void Dino::say(double agora) {
    faixa = {"Escape!", agora, agora + 2, false};
}

// Both attacks share `pronto`, so using one delays the other. A scratch at 10.0 shows its effect
// at 10.2, lands at 10.6 and frees the next attack at 10.8. The wait must stay longer than 0.6 s,
// since a new attack overwrites the single pending hit.
bool Dino::golpe(uint8_t a, double agora) {
    if (!proprio || a > 1 || agora < pronto || agora < trava) return false;
    const Ataque& at = tipo(*proprio).ataques[a];
    pronto = agora + at.recarga + 0.4;
    golpe_pendente = Pendente{a, agora + 0.6};
    efeito_pendente = Pendente{a, agora + (at.tipo == 1 ? 0.05 : 0.2)};
    return true;
}

// The zone around each point is an upright cylinder, 3 m in radius and 2.5 m up and down. The
// first point in reach answers, and that player then sends nothing for 10 s, whichever point it
// touches. A NaN position fails the comparisons and touches nothing.
std::optional<Json> Dino::toque(const std::string& p, glm::vec3 q, double agora) {
    if (agora < trava) return std::nullopt;
    if (const auto it = toques.find(p); it != toques.end() && agora < it->second)
        return std::nullopt;
    for (const glm::vec3& o : missoes) {
        const double dx = double{o.x} - q.x, dz = double{o.z} - q.z;
        if (std::sqrt(dx * dx + dz * dz) <= 3.0 && std::fabs(double{o.y} - q.y) <= 2.5) {
            toques[p] = agora + 10;
            return Json{{"t", "touch"},
                        {"id", p},
                        {"p", Json::array({coordenada(q.x), coordenada(q.y), coordenada(q.z)})}};
        }
    }
    return std::nullopt;
}

} // namespace qz::dino
