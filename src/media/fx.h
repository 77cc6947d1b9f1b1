// The effects runtime: the effect database and the fitted textures that its loader thread sends,
// the procedural strip textures, the effect instances of the match with their particle layers,
// the laser sight, shot impacts, smoke trails and shell casings, turned every step into draw
// batches. Main thread; the loader thread owns its own asset store and shares only the three
// channels. Drawing is the renderer's; when and where effects start is the game loop's.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "base/chan.h"
#include "base/res.h"
#include "content/img.h"
#include "media/fx_db.h"
#include "media/fx_layer.h"

namespace qz::fx {

// A texture the runtime wants: its index in `Db::tex` and the definition's file name.
struct Pedido {
    uint32_t i = 0;
    std::string arquivo;
};
// The loader's answer: the picture fitted inside 256 x 256, or nothing when it could not be
// fetched or decoded, or its name was not one to ask the server for.
struct Resposta {
    uint32_t i = 0;
    std::optional<scene::Img> img;
};

// One batch of effect triangles sharing a texture and a blend, as the renderer draws it.
struct Batch {
    std::vector<float> v;  // 9 floats a vertex: x, y, z, u, v, r, g, b, a; six a quad
    uint32_t tex = 0;      // index into the effect textures
    bool aditivo = false;  // added onto the scene instead of blended over it
    bool sem_prof = false; // drawn over everything, without the depth test
};

// Where an effect hangs: three axes and a translation. The axes' directions give the rotation
// and the y axis's length the scale.
struct Pose {
    glm::vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, t{0};
};

// One running effect.
struct Inst {
    std::vector<Layer> layers;      // one per layer definition, in order
    std::shared_ptr<const Eff> eff; // what it was made from
    size_t som = 0;                 // the effect's sounds before this one are played
    std::optional<uint32_t> host;   // follows that host's pose; ends when it is missing
    std::optional<glm::vec3> tint;  // the layers take its hue
    glm::vec3 pos{0};
    glm::mat3 rot{1.0f};
    float escala = 1, base = 1; // base: the spawn's, which a followed pose scales
    float idade = 0, vida = 0;  // seconds; ends once its age passes its lifetime
    float intensidade = 1;
    bool fp = false;    // in first-person view space: flat sounds, its own list
    bool segue = false; // placed by the view pose every step
    bool wfx = false;   // a weapon-skin effect, counted against their budget
    uint8_t sem_prof = 0;
};

// Whether a flash timer `v` of `quem` is a new shot: above the last value seen plus 0.0001, or
// above 0.0001 for a shooter not seen before. Records `v` either way.
struct HashTexto {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};
using Timers = std::unordered_map<std::string, float, HashTexto, std::equal_to<>>;
bool novo_tiro(Timers& timers, std::string_view quem, float v);

// A bullet smoke trail: a ribbon from the muzzle that stretches towards the end point.
struct Strip {
    uint32_t tex = 0;
    glm::vec3 origem{0}, dir{0};
    float comp = 0;             // length to the end point
    float perto = 0, longe = 0; // speeds of its near and far ends, units a second
    float grossura = 0, cresce = 0;
    float idade = 0, resta = 0, vida = 0;
    float a = 1, r = 1, g = 1, b = 1;
    float repete = 1; // units of trail per texture repeat
};

// A brass casing, in first-person view space.
// Shell casings in flight at most.
inline constexpr size_t kCascasMax = 64;

struct Casca {
    glm::vec3 pos{0}, vel{0};
    float resta = 0; // seconds
};

// A sound an effect asked for; flat when it has no position.
struct Tocar {
    std::string nome;
    std::optional<glm::vec3> pos;
};

// The two lists a step gives: the world pass's and the first-person pass's, alpha-blended
// batches before additive ones. They stay the `Fx`'s until the next step.
struct Lotes {
    std::span<const Batch> mundo, fp;
};

struct Fx {
    Receiver<Res<Db>> db_rx; // exactly one message: the database or why there is none
    Sender<Pedido> pedidos;  // dropping it ends the loader
    Receiver<Resposta> respostas;
    std::vector<std::optional<scene::Img>> imagens; // by texture index; absent until loaded
    std::vector<uint8_t> pedidas;                   // 1 once a texture was asked for
    std::optional<Db> db;

    // Written by the game loop before each step.
    std::optional<Pose> vista; // the first-person weapon's effect point
    uint32_t laser = 0;        // bit 0: the laser sight shows this frame
    glm::vec3 laser_ponto{0};
    std::unordered_map<uint32_t, Pose> hosts; // weapon-skin hosts by id
    bool sem_tracos = false, sem_impactos = false;
    bool leve = false; // light quality of the match

    std::vector<Inst> insts; // in spawn order
    // Ended instances keeping their layers' storage, which the next spawns take over: with the
    // few made when the database arrives, a shot's impact allocates nothing.
    std::vector<Inst> reserva;
    std::vector<Strip> strips;
    std::vector<Casca> cascas;
    std::vector<Tocar> sons;      // the step adds, the game loop plays and clears
    std::optional<Inst> laser_fx; // "Env_TargetLaser_01", made once, never removed
    uint32_t wfx_vivas = 0;       // live particles of weapon-skin instances, as of the last step
    Xorshift rng;
    // The last flash-timer value seen per shooter ("me", "b<index>", a player id): a shot is a
    // timer that rose since.
    Timers shot_timers;

    // Starts the loader thread over `cache_dir` and builds the three procedural textures.
    static Fx novo(const std::string& cache_dir, bool leve);

    void poll();
    bool has(std::string_view nome) const;
    void want(std::string_view nome);
    void want_tex(uint32_t i);
    void spawn(std::string_view nome, glm::vec3 pos, std::optional<glm::vec3> dir, bool prioridade,
               bool fp, bool segue, float escala, float vida);
    bool spawn_wfx(std::string_view nome, std::optional<uint32_t> host, glm::vec3 pos, bool fp,
                   bool prioridade, float vida, float escala, float intensidade,
                   std::optional<glm::vec3> tint, uint8_t sem_prof);
    std::optional<WInfo> winfo(int64_t item, std::string_view arma) const;
    // The same record where the database keeps it (null when none): no copy, nothing allocated
    // for a name of up to 64 bytes.
    const WInfo* winfo_de(int64_t item, std::string_view arma) const;
    // The hit effect and bullet hole of a shot, chosen by surface kind and weapon class.
    void impact(glm::vec3 ponto, glm::vec3 normal, uint32_t superficie, bool personagem,
                uint8_t classe_sup, int64_t classe);
    // A smoke trail from `de` towards `ate` with a weapon's tracer settings.
    void tracer(const std::optional<Json>& cfg, glm::vec3 de, glm::vec3 ate);
    // A casing ejected at `pos` (view space), its velocity drawn from the shared generator.
    void ejeta(glm::vec3 pos);
    Lotes step(float dt, glm::vec3 olho);
    // The batches of the last step.
    Lotes lotes() const;

  private:
    // Kept between steps so that a warm step allocates nothing.
    std::vector<Q> q_mundo, q_fp, q_lixo;
    std::vector<Batch> l_mundo, l_fp;
    // Batch look-up by (texture, additive, no depth): open addressing, key + 1 (0 free), index.
    std::vector<std::pair<uint64_t, uint32_t>> mapa;
    size_t n_mundo = 0, n_fp = 0;

    bool avanca(Inst& i, float dt, glm::vec3 olho);
    bool camadas(Inst& i, glm::vec3 camera, std::vector<Q>& out, float dt);
    size_t agrupa(const std::vector<Q>& qs, std::vector<Batch>& lotes);
    void passa_strips(float dt, glm::vec3 olho);
    void passa_cascas(float dt);
};

// The procedural textures: the smoke strip (64x16), the tracer gradient (4x32) and one white
// pixel, all white with the alpha carrying the shape.
scene::Img faixa();
scene::Img gradiente();
scene::Img branco();

// Whether a texture file name may go into a request to the server: a relative path of letters,
// digits, "_", "-" and "." segments joined by "/", none empty or "..", at most 128 bytes.
bool nome_seguro(std::string_view arquivo);

} // namespace qz::fx
