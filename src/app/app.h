// The whole game state of the core: one record, owned by the host thread's game object beside
// the renderer and handed by reference to every frame, touch and loading operation. It is made
// of owned parts with their own methods: the match, the menus and the view. Main thread only;
// background loaders reach it only through the channels it holds. Makes no GL call: it hands
// the renderer what to upload and a plain value of what to draw.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "app/anuncios.h"
#include "app/atrasados.h"
#include "app/casa.h"
#include "app/centro.h"
#include "app/comando.h"
#include "app/criar.h"
#include "app/editor.h"
#include "app/espera.h"
#include "app/granada.h"
#include "app/manutencao.h"
#include "app/tiro.h"
#include "base/json.h"
#include "base/sat.h"
#include "gfx/figura.h"
#include "gfx/progresso.h"
#include "match/partida.h"
#include "match/sala.h"
#include "match/tarde.h"
#include "match/wfx.h"
#include "match/world.h"
#include "media/audio.h"
#include "media/fx.h"
#include "online/espectador.h"
#include "online/online.h"
#include "sim/bots/bot.h"
#include "sim/fp/fp.h"
#include "sim/physics/regras.h"
#include "sim/player.h"
#include "store/carga.h"
#include "store/conta.h"
#include "store/opcoes.h"
#include "ui/entrada.h"
#include "ui/hud.h"
#include "ui/input.h"
#include "ui/placar.h"
#include "ui/telas/mod.h"
#include "ui/text.h"
#include "ui/troca.h"
#include "ui/ui.h"

namespace qz::gfx {
class Gpu;
struct Quadro;
struct Subida;
} // namespace qz::gfx

namespace qz::app {

// What the native front end chose: its home, an online session, a training match, the options.
enum class Frente : uint8_t { Menu = 0, Online = 1, Treino = 2, Opcoes = 3 };

// Graphics quality: texture size, resolution scale and effects follow it.
enum class Qualidade : uint8_t { Leve = 0, Normal = 1, Alta = 2 };

// The match record: the contract the lobby page handed over and its companions.
struct Ficha {
    partida::Contrato contrato;
    std::string contract_path;
    std::string finish_msg;          // refusal or end message; empty when none
    double link_start = 0;           // monotonic instant the game started
    std::optional<double> finish_at; // the game ends when this passes
    bool delete_contract = false;    // delete the contract file when it ends
    bool hybrid_done = false;
};

// The match: the contract it came from, its rules, the running load and the world it gave.
struct Partida {
    std::optional<Ficha> contract;
    sala::Regras rules;                    // the room's rules of the latest load
    physics::Regras regras;                // the match's own, built when its load was accepted
    Receiver<world::Resultado> world_rx;   // the running load's result; empty when none
    std::unique_ptr<world::Loaded> loaded; // the match's world, once it arrived
    // A world accepted whose upload runs over some frames, and how far that has come: it
    // becomes `loaded` once the renderer holds all of it.
    std::unique_ptr<world::Loaded> chegando;
    gfx::Progresso subindo;
    std::optional<std::string> load_error; // the last load's error text, shown by the frame
    std::vector<uint8_t> quebras;          // state of each breakable object of the world, 0 intact
    double t0 = 0;                         // monotonic instant the world arrived
    std::string mapa;                      // the map the latest load asked for
    Receiver<std::vector<glm::vec3>> missoes_rx; // an escape match's mission points, while loading
    Receiver<std::vector<glm::vec3>> locais_rx;  // a bomb match's sites, until they arrive

    // Starts waiting for the load that answers on `rx`, dropping the world and error there were.
    void espera(Receiver<world::Resultado> rx, sala::Regras room);
    // Whether a load runs or its world is being uploaded: the loading screen shows.
    bool carregando() const { return world_rx || chegando; }
    // Takes the load's result if it arrived: true when a world was accepted (its rules built)
    // and put in `chegando`;
    // an error, or a loader that ended without a result, is kept as the error text, and under a
    // contract ends the game 4 s later.
    bool recebe();
    // Ends the native game 0.3 s from now (an earlier deadline stands); nothing without a contract.
    void terminar();
    // Whether the finish deadline has passed at `agora`; the contract file is deleted then
    // when so marked.
    bool acabou(double agora) const;
};

// A rectangle the interface registered for taps.
using ui::Regiao;

// A layout screen as the frame reads it: its elements' ids and rectangles in the 1024 x 768
// design space.
struct Leiaute {
    std::vector<ui::Regiao> elementos;
    // The first element with `id`; none when there is no such element.
    const ui::Regiao* elemento(std::string_view id) const;
};

// The menu side: the screens, the loadout menu and the options window.
struct Menus {
    telas::Telas telas;
    troca::Troca troca;
    std::optional<opcoes::Janela> opts_window;
    float opts_scroll[2] = {0, 0};
    std::map<std::string, Leiaute, std::less<>> leiautes; // loaded layout screens by name
    std::vector<uint8_t> screen_actions; // the screens' action codes, taps of the next frame

    // Whether the menu screens take finger drags this frame.
    bool tocam() const;
    // A finger moved: the loadout menu's lists or the menu screens scroll.
    void arrasta(uint64_t id, float x, float y);
    // A finger left: its drags end.
    void solta(uint64_t id);
};

// Where a live touch began.
struct Inicio {
    float x = 0, y = 0;
    double t = 0;
};

// Touch ids come from the host (object addresses): a per-process random seed keeps their
// hashing from being predictable.
struct Hash {
    uint64_t seed;
    Hash();
    size_t operator()(uint64_t v) const;
};

// What the screen and the sensors give: the drawable size, taps and the regions they can hit.
struct Vista {
    float screen_w = 0, screen_h = 0;
    std::vector<std::pair<float, float>> taps; // queued by the touch entry point
    std::vector<Regiao> hit_regions;           // registered by the last interface pass
    std::unordered_map<uint64_t, Inicio, Hash> tap_start;
    // The ids of the live touches, the oldest first; at most settings::toques_max.
    std::vector<uint64_t> vivos;
    std::optional<double> gyro_t; // time of the last motion sample
    uint32_t map_draws = 0;       // draw calls of the last map pass

    // A finger touched down at `agora`.
    void toca(uint64_t id, float x, float y, double agora);
    // A finger lifted: a short, near touch queues a tap at its end point. A cancelled touch
    // never does.
    void levanta(uint64_t id, float x, float y, double agora, bool cancelado);
};

// The receivers of the late model loaders; each is empty while its loader is not running.
// With them, what the match asked for (chegadas.cpp): each character key and each weapon name
// or item id at most once, also when its load failed, and at most `pedidos_max` of each; and
// the roster data of each remote player as last looked at, so that the frame looks again only
// at a player whose character or weapon changed. A new world starts them afresh.
struct Tardes {
    Receiver<std::vector<tarde::LateWeapon>> armas;
    Receiver<std::vector<tarde::LateChara>> charas;
    Receiver<tarde::ObservedModel> observado;
    static constexpr size_t pedidos_max = 64;
    tarde::Chaves chara_req;
    std::unordered_set<std::string> arma_req;
    bool chara_cheio = false, arma_cheio = false; // the cap's line was written
    struct Visto {
        std::string chara;
        int32_t team = 0;
        Json parts;
        std::string arma;
    };
    std::unordered_map<std::string, Visto> vistos_chara, vistos_arma;
};

// The kill-cam replay (killcam.cpp): the recorder of every player's recent poses and upper-body
// clips, and the replay of the seconds before the local player's death from the killer's eye.
// Times are on the session clock. Idle, armed (waiting for `kc_start_at`), playing.
struct Replay {
    espectador::Kc kc;
    float kc_last = -1e9f; // time of the last pose sample
    std::string kc_killer, kc_weapon;
    uint32_t kc_variant = 0;
    float kc_start_at = 0, kc_from = 0, kc_to = 0, kc_play_t0 = 0, kc_now = 0, kc_prev = 0;
    bool kc_armed = false, killcam_playing = false, kc_seen_alive = false;
    std::optional<online::Remote> kc_body; // the local player's body, only while playing
    // The clips the other players' bodies set up this frame (player id, clip), taken by the
    // recording and read by later steps of the same frame (the watched player's view).
    std::vector<std::pair<std::string, std::string>> textos;
    // The killer's recorded eye of this frame, when the replay gives the camera.
    std::optional<glm::vec3> olho, direcao;
};

// The spectator of a dead player in a round mode (espectar.cpp): whom it watches (a player id
// of the session's table), whether in third person, and the smoothed camera of that view.
struct Espectador {
    std::optional<std::string> spect_target;
    bool spect_active = false;
    bool spect_third = false;   // toggled by the "obs_tp" tap
    bool spect_enemies = false; // other teams may be watched while a team mate lives
    bool spect_prev_fire = false;
    float spect_timer = 0; // seconds the watched player has been seen dead
    uint32_t spect_valid = 0;
    glm::vec3 spect_cam{0.0f};
    float spect_eye = 0;                 // smoothed eye height; 0 before the first
    bool watched_fired = false;          // the watched player fired in this frame
    std::vector<espectador::Cand> cands; // this frame's, reused
    std::vector<size_t> lista;           // who may be watched, as positions in `cands`, reused
};

// The first-person view of the player watched in first person (vigiado.cpp): its view model,
// the key it was built for (watched id, weapon as reported, whether its own arms were there,
// joined with "|"), the lower-cased weapon, the character model index and the feet position of
// the previous frame.
struct Vigiado {
    std::optional<fp::Fp> spectated_fp;
    std::string spectated_key;
    bool spectated_own_model = false;
    size_t spectated_index = 0;
    glm::vec3 spectated_pos{0.0f};
    std::string arma, chave; // kept storage
    // The watched players' own arms, fetched once per character model index (one fetch at a
    // time, through `Tardes::observado`) and kept with their renderer slot and camera offset;
    // an index is asked for at most once while the world lives.
    struct Bracos {
        uint32_t slot = 0;
        chara::CharaData modelo;
        glm::vec3 cam{0.0f};
    };
    std::map<size_t, Bracos> observed_models;
    std::set<size_t> observed_requested;
    std::optional<size_t> observed_pending; // the model index the running fetch is for
};

// The size of the watched view's muzzle flash for a muzzle at `boca` (view space): 0.25 near
// the eye up to 0.5 from 0.83 away.
float clarao_escala(glm::vec3 boca);

// Ammunition of one weapon: rounds in the magazine and in reserve.
struct Municao {
    uint32_t loaded = 0, reserve = 0;
    bool operator==(const Municao&) const = default;
};

// What a slot held before its weapon became the dual-wield version.
struct Dupla {
    std::optional<uint32_t> model; // the slot's third-person model
    weapon::WStats ws;
    Municao ammo;
};

// The loadout before the dropped-weapon mode first changed it (the ammunition is not kept).
struct PreDrop {
    std::vector<weapon::WStats> slots;
    std::vector<std::optional<uint32_t>> models;
};

// A short shake of the camera (hurt, explosions): a tilt about the view's x and z axes whose
// amplitude (degrees) fades linearly to zero over `duration` seconds of frame time.
struct Tremor {
    uint32_t active = 0;
    float amplitude = 0, frequency = 0, phase = 0, duration = 0, elapsed = 0;

    // Tilts `view` by this frame's shake and advances it by `dt`; nothing while inactive or
    // for a frame without time (dt 0 or not finite).
    void aplica(glm::mat4& view, float dt);
};

// The frame statistics: the current window's frames (`App::seed_counter`), the last window's
// rate, the worst frame time and the frames over 100 ms of the match frames since the last
// line, and the line's own buffer (kept, so that writing it allocates nothing).
struct Estatisticas {
    float fps = 0, pior = 0;
    uint32_t travas = 0;
    uint8_t janelas = 0;
    std::optional<double> anterior, inicio; // instants of the previous frame and the window
    std::string linha;
};

// Where a body is placed: feet position and yaw (radians; forward is (-sin, 0, -cos)).
struct Spawn {
    glm::vec3 pos{0.0f};
    float yaw = 0;
};

// The 2D interface between frames: when the match side last drew (its frame time runs from
// there) and the App's own match result, shown over either side until it is dropped.
struct Tela2D {
    std::optional<double> lado_jogo;
    std::optional<partida::Resultado> resultado;
};

// One frame of the 2D interface as its steps draw it: the main layer, the overlay layer above
// everything (made by the first step that needs it; its buttons win over the main ones), and
// for the match side its frame time and the weapon whose statistics drive the crosshair and
// the HUD.
struct Camadas {
    ui::Ui u;
    std::optional<ui::Ui> topo;
    float dt = 0;
    const weapon::WStats* arma = nullptr;
    // The baseline an overlay leaves for the chat lines in its layer (the observer view's list).
    std::optional<float> base_chat;

    // The overlay layer, made on first use with the main layer's font, scale and size.
    ui::Ui& sobre();
};

struct App {
    fx::Fx fx;
    std::optional<online::Online> online;
    hud::Hud hud;
    audio::Audio audio;
    carga::Carga carga;
    std::string chara_env; // QZ_CHARA
    Json parts_env;        // QZ_PARTS
    opcoes::Opcoes opcoes;
    std::string cache_dir;
    std::string map_name;
    input::Input input;    // holds the touch layout in force
    bool menu_esc = false; // the escape menu is open (the in-match upkeep sets it)
    conta::Account account;
    std::string load_text;
    Casa casa;   // the native home's typed pairing code and status line (casa.h)
    Peles peles; // the skinned lobby's textures (casa.h)
    std::optional<text::Font> font;
    Frente front = Frente::Menu;
    Qualidade quality = Qualidade::Normal;
    uint32_t tex_size = 512;
    bool ended = false;

    Partida match;
    // The renderer's slots of the match's models (`App::upload`): each loaded character in the
    // world's order, the arms (a), the primary's third-person model (b), the kit weapons'
    // (parallel to `kit_weapons`, none where the model is missing), and the other players'
    // weapons as (lower-cased id, item in decimal, slot) followed by their aliases.
    struct Slot {
        std::string nome, item;
        uint32_t slot = 0;
        bool operator==(const Slot&) const = default;
    };
    std::vector<uint32_t> chara_slots;
    std::optional<uint32_t> extra_slot_a, extra_slot_b;
    std::vector<std::optional<uint32_t>> kit_slots;
    std::vector<Slot> model_list;
    // The dual-wield versions' models by the dual weapon's lower-cased id.
    std::map<std::string, uint32_t> dual_models;

    // ---- The local player: loadout, body, health (loadout.cpp, inicio_partida.cpp) ----
    // `slots`, `slot_models` and `ammo` are parallel. A slot index outside `slots` (-1) means
    // none in hand. While a first-person view exists, the live ammunition of the slot in hand is
    // the view's, written back to `ammo` when the weapon is put away.
    std::vector<weapon::WStats> slots;
    std::vector<std::optional<uint32_t>> slot_models;
    std::vector<Municao> ammo;
    int32_t slot = -1;
    int32_t prev_slot = -1;
    std::optional<Dupla> dual; // while slot `dual_slot` holds a dual-wield version
    int32_t dual_slot = -1;
    std::map<std::string, Municao> dual_ammo; // by the single weapon's lower-cased id
    std::optional<PreDrop> wdrop_saved;
    // ---- Weapons on the ground (chao.cpp) ----
    // Session seconds before which no further drop is asked for; the melee weapon was dropped
    // (it stays in the inventory, and one on the ground may be picked up); whether dropping the
    // weapon in hand is allowed now, written every match frame for the HUD and the touch
    // controls; the ground weapons' figures of the frame (their matrices and models).
    float drop_cooldown = 0;
    bool melee_dropped = false;
    bool drop_ok = false;
    std::vector<glm::mat4> chao_mats;
    std::vector<uint32_t> chao_modelos;
    Mira mira;
    Tiros tiros; // kills, kill feed, hit marker and effect requests of the shots (tiro.h)
    // The frame's command (built by `input_tick`) and the zoom's eased field of view (degrees):
    // the level's target `fov_to`, eased from `fov_from` over `fov_t` seconds.
    Comando cmd;
    uint32_t zoom_slot = 0; // the slot the zoom level belongs to
    float fov_current = 70, fov_from = 70, fov_to = 70, fov_t = 0;
    bool laser_off = false; // the laser sight is switched off
    // The eye and view direction of this frame, written by the local player's step for firing
    // and the camera; red damage flash time left (seconds), shared with the HUD.
    glm::vec3 camera_pos{0.0f}, look_dir{0.0f, 0.0f, -1.0f};
    float hurt_flash = 0;
    // The first-person view of the weapon in hand.
    std::optional<fp::Fp> fp;
    // The views of the loadout's slots, by slot, made and sized at the match start with the
    // clip bindings they share: a weapon change puts the view in hand back (`fp_slot` is its
    // slot) and takes the slot's, afresh on its own storage, so that it allocates nothing.
    std::vector<fp::Fp> vistas;
    int32_t fp_slot = -1;
    std::vector<gfx::Figura> fp_figs; // the first-person pass's figures, reused every frame
    // ---- The frame's camera (camera.cpp) ----
    // Whether this frame has a camera view (false on the menu path); its aspect, half field of
    // view (radians), projection, view, view-projection (kept for the next frame's steps that
    // run before the camera) and the six frustum planes in `gfx::visible`'s layout.
    bool camera_on = false;
    float aspect = 1, half_fov = 0;
    glm::mat4 proj{1.0f}, view_mat{1.0f}, view_proj{1.0f};
    std::array<glm::vec4, 6> frustum{};
    Tremor camera_shake;
    float last_hp = 0;                   // health the hurt shake saw in the previous frame
    glm::mat4 fp_mat{1.0f};              // the own first-person matrix of this frame
    std::vector<gfx::Figura> world_figs; // the world pass's figures, reused every frame
    // The 2D lists of the frame (colour quads, glyph quads, sprite batches), handed back by the
    // renderer's picture so their storage serves the next frame.
    std::vector<ui::Quad> ui_quads;
    std::vector<text::TQuad> ui_textos;
    std::vector<ui::Lote> ui_sprites;
    Estatisticas stats;
    // The loading screen as last drawn: a digest of its picture and when it was drawn.
    struct TelaCarga {
        std::optional<uint64_t> resumo;
        double quando = 0;
    } tela_carga;
    // ---- end of the camera ----
    std::optional<player::Player> player;
    float hp = 100; // training health; 0 is dead
    // Training's deaths of the local player (its kills and kill feed are the shots', `tiros`),
    // and the seconds since the last one.
    uint64_t deaths = 0;
    float death_t = 0;
    // Where this life's hits came from: (angle about the y axis from the eye, alpha 0..255),
    // at most 4, the newest last. The HUD draws them.
    std::vector<std::pair<float, float>> hurt_dirs;
    // Flash blindness: seconds left and the strength it started with.
    float flash_blind = 0, flash_blind_ini = 0;
    // The last "+{} HP" notice of a medkit the local player used, and its monotonic instant.
    std::optional<std::pair<std::string, double>> heal_notice;
    // Grenades in flight or lying (granada.cpp, nades.cpp); the frame's explosions, kept so that
    // their storage serves the next; the countdown from a release back to the main weapon
    // (negative when idle).
    std::vector<Nade> nades;
    std::vector<Blast> blasts;
    float after_throw = -1;
    // The grenades' figures of the frame: their matrices and models (figuras.cpp).
    std::vector<glm::mat4> nade_mats;
    std::vector<uint32_t> nade_modelos;
    // The training bots this client simulates, and how many a training match asks for.
    std::vector<bots::Bot> wander_bots;
    uint32_t training_bots = 15;
    // Frames drawn in the current frame-statistics window; mixed into random choices.
    uint32_t seed_counter = 0;
    Json account_json; // the last account document the server sent
    entrada::Entrada entrada;
    // ---- end of the local player ----

    Menus menus;
    Vista view;
    Tardes tardes;
    Replay replay;
    Espectador espect;
    Vigiado vig;
    // Player ids not drawn in this frame (the kill-cam replay's), viewing ids that live through
    // the frame; cleared where the replay's step starts.
    std::vector<std::string_view> hidden_this_frame;

    // Builds the game state over the data directory's cache folder: account, device files,
    // fonts, sound output, menu screens, options and the background loaders.
    static std::unique_ptr<App> novo(const std::string& cache_dir, const std::string& map_name);
    // Defined with the constructor's code: every program that drops an App (each test among
    // them) would otherwise compile the destruction of the whole game state again.
    ~App();

    // Start-up's decisions on the contract the host handed over (read from `caminho`; none when
    // it could not be read the second time): active domain, dictionary, touch layout, refusal,
    // then joining a server match or loading a local one.
    void inicia(const std::string& caminho, std::optional<partida::Contrato> contrato);
    // Joins the contract's server match: the session resumes on the battle or main server the
    // contract names, and the world loads when the server asks for it.
    void entra(const partida::Contrato& c);

    // One whole frame into framebuffer `fbo`: every phase in its fixed order, the match
    // simulation only while in match, one picture at the end. Sets `ended` when the game has
    // finished; that frame is still drawn.
    void frame(gfx::Gpu& gpu, uint32_t fbo, uint32_t w, uint32_t h, float dt);
    // The frame's two halves: every step up to the camera and the effects, then the picture
    // with the frame statistics.
    void simula(gfx::Gpu& gpu, uint32_t w, uint32_t h, float dt);
    void render(gfx::Gpu& gpu, uint32_t fbo, uint32_t w, uint32_t h);
    // Whether the loading screen's picture `q` is to be drawn (see frame.cpp); notes it when so.
    bool carga_muda(const gfx::Quadro& q);

    // Whether a match is being played: a world is loaded and either this is training, or the
    // session is playing and no result is out. The frame's gate and, later, its camera.
    bool em_partida() const;

    // ---- The frame's steps, in the order the frame runs them (frame.cpp, passos.cpp) ----
    // A step that has nothing to do yet is empty; none returns early from the frame.

    // Finish and connection watch: a passed finish deadline ends the game, then the join watch.
    void fim_tick(double agora);
    void hib_tick(double agora);
    // The taps queued since the previous picture, against the regions it registered.
    void taps_tick();
    // What the connection delivered, reconnects, results and the session's one action.
    void net_tick();
    // World arrival (recebe_mundo below), then the match it starts (inicio_partida.cpp): the
    // loadout, the first-person view, the sound warm-up, the player and the training bots on
    // spawn points, and "loaded" to the session.
    void match_start();
    // Per-frame settings and the player's command, then the in-match upkeep (manutencao.cpp):
    // options in force, radio and hand controls, team mates' radio, breakable events, casings.
    void input_tick(uint32_t w, uint32_t h, float dt);
    void upkeep_tick(float dt);
    Manutencao upkeep;
    // A radio call of player `nick` (team, female voice) with radio code `codigo` heard.
    void radio_mostra(std::string_view nick, int32_t team, bool female, int64_t codigo);
    // Match simulation, only in match: bots and special weapons first ...
    void training_fire(float dt);
    // The bots the server hands to this client (bots_rede.cpp): made on a spawn point of their
    // team, moved, given goals and targets, firing and striking, their state entries of the
    // frame left in the session's `bot_states`. At most `bots_max` of them; one log line when
    // the server hands more.
    void owned_bots(float dt);
    static constexpr size_t bots_max = 32;
    std::map<std::string, bots::Bot, std::less<>> bots_proprios;
    std::map<std::string, weapon::WStats, std::less<>> bots_armas; // statistics by weapon name
    bool bots_cheio = false; // the line about the bots past the cap was written
    void gungame_tick();
    // ... the weapon keys with the respawn and exchange that follow them ...
    void weapon_keys(float dt);
    // The scripted HUD test (teste_hud.cpp), once every frame (in a match right after the
    // weapon keys): the step of the switch QZ_TESTE at the process's frame number, counted from
    // 0 over the calls, with the switch QZ_ACERTO; the step of scenario text `cenario` at frame
    // `n`, `acerto` standing for QZ_ACERTO. Nothing for an empty text.
    void teste_hud();
    void teste_hud(std::string_view cenario, uint32_t n, bool acerto = false);
    // The scripted test's offline bomb round ("bomba0", "bomba1"): the game's own bomb state,
    // read on the monotonic clock from `t0`, for local team `team`; shown in place of the
    // session's (`bomba_atual`).
    struct BombaTeste {
        bomba::Bomba b;
        double t0 = 0;
        int64_t team = 0;
    };
    std::optional<BombaTeste> bomba_teste;
    // The made-up session's kill or death ("kc", "espec", "espec3") was scripted: it comes at
    // frame 200, or at the first later frame with a local player, once.
    bool teste_morte_feita = false;
    void respawn_tick();
    void exchange_tick(gfx::Gpu& gpu);
    // ... models that arrived late (chegadas.cpp; `sobe` gives a model its renderer slot), the
    // local player's step, and firing.
    void late_tick(gfx::Gpu& gpu);
    using Sobe = std::function<uint32_t(const chara::CharaData&)>;
    void chara_chegadas(const Sobe& sobe);
    void arma_chegadas(const Sobe& sobe);
    void chara_pedidos();
    void arma_pedidos();
    void royale_arrivals();
    // The local player's move, fall damage, eye and view direction, and the first-person
    // view's frame (jogador.cpp); the weapon keys before it (teclas.cpp).
    void player_step(float dt);
    // The dropped-weapon part of the local player's step (chao.cpp): the drop request, the
    // weapons on the ground settled on the floor and expired, the pick-up requests for those
    // within reach, and the server's answers applied to the loadout.
    void dropped_weapons();
    void fire_tick(float dt);
    // The first-person view's attack of this frame with the weapon in hand (tiro.cpp).
    void ataque();
    // One bullet ray from `o` along unit `v` with the shot's weapon `w` and its damage `dano`
    // before fall-off (acerto.cpp): walls, the nearest target, damage or the hit report,
    // breakables, trail and impacts.
    void resolve_tiro(glm::vec3 o, glm::vec3 v, const weapon::WStats& w, float dano);
    void resolve_tiro(glm::vec3 o, glm::vec3 v, const weapon::WStats& w) {
        resolve_tiro(o, v, w, w.damage);
    }
    // A confirmed hit of the local player's: the marker's time, and the HUD's marker from full.
    void marca_acerto();
    // A melee strike landing now from eye `e` along look `l` (golpe.cpp).
    void golpe(const weapon::WStats& w, glm::vec3 e, glm::vec3 l);
    // The helmet rule for a head hit on remote `alvo` (acerto.cpp): (blocked, helmet took part).
    std::pair<bool, bool> capacete(std::string_view alvo, const weapon::WStats& w, bool head,
                                   uint32_t seed);
    // Breakable objects (quebra.cpp): damage the local player did to object `i`; the object's
    // accumulated damage set to `total`, with its stages, effects and explosions; whether a
    // blast at `centro` reaches a body standing at `pe`.
    void brk_hit(size_t i, float dano);
    void brk_apply(size_t i, bool show, bool mine, float total);
    bool brk_blast(glm::vec3 centro, glm::vec3 pe) const;
    // An explosion at `centro` shakes the camera when the local player is within 30 m, the
    // harder the nearer (quebra.cpp; breakables and grenades).
    void treme_explosao(glm::vec3 centro);
    // Damage `d` of a blast to training bot `k`: the player as its last hit's source, the blast's
    // death pose; whether the bot died of it (quebra.cpp).
    bool explosao_no_bot(size_t k, float d);
    // Grenades: throws, then those in flight with their explosions.
    void throw_tick(float dt);
    void update_nades(float dt);
    // The local player's release of the pending throw (granada.cpp); the other players'
    // announced grenades taken from the session.
    void lanca_granada();
    void granadas_anunciadas();
    // Damage of the current blast `b` to a body standing at `pe`, with body factor `fator`
    // (nades.cpp).
    float explode(const Blast& b, glm::vec3 pe, float fator) const;
    // The training bots' fire (combate.cpp): the body a local player's life starts in, placed
    // on spawn `s` as at the match start; a dead bot put back on a spawn point.
    void coloca_jogador(const Spawn& s);
    void renasce_bot(size_t i);
    // Third-person shots (tiro3.cpp): one shot of another figure (a bot or a remote player)
    // from `o` along unit `v` shown and heard, deciding nothing about damage; the fire sound
    // of a weapon name, found once per name into `fire_sounds`; the muzzle point of a weapon's
    // third-person model in the model's space.
    void shot_fx3(glm::vec3 o, glm::vec3 v, std::string_view arma, ShotFxOptions opcoes = {});
    std::string fire_of(std::string_view arma);
    glm::vec3 muzzle_tip(std::string_view arma) const;
    SonsDeTiro fire_sounds;
    // What a shot leaves (acerto.cpp), asked of this frame's effects step: an impact on each of
    // `paredes` (crossed walls) and, past them, the smoke trail `rastro` (from, to) when given,
    // then an impact on the wall `parada` that stopped it with the wall's hit sound.
    struct Marcas {
        glm::vec3 o{0.0f}, v{0.0f};
        std::span<const scene::WallHit> paredes;
        std::optional<std::pair<glm::vec3, glm::vec3>> rastro;
        const scene::WallHit* parada = nullptr;
        int64_t item = 0;      // the weapon whose effect record applies ...
        std::string_view arma; // ... and its name key
        bool melee = false;
        uint8_t slot = 1;
    };
    void marca_tiro(const Marcas& m);
    // Other players and the view.
    void steps_flag();
    void descent_tick(float dt);
    void killcam_tick(float dt);
    // The kill-cam's recording of every player (after the mode ticks), then the replayed own
    // body and the killer's eye (killcam.cpp); `kc_skip` ends a replay as the skip control does.
    void killcam_grava();
    void killcam_corpo(float dt);
    void kc_skip();
    // The spectator (espectar.cpp): the choice of whom to watch with the first camera, after
    // the kill-cam's steps; the camera refined after the kill-cam recording.
    void spectator_tick(float dt);
    void espectar(float dt);
    void espectar_camera(float dt);
    // The watched player's first-person view built or brought up to date for this frame
    // (player `id` with weapon `arma`, character model `modelo`, feet at `pos`), and drawn in
    // place of the own view; false when there is none to draw (vigiado.cpp).
    void vigiado(std::string_view id, std::string_view arma, size_t modelo, glm::vec3 pos,
                 float dt);
    bool fp_vigiado(gfx::Quadro& q);
    // The watched player's arms fetch taken when it ends, its model handed to the renderer by
    // `sobe` (vigiado.cpp; at the start of the render phase).
    void vigiado_chegada(const Sobe& sobe);
    // The sound listener placed at this frame's eye, then the bodies' sounds (sons.cpp): the
    // local player's footsteps, jump and landing, the session's death cries and head hits, the
    // other players' steps. Without a sound output the session's lists are only emptied.
    void sounds_tick(float dt);
    void passos_proprios(float dt);
    void sons_da_sessao();
    // The local player moves under its own control (set by `steps_flag`); the phase of its
    // step cycle (0 to 0.666 s); the ground state the previous frame saw (0 airborne, 1 on the
    // ground, 2 unknown); the session's dead flag the previous frame saw; the random state
    // whose lowest bit picks the footstep variant.
    bool moving = false;
    float step_timer = 0;
    uint8_t step_ground = 2;
    bool step_dead = false;
    uint32_t spawn_rng = 0x2545f491u;
    // Other players' shots that fell due shown from their muzzles, kept for the kill-cam and
    // replayed by it; the fire sounds of the weapons they carry asked for (tiros_remotos.cpp).
    void remote_shots();
    std::vector<online::RemoteShot> tiros_vistos; // this frame's, reused
    std::string chave_som;                        // a weapon's sound key, reused
    void remotes_tick(float dt);
    // The training bots' walk, culled against the previous frame's view (bots.cpp).
    void wander(float dt);
    // The online players' bodies brought up to date, each with its character model
    // (remotos.cpp); its scratch lists, kept so that a steady frame allocates nothing.
    void remotos(float dt);
    // The other players' shots and upper-body clips that have fallen due, in their order; the
    // rest wait (remotos.cpp).
    void eventos_remotos();
    // With QZ_NETSTAT, every 5 s of the session clock: per sender its arrival intervals, then
    // the frames drawn without a new state and the display delays (remotos.cpp).
    void netstat();
    std::vector<const anim::Skeleton*> remote_skels;
    std::vector<std::optional<glm::vec3>> remote_killers;
    // The own state frame and the input report (estado.cpp); the frame's entries, reused.
    void state_send();
    std::vector<net::StEnt> estado_bots, estado_envio;
    void zones_tick(float dt);
    // Mode ticks.
    void royale_tick(float dt);
    void modes_tick(float dt);
    // After the mode steps (atrasados.cpp): the mode states' delayed sounds.
    void delayed_tick(float dt);
    // Camera: the view of this frame in match (the death orbit over it while one runs), else
    // only the projection; then the hurt shake. `dt` moves the camera shake.
    void camera_tick(uint32_t w, uint32_t h, bool em_jogo, float dt);
    // The laser sight of this frame (laser.cpp): whether a weapon of scope type `tipo` with
    // laser flag `laser` shows it, whether an enemy lies on a ray, and the dot's place.
    bool laser_mostra(int32_t tipo, bool laser) const;
    bool inimigo_no_raio(glm::vec3 o, glm::vec3 v, float m) const;
    void laser_tick();
    // Effects.
    // The effects the match will need asked for, the first-person muzzle and casings, the shots'
    // trails and impacts, and the muzzle flashes of every new shot (efeitos.cpp).
    void fx_requests(float dt);
    void efeitos_dos_tiros();
    // The fire effect of a bot's or another player's weapon text, else the default weapon's;
    // null when neither names one.
    const std::string* efeito_de_tiro(std::string_view arma) const;
    // Weapon-skin effects: which figures carry their looping effect, where it hangs, the
    // kill effects (armas_fx.cpp).
    void wfx_tick(float dt);
    // A figure that may carry its weapon skin's effect this frame: its weapon's matrix, item,
    // skeleton (null: none), host id, distance from the eye.
    struct FiguraFx {
        glm::mat4 matriz{1.0f};
        int64_t item = 0;
        const anim::Skeleton* esqueleto = nullptr;
        uint32_t host = 0;
        float dist = 0;
        bool fp = false;
    };
    wfx::Wfx wfx;
    std::vector<FiguraFx> figuras_fx;                 // this frame's, reused
    std::vector<std::pair<size_t, float>> escolha_fx; // chosen figures and their keys
    // The effects runtime's step and its sounds (efeitos.cpp).
    void fx_step(float dt);
    // The mode markers of this frame (geometria_modos.cpp): tags and domination zones as one
    // additive effect batch, the battle royale's ground items and red zone as a second, drawn
    // with the world's effects; each empty when there is nothing to mark.
    void mode_geometry();
    std::array<fx::Batch, 2> lotes_modos;
    // Rendering into the frame's one picture `q`.
    void test_sessions();
    void world_pass(gfx::Quadro& q);
    // The figures of the world pass into `world_figs` (figuras.cpp): the training bots and the
    // other players as posed characters holding their weapons, culled against the frame's
    // frustum.
    void figures();
    void world_fx(gfx::Quadro& q);
    void natal_fx(gfx::Quadro& q);
    void fp_pass(gfx::Quadro& q);
    // The effective web options seen by the frame (field of view, hand, sensitivities), kept
    // until the options or the contract change (`web_opt_` emptied then).
    const partida::WebOpt& web_opt();
    std::optional<partida::WebOpt> web_opt_;
    // The frame statistics after the picture (frame.cpp): `desenhos` draw calls, a match frame
    // when `em_jogo`; every fourth window of at least 0.5 s writes its log line.
    void stats_tick(uint32_t w, uint32_t h, uint32_t desenhos, bool em_jogo);
    // The 2D interface over the picture (ui.cpp): the menu side when no match was drawn this
    // frame (`em_jogo` false), else the match side. Replaces the tap regions when a font is
    // present; the font's new glyphs are handed to the renderer.
    void draw_ui(gfx::Gpu& gpu, gfx::Quadro& q, uint32_t w, uint32_t h, bool em_jogo);
    // The match side's layers, in drawing order (ui.cpp; each is filled where its part of the
    // interface is built): crosshair and scope with the kill announcements; the HUD with the
    // damage feedback and name tags; the waiting panel, kill cam and observer view; the mode
    // overlays; the score table and chat lines; the touch controls, editor and keyboard; the
    // options window or the escape menu.
    void ui_mira(Camadas& c);
    void ui_hud(Camadas& c);
    void ui_espera(Camadas& c);
    void ui_modos(Camadas& c);
    void ui_placar(Camadas& c);
    void ui_toque(Camadas& c);
    void ui_menu(Camadas& c);
    // The closing layers over either side (the loadout menu, the App's own result, the loading
    // screen), then the frame's submission: the regions to the App (the overlay's after the
    // main ones, so they are matched first), the layers into the picture `q`.
    void ui_fim(gfx::Gpu& gpu, gfx::Quadro& q, Camadas& c, uint32_t w, uint32_t h);
    // What the loading screen shows of this game: the session's map, mode, players and team,
    // else the contract's, else the configured map in "dm".
    carga::CargaView carga_vista() const;
    // The kill announcements of the frame's new feed lines, before the HUD record
    // (anuncios.cpp); the announcer's streaks and chains, forgotten with every new HUD.
    void anuncios_tick();
    Anunciador anunciador;
    Tela2D tela2d;
    hud::HudView hud_vista; // the HUD record, written afresh every match-side frame
    // The screen centre's steps (mira.cpp, dano.cpp, renasce.cpp): the damage feedback, the
    // grenade warnings and name tags after the HUD, then the respawn panel or the round-start
    // countdown and the connection-lost band.
    void ui_dano(Camadas& c);
    void ui_renasce(Camadas& c);
    // Who hurt the local player lately (player id, marker life from 255 down to 0), one entry
    // an id, and the countdown's memory.
    std::vector<std::pair<std::string, float>> atacantes;
    Contagem contagem;
    // The scope picture last asked for: its name and the key the HUD answered.
    std::string escopo_nome, escopo_chave;
    // The options the match side reads every frame, taken from `opts()` once until the options
    // or the contract change (`hud_opts_` emptied then): "showFps", "allyName". The crosshair's
    // style is the upkeep's (`Ajustes::mira`).
    struct OpcoesHud {
        bool fps = false, aliados = true;
    };
    const OpcoesHud& hud_opts();
    std::optional<OpcoesHud> hud_opts_;
    // The name tags' text runs, kept so that their storage serves the next frame.
    hud::Interface etiquetas;
    // The session's panels and the score table (espera.cpp, placar.cpp); the observer view
    // reads the spectator's `espect`. The score-table flag, toggled by the "placar" tap: the
    // table shows while it is set or the board control is held.
    bool placar_aberto = false;
    // The observer view into the overlay layer, and its rows and watched player: none when no
    // remote player has the watched id.
    void obs_hud(Camadas& c);
    std::optional<std::pair<std::vector<espectador::Linha>, Observado>> obs_linhas() const;
    // The score table's columns, team scores and footer: the session's players online, the
    // training bots offline.
    hud::Tabela tab_data() const;
    // ---- end of the frame's steps ----

    // The action of a tapped region's id (ui.cpp).
    void on_tap(std::string_view id);
    // ---- The touch editor, the chat entry, the radio menu and their taps (editor.cpp,
    // teclado.cpp, acoes.cpp) ----
    // One editor command (the id after "ed:"); the editor's rows of the current tab and its
    // panel's rectangle for a drawable of `w` x `h`; the panel drawn over the controls.
    void ed_tap(std::string_view cmd);
    std::vector<EdLinha> linhas_ed() const;
    EdPainel painel_ed(float w, float h) const;
    void ui_editor(Camadas& c);
    // The layout as it was when the editor opened; none while it is closed.
    std::optional<toque::Lay> ed_backup;
    // The radio menu, the chat entry with its keyboard (overlay layer) and the notice line.
    void ui_entrada(Camadas& c);
    // The actions of the chat, radio, editor, home, room and match ids; false for an id that
    // is not one of them (acoes.cpp).
    bool tap_acao(std::string_view id);
    // The game modes' taps ("brfold", "brpick:…", "dn…"); false for any other id
    // (acoes_modos.cpp).
    bool tap_modos(std::string_view id);
    // Back to the native home: the session and the match are dropped (or, under a contract,
    // the game ends).
    void volta_menu();
    // The native home's create-room form (the typed pairing code is the home's, `casa`).
    lobby::Criar criar;
    // ---- end of the touch editor and the chat entry ----
    // The skinned lobby's textures: the one fetch of this world's life started, then taken
    // and uploaded when it arrives (casa.cpp). Menu side, also without a font.
    void peles_tick(gfx::Gpu& gpu);
    // What the skinned lobby would show now; none without the skins, while a match loads, or
    // in a session state that has no such view (casa.cpp).
    std::optional<VistaLobby> lobby_view() const;
    // One options-window action (the id after "op:" or "t:op:") of a tap at (x, y), at
    // monotonic `agora`; nothing without an open window (botoes.cpp).
    void opcao(std::string_view acao, float x, float y, double agora);

    // The session's one action of a frame (rede.cpp): join a battle server, load the match's
    // world, or back to the lobby. A join also sets the joining caption without a session.
    void session_action(online::MsgOutcome acao);
    // The mode loaders a load of the royale and bomb modes starts beside the world.
    void royale_load();
    void bomb_load(const std::string& mapa);
    // The bomb mode's part of the mode ticks (bomba_passo.cpp): whether the C4 is in hand, and
    // the map's sites once their job delivers them.
    void bomba_passo();

    // Whether the player is alive: the session's word online, the training health offline.
    bool vivo() const { return online ? !online->dead : hp > 0; }
    // The statistics of the weapon in hand: the slot's, else the world's default weapon; none
    // before the world is loaded.
    const weapon::WStats* na_mao() const {
        if (dentro(slot, slots.size())) return &slots[static_cast<size_t>(slot)];
        return match.loaded ? &match.loaded->primary_weapon : nullptr;
    }
    // The same, without a world the built-in rifle (made once: a frame must not build it anew).
    const weapon::WStats& em_mao() const;

    // One touch event (phase 0 began, 1 moved, 3 cancelled, else ended) at monotonic `agora`.
    // Coordinates are kept within the drawable's size past each edge, and at most
    // settings::toques_max touches live at once: past that the oldest goes, as if cancelled.
    void toque(int32_t fase, uint64_t id, float x, float y, double agora);
    // The end of touch `id` at (x, y); a cancelled one queues no tap.
    void termina(uint64_t id, float x, float y, double agora, bool cancelado);
    // One motion sample: rotation rates (rad/s) and gravity (g), at monotonic `agora`.
    void giro(float rx, float ry, float rz, float gx, float gy, float gz, double agora);
    // Lets go of every touch and held control (pause and resume).
    void solta_tudo();

    // Options (the window's model and the files it writes).
    Json opts() const;
    Json touch_opts() const;
    void opc_abrir();
    void opc_gravar();
    void toque_sync() const;

    // ---- Match loading, upload and leaving (load.cpp, upload.cpp) ----

    // Starts loading the requested map on the world loader thread; the quality, the training
    // weapons, the team and the channel are added here.
    void start_load(world::Pedido p);
    // Takes a finished load, if any, and uploads its world a few milliseconds a frame; keeps an
    // error. Once a frame; true in the frame the world's upload ends and it arrives.
    bool recebe_mundo(gfx::Gpu& gpu);
    // `recebe_mundo` without the renderer: takes the result and, for a world, `mundo_pronto`.
    // True when a world arrived.
    bool mundo_chegou();
    // The accepted world becomes the match's: tells the session, saves the load-time estimate
    // and empties the slots.
    void mundo_pronto();
    // Hands the renderer the font and, with a world, the map; renews the HUD.
    void upload(gfx::Gpu& gpu);
    // What an upload of world `w` (none: the font alone) hands the renderer; gives the match's
    // models their slots.
    gfx::Subida subida(const world::Loaded* w);
    // A fresh HUD, whose first upload deletes the old one's textures.
    void renova_hud();
    // Leaves the match: under a contract the game ends shortly; else back to the menus, and a
    // session resumes afresh on the main server without its remote players, room or result.
    void back_to_lobby();
    // Ends the native game 0.3 s from now (an earlier deadline stands).
    void terminar();
    // ---- end of match loading ----

    // ---- Loadout operations (loadout.cpp) ----
    // Puts slot `i` in hand with a new first-person view (an index outside `slots`: the world's
    // default weapon, or the built-in "m4a1" without a world).
    void switch_(int32_t i);
    // Fresh ammunition for every slot; no first-person view until the next switch.
    void ammo_reset();
    // Starts dual wielding for the slot in hand, or ends it there.
    void toggle_dual();
    // Ends dual wielding wherever it is on; puts nothing in hand.
    void undual();
    // Removes the slots the room locks.
    void fill_inv();
    // The slots of the world's loadout: its default weapon, then its loadout list in order, with
    // their models' renderer slots; no dual wielding, fresh ammunition, nothing in hand.
    void slots_do_mundo();
    // The weapon keys the user owns: the account's, the contract's "own", then QZ_OWN.
    std::vector<std::string> own_list() const;
    // Keeps a copy of the loadout before the dropped-weapon mode changes it (once, online).
    void wdrop_orig();
    // A fresh slot's ammunition for weapon `w`.
    static Municao cheia(const weapon::WStats& w);
    // ---- end of the loadout operations ----

    // ---- The weapon loadout menu in the match (troca.cpp) ----
    // Opens the menu: the held weapon of each slot list, the owned ones, the catalogue job.
    // Not in a gun game session (a notice says why), not without a world, not twice.
    void troca_abrir();
    // Confirms the highlighted choice: use counts saved, the changes sent and loaded, the menu
    // closed. Without lists it only closes (and loads a pending choice again).
    void troca_ok();
    // The upkeep's part: the arms control opens the menu; a change of the owned weapons while
    // it is open opens it again.
    void troca_upkeep();
    // The frame's step: takes the loader's batch and applies it when asked for (`sobe` gives a
    // model its renderer slot).
    using SobeModelo = std::function<uint32_t(const chara::CharaData&)>;
    void troca_passo(const SobeModelo& sobe);
    // Puts a loaded batch in place: the world's weapons, kits and models, then fresh slots.
    void troca_aplica(troca::Lote lote, const SobeModelo& sobe);

    // ---- Spawn points and the dinosaur strike (spawn.cpp) ----
    // Where a body of team `team` (re)spawns; needs a world (without one, the default spawn of
    // an empty map). Callers add their own lift.
    Spawn spawn_point(uint32_t team) const;
    // Reports a strike of the local player's dinosaur to the server.
    static void dino_hit(const online::Online& s, std::string_view target, float damage, bool head);
    // ---- end of the spawn points ----

    // ---- Late model loaders (tarde.cpp) ----
    // Each starts its loader job over the cache folder with the frame's texture limit and keeps
    // the receiver in `tardes`; a receiver it replaces is dropped, and its job ends quietly.

    // Other players' weapons.
    void arma_tarde(std::vector<weapon::WStats> armas, uint32_t max_tex);
    // Characters of players who joined late, with a copy of the world's character catalog;
    // false (nothing started) without a world.
    bool chara_tarde(std::vector<tarde::PedidoChara> pedidos, uint32_t max_tex);
    // The watched player's arms: overrides as JSON text, character id and team.
    void espectar_pos(std::string pecas, int64_t id, int32_t team, uint32_t max_tex);
    // ---- end of the late model loaders ----
};

// The third-person clip set of character model `modelo` of the match.
const bots::Clips& clips_do_corpo(const world::Loaded& w, size_t modelo);

// A map name from the server that may name a file: letters, digits, "_", "-" and "."; no "..";
// 1 to 64 bytes.
bool mapa_simples(std::string_view nome);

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
// Quality level and the source text of the log line for device `a`.
std::pair<Qualidade, std::string> qualidade_auto(const Aparelho& a);

} // namespace qz::app
