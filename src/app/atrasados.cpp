// The delayed sound queues of the mode states played once a frame after the mode steps (see
// atrasados.h). Main thread.
#include "app/atrasados.h"

#include <cmath>

#include "app/app.h"

namespace qz::app {
namespace {

// Prefix that turns a list entry into a stop request; the rest of the path is the sound's name.
constexpr std::string_view kPara = "stop:";

// Shared body of the two voice queues: `caminho` and `quando` read the path and due time of an
// entry, so the rules are the same whatever its type.
template <class T, class Caminho, class Quando>
void vencidas(audio::Audio& a, std::vector<T>& fila, double t, Caminho caminho, Quando quando) {
    if (!a.com_saida()) {
        fila.clear();
        return;
    }
    std::erase_if(fila, [&](const T& e) {
        const double q = quando(e);
        // A NaN or +infinity would not pass `q <= t` at any clock value and would stay in the
        // queue for good.
        if (!std::isfinite(q)) return true;
        if (!(q <= t)) return false;
        // A due entry whose path is refused is removed like a played one, without a sound.
        if (som_permitido(caminho(e))) a.play(caminho(e), 1.0f);
        return true;
    });
}

} // namespace

bool som_permitido(std::string_view c) {
    // Sound names are looked up lower-cased: so are the folders.
    auto comeca = [c](std::string_view p) {
        // The length test comes first, so the loop can index `c` up to the prefix's size.
        if (c.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i) {
            // Folds ASCII capitals only, on the path's side: "Sound/a" matches "sound/", and the
            // prefixes passed in must be lower case already.
            const char x = c[i] >= 'A' && c[i] <= 'Z' ? static_cast<char>(c[i] - 'A' + 'a') : c[i];
            if (x != p[i]) return false;
        }
        return true;
    };
    if (!comeca("sound/") && !comeca("/static/game/snd/")) return false;
    return audio::nome_seguro(c);
}

void toca_vencidas(audio::Audio& a, std::vector<dino::Som>& fila, double t) {
    vencidas(
        a, fila, t, [](const dino::Som& s) -> const std::string& { return s.path; },
        [](const dino::Som& s) { return s.quando; });
}

void toca_vencidas(audio::Audio& a, std::vector<std::pair<std::string, float>>& fila, double t) {
    using E = std::pair<std::string, float>;
    vencidas(
        a, fila, t, [](const E& e) -> const std::string& { return e.first; },
        [](const E& e) { return static_cast<double>(e.second); });
}

void toca_lista(audio::Audio& a, std::vector<bomba::Som>& lista) {
    if (a.com_saida())
        for (const bomba::Som& s : lista) {
            if (s.path.size() >= kPara.size() && s.path.starts_with(kPara)) {
                // The check runs on the name after the prefix: "stop:sound/x" as a whole starts
                // with neither folder and would be refused.
                const std::string_view nome = std::string_view(s.path).substr(kPara.size());
                if (som_permitido(nome)) a.para(nome);
            } else if (som_permitido(s.path)) {
                a.play(s.path, s.pos, s.volume);
            }
        }
    lista.clear();
}

void App::delayed_tick(float) {
    if (!online) return;
    online::Online& s = *online;
    // The mode steps queued these on the session clock.
    const double t = s.now();
    toca_vencidas(audio, s.dino.sons, t);
    toca_vencidas(audio, s.zumbi.sounds, t);
    toca_lista(audio, s.bomba.sounds);
}

} // namespace qz::app
