// HUD state: its textures by key (sent by the resource thread, uploaded by the frame), the
// quad commands of the current frame and the interface scale. Main thread; the resource thread
// shares nothing but the image channel. Drawing the HUD is the interface pass's.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "base/chan.h"
#include "ui/hud_lista.h"

namespace qz::hud {

// Interface scale of the 2D drawing code; set by every frame.
inline std::atomic<float> DPR{1.0f};

struct ImageMsg {
    std::string key;
    uint32_t w = 0, h = 0;
    Bytes px; // RGBA8
};

struct Cal {
    std::string key;
};

// A text the HUD shows from an instant on (monotonic seconds).
struct Aviso {
    std::string text;
    double at = 0;
};

// One line of the match chat as the session keeps it.
struct ChatLine {
    std::string nick;
    std::string text;
    double at = 0;     // arrival, monotonic seconds
    int32_t team = -1; // -1 for a line of the system (a server error)
    bool team_only = false;
};

struct Hud {
    std::optional<Aviso> notice; // the notice line, shown from its instant on
    std::optional<Aviso> toast;  // the short message, shown from its start
    Sender<ImageMsg> img_tx;
    Receiver<ImageMsg> img_rx;
    Receiver<Cal> cal_rx;
    Sender<Cal> cal_tx;
    std::unordered_set<std::string> wanted;
    std::unordered_map<std::string, uint32_t> tex; // key to sprite texture index
    std::string cache_dir;
    // This frame's image quads, in drawing order, and the sizes of the images loaded so far.
    std::vector<Quad> quads;
    std::unordered_map<std::string, std::array<uint32_t, 2>> tamanhos;

    // A quad of the whole image `key` tinted `c` (pixels); the HUD loads images by their key.
    void pic(std::string_view key, Cor c, float x, float y, float w, float h);
    // The rectangle `src` (image pixels: x, y, w, h) of the atlas image `key`.
    void sub(std::string_view key, std::array<float, 4> src, Cor c, float x, float y, float w,
             float h);
    // A white quad shaded from `topo` at its top to `base` at its bottom.
    void grad(Cor topo, Cor base, float x, float y, float w, float h);
    // The rectangle's four edges, `t` pixels thick, inside it.
    void borda(Cor c, float x, float y, float w, float h, float t);
    void quad(Quad q);
    // The size of a loaded image; none while it is not loaded.
    std::optional<std::array<uint32_t, 2>> pic_size(std::string_view key) const;

    // Starts the resource thread over `cache_dir`.
    static Hud novo(const std::string& cache_dir);
};

// The announcer's sound paths, in the order the interface numbers them (the first ten by index;
// the last is the revenge effect). The match start warms them all.
std::vector<std::string> ann_files();

} // namespace qz::hud
