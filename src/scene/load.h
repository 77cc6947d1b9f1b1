// One loaded map (`SceneData`): merged draw batches and sky, the collision grids (movement,
// shots, surface kinds, hit), breakable objects, spawn points and decoded textures. `load` runs
// on the world loader thread; the grids' queries (`fire_walls`) and `brk_show` run on the main
// thread after hand-over. Uploads nothing to the GPU.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/static_vector.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/res.h"
#include "content/img.h"
#include "content/qzm.h"
#include "scene/builder.h"
#include "scene/mesh.h"
#include "sim/physics/trigrid.h"

namespace qz::asset {
class Assets;
}

namespace qz::scene {

struct Spawn {
    float x = 0, y = 0, z = 0;
    float yaw = 0; // radians; yaw 0 looks toward -Z
    int64_t team = 0;
};

// One state of a breakable object: what shots hit (`vis`) and what bodies collide with
// (`col`), as 9-float world-space triangles.
struct BrkState {
    std::vector<float> vis;
    std::vector<float> col;
    std::optional<std::string> fx; // effect played on entering the state
    float r = 0;                   // health fraction at or below which the state is entered
    bool exp = false;              // explodes on entering the state
};

struct Breakable {
    std::optional<physics::Faixa> a; // current state's triangles in `shot`
    std::optional<physics::Faixa> b; // ... in `hero`
    std::optional<physics::Faixa> c; // ... in `hit`
    std::string id;                  // network identity
    std::vector<BrkState> states;    // state 0 is the intact object
    size_t state = 0;
    float hp = 0;
    glm::vec3 centre{0.f};
    float dmg = 0; // kept by the game
    bool glass = false;
};

// A wall a shot went through, or the surface that stopped it.
struct WallHit {
    size_t tri = 0;
    float dist = 0; // from the shot's origin
    glm::vec3 point{0.f};
    glm::vec3 normal{0.f};
};

// A shot passes at most this many walls; the trace holds them in place (a shot allocates nothing).
inline constexpr size_t kShotWallsMax = 3;

struct ShotTrace {
    std::optional<WallHit> block;                                  // none: nothing stopped the shot
    boost::container::static_vector<WallHit, kShotWallsMax> walls; // passed, in order
};

struct SceneData {
    std::vector<MatKey> mats;   // world materials, then the sky's
    std::vector<Batch> batches; // world and props
    std::vector<Batch> sky;     // material indices past the world's
    physics::TriGrid hero{4.0f, 400};
    std::vector<Spawn> spawns;
    physics::TriGrid shot{4.0f, 400};
    std::vector<std::pair<int32_t, physics::TriGrid>> kinds; // by kind, ascending
    std::vector<Breakable> brks;
    std::optional<physics::TriGrid> hit;
    std::unordered_map<std::string, Img> textures;
    std::array<float, 4> first_spawn{0, 2, 0, 0}; // x, y, z, yaw
    bool cv3 = false;

    // Traces a shot (unit `dir`) through at most three thin walls: glass breakables and
    // surfaces of the passable kinds are walked through, anything else stops it.
    ShotTrace fire_walls(glm::vec3 origin, glm::vec3 dir) const;

    // Makes state `s` of breakable `i` current: hides the old state's triangles in place and
    // appends the new state's. Indices out of range are ignored.
    void brk_show(size_t i, size_t s);
};

// Where a map load gets its files: hashed assets on the loading thread, static files, and a
// fetch of its own for each worker thread. The game's come from the asset store; tests and the
// fuzz harness serve them from memory.
struct Fontes {
    Fetch get;
    std::function<Res<Bytes>(std::string_view name)> estatico;
    Fonte fonte;
    // Told once, when the "stage" document has been read (true) or could not be (false): a
    // loader that fetches more beside the map waits for it, so that a map that does not exist
    // costs one request.
    std::function<void(bool)> documento;
};

// Map `name` through the asset store: the "stage" document, "/static/game/break_objs.json",
// its models and textures (`tex_size` for every image request). Errors: the store's or the
// JSON reader's text, "mapa sem world", or the world model's error.
Res<SceneData> load(asset::Assets& a, const std::string& name, uint32_t tex_size,
                    std::function<void(bool)> documento = {});
// The same load from any files.
Res<SceneData> load(const Fontes& f, const std::string& name, uint32_t tex_size);

// The part's triangles under `m`, 9 floats each; a trailing partial triangle, triangles with an
// index past the positions and triangles with a non-finite vertex are left out.
std::vector<float> tris_of(const qzm::Part& p, const glm::mat4& m);

// The decimal number right after the first "terrain:" in a part name; none without digits or
// beyond 32 bits.
std::optional<int32_t> terrain_of(std::string_view name);

} // namespace qz::scene
