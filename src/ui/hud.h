// HUD state: its textures by key (made by the resource thread, uploaded by the frame), the quad
// commands of the current frame and the interface scale. Main thread; the resource thread
// shares nothing but the image channel and the nick palette. `flush` turns the frame's quads
// into sprite batches; the renderer draws them.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "base/chan.h"
#include "base/res.h"
#include "base/unica.h"
#include "ui/hud_lista.h"
#include "ui/painel.h"

namespace qz::asset {
class Assets;
}

namespace qz::hud {

// Interface scale of the 2D drawing code; set by every frame.
inline std::atomic<float> DPR{1.0f};

// The colours of the nicks by colour number, from the first palette the process loaded.
inline Unica<std::vector<Cor>> NICK_PALETTE;

// A decoded picture for a texture key: RGBA8, rows top first, w * h * 4 bytes.
struct ImageMsg {
    std::string key;
    uint32_t w = 0, h = 0;
    Bytes px;
};

// A minimap's calibration for its map directory: factor, centre x, centre y.
struct Cal {
    std::string key;
    std::array<float, 3> v{};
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

// One announcement of a kill of the local player's: the bonus percentages shown one by one
// beside its banner, the banner's message number (0..59; a value with the top bit set: no
// banner), the kill mark's kind (top bit set: no mark) and the number written on the settled
// mark when it is 2 or more.
struct CkItem {
    std::vector<uint32_t> bonuses;
    uint32_t kind = UINT32_MAX;
    uint32_t flags = UINT32_MAX;
    uint32_t count = 0;
};

// A kill mark on screen: its kind and number, size, alpha (0..255), centre (pixels) and
// animation state (0 new, 1 appearing, 2 flying down, 3 growing at the row, 4 shrinking to size,
// 5 settled).
struct CkMark {
    uint32_t mark_kind = 0;
    uint32_t count = 0;
    float w = 0, h = 0;
    float alpha = 0;
    float cx = 0, cy = 0;
    uint8_t state = 0;
};

// The flash behind a new mark: alpha (0..255), size and centre in pixels.
struct CkFlash {
    float alpha = 0, w = 0, h = 0, cx = 0, cy = 0;
};

// A loaded texture: its sprite index in the renderer and its size in pixels.
struct Tex {
    uint32_t i = 0;
    uint32_t w = 0, h = 0;
};

// Keys looked up by view without building a string.
struct HashTexto {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V> using PorChave = std::unordered_map<std::string, V, HashTexto, std::equal_to<>>;
using Chaves = std::unordered_set<std::string, HashTexto, std::equal_to<>>;

// The renderer's side of a flush: uploads the pictures (in order) after deleting the sprite
// textures `soltas`, and answers each picture's sprite index (`sem_textura` for one it could
// not take). The game wires it to the renderer's upload; tests to a stand-in.
inline constexpr uint32_t sem_textura = UINT32_MAX;
using Subidor = std::function<std::vector<uint32_t>(std::span<const ImageMsg> imagens,
                                                    std::span<const uint32_t> soltas)>;

// A picture fetch of the on-demand loaders: the bytes of one picture through the worker's own
// store (decoded by the worker), or why there are none.
using Procura = std::function<Res<Bytes>(asset::Assets& store)>;

// The queue of the on-demand picture loaders, shared with their workers (carregadores.cpp).
struct Fila;

// The texture of the HUD atlas that rotated quads take their rectangle from.
inline constexpr std::string_view atlas_hud = "/static/v37/atlas/hud.png";

struct Hud {
    std::optional<Aviso> notice; // the notice line, shown from its instant on
    std::optional<Aviso> toast;  // the short message, shown from its start
    // When the match HUD first drew (monotonic seconds): its fallback clock. The menu side
    // clears it, so the next match starts it again.
    std::optional<double> first_draw;
    Sender<ImageMsg> img_tx;
    Chaves wanted; // requested from a loader or generated here: never again
    std::string cache_dir;
    Receiver<ImageMsg> img_rx;
    PorChave<Tex> tex;
    std::vector<Quad> quads; // this frame's, in drawing order
    // Batches a frame did not need, kept with their storage for a frame that needs more (a
    // touch that shows the stick), so that such a frame allocates nothing.
    std::vector<ui::Lote> lotes_livres;
    Receiver<Cal> cal_rx;
    Sender<Cal> cal_tx;
    PorChave<std::array<float, 3>> cal;
    // Sprite textures this HUD no longer names (a picture replaced, or the HUD this one
    // replaced): the next flush has the renderer delete them.
    std::vector<uint32_t> soltas;
    std::shared_ptr<Fila> fila; // made by the first on-demand request
    // The keys of the quads a flush took, kept with their storage for the next frame's quads,
    // so that a steady frame allocates nothing (`chave`).
    std::vector<std::string> chaves_livres;

    // ---- The match overlay's own state (painel.cpp, minimapa.cpp), afresh with every HUD ----
    double last_draw = 0; // monotonic seconds of the previous draw
    float last_hp = 100;  // health the previous draw showed
    float blood = 0;      // strength of the blood at the last hit
    float blood_age = 9;  // seconds since that hit: no blood before the first
    // Hit-marker countdown: the game loop sets 26 when a shot of the local player hits.
    float hit = 0;
    // Seconds each enemy stays on the minimap after it fired; timers only run down.
    PorChave<float> reveal;
    Retangulo mini_rect{}; // the minimap's window in pixels, its map quads' clip

    // ---- Announcement banners and kill marks (anuncio.cpp) ----
    std::deque<CkItem> ann_in;    // pushed by the kill announcements
    std::deque<CkItem> ann_queue; // waiting for their banner
    std::optional<CkItem> banner; // the one shown
    float banner_time = 0;        // seconds of full display left
    float banner_alpha = 0;
    float banner_scale = 1;
    uint32_t bonus_shown = 0;  // index of the last revealed bonus
    float bonus_step = 0;      // seconds until the next bonus shows
    bool banner_free = true;   // no banner shown or waiting
    bool mark_free = true;     // no mark flying in
    std::vector<CkMark> marks; // at most 9, oldest first
    uint32_t marks_settled = 0;
    CkFlash flash;

    // ---- Queue operations; "loaded" means `tex` holds the key ----
    // Canvas arguments map (x, y) to (ox + s x, s y) and (w, h) to (s w, s h).

    // The whole picture over a canvas rectangle; nothing while not loaded.
    void sp(std::string_view key, Cor c, float ox, float s, float x, float y, float w, float h);
    // The whole picture over a rectangle in pixels; nothing while not loaded.
    void sp_abs(std::string_view key, Cor c, float x, float y, float w, float h);
    // The rectangle `src` (picture pixels: x, y, w, h) of `key`; nothing while not loaded.
    void sub(std::string_view key, std::array<float, 4> src, Cor c, float x, float y, float w,
             float h);
    // A rectangle of the HUD atlas turned `angulo` radians clockwise about (cx, cy).
    void rot(std::array<float, 4> src, Cor c, float cx, float cy, float w, float h, float angulo);
    // A white triangle of three canvas points.
    void tri(Ponto a, Ponto b, Ponto p3, Cor c, float ox, float s);
    // A white rectangle shaded from `topo` at its top to `base` at its bottom, in eight strips.
    void grad(Cor topo, Cor base, float x, float y, float w, float h);
    // The rectangle's four edges, `t` pixels thick, inside it.
    void borda(Cor c, float x, float y, float w, float h, float t);
    // `valor` (a negative one as 0) in the digit pictures of `fonte`, right-aligned on the slots
    // `xs` (canvas x); leading digits beyond the slots are dropped, at most four drawn.
    void num(std::string_view fonte, std::span<const float> xs, int64_t valor, Cor c, float ox,
             float s, float y, float w, float h);
    // The picture `key` (whole, or its rectangle `src`) in pixels; a picture not loaded is
    // requested once, under its key as its server path.
    void pic(std::string_view key, std::optional<std::array<float, 4>> src, Cor c, float x, float y,
             float w, float h);
    void pic(std::string_view key, Cor c, float x, float y, float w, float h) {
        pic(key, std::nullopt, c, x, y, w, h);
    }
    // The size of a loaded picture; none, and the picture requested once, while not loaded.
    std::optional<std::array<float, 2>> pic_size(std::string_view key);
    // ---- On-demand pictures (carregadores.cpp). A key is asked once per HUD, and only while
    // the HUD has taken fewer than settings::hud_chaves_max keys; failures are silent, the key
    // stays a missing picture until the HUD is rebuilt. The fetches queue to at most
    // settings::hud_pedidos_max workers of this HUD; a HUD without `cache_dir` fetches
    // nothing. ----

    // The static file `path` (under the HUD folder unless it begins with "/") under `key`.
    // Keys of generated textures ("gen:", "ico:") and of the loaders below are not fetched.
    void want(std::string_view key, std::string_view path);
    // The scope picture `name` + ".png" of the HUD folder; answers its key (empty for a name
    // that may not enter a path: nothing is asked).
    std::string scope(std::string_view name);
    // The minimap of map directory `dir`: its calibration into `cal` under `dir`, then its
    // picture under "mm:" + dir; neither when the description or the picture fails.
    void want_map(std::string_view dir);
    // A picture that `fetch` gives, under `key`.
    void want_with(std::string_view key, Procura fetch);
    // The picture of weapon item `id` ("/rml/items/<id>.png"): its key, asked once; empty for
    // an id that may not enter a path.
    std::string item(std::string_view id);
    // `key` in a string from the kept ones (a new one only while there are none).
    std::string chave(std::string_view key);
    // A quad queued as it is (the overlay's clipped quads).
    void quad(Quad q);

    // The key of the ring texture of thickness `t` (a fraction of the radius): "gen:ring" and
    // N = round(clamp(t, 0.005, 0.5) 200). The first call of a key makes the texture at once
    // and sends it; it is drawable from the next flush.
    std::string ring_key(float t);

    // Once per frame: the pictures that arrived go to the renderer through `sobe` (with the
    // textures no longer named), the calibrations are taken, and the queued quads become
    // sprite batches, in queue order, one per run of quads with one key and one clip; quads of
    // keys not loaded are dropped. `lotes` is replaced by them (its storage reused). `w`, `h`:
    // the framebuffer in pixels.
    void flush(const Subidor& sobe, int w, int h, std::vector<ui::Lote>& lotes);

    // The in-match overlay of one frame: health, counters, minimap, ammunition, team panels,
    // scores, goal, clock, bomb timer, kill feed, hit marker and announcements, as quads on
    // this HUD's list and colour and text quads on `u` (texts need its font). Pictures not
    // loaded are skipped.
    void draw(ui::Ui& u, const HudView& v);
    // Its steps with files of their own; `s` is the design canvas's scale, `dt` the frame time.
    void desenha_minimapa(ui::Ui& u, const Minimap& m, float s, float dt);
    void desenha_feed(ui::Ui& u, std::span<const FeedRow> rows, float s);
    // The last step: takes one announcement when neither a banner nor a mark is under way,
    // then draws the banner with its "+N%" entries, the kill marks and the flash behind a new
    // one, all moved on by `dt` seconds.
    void anuncios(ui::Ui& u, float dt);
    // Forgets every announcement: queues, banner and marks (the local player was killed).
    void ann_reset();

    // The chat lines in the lower left (oldest first in `lines`): those younger than 8.6 s, the
    // newest 8 of them, fading out from 8 s; a line stamped ahead of the clock counts as new.
    // They stack upwards from `base` when `com_base`, else from H - 120 DPR.
    void chat(ui::Ui& u, const std::deque<ChatLine>& lines, bool com_base, float base);

    // The sprite indices this HUD names: a HUD that replaces it hands them on (`soltas`).
    std::vector<uint32_t> indices() const;

    // Starts the resource thread over `cache_dir`.
    static Hud novo(const std::string& cache_dir);
};

// The minimap of one map directory as the description file "minimap/minfo.json" gives it: the
// picture's name (a safe path component) and the calibration (baked / max(scale, 0.001), cx,
// cy). An error when the file is not a JSON object, the directory has no entry, or the entry
// names no usable picture.
struct Minimapa {
    std::string img;
    std::array<float, 3> cal{};
};
Res<Minimapa> minimapa(ByteView minfo, std::string_view dir);

// The loading picture of `map` for team `team`: the map's own ("World/<map>/Images_NoText/
// Load_<map>_<Blue for team 1, else Red>.q8i", a "tex" asset), else the row of
// settings::carga_figuras. A map name that may not enter a path gives nothing.
Procura figura_carga(std::string map, int64_t team);

// The announcer's sounds by the number the interface gives them (the first ten are the
// announcement kinds; the last is the revenge effect), and their paths in that order. The match
// start warms them all.
inline constexpr std::array<std::string_view, 11> ann_nomes = {
    "mv_ann_chain_killer",     "mv_ann_masskill",       "mv_ann_double_kill",
    "mv_ann_chain_stopper",    "mv_ann_triple_kill",    "mv_ann_headshot",
    "mv_ann_chain_slugger",    "mv_ann_piercing",       "mv_ann_chain_headshot",
    "mv_ann_helmetprotection", "ui_hud_revenge_effect",
};
std::vector<std::string> ann_files();

} // namespace qz::hud
