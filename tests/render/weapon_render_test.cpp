// The generated rifle with its two attachments, loaded through the fixture web server, uploaded
// as a character and drawn in bind pose on the headless context.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>

#include "base/json.h"
#include "base/log.h"
#include "content/weapon/model.h"
#include "gfx/gpu.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/gl.h"
#include "support/pixel.h"
#include "support/sonda.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

using test::limpa;
using test::luz;
using test::perto;
using test::rgb8;
using test::viva;

constexpr int lado = 128;

} // namespace

TEST(WeaponRender, RifleWithAttachmentsInBindPose) {
    test::Web web;
    test::TmpDir tmp;
    dominios::com(web.host());
    log_arquivo(tmp.path());
    asset::Assets a(tmp / "cache");
    auto doc = a.get_static("/static/game/accessories.json");
    ASSERT_TRUE(doc) << doc.error();
    const Json cat = Json::parse(doc->begin(), doc->end());
    const auto ms = weapon::accs(Json::parse(R"({"AccF": "501", "AccS": "502"})"), cat,
                                 cat["wpn"]["103070"].get<int64_t>());
    const weapon::Swaps pele = {{"weapon/ak/ak_d.png", "Weapon/AK/Skin/AK_Ouro.png"}};
    auto r = weapon::load_acc(a, "Weapon/AK/AK.q8s", pele, 512, ms);
    ASSERT_TRUE(r) << r.error();
    const chara::CharaData& cd = *r;
    ASSERT_EQ(cd.images.size(), 3u);

    const gl::Gl& gl = test::gl_headless();
    auto gpu = gfx::Gpu::novo(gl);
    ASSERT_TRUE(gpu) << gpu.error();
    const uint32_t slot = gpu->load_chara(cd);
    test::Fbo fbo(gl, lado, lado);
    // Looking down -z at the rifle, which the body matrix stands along +y.
    const glm::vec3 cam(-0.025f, 0.525f, 5);
    const glm::mat4 view = glm::lookAt(cam, cam - glm::vec3(0, 0, 1), glm::vec3(0, 1, 0));
    const glm::mat4 proj = glm::ortho(-0.6f, 0.6f, -0.6f, 0.6f, 0.1f, 20.0f);
    const gfx::Figura fig{slot, {}};
    gpu->mapa(lado, lado, gfx::Camera{cam, view, proj}, {}, {&fig, 1}, {});
    const test::Rgba img = fbo.read();
    EXPECT_EQ(gfx::Sonda{*gpu}.draws(), 5u);

    const glm::mat4 P = proj * view;
    auto pixel = [&](glm::vec3 w) {
        const glm::vec4 q = P * glm::vec4(w, 1);
        return glm::vec2((q.x + 1) / 2 * lado, (1 - q.y) / 2 * lado);
    };
    glm::vec2 mn(1e9f), mx(-1e9f);
    for (const chara::Chunk& c : cd.chunks)
        for (size_t v = 0; v < c.vertices.size(); v += 16) {
            const glm::vec2 p = pixel({c.vertices[v], c.vertices[v + 1], c.vertices[v + 2]});
            mn = glm::min(mn, p);
            mx = glm::max(mx, p);
        }
    ASSERT_GT(mx.y - mn.y, 60.0f);

    // Each texture's colour as decoded, lit from the front as the boxes' near faces are.
    const glm::vec3 frente = luz(glm::vec3(0, 0, 1));
    std::map<std::string, std::array<int, 4>> cores;
    for (const auto& [nome, im] : cd.images)
        cores[nome] = rgb8(viva(glm::vec3(im.px[0], im.px[1], im.px[2]) / 255.0f * frente));
    size_t fora = 0;
    std::map<std::string, size_t> vistos;
    for (uint32_t y = 0; y < lado; ++y)
        for (uint32_t x = 0; x < lado; ++x) {
            const auto p = img.at(x, y);
            const bool dentro = x + 1 >= mn.x && x <= mx.x + 1 && y + 1 >= mn.y && y <= mx.y + 1;
            if (!dentro) {
                fora += !perto(p, rgb8(limpa));
                continue;
            }
            for (const auto& [nome, c] : cores)
                vistos[nome] += perto(p, c);
        }
    EXPECT_EQ(fora, 0u);
    for (const auto& [nome, c] : cores)
        EXPECT_GE(vistos[nome], 20u) << nome;

    // Every chunk's centre shows its own material's texture: the attachments included (the
    // front one with the barrel's texture, the side one with the skin's).
    for (size_t i = 0; i < cd.chunks.size(); ++i) {
        const chara::Chunk& c = cd.chunks[i];
        glm::vec3 s(0);
        const size_t n = c.vertices.size() / 16;
        for (size_t v = 0; v < n; ++v)
            s += glm::vec3(c.vertices[16 * v], c.vertices[16 * v + 1], c.vertices[16 * v + 2]);
        const glm::vec2 p = pixel(s / float(n));
        const std::string& tex = *cd.batches[c.batch].tex;
        EXPECT_TRUE(test::cor_perto(img.at(uint32_t(p.x), uint32_t(p.y)), cores.at(tex)))
            << i << " " << tex;
    }
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}
