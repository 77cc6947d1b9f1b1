// The figures of the world pass: the third-person weapon model a name shows, the bow test, and
// what one training bot and one remote player add to the list.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "app/camera.h"
#include "app/figuras.h"

using namespace qz;
using app::App;

namespace {

// The order matters to the tests below: "103004" comes first and "m4a1_camo" precedes "m4a1", so a
// fallback that took the first entry (7) or a prefix match (9) would not give the expected 10.
const std::vector<App::Slot> kArmas = {
    {"103004", "103004", 7},
    {"k5", "202060", 8},
    {"m4a1_camo", "103015", 9},
    {"m4a1", "103001", 10},
};

// A name matches an entry by either of its two strings, ignoring case but as a whole: "K5" gives
// 8, while "k5 " with a trailing space and "20206", one digit short, match nothing and fall to the
// rifle's 10. The empty name falls there too.
TEST(Figuras, WeaponModelByNameOrItemAndTheRifleFallBack) {
    struct Caso {
        const char* nome;
        std::optional<uint32_t> slot;
    } casos[] = {
        {"k5", 8},     {"K5", 8},     {"202060", 8},        {"M4A1_Camo", 9},
        {"103015", 9}, {"m4a1", 10},  {"desconhecida", 10}, {"", 10},
        {"k5 ", 10},   {"20206", 10},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(app::figuras::modelo_da_arma(kArmas, c.nome), c.slot) << c.nome;
    // Without an entry named exactly "m4a1" an unknown weapon shows none.
    const std::vector<App::Slot> sem = {{"k5", "202060", 8}, {"m4a1_camo", "103015", 9}};
    EXPECT_EQ(app::figuras::modelo_da_arma(sem, "desconhecida"), std::nullopt);
    // Lacking the rifle takes away the fallback alone; names that match are still found.
    EXPECT_EQ(app::figuras::modelo_da_arma(sem, "K5"), 8u);
    EXPECT_EQ(app::figuras::modelo_da_arma({}, "m4a1"), std::nullopt);
}

// Fills just the fields the bow test depends on: the id and item number a name is matched against,
// and the model path whose folder decides.
weapon::WStats arma(std::string id, int64_t item, std::string modelo) {
    weapon::WStats w;
    w.id = std::move(id);
    w.item = item;
    w.model = std::move(modelo);
    return w;
}

// A bow has to be found among the world's weapons, primary or others, and its model has to lie
// under "Bow/", spelled in that case. Ids match without regard to case, but the folder does not:
// "bow/Arco.qzm" is no bow, nor is a bare "Bow" without the slash. Item numbers match by their
// plain decimal text, so "0401002" does not find 401002.
TEST(Figuras, BowsByIdOrItemUnderTheirFolder) {
    world::Loaded w;
    w.primary_weapon = arma("Arco_A", 401001, "Bow/ArcoA.qzm");
    w.others_weapons.emplace_back(arma("arcob", 401002, "Bow/ArcoB.qzm"), chara::CharaData{});
    w.others_weapons.emplace_back(arma("k5", 202060, "Pistol/K5.qzm"), chara::CharaData{});
    w.others_weapons.emplace_back(arma("curto", 401003, "Bow"), chara::CharaData{});
    w.others_weapons.emplace_back(arma("minusculo", 401004, "bow/Arco.qzm"), chara::CharaData{});
    struct Caso {
        const char* nome;
        bool arco;
    } casos[] = {
        {"Arco_A", true},   {"arco_a", true}, {"ARCO_A", true},  {"401001", true},
        {"arcob", true},    {"ArcoB", true},  {"401002", true},  {"k5", false},
        {"202060", false},  {"curto", false}, {"401003", false}, {"minusculo", false},
        {"0401002", false}, {"", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(app::figuras::arco(&w, c.nome), c.arco) << c.nome;
    EXPECT_FALSE(app::figuras::arco(nullptr, "Arco_A")) << "nothing is a bow without a world";
}

// A camera at the origin looking down -z.
std::array<glm::vec4, 6> planos() {
    const glm::mat4 p = app::camera::projecao(0.6f, 16.0f / 9.0f);
    const glm::mat4 v =
        glm::lookAt(glm::vec3(0, 1.6f, 0), glm::vec3(0, 1.6f, -1), glm::vec3(0, 1, 0));
    // Projection times view, in that order, gives planes in world space, so the feet positions of
    // the cases can be tested against them directly.
    return app::camera::planos(p * v);
}

// A non-empty skin is what makes the bot count as posed; the values of its three matrices don't
// matter here. Each hand gets its own matrix, and the tests tell the hands apart by address.
bots::Bot posado(glm::vec3 pes, std::string arma) {
    bots::Bot b(pes);
    b.team = 1;
    b.weapon = std::move(arma);
    b.skin.assign(3, glm::mat4(1.0f));
    b.weapon_right = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.2f, 0));
    b.weapon_left = glm::translate(glm::mat4(1.0f), glm::vec3(-0.3f, 1.2f, 0));
    return b;
}

// The team indexes the character slots: team 1 of {3, 4} gives slot 4. The bones in the list point
// into the bot instead of being copied, hence the address comparisons, and the bot has to outlive
// the list.
TEST(Figuras, BotBodyWithItsWeaponAtTheRightHandOrTheLeftForABow) {
    world::Loaded w;
    w.others_weapons.emplace_back(arma("arcob", 401002, "Bow/ArcoB.qzm"), chara::CharaData{});
    const std::vector<App::Slot> armas = {{"k5", "202060", 8}, {"arcob", "401002", 11}};
    const std::vector<uint32_t> charas = {3, 4};
    const auto p = planos();

    std::vector<gfx::Figura> out;
    const bots::Bot b = posado({0, 0, -6}, "K5");
    app::figuras::bot(b, charas, armas, &w, p, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].slot, 4u) << "its team's character";
    EXPECT_EQ(out[0].ossos.data(), b.skin.data());
    EXPECT_EQ(out[0].ossos.size(), 3u);
    EXPECT_EQ(out[1].slot, 8u);
    ASSERT_EQ(out[1].ossos.size(), 1u);
    EXPECT_EQ(&out[1].ossos[0], &b.weapon_right);

    // Emptied so that the count below covers the archer alone.
    out.clear();
    const bots::Bot arqueiro = posado({1, 0, -6}, "401002");
    app::figuras::bot(arqueiro, charas, armas, &w, p, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].slot, 11u);
    EXPECT_EQ(&out[1].ossos[0], &arqueiro.weapon_left);

    // A character outside the slots leaves the body out, not the weapon; no model and no
    // "m4a1" among them leaves the weapon out.
    out.clear();
    bots::Bot sem_corpo = posado({0, 0, -6}, "nada");
    // Index 2 lies past the two character slots, and "nada" has no model to fall back to, so both
    // halves are missing at once.
    sem_corpo.team = 2;
    app::figuras::bot(sem_corpo, charas, armas, &w, p, out);
    EXPECT_TRUE(out.empty());
}

// A visible bot counts 2, body and rifle; a culled or unposed one adds neither, never a weapon on
// its own. For the edge case the feet are at x = -8 and the box reaches to -7, which is the part
// still in view.
TEST(Figuras, BotsWithoutPoseOrOutOfViewAddNothing) {
    const std::vector<App::Slot> armas = {{"m4a1", "103001", 10}};
    const std::vector<uint32_t> charas = {3, 4};
    const auto p = planos();
    struct Caso {
        const char* nome;
        glm::vec3 pes;
        bool pose;
        size_t n;
    } casos[] = {
        {"in view", {0, 0, -6}, true, 2},
        {"no bones yet", {0, 0, -6}, false, 0},
        {"behind", {0, 0, 6}, true, 0},
        {"far to the side", {40, 0, -6}, true, 0},
        // The box reaches 1 to each side: feet just beyond the view's edge still show.
        {"box at the edge", {-8.0f, 0, -6}, true, 2},
        {"beyond the far plane", {0, 0, -2100}, true, 0},
    };
    for (const Caso& c : casos) {
        bots::Bot b = posado(c.pes, "m4a1");
        if (!c.pose) b.skin.clear();
        std::vector<gfx::Figura> out;
        // With no world nothing is a bow, and the weapon is still drawn.
        app::figuras::bot(b, charas, armas, nullptr, p, out);
        EXPECT_EQ(out.size(), c.n) << c.nome;
    }
}

weapon::WStats da_classe(std::string id, std::string classe) {
    weapon::WStats w;
    w.id = std::move(id);
    w.class_ = std::move(classe);
    return w;
}

// A remote's weapon: its own model; for a knife, a grenade or a pistol that the list lacks, the
// local player's own weapon of that class or nothing (never the rifle); else the rifle.
TEST(Figuras, RemoteWeaponFallsBackToTheOwnWeaponOfItsClassNeverToTheRifle) {
    const std::vector<App::Slot> armas = {{"k5", "202060", 8}, {"m4a1", "103001", 10}};
    const std::vector<weapon::WStats> inv = {da_classe("103004", "assultrifle"),
                                             da_classe("k400", "throw"), da_classe("m7", "knife"),
                                             da_classe("k5", "handgun")};
    // Parallel to the inventory: entry i is the model slot of own weapon i, and the knife at index
    // 2 has none. It may be longer than the inventory passed, as in the case that keeps the first
    // weapon only.
    const std::vector<std::optional<uint32_t>> mods = {20, 21, std::nullopt, 23};
    struct Caso {
        const char* nome;
        const char* classe;
        std::span<const weapon::WStats> inv;
        std::optional<uint32_t> slot;
    } casos[] = {
        {"K5", "handgun", inv, 8},
        {"402001", "throw", inv, 21},
        {"402001", "throw", std::span(inv).first(1), std::nullopt},
        {"301001", "knife", inv, std::nullopt}, // the own knife has no model
        {"201099", "handgun", inv, 23},
        {"103999", "assultrifle", inv, 10},
        {"103999", "assultrifle", {}, 10},
    };
    // The list wins over the own weapon: "K5" gives 8, not the own handgun's 23, which serves the
    // unlisted "201099". An unlisted rifle gives the listed 10, not the own rifle's 20.
    for (const Caso& c : casos)
        EXPECT_EQ(app::figuras::arma_do_remoto(c.nome, c.classe, armas, c.inv, mods), c.slot)
            << c.nome << " " << c.classe << " with " << c.inv.size() << " own weapons";
    // The exact lookup has no rifle fallback, even though "m4a1" is in this list.
    EXPECT_EQ(app::figuras::modelo_exato(armas, "desconhecida"), std::nullopt);
}

// Starts from a remote that shows both body and weapon, so each case needs to change only what it
// tests.
online::Remote remoto_posado(glm::vec3 pes, std::string arma) {
    online::Remote r;
    r.id = "r1";
    r.fed = true;
    r.pos = pes;
    r.chara_slot = 1;
    r.weapon_text = std::move(arma);
    r.skin.assign(3, glm::mat4(1.0f));
    r.weapon_right = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.2f, 0));
    r.weapon_left = glm::translate(glm::mat4(1.0f), glm::vec3(-0.3f, 1.2f, 0));
    return r;
}

TEST(Figuras, RemotePlayerBodyAndWeaponUnlessHiddenBlinkingOrOutOfView) {
    world::Loaded w;
    w.others_weapons.emplace_back(arma("arcob", 401002, "Bow/ArcoB.qzm"), chara::CharaData{});
    // No "m4a1" here, so a weapon that failed to match would be missing instead of passing as the
    // rifle.
    const std::vector<App::Slot> armas = {{"mp5", "104006", 8}, {"arcob", "401002", 11}};
    const std::vector<uint32_t> charas = {3, 4};
    const auto p = planos();
    const app::figuras::Mesa mesa{.chara_slots = charas, .armas = armas, .w = &w, .planos = &p};
    enum Mao { Nenhuma, Direita, Esquerda };
    struct Caso {
        const char* nome;
        // A plain function pointer, so the lambdas of the cases cannot capture anything.
        void (*muda)(online::Remote&);
        float agora;
        bool corpo;
        Mao mao;
    } casos[] = {
        {"in view", [](online::Remote&) {}, 10, true, Direita},
        {"a bow in the left hand", [](online::Remote& r) { r.weapon_text = "401002"; }, 10, true,
         Esquerda},
        {"the roster's weapon before any snapshot named one",
         [](online::Remote& r) {
             r.weapon_text.clear();
             r.weapon = "ArcoB";
         },
         10, true, Esquerda},
        {"no state yet", [](online::Remote& r) { r.fed = false; }, 10, false, Nenhuma},
        {"no pose yet", [](online::Remote& r) { r.skin.clear(); }, 10, false, Nenhuma},
        {"behind the camera",
         [](online::Remote& r) {
             r.pos = {0, 0, 6};
         },
         10, false, Nenhuma},
        // A replay places the body where its forced pose stands, not where it lives.
        {"a replay in view",
         [](online::Remote& r) {
             // The living position is behind the camera and no state has come; either would hide
             // the remote, so it shows only if the forced pose overrides both.
             r.pos = {0, 0, 6};
             r.fed = false;
             r.forced = online::Forced{.x = 0, .y = 0, .z = -6};
         },
         10, true, Direita},
        {"a creature holds no weapon", [](online::Remote& r) { r.dino_kind = 3; }, 10, true,
         Nenhuma},
        {"a model without a slot", [](online::Remote& r) { r.chara_slot = 5; }, 10, false, Direita},
        // The spawn protection blinks at 4 Hz: hidden in odd eighths of a second.
        {"protected, odd eighth", [](online::Remote& r) { r.shield_until = 12; }, 10.13f, false,
         Nenhuma},
        {"protected, even eighth", [](online::Remote& r) { r.shield_until = 12; }, 10.26f, true,
         Direita},
        {"protection over", [](online::Remote& r) { r.shield_until = 10; }, 10.13f, true, Direita},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Built anew for each case, since the change is made in place, and before the call because
        // the figures point into it.
        online::Remote r = remoto_posado({0, 0, -6}, "MP5");
        c.muda(r);
        std::vector<gfx::Figura> out;
        // The blink by numbers: 10.13 s × 8 = 81.04, eighth 81, odd and hidden; 10.26 × 8 = 82.08,
        // eighth 82, even and shown. With the protection ended at 10, the same 10.13 shows.
        app::figuras::remoto(r, c.agora, mesa, out);
        // Walks the expected figures in order, body before weapon. Without a body the weapon is
        // expected at index 0, and the final size check catches anything extra.
        size_t i = 0;
        if (c.corpo) {
            ASSERT_GT(out.size(), i);
            EXPECT_EQ(out[i].slot, 4u);
            EXPECT_EQ(out[i].ossos.data(), r.skin.data());
            ++i;
        }
        if (c.mao != Nenhuma) {
            ASSERT_GT(out.size(), i);
            ASSERT_EQ(out[i].ossos.size(), 1u);
            EXPECT_EQ(&out[i].ossos[0], c.mao == Direita ? &r.weapon_right : &r.weapon_left);
            EXPECT_EQ(out[i].slot, c.mao == Direita ? 8u : 11u);
            ++i;
        }
        EXPECT_EQ(out.size(), i);
    }
}

} // namespace
