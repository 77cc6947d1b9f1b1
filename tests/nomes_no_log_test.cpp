// Names from outside in jogo.log: an attachment's path and a character body's path (from the
// catalogs) and the texts of a body file reach log lines. With a line break in them they must
// still make one line each, their control characters written as "\xNN", so that nobody can
// forge a line of the log (whose tail the lobby page receives).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "content/chara.h"
#include "content/weapon/model.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz {
namespace {

constexpr const char* ak = "Weapon/AK/AK.q8s";
// A name that tries to end its line and start one of its own.
constexpr const char* forjado = "x\nFORJADO linha falsa\r";

struct Loja {
    test::Web web;
    test::TmpDir tmp;
    asset::Assets a{tmp / "cache"};
    Loja() {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }

    // The fixture character 604004 with its glTF body at `glb`.
    void personagem(const std::string& glb) {
        auto c = chara::load_catalog(a);
        if (!c) throw std::runtime_error(c.error());
        for (Json& e : c->doc["charas"])
            if (e.value("id", int64_t{0}) == 604004) e["glb"] = glb;
        (void)chara::load(a, *c, 604004, 0, 512, "1", Json::object());
    }
};

uint32_t u32(const Bytes& b, size_t i) {
    uint32_t v;
    std::memcpy(&v, b.data() + i, 4);
    return v;
}
void poe_u32(Bytes& b, uint32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
}

// The glTF-binary file `glb` with its JSON document changed by `muda`.
Bytes com_doc(const Bytes& glb, const std::function<void(Json&)>& muda) {
    const uint32_t n = u32(glb, 12);
    Json doc = Json::parse(glb.begin() + 20, glb.begin() + 20 + n);
    muda(doc);
    std::string texto = doc.dump();
    texto.resize((texto.size() + 3) / 4 * 4, ' ');
    const Bytes resto(glb.begin() + 20 + n, glb.end());
    Bytes out(glb.begin(), glb.begin() + 8);
    poe_u32(out, static_cast<uint32_t>(20 + texto.size() + resto.size()));
    poe_u32(out, static_cast<uint32_t>(texto.size()));
    out.insert(out.end(), glb.begin() + 16, glb.begin() + 20);
    out.insert(out.end(), texto.begin(), texto.end());
    out.insert(out.end(), resto.begin(), resto.end());
    return out;
}

} // namespace

TEST(NomesNoLog, EveryOutsideNameStaysOnItsLine) {
    struct Caso {
        const char* linha; // what the line is about
        std::function<void(Loja&)> roda;
    };
    const Caso casos[] = {
        {"an attachment that does not load",
         [](Loja& l) {
             weapon::AccMount m{.path = forjado};
             (void)weapon::load_acc(l.a, ak, {}, 512, std::span(&m, 1));
         }},
        {"an attachment placed where no number reaches",
         [](Loja& l) {
             auto b = l.a.get("weapon", {{"path", ak}});
             ASSERT_TRUE(b) << b.error();
             auto arma = qzm::parse(*b);
             ASSERT_TRUE(arma) << arma.error();
             // A huge effect bone: the attachment's own scale takes it past the float range.
             const size_t f = *weapon::fx_dummy(*arma);
             arma->bones[f].local[0] = 1e30f;
             const weapon::Montado acc{
                 .m = {.path = forjado, .scale = glm::vec3(1e30f), .front = true}, .modelo = {}};
             (void)weapon::monta(*arma, {}, std::span(&acc, 1), false);
         }},
        {"a character body file that does not load",
         [](Loja& l) { l.personagem(fmt::format("/static/chara/{}.glb", forjado)); }},
        {"a character body file whose accessor names a type of its own",
         [](Loja& l) {
             auto b = l.a.get_static("/static/chara/corpo.glb");
             ASSERT_TRUE(b) << b.error();
             l.web.put("/static/chara/tipo.glb", [&] {
                 const Bytes g = com_doc(*b, [](Json& doc) {
                     const size_t inv = doc["skins"][0]["inverseBindMatrices"].get<size_t>();
                     doc["accessors"][inv]["type"] = forjado;
                 });
                 return std::string(g.begin(), g.end());
             }());
             l.personagem("/static/chara/tipo.glb");
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linha);
        Loja l;
        c.roda(l);
        const std::string log = l.log_texto();
        EXPECT_NE(log.find(visivel(forjado)), std::string::npos) << log;
        EXPECT_EQ(log.find("\nFORJADO"), std::string::npos) << log;
        EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    }
}

} // namespace qz
