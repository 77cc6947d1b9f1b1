// What the in-match HUD shows in one frame: the record the match side fills (`HudView`, with
// its kill-feed rows and minimap lists), the kill-feed line reader and the team gauge. Plain
// data and pure functions, any thread; `Hud::draw` (hud.h) turns a record into quads on the
// main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/hud_lista.h"
#include "ui/ui.h"

namespace qz::hud {

// One kill-feed row: the names with their sides (0 red, anything else blue), the kill's tag
// (empty for none), the weapon item (0 or less: no picture), a headshot, and whether the local
// player is in it.
struct FeedRow {
    std::string killer, victim, tag;
    int64_t item = 0;
    uint32_t killer_team = 0, victim_team = 0;
    bool hs = false;
    bool mine = false;
};

// A kill-feed line as the session keeps it: killer "  >  " victim ["  (" tag ")"] ["  @" item].
struct FeedLine {
    std::string killer, victim, tag;
    bool hs = false;
    int64_t item = 0;
};

// None when the line has no "  >  ". The item is the number after the last "  @" (0 when it is
// not a whole signed decimal); the tag loses every trailing ")".
std::optional<FeedLine> parse_feed_w(std::string_view line);

struct MapAlly {
    float x = 0, z = 0, yaw = 0;
    bool dead = false;
};
struct MapFoe {
    std::string id;
    float x = 0, z = 0, yaw = 0;
    bool shot = false; // fired this frame
};
struct MapLabel {
    std::string text;
    float x = 0, z = 0;
    bool red = false;
};

// The minimap of a frame: team mates, enemies (only those that fired lately are drawn), labels,
// the map directory that names picture and calibration, and the own place and heading.
struct Minimap {
    std::vector<MapAlly> allies;
    std::vector<MapFoe> foes;
    std::vector<MapLabel> labels;
    std::string dir;
    float x = 0, z = 0, yaw = 0;
    bool no_me = false;
};

// One frame of the HUD as the match side sees it; read only by the drawing.
struct HudView {
    std::optional<int64_t> clock; // none: seconds since the HUD's first draw
    std::optional<std::pair<uint64_t, uint64_t>> counts;
    float counts_alpha = 1;
    std::optional<Minimap> minimap;
    std::optional<float> bomb; // seconds left of a planted bomb
    std::string weapon;
    std::vector<FeedRow> feed; // oldest first
    int64_t score_red = 0, score_blue = 0;
    int64_t goal = 0; // below 1: infinity
    Cor clock_rgba{1, 1, 1, 1};
    std::optional<std::pair<uint32_t, uint32_t>> ammo; // magazine, reserve
    float hp = 100, hp_max = 100;
    int32_t kills = 0, deaths = 0, assists = 0;
    uint32_t team = 0; // 1: the shown player is on the right (blue) side
    bool c4 = false;
    bool rounds = false;
    bool spectating = false;
};

// The two names of a feed row as drawn at `size` pixels: while both together are wider than
// `max`, the wider (the victim when strictly wider) loses its last character to "…"; a name
// down to one character is not cut further.
std::pair<std::string, std::string> encurta_nomes(text::Font& f, std::string_view killer,
                                                  std::string_view victim, float size, float max);

// The planted bomb's countdown for `t` seconds left: "mm:ss:cc", or "ss:cc" under a minute,
// white, blinking red below 10 s.
std::pair<std::string, Cor> texto_bomba(float t);

// The health bar's filled share: hp / hp_max within [0, 1], and 0 when hp_max is not above 0
// or the share is not a number.
float fracao_vida(float hp, float hp_max);

// One slanted team gauge of 12 rows by 10 cells (and, for the red one, a light tip per row)
// over (x, y, w, h) pixels; the red one leans in on the right, the blue one on the left.
void trap(std::vector<ui::Quad>& out, bool red, float x, float y, float w, float h);

} // namespace qz::hud
