// The escape mode's dinosaurs: the four kinds and their numbers, each kind's model and clips
// (loaded on the world loader's scoped workers), the map's mission objects (a job of its own),
// the mode state `Dino` (attacks, touches of mission objects, the round banner and sounds) and
// the first-person rig `Rig`. `Dino` and `Rig` live on the main thread. Moving the body, landing
// hits and playing sounds belong to the game loop.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/chan.h"
#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "sim/bots/body.h"
#include "sim/dino.h"

namespace qz::asset {
class Assets;
}

namespace qz::dino {

// ---- The kinds (dino.cpp) ----

struct Ataque {
    int32_t dano = 0;
    float alcance = 0;  // metres
    double recarga = 0; // seconds, on the game clock's scale
    uint8_t tipo = 0;   // 0 bite or scratch, 1 spine shot, 2 gas, 3 explosion
};

struct Tipo {
    std::array<std::string_view, 2> nomes;   // attack names shown to the player
    std::array<std::string_view, 2> clipes3; // third-person attack clips
    std::array<std::string_view, 2> clipes1; // first-person attack clips
    int32_t vida = 0;                        // maximum health
    std::array<Ataque, 2> ataques;
    float velocidade = 0; // body base speed (m/s)
    float b = 0;
    float granada = 0;          // target height of the grenade blast test
    float raio = 0, altura = 0; // hit cylinder
    float camera = 0;           // body camera height
    glm::vec3 deslocamento{0};  // first-person camera offset
    uint8_t corpo = 1;          // body kind: 0 cannot jump
};

inline constexpr size_t n_tipos = 4;
inline constexpr uint8_t pesado = 3; // the chosen player's kind

// Kind k (0 to 3; a larger k reads as the heavy kind). Name, model and clip pack are in
// settings::dinos.
const Tipo& tipo(uint8_t k);

// ---- Loading a kind (carga.cpp; loader threads) ----

// One kind's loaded data, shared read-only once the world loader has made it.
struct Asset {
    uint8_t tipo = 0;
    chara::CharaData modelo;            // skeleton with the model's anchors
    bots::Clips clipes3;                // third person: "/low_" clips, the others, "death" clips
    std::vector<anim::ClipRef> clipes1; // first person
    float olho = 0;                     // eye height: the camera pivot's, or the kind's camera
};

// The kind's model, anchors, textures (at most min(512, max_tex) pixels) and both clip lists
// (third person unsorted in `clipes3.up`); none when the model does not load (logged as
// "dino {}: {}").
std::optional<Asset> carregar(asset::Assets& a, uint8_t k, uint32_t max_tex);

// The clips of `pacote` under `prefixo` as shared clips; empty on any failure.
std::vector<anim::ClipRef> clips_de(asset::Assets& a, std::string_view pacote,
                                    std::string_view prefixo);

// A loaded kind made ready for a match: the third-person clips sorted by their lower-cased
// names into low ("/low_"), upper (neither "/low_" nor "death") and death ("death"), and the
// eye height from the bone "Pivot_Camera" in the rest pose.
void prepara(Asset& d);

// Every kind on scoped workers of the calling job, each with its own store over `cache_dir`,
// prepared and logged ("dino {}: ..."); a kind that failed is left null.
std::array<std::shared_ptr<const Asset>, n_tipos> carrega_todos(const std::string& cache_dir,
                                                                uint32_t max_tex);

// ---- Mission objects (missoes.cpp) ----

// The escape points of `mapa` (its key in "/static/game/mission_objs.json" matched ignoring
// ASCII case); empty when anything is missing.
std::vector<glm::vec3> missoes(asset::Assets& a, std::string_view mapa);

// ---- The mode state (dino.cpp; main thread) ----

struct Pendente {
    uint8_t ataque = 0;
    double quando = 0;
};

struct Som {
    std::string path;
    double quando = 0;
};

struct Faixa {
    std::string texto;
    double inicio = 0, fim = 0;
    bool mostrada = false;
};

// The five mission sounds: success, fail and the three round starts.
std::array<std::string, 5> sons();

// The round's outcome as the escape round shows it, until `fim`.
struct Desfecho {
    std::string titulo; // "VITÓRIA", "DERROTA" or "EMPATE"; empty in a round result
    bool won = false;
    double fim = 0;
};

struct Dino {
    std::optional<uint8_t> proprio; // the local player's kind; none for a human
    std::optional<uint8_t> rig;     // kind of the first-person rig
    std::optional<Pendente> golpe_pendente;
    std::optional<Pendente> efeito_pendente;
    std::vector<glm::vec3> missoes;
    std::vector<Som> sons;
    std::optional<std::string> escolhido; // who plays the heavy kind this round
    Faixa faixa;
    bool comecou = false;
    double inicio = 0;
    std::unordered_map<std::string, double> toques; // player id -> no touch before
    uint8_t proximo = 0; // the kind (0 to 2) chosen for the next respawn, by the "dn" taps
    int32_t time_dino = 0;
    double trava = 0;                  // no attack and no touch before it
    double pronto = 0;                 // no attack before it
    std::optional<Desfecho> resultado; // the title of the round's end
    std::optional<Desfecho> rodada;    // the round result, when a winner was named
    // The round's intro panel: shown from the round start until 5 s past `intro_at`, the
    // round clock value its countdown runs from. The dinosaur choice stays open to the
    // living until `janela`.
    bool intro = false;
    double intro_at = 0;
    double janela = 0;

    // The local player's kind for its team and id; a dinosaur's maximum health becomes its
    // kind's.
    void aplicar(int32_t team, std::string_view id, int32_t& vida_max);
    // Round start at `agora` with `decorrido` seconds of the round gone (negative: it starts
    // later): banner, one of the three start sounds, the intro from the round's start and the
    // dinosaur choice open until the intro's countdown ends.
    void comeco(int32_t team, double agora, double decorrido);
    void say(double agora);
    // The intro panel closes once more than 5 s have passed since `intro_at`.
    void fim_intro(double agora);
    // Starts attack `a` (0 or 1) when allowed; the hit and its effect come due later.
    bool golpe(uint8_t a, double agora);
    // Player `p` at `q` touching a mission object: the message to send, or nothing.
    std::optional<Json> toque(const std::string& p, glm::vec3 q, double agora);

    // Starts a job that sends `mapa`'s escape points on `tx` once (the list is empty when
    // anything is missing); it stops when the receiver is dropped.
    static void baixar(std::string cache_dir, std::string mapa, Sender<std::vector<glm::vec3>> tx);
};

// ---- The first-person rig (rig.cpp; main thread) ----

struct Rig {
    std::vector<glm::mat4> skin;  // per bone, around the camera at the pivot
    std::vector<glm::mat4> mundo; // world bones
    std::string nome;             // the clip asked for ("/AttackIdle.q8a" ...)
    anim::Bound bound;
    float duracao = 0;
    float tempo = 0;

    void update(uint8_t k, const Asset& dados, const anim::Skeleton& skel, bool movendo,
                bool atacando, uint8_t ataque, float dt);
};

} // namespace qz::dino
