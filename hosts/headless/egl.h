// The headless drawable: an EGL surfaceless context on Mesa and an offscreen colour
// renderbuffer in place of a window's layer, with a clock the runner sets and PNG read-back.
// Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/controlador.h"
#include "common/imagem.h"

namespace qz::host {

// Largest drawable side the runner allocates (a typo in a size must not ask for gigabytes).
inline constexpr double lado_max = 16384;

class VistaEgl : public Vista {
  public:
    VistaEgl(Tamanho t, double escala) : tam(t), esc(escala) {}
    ~VistaEgl() override;

    bool tem_janela() override { return true; }
    Tamanho tamanho() override { return tam; }
    double escala() override { return esc; }
    bool cria_contexto(int versao) override;
    bool torna_atual() override;
    bool aloca_cor() override;
    void apresenta() override;
    void solta_contexto() override;
    double agora() override { return relogio; }
    Som som() override;
    std::optional<ErroSom> som_ativa() override { return std::nullopt; }

    // The colour renderbuffer as it stands (the bound framebuffer's first attachment).
    Imagem le() const;

    Tamanho tam;
    double esc = 1;
    double relogio = 0;
    // Called after every present, with the controller's frame count readable by the caller.
    std::function<void()> apresentou;
    int versao() const { return versao_; }

  private:
    // Waits for the frame in flight to be drawn and drops its fence.
    void espera_cerca();

    void* ctx_ = nullptr;   // EGLContext
    void* cerca_ = nullptr; // GLsync of the frame in flight (ES 3)
    int versao_ = 0;
    int32_t w_ = 0, h_ = 0;
};

} // namespace qz::host
