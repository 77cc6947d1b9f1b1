// The frame's picture of a training match on the fixture map, through the entry points on the
// headless context: a training bot drawn as its character inside its projected box, the own
// arms and weapon mirrored for the left hand and hidden by a weapon that hides when zoomed,
// the glass pane gone at its hidden state, the menu path without figures but with its
// interface, the frame statistics line on the test's clock, and the effects of a shot: the
// muzzle flash at the own weapon's muzzle and the trail along the shot.
#include <cmath>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "base/num.h"
#include "content/chara.h"
#include "media/fx.h"
#include "support/jogo.h"

using namespace qz;

namespace {

constexpr int kW = 640, kH = 360;

// The fixture characters' flat upper-body colours (red and blue) after lighting: a hue the map
// has none of.
bool de_figura(std::array<uint8_t, 4> p) {
    const int r = p[0], g = p[1], b = p[2];
    const bool vermelho = r > 60 && 2 * r > 5 * g && 2 * r > 5 * b;
    const bool azul = b > 60 && 2 * b > 5 * r && 2 * b > 5 * g;
    return vermelho || azul;
}

// The gloves and the pistol of the own view are yellow, which the map has none of.
bool amarelo(std::array<uint8_t, 4> p) {
    const int r = p[0], g = p[1], b = p[2];
    return r >= 80 && g >= 80 && 2 * b < std::min(r, g) && 4 * std::abs(r - g) < std::max(r, g);
}

template <class F> size_t conta(const test::Rgba& img, F f) {
    size_t n = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            n += f(img.at(x, y));
    return n;
}

// The pixel rectangle [x0, x1) x [y0, y1) (top row 0) that a box covers in the picture of
// `vp`; all of its corners must lie in front of the camera.
struct Retangulo {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    bool dentro(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Retangulo projeta(const glm::mat4& vp, glm::vec3 mn, glm::vec3 mx) {
    Retangulo r;
    for (int i = 0; i < 8; ++i) {
        const glm::vec4 c =
            vp * glm::vec4(i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z, 1.0f);
        EXPECT_GT(c.w, 0.0f);
        const float x = (c.x / c.w + 1) / 2 * kW, y = (1 - c.y / c.w) / 2 * kH;
        r.x0 = std::min(r.x0, static_cast<int>(std::floor(x)));
        r.x1 = std::max(r.x1, static_cast<int>(std::ceil(x)));
        r.y0 = std::min(r.y0, static_cast<int>(std::floor(y)));
        r.y1 = std::max(r.y1, static_cast<int>(std::ceil(y)));
    }
    return r;
}

// Whether `l` is a statistics line of a 640 x 360 drawable: "fps D.D | desenhos D | 640x360 |
// escala D.DD | q D | pior ... ms | travas D" (D one or more digits where not counted).
bool linha_de_estatisticas(std::string_view l) {
    auto literal = [&](std::string_view t) {
        if (!l.starts_with(t)) return false;
        l.remove_prefix(t.size());
        return true;
    };
    auto digitos = [&](size_t n) { // n == 0: one or more
        size_t k = 0;
        while (k < l.size() && l[k] >= '0' && l[k] <= '9')
            ++k;
        if (k == 0 || (n > 0 && k != n)) return false;
        l.remove_prefix(k);
        return true;
    };
    if (!(literal("fps ") && digitos(0) && literal(".") && digitos(1) && literal(" | desenhos ") &&
          digitos(0) && literal(" | 640x360 | escala ") && digitos(0) && literal(".") &&
          digitos(2) && literal(" | q ") && digitos(0) && literal(" | pior ")))
        return false;
    const size_t ms = l.rfind(" ms | travas ");
    if (ms == std::string_view::npos || ms == 0) return false;
    l.remove_prefix(ms + std::string_view(" ms | travas ").size());
    return digitos(0) && l.empty();
}

TEST(LinhaDeEstatisticas, Shape) {
    EXPECT_TRUE(linha_de_estatisticas(
        "fps 60.0 | desenhos 41 | 640x360 | escala 2.00 | q 0 | pior 16.666668 ms | travas 0"));
    EXPECT_TRUE(linha_de_estatisticas(
        "fps 7.5 | desenhos 0 | 640x360 | escala 1.00 | q 1 | pior 150 ms | travas 12"));
    for (const char* l : {
             "fps 60 | desenhos 41 | 640x360 | escala 2.00 | q 0 | pior 16 ms | travas 0",
             "fps 60.0 | desenhos 41 | 640x360 | escala 2.0 | q 0 | pior 16 ms | travas 0",
             "fps 60.0 | desenhos 41 | 640x360 | escala 2.00 | q 0 | pior  ms | travas 0",
             "fps 60.0 | desenhos 41 | 640x360 | escala 2.00 | q 0 | pior 16 ms | travas ",
             "fps 60.0 | desenhos 41 | 320x180 | escala 2.00 | q 0 | pior 16 ms | travas 0",
             "fps 60.0 | desenhos 41 | 640x360 | escala 2.00 | q 0 | pior 16 ms | travas 0 ",
         })
        EXPECT_FALSE(linha_de_estatisticas(l)) << l;
}

class Quadro : public test::Jogo {
  protected:
    // The monotonic clock of the whole test: every frame moves it by its own time.
    test::RelogioMono relogio;
    test::Fbo fbo{gl, kW, kH};

    void SetUp() override {
        test::Jogo::SetUp();
        // The play command's match: the character with yellow gloves and the yellow pistol.
        carrega("map=teste&chara=swat_m1&weapon=202060&parts=%7B%22AccF%22%3A%22501%22%7D",
                [&] { return quadro(); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quadro());
    }
    bool quadro(float dt = 1.0f / 60) {
        relogio.t = relogio.t + dt;
        return qz_ios_frame(fbo.nome(), dt);
    }
    // The player standing at `pes` facing `yaw`, with the eye the camera takes from it. On the
    // ground: in the air the arms would take their jump pose.
    void olha(glm::vec3 pes, float yaw) {
        app::App& a = app();
        a.player->mover.pos = pes;
        a.player->mover.on_ground = true;
        a.player->yaw = yaw;
        a.player->pitch = 0;
        a.camera_pos = pes + glm::vec3(0, a.player->eye, 0);
        a.look_dir = glm::vec3(-std::sin(yaw), 0, -std::cos(yaw));
    }
    // The 3D passes alone: without a font the interface (HUD, controls) draws nothing over them.
    void sem_interface() { app().font.reset(); }
    // Pictures without time passing: the second sees what the first frame's culling let pose.
    test::Rgba foto() {
        EXPECT_TRUE(qz_ios_frame(fbo.nome(), 0));
        EXPECT_TRUE(qz_ios_frame(fbo.nome(), 0));
        return fbo.read();
    }
};

TEST_F(Quadro, BotSixMetresAheadShowsItsCharacterInsideItsBox) {
    app::App& a = app();
    sem_interface();
    a.fp.reset(); // nothing over the world
    olha({0, 0, 3}, 0);
    ASSERT_FALSE(a.wander_bots.empty());
    a.wander_bots.resize(1);
    bots::Bot& b = a.wander_bots[0];
    b.mover = physics::Mover(glm::vec3(0, 0, -3));
    b.heading = 3.14159265f; // facing the camera
    b.frozen = true;
    b.skin.clear();
    const test::Rgba img = foto();
    test::write_png("quadro_bot.png", img); // for a look by hand
    ASSERT_FALSE(b.skin.empty()) << "posed once seen";
    ASSERT_GE(a.world_figs.size(), 2u) << "body and weapon";

    const Retangulo r = projeta(a.view_proj, glm::vec3(-1, 0, -4), glm::vec3(1, 2, -2));
    size_t dentro = 0, fora = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            if (de_figura(img.at(x, y))) ++(r.dentro(int(x), int(y)) ? dentro : fora);
    EXPECT_GT(dentro, 200u) << "the character's colours in its box";
    EXPECT_EQ(fora, 0u) << "and nowhere else";

    // Turned away, the bot is culled: no figure and none of its colours.
    olha({0, 0, 3}, 3.14159265f);
    const test::Rgba atras = foto();
    EXPECT_TRUE(a.world_figs.empty());
    EXPECT_EQ(conta(atras, de_figura), 0u);
}

TEST_F(Quadro, LeftHandMirrorsTheArmsAndTheWeapon) {
    app::App& a = app();
    sem_interface();
    a.wander_bots.clear();
    olha({0, 0, -3}, 0);
    ASSERT_TRUE(a.fp);
    a.opcoes.mao = false;
    const test::Rgba direita = foto();
    a.opcoes.mao = true;
    const test::Rgba esquerda = foto();
    test::write_png("quadro_mao_direita.png", direita);
    test::write_png("quadro_mao_esquerda.png", esquerda);

    size_t total = 0, diferentes = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const bool d = amarelo(direita.at(x, y));
            const bool e = amarelo(esquerda.at(kW - 1 - x, y));
            total += d;
            diferentes += d != e;
        }
    EXPECT_GT(total, size_t{kW * kH / 100}) << "arms and weapon";
    EXPECT_LT(diferentes * 50, total) << "the left-handed view is the right one mirrored";
    // Not symmetric themselves: the mirror changed the picture.
    size_t iguais = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            iguais += amarelo(direita.at(x, y)) && amarelo(esquerda.at(x, y));
    EXPECT_LT(iguais * 2, total);
}

TEST_F(Quadro, AZoomedWeaponThatHidesWhenZoomedDrawsNoOwnView) {
    app::App& a = app();
    sem_interface();
    a.wander_bots.clear();
    olha({0, 0, -3}, 0);
    ASSERT_TRUE(a.fp);
    struct Caso {
        uint32_t zoom;
        bool esconde;
        bool mostra;
    } casos[] = {
        {0, false, true}, {1, false, true}, {0, true, true}, {1, true, false}, {2, true, false}};
    for (const Caso& c : casos) {
        a.mira.scope_level = c.zoom;
        a.fp->ws.zoom_hide = c.esconde;
        const size_t n = conta(foto(), amarelo);
        if (c.mostra)
            EXPECT_GT(n, size_t{kW * kH / 100}) << c.zoom << " " << c.esconde;
        else
            EXPECT_EQ(n, 0u) << c.zoom << " " << c.esconde;
    }
}

TEST_F(Quadro, TheGlassPaneAtItsHiddenStateVanishes) {
    app::App& a = app();
    // The world pass alone: on a loaded machine the HUD's pictures, asked for by the frames
    // that first draw their parts, came between the two pictures and changed the second.
    sem_interface();
    a.wander_bots.clear();
    a.fp.reset();
    const auto& brks = a.match.loaded->scene.brks;
    size_t vidro = brks.size();
    for (size_t i = 0; i < brks.size(); ++i)
        if (brks[i].id == "vidro-1") vidro = i;
    ASSERT_LT(vidro, a.match.quebras.size());
    // Two metres before the pane (x -1..1, y 0.5..2.5 at z 5), looking at it.
    olha({0, 0, 2}, 3.14159265f);
    const test::Rgba inteiro = foto();
    a.match.quebras[vidro] = 1;
    const test::Rgba sumiu = foto();
    test::write_png("quadro_vidro.png", inteiro);
    test::write_png("quadro_vidro_sumiu.png", sumiu);

    const Retangulo r = projeta(a.view_proj, glm::vec3(-1, 0.5f, 4.98f), glm::vec3(1, 2.5f, 5.02f));
    size_t area = 0, mudou = 0, fora_mudou = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const auto p = inteiro.at(x, y), q = sumiu.at(x, y);
            const bool diferente =
                std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 9;
            // A pixel's width around the edge may go either way.
            Retangulo dentro = r, margem = r;
            dentro.x0 += 2, dentro.y0 += 2, dentro.x1 -= 2, dentro.y1 -= 2;
            margem.x0 -= 2, margem.y0 -= 2, margem.x1 += 2, margem.y1 += 2;
            if (dentro.dentro(int(x), int(y))) {
                ++area;
                mudou += diferente;
            } else if (!margem.dentro(int(x), int(y))) {
                fora_mudou += diferente;
            }
        }
    ASSERT_GT(area, 1000u);
    EXPECT_GT(mudou * 4, area * 3) << "the pane is gone from its whole area";
    EXPECT_EQ(fora_mudou, 0u) << "and nothing else changed";
}

// A weapon the server put on the ground 3 m ahead lies there in the world pass, inside its
// box, and is gone from the frames where it blinks out in its last 5 s; one whose model the
// match lacks is not drawn at all.
TEST_F(Quadro, AWeaponOnTheGroundLiesWhereItWasPutAndBlinksOutAtTheEnd) {
    app::App& a = app();
    sem_interface();
    a.fp.reset();
    a.wander_bots.clear();
    olha({0, 0, 3}, 0);
    ASSERT_FALSE(a.model_list.empty()) << "the match's third-person weapon models";
    int64_t item = 0;
    ASSERT_TRUE(decimal<int64_t>(a.model_list[0].item)) << a.model_list[0].item;
    item = *decimal<int64_t>(a.model_list[0].item);
    // A session over channels the test holds, whose clock starts now.
    auto [otx, orx] = chan<net::Out>();
    auto [itx, irx] = chan<net::In>();
    a.online = online::Online::novo(dados.path(), conta::Account{},
                                    net::Net{std::move(otx), std::move(irx)});
    wdrop::Item i;
    i.id = 3;
    i.weapon = item;
    i.pos = {0, 0, 0};
    i.expiry = 100;
    a.online->wdrop.itens.push_back(i);

    const test::Rgba img = foto();
    test::write_png("quadro_arma_no_chao.png", img);
    const Retangulo r =
        projeta(a.view_proj, glm::vec3(-0.4f, -0.1f, -0.4f), glm::vec3(0.4f, 0.5f, 0.4f));
    size_t dentro = 0, fora = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            if (amarelo(img.at(x, y))) ++(r.dentro(int(x), int(y)) ? dentro : fora);
    EXPECT_GT(dentro, 30u) << "the weapon's colour where it lies";
    EXPECT_EQ(fora, 0u) << "and nowhere else";

    // 4 s left: drawn in an even eighth of a second, gone in the odd one after it.
    a.online->wdrop.itens[0].expiry = a.online->now() + 4;
    ASSERT_EQ(static_cast<int64_t>(std::floor(a.online->now() * 8)) % 2, 0);
    EXPECT_GT(conta(foto(), amarelo), 30u);
    relogio.t = relogio.t + 0.125;
    EXPECT_EQ(conta(foto(), amarelo), 0u) << "blinked out";
    relogio.t = relogio.t + 0.125;
    EXPECT_GT(conta(foto(), amarelo), 30u);

    // A weapon the match has no model for is not drawn.
    a.online->wdrop.itens[0].expiry = 1000;
    a.online->wdrop.itens[0].weapon = 999999;
    EXPECT_EQ(conta(foto(), amarelo), 0u);
    a.online.reset();
}

TEST_F(Quadro, TheMenuPathDrawsNoFigureAndStillTheInterface) {
    app::App& a = app();
    olha({0, 0, 3}, 0);
    ASSERT_FALSE(a.wander_bots.empty());
    // A world kept outside a match (a front end without its session) is not drawn.
    a.front = app::Frente::Online;
    const test::Rgba img = foto();
    EXPECT_FALSE(a.camera_on);
    EXPECT_TRUE(a.world_figs.empty());
    EXPECT_EQ(conta(img, de_figura), 0u);
    EXPECT_EQ(conta(img, amarelo), 0u);
    // The native home's background, and its title over it.
    const auto fundo = [](std::array<uint8_t, 4> p) {
        return std::abs(p[0] - 13) <= 3 && std::abs(p[1] - 15) <= 3 && std::abs(p[2] - 20) <= 3;
    };
    const size_t n = conta(img, fundo);
    EXPECT_GT(n, size_t{kW * kH / 2});
    EXPECT_LT(n, size_t{kW * kH}) << "the interface over it";
}

// After 2.1 s of frames the log holds the statistics line; a frame over 100 ms is a stutter in
// a match and not on the menu side.
TEST_F(Quadro, FrameStatisticsLineAndStutters) {
    app::App& a = app();
    for (int i = 0; i < 126; ++i)
        ASSERT_TRUE(quadro());
    auto linhas = [&] {
        std::vector<std::string> r;
        std::istringstream s(log());
        for (std::string l; std::getline(s, l);)
            if (linha_de_estatisticas(l)) r.push_back(l);
        return r;
    };
    const auto antes = linhas();
    ASSERT_FALSE(antes.empty()) << log();
    EXPECT_NE(antes.back().find("fps 60.0 | "), std::string::npos) << antes.back();
    EXPECT_NE(antes.back().find(" | escala 2.00 | "), std::string::npos) << antes.back();

    // In a match: one slow frame among 2.1 s of steady ones. It comes right after a line, as
    // the frame that writes the next one also starts the figures afresh (how many frames the
    // load took, and so where the lines fall, depends on the machine).
    for (const size_t n = linhas().size(); linhas().size() == n;)
        ASSERT_TRUE(quadro());
    a.stats.travas = 0;
    ASSERT_TRUE(quadro(0.15f));
    EXPECT_EQ(a.stats.travas, 1u);
    EXPECT_GE(a.stats.pior, 149.0f);
    for (int i = 0; i < 126; ++i)
        ASSERT_TRUE(quadro());
    const auto depois = linhas();
    ASSERT_GT(depois.size(), antes.size());
    bool viu = false;
    for (size_t i = antes.size(); i < depois.size(); ++i)
        viu = viu || depois[i].ends_with(" ms | travas 1");
    EXPECT_TRUE(viu) << log();

    // On the menu side the same frame is not one.
    a.front = app::Frente::Online;
    a.stats.travas = 0;
    ASSERT_TRUE(quadro(0.15f));
    EXPECT_EQ(a.stats.travas, 0u);
}

} // namespace

namespace {

// Magenta, which the map, the figures and the HUD have none of.
bool magenta(std::array<uint8_t, 4> p) {
    return p[0] > 150 && p[2] > 150 && p[1] < 90;
}

size_t magentas(const test::Rgba& img) {
    size_t n = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            n += magenta(img.at(x, y));
    return n;
}

// An effects runtime whose weapon in hand (`item`, `id`) fires "flash", a small magenta quad,
// and trails magenta smoke; every texture a white pixel.
fx::Fx efeitos_magenta(int64_t item, const std::string& id) {
    const std::string ef = R"({"tex": {"a": {"file": "a.png", "w": 1, "h": 1}}, "effects": {
        "flash": {"layers": [{"tex": "a", "info": {"maxCount": 1, "initCount": 1, "objLife": 100,
          "smx": 0.08, "si0": 1, "rgbFunc": 1, "rgbInit": 16711935}}]}}})";
    const std::string armas = fmt::format(
        R"({{"weapons": [{{"item": {}, "id": "{}", "fireEffect": "flash",
            "tracer": {{"BulletSmokeColor": "FF00FFFF", "BulletSmokeLifeTime": 10,
                        "BulletSmokeThickness": 0.25, "BulletSmokeEndSpeed": 400}}}}]}})",
        item, id);
    auto bytes = [](const std::string& t) {
        return ByteView{reinterpret_cast<const uint8_t*>(t.data()), t.size()};
    };
    fx::Fx f;
    auto db = fx::monta(bytes(ef), std::nullopt, bytes(armas));
    EXPECT_TRUE(db) << (db ? "" : db.error());
    f.db = std::move(*db);
    f.imagens.assign(f.db->tex.size(), fx::branco());
    f.pedidas.assign(f.db->tex.size(), 1);
    return f;
}

// The pixel where `m` puts point `p`.
glm::vec2 pixel(const glm::mat4& m, glm::vec3 p) {
    const glm::vec4 c = m * glm::vec4(p, 1.0f);
    return {(c.x / c.w + 1) / 2 * kW, (1 - c.y / c.w) / 2 * kH};
}

} // namespace

TEST_F(Quadro, AShotFlashesAtTheOwnWeaponsMuzzle) {
    app::App& a = app();
    a.wander_bots.clear();
    olha({0, 0, -3}, 0);
    ASSERT_TRUE(a.fp);
    const weapon::WStats& w = a.em_mao();
    a.fx = efeitos_magenta(w.item, w.id);
    EXPECT_EQ(magentas(foto()), 0u) << "no shot, no flash";
    // The fixture's pistol has no model point: one is put where the held weapon shows it a
    // little right of and below the centre of the view.
    chara::CharaData* modelo = a.slot <= 0
                                   ? &*a.match.loaded->primary_model
                                   : &*a.match.loaded->kit_weapons[size_t(a.slot) - 1].second;
    modelo->skeleton.anchors["FXDummy"] = {
        0, glm::inverse(a.fp->wpn_mat) *
               glm::translate(glm::mat4(1.0f), glm::vec3(0.08f, -0.06f, -0.5f))};

    a.mira.muzzle_timer = 0.06f;
    const test::Rgba img = foto();
    test::write_png("quadro_flash.png", img);
    ASSERT_TRUE(a.fx.vista);
    const glm::vec2 boca = pixel(a.fp_mat, a.fx.vista->t);
    size_t perto = 0, longe = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            if (magenta(img.at(x, y)))
                ++(glm::distance(glm::vec2(x, y), boca) < 40 ? perto : longe);
    EXPECT_GT(perto, 20u) << "flash pixels around the muzzle at " << boca.x << ", " << boca.y;
    EXPECT_EQ(longe, 0u);
    EXPECT_EQ(a.fx.cascas.size(), 1u);
}

TEST_F(Quadro, AShotsTrailLiesAlongTheShot) {
    app::App& a = app();
    a.wander_bots.clear();
    a.fp.reset(); // nothing over the world
    olha({0, 0, 3}, 0);
    const weapon::WStats& w = a.em_mao();
    a.fx = efeitos_magenta(w.item, w.id);
    ASSERT_TRUE(quadro());
    // A shot to the side and ahead, as firing queues it.
    const glm::vec3 de = a.camera_pos + glm::vec3(0.3f, -0.1f, -1.0f);
    const glm::vec3 ate = a.camera_pos + glm::vec3(-3.0f, 0.5f, -8.0f);
    a.tiros.efeitos.push_back(
        {.tipo = app::Efeito::Tipo::Rastro, .a = de, .b = ate, .item = w.item, .arma = w.id});
    // fire_tick empties the queue before the effects step: hand it over as the step would.
    a.efeitos_dos_tiros();
    ASSERT_EQ(a.fx.strips.size(), 1u);
    ASSERT_TRUE(quadro(0.02f));
    const test::Rgba img = foto();
    test::write_png("quadro_rastro.png", img);
    const glm::vec2 p0 = pixel(a.view_proj, de), p1 = pixel(a.view_proj, ate);
    const glm::vec2 d = glm::normalize(p1 - p0);
    size_t junto = 0, fora = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            if (magenta(img.at(x, y))) {
                const glm::vec2 q = glm::vec2(x, y) - p0;
                const float ao_longo = glm::dot(q, d);
                const float lado = std::abs(q.x * d.y - q.y * d.x);
                ++(lado < 12 && ao_longo > -12 && ao_longo < glm::distance(p0, p1) + 12 ? junto
                                                                                        : fora);
            }
    EXPECT_GT(junto, 100u) << "trail pixels from " << p0.x << "," << p0.y << " to " << p1.x << ","
                           << p1.y;
    EXPECT_EQ(fora, 0u);
}
