// The weapon services against the fixture web server: first-person clips of the generated
// "m4a1" set (tests/fixtures/content/catalogos.py, anims.py), rig packs, the clip fetch job,
// the user's attachments on the generated rifle (armas.py) and the left-hand model.
#include <gtest/gtest.h>

#include "base/jobs.h"
#include "base/json.h"
#include "base/log.h"
#include "content/weapon/model.h"
#include "content/weapon/weapon.h"
#include "match/world.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

// Members are destroyed in reverse order: the asset store goes first, while its directory and the
// web server still exist.
struct Loja : testing::Test {
    test::Web web;
    test::TmpDir tmp;
    std::unique_ptr<asset::Assets> a;
    // The domains must point at the test server and the log at the temporary directory before the
    // store is created, so that its requests and messages land where the tests look for them.
    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(tmp.path());
        a = std::make_unique<asset::Assets>(tmp / "cache");
    }
    // The attachments live in a global that outlasts the fixture; without the reset, one test's
    // equipment would be mounted on the next test's rifle.
    void TearDown() override {
        weapon::MEUS_ACC.com([](std::optional<Json>& v) { v.reset(); });
    }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }
    // A failed download is reported as a test failure, but a document that doesn't parse comes
    // back quietly as null Json, so the caller's own checks have to catch that.
    Json estatico(const char* nome) {
        auto b = a->get_static(nome);
        EXPECT_TRUE(b) << nome;
        return b ? json::le(*b).value_or(Json()) : Json();
    }
    // Counts since the server started, not since the last call, so a test that wants an exact
    // number must account for its earlier requests.
    size_t pedidos(std::string_view prefixo) const {
        size_t n = 0;
        for (const auto& p : web.pedidos())
            n += p.path.starts_with(prefixo);
        return n;
    }
    // EXPECT doesn't stop the test, so a missing weapon falls back to an empty WStats instead of
    // dereferencing nothing.
    weapon::WStats ak() {
        auto w = weapon::from_catalog(estatico("/static/game/weapons.json"), "ak_ouro");
        EXPECT_TRUE(w);
        return w.value_or(weapon::WStats{});
    }
    // Replaces the whole document, and must run before load_eu, which mounts what is stored at
    // that moment.
    void equipa(const char* eu) {
        weapon::MEUS_ACC.com([&](std::optional<Json>& v) { v = Json::parse(eu); });
    }
};

using WeaponClips = Loja;

TEST_F(WeaponClips, OneRequestPerPackAnimsOnceLengthsFromLen) {
    // The catalog pointer passed next is null, so every state comes from the set's own table and
    // none is borrowed.
    const Json tabelas = estatico("/static/game/weapon_anims.json");
    const Json estados = world::chr_states(nullptr, &tabelas, Json{{"chr", "m4a1"}});
    const auto [clipes, lens] = world::weapon_clips(*a, estados, {}, false);

    // The fixture serves the pack only under the exact list "idle, fire, loadmag" (anims.py):
    // clips at all mean the request named each lower-cased anim once.
    EXPECT_EQ(pedidos("/a/anims/"), 1u);
    // Three distinct anims make four entries, since fire and fireBolt share one clip.
    ASSERT_EQ(clipes.size(), 4u);
    EXPECT_EQ(clipes.at("idle")->name, "1PV\\M4A1\\Idle.q8a");
    EXPECT_EQ(clipes.at("reload")->name, "1pv/m4a1/loadmag.q8a");
    // "fire.q8a" and "FIRE.q8a" are one clip.
    EXPECT_EQ(clipes.at("fire"), clipes.at("fireBolt"));
    // The spelling is the pack's own, with its capital F, and not that of the lower-cased request.
    EXPECT_EQ(clipes.at("fire")->name, "1pv/m4a1/Fire.q8a");

    // A "len" beyond the float range, or none, gives no length.
    EXPECT_EQ(lens, (std::unordered_map<std::string, float>{{"idle", 1.5f}, {"fire", 0.1f}}));
}

TEST_F(WeaponClips, RigPacksAndTheFetchJob) {
    // The list given here belongs to the assault pack; the other five packs use built-in lists,
    // which makes six requests. Clips are joined in pack order, so the front is an assault clip
    // and the back a C4 one.
    const auto rig = world::clipes_rig(*a,
                                       "3pv/assultrifle/common/,3pv/assultrifle/m4a1/,"
                                       "3pv/assultrifle/k2/,3pv/assultrifle/ak47/",
                                       "SWAT_Male", "3pv");
    EXPECT_EQ(pedidos("/a/anims/"), 6u);
    ASSERT_FALSE(rig.empty());
    EXPECT_TRUE(rig.front()->name.starts_with("3pv/assultrifle/common/"));
    EXPECT_TRUE(rig.back()->name.starts_with("3pv/c4/common/"));

    // A pack the server does not have gives no clips, by itself or on its job.
    EXPECT_TRUE(world::anims(*a, "SWAT_Male/Nada.q8AnimPack", "x/").empty());
    // Each job gets an empty cache directory, so it has to ask the server and can't be satisfied
    // by what the store above already saved.
    auto falha = world::busca(tmp / "cache2", {"SWAT_Male/Nada.q8AnimPack", "x/"});
    auto r = falha.recv();
    // Two levels are checked: a failed fetch still delivers a result, and that result is an empty
    // list. A waiting caller can therefore tell a finished job from one that sent nothing.
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    auto ok =
        world::busca(tmp / "cache3", {"SWAT_Male/Chara_SWAT_Male_C4.q8AnimPack", "3pv/c4/common/"});
    auto c = ok.recv();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->empty());
}

using LoadEu = Loja;

TEST_F(LoadEu, SideAttachmentIsMountedAndLogged) {
    equipa(R"({"AccS": "12:7"})");
    auto m = ak().load_eu(*a, 512);
    ASSERT_TRUE(m);
    // The message is matched to its closing newline, so an extra mesh in the list would fail the
    // test too.
    EXPECT_NE(log_texto().find("acessorios em AK Ouro: [\"Acc/Mira.qzm\"]\n"), std::string::npos)
        << log_texto();
    EXPECT_GE(pedidos("/a/mesh/"), 1u);

    // Attachment 12's row holds eight numbers: the placement is the default one.
    const auto mounts = weapon::accs(Json::parse(R"({"AccS": "12:7"})"),
                                     estatico("/static/game/accessories.json"), 7);
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].offset, glm::vec3(0));
    EXPECT_EQ(mounts[0].rot, glm::vec3(0));
    // The default scale is one, not zero, which would shrink the attachment to nothing.
    EXPECT_EQ(mounts[0].scale, glm::vec3(1));
}

TEST_F(LoadEu, NoAttachmentLoadsBareAndSilently) {
    struct Caso {
        const char* nome;
        const char* eu;
        std::optional<std::string> documento; // replaces accessories.json; "" answers 404
    };
    // In all three cases the rifle must still load: an attachment of the wrong slot, a catalog
    // answering 404, and one cut off in the middle of its JSON.
    const Caso casos[] = {
        {"slot mismatch", R"({"AccS": "13"})", std::nullopt},
        {"missing catalog", R"({"AccS": "12"})", ""},
        {"broken catalog", R"({"AccS": "12"})", "{\"acc\": "},
    };
    for (const auto& c : casos) {
        // Server, directory and store are new for each case, so a cached catalog, old log lines or
        // earlier mesh requests can't leak from one case into the next.
        test::Web w;
        test::TmpDir t;
        dominios::com(w.host());
        log_arquivo(t.path());
        // No documento keeps the fixture's own catalog; the replacement is set before the store
        // makes its first request.
        if (c.documento) {
            if (c.documento->empty())
                w.fault("/static/game/accessories.json", test::Fault::erro(404));
            else
                w.put("/static/game/accessories.json", *c.documento);
        }
        asset::Assets loja(t / "cache");
        equipa(c.eu);
        auto arma = weapon::from_catalog(
            json::le(*loja.get_static("/static/game/weapons.json")).value(), "ak_ouro");
        ASSERT_TRUE(arma);
        EXPECT_TRUE(arma->load_eu(loja, 512)) << c.nome;
        EXPECT_EQ(test::read_file(t / "jogo.log"), "") << c.nome;
        size_t mesh = 0;
        // No mesh request at all means the attachment was dropped before any download began.
        for (const auto& p : w.pedidos())
            mesh += p.path.starts_with("/a/mesh/");
        EXPECT_EQ(mesh, 0u) << c.nome;
    }
}

using EsquerdaOne = Loja;

TEST_F(EsquerdaOne, ModelCappedOrLoggedFailure) {
    weapon::WStats w = ak();
    // Asks for 4096, yet the texture requests must carry s=512: the left-hand model is capped
    // whatever size the caller wants.
    auto m = world::esquerda_one(*a, 4096, w);
    ASSERT_TRUE(m);
    bool s512 = false;
    for (const auto& p : web.pedidos())
        if (p.path.starts_with("/a/tex/")) s512 |= p.query.find("s=512") != std::string::npos;
    EXPECT_TRUE(s512);
    // Must come before the failing loads below, which write to the same log.
    EXPECT_EQ(log_texto(), "");

    w.model = "Weapon/Nada/Nada.q8s";
    EXPECT_FALSE(world::esquerda_one(*a, 512, w));
    EXPECT_NE(log_texto().find("dupla esquerda AK Ouro: "), std::string::npos);
    // An empty model path also gives no model.
    w.model.clear();
    EXPECT_FALSE(world::esquerda_one(*a, 512, w));
}

} // namespace
