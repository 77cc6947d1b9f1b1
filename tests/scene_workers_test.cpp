/*
 * Tests par, which spreads a list over worker threads, and the scene loaders that fetch and decode
 * meshes and textures. The loader tests fill a Loja with bodies, hand its fetch or fonte to a
 * loader, and compare the results or the recorded requests with what is expected. Bodies go in
 * before the loader runs, because they are read without a lock. The last test repeats the loading
 * over a fixture web server with a cache folder, and reads the server's own request list to see
 * which variants were asked for and that a second pass asks for nothing new.
 */
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/par.h"
#include "net/dominios.h"
#include "scene/mesh.h"
#include "support/content.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz {
namespace {

using scene::Params;

// Builds the text that serves both as the store's key and as the recorded request, for instance
// "mesh path=m.qzm rs=1 cv=2". Parameters stay in the order given, so the same set in another
// order is a different key.
std::string texto(std::string_view kind, const Params& ps) {
    std::string t(kind);
    for (const auto& [k, v] : ps)
        t += " " + k + "=" + v;
    return t;
}

// A stand-in asset store: bodies by (kind and parameters in the caller's order); everything it
// is asked is recorded, from any thread.
struct Loja {
    std::map<std::string, Bytes> bodies;
    // Mutable, along with the list below, because the const fetch() still has to record what it is
    // asked.
    mutable std::mutex mu;
    mutable std::vector<std::string> pedidos;

    // The returned function holds a pointer to this Loja, so the Loja must outlive it and must not
    // be moved meanwhile.
    scene::Fetch fetch() const {
        return [this](std::string_view kind, const Params& ps) -> Res<Bytes> {
            const std::string t = texto(kind, ps);
            {
                // The lock covers the recording alone. The lookup that follows runs outside it,
                // which holds as long as nobody changes bodies while workers are fetching.
                std::lock_guard l(mu);
                pedidos.push_back(t);
            }
            const auto it = bodies.find(t);
            // The key is part of the error, which lets a test tell which variant's failure a
            // loader passed on.
            if (it == bodies.end()) return err("{}: 404", t);
            return it->second;
        };
    }
    // Makes a fresh Fetch on each call, but they all read the same bodies and record into the same
    // list.
    scene::Fonte fonte() const {
        return [this] { return fetch(); };
    }
};

TEST(ScenePar, TenItemsComeBackInItemOrder) {
    std::vector<int> items(10);
    for (int i = 0; i < 10; ++i)
        items[i] = i;
    std::mutex mu;
    std::set<std::thread::id> feitos; // threads that made a worker
    const auto caller = std::this_thread::get_id();
    // par is given a factory, not the item function itself: the factory runs on the worker
    // threads, which is why the insert is locked, and what it returns is then applied to the
    // items.
    const auto r = par(items, [&] {
        {
            std::lock_guard l(mu);
            feitos.insert(std::this_thread::get_id());
        }
        // The delays for items 0 to 9 are 8, 1, 25, 18, 11, 4, 28, 21, 14 and 7 ms, so the order
        // of finishing differs from the order of the list and results stored as they finish would
        // come out shuffled.
        return [](const int& i) {
            // Early items are the slowest, so they finish last.
            std::this_thread::sleep_for(std::chrono::milliseconds((10 - i) * 7 % 31));
            return std::to_string(i * i);
        };
    });
    ASSERT_EQ(r.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(r[i], std::to_string(i * i));
    EXPECT_EQ(feitos.size(), size_t{par_threads}); // one worker per thread, six even for ten
    // The calling thread makes no worker of its own.
    EXPECT_FALSE(feitos.contains(caller));
}

TEST(ScenePar, EmptyAndShortLists) {
    int feitos = 0;
    std::mutex mu;
    const auto make = [&] {
        std::lock_guard l(mu);
        ++feitos;
        return [](const std::string& s) { return s + "!"; };
    };
    EXPECT_TRUE(par(std::vector<std::string>{}, make).empty());
    // Workers are made even when there is nothing to do, so a factory must not count on getting an
    // item.
    EXPECT_EQ(feitos, par_threads);
    EXPECT_EQ(par(std::vector<std::string>{"a", "b"}, make),
              (std::vector<std::string>{"a!", "b!"}));
}

TEST(SceneMesh, QueryVariantsInOrder) {
    const Bytes caixa = test::conteudo("modelos/caixa.qzm");
    ASSERT_FALSE(caixa.empty()) << "fixture content missing";
    struct Caso {
        const char* nome;
        Params extra;
        std::string existe; // the only variant the store has ("" for none)
        std::vector<std::string> pedidos;
    };
    const std::string p = "mesh path=m.qzm";
    // The variants go from most to least specific: rs=1 with all extras, then the first extra
    // alone, then the bare path. With no extras the middle one would equal the bare path, so two
    // requests remain instead of three.
    const Caso casos[] = {
        {"so' sem extras, achado pela ultima",
         {{"cv", "2"}},
         p,
         {p + " rs=1 cv=2", p + " cv=2", p}},
        {"a primeira vence", {{"cv", "3"}}, p + " rs=1 cv=3", {p + " rs=1 cv=3"}},
        {"segunda: so' o primeiro extra",
         {{"cv", "2"}, {"x", "y"}},
         p + " cv=2",
         {p + " rs=1 cv=2 x=y", p + " cv=2"}},
        {"sem extras: duas variantes", {}, p, {p + " rs=1", p}},
        {"nenhuma", {}, "", {p + " rs=1", p}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Loja loja;
        // With an empty existe the store stays empty and each variant fails.
        if (!c.existe.empty()) loja.bodies[c.existe] = caixa;
        auto q = scene::mesh(loja.fetch(), "m.qzm", c.extra);
        // An exact comparison, so a request made after the variant that was found would fail here
        // too.
        EXPECT_EQ(loja.pedidos, c.pedidos);
        if (c.existe.empty()) {
            ASSERT_FALSE(q);
            EXPECT_EQ(q.error(), p + ": 404"); // the last attempt's error
        } else {
            ASSERT_TRUE(q) << q.error();
            EXPECT_EQ(q->parts.size(), 1u);
        }
    }
}

TEST(SceneMesh, AVariantThatDoesNotParseFallsThrough) {
    Loja loja;
    const std::string p = "mesh path=m.qzm";
    Bytes cortado = test::conteudo("modelos/caixa.qzm");
    // One byte short is enough: the file still begins like a mesh but must be refused as cut.
    cortado.resize(cortado.size() - 1);
    loja.bodies[p + " rs=1 cv=2"] = cortado;
    loja.bodies[p + " cv=2"] = {'x'};
    auto q = scene::modelo(loja.fetch(), "m.qzm");
    ASSERT_FALSE(q);
    // Both earlier bodies were found but did not parse. Their errors give way to that of the bare
    // path, which is the last one tried.
    EXPECT_EQ(q.error(), p + ": 404");
    // Now the bare path has a body as well, so the last failure is a parse error and no longer a
    // 404.
    loja.bodies[p] = cortado;
    q = scene::modelo(loja.fetch(), "m.qzm");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), "QZM cortado");
}

TEST(SceneImagem, SizeParameterAndFallback) {
    struct Caso {
        const char* nome;
        bool lux;
        uint32_t tam;
        bool com_s; // the store holds the sized variant, else only the plain one
        std::vector<std::string> pedidos;
    };
    const std::string p = "tex path=t.png";
    // A lightmap's size is capped at 512, so 1024 becomes 512 while 511 is sent as it is; a colour
    // texture keeps 1024. Zero is still sent as s=0, and a miss on the sized variant leads to one
    // more request without a size.
    const Caso casos[] = {
        {"cor 1024", false, 1024, true, {p + " s=1024"}},
        {"lightmap 1024 pede 512", true, 1024, true, {p + " s=512"}},
        {"lightmap 511 fica", true, 511, true, {p + " s=511"}},
        {"tamanho zero", false, 0, true, {p + " s=0"}},
        {"sem o tamanho, de novo so' o caminho", false, 256, false, {p + " s=256", p}},
    };
    const Bytes png = test::conteudo("tex/xadrez.png");
    ASSERT_FALSE(png.empty());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Loja loja;
        loja.bodies[c.com_s ? c.pedidos.front() : p] = png;
        auto im = scene::imagem(loja.fetch(), "t.png", c.lux, c.tam);
        ASSERT_TRUE(im) << im.error();
        // The width is that of the decoded picture, whatever size was asked for.
        EXPECT_EQ(im->w, 4u);
        EXPECT_EQ(loja.pedidos, c.pedidos);
    }
}

TEST(SceneImagem, APassDecodesEachTextureOnItsOwn) {
    Loja loja;
    // Stored without a size, so this one is reached through the fallback, while c.webp and l.png
    // below are found at the first request.
    loja.bodies["tex path=a.png"] = test::conteudo("tex/xadrez.png");
    loja.bodies["tex path=b.jpg"] = test::conteudo("tex/tijolo.jpg");
    loja.bodies["tex path=c.webp s=1024"] = test::conteudo("tex/folha.webp");
    loja.bodies["tex path=ruim.png"] = {'n', 'a', 'o'};
    loja.bodies["tex path=enorme.png"] = test::conteudo("tex/enorme.png");
    loja.bodies["tex path=l.png s=512"] = test::conteudo("lux/mapa.png");
    const std::vector<scene::Tex> texs = {
        {"a.png", false},  {"ruim.png", false}, {"b.jpg", false},    {"enorme.png", false},
        {"c.webp", false}, {"l.png", true},     {"falta.png", false}};
    // Results keep the order of texs and carry their own errors: the three bad entries sit between
    // good ones to show that a failure does not stop or shift its neighbours.
    const auto r = scene::imagens(loja.fonte(), texs, 1024);
    ASSERT_EQ(r.size(), texs.size());
    ASSERT_TRUE(r[0]) << r[0].error();
    EXPECT_EQ(r[0]->w, 4u);
    ASSERT_FALSE(r[1]);
    EXPECT_EQ(r[1].error(), "formato de imagem desconhecido");
    ASSERT_TRUE(r[2]) << r[2].error();
    EXPECT_EQ(r[2]->w, 16u);
    ASSERT_FALSE(r[3]);
    EXPECT_EQ(r[3].error(), "imagem grande demais (100000x100000)");
    ASSERT_TRUE(r[4]) << r[4].error();
    ASSERT_TRUE(r[5]) << r[5].error();
    EXPECT_EQ(r[5]->w, 8u);
    ASSERT_FALSE(r[6]);
    EXPECT_EQ(r[6].error(), "tex path=falta.png: 404");
}

// The same passes through the real asset store and the fixture server: one handle per worker
// thread on one cache folder.
TEST(SceneLoja, PassesThroughTheAssetStore) {
    test::Web web;
    test::TmpDir tmp;
    dominios::com(web.host());
    const auto fonte = scene::fonte(tmp / "cache");

    const auto m =
        scene::modelos(fonte, {"modelos/caixa.qzm", "modelos/nada.qzm", "modelos/extremos.qzm"});
    ASSERT_EQ(m.size(), 3u);
    ASSERT_TRUE(m[0]) << m[0].error();
    EXPECT_EQ(m[0]->parts.at(0).pos.size(), 24u);
    ASSERT_FALSE(m[1]);
    EXPECT_NE(m[1].error().find(": 404"), std::string::npos) << m[1].error();
    ASSERT_TRUE(m[2]) << m[2].error();

    // The box exists only at its plain address: found by the last of the three variants.
    std::vector<std::string> caixa;
    // Slashes in the path arrive as %2F, so the search uses the encoded form. Filtering by path
    // also drops requests for the other models, which may be interleaved with these.
    for (const auto& p : web.pedidos())
        if (p.query.find("path=modelos%2Fcaixa.qzm") != std::string::npos) caixa.push_back(p.query);
    ASSERT_EQ(caixa.size(), 3u);
    EXPECT_NE(caixa[0].find("rs=1"), std::string::npos);
    EXPECT_NE(caixa[0].find("cv=2"), std::string::npos);
    EXPECT_EQ(caixa[1].find("rs=1"), std::string::npos);
    EXPECT_NE(caixa[1].find("cv=2"), std::string::npos);
    EXPECT_EQ(caixa[2].find("cv=2"), std::string::npos);

    const std::vector<scene::Tex> texs = {{"tex/xadrez.png", false},
                                          {"lux/mapa.png", true},
                                          {"tex/enorme.png", false},
                                          {"tex/tijolo.jpg", false}};
    const auto t = scene::imagens(fonte, texs, 1024);
    ASSERT_EQ(t.size(), 4u);
    ASSERT_TRUE(t[0]) << t[0].error();
    EXPECT_EQ(t[0]->w, 4u);
    ASSERT_TRUE(t[1]) << t[1].error();
    EXPECT_EQ(t[1]->w, 8u);
    ASSERT_FALSE(t[2]);
    EXPECT_EQ(t[2].error(), "imagem grande demais (100000x100000)");
    ASSERT_TRUE(t[3]) << t[3].error();
    EXPECT_EQ(t[3]->w, 16u);
    bool lux512 = false;
    // Assigned on each match and not accumulated, so the last request for the lightmap must be the
    // sized one; a fallback to the plain address would turn it false.
    for (const auto& p : web.pedidos())
        if (p.query.find("path=lux%2Fmapa.png") != std::string::npos)
            lux512 = p.query.find("s=512") != std::string::npos;
    EXPECT_TRUE(lux512);

    // A second pass is answered by the shared cache folder and the not-found markers alone.
    const size_t antes = web.pedidos().size();
    // The missing model is asked for again on purpose: it has to fail a second time without a new
    // request.
    const auto m2 = scene::modelos(fonte, {"modelos/caixa.qzm", "modelos/nada.qzm"});
    const auto t2 = scene::imagens(fonte, texs, 1024);
    EXPECT_TRUE(m2[0] && !m2[1] && t2[0] && t2[1] && t2[3]);
    EXPECT_EQ(web.pedidos().size(), antes);
}

} // namespace
} // namespace qz
