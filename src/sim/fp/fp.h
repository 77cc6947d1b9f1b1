// The first-person view (`Fp`): the local player's arms and weapon for the weapon in hand. It
// turns the frame's input word into draws, shots, reloads, bolt steps, swings, throws and
// extension switches on its own clock, keeps the ammunition, queues the kit's sounds and poses
// the arms, weapon and left-hand weapon in view space. Main thread, one value per drawn weapon;
// it draws nothing and plays no sound itself: the game loop reads its matrices and `snd_due`.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "content/anim.h"
#include "content/itens.h"
#include "content/weapon/weapon.h"
#include "sim/fp/kit.h"

namespace qz::chara {
struct CharaData;
}

namespace qz::fp {

// Bits of the input word that `Fp::update` reads (bit 0 of bytes 0 to 4).
inline constexpr uint64_t movendo = 1ull << 0;
inline constexpr uint64_t no_chao = 1ull << 8;
inline constexpr uint64_t fogo = 1ull << 16;
inline constexpr uint64_t golpe = 1ull << 24;
inline constexpr uint64_t recarga = 1ull << 32;

// The weapon state that accompanies an arms action ("stab" -> "secondary", "fireB" -> "fire";
// an unknown action -> "idle").
std::string_view wstate(std::string_view acao);

// Arm clips of the older asset layout, picked by their file names for the weapon's class.
Clipes legacy_arms(const weapon::WStats& ws, std::span<const anim::ClipRef> clips);
// Weapon clips of the older asset layout, picked by the last component of their names.
Clipes legacy_weapon(std::span<const anim::ClipRef> clips, bool female);
// The arms' weapon anchors, named by strings made once: a name built for each look-up would
// allocate in every frame (they are longer than a short string).
const std::string& ancora_direita();
const std::string& ancora_esquerda();

// Clips bound to skeletons for the first-person views of one match, kept as the bots keep
// theirs: a view finds each binding made already, so an animation change or a weapon change
// binds nothing. An entry holds its clip; the skeletons are the match's (its arms and the kits'
// weapon skeletons), which outlive the views. Main thread.
class Ligados {
  public:
    // The binding of `c` to `s`, made at the first request.
    const anim::Bound& liga(const anim::ClipRef& c, const anim::Skeleton& s);
    // Binds every clip of `kit` (arm clips to `arms`, weapon clips to the kit's skeletons) and
    // gives the longest state name among them.
    size_t prepara(const Kit& kit, const anim::Skeleton& arms);

  private:
    struct Entrada {
        const anim::Clip* clip;
        const anim::Skeleton* skel;
        anim::Bound bound;
    };
    std::deque<Entrada> v_; // references stay valid as it grows
};

struct Fp {
    // Times on the view's own clock; a time that can be "none" holds -1.
    glm::mat4 wpn_mat{1.f};
    glm::mat4 left_mat{1.f};
    std::optional<std::pair<std::string, float>> dev; // QZ_FP: action name and seconds
    std::string_view act = "idle";
    std::string_view bolt_clip = "bolt"; // "bolt" or "fireBolt"
    uint32_t neck_ok = 0;
    glm::vec3 neck{0.f}; // neck plus view offset, valid with neck_ok
    KitRef kit;
    itens::Fx fx;
    uint32_t ext_loaded = 0;
    uint32_t ext_mag = 0;
    anim::Layer arms_layer, weapon_layer, left_layer, lweapon_layer;
    std::optional<std::string> tp_clip; // third-person upper-body clip of the last action
    weapon::WStats ws;
    std::vector<glm::mat4> arms_skin, weapon_skin, left_skin;
    std::vector<glm::mat4> arms_pose, weapon_pose, left_pose;
    // Timed sounds and the sounds that came due: views of the kit's sound names (the view
    // holds its kit), so that queueing them allocates nothing.
    std::vector<std::pair<float, std::string_view>> snd_queue;
    std::vector<std::string> snd_names;
    std::vector<std::string_view> snd_due; // appended by update, drained by the game loop
    float now = 0;
    float next_fire = 0;
    float ready_at = 0;
    uint32_t ammo = 0;
    uint32_t reserve = 0;
    float busy = 0; // seconds left of the running reload step
    uint32_t mag = 1;
    float interval = 0.1f;
    float bolt_in = -1;
    uint32_t ext_reserve = 0;
    uint32_t burst_left = 0;
    float burst_next = 0;
    float dry_next = 0;
    float bolt_end = 0;
    float empty_check = -1;
    float left_idle_at = -1;
    uint32_t shots = 1;
    float bolt_mid = -1;
    uint32_t bayonet_hit = 0;
    float bayonet_damage = 0, bayonet_range = 0;

    bool once = false;
    bool auto_ = false;
    bool held = false;
    bool reload_started = false; // latched; the game loop clears it
    bool draw_pending = true;
    bool left_hand = false;
    bool pin_pulled = false;
    bool shell_active = false, shell_loading = false, shell_from_empty = false;
    bool ready_done = false;
    bool dev_done = false;
    bool ext_on = false;
    bool ext_fired = false;
    bool planting = false; // set by the game loop
    bool heavy_melee = false;
    bool dry_click = false;
    bool cycle_event = false; // latched
    bool alt_hand = false;
    bool rearm_quiet = false;    // set by the game loop: the next draw shows idle
    bool bolt_mid_event = false; // latched

    // A view of `ws` without a kit, about to draw. Reads QZ_FP ("name" or "name:seconds") and
    // takes a snapshot of the item effects.
    static Fp novo(const weapon::WStats& ws);
    // The view with `kit` attached (null detaches it); its sound names are the kit's, in the
    // kit's state order. Layers, ammunition and clocks carry over; sounds queued from another
    // kit are dropped (they view its texts).
    static Fp with_kit(Fp v, KitRef kit);
    // This view made the fresh view of `ws` with `kit` that `with_kit(novo(ws), kit)` gives,
    // on its own storage: the layers' clip records, the pose and sound lists and the weapon's
    // texts are kept, so that a slot's view taken again allocates nothing. With the kit it had,
    // the sound names it listed are not listed again (the game loop warmed them).
    void recomeca(const weapon::WStats& ws, KitRef kit);
    // Sizes the layers and lists for the kit's clips on `arms` and binds every clip of the kit,
    // so that the frames that play them allocate nothing.
    void prepara(const chara::CharaData& arms);
    // The bindings this view plays from (shared by the views of a match; made when absent).
    std::shared_ptr<Ligados> ligados;

    // ---- Actions (acoes.cpp) ----
    // Plays action `n` on the arms, its weapon state on the weapon (and the left weapon), and
    // queues the state's sounds; gives the arms clip's duration, 0 when nothing played.
    float play(std::string_view n, bool once, const chara::CharaData& arms, float speed);
    static anim::ClipRef aclip(const KitRef& kit, bool ext_on, std::string_view n);
    static float dur(const KitRef& kit, bool ext_on, std::string_view n);
    static bool has(const KitRef& kit, bool ext_on, std::string_view n);
    void lwplay(std::string_view estado, bool once);
    void left_play(std::string_view n, bool once, const chara::CharaData& arms);
    bool shoot(const chara::CharaData& arms);
    void reload(const chara::CharaData& arms);
    void shell_reload(const chara::CharaData& arms, bool starting);
    bool melee(const chara::CharaData& arms, bool heavy);
    void toggle_ext(const chara::CharaData& arms);

    // One frame: input word `in` (bits above), `dt` seconds. `clips` are the loose arm clips a
    // view without a kit builds its stand-in kit from; `offset` moves the neck (the camera).
    // True when an attack (shot, swing, throw, extension strike) happened.
    bool update(std::span<const anim::ClipRef> clips, const chara::CharaData& arms,
                const glm::vec3& offset, uint64_t in, float dt);

    // The matrices of the last update's layers (pose.cpp): arms, weapon and left weapon in view
    // space, the neck (origin of view space) and the weapon matrices.
    void matrizes(const chara::CharaData& arms, const glm::vec3& offset);

  private:
    const anim::Bound& liga(const anim::ClipRef& c, const anim::Skeleton& s);
    void inicia_(const weapon::WStats& ws);
    void lista_sons_(KitRef kit);
    float velocidade_recarga() const;
    void passo_tiro_mantido(const chara::CharaData& arms, bool& ataque);
    void rajada(uint32_t antes);
};

} // namespace qz::fp
