// The first-person dinosaur: which clip the rig plays and its skin drawn around the camera
// pivot.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "sim/dino/dino.h"

namespace qz::dino {

void Rig::update(uint8_t k, const Asset& dados, const anim::Skeleton& skel, bool movendo,
                 bool atacando, uint8_t ataque, float dt) {
    const Tipo& t = tipo(k);
    const std::string_view base = atacando  ? t.clipes1[ataque > 1 ? 1 : ataque]
                                  : movendo ? std::string_view("Move_AttackIdle")
                                            : std::string_view("AttackIdle");
    std::string pedido = "/";
    pedido += base;
    pedido += ".q8a";
    if (pedido != nome) {
        anim::ClipRef c = bots::Clips::find(dados.clipes1, pedido);
        if (!c) c = bots::Clips::find(dados.clipes1, "/AttackIdle.q8a");
        if (c) {
            // Kept under the name asked for, so the next frame sees it as current and the
            // stand-in plays on instead of restarting.
            bound = anim::Bound(std::move(c), skel);
            duracao = bound.duration;
            nome = std::move(pedido);
            tempo = 0;
        }
    }
    if (std::isfinite(dt)) tempo += dt;
    float amostra = 0;
    if (bound.clip && duracao > 0 && std::isfinite(tempo)) {
        amostra = std::fmod(tempo, duracao);
        if (amostra < 0) amostra += duracao;
    }
    static const glm::mat4 em_pe =
        glm::rotate(glm::mat4(1.f), glm::radians(-90.f), glm::vec3(1, 0, 0));
    anim::pose(skel, em_pe, bound.clip ? &bound : nullptr, amostra, mundo);
    glm::vec3 pivo(0.f, dados.olho, 0.f);
    if (const auto b = skel.find("Pivot_Camera"); b && static_cast<size_t>(*b) < mundo.size())
        pivo = glm::vec3(mundo[static_cast<size_t>(*b)][3]);
    const glm::mat4 T = glm::translate(glm::mat4(1.f), -(pivo + t.deslocamento));
    skin.resize(mundo.size());
    for (size_t i = 0; i < mundo.size(); ++i)
        skin[i] = T * mundo[i] * (i < skel.inv_binds.size() ? skel.inv_binds[i] : glm::mat4(1.f));
}

} // namespace qz::dino
