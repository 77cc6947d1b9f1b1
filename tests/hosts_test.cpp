// The hosts' game view controller, runner, framebuffer helper and host log, against a
// recording stand-in for the core (a table of function pointers) on a real headless GL
// drawable.
#include <GLES3/gl3.h>
#include <png.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/controlador.h"
#include "common/diario.h"
#include "common/fbo.h"
#include "headless/egl.h"
#include "headless/runner.h"
#include "support/tmpdir.h"

namespace qz::host {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- the recording core ------------------------------------------------------------------

struct Chamada {
    std::string nome;
    // Numbers of every type are kept as double. The int32 and float arguments convert exactly, a
    // 64-bit touch id only up to 2^53.
    std::vector<double> a;
    std::string texto;
};

// What the recording core has been asked to do, together with the answers it gives. Tests set
// start_da and fim_no_quadro before a run and read the rest afterwards.
struct Falso {
    std::vector<Chamada> chamadas;
    int32_t start_da = 1;
    int64_t fim_no_quadro = 0; // frame n returns false (0: never)
    int64_t frames = 0;
    std::vector<float> dts;
    // Colour storage size and completeness seen by each frame through the given framebuffer.
    std::vector<std::pair<GLint, GLint>> tamanhos;
    std::vector<bool> completo;

    int conta(std::string_view nome) const {
        return static_cast<int>(
            std::ranges::count_if(chamadas, [&](auto& c) { return c.nome == nome; }));
    }
    // Runs of "frame" are folded into one entry, so start, audio_reset, five frames and stop give
    // four names. Other repeats are kept, so a doubled stop would show.
    std::vector<std::string> nomes() const {
        std::vector<std::string> r;
        for (auto& c : chamadas)
            if (c.nome != "frame" || r.empty() || r.back() != "frame") r.push_back(c.nome);
        return r;
    }
    // The pointer goes into chamadas and is good only until the next call is recorded.
    const Chamada* primeira(std::string_view nome) const {
        for (auto& c : chamadas)
            if (c.nome == nome) return &c;
        return nullptr;
    }
};

// The table holds plain function pointers, whose lambdas cannot capture anything, so they reach
// the recorder through this pointer. It must be set before an entry is called; the fixture does
// that in SetUp.
Falso* F = nullptr;

// The entries are matched by position, so their order has to follow the members of Nucleo.
const Nucleo falso{
    [](const char* d, const char* c, float w, float h, float s) -> int32_t {
        // Both paths go into one string joined by "|", data folder first, so a test can compare
        // them at once.
        F->chamadas.push_back({"start", {w, h, s}, std::string(d) + "|" + c});
        return F->start_da;
    },
    [](uint32_t fbo, float dt) -> bool {
        F->chamadas.push_back({"frame", {double(fbo), dt}, {}});
        ++F->frames;
        F->dts.push_back(dt);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // w first receives the name of the attached renderbuffer and only then its width.
        GLint w = 0, h = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &w);
        // The size query works on the bound renderbuffer, not on the framebuffer, hence this bind.
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(w));
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        F->tamanhos.emplace_back(w, h);
        F->completo.push_back(glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
        // Something to see in screenshots: the frame number in red.
        glViewport(0, 0, w, h);
        // Dividing by 255 makes the red byte equal the frame number: frame 11 reads back as 11.
        // The remainder keeps the value in range, so frame 256 starts again at 0.
        glClearColor(float(F->frames % 256) / 255.0f, 0.25f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The counter was already raised above. With fim_no_quadro at 7, frame 6 still answers
        // true and frame 7 is the first to answer false.
        return F->fim_no_quadro == 0 || F->frames < F->fim_no_quadro;
    },
    [](float w, float h, float s) {
        F->chamadas.push_back({"resize", {w, h, s}, {}});
    },
    [](float a, float b, float c, float d, float e, float f) {
        F->chamadas.push_back({"gyro", {a, b, c, d, e, f}, {}});
    },
    [](int32_t p) {
        F->chamadas.push_back({"pause", {double(p)}, {}});
    },
    [] {
        F->chamadas.push_back({"stop", {}, {}});
    },
    [] {
        F->chamadas.push_back({"audio_reset", {}, {}});
    },
    [](int32_t fase, uint64_t id, float x, float y) {
        F->chamadas.push_back({"touch", {double(fase), double(id), x, y}, {}});
    },
};

// A missing file gives an empty string. Binary mode matters to the log tests, which compare CR LF
// and broken UTF-8 byte for byte.
std::string le_arquivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The newline that ends the log adds no empty last entry, so the size is the number of lines
// written.
std::vector<std::string> linhas(const fs::path& p) {
    std::vector<std::string> r;
    std::istringstream s(le_arquivo(p));
    for (std::string l; std::getline(s, l);)
        r.push_back(l);
    return r;
}

// Gives each test its own folder, recorder and script. F points at falso_ only between SetUp and
// TearDown, so a core call outside a test body has no recorder.
class Hosts : public ::testing::Test {
  protected:
    void SetUp() override {
        F = &falso_;
        r_.dados = fs::path(tmp_.path()) / "dados";
        r_.saida = fs::path(tmp_.path()) / "fotos";
        prepara_dados(r_.dados);
    }
    void TearDown() override { F = nullptr; }
    fs::path diario() const { return r_.dados / diario_nome; }

    test::TmpDir tmp_;
    Falso falso_;
    Roteiro r_;
};

// ---- start, dt, pause, stop ----------------------------------------------------------------

TEST_F(Hosts, StartsWithThePixelSizeAndRunsTheScriptedFrames) {
    r_.tamanho = {640, 360};
    r_.escala = 2;
    r_.quadros = 5;
    const Resultado res = roda(falso, r_);
    EXPECT_TRUE(res.iniciou);
    // The script ran out here; this flag is for a core that ends the game from its frame call.
    EXPECT_FALSE(res.fim_do_nucleo);
    EXPECT_EQ(res.quadros, 5);
    ASSERT_NE(falso_.primeira("start"), nullptr);
    // Sizes are scripted in points and reach the core in pixels: 640 * 2 = 1280 and 360 * 2 = 720,
    // followed by the scale itself.
    EXPECT_THAT(falso_.primeira("start")->a, ElementsAre(1280, 720, 2));
    EXPECT_EQ(falso_.primeira("start")->texto,
              r_.dados.string() + "|" + (r_.dados / "partida.json").string());
    // The audio output is made to reopen right after the start; the host closes the view at
    // the end of the script, which stops the core once.
    EXPECT_THAT(falso_.nomes(), ElementsAre("start", "audio_reset", "frame", "stop"));
    EXPECT_EQ(falso_.frames, 5);
    for (auto [w, h] : falso_.tamanhos) {
        EXPECT_EQ(std::pair(w, h), std::pair(1280, 720));
    }
    for (bool c : falso_.completo) {
        EXPECT_TRUE(c);
    }
    EXPECT_TRUE(fs::is_directory(r_.dados / "cache"));
}

TEST_F(Hosts, DtIsOneSixtiethFirstAndAfterTheBackgroundAndCappedAfterAStall) {
    r_.quadros = 60;
    // Script keys count frames from 1 while dts counts from 0, so the stall set for frame 5 shows
    // up in dts[4].
    r_.atrasos[5] = 0.4;
    r_.fundo[40] = 30; // after frame 40 (past the 1 s audio task), 30 ticks away
    const Resultado res = roda(falso, r_);
    ASSERT_EQ(falso_.dts.size(), 60u);
    // Compared exactly, because the first frame has no earlier one to measure from and gets a
    // fixed step: the float nearest to 1/60.
    EXPECT_EQ(falso_.dts[0], 0.016666668f);
    // The 0.4 s stall is cut to 0.25 s. Index 5 below is back at 1/60, so the time cut off is not
    // handed to the next frame.
    EXPECT_EQ(falso_.dts[4], 0.25f);
    EXPECT_EQ(falso_.dts[40], 0.016666668f); // frame 41, the first after the return
    for (size_t i : {1u, 2u, 3u, 5u, 39u, 41u, 59u}) {
        EXPECT_NEAR(falso_.dts[i], 1.0 / 60, 1e-6) << i;
    }
    EXPECT_EQ(res.quadros, 60);

    // Going away pauses the core and no frame is made until it is resumed; coming back makes
    // the audio output reopen.
    std::vector<std::string> depois_40;
    int frames = 0;
    // Calls other than frames seen while the count stands at 40 are exactly those made between
    // frames 40 and 41.
    for (auto& c : falso_.chamadas) {
        if (c.nome == "frame") ++frames;
        if (frames == 40 && c.nome != "frame") depois_40.push_back(c.nome);
    }
    EXPECT_THAT(depois_40, ElementsAre("pause", "pause", "audio_reset"));
    EXPECT_EQ(falso_.primeira("pause")->a[0], 1);
    EXPECT_EQ(falso_.chamadas[falso_.chamadas.size() - 1].nome, "stop");
    EXPECT_THAT(linhas(diario()), ::testing::Contains(HasSubstr("host: audio volta do fundo ")));
}

TEST_F(Hosts, ResizeMidRunReachesTheCoreAndTheFramebufferFollows) {
    r_.quadros = 8;
    r_.redimensiona[4] = {800, 600};
    r_.redimensiona[6] = {800, 600}; // same size: nothing happens
    roda(falso, r_);
    ASSERT_EQ(falso_.conta("resize"), 1);
    EXPECT_THAT(falso_.primeira("resize")->a, ElementsAre(800, 600, 1));
    ASSERT_EQ(falso_.tamanhos.size(), 8u);
    EXPECT_EQ(falso_.tamanhos[2], std::pair(1280, 720));
    // Frame 4, at index 3, already draws into the new size; the change does not lag by one frame.
    EXPECT_EQ(falso_.tamanhos[3], std::pair(800, 600));
    EXPECT_EQ(falso_.tamanhos[7], std::pair(800, 600));
    for (bool c : falso_.completo) {
        EXPECT_TRUE(c);
    }
    // The resize comes before frame 4.
    int frames = 0;
    for (auto& c : falso_.chamadas) {
        if (c.nome == "frame") ++frames;
        if (c.nome == "resize") {
            EXPECT_EQ(frames, 3);
        }
    }
}

TEST_F(Hosts, TheCoreEndingTheGameStopsItExactlyOnce) {
    falso_.fim_no_quadro = 7;
    r_.quadros = 100;
    const Resultado res = roda(falso, r_);
    EXPECT_TRUE(res.fim_do_nucleo);
    // The frame that answers false is counted as well, and the other 93 scripted frames are not
    // run.
    EXPECT_EQ(res.quadros, 7);
    EXPECT_EQ(falso_.frames, 7);
    EXPECT_EQ(falso_.conta("stop"), 1);
    EXPECT_EQ(falso_.chamadas.back().nome, "stop");
    const auto l = linhas(diario());
    ASSERT_FALSE(l.empty());
    EXPECT_THAT(l.back(), HasSubstr("host: audio fim cat=Playback op=1 modo=Default"));
}

TEST_F(Hosts, AFailedStartNeverStopsTheCore) {
    falso_.start_da = 0;
    bool fim = false;
    {
        // The inner scope destroys the controller before the checks, so a stop made during
        // destruction would be recorded too. The view is declared first and so outlives the
        // controller that uses it.
        VistaEgl v({320, 200}, 1);
        Controlador j(falso, v, r_.dados);
        j.fim = [&] { fim = true; };
        j.aparece();
        EXPECT_FALSE(j.rodando());
        EXPECT_FALSE(j.link_ativo());
        j.quadro(5.0); // no display link: nothing
        // Going to the background, coming back and touching must not reach a core that did not
        // start, which is why "start" is the only name expected below.
        j.sai();
        j.entra();
        j.toque(0, 1, 10, 10);
    }
    EXPECT_TRUE(fim);
    EXPECT_THAT(falso_.nomes(), ElementsAre("start"));
    // A start answer other than exactly 1 is a failure too.
    falso_ = {};
    // Assigning a fresh Falso keeps the object at its address, so F stays valid while the log and
    // the counters start over.
    falso_.start_da = 2;
    EXPECT_FALSE(roda(falso, r_).iniciou);
    EXPECT_EQ(falso_.conta("stop"), 0);
    EXPECT_EQ(falso_.frames, 0);
}

// A drawable whose set-up can be made to fail.
class VistaFalha : public VistaEgl {
  public:
    using VistaEgl::VistaEgl;
    // These fields are what the overrides answer. Tests change them between calls on the same
    // view, so a set-up can work first and fail later.
    bool janela = true;
    bool sem_contexto = false;
    bool sem_cor = false;
    std::vector<int> versoes;
    std::optional<Movimento> mov;
    std::optional<Orientacao> ori;
    Som estado;
    bool tem_janela() override { return janela; }
    bool cria_contexto(int v) override {
        // The version is noted before the outcome is known, so refused attempts appear in versoes
        // too. With sem_contexto set, the real context is not even tried.
        versoes.push_back(v);
        return !sem_contexto && VistaEgl::cria_contexto(v);
    }
    bool aloca_cor() override { return !sem_cor && VistaEgl::aloca_cor(); }
    std::optional<Movimento> movimento() override { return mov; }
    std::optional<Orientacao> orientacao() override { return ori; }
    Som som() override { return estado; }
};

TEST_F(Hosts, TheCoreStartsOnlyOnceTheViewHasAWindowAndASize) {
    VistaFalha v({0, 0}, 1);
    Controlador j(falso, v, r_.dados);
    v.janela = false;
    v.tam = {320, 200};
    j.aparece();
    v.janela = true;
    // One side of zero is enough to hold the start back, even with a window.
    v.tam = {0, 200};
    j.aparece();
    EXPECT_EQ(falso_.conta("start"), 0);
    EXPECT_TRUE(v.versoes.empty()); // no context made for nothing
    v.tam = {320, 200};
    j.layout(); // not running: layout passes do not start the core
    EXPECT_EQ(falso_.conta("start"), 0);
    j.aparece();
    EXPECT_EQ(falso_.conta("start"), 1);
    // Version 3 is asked for first and accepted, so no second attempt follows.
    EXPECT_THAT(v.versoes, ElementsAre(3));
    j.aparece(); // same size again: nothing
    EXPECT_EQ(falso_.conta("start"), 1);
    EXPECT_EQ(falso_.conta("resize"), 0);
    j.termina();
    // A second termina has to do nothing, so that the core gets a single stop.
    j.termina();
    EXPECT_EQ(falso_.conta("stop"), 1);
}

TEST_F(Hosts, SetUpFailuresEndTheMatch) {
    struct Caso {
        const char* nome;
        bool sem_contexto, sem_cor, zero;
        // When set, the controller starts on a working drawable and the failure strikes in a later
        // layout pass; otherwise it strikes during aparece.
        bool ja_rodando;
        std::vector<std::string> esperado;
        // The callback fim is expected exactly when this is false.
        bool ainda_roda;
    };
    const Caso casos[] = {
        {"no context", true, false, false, false, {}, false},
        {"no colour storage before the start", false, true, false, false, {}, false},
        {"incomplete framebuffer before the start", false, false, true, false, {}, false},
        // While running, a failed colour storage keeps the old drawable; an incomplete
        // framebuffer ends the match.
        {"no colour storage while running",
         false,
         true,
         false,
         true,
         {"start", "audio_reset"},
         true},
        {"incomplete framebuffer while running",
         false,
         false,
         true,
         true,
         {"start", "audio_reset", "stop"},
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        falso_ = {};
        VistaFalha v({320, 200}, 1);
        bool fim = false;
        {
            Controlador j(falso, v, r_.dados);
            j.fim = [&] { fim = true; };
            if (c.ja_rodando) j.aparece();
            // Switched on only now, so the cases that are already running had a clean start.
            v.sem_contexto = c.sem_contexto;
            v.sem_cor = c.sem_cor;
            // 0.2 points round to no pixels: the colour attachment is empty.
            v.tam = c.zero ? Tamanho{0.2, 0.2} : Tamanho{400, 300};
            // 400x300 differs from the starting 320x200, so the layout pass has to remake the
            // colour storage. An unchanged size would be ignored and would test nothing.
            if (c.ja_rodando)
                j.layout();
            else
                j.aparece();
            EXPECT_EQ(j.rodando(), c.ainda_roda);
            EXPECT_EQ(fim, !c.ainda_roda);
            if (c.sem_contexto) {
                // When version 3 is refused, version 2 is tried before giving up.
                EXPECT_THAT(v.versoes, ElementsAre(3, 2));
            }
        }
        // Read after the controller is gone. The case that goes on running lists no stop, so
        // destroying a Controlador without termina does not stop the core. It lists no resize
        // either, since the size change failed.
        EXPECT_EQ(falso_.nomes(), c.esperado);
    }
}

// ---- touches and motion --------------------------------------------------------------------

TEST_F(Hosts, TouchesReachTheCoreInPixelsOnlyWhileItRuns) {
    VistaFalha v({640, 360}, 2);
    Controlador j(falso, v, r_.dados);
    j.toque(0, 9, 1, 1); // before the start: the view ignores touches
    j.aparece();
    j.toque(0, 7, 10.5, 20);
    j.toque(0, 8, 100, 50); // a second finger in the same event
    j.toque(1, 7, 11, 21);
    j.toque(2, 7, 12, 22);
    j.toque(3, 8, 100, 50);
    j.termina();
    j.toque(0, 7, 1, 1);
    std::vector<std::vector<double>> t;
    for (auto& c : falso_.chamadas)
        if (c.nome == "touch") t.push_back(c.a);
    // Points times the scale of 2: (10.5, 20) becomes (21, 40). Phase and finger id pass through
    // unchanged, and the touches made before aparece and after termina are absent.
    EXPECT_THAT(t, ElementsAre(ElementsAre(0, 7, 21, 40), ElementsAre(0, 8, 200, 100),
                               ElementsAre(1, 7, 22, 42), ElementsAre(2, 7, 24, 44),
                               ElementsAre(3, 8, 200, 100)));
}

TEST_F(Hosts, MotionSamplesFollowTheOrientation) {
    Movimento m;
    // All six values differ, so a swapped axis or sign would show. For paisagem_direita, rotation
    // (x, y, z) becomes (-y, x, z) and gravity becomes (y, -x, -z). For paisagem_esquerda the
    // first two of each change sign.
    m.rot[0] = 0.1, m.rot[1] = 0.2, m.rot[2] = 0.3;
    m.grav[0] = 0.4, m.grav[1] = 0.5, m.grav[2] = 0.6;
    struct Caso {
        std::optional<Orientacao> o;
        std::vector<double> esperado; // empty: no call
    };
    const Caso casos[] = {
        {Orientacao::paisagem_direita, {-0.2, 0.1, 0.3, 0.5, -0.4, -0.6}},
        {Orientacao::paisagem_esquerda, {0.2, -0.1, 0.3, -0.5, 0.4, -0.6}},
        {std::nullopt, {}},
    };
    for (const Caso& c : casos) {
        falso_ = {};
        VistaFalha v({320, 200}, 1);
        v.mov = m;
        v.ori = c.o;
        Controlador j(falso, v, r_.dados);
        j.aparece();
        j.quadro(2.0);
        const Chamada* g = falso_.primeira("gyro");
        if (c.esperado.empty()) {
            // A motion sample is there, but without an orientation its axes cannot be mapped, so
            // nothing is sent.
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->a.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(float(g->a[i]), float(c.esperado[i])) << i;
        }
        // One motion call per tick, before the frame.
        EXPECT_EQ(falso_.chamadas[falso_.chamadas.size() - 2].nome, "gyro");
        EXPECT_EQ(falso_.chamadas.back().nome, "frame");
    }
}

// ---- audio upkeep and the host log ---------------------------------------------------------

TEST_F(Hosts, AudioIsReaffirmedAfterOneSecondAndWatchedEveryThreeSeconds) {
    // 400 frames at 1/60 s last about 6.7 s, long enough for two of the three-second watches. They
    // find the category unchanged and write nothing, which leaves the three lines below.
    r_.quadros = 400;
    roda(falso, r_);
    const auto l = linhas(diario());
    ASSERT_EQ(l.size(), 3u) << le_arquivo(diario());
    EXPECT_EQ(l[0], "host: audio inicio cat=Playback op=1 modo=Default outro=false "
                    "silenciar=false vol=1.00 hz=0 rota=nenhuma");
    EXPECT_THAT(l[1], ::testing::StartsWith("host: audio +1s cat=Playback"));
    EXPECT_THAT(l[2], ::testing::StartsWith("host: audio fim cat=Playback"));
    // One reset follows the start and one comes with the +1s line.
    EXPECT_EQ(falso_.conta("audio_reset"), 2);
}

TEST_F(Hosts, AChangedCategoryIsLoggedAndPutBackAtTheWatch) {
    VistaFalha v({320, 200}, 1);
    Controlador j(falso, v, r_.dados);
    j.aparece();
    // Changed after aparece, so the start still saw the usual category and the watch is the first
    // to notice.
    v.estado.categoria = "Ambient";
    // Time is passed in by hand: 360 ticks of 1/60 s make 6 s without waiting.
    for (int i = 1; i <= 360; ++i)
        j.quadro(1.0 + i / 60.0);
    const auto l = linhas(diario());
    std::vector<std::string> trocas;
    for (auto& s : l)
        if (s.find("categoria trocada") != std::string::npos) trocas.push_back(s);
    // Nothing writes estado back, so som goes on answering Ambient and the second watch finds the
    // category changed again.
    ASSERT_EQ(trocas.size(), 2u); // frames 180 and 360
    EXPECT_THAT(trocas[0],
                ::testing::StartsWith("host: audio categoria trocada (vigia 3s) cat=Ambient op=1"));
    EXPECT_THAT(l.back(), ::testing::StartsWith("host: audio reafirma cat=Ambient"));
    EXPECT_EQ(falso_.conta("audio_reset"), 3); // start and two reaffirmations
}

TEST_F(Hosts, AudioNotificationsAreQueuedAndActOnlyWhileRunning) {
    VistaFalha v({320, 200}, 1);
    Controlador j(falso, v, r_.dados);
    const Aviso avisos[] = {
        {Aviso::interrupcao, 1, "InterruptionNotification"},
        {Aviso::interrupcao, 0, "InterruptionNotification"},
        {Aviso::rota, 3, "RouteChangeNotification"},
        {Aviso::rota, 1, "RouteChangeNotification"},
        {Aviso::rota, 2, "RouteChangeNotification"},
        {Aviso::rota, 5, "RouteChangeNotification"},
        {Aviso::rota, std::nullopt, "RouteChangeNotification"},
        {Aviso::reinicio, std::nullopt, "MediaServicesWereResetNotification"},
    };
    // Before the start only the interruption is written down.
    for (auto& a : avisos)
        j.som_volta(a);
    // The queue is run as well, so an action queued by mistake before the start would show in the
    // count.
    j.fila().roda(0);
    EXPECT_EQ(falso_.conta("audio_reset"), 0);
    EXPECT_THAT(linhas(diario()), ElementsAre(HasSubstr("host: audio interrompido cat=Playback")));

    j.aparece();
    // Drops the lines written so far, the start's among them, so that only the second round of
    // notices is read below.
    fs::remove(diario());
    for (auto& a : avisos)
        j.som_volta(a);
    EXPECT_EQ(falso_.conta("audio_reset"), 1); // queued: nothing yet beyond the start's
    j.fila().roda(v.agora());
    std::vector<std::string> motivos;
    // Cuts off the audio state, leaving just the reason for each line.
    for (auto& s : linhas(diario()))
        motivos.push_back(s.substr(0, s.find(" cat=")));
    // Eight notices give five lines: of the five route changes only two act. The interruption
    // itself is written down without a reset; the other four lines each bring one, and with the
    // start's that makes 5.
    EXPECT_THAT(motivos,
                ElementsAre("host: audio interrompido", "host: audio InterruptionNotification",
                            "host: audio RouteChangeNotification",
                            "host: audio RouteChangeNotification",
                            "host: audio MediaServicesWereResetNotification"));
    EXPECT_EQ(falso_.conta("audio_reset"), 5);

    // Queued actions outlive nothing: once the match ended they do nothing.
    j.som_volta(avisos[3]);
    j.termina();
    // Taken after termina, so only what the queue does next could change the number.
    const int antes = falso_.conta("audio_reset");
    j.fila().roda(v.agora());
    EXPECT_EQ(falso_.conta("audio_reset"), antes);
}

TEST(Diario, KeepsTheLastSixThousandCharactersPlusTheNewLine) {
    test::TmpDir tmp;
    const fs::path p = fs::path(tmp.path()) / diario_nome;
    {
        std::ofstream f(p, std::ios::binary);
        // The change from a to b sits exactly 6000 characters from the end, so keeping one too
        // many would show an "a" and one too few would lose a "b".
        f << std::string(1000, 'a') << std::string(6000, 'b');
    }
    anota(tmp.path(), "x");
    EXPECT_EQ(le_arquivo(p), std::string(6000, 'b') + "x\n");
    EXPECT_EQ(le_arquivo(p).size(), 6002u);
}

TEST(Diario, CountsUserPerceivedCharacters) {
    test::TmpDir tmp;
    const fs::path p = fs::path(tmp.path()) / diario_nome;
    // "é" as e + combining acute (one character, two code points), and a flag (two code
    // points), and CR LF (one character).
    const std::string e = "e\xCC\x81", bandeira = "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7";
    // The old log has 9000 characters, and the last 6000 are the three groups of 2000 after the
    // z's. Those groups hold 12000 code points and 26000 bytes, so counting either of these
    // instead would cut in the wrong place.
    std::string velho;
    for (int i = 0; i < 3000; ++i)
        velho += "z";
    for (int i = 0; i < 2000; ++i)
        velho += e;
    // Flags in a row are one long run of regional indicators that pair up from its start, so a
    // count that splits a pair would go wrong here.
    for (int i = 0; i < 2000; ++i)
        velho += bandeira;
    for (int i = 0; i < 2000; ++i)
        velho += "\r\n";
    {
        std::ofstream f(p, std::ios::binary);
        f << velho;
    }
    anota(tmp.path(), "fim");
    std::string esperado;
    for (int i = 0; i < 2000; ++i)
        esperado += e;
    for (int i = 0; i < 2000; ++i)
        esperado += bandeira;
    for (int i = 0; i < 2000; ++i)
        esperado += "\r\n";
    EXPECT_EQ(le_arquivo(p), esperado + "fim\n");
}

TEST(Diario, AMissingOrUnreadableLogStartsEmpty) {
    test::TmpDir tmp;
    const fs::path p = fs::path(tmp.path()) / diario_nome;
    anota(tmp.path(), "host: um");
    anota(tmp.path(), "host: dois");
    EXPECT_EQ(le_arquivo(p), "host: um\nhost: dois\n");
    {
        std::ofstream f(p, std::ios::binary);
        // Bytes that are not valid UTF-8 make the whole old log unreadable: it is dropped, not
        // repaired.
        f << "velho \xFF\xFE texto";
    }
    anota(tmp.path(), "host: tres \xC3");
    // The new line is treated differently from the old text: its broken byte is replaced by U+FFFD
    // and the rest is kept.
    EXPECT_EQ(le_arquivo(p), "host: tres \xEF\xBF\xBD\n");
    // A folder that does not exist: the line is lost, nothing breaks.
    anota(fs::path(tmp.path()) / "nao" / "existe", "host: perdida");
    EXPECT_FALSE(fs::exists(fs::path(tmp.path()) / "nao"));
    // Nothing but the log is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(Diario, AnOversizedLogIsReadFromItsEnd) {
    test::TmpDir tmp;
    const fs::path p = fs::path(tmp.path()) / diario_nome;
    {
        std::ofstream f(p, std::ios::binary);
        // Two-byte characters, so the read-back limit lands inside one of them.
        for (uintmax_t i = 0; i < diario_leitura_max; ++i)
            f << "\xC3\xA9";
        f << "fim";
    }
    anota(tmp.path(), "x");
    std::string esperado;
    // The three letters of "fim" count towards the 6000, leaving room for 5997 two-byte
    // characters. The half character at the start of the part read back must not make the log
    // count as unreadable.
    for (int i = 0; i < 5997; ++i)
        esperado += "\xC3\xA9";
    EXPECT_EQ(le_arquivo(p), esperado + "fimx\n");
}

TEST(Diario, AudioStateText) {
    Som s;
    EXPECT_EQ(som_estado(s), "cat=Playback op=1 modo=Default outro=false silenciar=false "
                             "vol=1.00 hz=0 rota=nenhuma");
    s.categoria = "Ambient";
    s.opcoes = 5;
    s.modo = "Measurement";
    s.outro = true;
    s.silenciar = true;
    // Expected as 0.46: the volume is rounded to two decimals. The rate below loses its fraction
    // instead, 44100.9 becoming 44100.
    s.volume = 0.456;
    s.hz = 44100.9;
    s.rota = {"Speaker", "HDMI"};
    EXPECT_EQ(som_estado(s, ErroSom{"SDL", 561017449}),
              "cat=Ambient op=5 modo=Measurement outro=true silenciar=true vol=0.46 hz=44100 "
              "rota=Speaker+HDMI ERRO SDL 561017449");
    // NaN has no whole-number value, so the rate is written as 0.
    s.hz = std::nan("");
    s.rota = {"bad \xFF"};
    EXPECT_THAT(som_estado(s), HasSubstr("hz=0 rota=bad \xEF\xBF\xBD"));
}

// ---- the framebuffer helper ----------------------------------------------------------------

TEST(Fbo, MadeOnceFreedAndMadeAgain) {
    VistaEgl v({64, 32}, 1);
    ASSERT_TRUE(v.cria_contexto(3) || v.cria_contexto(2));
    ASSERT_TRUE(v.torna_atual());
    // Needs a current context. The first call makes the framebuffer and colour buffer and leaves
    // both bound; the second must find the same names.
    qz_fbo_inicio();
    GLint fbo1 = 0, cor1 = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo1);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &cor1);
    EXPECT_NE(fbo1, 0);
    EXPECT_NE(cor1, 0);
    qz_fbo_inicio();
    GLint fbo2 = 0, cor2 = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo2);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &cor2);
    EXPECT_EQ(fbo1, fbo2);
    EXPECT_EQ(cor1, cor2);

    // Storage is allocated between inicio and fim, because fim reports the size of that storage
    // and returns the framebuffer's name.
    ASSERT_TRUE(v.aloca_cor());
    int32_t w = 0, h = 0;
    EXPECT_EQ(qz_fbo_fim(&w, &h), static_cast<uint32_t>(fbo1));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    GLint depth = 0, stencil = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &stencil);
    EXPECT_NE(depth, 0);
    // Depth and stencil share one renderbuffer, so both attachments carry the same name.
    EXPECT_EQ(depth, stencil);
    EXPECT_NE(depth, cor1);

    // A new colour storage resizes the depth-and-stencil buffer with it.
    qz_fbo_inicio();
    v.tam = {100, 50};
    ASSERT_TRUE(v.aloca_cor());
    // Callers that do not need the size may pass null for both outputs.
    EXPECT_EQ(qz_fbo_fim(nullptr, nullptr), static_cast<uint32_t>(fbo1));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(depth));
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    EXPECT_EQ(w, 100);

    qz_fbo_mostra();
    GLint ligado = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &ligado);
    // The depth buffer was bound just above, so this shows that qz_fbo_mostra binds the colour
    // buffer again by itself.
    EXPECT_EQ(ligado, cor1);
    qz_fbo_termina();

    qz_fbo_libera();
    EXPECT_FALSE(glIsFramebuffer(static_cast<GLuint>(fbo1)));
    EXPECT_FALSE(glIsRenderbuffer(static_cast<GLuint>(cor1)));
    // After the release inicio has to make new objects, not hand back the deleted names.
    qz_fbo_inicio();
    GLint fbo3 = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo3);
    EXPECT_NE(fbo3, 0);
    EXPECT_TRUE(glIsFramebuffer(static_cast<GLuint>(fbo3)));
    ASSERT_TRUE(v.aloca_cor());
    EXPECT_EQ(qz_fbo_fim(nullptr, nullptr), static_cast<uint32_t>(fbo3));
    qz_fbo_libera();
    // GL keeps an error until it is asked for, so this one check covers the whole sequence.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- the runner's screenshots and options --------------------------------------------------

TEST_F(Hosts, ScreenshotsShowWhatTheFrameDrew) {
    r_.tamanho = {96, 64};
    r_.quadros = 12;
    // Pictures of frames in a row and apart: the frames go on while the pictures are written.
    r_.fotos = {2, 3, 4, 5, 6, 7, 11, 19};
    const Resultado res = roda(falso, r_);
    EXPECT_TRUE(res.erro.empty()) << res.erro;
    // Picture 19 lies past the 12 scripted frames, so it is left out and is not an error.
    const std::vector<int> quadros = {2, 3, 4, 5, 6, 7, 11};
    ASSERT_EQ(res.fotos.size(), quadros.size());
    for (size_t i = 0; i < quadros.size(); ++i) {
        SCOPED_TRACE(quadros[i]);
        EXPECT_EQ(res.fotos[i], r_.saida / fmt::format("quadro_{:05}.png", quadros[i]));
        // The stand-in clears frame n to red n/255, green 0.25, blue 0.5: the picture is the
        // frame finished, not one still in flight or an earlier one.
        png_image im{};
        im.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&im, res.fotos[i].c_str()));
        im.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> px(PNG_IMAGE_SIZE(im));
        ASSERT_TRUE(png_image_finish_read(&im, nullptr, px.data(), 0, nullptr));
        EXPECT_EQ(im.width, 96u);
        EXPECT_EQ(im.height, 64u);
        // Colours are stored as bytes: 0.25 * 255 = 63.75 gives 64 and 0.5 * 255 = 127.5 gives
        // 128.
        EXPECT_THAT(std::vector<int>(px.begin(), px.begin() + 4),
                    ElementsAre(quadros[i], 64, 128, 255));
    }
}

TEST_F(Hosts, AScreenshotThatCannotBeWrittenIsTheRunsError) {
    // The pictures' folder is a file: no picture can be written, and the frames still run.
    test::write_file((fs::path(tmp_.path()) / "arquivo").string(), "x");
    r_.saida = fs::path(tmp_.path()) / "arquivo";
    r_.quadros = 6;
    r_.fotos = {2, 5};
    const Resultado res = roda(falso, r_);
    EXPECT_EQ(res.quadros, 6);
    EXPECT_TRUE(res.fotos.empty());
    // Both pictures fail, but the error names frame 2: the first failure is kept.
    EXPECT_EQ(res.erro, "nao gravou " + (r_.saida / "quadro_00002.png").string());
}

TEST(Opcoes, ReadsTheScriptAndRefusesBadValues) {
    Roteiro r;
    const std::vector<std::string> boas = {
        "--size",   "800x600",       "--scale",      "2",     "--seconds", "1.5",
        "--resize", "30:640x480",    "--background", "40:10", "--stall",   "50:0.4",
        "--touch",  "3:0:7:10.5:20", "--shot",       "1,60",  "--shot",    "90",
        "--out",    "fotos",         "--data",       "d",     "--realtime"};
    // An empty string means success; anything else is the error text.
    ASSERT_EQ(le_opcoes(boas, r), "");
    EXPECT_EQ(r.tamanho, (Tamanho{800, 600}));
    EXPECT_EQ(r.escala, 2);
    // 1.5 s at 60 frames per second gives 90 frames.
    EXPECT_EQ(r.quadros, 90);
    EXPECT_EQ(r.redimensiona.at(30), (Tamanho{640, 480}));
    EXPECT_EQ(r.fundo.at(40), 10);
    EXPECT_EQ(r.atrasos.at(50), 0.4);
    ASSERT_EQ(r.toques.count(3), 1u);
    EXPECT_EQ(r.toques.find(3)->second.id, 7u);
    // The two --shot options add up in one set; the second does not replace the first.
    EXPECT_EQ(r.fotos, (std::set<int64_t>{1, 60, 90}));
    EXPECT_EQ(r.saida, "fotos");
    EXPECT_EQ(r.dados, "d");
    EXPECT_TRUE(r.tempo_real);

    // Rows cover missing parts, zero or negative values, nan and inf, trailing letters, an empty
    // list item, an option without its value and an unknown option. Frame numbers start at 1, so a
    // resize at frame 0 is refused.
    const std::vector<std::vector<std::string>> ruins = {
        {"--size", "800"},       {"--size", "0x600"},   {"--size", "99999x10"},
        {"--size", "nanx10"},    {"--scale", "-1"},     {"--frames", "0"},
        {"--frames", "10abc"},   {"--seconds", "1e30"}, {"--resize", "0:10x10"},
        {"--background", "5"},   {"--stall", "5:-1"},   {"--stall", "5:inf"},
        {"--touch", "1:0:1:2"},  {"--shot", "1,,2"},    {"--frames"},
        {"--desconhecida", "1"},
    };
    for (const auto& a : ruins) {
        // A fresh script for each row, so nothing read from an earlier one can affect the result.
        Roteiro x;
        EXPECT_NE(le_opcoes(a, x), "") << a[0];
    }
}

} // namespace
} // namespace qz::host
