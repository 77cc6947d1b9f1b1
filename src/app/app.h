// The whole game state of the core: one record, owned by the host thread's game object beside
// the renderer and handed by reference to every frame, touch and loading operation. Main
// thread only; background loaders reach it only through the channels it holds.
// Touches no GL when built: GPU objects come with the upload.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio.h"
#include "base/json.h"
#include "bomba.h"
#include "carga.h"
#include "conta.h"
#include "fx.h"
#include "hud.h"
#include "input.h"
#include "online.h"
#include "opcoes.h"
#include "partida.h"
#include "telas/mod.h"
#include "text.h"
#include "troca.h"

namespace qz::gfx {
class Gpu;
}

namespace qz::app {

// The match record: the contract the lobby page handed over and its companions.
struct Partida {
    partida::Contrato contrato;
    std::string contract_path;
    std::string finish_msg;            // refusal or end message; empty when none
    double link_start = 0;             // monotonic instant the game started
    std::optional<double> finish_at;   // the game ends when this passes
    bool delete_contract = false;      // delete the contract file when it ends
    bool hybrid_done = false;
};

// A rectangle the interface registered for taps this frame.
struct Regiao {
    float x = 0, y = 0, w = 0, h = 0;
    std::string id;
};

struct App {
    fx::Fx fx;
    troca::Troca troca;
    std::optional<online::Online> online;
    hud::Hud hud;
    audio::Audio audio;
    std::optional<bomba::Bomba> bomba;
    carga::Carga carga;
    std::string chara_env; // QZ_CHARA
    Json parts_env;        // QZ_PARTS
    std::vector<std::pair<std::string, std::string>> hud_test; // scripted HUD test steps
    opcoes::Opcoes opcoes;
    telas::Telas telas;
    std::string cache_dir;
    std::string map_name;
    input::Input input; // holds the touch layout in force
    std::string typed;
    conta::Account account;
    std::string load_text;
    std::optional<Partida> contract;
    std::optional<text::Font> font;
    uint8_t front = 0;   // 0 menu, 1 online, 2 training, 3 options
    uint32_t bots_n = 0; // bots of a local match
    uint8_t quality = 1; // 0 light, 1 medium, 2 high
    uint32_t tex_size = 512;
    std::optional<opcoes::Janela> opts_window;
    float opts_scroll[2] = {0, 0};

    // Frame bookkeeping.
    bool ended = false;
    std::vector<std::pair<float, float>> taps; // queued by the touch entry point
    std::vector<Regiao> hit_regions;           // registered by the last interface pass
    float screen_w = 0, screen_h = 0;

    // Builds the game state over the data directory's cache folder: account, device files,
    // fonts, sound output, menu screens, options and the background loaders.
    static std::unique_ptr<App> novo(const std::string& cache_dir, const std::string& map_name);

    // One whole frame into the bound framebuffer; sets `ended` when the game has finished.
    void frame(gfx::Gpu& gpu, uint32_t w, uint32_t h, float dt);

    // Options (the window's model and the files it writes).
    Json opts() const;
    Json touch_opts() const;
    void opc_abrir();
    void opc_gravar();
    void toque_sync() const;

    // Whether the menu screens take finger drags this frame.
    bool menus_tocam() const;
};

// An environment switch that is set and valid UTF-8; anything else counts as unset.
std::optional<std::string> env(const char* nome);

} // namespace qz::app
