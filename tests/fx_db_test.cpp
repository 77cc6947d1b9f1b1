// The effect database built from small documents: layer fields and their fallbacks, the
// weapon-skin variants, the weapons' effect info, the impact tables, parse failures, and the
// key tables the particle system reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "media/fx_db.h"

using namespace qz;

namespace {

// Builds effect databases from inline JSON texts and checks what comes out: texture indices, layer
// fields, sounds, weapon info, impact tables and error positions. Texts reach the builder as byte
// views that copy nothing, so each text has to stay alive during the build. A failed build or a
// missing effect is recorded as a test failure and replaced by an empty object, which lets the
// calling test carry on to its own checks. The error cases go to the builder directly, because
// there a failure is the wanted result. The key-table checks at the end need no database and read
// hand-made tables.
ByteView bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Only the effects text is required. The expectations here are EXPECT and not ASSERT because
// gtest's ASSERT macros return without a value and so do not compile in a function that returns
// one.
fx::Db monta(std::string_view ef, std::optional<std::string_view> wef = std::nullopt,
             std::optional<std::string_view> armas = std::nullopt) {
    // A text that was not given stays nullopt and does not become an empty view, so the builder
    // can tell "no document" from "a document with nothing in it".
    const auto op = [](std::optional<std::string_view> s) {
        return s ? std::optional<ByteView>(bytes(*s)) : std::nullopt;
    };
    auto db = fx::monta(bytes(ef), op(wef), op(armas));
    // The error is read only when there is no value, since a successful result holds none.
    EXPECT_TRUE(db) << (db ? "" : db.error());
    return db ? std::move(*db) : fx::Db{};
}

// The reference points into the database passed in, so that database must be a named object that
// outlives every use of the result.
const fx::Eff& efeito(const fx::Db& db, const std::string& nome) {
    // Static, so that the fallback is still there after the return.
    static const fx::Eff nada;
    const auto it = db.effects.find(nome);
    EXPECT_NE(it, db.effects.end()) << nome;
    // The iterator is followed only when the name was found; the failed expectation above does not
    // stop the function.
    return it == db.effects.end() ? nada : *it->second;
}

// Texture indices: 0..2 built in, then "fogo" 3 (256 x 64, no alpha), "fumaca" 4.
constexpr std::string_view CAMADAS = R"({
  "tex": {"Fogo": {"file": "fogo.png", "w": 256, "h": 64, "noAlpha": true},
          "sem_arquivo": {"w": 8},
          "fumaca": {"file": "Fumaca.png", "w": 100, "h": 50, "noAlpha": 2}},
  "effects": {
    "reserva":  {"layers": [{"seq": {"tex": "outra", "w": 64, "h": 32}, "tex": "fumaca"}]},
    "caixa":    {"layers": [{"tex": "FOGO"}]},
    "Caixa":    {"layers": [{"tex": "fumaca"}, {"tex": "sem_arquivo"}, {"tex": "nenhuma"}, 7]},
    "seq_off":  {"layers": [{"tex": "fogo", "seq": {"w": 0, "h": 32, "count": 8}}]},
    "seq_on":   {"layers": [{"tex": "fogo", "seq": {"w": 64, "h": 32, "count": 8, "start": 2}}]},
    "seq_tex":  {"layers": [{"tex": "fumaca", "seq": {"tex": "Fogo", "w": 64, "h": 32, "count": 0}}]},
    "b_2":      {"layers": [{"tex": "fumaca", "blend": [1, 0, 2]}]},
    "b_off":    {"layers": [{"tex": "fogo", "blend": [0, 0, 2]}]},
    "b_na":     {"layers": [{"tex": "fogo", "blend": [5, 0, 6]}]},
    "b_alfa":   {"layers": [{"tex": "fumaca", "blend": [5, 0, 6]}]},
    "b_curto":  {"layers": [{"tex": "fogo", "blend": [1, 0]}]},
    "b_nada":   {"layers": [{"tex": "fogo", "blend": 2}]}
  }
})";

// Frame sizes come out as fractions of the chosen texture: "reserva" has 64 x 32 frames on the 100
// x 50 "fumaca", so 64/100 and 32/50 both give 0.64, and the 100 pixels of width count as 2
// columns. "seq_on" has the same frames on the 256 x 64 "fogo": 0.25, 0.5 and 4 columns.
TEST(FxDb, LayerTextureSequenceAndBlend) {
    const fx::Db db = monta(CAMADAS);
    // Three built-in textures and two from the document: "sem_arquivo" names no file and takes no
    // index. The size is asserted because the next lines index the list.
    ASSERT_EQ(db.tex.size(), 5u);
    EXPECT_EQ(db.tex[0].name, "_tracer");
    EXPECT_EQ(db.tex[2].name, "_dot");
    EXPECT_EQ(db.tex[3].name, "fogo");
    EXPECT_EQ(db.tex[4].file, "Fumaca.png"); // the file as written

    struct Caso {
        const char* efeito;
        uint32_t tex;
        bool seq, additive;
        uint32_t cols, frames;
        float fu, fv;
    };
    // Each row names an effect with exactly one layer, so a wrong value points to a single rule.
    // Without a working sequence the frame covers the whole texture, hence the 1 x 1 fractions.
    const Caso casos[] = {
        {"reserva", 4, true, false, 2, 1, 0.64f, 0.64f}, // unknown "seq" "tex": the layer's
        {"caixa", 3, false, false, 1, 1, 1, 1},          // texture names in any case
        {"seq_off", 3, false, false, 1, 8, 1, 1},        // "w" 0: no sequence, count kept
        {"seq_on", 3, true, false, 4, 8, 0.25f, 0.5f},
        {"seq_tex", 3, true, false, 4, 1, 0.25f, 0.5f}, // "seq" "tex" first; count at least 1
        {"b_2", 4, false, true, 1, 1, 1, 1},            // entry 2 is 2
        {"b_off", 3, false, false, 1, 1, 1, 1},         // entry 0 is 0
        {"b_na", 3, false, true, 1, 1, 1, 1},           // the texture's noAlpha
        {"b_alfa", 4, false, false, 1, 1, 1, 1},        // noAlpha 2 is not no-alpha
        {"b_curto", 3, false, false, 1, 1, 1, 1},       // fewer than three entries
        {"b_nada", 3, false, false, 1, 1, 1, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.efeito);
        const fx::Eff& e = efeito(db, c.efeito);
        // Stops here if the layer was dropped; the reference below would otherwise point outside
        // the list.
        ASSERT_EQ(e.layers.size(), 1u);
        const fx::LayerDef& l = e.layers[0];
        EXPECT_EQ(l.tex, c.tex);
        EXPECT_EQ(l.seq, c.seq);
        EXPECT_EQ(l.additive, c.additive);
        EXPECT_EQ(l.cols, c.cols);
        EXPECT_EQ(l.frames, c.frames);
        EXPECT_FLOAT_EQ(l.frame_u, c.fu);
        EXPECT_FLOAT_EQ(l.frame_v, c.fv);
    }
    // The sequence's "start" is its first frame, apart from the layer's own "start" in seconds.
    EXPECT_EQ(efeito(db, "seq_on").layers[0].first, 2u);
    // Effect names keep their case; layers without a known texture are left out.
    ASSERT_EQ(efeito(db, "Caixa").layers.size(), 1u);
    // Of the four entries only "fumaca" survives: one texture has no file, one is unknown and the
    // 7 is no object. Index 4 also shows that "caixa", which uses texture 3, did not overwrite
    // this effect.
    EXPECT_EQ(efeito(db, "Caixa").layers[0].tex, 4u);
    EXPECT_FALSE(db.effects.contains("CAIXA"));
}

// One layer carries a badly typed or extreme value in many of its fields. The rule throughout is
// that a bad field falls back by itself: the layer, its neighbouring fields and the build all
// survive.
TEST(FxDb, InfoFieldsConvertAsTheirTypesSay) {
    const fx::Db db = monta(R"({
      "tex": {"t": {"file": "t.png"}},
      "effects": {"e": {"layers": [{"tex": "t", "start": 0.5, "dur": 2,
        "info": {"type": -259, "maxCount": -1, "initCount": 2.0, "emitCount": 3,
                 "volatile": 2, "epx": 1, "epy": "2", "epz": 1e39, "rgbInit": 4294967295,
                 "rotFunc": 4294967297, "colorStyle": 1.5, "pt1": {"v": [1, "x", 3]},
                 "aT": {"t": [0, 1]}, "smx": 1.25}}]}}
    })");
    const fx::LayerDef& l = efeito(db, "e").layers.at(0);
    EXPECT_FLOAT_EQ(l.start, 0.5f);
    EXPECT_FLOAT_EQ(l.dur, 2);
    EXPECT_EQ(l.type, -259);
    // -1 is taken as unsigned 64-bit, so it becomes 2^64 - 1 instead of 0.
    EXPECT_EQ(l.max_count, std::numeric_limits<uint64_t>::max()); // a negative count is huge
    EXPECT_EQ(l.init_count, 0u);                                  // a float is no integer
    EXPECT_EQ(l.emit_count, 3u);
    EXPECT_TRUE(l.volatil);
    // "epz" is 1e39, while the largest float is about 3.4e38.
    EXPECT_EQ(l.ep, glm::vec3(1, 0, 0)); // a text and a number beyond a float read as 0
    // 4294967295 is 0xFFFFFFFF, which is -1 as a signed 32-bit value; "rotFunc" below is 2^32 + 1
    // and keeps only the 1.
    EXPECT_EQ(l.rgb_init, -1);           // low 32 bits
    EXPECT_EQ(l.rot_func, 1);
    EXPECT_EQ(l.color_style, 0);
    ASSERT_TRUE(l.pt[1]);
    // The text in the middle becomes 0 and is not skipped, so the 3 keeps its place in the table.
    EXPECT_EQ(l.pt[1]->v, (std::vector<float>{1, 0, 3}));
    EXPECT_FALSE(l.pt[1]->t);
    EXPECT_FALSE(l.pt[0]);
    EXPECT_FALSE(l.a_t); // no "v": no table
    EXPECT_FLOAT_EQ(l.smx, 1.25f);
}

// The rule looks at the name with its case: "Fir_m4" loses its sounds and "fir_m4" keeps them. The
// document has no "tex" and no layers, which does not fail the build either.
TEST(FxDb, SoundsInOrderButNoneForFireEffects) {
    const fx::Db db = monta(R"({"effects": {
      "tiro": {"sounds": [{"start": 0.25, "wav": "a.wav"}, {"wav": 3}, "x", {"wav": "b.wav"}]},
      "Fir_m4": {"sounds": [{"wav": "a.wav"}]},
      "fir_m4": {"sounds": [{"wav": "a.wav"}]}}})");
    const fx::Eff& t = efeito(db, "tiro");
    // Two of the four entries remain, because a "wav" that is no text and an entry that is no
    // object are dropped. The "b.wav" entry gives no "start" and so plays at 0.
    ASSERT_EQ(t.sounds.size(), 2u);
    EXPECT_FLOAT_EQ(t.sounds[0].start, 0.25f);
    EXPECT_EQ(t.sounds[0].wav, "a.wav");
    EXPECT_EQ(t.sounds[1].start, 0);
    EXPECT_EQ(t.sounds[1].wav, "b.wav");
    EXPECT_TRUE(efeito(db, "Fir_m4").sounds.empty());
    EXPECT_EQ(efeito(db, "fir_m4").sounds.size(), 1u);
}

// The weapon-skin documents: a texture that clashes with an effects.json one, an effect named like
// one of effects.json, lighter variants, death-effect files.
constexpr std::string_view BASE = R"({
  "tex": {"fogo": {"file": "fogo.png", "w": 64, "h": 64}},
  "effects": {"lascas": {"layers": [{"tex": "fogo"}]}}
})";
// The test reads the seven "aura" layers by position, so a new one belongs at the end. Between
// them they cover counts, alpha tables, a fixed alpha, and additive drawing decided by the
// texture, by the third blend entry or by the sequence's texture.
constexpr std::string_view SKINS = R"({
  "tex": {"FOGO": {"file": "outro.png"}, "brilho": {"file": "b.png", "noAlpha": true},
          "liso": {"file": "l.png"}},
  "effects": {
    "lascas": {"layers": [{"tex": "brilho", "info": {"maxCount": 99}}]},
    "aura": {"layers": [
      {"tex": "liso", "info": {"maxCount": 10, "initCount": 0.1, "emitCount": 1,
                               "emitInterval": 0.5, "smx": 1, "smy": "2", "objLife": 1,
                               "alphaFunc": 2, "rgbFunc": 1, "rgbInit": 16744512}},
      {"tex": "liso", "info": {"emitCount": 6, "emitInterval": 1, "alphaFunc": 5,
                               "aT": {"v": [200, 100, "x"]}}},
      {"tex": "liso", "info": {"alphaFunc": 1, "alphaInit": 200}},
      {"tex": "brilho", "blend": [true, 0, 0], "info": {"rgbFunc": 5, "rT": {"v": [100]}}},
      {"tex": "liso", "blend": [1, 0, 2]},
      {"seq": {"tex": "brilho"}, "tex": "liso", "blend": [1, 0, 0], "info": {"alphaFunc": 3}},
      {"tex": "brilho", "blend": [1, 0]}
    ]}
  },
  "die": {"a": {"n": "d/n.png", "p": "d/p.png"}, "b": {"n": "d/n.png", "p": ""}, "c": 5},
  "presets": {"idle": 1}
})";

// Skin effects are stored twice: under their own name with counts scaled by 0.33, and under the
// name plus "#l" with half that factor. Sizes, lifetimes and colours are reduced alike in both.
TEST(FxDb, WeaponSkinVariantsAreLighter) {
    const fx::Db db = monta(BASE, SKINS);
    // "FOGO" is known already; "brilho" and "liso" follow, then the death-effect files.
    ASSERT_EQ(db.tex.size(), 8u);
    // The first document keeps its file for "fogo" although the skins name another one for "FOGO".
    EXPECT_EQ(db.tex[3].file, "fogo.png");
    EXPECT_EQ(db.tex[4].name, "brilho");
    EXPECT_EQ(db.tex[5].name, "liso");
    EXPECT_EQ(db.tex[6].name, "wfx:d/n.png");
    EXPECT_EQ(db.tex[6].file, "d/n.png");
    EXPECT_EQ(db.tex[7].name, "wfx:d/p.png");
    // Death-effect files come with a path alone, so their width stays 0.
    EXPECT_EQ(db.tex[7].w, 0u);
    // "d/n.png" is used by both "a" and "b" but gets one index; the empty "p" and the 5 under "c"
    // add nothing.
    EXPECT_EQ(db.die_tex.size(), 2u);
    EXPECT_EQ(db.die_tex.at("d/p.png"), 7u);

    // effects.json's "lascas" stays, with no variant of the skin's.
    EXPECT_EQ(efeito(db, "lascas").layers.at(0).tex, 3u);
    // The lighter copy is skipped along with the clashing effect; otherwise a lookup with "#l"
    // would find the skin's version of another effect.
    EXPECT_FALSE(db.effects.contains("lascas#l"));

    struct Caso {
        const char* nome;
        double f;
    };
    for (const Caso c : {Caso{"aura", 0.33}, Caso{"aura#l", 0.165}}) {
        SCOPED_TRACE(c.nome);
        const auto& ls = efeito(db, c.nome).layers;
        ASSERT_EQ(ls.size(), 7u);
        // Counts are rounded to the nearest whole number: 10 x 0.33 = 3.3 gives 3, and 10 x 0.165
        // = 1.65 gives 2.
        EXPECT_EQ(ls[0].max_count, c.f == 0.33 ? 3u : 2u);
        EXPECT_EQ(ls[0].init_count, 1u); // never below 1
        EXPECT_EQ(ls[0].emit_count, 1u);
        // One particle at a time cannot become fewer, so the wait grows instead: 0.5 / 0.33 is
        // about 1.52 s, and 0.5 / 0.165 about 3.03 s.
        EXPECT_FLOAT_EQ(ls[0].emit_interval, static_cast<float>(0.5 / c.f));
        EXPECT_FLOAT_EQ(ls[0].smx, 0.7f);
        EXPECT_EQ(ls[0].smy, 0);
        EXPECT_FLOAT_EQ(ls[0].obj_life, 0.8f);
        EXPECT_EQ(ls[0].rgb_func, 1);
        // 16744512 is 0xFF8040. Each byte is halved on its own with rounding, so 0xFF gives 0x80,
        // 0x80 gives 0x40 and 0x40 gives 0x20.
        EXPECT_EQ(ls[0].rgb_init, 0x804020);
        // Many emitted: fewer, at the same interval; "aT" halved.
        EXPECT_EQ(ls[1].emit_count, c.f == 0.33 ? 2u : 1u);
        EXPECT_FLOAT_EQ(ls[1].emit_interval, 1);
        // The text entry has already been read as 0 when the halving takes place.
        EXPECT_EQ(ls[1].a_t->v, (std::vector<float>{100, 50, 0}));
        EXPECT_EQ(ls[1].rgb_init, 0); // full brightness: the colour is left alone
        EXPECT_EQ(ls[2].alpha_init, 100);
        // Additive through the skin texture's noAlpha: the tables at half.
        EXPECT_FLOAT_EQ(ls[3].r_t->v.at(0), 50);
        // The function stays 5, so the halved table is still the one in use.
        EXPECT_EQ(ls[3].rgb_func, 5);
        // Additive by entry 2: white at half.
        EXPECT_EQ(ls[4].rgb_func, 1);
        // This layer gives no colour of its own, so the dimming has to set both the function and
        // the value: half of 255 rounds to 0x80.
        EXPECT_EQ(ls[4].rgb_init, 0x808080);
        // Additive (the "seq" texture decides) and alpha function 3: a quarter.
        EXPECT_EQ(ls[5].rgb_init, 0x404040);
        // Too short a blend array.
        EXPECT_EQ(ls[6].rgb_func, 0);
    }
    ASSERT_TRUE(db.presets);
    // The whole text is compared, so it also shows that "tex" and "effects" are not carried along.
    EXPECT_EQ(
        db.presets->dump(),
        R"({"die":{"a":{"n":"d/n.png","p":"d/p.png"},"b":{"n":"d/n.png","p":""},"c":5},"presets":{"idle":1}})");
}

// A weapon is filed under its "id", "key" and "res", all in lower case, and under its item number.
// "pump" has no "bolt" field and gets the flag with "reloadCount" 1 and "mag" 5, while "nao" with
// a "bolt" of 2 does not. A class that is a float or does not fit a signed 64-bit number reads as
// -1, and a tracer counts only as an object.
TEST(FxDb, WeaponEffectInfo) {
    const fx::Db db = monta(R"({})", std::nullopt, R"({"weapons": [
      {"id": "Rifle", "key": "R1", "item": 7, "fireEffect": "Fir_r", "classId": 2,
       "tracer": {"w": 1}, "fx": {"idle": "a"}},
      {"id": "rifle", "key": "bomba", "res": "B", "item": 7, "classId": 1.0, "bolt": true},
      {"id": "pump", "item": 9, "reloadCount": 1, "mag": 5, "tracer": 3, "fx": [1]},
      {"id": "um", "item": 10, "reloadCount": 1, "mag": 1, "bolt": 1},
      {"id": "nao", "item": 11, "bolt": 2, "classId": 18446744073709551615},
      {"key": "sem_item", "item": "12"}, 5]})");
    struct Caso {
        const char* nome;
        const char* fire;
        int64_t cls;
        bool bolt, tracer;
    };
    const Caso casos[] = {
        {"rifle", "Fir_r", 2, false, true}, // the first weapon of a name wins
        {"r1", "Fir_r", 2, false, true},    {"bomba", "", -1, true, false},
        {"b", "", -1, true, false},         {"pump", "", -1, true, false},
        {"um", "", -1, true, false},        {"nao", "", -1, false, false},
        {"sem_item", "", -1, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_TRUE(db.winfo_nome.contains(c.nome));
        const fx::WInfo& w = db.winfo_nome.at(c.nome);
        EXPECT_EQ(w.fire, c.fire);
        EXPECT_EQ(w.cls, c.cls);
        EXPECT_EQ(w.bolt, c.bolt);
        EXPECT_EQ(w.tracer.has_value(), c.tracer);
    }
    // The table above is the complete list of names, so an extra name filed by mistake fails here.
    EXPECT_EQ(db.winfo_nome.size(), std::size(casos));
    // An item id repeated: the later weapon.
    ASSERT_EQ(db.winfo_item.size(), 4u);
    // The two maps settle duplicates in opposite ways: "rifle" keeps the first weapon, item 7 the
    // second. The text "12" is no item number, which leaves 7, 9, 10 and 11.
    EXPECT_TRUE(db.winfo_item.at(7).bolt);
    EXPECT_EQ(db.winfo_item.at(7).fire, "");
    ASSERT_EQ(db.wfx->size(), 1u);
    // The second weapon with item 7 has no "fx", so the first one's entry remains. The array under
    // item 9 is not stored.
    EXPECT_EQ(db.wfx->at(7).dump(), R"({"idle":"a"})");
    EXPECT_FALSE(db.presets); // no weffects.json
}

// Rows and cells are looked up by position, so a bad one is emptied in place and not removed. A
// table that is no array at all gives an empty one.
TEST(FxDb, HitAndHoleTables) {
    const fx::Db db = monta(R"({"hit": [["a", 3, null, ""], "x", [], ["b"]], "hole": {"a": 1}})");
    const std::vector<std::vector<std::string>> hit = {{"a", "", "", ""}, {}, {}, {"b"}};
    EXPECT_EQ(db.hit, hit);
    EXPECT_TRUE(db.hole.empty());
}

TEST(FxDb, OnlyEffectsJsonCanFailTheBuild) {
    // A broken weffects.json or weapons.json is left out.
    const fx::Db db = monta(BASE, R"({"tex": )", "[1, 2");
    // The three built-in textures and "fogo": nothing of the broken skins text was taken over.
    EXPECT_EQ(db.tex.size(), 4u);
    EXPECT_FALSE(db.presets);
    EXPECT_TRUE(db.winfo_item.empty());

    struct Caso {
        std::string doc, fim;
    };
    const Caso casos[] = {
        {"{\"tex\": {}}\n\n  {", " at line 3 column 3"},
        {"{\"a\":\n [1,\n 2 x]}", " at line 3 column 4"},
        {"", " at line 1 column 1"},
        {std::string(100, '[') + std::string(100, ']'), " at line 1 column 65"},
        {"{\"a\": \"\xff\"}", " at line 1 column 8"},
        {"[\n" + std::string(8 << 20, ' ') + "]", " at line 2 column 8388607"}, // over the size cap
    };
    for (const Caso& c : casos) {
        auto r = fx::monta(bytes(c.doc), std::nullopt, std::nullopt);
        ASSERT_FALSE(r) << c.doc;
        // Only the position is compared, which leaves the wording of the reader's message free to
        // change.
        EXPECT_TRUE(r.error().ends_with(c.fim)) << r.error();
        EXPECT_GT(r.error().size(), c.fim.size()) << "the reader's message comes first";
    }
}

TEST(FxDb, KeyTables) {
    const auto t = [](std::vector<float> v, std::optional<std::vector<float>> ts = std::nullopt) {
        return std::optional<fx::Tab>(fx::Tab{std::move(v), std::move(ts)});
    };
    struct Caso {
        std::optional<fx::Tab> tab;
        bool interp;
        float x, valor;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Caso casos[] = {
        {t({0, 10}), true, 0.5f, 5},
        {t({0, 10}), false, 0.5f, 0},
        {t({0, 10}), true, 1, 10},
        {t({0, 10}), false, 1, 10},
        {t({0, 10}), true, 2, 10},
        {t({0, 10}), true, -1, 0},
        {t({0, 10}), true, nan, 0},
        {t({0, 10, 20}, {{0, 0.8f, 1}}), true, 0.4f, 5},
        {t({0, 10, 20}, {{0, 0.8f, 1}}), false, 0.4f, 0},
        {t({0, 10, 20}, {{0, 0.8f, 1}}), true, 0.9f, 15},
        {t({0, 10, 20}, {{0, 0.8f, 1}}), true, 1, 20},
        {t({0, 10, 20}, {{0, 0.5f, 0.5f}}), true, 0.7f, 20},
        {t({0, 10, 20}, {{0, 0.8f}}), true, 0.25f, 5}, // too few times: as if none
        {t({7}), true, 0.5f, 7},
        {t({}), true, 0.5f, 0},
        {std::nullopt, true, 0.5f, 0},
    };
    for (size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        // The cases have no names, so the index identifies a failing one.
        EXPECT_FLOAT_EQ(fx::key(c.tab, c.interp, c.x), c.valor) << i;
    }
    // Tables from JSON: "t" kept only as an array.
    auto a = fx::tab(Json::parse(R"({"v": [1, true], "t": "x"})"));
    ASSERT_TRUE(a);
    // A boolean is no number here and reads as 0.
    EXPECT_EQ(a->v, (std::vector<float>{1, 0}));
    EXPECT_FALSE(a->t);
    EXPECT_FALSE(fx::tab(Json::parse(R"({"v": 1})")));
    EXPECT_FALSE(fx::tab(Json::parse(R"([1])")));
}

} // namespace
