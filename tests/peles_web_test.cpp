// The skinned lobby's four skins against the fixture web server: all four in their order and
// sizes, or, when one cannot be had, an error that names it and no later fetch (all or nothing).
#include <gtest/gtest.h>

#include <chrono>

#include "app/casa.h"
#include "net/dominios.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

TEST(PelesWeb, AllFourOrNone) {
    using namespace std::chrono_literals;
    test::Web web;
    dominios::com(web.host());
    {
        test::TmpDir tmp;
        auto rx = app::busca_peles(tmp / "cache");
        auto r = rx.recv_timeout(60s);
        ASSERT_TRUE(r);
        ASSERT_TRUE(*r) << r->error();
        ASSERT_EQ((*r)->size(), 4u);
        const std::array<std::array<uint32_t, 2>, 4> tamanhos = {
            {{67, 152}, {17, 17}, {61, 24}, {82, 24}}};
        for (size_t i = 0; i < 4; ++i) {
            const hud::ImageMsg& m = (**r)[i];
            EXPECT_EQ(m.key, app::peles_nomes[i]);
            EXPECT_EQ((std::array{m.w, m.h}), tamanhos[i]) << m.key;
            EXPECT_EQ(m.px.size(), size_t{m.w} * m.h * 4) << m.key;
        }
    }
    // The third skin is missing: the attempt ends there with its name.
    web.fault("/static/v37/skin/btn.png", test::Fault::erro(404));
    test::TmpDir tmp;
    const size_t antes = web.pedidos().size();
    auto rx = app::busca_peles(tmp / "cache");
    auto r = rx.recv_timeout(60s);
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_NE(r->error().find("/static/v37/skin/btn.png"), std::string::npos) << r->error();
    std::vector<std::string> pedidos;
    const auto todos = web.pedidos();
    for (size_t i = antes; i < todos.size(); ++i)
        pedidos.push_back(todos[i].path);
    EXPECT_EQ(std::ranges::count(pedidos, "/static/v37/skin/wide_b.png"), 0) << "no later fetch";
    EXPECT_GE(std::ranges::count(pedidos, "/static/v37/skin/btn.png"), 1);
}
