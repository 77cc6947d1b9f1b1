#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/arquivo.h"
#include "base/chan.h"
#include "base/clock.h"
#include "base/jobs.h"
#include "base/json.h"
#include "base/num.h"
#include "base/par.h"
#include "base/res.h"
#include "base/sat.h"
#include "base/settings.h"
#include "base/unica.h"
#include "base/utf8.h"
#include "support/memoria.h"
#include "support/pilha.h"
#include "support/tmpdir.h"

using namespace qz;

TEST(Chan, DeliversInOrderFromManyProducers) {
    auto [tx, rx] = chan<int>();
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([tx, t] {
            for (int i = 0; i < 100; ++i)
                ASSERT_TRUE(tx.send(t * 1000 + i));
        });
    for (auto& t : ts)
        t.join();
    std::vector<int> last(4, -1);
    int n = 0;
    while (auto v = rx.try_recv()) {
        int t = *v / 1000, i = *v % 1000;
        EXPECT_GT(i, last[t]) << "values of one producer arrive in order";
        last[t] = i;
        ++n;
    }
    EXPECT_EQ(n, 400);
}

// The queue wraps round its storage and grows while wrapped: order and values survive both,
// and a steady flow within the room it has allocates nothing more.
TEST(Chan, OrderSurvivesWrappingAndGrowth) {
    auto [tx, rx] = chan<std::string>();
    int enviado = 0, recebido = 0;
    const auto manda = [&](int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(tx.send(fmt::format("valor numero {:04}", enviado++)));
    };
    const auto tira = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto v = rx.try_recv();
            ASSERT_TRUE(v);
            EXPECT_EQ(*v, fmt::format("valor numero {:04}", recebido++));
        }
    };
    for (const auto& [m, t] : {std::pair{6, 4}, {5, 5}, {7, 3}, {20, 10}, {3, 17}, {40, 38}}) {
        manda(m);
        tira(t);
    }
    tira(enviado - recebido);
    EXPECT_FALSE(rx.try_recv());
    const size_t antes = test::alocacoes_nesta_thread();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(tx.send(std::string("curto")));
        ASSERT_TRUE(rx.try_recv());
    }
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u);
}

// The count sees what the core's own compiled code allocates, not only the test's inline code:
// the core may be a shared library, whose calls reach this program's allocation functions only
// if the program exports them.
TEST(Memoria, CountsTheCoresOwnAllocations) {
    const std::string longo(200, 'A');
    const size_t antes = test::alocacoes_nesta_thread();
    const size_t bytes = test::memoria_agora();
    const std::string minusculo = utf8_lower(longo);
    EXPECT_EQ(minusculo, std::string(200, 'a'));
    EXPECT_GT(test::alocacoes_nesta_thread() - antes, 0u);
    EXPECT_GE(test::memoria_agora(), bytes + 200);
}

// A channel made with room takes that many values before its first growth.
TEST(Chan, RoomGivenAtTheStartTakesItsValuesWithoutAllocating) {
    auto [tx, rx] = chan<int>(64);
    const size_t antes = test::alocacoes_nesta_thread();
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(tx.send(i));
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u);
    ASSERT_TRUE(tx.send(64));
    EXPECT_GT(test::alocacoes_nesta_thread() - antes, 0u) << "the 65th grows the ring";
    for (int i = 0; i <= 64; ++i)
        EXPECT_EQ(rx.try_recv(), i);
}

TEST(Chan, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = chan<std::string>();
    EXPECT_TRUE(tx.send("a"));
    rx.close();
    EXPECT_FALSE(tx.send("b"));
}

TEST(Chan, RecvTimeoutWaitsForValueOrSenders) {
    auto [tx, rx] = chan<int>();
    EXPECT_FALSE(rx.recv_timeout(std::chrono::milliseconds(10)).has_value());
    std::thread t([tx = std::move(tx)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tx.send(7);
    });
    auto v = rx.recv_timeout(std::chrono::seconds(5));
    t.join();
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 7);
    // Every sender gone: recv returns at once with nothing.
    EXPECT_TRUE(rx.disconnected());
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Sat, FloatToIntSaturates) {
    struct Case {
        double in;
        int32_t i32;
        uint32_t u32;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (auto c : std::vector<Case>{{std::nan(""), 0, 0},
                                    {inf, INT32_MAX, UINT32_MAX},
                                    {-inf, INT32_MIN, 0},
                                    {3.9, 3, 3},
                                    {-3.9, -3, 0},
                                    {1e300, INT32_MAX, UINT32_MAX},
                                    {4294967295.5, INT32_MAX, UINT32_MAX}}) {
        EXPECT_EQ(sat_i32(c.in), c.i32) << c.in;
        EXPECT_EQ(sat_u32(c.in), c.u32) << c.in;
    }
    EXPECT_EQ(sat_i64(1e30), INT64_MAX);
}

TEST(Sat, DoubleToFloatOnlyWithinRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double fmax = std::numeric_limits<float>::max();
    struct Case {
        double in;
        std::optional<float> out;
    };
    for (auto c : std::vector<Case>{{0.05, 0.05f},
                                    {-2.5, -2.5f},
                                    {fmax, std::numeric_limits<float>::max()},
                                    {-fmax, std::numeric_limits<float>::lowest()},
                                    {1e-50, 0.0f}, // below the smallest float: rounds to 0
                                    {1e39, std::nullopt},
                                    {-1e39, std::nullopt},
                                    {std::nextafter(fmax, inf), std::nullopt},
                                    {1e300, std::nullopt},
                                    {inf, std::nullopt},
                                    {-inf, std::nullopt},
                                    {std::nan(""), std::nullopt}})
        EXPECT_EQ(f32(c.in), c.out) << c.in;
}

TEST(Clock, SeamsReplaceAndRestore) {
    clock::set_mono([] { return 42.5; });
    clock::set_wall([] { return 1000.0; });
    EXPECT_EQ(clock::mono(), 42.5);
    EXPECT_EQ(clock::wall(), 1000.0);
    clock::set_mono({});
    clock::set_wall({});
    EXPECT_NE(clock::wall(), 1000.0);
    clock::seed(9);
    auto a = clock::rand_u64();
    clock::seed(9);
    EXPECT_EQ(a, clock::rand_u64());
    for (int i = 0; i < 1000; ++i) {
        float f = clock::rand_range(-2.f, 3.f);
        ASSERT_GE(f, -2.f);
        ASSERT_LT(f, 3.f);
    }
}

TEST(Res, ErrFormats) {
    Res<int> r = err("{}: {}", "x", 404);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "x: 404");
}

TEST(Utf8, LowerCase) {
    struct {
        const char* in;
        const char* out;
    } casos[] = {
        {"Sound/Weapon/AK.WAV", "sound/weapon/ak.wav"},
        {"ÀÉÎÕÜ Ç", "àéîõü ç"},
        {"\u212A", "k"},                // the Kelvin sign
        {"İstanbul", "i\u0307stanbul"}, // full mapping: i and a combining dot above
        {"ΟΔΟΣ", "οδος"},               // a capital sigma that ends a word takes the final form
        {"ΣΑΣ ΣΑ", "σας σα"},
        {"Σ", "σ"},                   // no letter before it: not final
        {"ΑΣ.", "ας."},               // a dot may follow a word's end
        {"ΑΣ'Β", "ασ'β"},             // an apostrophe inside a word does not end it
        {"Α\u0301Σ", "α\u0301ς"},     // a combining mark before it is skipped
        {"A\xFF\xC3Z", "a\xFF\xC3z"}, // malformed bytes are kept as they are
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(utf8_lower(c.in), c.out) << c.in;
    EXPECT_EQ(minuscula(0x130), (Minuscula{{U'i', 0x307}, 2}));
    EXPECT_EQ(minuscula(U'Σ'), (Minuscula{{U'σ', 0}, 1})); // one character alone has no context
    EXPECT_EQ(minuscula(U'é'), (Minuscula{{U'é', 0}, 1}));
    EXPECT_EQ(minuscula(0x110041), (Minuscula{{0x110041, 0}, 1})); // beyond Unicode: itself
}

// --- Job pool ---

// Polls `cond` for up to `s` seconds.
template <class F> bool ate(F cond, double s = 10) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(Jobs, ADroppedReceiverAsksTheJobToStop) {
    auto [tx, rx] = chan<int>();
    auto viu = std::make_shared<std::atomic<bool>>(false);
    const uint32_t antes = jobs::vivos();
    ASSERT_TRUE(jobs::inicia(
        "teste",
        [viu] {
            while (!jobs::parar())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *viu = true;
        },
        tx.sem_receptor()));
    EXPECT_EQ(jobs::vivos(), antes + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(*viu); // the receiver is still there
    rx.close();
    EXPECT_TRUE(ate([&] { return jobs::vivos() == antes; }));
    EXPECT_TRUE(*viu);
}

// The connection's threads are counted by their job names: each name counts its own running
// jobs, until each has ended.
TEST(Jobs, CountsRunningJobsByName) {
    auto solta = std::make_shared<std::atomic<int>>(0);
    for (const char* nome : {"conta_a", "conta_a", "conta_b"})
        ASSERT_TRUE(jobs::inicia(nome, [solta, a = std::string_view(nome) == "conta_a"] {
            while (*solta < (a ? 1 : 2))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    EXPECT_EQ(jobs::vivos("conta_a"), 2u);
    EXPECT_EQ(jobs::vivos("conta_b"), 1u);
    EXPECT_EQ(jobs::vivos("conta"), 0u);
    *solta = 1;
    EXPECT_TRUE(ate([&] { return jobs::vivos("conta_a") == 0; }));
    EXPECT_EQ(jobs::vivos("conta_b"), 1u);
    *solta = 2;
    EXPECT_TRUE(ate([&] { return jobs::vivos("conta_b") == 0; }));
}

TEST(Jobs, StopAllReachesRunningJobsOnlyAndTheHelpersOfPar) {
    auto itens = std::make_shared<std::atomic<int>>(0);
    auto feitos = std::make_shared<std::atomic<size_t>>(SIZE_MAX);
    ASSERT_TRUE(jobs::inicia("par", [itens, feitos] {
        std::vector<int> lista(10000);
        auto r = par(lista, [&] {
            return [&](const int&) {
                ++*itens;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 0;
            };
        });
        *feitos = r.size();
    }));
    ASSERT_TRUE(ate([&] { return *itens > 10; }));
    jobs::para_todos();
    ASSERT_TRUE(jobs::espera(std::chrono::seconds(10)));
    // Every claimed item finished and the results are the first ones only.
    EXPECT_LT(*feitos, 10000u);
    EXPECT_EQ(*feitos, static_cast<size_t>(itens->load()));

    // A job started after the stop runs normally.
    auto rodou = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(jobs::inicia("depois", [rodou] { *rodou = !jobs::parar(); }));
    ASSERT_TRUE(jobs::espera(std::chrono::seconds(10)));
    EXPECT_TRUE(*rodou);
}

// Threads the system refuses: a pass of `par` stops starting workers at the first refusal and
// still gives every item's result in order, on the workers that did start or, with none, on the
// calling thread.
TEST(Par, ThreadsThatCannotStartLeaveTheirShareToTheOthers) {
    std::vector<int> lista(40);
    for (int i = 0; i < 40; ++i)
        lista[size_t(i)] = i;
    struct Caso {
        uint32_t iniciam, falham;
    } casos[] = {{0, 1}, {0, 9}, {2, 1}, {5, 1}, {5, 4}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.iniciam << " " << c.falham);
        std::mutex mu;
        std::set<std::thread::id> quem;
        jobs::falha_threads(c.falham, c.iniciam);
        const auto r = par(lista, [&] {
            return [&](const int& i) {
                std::lock_guard l(mu);
                quem.insert(std::this_thread::get_id());
                return i * 3;
            };
        });
        jobs::falha_threads(0);
        ASSERT_EQ(r.size(), lista.size());
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(r[size_t(i)], i * 3);
        if (c.iniciam == 0) {
            EXPECT_EQ(quem, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            EXPECT_FALSE(quem.contains(std::this_thread::get_id()));
            EXPECT_LE(quem.size(), c.iniciam);
        }
    }
}

// A job whose thread cannot start does not run, and whoever waits on its channel hears at once
// that nothing will come.
TEST(Jobs, AJobWhoseThreadCannotStartClosesItsChannel) {
    auto [tx, rx] = chan<int>();
    auto rodou = std::make_shared<std::atomic<bool>>(false);
    jobs::falha_threads(1);
    EXPECT_FALSE(jobs::inicia("sem thread", [tx = std::move(tx), rodou] {
        *rodou = true;
        tx.send(1);
    }));
    EXPECT_TRUE(rx.disconnected());
    EXPECT_FALSE(rx.recv_timeout(std::chrono::seconds(5)));
    EXPECT_FALSE(*rodou);
    // The failure was used up: the next job runs.
    ASSERT_TRUE(jobs::inicia("com thread", [rodou] { *rodou = true; }));
    ASSERT_TRUE(jobs::espera(std::chrono::seconds(10)));
    EXPECT_TRUE(*rodou);
}

TEST(Jobs, WaitTimesOutWhileAJobRuns) {
    auto solta = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(jobs::inicia("preso", [solta] {
        while (!*solta)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_FALSE(jobs::espera(std::chrono::milliseconds(30)));
    *solta = true;
    EXPECT_TRUE(jobs::espera(std::chrono::seconds(10)));
    EXPECT_FALSE(jobs::parar()); // this thread runs no job
}

// --- Files ---

TEST(Arquivo, WritesWithTheModeAskedWhateverTheUmask) {
    test::TmpDir d;
    const mode_t antes = ::umask(0);
    for (auto [modo, nome] :
         {std::pair{arquivo::segredo, "conta.json"}, std::pair{arquivo::comum, "opcoes.json"}}) {
        const std::string p = d / nome;
        ASSERT_TRUE(arquivo::grava(p, std::string_view("um"), modo));
        ASSERT_TRUE(arquivo::grava(p, std::string_view("dois"), modo)); // replaces
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, modo) << nome;
        EXPECT_EQ(test::read_file(p), "dois");
    }
    ::umask(antes);
    // Nothing but the two targets: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 2);
}

TEST(Arquivo, ConcurrentWritersLeaveOneWholeFileAndNoTemporaries) {
    test::TmpDir d;
    std::string p = d / "st__static_x.json";
    test::write_file(p, "velho");
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            std::string s(1000 + static_cast<size_t>(i), static_cast<char>('a' + i));
            for (int k = 0; k < 20; ++k)
                ASSERT_TRUE(arquivo::grava(p, std::string_view(s)));
        });
    for (auto& t : ts)
        t.join();
    std::string got = test::read_file(p);
    ASSERT_GE(got.size(), 1000u);
    EXPECT_EQ(got, std::string(got.size(), got[0])); // one writer's whole file
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(Arquivo, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    test::TmpDir d;
    EXPECT_FALSE(arquivo::grava(d / "nao/existe.json", std::string_view("x")));
    const std::string p = d / "alvo";
    test::write_file(p, "velho");
    std::filesystem::create_directory(d / "pasta");
    EXPECT_FALSE(arquivo::grava(d / "pasta", std::string_view("x"))); // cannot replace a folder
    EXPECT_EQ(test::read_file(p), "velho");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 2);
}

TEST(Arquivo, ReadsWholeFilesWithinTheCap) {
    test::TmpDir d;
    test::write_file(d / "a", "12345");
    EXPECT_EQ(arquivo::le_texto(d / "a", 5).value_or("?"), "12345");
    const auto grande = arquivo::le_texto(d / "a", 4);
    ASSERT_FALSE(grande);
    EXPECT_NE(grande.error().find("grande demais"), std::string::npos);
    EXPECT_FALSE(arquivo::le(d.path(), 1 << 20)); // a folder
    EXPECT_FALSE(arquivo::le(d / "nada", 1 << 20));
    test::write_file(d / "vazio", "");
    EXPECT_EQ(arquivo::le(d / "vazio", 0).value_or(Bytes{1}).size(), 0u);
}

// --- JSON reader ---

std::string aninhado(size_t n, bool objeto = false) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += objeto ? "{\"a\":" : "[";
    s += "1";
    for (size_t i = 0; i < n; ++i)
        s += objeto ? "}" : "]";
    return s;
}

TEST(JsonLe, CapsSizeAndDepthOnASmallStack) {
    struct Caso {
        std::string doc;
        std::string erro; // empty: accepted
    };
    const std::vector<Caso> casos = {
        {aninhado(100000), "aninhado demais"},
        {aninhado(5000, true), "aninhado demais"},
        {aninhado(settings::json_max_nivel), ""},
        {aninhado(settings::json_max_nivel, true), ""},
        {aninhado(settings::json_max_nivel + 1), "aninhado demais"},
        {"[" + std::string(settings::json_max_bytes, ' ') + "]", "grande demais"},
        {"{\"a\":", "parse error"},
        {"", "parse error"},
    };
    for (const Caso& c : casos) {
        test::em_pilha_pequena([&] {
            auto r = json::le(c.doc);
            if (c.erro.empty()) {
                ASSERT_TRUE(r) << r.error();
                Json copia = *r; // a walk of an accepted document fits the stack
                EXPECT_EQ(copia, *r);
            } else {
                ASSERT_FALSE(r) << c.doc.substr(0, 40);
                EXPECT_NE(r.error().find(c.erro), std::string::npos) << r.error();
            }
        });
    }
}

TEST(JsonLe, FieldReaders) {
    const Json j = Json::parse(
        R"({"s":"x","n":1.5,"big":1e39,"i":-3,"u":18446744073709551615,"f":2.0,"o":{}})");
    EXPECT_EQ(*json::texto(j, "s"), "x");
    EXPECT_EQ(json::texto(j, "n"), nullptr);
    EXPECT_EQ(json::campo(Json::array(), "s"), nullptr);
    EXPECT_EQ(json::numero(j["n"]), 1.5f);
    EXPECT_FALSE(json::numero(j["big"])); // beyond float range: no number
    EXPECT_EQ(json::inteiro(j["i"]), -3);
    EXPECT_FALSE(json::inteiro(j["u"]));
    EXPECT_FALSE(json::inteiro(j["f"]));
    EXPECT_EQ(json::natural(j["u"]), UINT64_MAX);
    EXPECT_FALSE(json::natural(j["i"]));
}

// The member forms read the member as the value forms do, and give nothing for a missing
// member, a value that is no object or a missing object; the caller's fallback follows.
TEST(JsonLe, MemberReaders) {
    const Json j = Json::parse(R"({"n":1.5,"big":1e39,"i":-3,"u":18446744073709551615,"f":2.0,
        "t":true,"s":"x","o":{"s":"y"}})");
    EXPECT_EQ(json::numero(j, "n"), 1.5f);
    EXPECT_FALSE(json::numero(j, "big"));
    EXPECT_EQ(json::inteiro(j, "i"), -3);
    EXPECT_FALSE(json::inteiro(j, "u"));
    EXPECT_FALSE(json::inteiro(j, "f"));
    EXPECT_EQ(json::natural(j, "u"), UINT64_MAX);
    EXPECT_FALSE(json::natural(j, "i"));
    EXPECT_EQ(json::logico(j, "t"), true);
    EXPECT_FALSE(json::logico(j, "i"));
    EXPECT_EQ(*json::texto(json::campo(&j, "o"), "s"), "y");
    const Json* nada = nullptr;
    EXPECT_EQ(json::campo(nada, "o"), nullptr);
    EXPECT_EQ(json::texto(nada, "s"), nullptr);
    for (const Json& fora : {Json(), Json::array({1}), Json("n")}) {
        EXPECT_FALSE(json::numero(fora, "n"));
        EXPECT_FALSE(json::inteiro(fora, "i"));
        EXPECT_FALSE(json::natural(fora, "u"));
        EXPECT_FALSE(json::logico(fora, "t"));
        EXPECT_EQ(json::numero(j, "falta").value_or(7), 7);
    }
}

// A flat object of n members "k0", "k1", ... with value i, every seventh name written again
// further on with value -i: the reader keeps each name once, in the place it first came, with
// the value it last had.
TEST(JsonLe, BigObjectsKeepFirstPlaceAndLastValue) {
    for (const int n : {3, 11, 12, 13, 320000}) {
        std::string doc = "{";
        for (int i = 0; i < n; ++i) {
            doc += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
            if (i % 7 == 3) doc += fmt::format(",\"k{}\":{}", i - 3, -(i - 3));
        }
        doc += "}";
        auto r = json::le(doc);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->size(), size_t(n)) << n;
        int i = 0;
        bool em_ordem = true, valores = true;
        for (const auto& [k, v] : r->items()) {
            em_ordem = em_ordem && k == fmt::format("k{}", i);
            const bool repetido = i % 7 == 0 && i + 3 < n;
            valores = valores && v == (repetido ? -i : i);
            ++i;
        }
        EXPECT_TRUE(em_ordem) << n;
        EXPECT_TRUE(valores) << n;
        for (int j : {0, n / 2, n - 1}) {
            const std::string k = fmt::format("k{}", j);
            ASSERT_NE(json::campo(*r, k), nullptr) << n << " " << k;
            EXPECT_EQ(std::abs(json::campo(*r, k)->get<int>()), j);
        }
        EXPECT_EQ(json::campo(*r, "k"), nullptr);
    }
}

// The object type against a plain list of (name, value) searched one by one, over seeded runs of
// insertions (kept or refused), assignments, look-ups and removals that cross the size from which
// objects keep an index, in both directions.
TEST(JsonObjeto, AgreesWithAPlainList) {
    uint32_t s = 12345;
    auto sorteio = [&](uint32_t n) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s % n;
    };
    for (int rodada = 0; rodada < 40; ++rodada) {
        Json o = Json::object();
        std::vector<std::pair<std::string, int>> ref;
        const uint32_t nomes = 4 + sorteio(60);
        auto acha = [&](const std::string& k) {
            return std::ranges::find(ref, k, &std::pair<std::string, int>::first);
        };
        for (int passo = 0; passo < 400; ++passo) {
            const std::string k = fmt::format("n{}", sorteio(nomes));
            const int v = passo;
            switch (sorteio(5)) {
            case 0: // emplace: a present name keeps its value
                if (o.emplace(k, v).second) ref.emplace_back(k, v);
                break;
            case 1: // assignment through []: a new name goes last
                o[k] = v;
                if (auto it = acha(k); it != ref.end())
                    it->second = v;
                else
                    ref.emplace_back(k, v);
                break;
            case 2:
                EXPECT_EQ(o.erase(k), acha(k) != ref.end() ? 1u : 0u);
                if (auto it = acha(k); it != ref.end()) ref.erase(it);
                break;
            case 3: { // removal through an iterator, then look-ups of what follows it
                auto it = o.find(std::string_view(k));
                ASSERT_EQ(it == o.end(), acha(k) == ref.end());
                if (it != o.end()) {
                    o.erase(it);
                    ref.erase(acha(k));
                }
                break;
            }
            default: { // a copy and a move keep every name findable
                Json c = o;
                Json m = std::move(c);
                o = m;
                break;
            }
            }
            ASSERT_EQ(o.size(), ref.size());
        }
        size_t i = 0;
        for (const auto& [k, v] : o.items()) {
            ASSERT_EQ(k, ref[i].first);
            EXPECT_EQ(v, ref[i].second);
            ++i;
        }
        for (uint32_t n = 0; n < nomes; ++n) {
            const std::string k = fmt::format("n{}", n);
            const auto it = acha(k);
            EXPECT_EQ(o.contains(k), it != ref.end()) << k;
            if (it != ref.end()) {
                EXPECT_EQ(o.at(k), it->second) << k;
            }
        }
    }
}

// What the tree did before objects kept an index: equality and printing follow the members'
// order, a list of pairs keeps the first of a repeated name, a member is found by any text type.
TEST(JsonObjeto, OrderEqualityAndListsOfPairs) {
    const Json a = Json::parse(R"({"b":1,"a":2})");
    EXPECT_NE(a, Json::parse(R"({"a":2,"b":1})"));
    EXPECT_EQ(a, Json::parse(R"({"b":1,"a":2})"));
    EXPECT_EQ(a.dump(), R"({"b":1,"a":2})");
    const Json l = {{"x", 1}, {"y", 2}, {"x", 3}};
    EXPECT_EQ(l.dump(), R"({"x":1,"y":2})");
    Json g = Json::object();
    for (int i = 0; i < 100; ++i)
        g[fmt::format("{}", i)] = i;
    const std::string_view sv = "57";
    EXPECT_EQ(g.at(sv), 57);
    EXPECT_EQ(g.at("58"), 58);
    EXPECT_EQ(g.count(std::string("99")), 1u);
    EXPECT_THROW((void)g.at("100"), Json::out_of_range);
    g.erase("0");
    g["0"] = 0;
    EXPECT_EQ(g.items().begin().key(), "1");
    EXPECT_EQ((--g.end()).key(), "0");
}

// The name hash is the 64-bit keyed hash its comment names: the published test value for the
// key 00 01 .. 0f and the message 00 01 .. 0e.
TEST(JsonObjeto, NameHashKnownValue) {
    std::string m;
    for (char c = 0; c < 15; ++c)
        m += c;
    EXPECT_EQ(json::obj::hash_nome(m, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull),
              0xa129ca6149be45e5ull);
}

// --- Numbers and text ---

TEST(Decimal, StrictWholeNumbers) {
    EXPECT_EQ(decimal<int64_t>("-42"), -42);
    EXPECT_EQ(decimal<int64_t>("+42"), 42);
    EXPECT_EQ(decimal<int64_t>("9223372036854775807"), INT64_MAX);
    for (std::string_view s :
         {"", "+", "-", "+-1", "--1", "1 ", " 1", "1a", "0x10", "9223372036854775808"})
        EXPECT_FALSE(decimal<int64_t>(s)) << s;
    EXPECT_FALSE(decimal<uint32_t>("-1"));
    EXPECT_EQ(decimal<uint32_t>("4294967295"), UINT32_MAX);
    EXPECT_FALSE(decimal<uint32_t>("4294967296"));
    EXPECT_EQ(real<float>("1.5e2"), 150.f);
    for (std::string_view s : {"", "+1", "inf", "nan", "1e39", " 1", "1,5"})
        EXPECT_FALSE(real<float>(s)) << s;
    EXPECT_EQ(apara(" \t 7\r\n"), "7");
}

TEST(Utf8, StepDecodesAndReplacesBadBytes) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80\xFF\xE2\x82";
    std::vector<char32_t> cs;
    for (size_t i = 0; i < s.size();)
        cs.push_back(utf8_passo(s, i));
    EXPECT_EQ(cs, (std::vector<char32_t>{U'a', U'\u00E9', U'\U0001F600', U'\uFFFD', U'\uFFFD',
                                         U'\uFFFD'}));
}

TEST(Unica, FirstDefinitionWins) {
    static Unica<std::string> u; // process-wide, as every such cell is: its value lives on
    EXPECT_EQ(u.get(), nullptr);
    std::vector<std::thread> ts;
    std::atomic<int> ganhos{0};
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] { ganhos += u.define(std::to_string(i)); });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(ganhos.load(), 1);
    ASSERT_NE(u.get(), nullptr);
    EXPECT_FALSE(u.define("outro"));
}
