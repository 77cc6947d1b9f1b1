// The game view controller of the hosts: it owns the GL context and the framebuffer, starts
// the core once the drawable has a size, drives it once per display tick with the host's dt
// rules, forwards touches, pauses and resumes, keeps the audio output alive and stops the core
// at the end. Main thread only; the platform (a window, or the headless runner) supplies the
// drawable, the clock and the audio state through `Vista`, and calls the controller back.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diario.h"
#include "nucleo.h"

namespace qz::host {

struct Tamanho {
    double w = 0, h = 0;
    bool operator==(const Tamanho&) const = default;
};

// One motion sample: rotation rate (rad/s) and gravity (g), device axes.
struct Movimento {
    double rot[3] = {0, 0, 0};
    double grav[3] = {0, 0, 0};
};

enum class Orientacao { paisagem_esquerda, paisagem_direita };

// What the platform gives the controller. Sizes are in points; the drawable has
// tamanho() * escala() pixels.
class Vista {
  public:
    virtual ~Vista() = default;
    // Whether the view is on screen (a layout before that is ignored).
    virtual bool tem_janela() = 0;
    virtual Tamanho tamanho() = 0;
    virtual double escala() = 0;
    // Makes a GL ES context of major version `versao` (3, then 2); false when it cannot.
    virtual bool cria_contexto(int versao) = 0;
    virtual bool torna_atual() = 0;
    // Gives the bound GL_RENDERBUFFER its colour storage from the drawable; false on failure.
    virtual bool aloca_cor() = 0;
    // Shows the bound colour renderbuffer (after qz_fbo_mostra).
    virtual void apresenta() = 0;
    // Clears the current context and drops it.
    virtual void solta_contexto() = 0;
    // Monotonic seconds, the clock of the display ticks.
    virtual double agora() = 0;
    // The latest motion sample and the interface orientation, when the platform has them.
    virtual std::optional<Movimento> movimento() { return std::nullopt; }
    virtual std::optional<Orientacao> orientacao() { return std::nullopt; }
    virtual void movimento_liga(bool) {}
    // The audio output now, and putting it back into playback with mixing (the first error).
    virtual Som som() = 0;
    virtual std::optional<ErroSom> som_ativa() = 0;
};

// An audio notification from the platform, as the phone's session would send it.
struct Aviso {
    enum Tipo { interrupcao, rota, reinicio, outro };
    Tipo tipo = outro;
    std::optional<int64_t> valor; // interruption type, or route-change reason
    std::string nome;             // notification name without the platform prefix
};

// Tasks for the main thread, run by the host's loop when their time has come.
class Fila {
  public:
    void depois(double quando, std::function<void()> f);
    // Runs every task due at `agora`, in the order they were queued (also those queued by them
    // when already due).
    void roda(double agora);
    bool vazia() const { return tarefas_.empty(); }

  private:
    struct Tarefa {
        double quando;
        std::function<void()> f;
    };
    std::vector<Tarefa> tarefas_;
};

class Controlador {
  public:
    // The contract the lobby wrote into the data folder.
    static constexpr const char* contrato_nome = "partida.json";
    // Frames between two checks of the audio state (3 s at 60 Hz).
    static constexpr int64_t vigia_quadros = 180;
    // Longest frame step passed to the core; it clamps further itself.
    static constexpr double dt_max = 0.25;

    Controlador(const Nucleo& nucleo, Vista& vista, std::filesystem::path dados);
    ~Controlador();
    Controlador(const Controlador&) = delete;
    Controlador& operator=(const Controlador&) = delete;

    // Called once by `termina`: the host returns to where it came from.
    std::function<void()> fim;

    // The view appeared, and a later layout pass (a size change).
    void aparece();
    void layout();
    // One display tick at `carimbo` seconds (the host calls it only while `link_ativo`).
    void quadro(double carimbo);
    // The program leaves and regains the foreground.
    void sai();
    void entra();
    // An audio notification; its action is queued on `fila`.
    void som_volta(const Aviso& a);
    // One touch on the view, in points; reaches the core in pixels while it runs.
    void toque(int32_t fase, uint64_t id, double x, double y);
    // Ends the match on the host side (also called by the controller itself).
    void termina();

    Fila& fila() { return fila_; }
    bool rodando() const { return rodando_; }
    // Whether the display tick runs: made at a successful start, paused in the background.
    bool link_ativo() const { return link_ && !link_pausado_; }
    bool interacao() const { return interacao_; }
    uint32_t fbo() const { return fbo_; }
    int64_t quadros() const { return quadros_; }
    // Pixel size of the drawable from the last framebuffer set-up.
    int32_t px_w() const { return px_w_; }
    int32_t px_h() const { return px_h_; }

  private:
    void ajusta();
    void som_ativo(const std::string& motivo);
    void som_confere(const std::string& motivo);
    void registra(const std::string& texto);

    const Nucleo& nucleo_;
    Vista& vista_;
    std::filesystem::path dados_;
    Fila fila_;
    // Tasks queued on `fila_` hold this weakly and act only while it lives.
    std::shared_ptr<Controlador*> vivo_;

    bool gl_ = false;
    bool link_ = false;
    bool link_pausado_ = false;
    bool mov_ = false;
    uint32_t fbo_ = 0;
    double ultimo_ = 0;
    Tamanho tam_;
    bool rodando_ = false;
    int64_t quadros_ = 0;
    bool interacao_ = false;
    double escala_ = 1;
    int32_t px_w_ = 0, px_h_ = 0;
    bool acabou_ = false;
};

} // namespace qz::host
