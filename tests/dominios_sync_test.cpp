#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "net/dominios.h"
#include "support/tmpdir.h"

using namespace qz;
using namespace qz::dominios;
using namespace std::chrono_literals;

namespace {

struct Par {
    Chave pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
};

Par novo_par() {
    EXPECT_GE(sodium_init(), 0);
    Par p;
    crypto_sign_keypair(p.pk.data(), p.sk.data());
    return p;
}

std::string b64(const unsigned char* p, size_t n) {
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::string assinatura(const Par& k, std::string_view data) {
    unsigned char s[crypto_sign_BYTES];
    crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), k.sk.data());
    return b64(s, sizeof s);
}

// The served document: {"data": <list text>, "sig": <base64 signature of those bytes>}.
std::string assinado(const Par& k, std::string_view data) {
    Json j;
    j["data"] = data;
    j["sig"] = assinatura(k, data);
    return j.dump();
}

std::string doc(uint64_t v, std::vector<std::string> d, std::vector<std::string> m = {}) {
    Json j;
    j["v"] = v;
    j["d"] = d;
    if (!m.empty()) j["m"] = m;
    return j.dump();
}

std::string url_de(const std::string& dominio) {
    return "https://" + dominio + "/static/dominios.json";
}

// Every test starts from a never-used domain state and the test key.
struct Sync : testing::Test {
    Par k = novo_par();
    void SetUp() override {
        reset_para_teste();
        chave_para_teste(k.pk);
        // Long enough for a prompt answer on a loaded machine; "slow" answers below take longer.
        espera_para_teste(1000ms);
    }
    void TearDown() override {
        busca_para_teste({});
        chave_para_teste(std::nullopt);
        espera_para_teste(0ms);
        reset_para_teste();
    }
};

// A scripted network: per address an answer (nothing = failure) after a delay. Records every
// address asked, in order. Shared with the detached workers, which may outlive the test.
struct Rede {
    struct Resposta {
        std::optional<std::string> corpo;
        std::chrono::milliseconds atraso{0};
    };
    std::mutex mu;
    std::map<std::string, Resposta> rotas;
    std::vector<std::string> pedidos;

    static std::shared_ptr<Rede> instala() {
        auto r = std::make_shared<Rede>();
        busca_para_teste([r](const std::string& url) -> std::optional<std::string> {
            Resposta a;
            {
                std::lock_guard lk(r->mu);
                r->pedidos.push_back(url);
                auto it = r->rotas.find(url);
                if (it != r->rotas.end()) a = it->second;
            }
            std::this_thread::sleep_for(a.atraso);
            return a.corpo;
        });
        return r;
    }
    void poe(const std::string& url, std::optional<std::string> corpo,
             std::chrono::milliseconds atraso = 0ms) {
        std::lock_guard lk(mu);
        rotas[url] = {std::move(corpo), atraso};
    }
    size_t vezes(const std::string& url) {
        std::lock_guard lk(mu);
        return static_cast<size_t>(std::ranges::count(pedidos, url));
    }
};

std::vector<std::string> tmp_restantes(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
    return out;
}

} // namespace

TEST(DominiosSync, ChaveDe) {
    const std::string hex = "ce87c4d89cfb885ac4e7c1c502a2a0866bf984427e31fc161c63d3cadd017961";
    std::string upper = hex;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto k = chave_de(hex);
    ASSERT_TRUE(k);
    EXPECT_EQ((*k)[0], 0xce);
    EXPECT_EQ((*k)[31], 0x61);
    EXPECT_EQ(chave_de(upper), k);
    // Edited copies rather than concatenations: GCC 12 at -O3 misreads those as overlapping
    // copies.
    const auto troca = [&](size_t pos, std::string_view por) {
        std::string r = hex;
        for (size_t i = 0; i < por.size(); ++i)
            r[pos + i] = por[i];
        return r;
    };
    std::string mais = hex;
    mais.push_back('0');
    for (std::string bad :
         {hex.substr(1), mais, troca(0, "g"), troca(62, " 1"), std::string(64, ' '), std::string()})
        EXPECT_FALSE(chave_de(bad)) << bad;
}

TEST(DominiosSync, VerificaCom) {
    const Par k = novo_par();
    const Par outro = novo_par();
    const std::string bom = doc(3, {"jogo.test", "b-2.jogo.test"}, {"https://m.test/l.json"});
    const std::string sig = assinatura(k, bom);
    auto com_sig = [](std::string_view data, std::string_view s) {
        Json j;
        j["data"] = data;
        j["sig"] = s;
        return j.dump();
    };
    std::string mexido = bom;
    mexido[mexido.find("jogo")] = 'J'; // one character changed after signing, still valid JSON
    std::string sig_sem_pad = sig;
    while (sig_sem_pad.ends_with('='))
        sig_sem_pad.pop_back();
    // The last character before "==" carries 4 unused bits; flipping one of them keeps the
    // decoded bytes but makes a second spelling of the same signature.
    std::string sig_nao_canonica = sig;
    {
        const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        size_t i = sig.size() - 3;
        sig_nao_canonica[i] = abc[abc.find(sig[i]) ^ 1];
    }
    unsigned char curto[63] = {};
    const std::string d100 = std::string(96, 'a') + ".com";
    const std::string d101 = std::string(97, 'a') + ".com";

    struct Case {
        std::string nome;
        std::string corpo;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"bom", assinado(k, bom), true},
        {"chave errada", assinado(outro, bom), false},
        {"data mexida", com_sig(mexido, sig), false},
        {"sig sem padding", com_sig(bom, sig_sem_pad), false},
        {"sig nao canonica", com_sig(bom, sig_nao_canonica), false},
        {"sig url-safe", com_sig(bom, std::string(86, '-') + "=="), false},
        {"sig com espaco", com_sig(bom, " " + sig), false},
        {"sig de 63 bytes", com_sig(bom, b64(curto, sizeof curto)), false},
        {"sig vazia", com_sig(bom, ""), false},
        {"corpo nao e' JSON", "{\"data\":", false},
        {"corpo e' lista", "[1]", false},
        {"sem sig", Json{{"data", bom}}.dump(), false},
        {"data nao e' texto", Json{{"data", Json::parse(bom)}, {"sig", sig}}.dump(), false},
        {"sig nao e' texto", Json{{"data", bom}, {"sig", 5}}.dump(), false},
        {"data nao e' JSON", assinado(k, "nao json"), false},
        {"v float", assinado(k, R"({"v":3.0,"d":["jogo.test"]})"), false},
        {"v zero", assinado(k, doc(0, {"jogo.test"})), false},
        {"maiusculas", assinado(k, doc(3, {"Jogo.test"})), false},
        {"sem ponto", assinado(k, doc(3, {"localhost"})), false},
        {"100 caracteres", assinado(k, doc(3, {d100})), true},
        {"101 caracteres", assinado(k, doc(3, {d101})), false},
        {"sublinhado", assinado(k, doc(3, {"a_b.test"})), false},
        {"ponto inicial", assinado(k, doc(3, {".jogo.test"})), false},
        {"ponto final", assinado(k, doc(3, {"jogo.test."})), false},
        {"ponto duplo", assinado(k, doc(3, {"jogo..test"})), false},
        {"rotulo com hifen inicial", assinado(k, doc(3, {"-a.test"})), false},
        {"rotulo com hifen final", assinado(k, doc(3, {"a-.test"})), false},
        {"porta", assinado(k, doc(3, {"jogo.test:443"})), false},
        {"um dominio ruim entre bons", assinado(k, doc(3, {"jogo.test", "x y.test"})), false},
        {"espelho http", assinado(k, doc(3, {"jogo.test"}, {"http://m.test/l.json"})), false},
        {"espelho curto", assinado(k, doc(3, {"jogo.test"}, {"https:/"})), false},
        {"espelho so' esquema", assinado(k, doc(3, {"jogo.test"}, {"https://"})), true},
    };
    for (const auto& c : cases) {
        auto l = verifica_com(k.pk, c.corpo);
        EXPECT_EQ(l.has_value(), c.ok) << c.nome;
    }
    auto l = verifica_com(k.pk, assinado(k, bom));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->v, 3u);
    EXPECT_EQ(l->d, (std::vector<std::string>{"jogo.test", "b-2.jogo.test"}));
    EXPECT_EQ(l->m, std::vector<std::string>{"https://m.test/l.json"});
}

TEST_F(Sync, GuardaSoVersaoMaisNova) {
    test::TmpDir d;
    init(d.path());
    const std::string v5 = doc(5, {"a.test", "b.test"});

    EXPECT_TRUE(guarda_se_nova(d.path(), assinado(k, v5)));
    EXPECT_EQ(test::read_file(d / "lista.json"),
              R"({"v":5,"min":0,"apk":"/baixar/QZMobile.apk","d":["a.test","b.test"],"m":[]})");
    EXPECT_EQ(lista().d, (std::vector<std::string>{"a.test", "b.test"}));
    EXPECT_EQ(ativo(), Lista::padrao().d.front()) << "installing a list leaves the active domain";

    // Same version with other domains: not written again; older: ignored.
    EXPECT_FALSE(guarda_se_nova(d.path(), assinado(k, doc(5, {"c.test"}))));
    EXPECT_FALSE(guarda_se_nova(d.path(), assinado(k, doc(4, {"c.test"}))));
    EXPECT_EQ(lista().v, 5u);
    EXPECT_EQ(le(d.path())->d, (std::vector<std::string>{"a.test", "b.test"}));

    // Refused bodies and absent inputs change nothing.
    EXPECT_FALSE(guarda_se_nova(d.path(), assinado(novo_par(), doc(9, {"c.test"}))));
    EXPECT_FALSE(guarda_se_nova(d.path(), std::nullopt));
    EXPECT_FALSE(guarda_se_nova(std::nullopt, assinado(k, doc(9, {"c.test"}))));
    EXPECT_EQ(le(d.path())->v, 5u);

    // A newer one replaces the file, also when the folder is spelled differently.
    EXPECT_TRUE(guarda_se_nova(d.path() + "//./", assinado(k, doc(6, {"c.test"}))));
    EXPECT_EQ(le(d.path())->v, 6u);
    EXPECT_EQ(lista().d, std::vector<std::string>{"c.test"});
    EXPECT_TRUE(tmp_restantes(d.path()).empty());
}

TEST_F(Sync, GuardasConcorrentesNuncaDeixamAMaisVelha) {
    // v5 and v6 stored at the same moment: between one call's read of the stored version and
    // its rename the other may write, and only the lock keeps v5 from landing over v6.
    test::TmpDir d;
    const std::string v5 = assinado(k, doc(5, {"a.test"})), v6 = assinado(k, doc(6, {"b.test"}));
    for (int rodada = 0; rodada < 30; ++rodada) {
        test::write_file(d / "lista.json", doc(4, {"c.test"}));
        init(d.path());
        std::latch juntos(2);
        std::thread t5([&] {
            juntos.arrive_and_wait();
            guarda_se_nova(d.path(), v5);
        });
        std::thread t6([&] {
            juntos.arrive_and_wait();
            guarda_se_nova(d.path(), v6);
        });
        t5.join();
        t6.join();
        ASSERT_EQ(le(d.path())->v, 6u) << rodada;
        ASSERT_EQ(lista().v, 6u) << rodada;
    }
    EXPECT_TRUE(tmp_restantes(d.path()).empty());
}

TEST_F(Sync, GuardaEmOutraPastaFicaSoNoDisco) {
    test::TmpDir estado, outra;
    init(estado.path());
    EXPECT_TRUE(guarda_se_nova(outra.path(), assinado(k, doc(7, {"c.test"}))));
    EXPECT_EQ(le(outra.path())->v, 7u);
    EXPECT_EQ(lista(), Lista::padrao());
}

TEST_F(Sync, GuardaFalhaDeEscritaNaoMudaOEstado) {
    test::TmpDir d;
    init(d.path());
    const std::string sumiu = d / "nao-existe";
    EXPECT_FALSE(guarda_se_nova(sumiu, assinado(k, doc(7, {"c.test"}))));
    EXPECT_EQ(lista(), Lista::padrao());
}

TEST_F(Sync, GuardaLidaComListaGuardadaCorrompida) {
    test::TmpDir d;
    test::write_file(d / "lista.json", "{\"v\":99,");
    init(d.path());
    EXPECT_TRUE(guarda_se_nova(d.path(), assinado(k, doc(1, {"c.test"}))));
    EXPECT_EQ(le(d.path())->v, 1u);
}

// The stored list of every driver test: active "a.test" (from ativo.txt), then b and c.
struct Driver : Sync {
    test::TmpDir d;
    std::shared_ptr<Rede> rede = Rede::instala();
    void SetUp() override {
        Sync::SetUp();
        test::write_file(d / "lista.json",
                         doc(5, {"c.test", "a.test", "b.test"}, {"https://m.test/l.json"}));
        test::write_file(d / "ativo.txt", "a.test\n");
    }
    std::optional<std::string> ativo_txt() {
        if (!test::exists(d / "ativo.txt")) return std::nullopt;
        return test::read_file(d / "ativo.txt");
    }
};

TEST_F(Driver, AtivoVerificadoVenceMesmoComOutrosMaisNovosAtrasados) {
    rede->poe(url_de("a.test"), assinado(k, doc(5, {"c.test", "a.test", "b.test"})));
    // Newer lists that arrive after the winner was decided are not waited for.
    rede->poe(url_de("c.test"), assinado(k, doc(9, {"c.test"})), 2000ms);
    rede->poe("https://m.test/l.json", assinado(k, doc(9, {"c.test"})), 2000ms);
    sincroniza(d.path());
    EXPECT_EQ(ativo(), "a.test");
    EXPECT_EQ(ativo_txt(), "a.test");
    EXPECT_EQ(le(d.path())->v, 5u);
}

TEST_F(Driver, AtivoFalhaSeguinteVerificado) {
    rede->poe(url_de("a.test"), std::nullopt);
    rede->poe(url_de("c.test"), assinado(novo_par(), doc(5, {"c.test", "a.test", "b.test"})));
    rede->poe(url_de("b.test"), assinado(k, doc(5, {"c.test", "a.test", "b.test"})));
    sincroniza(d.path());
    EXPECT_EQ(ativo(), "b.test");
    EXPECT_EQ(ativo_txt(), "b.test");
    EXPECT_TRUE(tmp_restantes(d.path()).empty());
}

TEST_F(Driver, AtivoLentoPerdeParaOSeguinte) {
    // c.test also brings a newer list: it is stored although the active domain never answers.
    rede->poe(url_de("a.test"), assinado(k, doc(5, {"c.test", "a.test", "b.test"})), 4000ms);
    rede->poe(url_de("c.test"), assinado(k, doc(6, {"c.test", "a.test", "b.test"})));
    const auto t0 = std::chrono::steady_clock::now();
    sincroniza(d.path());
    const auto levou = std::chrono::steady_clock::now() - t0;
    // One wait (1 s here) and a margin for a loaded machine, well before a.test's answer.
    EXPECT_GE(levou, 950ms);
    EXPECT_LT(levou, 3000ms);
    EXPECT_EQ(ativo(), "c.test");
    EXPECT_EQ(ativo_txt(), "c.test");
    EXPECT_EQ(le(d.path())->v, 6u);
    EXPECT_EQ(lista().v, 6u);
}

TEST_F(Driver, NenhumVerificaMantemOAtivoSemEscrever) {
    rede->poe(url_de("a.test"), "<html>");
    rede->poe(url_de("b.test"), assinado(novo_par(), doc(9, {"x.test"})));
    sincroniza(d.path());
    EXPECT_EQ(ativo(), "a.test");
    EXPECT_EQ(ativo_txt(), "a.test\n") << "ativo.txt untouched";
    EXPECT_EQ(le(d.path())->v, 5u);
    // One pass only: nothing changed that a second pass could use.
    EXPECT_EQ(rede->vezes(url_de("a.test")), 1u);
}

TEST_F(Driver, SemRedeDuasEsperasEFica) {
    for (auto h : {"a.test", "b.test", "c.test"})
        rede->poe(url_de(h), std::nullopt, 6000ms);
    rede->poe("https://m.test/l.json", std::nullopt, 6000ms);
    sincroniza(d.path());
    EXPECT_EQ(ativo(), "a.test");
    EXPECT_EQ(ativo_txt(), "a.test\n");
    EXPECT_EQ(rede->vezes(url_de("a.test")), 1u);
}

TEST_F(Driver, SoOEspelhoTemListaNovaSegundoPasseComOsNovosDominios) {
    rede->poe("https://m.test/l.json",
              assinado(k, doc(6, {"n.test", "c.test"}, {"https://m.test/l.json"})));
    rede->poe(url_de("n.test"), assinado(k, doc(6, {"n.test", "c.test"})));
    sincroniza(d.path());
    EXPECT_EQ(le(d.path())->d, (std::vector<std::string>{"n.test", "c.test"}));
    EXPECT_EQ(lista().v, 6u);
    // "a.test" left the list: the new list's domains are tried in order and the first wins.
    EXPECT_EQ(ativo(), "n.test");
    EXPECT_EQ(ativo_txt(), "n.test");
    EXPECT_EQ(rede->vezes(url_de("n.test")), 1u);
}

TEST_F(Driver, EspelhoVencedorNaoConta) {
    // Only the mirror verifies, with the stored version: it wins the ordered wait but a mirror
    // never becomes active, so a second pass runs; nothing changes after it.
    rede->poe("https://m.test/l.json", assinado(k, doc(5, {"c.test", "a.test", "b.test"})));
    sincroniza(d.path());
    EXPECT_EQ(ativo(), "a.test");
    EXPECT_EQ(ativo_txt(), "a.test\n");
    EXPECT_EQ(rede->vezes("https://m.test/l.json"), 2u);
    EXPECT_EQ(rede->vezes(url_de("a.test")), 2u);
}

TEST_F(Driver, VencedorForaDaListaNovaNaoConta) {
    // a.test wins the ordered wait with v5, but b.test's v7 (without a.test), already arrived,
    // is stored after it: a.test no longer counts and the second pass picks from v7.
    espera_para_teste(3000ms);
    rede->poe(url_de("a.test"), assinado(k, doc(5, {"c.test", "a.test", "b.test"})), 500ms);
    rede->poe(url_de("b.test"), assinado(k, doc(7, {"b.test", "c.test"})));
    sincroniza(d.path());
    EXPECT_EQ(le(d.path())->v, 7u);
    EXPECT_EQ(ativo(), "b.test");
    EXPECT_EQ(ativo_txt(), "b.test");
    EXPECT_EQ(rede->vezes(url_de("b.test")), 2u);
}

TEST_F(Driver, AtivoForaDaListaNovaSemVencedorViraOPrimeiro) {
    // Every domain fails; the mirror brings v6 without a.test; pass 2 finds nobody either.
    rede->poe("https://m.test/l.json", assinado(k, doc(6, {"n.test", "c.test"})));
    sincroniza(d.path());
    EXPECT_EQ(lista().v, 6u);
    EXPECT_EQ(ativo(), "n.test");
    EXPECT_EQ(ativo_txt(), "a.test\n") << "no winner: ativo.txt is not written";
}
