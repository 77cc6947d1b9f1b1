// The whole game state of the core: one record, owned by the host thread's game object beside
// the renderer and handed by reference to every frame, touch and loading operation. Main
// thread only; background loaders reach it only through the channels it holds.
// Touches no GL when built: GPU objects come with the upload.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "match/bomba.h"
#include "match/partida.h"
#include "match/world.h"
#include "media/audio.h"
#include "media/fx.h"
#include "net/online.h"
#include "store/carga.h"
#include "store/conta.h"
#include "store/opcoes.h"
#include "ui/hud.h"
#include "ui/input.h"
#include "ui/telas/mod.h"
#include "ui/text.h"
#include "ui/troca.h"

namespace qz::gfx {
class Gpu;
}

namespace qz::app {

// The match record: the contract the lobby page handed over and its companions.
struct Partida {
    partida::Contrato contrato;
    std::string contract_path;
    std::string finish_msg;          // refusal or end message; empty when none
    double link_start = 0;           // monotonic instant the game started
    std::optional<double> finish_at; // the game ends when this passes
    bool delete_contract = false;    // delete the contract file when it ends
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
    std::string chara_env;                                     // QZ_CHARA
    Json parts_env;                                            // QZ_PARTS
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

    // ---- Match loading, upload and leaving (load.cpp, upload.cpp) ----
    Receiver<world::Resultado> world_rx;   // the running load's result; empty when none
    std::unique_ptr<world::Loaded> loaded; // the match's world, once it arrived
    sala::Regras rules;
    std::optional<std::string> load_error; // the last load's error text, shown by the frame
    uint32_t world_pass = 0;               // draw calls of the last world pass

    // Starts loading `map` on the world loader thread (quality, rules, items, character).
    void start_load(const std::string& map, std::optional<std::string> weapon,
                    std::vector<std::pair<std::string, Json>> others);
    // Takes a finished load, if any: stores and uploads a world, keeps an error. Once a frame.
    void recebe_mundo(gfx::Gpu& gpu);
    // The loaded world seen from its first spawn point (nothing without a world).
    void desenha_mundo(gfx::Gpu& gpu, uint32_t w, uint32_t h);
    // Turns `loaded` into GPU objects; without a world renews only the font and the HUD.
    void upload(gfx::Gpu& gpu);
    // Leaves the match: under a contract the game ends shortly; else back to the menus.
    void back_to_lobby();
    // Ends the native game 0.3 s from now (an earlier deadline stands).
    void terminar();
    // ---- end of match loading ----
};

// An environment switch that is set and valid UTF-8; anything else counts as unset.
std::optional<std::string> env(const char* nome);

// Index of the default map in the options' map list (0 when it is not listed).
using opcoes::mapa_padrao;
// QZ_POSE read as (weapon, pose) pairs; weapon short names become catalog ids.
std::vector<std::pair<std::string, std::string>> pose_list(std::string_view texto);

// What the automatic quality choice looks at; tests replace it (an empty function restores
// the device's own).
struct Aparelho {
    std::optional<float> ram_gib; // none when the memory summary cannot be read
    uint32_t nucleos = 8;
    std::string gpu; // the GL renderer name
};
void aparelho_para_teste(std::function<Aparelho()> f);
// Quality level 0..2 and the source text of the log line for device `a`.
std::pair<uint8_t, std::string> qualidade_auto(const Aparelho& a);

} // namespace qz::app
