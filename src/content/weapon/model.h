// Weapon models: a weapon's compressed model with its skin and the attachments the player
// fitted, turned into a skinned model (`chara::CharaData`) that the renderer uploads like a
// character; the mounts of the fitted attachments (`accs`) and the process-wide values the
// weapon loaders share (`MEUS_ACC`, `LEVE`). Loader threads; uploads nothing (gfx does).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "base/json.h"
#include "base/res.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "content/weapon/weapon.h"

namespace qz::asset {
class Assets;
}

namespace qz::weapon {

// ---- Fitted attachments (acc.cpp) ----

// One attachment to fit onto a weapon model.
struct AccMount {
    std::string path; // the attachment's model
    Swaps swaps;      // its own skin, keys as the catalog writes them
    glm::vec3 offset{0.0f};
    glm::vec3 rot{0.0f}; // degrees about x, y and z
    glm::vec3 scale{1.0f};
    bool front = false; // the front slot's: hangs on the effect bone, unrotated
};

// The local player's equipment object, behind its lock. The world loader replaces it when a
// match loads; the weapon loaders read it while they build a weapon's mounts.
class Equipamento {
  public:
    // Runs f(std::optional<Json>&) with the lock held and gives what f gives.
    template <class F> decltype(auto) com(F&& f) {
        std::lock_guard lk(mu_);
        return f(v_);
    }

  private:
    std::mutex mu_;
    std::optional<Json> v_; // empty until the first match load
};
extern Equipamento MEUS_ACC;

// The mounts of the attachments `equip` names in the slots "AccF", "AccS", "AccT" (in that
// order), placed by row "tab" of the attachment catalog `cat` ("accessories.json") at the
// weapon's column. An attachment of another slot, without a whole "tab" of 0 or more, or
// without a text "path" is left out; a placement that is not nine elements gives the defaults,
// and an element that is not a number within the float range keeps its own.
std::vector<AccMount> accs(const Json& equip, const Json& cat, int64_t column);

// ---- Weapon models (model.cpp) ----

// The light-quality choice of the match being loaded: set on the main thread before a load
// starts; light quality draws a part's own second texture instead of its skin's reflection
// mask.
extern std::atomic<bool> LEVE;

// An attachment's model with its mount.
struct Montado {
    AccMount m;
    qzm::Qzm modelo;
};

// The index of the first bone named "FXDummy" in any letter case, where attachments hang.
std::optional<size_t> fx_dummy(const qzm::Qzm& m);

// The weapon `arma` under skin `swaps` with the attachments `acc` (fitted only when the model
// has an "FXDummy" bone), `leve` as LEVE: skeleton, chunks, materials and the "FXDummy"
// anchor, without images. Never fails: what cannot be drawn is left out.
chara::CharaData monta(const qzm::Qzm& arma, const Swaps& swaps, std::span<const Montado> acc,
                       bool leve);

// Fetches the weapon model at `path` (kind "weapon"), its attachments (kind "mesh"; one that
// fails is logged as "acessorio {}: {}" and left out) and the textures of its materials at
// `tex_size` pixels, then without the size; a texture that fails is left out silently. The
// error is the store's or the model reader's text. Blocking; loader threads only.
Res<chara::CharaData> load_acc(asset::Assets& a, std::string_view path, const Swaps& swaps,
                               uint32_t tex_size, std::span<const AccMount> mounts);

} // namespace qz::weapon
