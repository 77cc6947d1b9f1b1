// Steps of the frame that have nothing to do yet: each is filled where its part of the game is
// built, and moves to that part's file then. Main thread.
#include "app/app.h"
#include "gfx/gpu.h"

namespace qz::app {

void App::royale_load() {}

void App::gungame_tick() {}
void App::royale_arrivals() {}

void App::descent_tick(float) {}
void App::zones_tick(float) {}

void App::royale_tick(float) {}

void App::test_sessions() {}
void App::natal_fx(gfx::Quadro&) {}

} // namespace qz::app
