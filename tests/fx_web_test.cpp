// The effect loader thread against the fixture web server (tests/fixtures/content/efeitos.py):
// the database from the generated documents, textures fitted inside 256 x 256, the requests it
// refuses to make, and a missing or broken effects.json.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/jobs.h"
#include "base/log.h"
#include "media/fx.h"
#include "net/dominios.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;
using namespace std::chrono_literals;

namespace {

// Each test gets its own server and temporary directory. SetUp points the domain and the log at
// them first, so a loader started in the test body already requests and logs there.
struct FxWeb : testing::Test {
    test::Web web;
    test::TmpDir tmp;
    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }
    // Waits for the loader's database message and folds a timeout into the same error result, so
    // callers check a single value.
    Res<fx::Db> banco(fx::Fx& f) {
        auto r = f.db_rx.recv_timeout(30s);
        if (!r) return err("sem resposta");
        return std::move(*r);
    }
    // Sends one request and waits for its answer, so answers cannot be mixed up and the index must
    // come back unchanged. An empty result means the loader gave no image; a timeout also returns
    // empty but records a failure first.
    std::optional<scene::Img> pede(fx::Fx& f, uint32_t i, const std::string& arquivo) {
        f.pedidos.send({i, arquivo});
        auto r = f.respostas.recv_timeout(30s);
        if (!r) {
            ADD_FAILURE() << "sem resposta para " << arquivo;
            return std::nullopt;
        }
        EXPECT_EQ(r->i, i) << arquivo;
        return std::move(r->img);
    }
    std::vector<std::string> caminhos() const {
        std::vector<std::string> r;
        for (const auto& p : web.pedidos())
            r.push_back(p.path);
        return r;
    }
    // Counts only matches at the start of a line, so "fx: " inside a message is ignored. The test
    // for i == 0 must come first, since log[i - 1] would otherwise read before the string.
    size_t linhas_fx() const {
        const std::string log = test::read_file(tmp / "jogo.log");
        size_t n = 0;
        for (size_t i = 0; (i = log.find("fx: ", i)) != std::string::npos; ++i)
            n += i == 0 || log[i - 1] == '\n';
        return n;
    }
};

// Returns the first match. A missing name is recorded as a failure and yields 0, so the caller
// carries on with an index.
uint32_t indice(const fx::Db& db, std::string_view nome) {
    for (uint32_t i = 0; i < db.tex.size(); ++i)
        if (db.tex[i].name == nome) return i;
    ADD_FAILURE() << nome;
    return 0;
}

TEST_F(FxWeb, BuildsTheDatabaseThenServesFittedTextures) {
    fx::Fx f = fx::Fx::novo(tmp / "cache", false);
    auto db = banco(f);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(linhas_fx(), 0u);

    // The generated documents as the database reads them.
    const fx::LayerDef& fogo = db->effects.at("fx_granada_t")->layers.at(0);
    // A layer holds an index into db->tex, not a name, so the order of that list must not change
    // once layers are built.
    EXPECT_EQ(db->tex[fogo.tex].name, "fogo");
    EXPECT_EQ(fogo.cols, 8u);
    EXPECT_TRUE(fogo.additive);
    EXPECT_EQ(db->effects.at("fx_granada_t")->layers.size(), 2u);
    EXPECT_EQ(db->effects.at("fx_granada_t")->sounds.size(), 1u);
    EXPECT_TRUE(db->effects.at("Fir_m4a1")->sounds.empty());
    EXPECT_EQ(db->tex[db->effects.at("lascas")->layers.at(0).tex].name, "risco");
    EXPECT_EQ(db->effects.at("aura_azul")->layers.at(0).max_count, 3u);
    // The "#l" key is a separate entry with its own cap, 2 here against 3 for the plain name. Not
    // every effect has one, as lascas shows.
    EXPECT_EQ(db->effects.at("aura_azul#l")->layers.at(0).max_count, 2u);
    EXPECT_FALSE(db->effects.contains("lascas#l"));
    EXPECT_EQ(db->tex.back().name, "wfx:die/azul_p.png");
    // die_tex maps a path to its index in tex. The azul_n texture sits right before azul_p, which
    // is last: with 10 textures they would be 8 and 9.
    EXPECT_EQ(db->die_tex.at("die/azul_n.png") + 1, db->tex.size() - 1);
    const fx::WInfo& m4 = db->winfo_nome.at("m4a1");
    EXPECT_EQ(m4.fire, "Fir_m4a1");
    EXPECT_EQ(m4.cls, 1);
    EXPECT_TRUE(m4.tracer);
    EXPECT_TRUE(db->winfo_item.at(106002).bolt); // one cartridge at a time, eight in the magazine
    EXPECT_EQ(db->wfx->at(103004).at("idle"), "aura_azul");
    // Must stop the test on a mismatch, because the next line indexes the list.
    ASSERT_EQ(db->hit.size(), 3u);
    EXPECT_EQ(db->hit[1], (std::vector<std::string>{"impacto_pedra", "", ""}));
    EXPECT_TRUE(db->presets && db->presets->contains("presets"));

    // Textures in request order; failures in between do not stop the service.
    struct Caso {
        const char* nome;
        // The size expected after fitting, or empty when the loader must answer without an image.
        // Large images shrink in proportion, while 100 x 50 already fits and is not enlarged.
        std::optional<std::pair<uint32_t, uint32_t>> tam;
    };
    const Caso casos[] = {
        {"fogo", {{256, 64}}},   {"sumida", std::nullopt},
        {"faisca", {{77, 256}}}, {"quebrada", std::nullopt},
        {"fumaca", {{100, 50}}}, {"bomba", std::nullopt},
        {"risco", {{1, 256}}},   {"wfx:die/azul_n.png", {{32, 32}}},
    };
    // The three documents are fetched once each, in this order, before any texture. Every later
    // request is appended, and the whole list is compared at the end.
    std::vector<std::string> esperados = {"/static/game/fx/effects.json",
                                          "/static/game/fx/weffects.json",
                                          "/static/game/weapons.json"};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const fx::TexDef& t = db->tex[indice(*db, c.nome)];
        // Added for failing textures too: they are requested exactly once, with no retry.
        esperados.push_back("/static/game/fx/tex/" + t.file);
        auto im = pede(f, indice(*db, c.nome), t.file);
        ASSERT_EQ(im.has_value(), c.tam.has_value());
        if (!im) continue;
        EXPECT_EQ(std::pair(im->w, im->h), *c.tam);
        // Four bytes per pixel, so 256 x 64 gives 65536. The first factor is widened so that the
        // product is computed in size_t.
        ASSERT_EQ(im->px.size(), size_t{im->w} * im->h * 4);
        // One solid colour each: the resize keeps it.
        for (size_t i = 4; i < im->px.size(); ++i)
            ASSERT_EQ(im->px[i], im->px[i % 4]) << i;
        // The loop above matched every pixel to the first, so this one alpha value shows the whole
        // image is opaque.
        EXPECT_EQ(im->px[3], 255);
    }

    // Names that are not plain relative paths are answered at once and never asked for.
    for (const char* mau : {"../x.png", "/x.png", "a\\b.png", "%2e%2e/x.png", "a//b.png",
                            "sub/../fogo_512x128.png", "", "fogo_512x128.png?v=1"})
        EXPECT_FALSE(pede(f, 9, mau)) << mau;
    // 124 letters plus ".png" make 128 characters, the longest name still requested; it fails only
    // because the server has no such file. One letter more is refused without a request.
    EXPECT_TRUE(pede(f, 3, std::string(124, 'a') + ".png") == std::nullopt);
    esperados.push_back("/static/game/fx/tex/" + std::string(124, 'a') + ".png");
    EXPECT_FALSE(pede(f, 3, std::string(125, 'a') + ".png"));
    // An exact comparison: a request for any refused name would show up here as an extra path.
    EXPECT_EQ(caminhos(), esperados);

    // Dropping the runtime ends the loader.
    f = fx::Fx{};
    // The thread ends on its own time, so this polls for up to 100 x 50 ms, or 5 seconds.
    for (int i = 0; i < 100 && jobs::vivos("fx") > 0; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(jobs::vivos("fx"), 0u);
}

TEST_F(FxWeb, MissingOrBrokenEffectsMeansOneLogLineAndNoDatabase) {
    enum Como { Falta, Fundo, Desviado };
    struct Caso {
        const char* nome;
        Como como;
        // Text that must appear both in the log line and in the returned error.
        const char* no_log;
    };
    // In the nested document, five characters precede the brackets, so column 69 is the 64th
    // bracket, or level 65 counting the outer object.
    for (const Caso c :
         {Caso{"404", Falta, "404"}, Caso{"fundo", Fundo, "niveis) at line 1 column 69"},
          Caso{"desviado", Desviado, "404"}}) {
        SCOPED_TRACE(c.nome);
        // Each case has its own server and log, so the line count below covers that case alone.
        test::Web w;
        dominios::com(w.host());
        test::TmpDir t;
        log_arquivo(t.path());
        const char* ef = "/static/game/fx/effects.json";
        // The store takes only whole JSON documents; one nested too deep is the reader's to
        // refuse.
        if (c.como == Fundo)
            w.put(ef, "{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}");
        if (c.como == Falta) w.fault(ef, test::Fault::erro(404));
        // The redirect target carries a query value that must reach neither the log nor the error.
        if (c.como == Desviado)
            w.fault(ef, test::Fault::redirect(w.url("/static/nada.json?token=segredo")));
        fx::Fx f = fx::Fx::novo(t / "cache", false);
        auto r = f.db_rx.recv_timeout(30s);
        // The outer check is that a message arrived, the inner one that it holds an error.
        ASSERT_TRUE(r);
        ASSERT_FALSE(*r);
        // The only answer, and the loader still serves textures.
        EXPECT_FALSE(f.db_rx.recv_timeout(300ms));
        // With no database to look in, the index is only a tag for the answer; the file name alone
        // selects the texture.
        f.pedidos.send({3, "fumaca_100x50.png"});
        auto im = f.respostas.recv_timeout(30s);
        ASSERT_TRUE(im && im->img);
        EXPECT_EQ(im->img->w, 100u);

        const std::string log = test::read_file(t / "jogo.log");
        size_t linhas = 0, at = 0;
        // The pattern needs a preceding newline, so it misses a match on the very first line. That
        // one is counted separately below, and at is then still 0, its correct start.
        for (size_t i = 0; (i = log.find("\nfx: ", i)) != std::string::npos; ++i, ++linhas)
            at = i + 1;
        if (log.starts_with("fx: ")) ++linhas;
        ASSERT_EQ(linhas, 1u) << log;
        const std::string linha = log.substr(at, log.find('\n', at) - at);
        // One JSON string that names the file and carries the error.
        EXPECT_TRUE(linha.starts_with("fx: \"/static/game/fx/effects.json: ")) << linha;
        EXPECT_TRUE(linha.ends_with("\"")) << linha;
        EXPECT_NE(linha.find(c.no_log), std::string::npos) << linha;
        EXPECT_NE(r->error().find(c.no_log), std::string::npos) << r->error();
        EXPECT_EQ(log.find("segredo"), std::string::npos) << linha;
        EXPECT_EQ(r->error().find("segredo"), std::string::npos) << r->error();
    }
}

TEST_F(FxWeb, MissingSkinEffectsLeaveTheRest) {
    // Faults are set before the loader is created, since it starts fetching without being asked.
    web.fault("/static/game/fx/weffects.json", test::Fault::erro(404));
    web.fault("/static/game/weapons.json", test::Fault::erro(404));
    fx::Fx f = fx::Fx::novo(tmp / "cache", false);
    auto db = banco(f);
    ASSERT_TRUE(db) << db.error();
    EXPECT_TRUE(db->effects.contains("fx_granada_t"));
    EXPECT_FALSE(db->effects.contains("aura_azul"));
    EXPECT_TRUE(db->die_tex.empty());
    EXPECT_FALSE(db->presets);
    EXPECT_TRUE(db->winfo_nome.empty());
    // Unlike effects.json, these two documents may be absent without an "fx: " log line.
    EXPECT_EQ(linhas_fx(), 0u);
}

} // namespace
