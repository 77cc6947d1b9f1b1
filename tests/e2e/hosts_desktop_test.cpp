// The desktop host in a window on a virtual X display (Xvfb), driving the real core on the
// fixture map, with one screenshot read back from the window.
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/tmpdir.h"
#include "support/web.h"

namespace {

namespace fs = std::filesystem;

bool tem(const char* programa) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", programa).c_str()) == 0;
}

// About half a minute on an idle machine: a display server starts and the desktop host runs 400
// frames of a match on the software renderer under the sanitizers.
TEST(HostsDesktop, TakesAScreenshotThroughTheWindow) {
    if (!tem("xvfb-run") || !tem("Xvfb") || !tem("xauth"))
        GTEST_SKIP() << "Xvfb nao instalado: scripts/setup instala xvfb e xauth";
    qz::test::Web web;
    qz::test::TmpDir tmp;
    const fs::path dados = fs::path(tmp.path()) / "dados", saida = fs::path(tmp.path()) / "fotos";
    fs::create_directories(dados / "cache");
    qz::test::write_file(dados / "lista.json",
                         R"({"v":1,"min":0,"apk":"","d":[")" + web.host() + R"("],"m":[]})");
    qz::test::write_file(dados / "partida.json", R"({"url":"https://)" + web.host() +
                                                     R"(/jogo?map=teste&bots=2","lang":"pt"})");
    // The window's own display server, so nothing else on the machine is touched; the fixture
    // switches (QZ_CA_FILE, QZ_CONNECT_TO) reach the host through the environment. The display
    // libraries that SDL loads and unloads at run time leave allocations the leak checker
    // cannot attribute: it is off for the window program only (the shared host code is
    // leak-checked in hosts_test and hosts_headless_test).
    const std::string cmd =
        fmt::format("ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" xvfb-run -a "
                    "-s '-screen 0 800x600x24' '{}' --data '{}' --out '{}' --size 640x360 "
                    "--frames 400 --shot 360 2>&1",
                    QZ_DESKTOP, dados.string(), saida.string());
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string saiu;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        saiu.append(buf, n);
    const int st = pclose(p);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << saiu;

    const fs::path foto = saida / "janela_00360.png";
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&im, foto.c_str())) << saiu;
    im.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(im));
    ASSERT_TRUE(png_image_finish_read(&im, nullptr, px.data(), 0, nullptr));
    EXPECT_EQ(im.width, 640u);
    EXPECT_EQ(im.height, 360u);
    EXPECT_NE(saiu.find("qz_desktop: foto "), std::string::npos) << saiu;

    // What the picture shows: the map drawn over the whole window (the frame clears to black
    // before the world arrives), opaque, with the fixture's patterned textures giving dozens of
    // colours where flat ones would give a handful.
    size_t pretos = 0, transparentes = 0;
    std::set<uint32_t> cores;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        pretos += px[i] < 3 && px[i + 1] < 3 && px[i + 2] < 3;
        transparentes += px[i + 3] != 255;
        cores.insert(uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2]);
    }
    const size_t total = px.size() / 4;
    EXPECT_EQ(transparentes, 0u);
    EXPECT_LT(pretos, total / 20) << "mostly the clear colour; the core's log:\n"
                                  << qz::test::read_file(dados / "jogo.log");
    EXPECT_GT(cores.size(), 50u);
}

} // namespace
