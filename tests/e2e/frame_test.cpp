// What a player sees through the entry points while a game starts, loads and ends, on the
// headless GL context against the fixture web server: the texts of the native home over its
// background, the button back, the loading screen, and the last picture of a game.
#include "support/jogo.h"

using namespace qz;

namespace {

constexpr int kW = 640, kH = 360;
// The native home's background, (0.05, 0.06, 0.08) in bytes.
constexpr std::array<int, 4> fundo = {13, 15, 20, 255};

using Relogio = test::RelogioMono;

bool e_fundo(std::array<uint8_t, 4> px) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(px[i] - fundo[i]) > 3) return false;
    return true;
}

// Pixels of rows [y0, y1) that are not the background.
size_t marcados(const test::Rgba& img, uint32_t y0, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            n += !e_fundo(img.at(x, y));
    return n;
}

class Frame : public test::Jogo {
  protected:
    test::Fbo fbo{gl, kW, kH};

    bool quadro(float dt = 1.0f / 60) { return qz_ios_frame(fbo.nome(), dt); }
    // Paints the framebuffer red, so that a frame that draws nothing shows.
    void pinta() {
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo.nome());
        gl.ClearColor(1, 0, 0, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    // Frames until `feito` holds, at most a minute of real time.
    template <class F> int ate(F feito) {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int n = 0;
        while (!feito() && std::chrono::steady_clock::now() < fim) {
            EXPECT_TRUE(quadro());
            ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return n;
    }
};

// The message of an ending game at 0.38 of the height and nothing between it and the title.
void mostra_mensagem(const test::Rgba& img) {
    const uint32_t y = static_cast<uint32_t>(0.38 * kH);
    EXPECT_GT(marcados(img, y, y + 22), 40u) << "the message";
    EXPECT_EQ(marcados(img, 60, y - 2), 0u) << "background between title and message";
    EXPECT_GT(marcados(img, 14, 44), 40u) << "the title";
}

// The button back at (w/2 - 70, 0.55 h, 140, 34): its border, its gold fill, background around.
void mostra_voltar(const test::Rgba& img) {
    const uint32_t x = kW / 2 - 70, y = static_cast<uint32_t>(0.55 * kH);
    EXPECT_TRUE(test::cor_perto(img.at(x, y), {105, 116, 135, 255}, 4)) << "border";
    EXPECT_TRUE(test::cor_perto(img.at(x + 139, y + 33), {105, 116, 135, 255}, 4)) << "border";
    EXPECT_TRUE(test::cor_perto(img.at(x + 3, y + 3), {187, 132, 36, 255}, 4)) << "gold fill";
    EXPECT_TRUE(e_fundo(img.at(x - 1, y - 1)));
    EXPECT_TRUE(e_fundo(img.at(x + 140, y + 34)));
}

} // namespace

TEST_F(Frame, RefusedLinkShowsWhyUntilItsLastPicture) {
    Relogio r;
    const std::string p = contrato("watch=1");
    ASSERT_EQ(start(p), 1);
    // A tap on where the button will be, queued before any interface was drawn.
    qz_ios_touch(0, 9, kW / 2, 215);
    qz_ios_touch(2, 9, kW / 2, 215);
    ASSERT_EQ(app().view.taps.size(), 1u);

    EXPECT_TRUE(quadro());
    EXPECT_TRUE(app().view.taps.empty());
    EXPECT_EQ(app().match.contract->finish_at, r.t + 3.0) << "the tap did nothing";
    const test::Rgba img = fbo.read();
    test::write_png("frame_recusa.png", img); // for a look by hand
    mostra_mensagem(img);
    mostra_voltar(img);
    ASSERT_EQ(app().view.hit_regions.size(), 1u);
    const app::Regiao& b = app().view.hit_regions[0];
    EXPECT_EQ(std::tuple(b.x, b.y, b.w, b.h, b.id),
              std::tuple(kW / 2 - 70.0f, 0.55f * kH, 140.0f, 34.0f, "menu"));

    // Steps that add up exactly: the deadline itself counts as passed.
    r.t += 2.75;
    EXPECT_TRUE(quadro());
    EXPECT_TRUE(test::exists(p));
    r.t += 0.25;
    pinta();
    EXPECT_FALSE(quadro()) << "3 s after the start";
    EXPECT_FALSE(test::exists(p)) << "the contract is deleted when the game ends";
    const test::Rgba ultima = fbo.read();
    mostra_mensagem(ultima);
    mostra_voltar(ultima);
}

TEST_F(Frame, LoadErrorUnderAContractIsShownThenEnds) {
    Relogio r;
    const std::string p = contrato("map=nenhum");
    ASSERT_EQ(start(p), 1);
    ate([&] { return app().match.load_error.has_value(); });
    ASSERT_TRUE(app().match.load_error);
    // The frame that took the error drew it.
    const std::string& msg = app().match.contract->finish_msg;
    EXPECT_TRUE(msg.starts_with("Erro na carga: ")) << msg;
    mostra_mensagem(fbo.read());
    mostra_voltar(fbo.read());
    EXPECT_EQ(app().view.hit_regions.size(), 1u);

    r.t += 3.75;
    EXPECT_TRUE(quadro());
    r.t += 0.25;
    EXPECT_FALSE(quadro());
    EXPECT_FALSE(test::exists(p));
}

TEST_F(Frame, StalledMapShowsItsCaptionUntilTheWorldArrives) {
    // The map document stalls once for 2 s; the store's next try gets it.
    web.fault("/a/stage/*", test::Fault::stall(10, 2.0, 1));
    ASSERT_EQ(start(contrato("map=teste")), 1);
    EXPECT_TRUE(quadro());
    ASSERT_TRUE(app().match.world_rx) << "the load is pending";
    const test::Rgba img = fbo.read();
    test::write_png("frame_carregando.png", img);
    // The loading screen: not the home's background, its bottom panel with the map's name,
    // the status and the tip.
    EXPECT_TRUE(app().carga.started);
    EXPECT_FALSE(e_fundo(img.at(5, 5)));
    EXPECT_GT(marcados(img, kH / 2, kH), 400u) << "the bottom panel";
    EXPECT_TRUE(app().view.hit_regions.empty());
    EXPECT_EQ(app().load_text, "Carregando teste...");

    const auto t0 = std::chrono::steady_clock::now();
    ate([&] { return app().match.loaded || app().match.load_error; });
    ASSERT_TRUE(app().match.loaded) << app().match.load_error.value_or("");
    EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "it stalled";
    size_t pedidos = 0;
    for (const auto& q : web.pedidos())
        pedidos += q.path.starts_with("/a/stage/");
    EXPECT_GE(pedidos, 2u);

    // The frame the world arrived in drew it under the loading screen, which then fades out;
    // the world shows without the home's background.
    EXPECT_GT(app().view.map_draws, 0u);
    ate([&] { return !app().carga.started; });
    EXPECT_FALSE(app().carga.started);
    const test::Rgba mundo = fbo.read();
    test::write_png("frame_mundo.png", mundo);
    size_t fundo_n = 0;
    for (uint32_t yy = 0; yy < mundo.h; ++yy)
        for (uint32_t x = 0; x < mundo.w; ++x)
            fundo_n += e_fundo(mundo.at(x, yy));
    EXPECT_LT(fundo_n, mundo.w * mundo.h / 20);
}

// While a load is pending the loading screen is drawn when its picture changes, at most 30
// times a second, and not at all while it stays the same: the framebuffer keeps it, and the
// frames leave the processor to the loaders.
TEST_F(Frame, LoadingScreenIsDrawnOnlyWhenItChanges) {
    // The stage's answer stalls for as long as the test may take on a loaded machine: a load
    // that went on would change the picture. The game's stop interrupts the transfer.
    web.fault("/a/stage/*", test::Fault::stall(10, 120.0, 1));
    Relogio r;
    ASSERT_EQ(start(contrato("map=teste")), 1);
    EXPECT_TRUE(quadro());
    ASSERT_TRUE(app().match.world_rx) << "the load is pending";
    EXPECT_GT(marcados(fbo.read(), kH / 2, kH), 400u) << "the loading screen's panel";
    // The bar stays where it is (an estimate of a billion fetches) and the map's picture comes
    // in (taken by the frames, drawn or not), so the picture changes only when the test
    // changes it.
    app().carga.estimate = 1e9f;
    const std::string chave = fmt::format("carga:teste:{}", app().carga.chave_team);
    for (int i = 0; i < 400 && !app().hud.tex.contains(chave); ++i) {
        EXPECT_TRUE(quadro());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A changed picture (another size) within 1/30 s of the last drawing waits; later it is
    // drawn.
    qz_ios_resize(kW / 2, kH, 1);
    r.t = r.t + 0.02;
    pinta();
    EXPECT_TRUE(quadro());
    EXPECT_TRUE(test::cor_perto(fbo.read().at(5, 5), {255, 0, 0, 255})) << "too soon";
    r.t = r.t + 0.02;
    EXPECT_TRUE(quadro());
    EXPECT_FALSE(test::cor_perto(fbo.read().at(5, 5), {255, 0, 0, 255})) << "drawn";
    // The same picture, also a second later: not drawn again.
    for (double passo : {0.0, 1.0}) {
        r.t = r.t + passo;
        pinta();
        EXPECT_TRUE(quadro());
        EXPECT_TRUE(test::cor_perto(fbo.read().at(5, 5), {255, 0, 0, 255})) << passo;
    }
    ASSERT_TRUE(app().match.world_rx) << "the load was still pending";
}

TEST_F(Frame, ZeroDtDrawsAndPausedDrawsNothing) {
    Relogio r; // held still: on a loaded machine the link's 3 s finish could pass mid-test
    ASSERT_EQ(start(contrato("watch=1")), 1);
    pinta();
    EXPECT_TRUE(quadro(0.0f));
    EXPECT_TRUE(e_fundo(fbo.read().at(5, 5))) << "a frame with dt 0 is drawn";

    qz_ios_pause(1);
    pinta();
    EXPECT_TRUE(quadro());
    EXPECT_TRUE(test::cor_perto(fbo.read().at(5, 5), {255, 0, 0, 255})) << "paused: untouched";
    qz_ios_pause(0);
    EXPECT_TRUE(quadro());
    mostra_mensagem(fbo.read());
}
