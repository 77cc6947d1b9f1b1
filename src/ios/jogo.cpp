#include "ios/jogo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/arquivo.h"
#include "base/log.h"
#include "base/sat.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "match/partida.h"
#include "net/dominios.h"
#include "platform/gl.h"
#include "ui/hud.h"
#include "ui/i18n.h"

namespace qz::ios {
namespace {

struct Slot {
    std::optional<Jogo> jogo;
    bool ocupado = false;
    ~Slot();
};

// Trivially destructible, so it can still be read after the slot's destructor ran.
thread_local bool morto = false;
thread_local Slot slot;

Slot::~Slot() {
    ocupado = true; // the game's own destructors must not reach the entry points
    jogo.reset();
    morto = true;
}

QuadroTeste& quadro_teste() {
    static QuadroTeste q;
    return q;
}

float dt_seguro(float dt) {
    if (!std::isfinite(dt)) return 0.0f;
    return std::clamp(dt, 0.0f, 0.1f);
}

// The contract file, read whole (a file far larger than any lobby writes is refused unread).
// It holds the session's token: it is kept readable by its owner only.
std::optional<partida::Contrato> le_contrato(const std::string& path) {
    arquivo::so_dono(path);
    auto t = arquivo::le_texto(path, settings::partida_max_bytes);
    if (!t) return std::nullopt;
    // Text that is not UTF-8 is no contract: nothing in it could be trusted to mean anything.
    if (utf8_lossy(*t) != *t) return std::nullopt;
    return partida::Contrato::parse(*t);
}

} // namespace

std::optional<Jogo> Jogo::inicia(const char* dir_c, const char* contrato_c, float w, float h,
                                 float scale) {
    if (!dir_c || !contrato_c) return std::nullopt;
    const std::string dir = utf8_lossy(dir_c);
    const std::string caminho = utf8_lossy(contrato_c);
    if (!le_contrato(caminho)) return std::nullopt; // the log is not open yet: nothing to say where

    log_arquivo(dir);
    dominios::init(dir);
    i18n::ativar(i18n::Dict{});

    auto gpu = gfx::Gpu::novo(gl::carrega()); // logs "GPU: ..." with the renderer's name
    if (!gpu) {
        log("shader: {}", gpu.error());
        return std::nullopt;
    }
    // Every program's first draw now, before any load begins, rather than in the frame that
    // receives the world.
    gpu->aquece();

    const std::string cache = dir + "/cache";
    {
        std::error_code ec;
        std::filesystem::create_directories(cache, ec);
    }
    Jogo j;
    j.gpu = std::make_unique<gfx::Gpu>(std::move(*gpu));
    j.app = app::App::novo(cache, std::string(settings::mapa_padrao));
    j.app->view.screen_w = w;
    j.app->view.screen_h = h;
    // Read again: what the game keeps is what the file holds now.
    j.app->inicia(caminho, le_contrato(caminho));
    j.app->upload(*j.gpu);
    j.w = w;
    j.h = h;
    j.scale = scale;
    return j;
}

bool Jogo::frame(uint32_t fbo, float dt) {
    app::App& a = *app;
    if (a.ended) return false;
    if (paused) return true;
    if (!gpu) fatal("jogo sem renderizador");
    a.input.scale = scale;
    hud::DPR.store(std::fmax(scale, 0.5f)); // fmax: a NaN scale gives 0.5
    const uint32_t fw = sat<uint32_t>(w), fh = sat<uint32_t>(h);
    const float d = dt_seguro(dt);
    if (auto& q = quadro_teste())
        q(a, *gpu, fw, fh, d);
    else
        a.frame(*gpu, fbo, fw, fh, d);
    return !a.ended;
}

void Jogo::pausa(bool p) {
    paused = p;
    // Pausing and resuming both let go of everything held: a finger lifted while the game
    // was away never sends its end.
    app->solta_tudo();
}

void com_jogo(ComJogo f) {
    if (morto) fatal("jogo: slot usado depois do fim da thread");
    Slot& s = slot;
    if (s.ocupado) fatal("jogo: chamada aninhada de ponto de entrada");
    s.ocupado = true;
    struct Solta {
        Slot& s;
        ~Solta() { s.ocupado = false; }
    } solta{s};
    f(s.jogo ? &*s.jogo : nullptr);
}

void instala(Jogo j) {
    com_jogo([&](Jogo*) {
        slot.jogo.reset();
        slot.jogo.emplace(std::move(j));
    });
}

bool tem_jogo() {
    bool r = false;
    com_jogo([&](Jogo* j) { r = j != nullptr; });
    return r;
}

void para() {
    // Taken out and dropped inside the guard, so nothing the teardown runs can re-enter.
    com_jogo([&](Jogo* j) {
        if (!j) return;
        std::optional<Jogo> fim = std::exchange(slot.jogo, std::nullopt);
        if (fim->app->online) fim->app->online->net.close();
        fim->app.reset();
        fim->gpu.reset();
    });
}

void set_quadro(QuadroTeste q) {
    quadro_teste() = std::move(q);
}

} // namespace qz::ios
