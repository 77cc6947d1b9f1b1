// Third-person bodies of bots and remote players: which lower-body clip (stance, gait and
// direction, jumps, death) and upper-body clip (weapon pose and actions) to play, and the pose
// that blends them per bone with the aim pitch spread over the spine. Main thread. Moving the
// character and deciding when it shoots or dies belong to its owner.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "content/anim.h"

namespace qz::bots {

// The third-person clip set of a body kind: lower body, upper body and death clips, in load
// order. Clip names carry the asset extension ".q8a".
struct Clips {
    std::vector<anim::ClipRef> low;
    std::vector<anim::ClipRef> up;
    std::vector<anim::ClipRef> death;

    // First clip whose name ends with `name`, ignoring ASCII case.
    static anim::ClipRef find(std::span<const anim::ClipRef> list, std::string_view name);
};

struct Body {
    anim::Layer lower; // stance, locomotion, jumps; the only layer while dead
    anim::Layer upper; // weapon pose and actions
    float land = 0.f;  // seconds of landing animation left
    bool in_air = false;
    bool dead = false;

    // Starts the upper-body clip at `path` ("<weapon folder>/Common/Up_Attack.q8a"), or a
    // stand-in when the folder lacks it, under the requested name. `force` replays a clip
    // that is already current and plays it once instead of looping.
    void set_up(const Clips& clips, std::string_view path, bool force, const anim::Skeleton& skel);
    // Chooses and advances both layers. `forward` is negative when moving forward.
    void animate(const Clips& clips, const anim::Skeleton& skel, bool running, bool crouching,
                 bool grounded, std::string_view wclass, float strafe, float forward, float dt);
    // World bone matrices at `pos` facing `yaw`, the spine bent by `pitch`; `extra` twists are
    // applied before the spine's. Reuses out's storage.
    void pose(const anim::Skeleton& skel, glm::vec3 pos, std::span<const anim::Twist> extra,
              std::vector<glm::mat4>& out, float yaw, float pitch);
    // Plays a death clip chosen by the attacker's side and `kind` letter ("stand_death" +
    // side + kind, `rnd` picking among variants); only the lower layer plays afterwards.
    void die(const Clips& clips, const anim::Skeleton& skel, std::optional<glm::vec3> attacker,
             char kind, uint32_t rnd, float x, float z, float yaw);
    // Back to life: both layers cleared, no landing, no death.
    void revive();
    // Binds every clip of `clips` to `skel` and readies the layers' clip records, so that
    // the body's animation allocates nothing from then on (a frame of many bodies switching
    // clips stays off the heap). Optional: a clip first played later is bound then.
    void prepara(const Clips& clips, const anim::Skeleton& skel);

  private:
    std::vector<anim::Twist> twists_; // reused by pose
    std::string low_name_, up_path_;  // reused by animate: clip names are built every frame
    // Clips bound to the body's skeleton, by clip; emptied when the skeleton changes.
    std::vector<std::pair<const anim::Clip*, anim::Bound>> ligados_;
    const anim::Skeleton* skel_ = nullptr;
    const anim::Bound& ligado(const anim::ClipRef& c, const anim::Skeleton& skel);
};

} // namespace qz::bots
