// The native home drawn plainly (no skins): account pairing with its keyboard, the account
// home, the options page, the room list and the room view, with the tap ids the home's actions
// answer to. Main thread; each screen is drawn into one frame's `Ui` and keeps nothing.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/chan.h"
#include "base/json.h"
#include "base/res.h"
#include "store/conta.h"
#include "store/opcoes.h"
#include "ui/hud.h"

namespace qz::ui {
struct Ui;
}

namespace qz::app {

// The home's own state: the pairing code typed so far (at most 8 characters) and the status
// line under the account views.
struct Casa {
    std::string codigo;
    std::string status;
};

// The pairing keyboard's characters, 8 a row.
inline constexpr std::string_view teclado_pareamento = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// The account views: with a session token the account home, else pairing with the typed code;
// then the status line.
void casa_conta(ui::Ui& u, const conta::Account& conta, const Casa& casa);
// The options page: sensitivity, quality, the 30 FPS limit and the training map.
void casa_opcoes(ui::Ui& u, const opcoes::Opcoes& o);
// The room list: greeting, actions, one row per room without a password as many as fit (a room
// whose mode cannot be played here is marked and does not join), and the status message.
void casa_salas(ui::Ui& u, std::string_view nick, std::span<const Json> salas,
                std::string_view status);
// The room the player sits in (`sala` may be null): title, members with their sides, the start
// or ready button and the way out, and the status message.
void casa_sala(ui::Ui& u, const Json& sala, std::string_view meu_id, bool pronto,
               std::string_view status);

// The skinned lobby's four skin textures, fetched together: none until all four arrived. One
// attempt per world upload (which forgets them); a failed one is not repeated before that.
inline constexpr std::array<std::string_view, 4> peles_nomes = {"win", "frame", "btn", "wide_b"};
struct Peles {
    std::optional<std::array<uint32_t, 4>> tex; // sprite indices in the order of peles_nomes
    bool tentou = false;
    Receiver<Res<std::vector<hud::ImageMsg>>> rx; // the running fetch
};
// Fetches and decodes the four skins ("/static/v37/skin/<name>.png", at most 4096 pixels a
// side) on a job with a store of its own over `cache_dir`: all four in order, or why not.
Receiver<Res<std::vector<hud::ImageMsg>>> busca_peles(std::string cache_dir);

// What the skinned lobby shows, built only while the skins are loaded: the options, the account
// home, pairing, or the room the player sits in.
struct VistaLobby {
    enum Tipo : uint8_t { Opcoes, Conta, Pareamento, Sala };
    Tipo tipo = Conta;
    std::string mapa; // options: the training map's name
    float sens = 0;
    bool leve = false, fps30 = false;
    std::string nick;   // account: its nick
    std::string codigo; // pairing: the typed code
    Json sala;          // room: the room, whether the player hosts it, ready, the status
    bool dono = false, pronto = false;
    std::string status;
};

} // namespace qz::app
