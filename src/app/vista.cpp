// The first-person view of the match: made for the weapon in hand by the loadout operations,
// advanced every frame in match by the local player's step and handed to the picture over the
// world. Main thread; no GL here.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "gfx/gpu.h"

namespace qz::app {
namespace {

// The first-person projection: the world camera's field of view and aspect, depth from 0.01 to
// 10, so that arms close to the eye are neither cut by the near plane nor fight the world's
// depth (the pass clears it anyway).
glm::mat4 projecao_1p(float fov_graus, float aspecto) {
    const float f = 1.0f / std::tan(fov_graus * 0.0174533f * 0.5f);
    glm::mat4 m(0.0f);
    m[0][0] = f / aspecto;
    m[1][1] = f;
    m[2][2] = -1.002f;
    m[2][3] = -1.0f;
    m[3][2] = -0.02002f;
    return m;
}

} // namespace

float App::fov_mundo() const {
    return match.contract ? match.contract->contrato.web.fov : 70.0f;
}

// Right-handed, without kick: the arms and the weapon in hand over the world.
void App::fp_pass(gfx::Quadro& q) {
    if (!q.camera || !fp || fp->arms_pose.empty() || !extra_slot_a) return;
    // The list lives in the App so that a steady frame allocates nothing.
    fp_figs.clear();
    fp_figs.push_back({*extra_slot_a, fp->arms_skin});
    // The slot in hand's model; with none in hand the view shows the default weapon, and so
    // does its model.
    const bool na_mao = slot >= 0 && static_cast<size_t>(slot) < slot_models.size();
    const std::optional<uint32_t> arma =
        na_mao ? slot_models[static_cast<size_t>(slot)] : extra_slot_b;
    if (arma) {
        // A weapon model without a skeleton in the kit is drawn whole with the weapon matrix.
        if (fp->kit && fp->kit->weapon_skel)
            fp_figs.push_back({*arma, fp->weapon_skin});
        else
            fp_figs.push_back({*arma, std::span(&fp->wpn_mat, 1)});
    }
    q.primeira = gfx::PrimeiraPessoa{
        .m = projecao_1p(fov_mundo(), static_cast<float>(std::max(q.w, 1)) /
                                          static_cast<float>(std::max(q.h, 1))),
        .figuras = fp_figs,
    };
}

} // namespace qz::app
