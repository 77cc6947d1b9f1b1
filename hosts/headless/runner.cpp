/*
 * Turns command-line options into a script and plays it against the core on an offscreen EGL view.
 * `le_opcoes` files most events under a frame number, and `roda` looks them up as it advances its
 * clock by a sixtieth of a second per pass, runs the controller's queue, applies resizes and
 * touches, then draws. Pictures are read in the view's present callback and pass through a queue
 * of writer threads, collected oldest first. Unless real time is asked for, the clock is purely
 * simulated, so the script's timing does not depend on the machine's speed.
 */
#include "runner.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "egl.h"

namespace qz::host {

namespace fs = std::filesystem;

namespace {

// The clock starts away from 0, which the controller reads as "no previous frame".
constexpr double inicio_relogio = 1.0;
constexpr double tick = 1.0 / 60.0;
// Caps on what the options may ask for: a day of frames, an hour of stall or background.
constexpr int64_t quadros_max = 60LL * 60 * 60 * 24;
constexpr double atraso_max = 3600;

// A steady clock, so that setting the system's time during a run does not disturb the pacing.
double mono() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A picture being written, and whether it was.
struct Gravacao {
    fs::path p;
    std::future<bool> ok;
};
// Pictures written at once; a script with a picture every frame waits for the oldest.
constexpr size_t gravacoes_max = 4;

void espera_ate(double t) {
    const double d = t - mono();
    if (d > 0) std::this_thread::sleep_for(std::chrono::duration<double>(d));
}

} // namespace

Resultado roda(const Nucleo& nucleo, const Roteiro& r) {
    Resultado res;
    std::error_code ec;
    fs::create_directories(r.saida, ec);
    prepara_dados(r.dados);

    VistaEgl vista(r.tamanho, r.escala);
    // Chosen so that `base + t` is the moment on the steady clock at which script time `t` falls
    // due; at the start that is now.
    const double base = r.tempo_real ? mono() - inicio_relogio : 0.0;
    double t = inicio_relogio;
    vista.relogio = t;

    Controlador jogo(nucleo, vista, r.dados);
    bool acabou = false;
    jogo.fim = [&] { acabou = true; };
    // A picture is read back on the frame thread (the finished frame) and compressed on a
    // thread of its own: a PNG of 1280 x 720 takes several frames' time to write. The files are
    // all written, in frame order, when the run returns.
    std::deque<Gravacao> gravando;
    // Waits for the oldest picture, which keeps `res.fotos` in frame order even when a later one
    // finishes first. Only the first failure is kept as the error.
    const auto conclui = [&] {
        Gravacao g = std::move(gravando.front());
        gravando.pop_front();
        if (g.ok.get())
            res.fotos.push_back(g.p);
        else if (res.erro.empty())
            res.erro = fmt::format("nao gravou {}", g.p.string());
    };
    vista.apresentou = [&] {
        const int64_t n = jogo.quadros();
        if (!r.fotos.contains(n)) return;
        if (gravando.size() >= gravacoes_max) conclui();
        fs::path p = r.saida / fmt::format("quadro_{:05}.png", n);
        // The pixels are read here because the GL context is current on this thread only. The
        // closure holds its own path and image, so the writer touches neither the view nor `p`,
        // which is moved away below.
        auto grava = [p, img = vista.le()] { return grava_png(p, img); };
        std::future<bool> ok;
        try {
            // The policy is explicit because a deferred task would not start until `conclui` asked
            // for it. `grava` is copied into the task, so it is still usable in the handler if no
            // thread starts.
            ok = std::async(std::launch::async, grava);
        } catch (const std::system_error&) {
            // No thread to be had: written here, at the frame's expense.
            std::promise<bool> feito;
            feito.set_value(grava());
            ok = feito.get_future();
        }
        gravando.push_back({std::move(p), std::move(ok)});
    };

    jogo.aparece();
    res.versao_gl = vista.versao();
    res.iniciou = jogo.rodando();
    // Ticks left in the background; 0 means the program is in front.
    int64_t fora = 0;
    while (!acabou && jogo.quadros() < r.quadros) {
        const int64_t n = jogo.quadros() + 1;
        t += tick;
        // No frames are counted in the background, so `n` stays the same there. Without this test,
        // a stall due at the next frame would be added again on every background tick.
        if (fora == 0)
            if (auto a = r.atrasos.find(n); a != r.atrasos.end()) t += a->second;
        if (r.tempo_real) {
            espera_ate(base + t);
            // When the run is behind, script time jumps to the real time, so the core sees one
            // long tick instead of a burst of short ones.
            t = std::max(t, mono() - base);
        }
        vista.relogio = t;
        jogo.fila().roda(t);
        if (acabou) break;
        if (fora > 0) {
            // Time and the queue go on in the background, but nothing is drawn. With M = 3 the
            // third tick calls `entra`, and the next frame comes on the tick after that.
            if (--fora == 0) jogo.entra();
            continue;
        }
        if (auto s = r.redimensiona.find(n); s != r.redimensiona.end()) {
            // The view reports `tam` as its size, so it must change before `layout` is called.
            vista.tam = s->second;
            jogo.layout();
            if (acabou) break;
        }
        for (auto [a, b] = r.toques.equal_range(n); a != b; ++a)
            jogo.toque(a->second.fase, a->second.id, a->second.x, a->second.y);
        jogo.quadro(t);
        if (acabou) {
            res.fim_do_nucleo = true;
            break;
        }
        if (r.depois) r.depois(jogo.quadros());
        if (auto f = r.fundo.find(n); f != r.fundo.end() && f->second > 0) {
            jogo.sai();
            fora = f->second;
        }
    }
    while (!gravando.empty())
        conclui();
    res.quadros = jogo.quadros();
    // The host closes the view at the end of the script, as the player leaving would.
    if (!acabou) jogo.termina();
    return res;
}

const char* const uso = R"(uso: qz_headless [opcoes]
  --data DIR          data folder (partida.json is read from it; default ./dados)
  --out DIR           folder for screenshots (default .)
  --size WxH          view size in points (default 1280x720)
  --scale S           pixels per point (default 1)
  --frames N          frames to run (default 180)
  --seconds S         run S seconds of frames (60 per second) instead
  --realtime          pace the ticks to the wall clock instead of a simulated one
  --resize N:WxH      before frame N the view gets the size WxH (points)
  --background N:M    after frame N the program goes to the background for M ticks
  --stall N:S         the tick of frame N comes S seconds late
  --touch N:P:ID:X:Y  before frame N a touch with phase P (0 began, 1 moved, 2 ended,
                      3 cancelled), identity ID, at X, Y points
  --shot N            after frame N write quadro_N.png into the --out folder (repeatable;
                      N may be a comma-separated list)
)";

namespace {

// The whole text must be consumed, so "1.5s" fails. from_chars also accepts "inf" and "nan", which
// the finite test refuses.
template <class T> bool num(std::string_view s, T& v) {
    if (s.empty()) return false;
    if constexpr (std::is_floating_point_v<T>) {
        auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
        return e == std::errc{} && p == s.data() + s.size() && std::isfinite(v);
    } else {
        auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
        return e == std::errc{} && p == s.data() + s.size();
    }
}

// Empty pieces are kept: "5::3" gives "5", "" and "3", so a missing field is refused by `num`
// instead of shifting the others. The pieces point into the caller's text.
std::vector<std::string_view> parte(std::string_view s, char sep) {
    std::vector<std::string_view> r;
    for (;;) {
        const size_t i = s.find(sep);
        r.push_back(s.substr(0, i));
        if (i == std::string_view::npos) return r;
        s.remove_prefix(i + 1);
    }
}

bool tamanho(std::string_view s, Tamanho& t) {
    const auto p = parte(s, 'x');
    return p.size() == 2 && num(p[0], t.w) && num(p[1], t.h) && t.w > 0 && t.h > 0 &&
           t.w <= lado_max && t.h <= lado_max;
}

bool quadro(std::string_view s, int64_t& n) {
    return num(s, n) && n >= 1 && n <= quadros_max;
}

} // namespace

std::string le_opcoes(const std::vector<std::string>& args, Roteiro& r) {
    r.dados = "dados";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& o = args[i];
        if (o == "--realtime") {
            r.tempo_real = true;
            continue;
        }
        if (i + 1 >= args.size()) return fmt::format("{}: falta o valor", o);
        const std::string_view v = args[++i];
        const auto ruim = [&] { return fmt::format("{}: valor invalido \"{}\"", o, v); };
        if (o == "--data") {
            r.dados = std::string(v);
        } else if (o == "--out") {
            r.saida = std::string(v);
        } else if (o == "--size") {
            if (!tamanho(v, r.tamanho)) return ruim();
        } else if (o == "--scale") {
            if (!num(v, r.escala) || r.escala <= 0 || r.escala > 16) return ruim();
        } else if (o == "--frames") {
            if (!quadro(v, r.quadros)) return ruim();
        } else if (o == "--seconds") {
            double s = 0;
            // The bound is tested before rounding, so the conversion to an integer cannot
            // overflow. 2.5 seconds gives 150 frames, and 0.001 seconds rounds to 0 and is raised
            // to 1.
            if (!num(v, s) || s <= 0 || s * 60 > double(quadros_max)) return ruim();
            r.quadros = std::max<int64_t>(1, std::llround(s * 60));
        } else if (o == "--resize") {
            const auto p = parte(v, ':');
            int64_t n = 0;
            Tamanho t;
            if (p.size() != 2 || !quadro(p[0], n) || !tamanho(p[1], t)) return ruim();
            // A second resize for the same frame replaces the first.
            r.redimensiona[n] = t;
        } else if (o == "--background") {
            const auto p = parte(v, ':');
            int64_t n = 0, m = 0;
            if (p.size() != 2 || !quadro(p[0], n) || !quadro(p[1], m)) return ruim();
            r.fundo[n] = m;
        } else if (o == "--stall") {
            const auto p = parte(v, ':');
            int64_t n = 0;
            double s = 0;
            if (p.size() != 2 || !quadro(p[0], n) || !num(p[1], s) || s < 0 || s > atraso_max)
                return ruim();
            r.atrasos[n] = s;
        } else if (o == "--touch") {
            const auto p = parte(v, ':');
            int64_t n = 0;
            ToqueRoteiro t;
            if (p.size() != 5 || !quadro(p[0], n) || !num(p[1], t.fase) || !num(p[2], t.id) ||
                !num(p[3], t.x) || !num(p[4], t.y))
                return ruim();
            r.toques.emplace(n, t);
        } else if (o == "--shot") {
            for (auto s : parte(v, ',')) {
                int64_t n = 0;
                if (!quadro(s, n)) return ruim();
                r.fotos.insert(n);
            }
        } else {
            return fmt::format("opcao desconhecida: {}", o);
        }
    }
    return {};
}

} // namespace qz::host
