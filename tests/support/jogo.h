// A game started in-process through the exported entry points, on the headless GL context,
// against the fixture web server: the data folder whose domain list names the fixture's host, a
// capable device stand-in (so the quality does not depend on the machine running the test), the
// item effects reset, the contract file, the game's App and its log. Test threads only.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "base/jobs.h"
#include "base/json.h"
#include "content/itens.h"
#include "ios/qz_ios.h"
#include "support/game.h"
#include "support/gl.h"
#include "support/instalado.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz::test {

// A monotonic clock that stands still unless the test moves it (the loaders' threads read it
// too).
struct RelogioMono {
    std::atomic<double> t{1000};
    RelogioMono() {
        clock::set_mono([this] { return t.load(); });
    }
    ~RelogioMono() { clock::set_mono({}); }
    RelogioMono(const RelogioMono&) = delete;
    RelogioMono& operator=(const RelogioMono&) = delete;
};

class Jogo : public testing::Test {
  protected:
    static constexpr int kLargura = 640, kAltura = 360;

    Web web;
    TmpDir dados;
    const gl::Gl& gl = gl_headless();

    void SetUp() override {
        // The fixture host is the one listed web domain, so a link to it makes it active.
        write_file(
            dados / "lista.json",
            Json{{"v", 1}, {"min", 0}, {"apk", ""}, {"d", {web.host()}}, {"m", Json::array()}}
                .dump());
        app::aparelho_para_teste([] { return app::Aparelho{6.0f, 6, "Teste GPU"}; });
        itens::reset_para_teste();
    }
    void TearDown() override {
        qz_ios_stop();
        app::aparelho_para_teste({});
        itens::reset_para_teste();
        // Loads a case abandoned see their stop (the game's end dropped their receivers) and
        // end before the next case.
        EXPECT_TRUE(jobs::espera(std::chrono::seconds(60))) << "still running: " << jobs::nomes();
    }

    // Writes partida.json for a link to the fixture host's game page with `query`; `extra`'s keys
    // join the session id.
    std::string contrato(std::string_view query, const Json& extra = Json::object()) {
        Json c{{"url",
                fmt::format("https://{}/jogo{}{}", web.host(), query.empty() ? "" : "?", query)},
               {"sid", "s-1"}};
        for (auto& [k, v] : extra.items())
            c[k] = v;
        const std::string p = dados / "partida.json";
        write_file(p, c.dump());
        return p;
    }
    int start(const std::string& caminho) {
        return qz_ios_start(dados.path().c_str(), caminho.c_str(), kLargura, kAltura, 2);
    }
    // Starts a local match from `query` and calls `quadro` (one frame, true while the game
    // runs) until the world is in, at most two minutes of real time.
    template <class F> void carrega(std::string_view query, F quadro) {
        ASSERT_EQ(start(contrato(query)), 1);
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!app().match.loaded && !app().match.load_error &&
               std::chrono::steady_clock::now() < fim) {
            ASSERT_TRUE(quadro());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(app().match.loaded) << app().match.load_error.value_or("");
        // The loading screen would fade out over the next 0.7 s of the clock: the match's
        // pictures are looked at from the next frame on (its fade has tests of its own).
        app().carga.started = false;
    }
    // Whether every picture the HUD asked for is in: on a loaded machine they can arrive well
    // after the world, and the first frame that draws one makes its quads' keys. Steady frames
    // are counted from there.
    bool hud_pronto() {
        const hud::Hud& h = app().hud;
        return !h.wanted.empty() && std::ranges::all_of(h.wanted, [&](const std::string& k) {
            return h.tex.contains(k);
        });
    }
    app::App& app() {
        app::App* a = app_do_jogo();
        if (!a) throw std::runtime_error("sem jogo");
        return *a;
    }
    gfx::Gpu& gpu() {
        gfx::Gpu* g = gpu_do_jogo();
        if (!g) throw std::runtime_error("sem jogo");
        return *g;
    }
    std::string log() { return read_file(dados / "jogo.log"); }
};

// The game on the headless host with the fixture game server `g` as its server: a contract's
// match joins it.
class JogoRede : public Jogo {
  protected:
    const std::string web_desvio = std::getenv("QZ_CONNECT_TO"); // the web fixture's, any host
    Game g;

    void SetUp() override {
        Jogo::SetUp();
        // The game host's own mappings first, then the web fixture's for every other host.
        ::setenv("QZ_CONNECT_TO",
                 fmt::format("{},{}", std::getenv("QZ_CONNECT_TO"), web_desvio).c_str(), 1);
        ::setenv("QZ_SERVER", g.wss("/ws").c_str(), 1);
    }
    void TearDown() override {
        Jogo::TearDown();
        ::unsetenv("QZ_SERVER");
    }
};

} // namespace qz::test
