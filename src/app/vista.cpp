// The first-person view of the match: made for the weapon in hand by the loadout operations,
// advanced every frame in match by the local player's step and handed to the picture over the
// world: the arms and the weapon in hand, mirrored for left-handed play and turned by the part
// of the recoil kick the camera does not take. Main thread; no GL here.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "app/camera.h"
#include "gfx/gpu.h"

namespace qz::app {

void App::fp_pass(gfx::Quadro& q) {
    if (!q.camera) return;
    // The own view: alive, with a posed view and a body; a weapon that hides when zoomed
    // leaves the zoomed picture to its scope.
    const bool vivo = online ? !online->dead : hp > 0;
    // A dead player watching another in first person sees that player's view.
    if (!vivo && online && fp_vigiado(q)) return;
    if (!vivo || !fp || fp->arms_pose.empty() || !player) return;
    if (mira.scope_level != 0 && fp->ws.zoom_hide) return;

    // Left-handed play mirrors the view (the renderer turns the front faces with it): the
    // saved hand, else the web option.
    const bool esquerda = opcoes.mao ? *opcoes.mao : web_opt().leftHand;
    glm::mat4 m = camera::projecao_1p(half_fov, aspect);
    if (esquerda) m = m * glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1));
    // The camera takes the weapon's "camSync" share of the kick; the arms show the rest.
    const bool na_mao = slot >= 0 && static_cast<size_t>(slot) < slots.size();
    const float sync = na_mao ? slots[static_cast<size_t>(slot)].cam_sync : 1.0f;
    const float angulo = mira.kick * camera::grau * (1.0f - sync);
    if (std::isfinite(angulo) && angulo != 0.0f) m = glm::rotate(m, angulo, glm::vec3(1, 0, 0));
    fp_mat = m;

    // The list lives in the App so that a steady frame allocates nothing.
    fp_figs.clear();
    if (extra_slot_a) fp_figs.push_back({*extra_slot_a, fp->arms_skin});
    // The model of the weapon in hand. The first slot (and none in hand, whose view shows the
    // default weapon) falls back to the default weapon's model; another slot without a model
    // shows none.
    const bool tem = slot >= 0 && static_cast<size_t>(slot) < slot_models.size();
    // Pointed at, not copied: GCC 12 at -Os took a copied optional for one that may be read
    // uninitialised.
    const std::optional<uint32_t>* arma = tem ? &slot_models[static_cast<size_t>(slot)] : nullptr;
    if ((!arma || !*arma) && slot <= 0) arma = &extra_slot_b;
    if (arma && *arma) {
        // A weapon model without a skeleton in the kit is drawn whole with the weapon matrix.
        if (fp->kit && fp->kit->weapon_skel && !fp->weapon_skin.empty())
            fp_figs.push_back({**arma, fp->weapon_skin});
        else
            fp_figs.push_back({**arma, std::span(&fp->wpn_mat, 1)});
    }
    q.primeira = gfx::PrimeiraPessoa{.m = fp_mat, .figuras = fp_figs, .espelho = esquerda};
}

} // namespace qz::app
