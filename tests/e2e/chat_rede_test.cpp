// The chat entry and the radio menu in a networked match, through the entry points against both
// fixtures: the game fixture's scripted match is joined, and the player's touches on the chat
// and radio controls and on the overlays' keys and boxes reach the server; the radio call shows
// in the chat lines and its voice, one of the fixture's tones, is in the output capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "support/content.h"
#include "support/game.h"
#include "support/jogo.h"
#include "support/onda.h"

using namespace qz;
using namespace std::chrono_literals;
using P = online::SessionPhase;

namespace {

class ChatRede : public test::JogoRede {
  protected:
    uint64_t dedo = 1;
    bool quadro() {
        const bool ok = qz_ios_frame(0, 1.0f / 60);
        std::this_thread::sleep_for(2ms);
        return ok;
    }
    // Frames until `feito` holds; false after `limite`.
    template <class F> bool ate(F feito, std::chrono::seconds limite) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!feito()) {
            if (std::chrono::steady_clock::now() > fim || !quadro()) return false;
        }
        return true;
    }
    // A finger put down at (x, y) for one frame and lifted there, then a frame for the tap.
    void toca(float x, float y) {
        const uint64_t id = dedo++;
        qz_ios_touch(0, id, x, y);
        ASSERT_TRUE(quadro());
        qz_ios_touch(2, id, x, y);
        ASSERT_TRUE(quadro());
    }
    // A touch on the on-screen control `nome` where the layout puts it.
    void toca_controle(const char* nome) {
        for (const input::ButtonView& b : app().input.buttons())
            if (b.name == nome) {
                toca(b.x, b.y);
                return;
            }
        FAIL() << "no control " << nome << " on screen";
    }
    // A tap on the centre of the region `id` the last picture registered. The finger goes down
    // and up with no frame between, then the frame that takes the tap: a tap is shorter than
    // 0.6 s, which a loaded machine's frame between the two outlasted.
    void toca_regiao(const std::string& id) {
        for (const ui::Regiao& r : app().view.hit_regions)
            if (r.id == id) {
                const uint64_t d = dedo++;
                qz_ios_touch(0, d, r.x + r.w / 2, r.y + r.h / 2);
                qz_ios_touch(2, d, r.x + r.w / 2, r.y + r.h / 2);
                ASSERT_TRUE(quadro());
                return;
            }
        FAIL() << "no region " << id << " in the last picture";
    }
    // The texts of kind `t` the server received on the match's connection, in order.
    std::vector<Json> recebidas(const char* t) const {
        std::vector<Json> r;
        const auto c = g.conns();
        if (c.empty()) return r;
        for (const std::string& x : c.back().textos())
            if (Json j = Json::parse(x, nullptr, false); j.is_object() && j.value("t", "") == t)
                r.push_back(std::move(j));
        return r;
    }
};

} // namespace

// The chat control opens the entry; "o", "i" and "ENVIAR" on its keyboard send the line. The
// radio control opens the menu on its first list; the second tab, then its third box, "Vai vai
// vai", sends the call as radio code 13, shows it among the chat lines and plays its voice.
TEST_F(ChatRede, TheChatLineAndARadioCallReachTheServerAndTheCallIsHeard) {
    ::setenv("QZ_WAV", (dados / "som.wav").c_str(), 1);
    g.script("/ws", {{"on", {{"resume", Json::array({{{"do", "match"}, {"nick", "Ana"}}})}}}});
    const int iniciou = start(
        contrato("map=teste&net=1&nick=Ana", {{"sid", "S-7"}, {"tok", "T-7"}, {"dev", "D-7"}}));
    ::unsetenv("QZ_WAV");
    ASSERT_EQ(iniciou, 1);
    app::App& a = app();
    ASSERT_TRUE(ate(
        [&] {
            return a.match.load_error || (a.online->phase.kind == P::Playing && a.match.loaded);
        },
        120s))
        << log();
    ASSERT_FALSE(a.match.load_error) << *a.match.load_error;
    a.carga.started = false; // the loading screen's fade is not waited for
    ASSERT_TRUE(quadro());

    ASSERT_NO_FATAL_FAILURE(toca_controle("chat"));
    ASSERT_TRUE(a.entrada.chat.has_value()) << "the chat control opens the entry";
    for (const char* id : {"cht:ko", "cht:ki", "cht:ok"})
        ASSERT_NO_FATAL_FAILURE(toca_regiao(id));
    EXPECT_FALSE(a.entrada.chat.has_value());
    ASSERT_TRUE(g.espera([&](const auto&) { return !recebidas("chat").empty(); }));
    EXPECT_EQ(recebidas("chat").front().dump(), R"({"t":"chat","text":"oi","team":false})");

    // The call's voice is fetched beforehand, as opening the menu does for the first list's:
    // a play that misses the cache waits 1.5 s for its sound, which a loaded machine's fetch
    // might outlast.
    constexpr const char* voz = "sound/voice/radio/man/mv_radio_group_e3.wav";
    a.audio.warm(voz);
    ASSERT_TRUE(ate(
        [&] {
            std::lock_guard lk(*a.audio.cache_mu);
            const auto it = a.audio.cache->find(voz);
            return it != a.audio.cache->end() && it->second != nullptr;
        },
        20s));
    ASSERT_NO_FATAL_FAILURE(toca_controle("radio"));
    ASSERT_EQ(a.entrada.radio, 0u) << "the radio control opens the first list";
    ASSERT_NO_FATAL_FAILURE(toca_regiao("rd:l1"));
    ASSERT_EQ(a.entrada.radio, 1u);
    ASSERT_NO_FATAL_FAILURE(toca_regiao("rd:n3"));
    EXPECT_FALSE(a.entrada.radio.has_value());
    ASSERT_TRUE(g.espera([&](const auto&) { return !recebidas("fx").empty(); }));
    const std::vector<Json> fx = recebidas("fx");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].dump(),
              Json({{"t", "fx"}, {"k", "radio"}, {"id", a.online->my_id}, {"r", 13}}).dump());
    ASSERT_FALSE(a.online->chat.empty());
    EXPECT_EQ(a.online->chat.back().text, "[Rádio] Vai vai vai");

    // Frames while the 0.5 s voice is mixed.
    const auto fim = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < fim)
        ASSERT_TRUE(quadro());
    qz_ios_stop();
    ASSERT_TRUE(jobs::espera(std::chrono::seconds(60)));
    // The call's tone stands out of the capture; the list's next call, never played (its tone
    // 30 Hz away), stays near silence: under a hundredth of it (a run measured 0.019 and 2e-5).
    const auto tom = [](const char* nome) {
        const Json e = test::entrada(fmt::format("sound:sound/voice/radio/man/{}.wav", nome));
        EXPECT_TRUE(e.is_object()) << nome;
        return e.is_object() ? e["hz"].get<double>() : 0.0;
    };
    const std::vector<float> som = test::le_som(dados / "som.wav");
    const auto maior = [&](double hz) {
        double m = 0;
        for (double t = 0; t + 0.3 < static_cast<double>(som.size()) / 48000; t += 0.1)
            m = std::max(m, test::goertzel(som, t, t + 0.3, hz));
        return m;
    };
    const double vai = tom("mv_radio_group_e3"), recuar = tom("mv_radio_group_e4");
    const double p_vai = maior(vai), p_recuar = maior(recuar);
    EXPECT_GT(p_vai, 5e-4) << vai << " Hz";
    EXPECT_LT(p_recuar, p_vai / 100) << recuar << " Hz";
}
