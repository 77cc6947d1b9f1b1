// Which bomb state a match frame shows, with the clock and team it is read with: the session's
// in a bomb match, or the scripted test's offline round. Main thread. Read by the bomb overlay and
// the HUD record; changes nothing.
#pragma once
#include <cstdint>
#include <optional>

namespace qz::bomba {
struct Bomba;
}

namespace qz::app {

struct App;

struct BombaAtual {
    const bomba::Bomba* b = nullptr;
    float t = 0;      // seconds on the bomb state's clock
    int64_t team = 0; // the local team the state is read for
};

// The session's bomb state while its mode is "bomb" (session clock, session team); else the
// scripted test's offline bomb round when one is set (`App::bomba_teste`); none otherwise.
std::optional<BombaAtual> bomba_atual(const App& a);

} // namespace qz::app
