// The late model loaders against the fixture web server: other players' weapons and their
// left-hand companions (tests/fixtures/content/armas.py), late characters and the watched
// player's arms (personagens.py) on catalogs served per test host, the App's starters, and jobs
// whose receiver was dropped before they answered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "base/jobs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "content/weapon/weapon.h"
#include "match/tarde.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;
using namespace std::chrono_literals;

namespace {

// The address of a hashed asset, as the store computes it.
std::string caminho(std::string_view kind, const asset::Params& ps) {
    // The kind is part of the hashed text, so equal parameters under two kinds give two addresses.
    const std::string t = std::string(kind) + "?" + asset::consulta(kind, ps);
    // The name is two 32-bit hashes of the same text from different bases, eight hex digits apiece
    // with leading zeros kept, sixteen in all.
    return fmt::format("/a/{}/{:08x}{:08x}", kind, asset::fnv16(t, 0x811c9dc5u),
                       asset::fnv16(t, settings::hash_base2));
}

// Waits up to 120 s for a loader's message and moves it out. An exception on silence fails the
// test instead of letting it hang or read an empty value.
template <class T> T recebe(Receiver<T>& rx) {
    auto v = rx.recv_timeout(120s);
    if (!v) throw std::runtime_error("o carregador nao respondeu");
    return std::move(*v);
}

// GoogleTest builds a new fixture for each test, so server, request counts, cache folders and log
// file start afresh. SetUp must run before a loader starts, because it directs the domains to this
// server and the log into the temporary folder.
struct Tarde : testing::Test {
    test::Web web;
    test::TmpDir tmp;
    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }
    // Reads through a cache folder of its own, "leitura", so these reads do not fill the folders
    // given to the loaders under test.
    Json estatico(const char* nome) {
        asset::Assets a(tmp / "leitura");
        auto b = a.get_static(nome);
        if (!b) throw std::runtime_error(b.error());
        return json::le(*b).value();
    }
    // Takes one weapon from the served catalog by key; an unknown key throws with the key as its
    // message.
    weapon::WStats arma(std::string_view key) {
        auto w = weapon::from_catalog(estatico("/static/game/weapons.json"), key);
        if (!w) throw std::runtime_error(std::string(key));
        return std::move(*w);
    }
};

TEST_F(Tarde, WeaponsWhoseSecondModelsFail) {
    std::vector<weapon::WStats> ws;
    std::vector<std::string> segundos;
    for (const char* k : {"m4a1", "mp5", "ak_ouro"}) {
        ws.push_back(arma(k));
        // A separate path per weapon lets the server's count show for which weapon the second
        // model was requested.
        segundos.push_back(fmt::format("Weapon/Nada/{}_L.q8s", k));
        ws.back().dual_left = weapon::DualLeft{segundos.back(), {}, ""};
    }
    auto rx = tarde::inicia(tarde::Armas{tmp / "cache", ws, 256});
    const auto lote = recebe(rx);

    // Stops here on a wrong size, since the loop indexes three entries.
    ASSERT_EQ(lote.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Results come back in the order of the request, so an index stands for the same weapon in
        // both lists.
        EXPECT_EQ(lote[i].stats.id, ws[i].id);
        ASSERT_TRUE(lote[i].modelo) << ws[i].id;
        EXPECT_FALSE(lote[i].modelo->chunks.empty());
        // The failed second model leaves the first one usable: the entry arrives with `modelo` set
        // and `segundo` empty.
        EXPECT_FALSE(lote[i].segundo) << ws[i].id;
        // The second model was asked for and failed, not skipped.
        EXPECT_GT(web.conta(caminho("weapon", {{"path", segundos[i]}})), 0u) << segundos[i];
    }
    // A missing second model leaves no line in the log, unlike a missing first model, which the
    // next test covers.
    EXPECT_EQ(log_texto(), "");
}

TEST_F(Tarde, AFailingFirstModelIsLoggedAndAbsent) {
    weapon::WStats nada;
    nada.id = "999001";
    nada.name = "Nada";
    nada.model = "Weapon/Nada/Nada.q8s";
    std::vector<weapon::WStats> ws = {nada, arma("dupla_t")};
    // Makes sure the catalog weapon has a left-hand companion, as the check on `segundo` below
    // would otherwise have nothing to load.
    ASSERT_TRUE(ws[1].dual_left);
    auto rx = tarde::inicia(tarde::Armas{tmp / "cache", ws, 256});
    const auto lote = recebe(rx);

    ASSERT_EQ(lote.size(), 2u);
    EXPECT_EQ(lote[0].stats.name, "Nada");
    // The weapon that failed still has its entry, with its stats and neither model, so the list
    // keeps its length and order.
    EXPECT_FALSE(lote[0].modelo || lote[0].segundo);
    // The dual pistol arrives with its left-hand companion's model.
    EXPECT_TRUE(lote[1].modelo);
    EXPECT_TRUE(lote[1].segundo);
    const std::string l = log_texto();
    EXPECT_TRUE(l.starts_with("arma dos outros Nada: ")) << l;
    // One line in all: the failure is logged once, and the dual pistol that loaded adds nothing.
    EXPECT_EQ(std::ranges::count(l, '\n'), 1) << l;
}

TEST_F(Tarde, CharactersInRequestOrderWithTheirErrors) {
    asset::Assets a(tmp / "catalogo");
    auto cat = chara::load_catalog(a);
    ASSERT_TRUE(cat) << cat.error();
    // The requests mix null, empty and filled overrides with an id the catalog lacks, placed
    // second so that the third shows whether loading goes on after an error.
    std::vector<tarde::PedidoChara> ps = {
        {601001, 0, nullptr},
        {999999, 1, Json::object()},
        {601001, 1, {{"Head", "1302"}}},
        {602002, 0, Json::object()},
    };
    auto rx = tarde::inicia(tarde::Charas{tmp / "cache", ps, 512, *cat});
    const auto lote = recebe(rx);

    ASSERT_EQ(lote.size(), 4u);
    // Null overrides give the text "" and an empty object gives "{}", so the two make different
    // keys even though neither overrides a part.
    EXPECT_EQ(lote[0].chave, (tarde::Chave{601001, 0, ""}));
    EXPECT_EQ(lote[1].chave, (tarde::Chave{999999, 1, "{}"}));
    EXPECT_EQ(lote[2].chave, (tarde::Chave{601001, 1, R"({"Head":"1302"})"}));
    EXPECT_EQ(lote[3].chave, (tarde::Chave{602002, 0, "{}"}));
    ASSERT_TRUE(lote[0].modelo) << lote[0].modelo.error();
    EXPECT_FALSE(lote[0].modelo->chunks.empty());
    // The error travels inside the entry, next to the key it belongs to, and the requests after it
    // are still served.
    EXPECT_EQ(lote[1].modelo, std::unexpected(std::string("personagem 999999 nao existe")));
    ASSERT_TRUE(lote[2].modelo) << lote[2].modelo.error();
    // This character is in the catalog, so the message differs from that of an unknown id: here no
    // parts were found to build the model from.
    EXPECT_EQ(lote[3].modelo, std::unexpected(std::string("personagem sem pecas")));
    // The frame logs what arrives; the loader does not.
    EXPECT_EQ(log_texto().find("personagem"), std::string::npos) << log_texto();
}

TEST_F(Tarde, WatchedPlayersArms) {
    // The fixture catalog with characters of its own: camera offsets, a whole-body skin whose
    // arms model has no weapon anchor, and a character without arms.
    Json doc = estatico("/static/game/charas.json");
    // Shared by the first two added characters, whose arms must load without a skin. The third
    // gets an "Upper" part alone and so has no arms to fall back on.
    const Json corpo = {{"Upper", "1101"}, {"Lower", "1201"}, {"Glove", "1401"}};
    doc["charas"].push_back({{"id", 611001}, {"fpsCam", {0.01, "x", -0.05}}, {"parts", corpo}});
    doc["charas"].push_back(
        {{"id", 612002}, {"female", true}, {"fpsCam", {0.01, 0.2}}, {"parts", corpo}});
    doc["charas"].push_back({{"id", 613003}, {"parts", {{"Upper", "2101"}}}});
    doc["parts"]["1502"] = Json::parse(R"({"id": 1502, "key": "I_S_SEM_BRACOS",
        "files": {"red": {"1": "chara/swat_lower.qzm", "0": "chara/swat_lower.qzm"},
                  "blue": {"1": "chara/swat_lower.qzm", "0": "chara/swat_lower.qzm"}}})");
    // The edited catalog has to be in place before the first loader starts, since the loader
    // fetches the catalog by itself.
    web.put("/static/game/charas.json", doc.dump());
    const std::string sem_bracos =
        caminho("skinned", {{"path", "chara/swat_lower.qzm"}, {"lod", ""}});

    struct Caso {
        const char* nome;
        int64_t id;
        int32_t team;
        const char* pecas;
        std::optional<glm::vec3> cam; // none: an empty message
        // Checked through the server's request count for the skin's model, because the final
        // result does not tell whether the skin was tried.
        bool pele = false;            // the skin's arms were tried first
    } casos[] = {
        {"fpsCam com texto", 611001, 0, "{}", glm::vec3(0.01f, 0.139f, -0.05f)},
        {"fpsCam curto, feminino", 612002, 1, "{}", glm::vec3(0.006f, 0.088f, -0.029f)},
        {"sem ancora, de novo sem pele", 611001, 1, R"({"Skin": "1502"})",
         glm::vec3(0.01f, 0.139f, -0.05f), true},
        {"pecas que nao sao JSON", 611001, 0, "{nao", glm::vec3(0.01f, 0.139f, -0.05f)},
        {"ambos falham", 613003, 0, R"({"Skin": "1502"})", std::nullopt, true},
        {"personagem desconhecido", 999999, 0, "{}", std::nullopt},
    };
    int n = 0;
    for (const auto& c : casos) {
        // The count runs on over the whole test, so it is the growth during this case that
        // matters.
        const size_t antes = web.conta(sem_bracos);
        // A new cache folder per case forces real downloads. With a shared one, "ambos falham"
        // could find the skin's model on disk from an earlier case and the request count would not
        // grow.
        auto rx = tarde::inicia(
            tarde::Observar{tmp / fmt::format("cache{}", n++), c.pecas, c.id, c.team, 512});
        const tarde::ObservedModel m = recebe(rx);
        ASSERT_EQ(m.has_value(), c.cam.has_value()) << c.nome;
        // Works both ways: cases with the skin must request its model, and cases without it must
        // not.
        EXPECT_EQ(web.conta(sem_bracos) > antes, c.pele) << c.nome;
        if (!m) continue;
        // The skin's model lacks this anchor, so finding it shows that the arms came from the
        // character's own parts.
        EXPECT_TRUE(m->bracos.skeleton.anchors.contains("WeaponPointDummyRight")) << c.nome;
        EXPECT_FALSE(m->bracos.chunks.empty()) << c.nome;
        EXPECT_EQ(m->cam, *c.cam) << c.nome;
    }

    // Without the catalog: an empty message.
    web.fault("/static/game/charas.json", test::Fault::erro(404));
    // An unused cache folder again, so the loader meets the 404 instead of a catalog stored
    // earlier.
    auto rx = tarde::inicia(tarde::Observar{tmp / "cache_sem", "{}", 611001, 0, 512});
    EXPECT_FALSE(recebe(rx));
}

TEST_F(Tarde, DroppedReceiversEndTheirJobs) {
    // The catalog and the weapon are read before the stalls are set; afterwards the same reads
    // would hang too.
    chara::Catalog cat{estatico("/static/game/charas.json")};
    const weapon::WStats m4 = arma("m4a1");
    // Every download stalls far longer than the wait below: only the stop ends the jobs.
    for (const char* p : {"/a/weapon/*", "/a/skinned/*", "/static/game/charas.json"})
        web.fault(p, test::Fault::stall(0, 60));
    // Jobs left from earlier work must be gone first, or the count of three below would not be
    // exact.
    ASSERT_TRUE(jobs::espera(std::chrono::milliseconds(30'000)));
    {
        auto a = tarde::inicia(tarde::Armas{tmp / "c1", {m4}, 256});
        auto b = tarde::inicia(tarde::Charas{tmp / "c2", {{601001, 0, nullptr}}, 512, cat});
        auto c = tarde::inicia(tarde::Observar{tmp / "c3", "{}", 601001, 0, 512});
        // The receivers are still in scope and the downloads stall, so the three jobs must be
        // running at this point. The closing brace then drops the receivers, which is what tells
        // the jobs to stop.
        EXPECT_EQ(jobs::vivos(), 3u);
    }
    EXPECT_TRUE(jobs::espera(std::chrono::milliseconds(30'000)));
    EXPECT_EQ(jobs::vivos(), 0u);
}

TEST_F(Tarde, TheAppStartsTheLoaders) {
    test::TmpDir raiz;
    std::filesystem::create_directories(raiz / "cache");
    auto app = app::App::novo(raiz / "cache", "m");
    // A newly made app refuses late characters: the call returns false and no receiver is stored.
    // The weapon and arms starters below work on the same app.
    EXPECT_FALSE(app->chara_tarde({{601001, 0, nullptr}}, 512));
    EXPECT_FALSE(app->tardes.charas);

    app->arma_tarde({arma("m4a1")}, 256);
    app->espectar_pos("{}", 601001, 0, 512);
    // The starters return nothing to wait on; their receivers are kept in `app->tardes`, one per
    // kind of loader.
    const auto armas = recebe(app->tardes.armas);
    ASSERT_EQ(armas.size(), 1u);
    EXPECT_TRUE(armas[0].modelo);
    const auto obs = recebe(app->tardes.observado);
    ASSERT_TRUE(obs);
    EXPECT_EQ(obs->cam, glm::vec3(0.01f, 0.2f, -0.03f)) << "the fixture's own \"fpsCam\"";
}

} // namespace
