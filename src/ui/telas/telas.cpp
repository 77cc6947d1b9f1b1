/*
 * Keeps the menu's navigation history and moves between screens in two steps: a request is queued
 * in `ctx`, and `apply` carries it out once `tap` has returned, so `current` does not change under
 * a running handler. The last entry of `history` and `current` must change together.
 */
#include "ui/telas/mod.h"

namespace qz::telas {
namespace {

// A screen whose content is not built yet: it shows nothing and ignores every event.
class Vazia : public Tela {
  public:
    void draw(Ctx&, Dc&) override {}
    void tap(Ctx&, std::string_view) override {}
    void on_msg(Ctx&, const Json&) override {}
    void enter(Ctx&) override {}
};

} // namespace

Telas Telas::nova(const std::string& cache_dir) {
    Telas t;
    for (Id id :
         {Id::Home, Id::Hub, Id::Servidores, Id::Canais, Id::Salas, Id::Inventario, Id::Loja})
        t.screens[id] = std::make_unique<Vazia>();
    t.catalog_rx = dados::spawn(cache_dir);
    return t;
}

void Telas::go(Id id) {
    history.push_back(id);
    current = id;
    drawer_open = false;
    ctx.popup.reset();
    if (auto it = screens.find(id); it != screens.end()) it->second->enter(ctx);
}

void Telas::apply() {
    if (auto n = ctx.nav) {
        // Cleared before `go`, because `enter` receives the same `ctx` and may queue another move,
        // which then waits for the next `apply`.
        ctx.nav.reset();
        go(*n);
    }
    bool back = ctx.back;
    ctx.back = false;
    // The first entry is never popped, so `history.back()` stays valid.
    if (back && history.size() >= 2) {
        history.pop_back();
        current = history.back();
        drawer_open = false;
        ctx.popup.reset();
    }
}

void Telas::reset() {
    welcome_pending = true;
    current = Id::Salas;
    history = {Id::Salas};
    ctx.popup.reset();
}

void Telas::dispatch(std::string_view id) {
    if (auto it = screens.find(current); it != screens.end()) it->second->tap(ctx, id);
    apply();
}

} // namespace qz::telas
