// Objective-mode state kept in the session for the HUD: gun-game levels, domination zones,
// kill-confirmed tags, the banner, the status line and the mode's help text. Main thread. The
// session's message passes write it; the interface reads it to draw the mode's 2D overlays
// (zonas.cpp) and its world markers (marcadores.cpp). Sends nothing.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/json.h"

namespace qz::ui {
struct Ui;
}

namespace qz::modos {

struct Zona {
    std::string name;
    int32_t owner = -1; // team, -1 for none
    glm::vec3 pos{0.0f};
    float radius = 4, height = 1.8f;
    float progress = 0;
    bool contested = false;
};

struct Tag {
    glm::vec3 pos{0.0f};
    int32_t team = 0;
};

struct Banner {
    std::string text;
    float until = 0; // session seconds
};

// A status line and, when `progress` is not negative, its bar (0..1).
struct Status {
    std::string text;
    bool highlight = false;
    float progress = -1;
};

// What the 2D drawing of a frame needs besides the mode state: the view-projection matrix of
// the frame, the local player's position and team, and the seconds on the session clock.
struct Vista {
    glm::mat4 vp{1.0f};
    glm::vec3 pos{0.0f};
    int64_t team = 0;
    float t = 0;
};

struct Modos {
    std::vector<std::string> levels; // gun-game weapon ids, one per level
    uint64_t gg_level = 0;
    std::string gg_weapon;
    bool gg_initial = false; // the weapon came from the match state, not from a level message
    bool gg_down = false;    // the last own level message was a demotion
    std::vector<Zona> zones;
    std::unordered_map<std::string, Tag> tags; // by player id
    Banner banner;
    bool active = false;
    std::string hint;
    std::optional<Status> status;
    std::unordered_map<std::string, std::string> weapon_names; // display name by weapon id

    // Replaces the zones with one per element of `v` (an array; anything else gives none), at
    // most settings::partida_max_zonas.
    void zonas(const Json& v);

    // The display name of ladder level `i`; empty outside the ladder or without a name.
    std::string_view nome_nivel(uint64_t i) const;

    // The mode's 2D overlays of a frame, while the state is active: the gun-game level line,
    // the zones, the status line and the banner (zonas.cpp).
    void draw(ui::Ui& u, const Vista& v) const;
    // The zones alone: boxes with capture bars, the capture/defend line, the floating labels.
    void draw_zonas(ui::Ui& u, const Vista& v) const;
};

// A capture progress as it arrives: within [-1, 1], and 0 when it is not a finite number.
float progresso(std::optional<float> p);

// The zone colours of a local team: neutral, own, other, and the contested highlight.
inline constexpr std::array<float, 4> cor_neutra = {223 / 255.0f, 230 / 255.0f, 240 / 255.0f, 1};
inline constexpr std::array<float, 4> cor_propria = {58 / 255.0f, 176 / 255.0f, 1, 1};
inline constexpr std::array<float, 4> cor_outra = {1, 74 / 255.0f, 58 / 255.0f, 1};
inline constexpr std::array<float, 4> cor_disputa = {1, 211 / 255.0f, 74 / 255.0f, 1};
std::array<float, 4> cor_zona(int64_t owner, int64_t team);

// The names of the "CAPTURE: … · DEFENDA: …" line for local team `team`, space-separated:
// the zones not owned by the team (neutral included) appended to `cap`, its own to `def`.
void capture_defenda(const std::vector<Zona>& zs, int64_t team, fmt::memory_buffer& cap,
                     fmt::memory_buffer& def);

// Marker meshes: nine floats a vertex (x, y, z, 0.5, 0.5, r, g, b, a), three a triangle.
using Malha = std::vector<float>;
using Rgba = std::array<float, 4>;
// One triangle with corners in the given order.
void tri(Malha& m, const std::array<glm::vec3, 3>& c, Rgba cor);
// A flat ring sector at the centre's height between radii `a` and `b`, from angle `inicio`
// over `arco` radians: ceil(arco * 48 / 2pi) steps of two triangles, at least 1 and at most
// 48, so no server number can make it grow without bound.
void anel(Malha& m, glm::vec3 centro, Rgba cor, float a, float b, float inicio, float arco);
// A vertical cylinder wall of 48 steps around `base`, from its height up by `altura`.
void parede(Malha& m, glm::vec3 base, Rgba cor, float raio, float altura);

// The world markers of the mode state at session second `t` for local team `team`, appended to
// `m` (marcadores.cpp): per kill-confirmed tag a turning, bobbing card over a ring in its team's
// colour; per zone a disc, a pulsing wall, a rim ring and, while it is being taken, an arc over
// the captured part.
void marcadores(Malha& m, const Modos& o, int64_t team, float t);

// A tag from its message or match-state element ("p" with up to three numbers, "team").
Tag tag_de(const Json& e);

} // namespace qz::modos
