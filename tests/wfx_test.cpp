// Weapon-skin effects: entities resolved from the effects document and the items' choices, the
// row format, death-effect records, a dissolving body's parameters and bone look-up by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.h"
#include "content/anim.h"
#include "match/wfx.h"
#include "match/world.h"

using namespace qz;

namespace {

// Rows: 12345 hangs on a bone of its own with a transform it may not use; 22222 on the body
// dummy with one; 33333 is not a row; 55555 has only wrong types and a number beyond floats.
constexpr const char* documento = R"({
  "w": {
    "12345": ["fx_idle", "Bone_X", 2, [1, 2, 3], [4, 5, 6],
              {"m": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16], "p": "p1"}, "fx_kill"],
    "22222": ["fx_b", "FXDummy_Body", 3, [1, "x", 3], [1, 2],
              {"m": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, "y", 9, 1], "p": "p2"}],
    "22223": ["fx_c", "FXDummy_Body", 3, null, null, {"m": [1, 2, 3], "p": "p3"}],
    "33333": "nao e' linha",
    "44444": [],
    "55555": [1e39, 7, 1e39, [1, 2, 3, 4], "v", {"m": [], "p": 1}, 8]
  },
  "presets": {
    "idle": {"brilho": ["fx_brilho", 0.5], "torto": [5, "x"], "texto": "fx_x"},
    "kill": {"raio": "fx_raio", "numero": 5}
  },
  "die": {
    "dissolve": {"n": "a", "p": "b", "v": [0.5, 2], "r": 3, "c": [0.1, 0.2, 0.3], "k": 4,
                 "t": 5, "d": 6, "fx": "fx_d"},
    "torto": {"n": 5, "v": "x", "c": [1e39, "x", 0.5, 0.25], "r": "3", "d": 1e39},
    "curto": {"v": [7], "c": []},
    "lista": [1]
  }
})";

// Passing null for `doc` leaves `weffects` unset, which is how the cache test gets a world without
// an effects document. The choices map is set either way, possibly empty. It is taken by value, so
// the table test can hand over a copy of its map.
world::Loaded mundo(const char* doc, std::unordered_map<int64_t, Json> escolhas = {}) {
    world::Loaded w;
    if (doc) w.weffects = std::make_shared<const Json>(Json::parse(doc));
    w.wfx_itens = std::make_shared<const std::unordered_map<int64_t, Json>>(std::move(escolhas));
    return w;
}

// An entity as the table writes it.
struct Esperado {
    std::string fx, ancora;
    // The table expects -1 where neither the row nor the preset gives a usable number: the empty
    // row 44444, 1e39 in row 55555, and the text "x" in the preset of 66668.
    float num;
    std::string kill;
    std::optional<std::string> anexo; // the attach transform's path
    std::optional<glm::vec3> v1, tint;
    // True in the cases where an idle preset was applied, even one whose contents are unusable
    // (66668). The text preset of 66667 gives no entity at all.
    bool idle;
};

} // namespace

TEST(Wfx, EntFromRowsAndChoices) {
    // 0x80 is 128, and a colour channel is divided by 255, not 256, so this is about 0.502. The
    // tint is compared exactly below, so the constant has to come from the same float division.
    const float laranja = 128.0f / 255.0f;
    // Choices are keyed by the full item number, not by the base weapon: 20012345 and 30012345
    // share row 12345 but get different results. The tints cover upper and lower case hex, a
    // missing #, too few digits and a digit that is not hex; the last three leave the tint unset.
    const std::unordered_map<int64_t, Json> escolhas = {
        {20012345, Json::parse(R"({"idle": "brilho", "kill": "raio", "tint": "#FF8000"})")},
        {30012345, Json::parse(R"({"tint": "#ff8000"})")},
        {40012345, Json::parse(R"({"tint": "FF8000"})")},
        {50012345, Json::parse(R"({"tint": "#FF80"})")},
        {60012345, Json::parse(R"({"tint": "#GG8000", "kill": "nenhum"})")},
        {70012345, Json::parse(R"({"kill": "numero"})")},
        {80012345, Json::parse(R"({"kill": 5, "idle": 5})")},
        {90012345, Json::parse(R"(["idle", "brilho"])")},
        {66666, Json::parse(R"({"idle": "brilho"})")},
        {66667, Json::parse(R"({"idle": "texto"})")},
        {66668, Json::parse(R"({"idle": "torto", "tint": "#000000"})")},
        {10022222, Json::parse(R"({"idle": "brilho"})")},
    };
    struct Caso {
        int64_t item;
        std::optional<Esperado> e;
    } casos[] = {
        // Skins fall back to their base weapon's row; a weapon without a row has none.
        {10012345, Esperado{"fx_idle", "Bone_X", 2, "fx_kill", {}, glm::vec3(1, 2, 3), {}, false}},
        {12345, Esperado{"fx_idle", "Bone_X", 2, "fx_kill", {}, glm::vec3(1, 2, 3), {}, false}},
        {99999, std::nullopt},
        {10099999, std::nullopt},
        {33333, std::nullopt},
        {0, std::nullopt},
        {-12345, std::nullopt},
        // Only a row anchored on the body dummy keeps its attach transform.
        {22222, Esperado{"fx_b", "FXDummy_Body", 3, "", "p2", glm::vec3(1, 0, 3), {}, false}},
        {22223, Esperado{"fx_c", "FXDummy_Body", 3, "", {}, {}, {}, false}},
        {44444, Esperado{"", "", -1, "", {}, {}, {}, false}},
        {55555, Esperado{"", "", -1, "", {}, {}, {}, false}},
        // Choices: an idle preset moves the effect onto the body dummy; kill and tint.
        {20012345, Esperado{"fx_brilho",
                            "FXDummy_Body",
                            0.5f,
                            "fx_raio",
                            {},
                            glm::vec3(1, 2, 3),
                            glm::vec3(1, laranja, 0),
                            true}},
        {30012345, Esperado{"fx_idle",
                            "Bone_X",
                            2,
                            "fx_kill",
                            {},
                            glm::vec3(1, 2, 3),
                            glm::vec3(1, laranja, 0),
                            false}},
        {40012345, Esperado{"fx_idle", "Bone_X", 2, "fx_kill", {}, glm::vec3(1, 2, 3), {}, false}},
        {50012345, Esperado{"fx_idle", "Bone_X", 2, "fx_kill", {}, glm::vec3(1, 2, 3), {}, false}},
        // A kill preset named but not found (or not a text) clears the row's kill effect.
        {60012345, Esperado{"fx_idle", "Bone_X", 2, "", {}, glm::vec3(1, 2, 3), {}, false}},
        {70012345, Esperado{"fx_idle", "Bone_X", 2, "", {}, glm::vec3(1, 2, 3), {}, false}},
        {80012345, Esperado{"fx_idle", "Bone_X", 2, "fx_kill", {}, glm::vec3(1, 2, 3), {}, false}},
        {90012345, Esperado{"fx_idle", "Bone_X", 2, "fx_kill", {}, glm::vec3(1, 2, 3), {}, false}},
        // An idle preset alone makes an entity; a preset that is not an array does not.
        {66666, Esperado{"fx_brilho", "FXDummy_Body", 0.5f, "", {}, {}, {}, true}},
        {66667, std::nullopt},
        {66668, Esperado{"", "FXDummy_Body", -1, "", {}, {}, glm::vec3(0), true}},
        // The row's transform stays under a preset: the row is anchored on the dummy.
        {10022222,
         Esperado{"fx_brilho", "FXDummy_Body", 0.5f, "", "p2", glm::vec3(1, 0, 3), {}, true}},
    };
    // One `Wfx` serves the whole table, so its cache is under test too. 10012345 and 12345 run
    // before 20012345; if answers were kept per base weapon, the later skin would get their plain
    // row instead of its own choice.
    const world::Loaded w = mundo(documento, escolhas);
    wfx::Wfx x;
    for (const auto& c : casos) {
        const auto e = x.ent(w, c.item);
        // This has to stop the test on a mismatch, because `*c.e` is read below on the strength of
        // it: once both sides agree and `e` holds a value, `c.e` holds one too.
        ASSERT_EQ(e.has_value(), c.e.has_value()) << c.item;
        if (!e) continue;
        const Esperado& q = *c.e;
        EXPECT_EQ(e->fx, q.fx) << c.item;
        EXPECT_EQ(e->ancora, q.ancora) << c.item;
        EXPECT_FLOAT_EQ(e->num, q.num) << c.item;
        EXPECT_EQ(e->kill, q.kill) << c.item;
        // The transform is reduced to its path so that both sides are optional strings;
        // `RowFields` checks the matrix itself. For 12345 the result is empty although its row
        // does carry a transform with path "p1".
        EXPECT_EQ(e->anexo ? std::optional(e->anexo->p) : std::nullopt, q.anexo) << c.item;
        // Row 22222 has [1, "x", 3] and yields (1, 0, 3): a wrong element becomes 0 and the vector
        // stays. Row 55555 has four elements and yields no vector, so the length must be exactly
        // three.
        EXPECT_EQ(e->v1, q.v1) << c.item;
        EXPECT_EQ(e->tint, q.tint) << c.item;
        EXPECT_EQ(e->idle, q.idle) << c.item;
    }
}

TEST(Wfx, RowFields) {
    const Json d = Json::parse(documento);
    const auto a = wfx::row(d["w"]["12345"]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->v2, glm::vec3(4, 5, 6));
    // `row` keeps this transform although the row hangs on Bone_X. Dropping it for other anchors
    // is done by `ent`, so the two functions give different answers for the same row.
    ASSERT_TRUE(a->anexo);
    // The 16 numbers in order, one column after another: the translation is 13, 14, 15.
    EXPECT_EQ(a->anexo->m[0], glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(a->anexo->m[3], glm::vec4(13, 14, 15, 16));
    const auto b = wfx::row(d["w"]["22222"]);
    ASSERT_TRUE(b && b->anexo);
    // The last four numbers in the document are 7, "y", 9, 1. The text reads as 0 and the rest of
    // the matrix survives, the same leniency the vectors have.
    EXPECT_EQ(b->anexo->m[3], glm::vec4(7, 0, 9, 1));
    // Row 22222 gives [1, 2] here, one element short, so there is no vector rather than one padded
    // with 0.
    EXPECT_FALSE(b->v2);
    const auto c = wfx::row(d["w"]["55555"]);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->v1 || c->v2 || c->anexo);
    // Values that are not arrays give no row. An empty array is different: 44444 in the table
    // above still makes an entity, with the default fields.
    for (const char* v : {"null", "{}", "\"x\"", "1"})
        EXPECT_FALSE(wfx::row(Json::parse(v))) << v;
}

TEST(Wfx, NonesAreCachedAndNoDocumentKeepsNothing) {
    wfx::Wfx x;
    // Without a document the answer is none and it is not stored. The same `x` is asked for 12345
    // again below, once there is a document, and must then find it.
    EXPECT_FALSE(x.ent(mundo(nullptr), 12345));
    EXPECT_TRUE(x.cache.empty());

    EXPECT_FALSE(x.ent(mundo(documento), 33333));
    EXPECT_FALSE(x.ent(mundo(documento), 0));
    EXPECT_TRUE(x.ent(mundo(documento), 12345));
    // A later document with rows for them changes nothing: the answers were kept.
    const world::Loaded outro = mundo(R"({"w": {"33333": ["a"], "0": ["b"], "12345": "x"}})");
    EXPECT_FALSE(x.ent(outro, 33333));
    EXPECT_FALSE(x.ent(outro, 0));
    EXPECT_EQ(x.ent(outro, 12345)->fx, "fx_idle");
    // 22222 has not been asked for before, so this answer comes from `outro`, which has no such
    // row, although `documento` does have one.
    EXPECT_EQ(x.ent(outro, 22222), std::nullopt);
    // The four keys are 33333, 0, 12345 and 22222. Three of them hold a none, so a miss takes a
    // place in the cache just as a hit does.
    EXPECT_EQ(x.cache.size(), 4u);
}

TEST(Wfx, DieOf) {
    const Json d = Json::parse(documento);
    const auto a = wfx::die_of(d, "dissolve");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->n, "a");
    EXPECT_EQ(a->p, "b");
    EXPECT_FLOAT_EQ(a->v[0], 0.5f);
    EXPECT_FLOAT_EQ(a->v[1], 2.0f);
    EXPECT_FLOAT_EQ(a->r, 3.0f);
    // Three colour elements keep alpha at 1.
    EXPECT_EQ(a->c, glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(a->k, 4.0f);
    EXPECT_FLOAT_EQ(a->t, 5.0f);
    EXPECT_FLOAT_EQ(a->d, 6.0f);
    EXPECT_EQ(a->fx, "fx_d");

    // A record that is an object is accepted even when its fields have the wrong type; each bad
    // field checked here falls back to its default instead of rejecting the record.
    const auto b = wfx::die_of(d, "torto");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->n, "");
    EXPECT_EQ(b->v[0], 0.0f);
    // 1e39 is beyond the float range and "x" is no number, so red and green keep the default 1,
    // while 0.5 and 0.25 are taken. In a row's vector a bad element becomes 0 instead.
    EXPECT_EQ(b->c, glm::vec4(1, 1, 0.5f, 0.25f));
    EXPECT_EQ(b->r, 0.0f);
    EXPECT_EQ(b->d, 0.0f);
    const auto c = wfx::die_of(d, "curto");
    ASSERT_TRUE(c);
    // Arrays are read element by element: [7] sets the first value and leaves the second at 0, and
    // the empty colour below stays opaque white.
    EXPECT_EQ(c->v[0], 7.0f);
    EXPECT_EQ(c->v[1], 0.0f);
    EXPECT_EQ(c->c, glm::vec4(1.0f));

    EXPECT_FALSE(wfx::die_of(d, "lista"));
    EXPECT_FALSE(wfx::die_of(d, "falta"));
    // The name is looked up as an object key, so "0" must not index into an array.
    EXPECT_FALSE(wfx::die_of(Json::parse(R"({"die": [{"n": "a"}]})"), "0"));
    EXPECT_FALSE(wfx::die_of(Json::parse("[]"), "dissolve"));
}

TEST(Wfx, CorpoDissolve) {
    const auto die = std::make_shared<const wfx::Die>();
    const float nan = std::nanf("");
    struct Caso {
        // `d` goes into the host's duration and `t` into its elapsed time. With d = 2 the
        // threshold is 1.1 at t = 0 and 0.5 at t = 1; reaching t = 2 ends the effect. An elapsed
        // time that is not a number also counts as ended.
        float d, t;
        wfx::Fase fase;
        float limiar;
    } casos[] = {
        // A duration of 0 (or no number) lasts 0.01 s; halfway the threshold is 1.1 - 1.2 / 2.
        {0, 0.005f, wfx::Fase::ativo, 0.5f},  {nan, 0.005f, wfx::Fase::ativo, 0.5f},
        {-3, 0.005f, wfx::Fase::ativo, 0.5f}, {0, 0.01f, wfx::Fase::acabou, 0},
        {2, 0, wfx::Fase::ativo, 1.1f},       {2, 1, wfx::Fase::ativo, 0.5f},
        {2, 2, wfx::Fase::acabou, 0},         {2, nan, wfx::Fase::acabou, 0},
    };
    for (const auto& c : casos) {
        wfx::Wfx x;
        x.hosts[7] = {.ativo = die, .borda = 0.1f, .duracao = c.d, .t = c.t};
        const wfx::Corpo r = x.corpo(7);
        EXPECT_EQ(r.fase, c.fase) << c.d << " " << c.t;
        // The 0 given as threshold in the finished cases is a filler and is not compared.
        if (r.fase == wfx::Fase::ativo) {
            EXPECT_NEAR(r.limiar, c.limiar, 1e-6f) << c.d << " " << c.t;
        }
    }
}

// The shader compares the noise (0 to 1) with the threshold and the threshold plus the edge: both
// stay numbers for any edge width a document gives, and a wide edge still starts with nothing
// dissolved.
TEST(Wfx, CorpoThresholdStaysFiniteForAnyEdge) {
    const auto die = std::make_shared<const wfx::Die>();
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float j : {std::nanf(""), inf, -inf, max, -max, 1e20f, -1e20f, 0.1f}) {
        // The times stay below the duration of 2 so that the body is still active; 1.999 tests the
        // threshold close to the end of its fall.
        for (const float t : {0.0f, 1.0f, 1.999f}) {
            wfx::Wfx x;
            x.hosts[7] = {.ativo = die, .borda = j, .duracao = 2, .t = t};
            const wfx::Corpo r = x.corpo(7);
            ASSERT_EQ(r.fase, wfx::Fase::ativo) << j << " " << t;
            EXPECT_TRUE(std::isfinite(r.limiar)) << j << " " << t;
            EXPECT_TRUE(std::isfinite(r.borda)) << j << " " << t;
            // The sum needs its own check, since two finite floats can still add up to infinity,
            // as max + max does.
            EXPECT_TRUE(std::isfinite(r.limiar + r.borda)) << j << " " << t;
            // A NaN edge fails `j >= 0`, so it is left out here along with the negative ones,
            // while infinity is included.
            if (t == 0 && j >= 0) {
                EXPECT_GE(r.limiar, 1.0f) << j;
            }
        }
    }
}

TEST(Wfx, CorpoColoursTextsAndNone) {
    const auto die = std::make_shared<const wfx::Die>();
    wfx::Wfx x;
    x.hosts[1] = {.ativo = die,
                  .tex = "t1",
                  .valor = 99,
                  .cor = {0.2f, 0.3f, 0.4f, 0.5f},
                  .extra = 7,
                  .borda = 0.1f,
                  .duracao = 2,
                  .t = 1};
    // Hosts 2 and 3 start as copies of host 1, so any difference in their results comes from the
    // fields changed below. Host 4 is not created.
    x.hosts[2] = x.hosts[1];
    x.hosts[2].tex2 = "t2";
    x.hosts[2].sobre = glm::vec3(1, 0, 0);
    x.hosts[3] = x.hosts[1];
    x.hosts[3].ativo = nullptr;

    const wfx::Corpo a = x.corpo(1);
    ASSERT_EQ(a.fase, wfx::Fase::ativo);
    EXPECT_EQ(a.cor, glm::vec4(0.2f, 0.3f, 0.4f, 0.5f));
    EXPECT_EQ(a.tex, "t1");
    // With no second texture set, the first one stands in for it.
    EXPECT_EQ(a.tex2, "t1");
    EXPECT_EQ(a.valor, 99u);
    // The host holds 7, yet 0 comes out while neither `tex2` nor `sobre` is set. Host 2 sets both
    // and gets the 7.
    EXPECT_EQ(a.extra, 0.0f);
    EXPECT_EQ(a.sobre, glm::vec3(1.0f));
    EXPECT_FLOAT_EQ(a.borda, 0.1f);
    EXPECT_FLOAT_EQ(a.t, 1.0f);

    const wfx::Corpo b = x.corpo(2);
    ASSERT_EQ(b.fase, wfx::Fase::ativo);
    // `sobre` replaces red, green and blue, while alpha stays the 0.5 from `cor`.
    EXPECT_EQ(b.cor, glm::vec4(1, 0, 0, 0.5f));
    EXPECT_EQ(b.tex2, "t2");
    EXPECT_EQ(b.extra, 7.0f);
    EXPECT_EQ(b.sobre, glm::vec3(1, 0, 0));

    EXPECT_EQ(x.corpo(3).fase, wfx::Fase::nenhum);
    // A host that does not exist answers the same as one whose `ativo` is null.
    EXPECT_EQ(x.corpo(4).fase, wfx::Fase::nenhum);
}

TEST(Wfx, AnchorMatchesNormalisedNames) {
    anim::Skeleton s;
    // The second argument is the parent's index, -1 for the root. Bones are numbered in the order
    // they are added, which is where the expected 0, 1 and 2 come from.
    ASSERT_TRUE(s.add("Bip01", -1, glm::mat4(1), glm::mat4(1)));
    ASSERT_TRUE(s.add("FX Dummy[1]", 0, glm::mat4(1), glm::mat4(1)));
    ASSERT_TRUE(s.add("Arma.Cano", 1, glm::mat4(1), glm::mat4(1)));
    EXPECT_EQ(wfx::anchor(s, "FX Dummy[1]"), 1);
    // A tab matches the space and the brackets do not count, but the 1 inside them does: the next
    // look-up lacks it and finds nothing, so a prefix is not enough.
    EXPECT_EQ(wfx::anchor(s, "FX\tDummy1"), 1);
    EXPECT_EQ(wfx::anchor(s, "FX_Dummy"), std::nullopt);
    EXPECT_EQ(wfx::anchor(s, "ArmaCano"), 2);
    EXPECT_EQ(wfx::anchor(s, "Arma/Cano:"), 2);
    EXPECT_EQ(wfx::anchor(s, "Bip01"), 0);
    // Upper and lower case stay distinct after the names are normalised.
    EXPECT_EQ(wfx::anchor(s, "bip01"), std::nullopt);
}

TEST(WfxEscolhe, CandidatesThatShowTheirEffect) {
    auto ent_de = [](std::string fx, std::string kill = {}, std::string ancora = {}) {
        wfx::Ent e;
        e.fx = std::move(fx);
        e.kill = std::move(kill);
        e.ancora = std::move(ancora);
        return e;
    };
    // Skins by item: 1 and 2 have a known idle effect, 3 an empty one, 4 one the database lacks,
    // 5 none at all.
    const wfx::Busca ent = [&](int64_t item) -> std::optional<wfx::Ent> {
        switch (item) {
        case 1:
            return ent_de("brilho", "estouro", "FXDummy");
        case 2:
            return ent_de("fumaca");
        case 3:
            return ent_de("", "estouro");
        case 4:
            return ent_de("sumiu");
        default:
            return std::nullopt;
        }
    };
    const wfx::Tem tem = [](std::string_view e) { return e == "brilho" || e == "fumaca"; };

    // Results refer to positions in this list. The distance limit excludes 20 itself: 19.9 passes,
    // 20 does not, and NaN fails as well. A local candidate skips the limit, so the one at 50
    // stays. Items 3, 4 and 5 are close at 1, so what rules them out is their effect.
    const std::vector<wfx::Cand> cands = {
        {.item = 1, .dist = 50, .local = true},
        {.item = 2, .dist = 19.9f},
        {.item = 1, .dist = 20},
        {.item = 3, .dist = 1},
        {.item = 4, .dist = 1},
        {.item = 5, .dist = 1},
        {.item = 1, .dist = NAN},
        {.item = 2, .dist = 0.5f, .local = true},
    };
    struct Caso {
        bool so_local;
        std::vector<std::pair<size_t, float>> esperado; // (position, score)
    } casos[] = {
        {false, {{0, -1}, {1, 19.9f}, {7, -1}}},
        {true, {{0, -1}, {7, -1}}},
    };
    for (const auto& c : casos) {
        std::vector<std::pair<size_t, float>> r;
        for (const auto& e : wfx::escolhe(cands, c.so_local, ent, tem))
            r.emplace_back(e.pos, e.score);
        EXPECT_EQ(r, c.esperado) << c.so_local;
    }
    const auto r = wfx::escolhe(cands, false, ent, tem);
    // The result carries the whole entity from the look-up, including its anchor, so a caller need
    // not ask for it again.
    EXPECT_EQ(r[0].ent.ancora, "FXDummy");
    EXPECT_EQ(r[1].ent.fx, "fumaca");
}
