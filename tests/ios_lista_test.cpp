#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <thread>

#include "base/jobs.h"
#include "base/json.h"
#include "base/settings.h"
#include "ios/qz_ios.h"
#include "net/dominios.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;
using namespace std::chrono_literals;

namespace {

struct Ios : testing::Test {
    void SetUp() override { dominios::reset_para_teste(); }
    void TearDown() override {
        dominios::busca_para_teste({});
        dominios::reset_para_teste();
    }
};

struct Texto {
    void operator()(char* s) const { qz_ios_free(s); }
};
using Resposta = std::unique_ptr<char, Texto>;

} // namespace

TEST_F(Ios, ListaNulaNaoBuscaNada) {
    auto chamadas = std::make_shared<std::atomic<int>>(0);
    dominios::busca_para_teste([chamadas](const std::string&) -> std::optional<std::string> {
        ++*chamadas;
        return std::nullopt;
    });
    EXPECT_EQ(qz_ios_lista(nullptr), nullptr);
    EXPECT_EQ(*chamadas, 0);
    qz_ios_free(nullptr);
}

TEST_F(Ios, ListaRespondeComOAtivoEOsDominios) {
    test::TmpDir d;
    // The stored list carries a minimum version and a package path; the answer never does.
    test::write_file(d / "lista.json",
                     R"({"v":4,"min":77,"apk":"/x.apk","d":["c.test","a.test"],"m":[]})");
    test::write_file(d / "ativo.txt", "a.test");
    dominios::busca_para_teste(
        [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    dominios::espera_para_teste(100ms);
    Resposta r(qz_ios_lista(d.path().c_str()));
    dominios::espera_para_teste(0ms);
    ASSERT_TRUE(r);
    EXPECT_STREQ(r.get(), R"({"home":"https://a.test/","d":["c.test","a.test"],"min":0,"apk":""})");
}

TEST_F(Ios, ListaTrocaBytesInvalidosDaPasta) {
    dominios::busca_para_teste(
        [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    dominios::espera_para_teste(50ms);
    Resposta r(qz_ios_lista("/nao-existe/x\xff"
                            "y"));
    dominios::espera_para_teste(0ms);
    ASSERT_TRUE(r);
    EXPECT_EQ(dominios::dir(), "/nao-existe/x\xEF\xBF\xBDy");
    auto j = Json::parse(r.get());
    EXPECT_EQ(j["home"], "https://" + dominios::Lista::padrao().d.front() + "/");
}

TEST_F(Ios, UrlOk) {
    auto l = dominios::Lista::padrao();
    l.d = {"jogo.test", "b.test"};
    dominios::instala(l, "jogo.test");
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"https://jogo.test/", true},
        {"https://jogo.test", true},
        {"https://b.test/jogo?sid=1#x", true},
        {"https://www.JOGO.test/x", true},
        {"https://JOGO.TEST./", true},    // one trailing dot names the same host
        {"https://jogo.test:443/", true}, // a port does not change the host
        {"https://jogo.test:8443/a", true},
        {"https://jogo.test#@evil.test", true}, // the "@" is in the fragment
        {"https://jogo.test?@evil.test", true}, // ... and in the query
        {"https://jogo.test../", false},
        {"https://.jogo.test/", false},
        {"https://evil.test\\@jogo.test/", false}, // a web view reads "\" as "/": host evil.test
        {"https://evil.test\\.jogo.test/", false},
        {"https://jogo.test/a\\b", false},
        {"https://jogo.test.evil.test/", false},
        {"https://xjogo.test/", false},
        {"https://user@jogo.test/", false},
        {"https://user:pw@jogo.test/", false},
        {"https://jogo.test:443@evil.test/", false},
        {"https://jogo.test;x@evil.test/", false},
        {"https://%6aogo.test/", false}, // decoded by some readers, not by others
        {"https://evil.test%2ejogo.test/", false},
        {"https://jogo.test%2f.evil.test/", false},
        {"https://\xEF\xBD\x8A\xEF\xBD\x8F\xEF\xBD\x87\xEF\xBD\x8F.test/",
         false},                                   // full-width letters
        {"https://jogo.test\t.evil.test/", false}, // tabs and line ends are dropped by a web view
        {"https://jogo.test\n/", false},
        {" https://jogo.test/", false},
        {"http://jogo.test/", false},
        {"HTTPS://jogo.test/", false},
        {"wss://jogo.test/", false},
        {"javascript:alert(1)//https://jogo.test/", false},
        {"https:jogo.test", false},
        {"https:/jogo.test", false},
        {"https:///jogo.test", false},
        {"https://evil.test/https://jogo.test/", false},
        {"https://evil.test/?u=https://jogo.test", false},
        {"https://[::1]/", false},
        {"https://jogo.test:99999/", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qz_ios_url_ok(c.url), c.ok) << c.url;
    EXPECT_FALSE(qz_ios_url_ok(nullptr));
}

TEST_F(Ios, UrlOkAntesDeQualquerListaUsaAEmbutida) {
    const std::string primeiro = dominios::Lista::padrao().d.front();
    EXPECT_TRUE(qz_ios_url_ok(("https://" + primeiro + "/").c_str()));
    EXPECT_FALSE(qz_ios_url_ok("https://example.test/"));
}

// The library the host loads: the entry points are exported, the modules behind them are not.
// (Where the build's modules are shared libraries of their own, the library's dependencies
// export theirs: the library itself must not.)
TEST(IosBiblioteca, SoOsPontosDeEntradaSaoVisiveis) {
    void* h = dlopen(QZ_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* s : {"qz_ios_lista", "qz_ios_url_ok", "qz_ios_free"})
        EXPECT_NE(dlsym(h, s), nullptr) << s;
    for (const char* s :
         {"_ZN2qz8dominios5ativoEv",
          "_ZN2qz8dominios10sincronizaERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"}) {
        void* p = dlsym(h, s);
        if (!p) continue;
        Dl_info i{};
        ASSERT_NE(dladdr(p, &i), 0) << s;
        EXPECT_NE(std::filesystem::path(i.dli_fname).filename(),
                  std::filesystem::path(QZ_LIB).filename())
            << s;
    }
    auto url_ok = reinterpret_cast<bool (*)(const char*)>(dlsym(h, "qz_ios_url_ok"));
    ASSERT_NE(url_ok, nullptr);
    const std::string primeiro = dominios::Lista::padrao().d.front();
    EXPECT_TRUE(url_ok(("https://" + primeiro + "/x").c_str()));
    EXPECT_FALSE(url_ok("https://evil.test/"));
    dlclose(h);
}

// --- Against the fixture web server: every domain and mirror is a host of its own ---

namespace {

const char* kCaminho = "/static/dominios.json";

struct Chaves {
    dominios::Chave pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    Chaves() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk.data(), sk.data());
    }
    std::string assina(const std::string& data) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                             data.size(), sk.data());
        char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
        return Json{{"data", data}, {"sig", b64}}.dump();
    }
};

std::string lista_json(uint64_t v, const std::vector<std::string>& d,
                       const std::vector<std::string>& m = {}) {
    Json j;
    j["v"] = v;
    j["d"] = d;
    j["m"] = m;
    return j.dump();
}

// Three domains (a active), three mirrors, one data folder holding the stored list v5.
struct Rede : Ios {
    test::Web web;
    Chaves k, outra;
    std::string a = web.host(), b = web.novo_host(), c = web.novo_host();
    std::string m1 = web.novo_host(), m2 = web.novo_host(), m3 = web.novo_host();
    std::vector<std::string> espelhos = {"https://" + m1 + "/espelho/l.json",
                                         "https://" + m2 + "/espelho/l.json",
                                         "https://" + m3 + "/espelho/l.json"};
    test::TmpDir d;

    void SetUp() override {
        Ios::SetUp();
        dominios::chave_para_teste(k.pk);
        // Longer than the built-in wait so that a loaded test machine still gets every prompt
        // answer in time; the stalled hosts below stall for longer than this.
        dominios::espera_para_teste(8000ms);
        test::write_file(d / "lista.json", lista_json(5, {a, b, c}, espelhos));
        test::write_file(d / "ativo.txt", a);
    }
    void TearDown() override {
        // The fetch workers of a pass stop once the pass is over (a stalled download within
        // about a second); the next case starts without them.
        EXPECT_TRUE(jobs::espera(40s));
        dominios::chave_para_teste(std::nullopt);
        dominios::espera_para_teste(0ms);
        Ios::TearDown();
    }
    void serve(const std::string& host, const std::string& corpo) const {
        web.put_em(host, kCaminho, corpo);
    }
    void espelho(int i, const std::string& corpo) const {
        web.put_em(std::vector{m1, m2, m3}[static_cast<size_t>(i)], "/espelho/l.json", corpo);
    }
    void fora(const std::string& host, const std::string& path = kCaminho) const {
        web.fault_em(host, path, test::Fault::erro(503));
    }
    // Answers with a valid newer list, but the connection closes halfway through the body.
    void cortado(const std::string& host, const std::string& path = kCaminho) const {
        web.put_em(host, path, k.assina(lista_json(50, {host})));
        web.fault_em(host, path, test::Fault::cut());
    }
    // Would answer with a valid newer list, but sends only the headers, waits, and closes.
    void parado(const std::string& host, const std::string& path = kCaminho) const {
        web.put_em(host, path, k.assina(lista_json(50, {host})));
        web.fault_em(host, path, test::Fault::stall(0, 10));
    }
    Json lista() {
        Resposta r(qz_ios_lista(d.path().c_str()));
        EXPECT_TRUE(r);
        return r ? Json::parse(r.get()) : Json();
    }
    std::optional<std::string> ativo_txt() {
        if (!test::exists(d / "ativo.txt")) return std::nullopt;
        return test::read_file(d / "ativo.txt");
    }
    bool sem_tmp() {
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            if (e.path().extension() == ".tmp") return false;
        return true;
    }
};

} // namespace

TEST_F(Rede, AtivoComListaNovaVenceEGuarda) {
    serve(a, k.assina(lista_json(6, {a, b, c}, espelhos)));
    serve(b, k.assina(lista_json(4, {b})));               // older: ignored
    espelho(0, outra.assina(lista_json(9, {m1 + ".x"}))); // bad signature: ignored
    cortado(m2, "/espelho/l.json");                       // cut body: ignored
    fora(c);
    fora(m3, "/espelho/l.json");

    Json r = lista();
    EXPECT_EQ(
        r, Json::parse(fmt::format(
               R"({{"home":"https://{}/","d":["{}","{}","{}"],"min":0,"apk":""}})", a, a, b, c)));
    EXPECT_EQ(dominios::le(d.path())->v, 6u);
    EXPECT_EQ(
        test::read_file(d / "lista.json"),
        dominios::texto(*dominios::lista_de(Json::parse(lista_json(6, {a, b, c}, espelhos)))));
    EXPECT_EQ(dominios::lista().v, 6u);
    EXPECT_EQ(dominios::ativo(), a);
    EXPECT_EQ(ativo_txt(), a);
    EXPECT_TRUE(sem_tmp());
    auto ps = web.pedidos_de(a);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].method, "GET");
    EXPECT_EQ(ps[0].header("user-agent"), "QZMobileNativo/0.1");
}

TEST_F(Rede, AtivoForaOutroComListaVelhaVence) {
    fora(a);
    serve(b, outra.assina(lista_json(5, {a, b, c}))); // bad signature
    serve(c, k.assina(lista_json(4, {a, b, c})));     // older, but verified
    espelho(0, k.assina(lista_json(0, {a})));         // version 0: refused
    cortado(m2, "/espelho/l.json");
    espelho(2, k.assina(lista_json(5, {a, b, c}))); // same version: not rewritten

    const std::string antes = test::read_file(d / "lista.json");
    Json r = lista();
    EXPECT_EQ(r["home"], "https://" + c + "/");
    EXPECT_EQ(dominios::ativo(), c);
    EXPECT_EQ(ativo_txt(), c);
    EXPECT_EQ(test::read_file(d / "lista.json"), antes);
    EXPECT_EQ(dominios::lista().v, 5u);
}

TEST_F(Rede, SoUmEspelhoTemListaNovaESegundoPasseUsaOsNovosDominios) {
    const std::string n = web.novo_host();
    fora(a);
    parado(b);
    serve(c, "nao e' json");
    parado(m1, "/espelho/l.json");
    espelho(1, k.assina(lista_json(7, {n, b}))); // newer, from a mirror only
    espelho(2, k.assina(lista_json(6, {c})));    // newer than stored, older than m2's
    serve(n, k.assina(lista_json(7, {n, b})));

    Json r = lista();
    EXPECT_EQ(r, Json::parse(fmt::format(
                     R"({{"home":"https://{}/","d":["{}","{}"],"min":0,"apk":""}})", n, n, b)));
    EXPECT_EQ(dominios::le(d.path())->v, 7u);
    EXPECT_EQ(dominios::ativo(), n);
    EXPECT_EQ(ativo_txt(), n);
    EXPECT_EQ(
        std::ranges::count_if(web.pedidos_de(n), [](const auto& p) { return p.path == kCaminho; }),
        1);
    EXPECT_TRUE(sem_tmp());
}

TEST_F(Rede, NadaVerificaMantemOAtivoENaoEscreve) {
    fora(a);
    parado(b);
    serve(c, outra.assina(lista_json(8, {c})));
    for (int i = 0; i < 3; ++i)
        fora(std::vector{m1, m2, m3}[static_cast<size_t>(i)], "/espelho/l.json");
    const std::string antes = test::read_file(d / "lista.json");

    Json r = lista();
    EXPECT_EQ(r["home"], "https://" + a + "/");
    EXPECT_EQ(dominios::ativo(), a);
    EXPECT_EQ(ativo_txt(), a);
    EXPECT_EQ(test::read_file(d / "lista.json"), antes);
    EXPECT_EQ(web.pedidos_de(a).size(), 1u) << "one pass: nothing changed for a second one";
}

TEST_F(Rede, DuasSincronizacoesAoMesmoTempoGuardamSempreAMaisNova) {
    // One domain; its first request of each round is redirected to v5, every other one gets
    // v6, so of two concurrent calls one stores v5 and the other v6. Whatever the order of
    // their reads and writes, v6 must be what stays, on disk and in memory.
    const std::string v5 = k.assina(lista_json(5, {a})), v6 = k.assina(lista_json(6, {a}));
    web.put_em(a, "/static/v5.json", v5);
    for (int rodada = 0; rodada < 20; ++rodada) {
        SCOPED_TRACE(rodada);
        const std::filesystem::path pasta = d / fmt::format("r{}", rodada);
        std::filesystem::create_directories(pasta);
        test::write_file(pasta / "lista.json", lista_json(4, {a}));
        test::write_file(pasta / "ativo.txt", a);
        dominios::reset_para_teste();
        serve(a, v6);
        web.fault_em(a, kCaminho, test::Fault::redirect("/static/v5.json", 302, 1));

        std::latch juntos(2); // both calls start together
        std::array<std::optional<Json>, 2> respostas;
        std::array<std::thread, 2> ts;
        for (size_t i = 0; i < ts.size(); ++i)
            ts[i] = std::thread([&, i] {
                juntos.arrive_and_wait();
                Resposta r(qz_ios_lista(pasta.c_str()));
                if (r) respostas[i] = Json::parse(r.get(), nullptr, false);
            });
        for (auto& t : ts)
            t.join();

        for (const auto& r : respostas) {
            ASSERT_TRUE(r && r->is_object());
            EXPECT_EQ((*r)["home"], "https://" + a + "/");
        }
        const auto guardada = dominios::le(pasta.string());
        ASSERT_TRUE(guardada);
        EXPECT_EQ(guardada->v, 6u);
        EXPECT_EQ(dominios::lista().v, 6u);
    }
    // Every round served v5 once: the older list really was in the race.
    EXPECT_EQ(std::ranges::count_if(web.pedidos_de(a),
                                    [](const auto& p) { return p.path == "/static/v5.json"; }),
              20);
}

TEST_F(Rede, AtivoParadoOutroComListaNovaRespondeNaEsperaEmbutida) {
    // The built-in wait, not the long one of the other tests: the active domain stalls for
    // longer than that wait plus the margin, so only moving on from it can finish in time.
    dominios::espera_para_teste(0ms);
    const auto espera = std::chrono::milliseconds(settings::lista_espera_ms);
    const auto margem = 2500ms; // a loaded machine
    web.put_em(a, kCaminho, k.assina(lista_json(50, {a})));
    web.fault_em(
        a, kCaminho,
        test::Fault::stall(0, std::chrono::duration<double>(espera + margem + 2s).count()));
    serve(b, k.assina(lista_json(6, {a, b, c})));
    fora(c);
    for (int i = 0; i < 3; ++i)
        fora(std::vector{m1, m2, m3}[static_cast<size_t>(i)], "/espelho/l.json");

    const auto t0 = std::chrono::steady_clock::now();
    Json r = lista();
    const auto levou = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(levou, espera + margem);
    // The active domain had the whole ordered wait before the next one counted.
    EXPECT_GE(levou, espera - 100ms);
    EXPECT_EQ(r["home"], "https://" + b + "/");
    EXPECT_EQ(dominios::le(d.path())->v, 6u);
    EXPECT_EQ(dominios::lista().v, 6u);
    EXPECT_EQ(dominios::ativo(), b);
    EXPECT_EQ(ativo_txt(), b);
}
