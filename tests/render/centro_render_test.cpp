// The crosshair and the name tags of a training match on the fixture map, through the entry
// points on the headless context: a bot ten metres ahead turns the crosshair red in the picture
// and raises the enemy flag in that frame; behind the thin wall it stays green and unflagged, an
// enemy there goes untagged, while allied bots behind the same wall are tagged as long as the
// option is on.
#include <cmath>

#include "support/jogo.h"
#include "support/pixel.h"

using namespace qz;

namespace {

constexpr int kW = 640, kH = 360;

class Centro : public test::Jogo {
  protected:
    test::RelogioMono relogio;
    test::Fbo fbo{gl, kW, kH};

    void SetUp() override {
        test::Jogo::SetUp();
        carrega("map=teste", [&] { return quadro(); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quadro());
        app::App& a = app();
        ASSERT_GE(a.wander_bots.size(), 2u);
        a.wander_bots.resize(2);
        a.fp.reset(); // nothing of the own view over the centre
        a.hud_opts_ = app::App::OpcoesHud{};
        // The cross with its centre dot, as the options choose it: the dot covers the centre
        // pixel at scale 2.
        a.opcoes.web["crosshair"] = 1;
        a.web_opt_.reset();
    }
    bool quadro(float dt = 1.0f / 60) {
        relogio.t = relogio.t + dt;
        return qz_ios_frame(fbo.nome(), dt);
    }
    void olha(glm::vec3 pes, float yaw) {
        app::App& a = app();
        a.player->mover.pos = pes;
        a.player->mover.on_ground = true;
        a.player->yaw = yaw;
        a.player->pitch = -0.05f; // at the body ten metres away, not over its head
        a.camera_pos = pes + glm::vec3(0, a.player->eye, 0);
        a.look_dir = app::olhar(yaw, a.player->pitch);
    }
    // Bot `i` of team `time` standing still at `pe` and holding its fire.
    void bot(size_t i, glm::vec3 pe, uint32_t time) {
        bots::Bot& b = app().wander_bots[i];
        b.mover = physics::Mover(pe);
        b.heading = 0;
        b.frozen = true;
        b.team = time;
        b.hp = 100;
        b.cooldown = 1e9f;
        b.skin.clear(); // posed again where it now stands
    }
    // Two frames without time: the second sees what the first one's culling let pose.
    test::Rgba foto() {
        EXPECT_TRUE(qz_ios_frame(fbo.nome(), 0));
        EXPECT_TRUE(qz_ios_frame(fbo.nome(), 0));
        return fbo.read();
    }
    // The centre pixel must be the crosshair's colour `c` at 0.95 over what lies under it,
    // which a picture in the sub-mode that hides the crosshair shows.
    void centro(glm::vec3 c, const char* nome) {
        app::App& a = app();
        a.match.rules.sp = "hc";
        const std::array<uint8_t, 4> fundo = foto().at(kW / 2, kH / 2);
        a.match.rules.sp.clear();
        const test::Rgba img = foto();
        test::write_png(fmt::format("centro_{}.png", nome), img); // for a look by hand
        const glm::vec3 f = test::de8(fundo[0], fundo[1], fundo[2]);
        EXPECT_TRUE(test::perto(img.at(kW / 2, kH / 2), test::rgb8(0.95f * c + 0.05f * f), 4))
            << nome;
    }
    // The tags of this frame: nick and whether red.
    std::vector<std::pair<std::string, bool>> etiquetas() {
        std::vector<std::pair<std::string, bool>> r;
        for (const hud::Run& x : app().etiquetas.texts)
            if (x.cor[0] == 1) r.emplace_back(x.text, x.cor[1] == 0);
        return r;
    }
};

using Etiquetas = std::vector<std::pair<std::string, bool>>;

TEST_F(Centro, EnemyTenMetresAheadTurnsTheCrosshairRed) {
    app::App& a = app();
    olha({-3, 0, -3}, 3.14159265f); // toward +z, left of the glass pane at z = 5
    // The fixture match has one character, so every training bot is of the player's team (a
    // bot's team picks its character): any live bot under the crosshair counts offline.
    bot(0, {-3, 0, 7}, 0);
    bot(1, {0, 0, -8}, 0); // behind the player
    centro({1, 0, 0}, "inimigo");
    EXPECT_TRUE(a.input.enemy_in_ray);
    EXPECT_EQ(etiquetas(), (Etiquetas{{"Bot 1", false}}));
}

TEST_F(Centro, BehindTheWallGreenAndOnlyTheAllyTagged) {
    app::App& a = app();
    olha({0, 0, 2}, 0); // toward -z, the thin wall at z = -5 between
    bot(0, {0, 0, -8}, 0);
    bot(1, {2, 0, -8}, 0);
    centro({0, 1, 0}, "parede");
    EXPECT_FALSE(a.input.enemy_in_ray);
    EXPECT_EQ(etiquetas(), (Etiquetas{{"Bot 1", false}, {"Bot 2", false}}));

    a.hud_opts_->aliados = false;
    foto();
    EXPECT_TRUE(etiquetas().empty());
    // As an enemy under the crosshair behind the wall, bot 1 is still not tagged.
    a.wander_bots[0].team = 1;
    foto();
    EXPECT_FALSE(a.input.enemy_in_ray);
    EXPECT_TRUE(etiquetas().empty());
}

} // namespace
