// The sound loader against the fixture web server: an important play made before its file
// arrived, fetches that fail, direct inserts racing a request, and names never sent.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "media/audio.h"
#include "net/dominios.h"
#include "support/saida_manual.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

// A sound system whose loader fetches from a fresh fixture host, over a hand-pumped output.
struct Carregador {
    test::Web web;
    test::SaidaManual saida;
    test::TmpDir tmp;
    std::optional<audio::Audio> a;

    Carregador() {
        dominios::com(web.host());
        a.emplace(audio::Audio::novo(tmp / "cache"));
    }
    ~Carregador() { a.reset(); }

    // Whether `nome` is cached, and its samples.
    std::pair<bool, audio::Amostras> no_cache(const std::string& nome) {
        std::lock_guard lk(*a->cache_mu);
        auto it = a->cache->find(nome);
        if (it == a->cache->end()) return {false, nullptr};
        return {true, it->second};
    }
    void insere(const std::string& nome, audio::Amostras s) {
        std::lock_guard lk(*a->cache_mu);
        (*a->cache)[nome] = std::move(s);
    }
    // Waits up to 20 s for `cond`.
    static bool espera(const std::function<bool()>& cond) {
        for (int i = 0; i < 2000; ++i) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return cond();
    }
    // The loader handles one name at a time in request order: once a later name has its
    // samples, every earlier one was handled.
    bool depois_de_tudo() {
        const std::string marca = "/static/teste/som/mono_22050.ogg";
        a->warm(marca);
        return espera([&] { return no_cache(marca).second != nullptr; });
    }
    // The voices the mixer holds after one callback.
    std::vector<audio::Voice> vozes() {
        std::vector<float> b(size_t{audio::QUADROS} * 2);
        EXPECT_TRUE(saida.bombeia(b));
        return a->mixer->voices;
    }
};

const std::string headshot = "/static/game/hud/snd/mv_ann_headshot.wav";
const std::string masskill = "/static/game/hud/snd/mv_ann_masskill.wav";
const std::string piercing = "/static/game/hud/snd/mv_ann_piercing.wav";

} // namespace

TEST(SonsWeb, AnImportantFlatPlayIsHeardWhenItsFileComesSoonEnough) {
    Carregador c;
    // The loader's connection is set up first, so the delays below are the files' own.
    ASSERT_TRUE(c.depois_de_tudo());
    c.vozes();
    c.web.fault(headshot, test::Fault::delay(0.5, 1));
    c.web.fault(piercing, test::Fault::delay(0.5, 1));
    c.web.fault(masskill, test::Fault::delay(2.0, 1));
    c.a->play(headshot, 1.0f);                     // arrives after 0.5 s
    c.a->play(piercing, glm::vec3(0, 0, 1), 1.0f); // after 1 s, but positional
    c.a->play(masskill, 1.0f);                     // after 3 s: too late
    ASSERT_TRUE(c.espera([&] { return c.no_cache(masskill).second != nullptr; }));
    const auto v = c.vozes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].samples, c.no_cache(headshot).second);
    EXPECT_TRUE(v[0].priority);
    EXPECT_FLOAT_EQ(v[0].gain_l, 0.55f);
    EXPECT_FLOAT_EQ(v[0].gain_r, 0.55f);
    EXPECT_GT(v[0].pos, 0u) << "it sounded in that callback";
    EXPECT_TRUE(c.espera([&] {
        std::lock_guard lk(*c.a->pending_mu);
        return c.a->pending->empty();
    }));
}

TEST(SonsWeb, AFailingFetchIsRequestedAgainByEachPlay) {
    Carregador c;
    const std::string nome = "/static/teste/som/falta.wav";
    c.web.fault(nome, test::Fault::erro(503));
    size_t por_busca = 0;
    for (size_t i = 1; i <= 3; ++i) {
        c.a->play(nome, 1.0f);
        ASSERT_TRUE(c.espera([&] { return c.web.conta(nome) > (i - 1) * por_busca; }));
        ASSERT_TRUE(c.espera([&] { return !c.no_cache(nome).first; })) << "taken out again";
        if (i == 1) por_busca = c.web.conta(nome);
        EXPECT_EQ(c.web.conta(nome), i * por_busca) << "play " << i;
    }
    EXPECT_TRUE(c.vozes().empty());
}

// A seasonal sound inserted directly while the loader is fetching the same name survives the
// answer, whether the fetch fails or brings a file.
TEST(SonsWeb, ADirectInsertSurvivesARequestInFlight) {
    Carregador c;
    const auto diretas = std::make_shared<const std::vector<float>>(9600, 0.25f);
    struct Caso {
        std::string nome;
        std::string caminho; // where the delay goes
    } casos[] = {
        {"natal:sino", "/a/sound/*"}, // the server has none
        {"/static/teste/som/mono_44100.ogg", "/static/teste/som/mono_44100.ogg"}, // it has one
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        c.web.fault(k.caminho, test::Fault::delay(0.5, 1));
        c.a->play(k.nome, 1.0f); // misses and asks
        c.insere(k.nome, diretas);
        ASSERT_TRUE(c.depois_de_tudo());
        EXPECT_EQ(c.no_cache(k.nome).second, diretas);
        c.vozes(); // whatever the marker's warm-up left
        c.a->play(k.nome, 1.0f);
        const auto v = c.vozes();
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back().samples, diretas);
    }
}

TEST(SonsWeb, UnsafeNamesAreNeverSentAndQueriesStayEncoded) {
    Carregador c;
    const std::vector<std::string> recusados = {"sound/../conta.json", "sound\\x.wav",
                                                "sound/%2e%2e/x.wav", "sound/a\x01.wav",
                                                "/static/../conta.json"};
    for (const std::string& n : recusados)
        c.a->warm(n);
    c.a->warm("sound/a b&c=d.wav");
    ASSERT_TRUE(c.depois_de_tudo());
    for (const std::string& n : recusados) {
        const auto [tem, s] = c.no_cache(n);
        EXPECT_TRUE(tem) << n << ": kept, so never asked for again";
        EXPECT_FALSE(s) << n;
    }
    const auto pedidos = c.web.pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_TRUE(pedidos[0].path.starts_with("/a/sound/")) << pedidos[0].path;
    EXPECT_NE(pedidos[0].query.find("c%3Dd"), std::string::npos) << pedidos[0].query;
    EXPECT_EQ(pedidos[0].query.find("&c="), std::string::npos) << pedidos[0].query;
    EXPECT_EQ(pedidos[1].path, "/static/teste/som/mono_22050.ogg");
}
