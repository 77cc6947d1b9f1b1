// The big generated map "grande" (<build>/content_grande, written by the content generator's
// --grande option) through the whole map load, read straight from the generated files: the size
// a real match stresses (about 100,000 triangles, fifty props) on the loader's workers, with
// its storeys found by the movement grid one above the other.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "base/json.h"
#include "base/settings.h"
#include "scene/load.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// The generated files by (kind, parameters) as the index lists them; what is not listed is a
// miss, as a 404 would be (the loader then tries its next address).
class Pasta {
  public:
    Pasta() {
        const char* b = std::getenv("QZ_TEST_BUILD");
        if (!b) return;
        raiz_ = fmt::format("{}/content_grande/", b);
        const Json ind = Json::parse(test::read_file(raiz_ + "indice.json"), nullptr, false);
        if (!ind.is_object()) return;
        for (const auto& [nome, e] : ind.items()) {
            if (!e.contains("kind") || !e.contains("rel")) continue;
            const std::string kind = e["kind"].get<std::string>();
            if (kind == "static") {
                estaticos_[fmt::format("/static/{}", nome.substr(nome.find(':') + 1))] =
                    e["rel"].get<std::string>();
                continue;
            }
            scene::Params ps;
            for (const auto& p : e["params"])
                ps.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
            arquivos_[chave(kind, ps)] = e["rel"].get<std::string>();
        }
    }
    bool vazia() const { return arquivos_.empty(); }

    scene::Fontes fontes() const {
        scene::Fontes f;
        f.get = fetch();
        f.estatico = [this](std::string_view n) -> Res<Bytes> {
            auto it = estaticos_.find(std::string(n));
            if (it == estaticos_.end()) return err("{}: 404", n);
            return le(it->second);
        };
        f.fonte = [this] { return fetch(); };
        return f;
    }

  private:
    static std::string chave(std::string_view kind, const scene::Params& ps) {
        std::string k(kind);
        for (const auto& [a, v] : ps)
            k += fmt::format("&{}={}", a, v);
        return k;
    }
    Res<Bytes> le(const std::string& rel) const {
        const std::string s = test::read_file(raiz_ + rel);
        return Bytes(s.begin(), s.end());
    }
    scene::Fetch fetch() const {
        return [this](std::string_view kind, const scene::Params& ps) -> Res<Bytes> {
            auto it = arquivos_.find(chave(kind, ps));
            if (it == arquivos_.end()) return err("{}: 404", kind);
            return le(it->second);
        };
    }

    std::string raiz_;
    std::map<std::string, std::string> arquivos_;
    std::map<std::string, std::string> estaticos_;
};

TEST(SceneGrande, LoadsTheBigMapWithItsStoreys) {
    const Pasta pasta;
    ASSERT_FALSE(pasta.vazia()) << "no generated big map (run under CTest after a build)";
    auto r = scene::load(pasta.fontes(), "grande", 1024);
    ASSERT_TRUE(r) << r.error();
    const scene::SceneData& sd = *r;

    // The world's 80,000 terrain triangles and the buildings' walls, floors, ramps and crates,
    // in the movement model and in what shots hit, with the props' own on top.
    EXPECT_GT(sd.hero.tri_count(), 100'000u);
    EXPECT_GT(sd.shot.tri_count(), 100'000u);
    ASSERT_TRUE(sd.hit);
    EXPECT_GT(sd.hit->tri_count(), 100'000u);
    // Half the props are crates or glass panes of the breakables catalog (13 of each).
    EXPECT_EQ(sd.brks.size(), 26u);
    EXPECT_EQ(sd.spawns.size(), 2u);
    EXPECT_FALSE(sd.batches.empty());
    // Six of its own, and the fixture map's sky, glass, metal and the broken crate's wood that
    // the sky and props share.
    EXPECT_EQ(sd.textures.size(), 10u);

    // Somewhere a ray down finds the roof and then, cast again just under each surface it
    // found, the floors of three storeys below it, 3 m apart: heights matter in this map.
    int predios = 0;
    for (float x = -140; x < 140 && predios < 3; x += 2.f)
        for (float z = -140; z < 140 && predios < 3; z += 2.f) {
            auto h = sd.hero.raycast({x, 50, z}, {0, -1, 0}, 100);
            if (!h || std::fabs(h->point.y - 10.5f) > 1e-3f) continue;
            int andares = 0;
            float y = h->point.y;
            for (float esperado : {7.5f, 4.5f, 1.5f}) {
                auto b = sd.hero.raycast({x, y - 0.01f, z}, {0, -1, 0}, 100);
                if (!b || std::fabs(b->point.y - esperado) > 1e-3f) break;
                y = b->point.y;
                ++andares;
            }
            predios += andares == 3;
        }
    EXPECT_EQ(predios, 3) << "buildings with a roof and three floors below it, found by rays";

    // Its grids, every one drawing on the map's grid memory, take well under it.
    ASSERT_TRUE(sd.hero.memoria());
    EXPECT_EQ(sd.hero.memoria(), sd.shot.memoria());
    EXPECT_EQ(sd.hero.memoria(), sd.hit->memoria());
    EXPECT_LT(sd.hero.memoria()->usada(), settings::mapa_max_bytes_grades / 2)
        << sd.hero.memoria()->usada();
}

} // namespace
