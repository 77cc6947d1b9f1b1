// The native menu screens: the screen trait, the screen context and the screen manager with its
// seven screens and navigation history. Main thread only. Screens describe themselves and queue
// requests; they never talk to the network or the renderer.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/chan.h"
#include "base/json.h"
#include "ui/telas/dados.h"

namespace qz::telas {

enum class Id : uint8_t {
    Home = 0,
    Hub = 1,
    Servidores = 2,
    Canais = 3,
    Salas = 4,
    Inventario = 5,
    Loja = 6
};

struct Popup {
    std::string tag;
    std::string texto;
};

// The context every screen operation receives.
struct Ctx {
    std::optional<Popup> popup;
    std::vector<Json> out; // requests for the server, sent by the frame
    std::optional<Id> nav; // navigation queued by a screen
    bool back = false;
    std::optional<std::string> toast;
    Json account;
};

// What a screen fills while drawing.
struct Dc {};

class Tela {
  public:
    virtual ~Tela() = default;
    virtual void draw(Ctx& ctx, Dc& dc) = 0;
    virtual void tap(Ctx& ctx, std::string_view id) = 0;
    virtual void on_msg(Ctx& ctx, const Json& msg) = 0;
    virtual void enter(Ctx& ctx) = 0;
};

// A list region that finger drags scroll, registered by the screens while drawing.
struct Rolagem {
    float x = 0, y = 0, w = 0, h = 0;
    std::string nome;
};

// A finger being tracked for list scrolling.
struct Drag {
    float x = 0, y = 0;
    float resto = 0;
};

struct Telas {
    std::map<Id, std::unique_ptr<Tela>> screens;
    std::vector<Id> history{Id::Salas};
    Id current = Id::Salas;
    Ctx ctx;
    Receiver<dados::Catalog> catalog_rx;
    std::unordered_map<uint64_t, Drag> drags;
    std::vector<Rolagem> rolagens;
    bool shown = false; // the menu screens are the menu-side view
    bool drawer_open = false;
    bool welcome_pending = false;

    // The seven screens in their initial states; starts the catalog thread.
    static Telas nova(const std::string& cache_dir);

    void go(Id id);
    void apply();
    void reset();
    // Gives an id to the current screen, then carries out the navigation it queued.
    void dispatch(std::string_view id);
};

} // namespace qz::telas
