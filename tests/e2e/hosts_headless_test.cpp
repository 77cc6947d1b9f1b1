// The headless host driving the real core through its exported entry points: a local training
// match with bots on the fixture map, served by the fixture web server.
#include <png.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/diario.h"
#include "common/nucleo.h"
#include "headless/runner.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz::host {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The data folder as the lobby leaves it: the test's host as the synchronised domain list and
// a contract for `link`.
void prepara(const fs::path& dados, const test::Web& web, const std::string& link) {
    prepara_dados(dados);
    test::write_file(dados / "lista.json",
                     R"({"v":1,"min":0,"apk":"","d":[")" + web.host() + R"("],"m":[]})");
    test::write_file(dados / "partida.json",
                     R"({"url":"https://)" + web.host() + link + R"(","lang":"pt","dev":"teste"})");
}

struct Foto {
    uint32_t w = 0, h = 0;
    bool opaca = false; // every pixel written with full alpha
};

// A fresh colour renderbuffer reads back as transparent black: a fully opaque picture is one
// the core drew into the host's framebuffer.
Foto le_foto(const fs::path& png) {
    Foto f;
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, png.c_str())) return f;
    im.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) return f;
    f.w = im.width;
    f.h = im.height;
    f.opaca = !px.empty();
    for (size_t i = 3; i < px.size(); i += 4)
        f.opaca = f.opaca && px[i] == 255;
    return f;
}

TEST(HostsHeadless, RunsALocalMatchWithResizeAndBackground) {
    test::Web web;
    test::TmpDir tmp;
    Roteiro r;
    r.dados = fs::path(tmp.path()) / "dados";
    r.saida = fs::path(tmp.path()) / "fotos";
    prepara(r.dados, web, "/jogo?map=teste&bots=2");
    r.tamanho = {320, 180};
    r.quadros = 240;
    r.tempo_real = true;
    r.redimensiona[100] = {400, 224};
    r.fundo[150] = 20;
    r.atrasos[200] = 0.4;
    r.toques.emplace(160, ToqueRoteiro{0, 5, 100, 100});
    r.toques.emplace(170, ToqueRoteiro{2, 5, 100, 100});
    r.fotos = {90, 240};
    const Resultado res = roda(nucleo_real(), r);
    ASSERT_TRUE(res.iniciou) << test::read_file(r.dados / "jogo.log");
    EXPECT_FALSE(res.fim_do_nucleo);
    EXPECT_EQ(res.quadros, 240);
    EXPECT_TRUE(res.erro.empty()) << res.erro;
    ASSERT_EQ(res.fotos.size(), 2u);
    // The core drew both pictures, and the resize reached the second.
    const Foto a = le_foto(res.fotos[0]), b = le_foto(res.fotos[1]);
    EXPECT_EQ(std::pair(a.w, a.h), std::pair(320u, 180u));
    EXPECT_TRUE(a.opaca);
    EXPECT_EQ(std::pair(b.w, b.h), std::pair(400u, 224u));
    EXPECT_TRUE(b.opaca);
    EXPECT_THAT(test::read_file(r.dados / "jogo.log"), HasSubstr("GPU: "));
    const std::string diario = test::read_file(r.dados / diario_nome);
    EXPECT_THAT(diario, HasSubstr("host: audio inicio cat=Playback"));
    EXPECT_THAT(diario, HasSubstr("host: audio volta do fundo "));
    EXPECT_THAT(diario, HasSubstr("host: audio fim "));
}

TEST(HostsHeadless, TheCoreEndingARefusedLinkIsStoppedOnce) {
    test::Web web;
    test::TmpDir tmp;
    Roteiro r;
    r.dados = fs::path(tmp.path()) / "dados";
    r.saida = fs::path(tmp.path()) / "fotos";
    // A watch link is refused with a message and the game ends 3 s later.
    prepara(r.dados, web, "/jogo?watch=1&net=1");
    r.tamanho = {320, 180};
    r.quadros = 60 * 10;
    r.tempo_real = true;
    const Resultado res = roda(nucleo_real(), r);
    ASSERT_TRUE(res.iniciou);
    EXPECT_TRUE(res.fim_do_nucleo);
    EXPECT_LT(res.quadros, 60 * 10);
    const std::string diario = test::read_file(r.dados / diario_nome);
    EXPECT_EQ(std::ranges::count(diario, '\n'), 3) << diario; // inicio, +1s, fim
    EXPECT_THAT(diario, HasSubstr("host: audio fim "));
}

TEST(HostsHeadless, AMissingContractIsAFailedStart) {
    test::TmpDir tmp;
    Roteiro r;
    r.dados = fs::path(tmp.path()) / "dados";
    r.saida = fs::path(tmp.path()) / "fotos";
    r.quadros = 10;
    const Resultado res = roda(nucleo_real(), r);
    EXPECT_FALSE(res.iniciou);
    EXPECT_EQ(res.quadros, 0);
    EXPECT_FALSE(fs::exists(r.dados / "jogo.log"));
    // No stop: the host log holds no end line.
    EXPECT_FALSE(fs::exists(r.dados / diario_nome));
}

} // namespace
} // namespace qz::host
