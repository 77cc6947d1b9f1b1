// The loading screen: its record (the load-time estimate file, when the load started and ended,
// the progress shown), the rules it follows (progress, fade, tip, line-up, mode label) and its
// drawing. Main thread. The record and its rules live here; the drawing needs the HUD and the
// interface layer and is linked from the interface's module (ui/carga.cpp).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace qz::ui {
struct Ui;
}
namespace qz::hud {
struct Hud;
}

namespace qz::carga {

// What the interface hands the screen each frame: the map (its picture and display name), the
// mode and sub-mode keys, the join status, the room's players (JSON objects), the own id and
// the own team (which of the map's pictures).
struct CargaView {
    std::string_view map;
    std::string_view mode;
    std::string_view sub;
    std::string_view status;
    const Json* players = nullptr; // a list, or nothing
    std::string_view me;
    int32_t team = 0;
};

struct Carga {
    std::string path;            // "carga_n.txt": asset count of the last completed load
    double start = 0;            // monotonic instant the screen started
    std::optional<double> done;  // when the load finished
    std::optional<double> saved; // when this load's estimate was taken (written or not)
    uint64_t tip = 0;
    float progress = 0.0f;
    float estimate = 1.0f;
    bool started = false;
    bool keep = false;
    // The process-wide fetch count when the screen started: this load's fetches are the
    // difference (the counter itself is never reset, other loaders count on it).
    uint32_t base = 0;
    // The picture key asked for and the map and team it was made of, kept so that a frame
    // builds no string.
    std::string chave, chave_mapa;
    int32_t chave_team = 0;

    static Carga nova(const std::string& cache_dir);
    // Starts the screen: reads the estimate (at least 20; 300 when the file is missing or holds
    // no number), picks the first tip from the wall clock, stamps the start with the fetch
    // count `pegos_agora`, and resets the progress.
    void inicio(uint32_t pegos_agora);
    void inicio();
    // This load's fetches when the process-wide count is `pegos_agora`.
    uint32_t pegos(uint32_t pegos_agora) const;
    // A world arrived after `pegos` fetches: once per load, while the screen is active, the count
    // becomes the next load's estimate when it is at least 20 (a smaller one says little about a
    // load). A failed write is ignored: the estimate only shapes the progress bar.
    void estimativa(uint32_t pegos);

    // The percentage shown for this load's `n` fetches: 100 once done, else creeping towards
    // 97 by the estimate, never below what was shown before (kept in `progress`).
    float avanco(uint32_t n);
    // The screen's opacity at `agora`: 1 while loading and for 0.25 s after, then fading out
    // over 0.45 s to 0.
    float alfa(double agora) const;
    // The tip shown at `agora`: the next one every 8 s, round the nine.
    uint64_t dica(double agora) const;

    // Draws the screen over a `w` x `h` framebuffer while it is started; clears `started` once
    // it has faded out.
    void draw(ui::Ui& u, hud::Hud& hud, const CargaView& v, float w, float h);
};

// The label of mode `mode` with sub-mode `sp`; empty for a pair it does not know.
std::string modo(std::string_view mode, std::string_view sp);

// The tips, shown as "Dica: {}".
inline constexpr std::array<std::string_view, 9> dicas = {
    "Agachado (Ctrl) a mira abre menos.",
    "Andar (Shift) não faz barulho de passo.",
    "Tiro na cabeça causa muito mais dano.",
    "O capacete pode segurar um tiro na cabeça.",
    "Q volta para a arma anterior.",
    "R recarrega; recarregar com bala na agulha é mais rápido.",
    "F vira de costas na hora.",
    "Tab mostra o placar.",
    "Achou algo estranho? Use o botão Reportar.",
};

// The line-up: the players whose "team" is the integer 0 or 1, humans before bots within a
// team and otherwise in the room's order, at most 16; none in "ffa" and "royale".
std::vector<const Json*> lineup(const Json* players, std::string_view mode);

// Where each card goes: for the `k`-th card of a team of `n` cards, the centre as a fraction of
// the width (every team takes at least four slots).
float card_x(int32_t team, size_t k, size_t n);

// `nome` as it fits in `max` pixels by `medir`: whole, or its longest prefix (whole
// characters) that fits with "…" appended, followed by "…".
std::string corta(std::string_view nome, float max,
                  const std::function<float(std::string_view)>& medir);

} // namespace qz::carga
