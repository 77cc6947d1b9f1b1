// The first-person kit's assembly against the fixture web server, one table of kits: which
// layout a weapon takes, the arm states picked from an arm set, the dual-wield and extension
// sides, the folder names, the sounds, the pump flag, the model's centre and the legacy pack.
// The arm sets' clips are served per test under the exact requests the kit makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "match/kit.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;

namespace {

// The path under which the web server must hold a document for the kit to find it. The kind and
// its query are joined into one text, which is hashed twice with different bases, giving two
// groups of eight hex digits. Any difference in a parameter gives another path, so a test has to
// build exactly the request the kit makes.
std::string caminho(std::string_view kind, const asset::Params& ps) {
    const std::string t = std::string(kind) + "?" + asset::consulta(kind, ps);
    return fmt::format("/a/{}/{:08x}{:08x}", kind, asset::fnv16(t, 0x811c9dc5u),
                       asset::fnv16(t, settings::hash_base2));
}

// A clip set of one-track clips with the given names and a duration of `d` each.
std::string clipes(const std::vector<std::string>& nomes, float d = 1.0f) {
    // Each track has two keys, at 0 and at d, which is what gives the clip its length. The r list
    // holds four numbers per key, here the identity rotation twice, so the clip moves nothing.
    Json l = Json::array();
    for (const auto& n : nomes)
        l.push_back(
            {{"name", n},
             {"tracks",
              {{{"bone", "R_Hand"}, {"times", {0.0, d}}, {"r", {0, 0, 0, 1, 0, 0, 0, 1}}}}}});
    return l.dump();
}

// The last piece of a clip's path without ".q8a".
std::string ultimo(const std::string& nome) {
    // A name without a slash is taken whole, since npos + 1 wraps to 0. The last four characters
    // are cut without looking at them, so the name has to end in ".q8a".
    const std::string f = nome.substr(nome.rfind('/') + 1);
    return f.substr(0, f.size() - 4);
}

// Points the program's requests at the local web server and its log at a temporary folder. Each
// test gets its own server and folder, so request counts and cached files start empty.
struct Kits : testing::Test {
    test::Web web;
    test::TmpDir tmp;
    void SetUp() override {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }

    // Serves every pack an arm set names, under the request the kit makes of it: the set's
    // clip paths lower-cased, each once, in document order.
    void serve(const Json& set) {
        // A vector of pairs instead of a map, to keep packs and paths in the order they are met.
        // The path order matters because the joined list is part of the hashed request.
        std::vector<std::pair<std::string, std::vector<std::string>>> packs;
        for (const auto& [k, v] : set.items()) {
            const std::string pack = v[0], path = v[1];
            auto it = std::ranges::find(packs, pack, &decltype(packs)::value_type::first);
            if (it == packs.end()) it = packs.insert(packs.end(), {pack, {}});
            // Two states may name the same clip; it goes into the request once, so a second copy
            // here would change the hash and the pack would not be found.
            if (std::ranges::find(it->second, path) == it->second.end()) it->second.push_back(path);
        }
        for (const auto& [pack, paths] : packs) {
            std::vector<std::string> m;
            for (const auto& p : paths)
                m.push_back(utf8_lower(p));
            // Only the request carries the lower-cased paths. The served clips keep their
            // spelling, which is why the tests can expect names such as LoadMagazine.
            web.put(
                caminho("anims", {{"file", pack}, {"match", fmt::format("{}", fmt::join(m, ","))}}),
                clipes(paths));
        }
    }
};

// An arm set entry: clip `nome` of pack "P", path "Chara/SWAT_Male/1PV/<classe>/<variante>/nome".
Json item(std::string_view nome, std::string_view caminho_ = "Chara/SWAT_Male/1PV/Rifle/R1") {
    // The two folders before the clip's name matter to the tests: with the default path they are
    // Rifle and R1, which the kit reports as class_dir and variant_dir.
    return Json::array({"P.q8AnimPack", fmt::format("{}/{}.q8a", caminho_, nome)});
}
// Each state is keyed by the name of its clip, so set_de({"Idle"}) gives the key Idle with a path
// ending in Idle.q8a.
Json set_de(std::initializer_list<std::string_view> nomes) {
    Json s = Json::object();
    for (auto n : nomes)
        s[std::string(n)] = item(n);
    return s;
}

// The smallest stats the kit can be built from. The model's name decides the legacy pack:
// Weapon/X/X.Q8S leads to Weapon/X/X.q8AnimPack, the request that Tabela counts.
weapon::WStats arma(std::string id, std::string anims = "S") {
    weapon::WStats w;
    w.id = std::move(id);
    w.anims = std::move(anims);
    w.model = "Weapon/X/X.Q8S";
    return w;
}

// A model whose vertices span x 1..3, y 2..2, z 3..5, with NaN coordinates that would pull the
// box anywhere if they counted.
chara::CharaData modelo() {
    chara::CharaData m;
    (void)m.skeleton.add("Corpo", -1, glm::mat4(1.0f), glm::mat4(1.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    chara::Chunk c;
    // NaN is left out per coordinate, not per vertex: (3, nan, 5) still gives x = 3 and z = 5. The
    // box is then x 1..3, y 2..2, z 3..5, and its centre (2, 2, 4).
    for (auto p : {glm::vec3(1, 2, 3), glm::vec3(3, nan, 5), glm::vec3(nan, nan, nan),
                   glm::vec3(2, 2, nan)}) {
        // A vertex is floats_vertice numbers long with its position in the first three. The rest
        // stay zero, but must be there or the next vertex would start at the wrong offset.
        std::vector<float> v(chara::floats_vertice, 0.0f);
        v[0] = p.x, v[1] = p.y, v[2] = p.z;
        c.vertices.insert(c.vertices.end(), v.begin(), v.end());
    }
    m.chunks.push_back(std::move(c));
    return m;
}

// Runs the kit once per row and checks which layout it took, the clips behind the arm states, the
// left-hand states and the folder names. A row that falls back to the legacy layout is expected to
// have no arms and empty folder names.
TEST_F(Kits, Tabela) {
    // The catalog: "arma" uses set "S"; "CAPS" has a capitalised id; "nada" names no set.
    const Json catalogo = {
        {"weapons",
         {{{"id", "arma"}, {"anims", "S"}, {"className", "AssaultRifle"}, {"chr", "arma"}},
          {{"id", "CAPS"}, {"anims", "S"}},
          {{"id", "nada"}, {"anims", "Nada"}},
          {{"id", "vazio"}, {"anims", "Vazio"}, {"className", "SubMachine"}}}}};
    // Builds the tables around the arm sets of "S". A null female set leaves SWAT_Female out
    // altogether, which is what makes the female row fall back to the male arms. "Vazio" is there
    // for the row whose set exists but holds no clips.
    auto tabelas = [](Json male_1pv, Json female_1pv = nullptr, Json chr = Json::object()) {
        Json s = {{"SWAT_Male", {{"1pv", std::move(male_1pv)}}}};
        if (!female_1pv.is_null()) s["SWAT_Female"] = {{"1pv", std::move(female_1pv)}};
        return Json{
            {"charaAnims",
             {{"S", s}, {"Vazio", {{"SWAT_Male", {{"1pv", {{"AttackIdle", Json::object()}}}}}}}}},
            {"chr", {{"arma", {{"states", std::move(chr)}}}}}};
    };
    const Json basico = {{"AttackIdle", set_de({"Idle", "Move", "Attack", "LoadMagazine"})}};

    // The folder defaults suit a table row whose idle clip lies under Rifle and which has neither
    // LoadMagazine nor Attack. Legacy rows leave them as they are, since the check then expects
    // empty names.
    struct Caso {
        const char* nome;
        Json tables;
        weapon::WStats w;
        std::string_view braco = "SWAT_Male";
        bool tabela = true;
        std::map<std::string, std::string> arms; // state -> the clip's last path piece
        std::vector<std::string> left = {};
        std::string class_dir = "Rifle", variant_dir = "Common";
    };
    // Having dual_left set, even to its defaults, is what makes the weapon a pair. Its row then
    // expects no fireB although Attack2 is present, and the Left clips go to the left arm, except
    // LeftReload, which is not taken.
    weapon::WStats dupla = arma("arma");
    dupla.dual_left = weapon::DualLeft{};
    // The stats carry the id in lower case while the catalog has "CAPS". The comparison is exact,
    // so no entry is found and the kit takes the legacy layout.
    weapon::WStats caps = arma("caps");
    // The rows fix where the folder names come from. The class folder is read from the idle clip's
    // path, else it is the catalog's className in lower case. The variant is read from
    // LoadMagazine, else from Attack, else it is Common. In "LoadMagazine curto" the reload clip's
    // path is too short to hold a variant, and the result is Common, not the R9 of Attack; the
    // class there is Pistola, from RightIdle.
    const std::vector<Caso> casos = {
        {"sem entrada no catalogo: legado", tabelas(basico), arma("outra"), "SWAT_Male", false},
        {"id do catalogo com maiusculas nunca casa", tabelas(basico), caps, "SWAT_Male", false},
        {"conjunto que a tabela nao tem", tabelas(basico), arma("nada", "Nada"), "SWAT_Male",
         false},
        {"anims vazio nas estatisticas", tabelas(basico), arma("arma", ""), "SWAT_Male", false},
        {"basico",
         tabelas(basico),
         arma("arma"),
         "SWAT_Male",
         true,
         {{"idle", "Idle"}, {"move", "Move"}, {"fire", "Attack"}, {"reload", "LoadMagazine"}},
         {},
         "Rifle",
         "R1"},
        {"feminino sem bracos femininos usa os masculinos",
         tabelas(basico),
         arma("arma"),
         "SWAT_Female",
         true,
         {{"idle", "Idle"}, {"move", "Move"}, {"fire", "Attack"}, {"reload", "LoadMagazine"}},
         {},
         "Rifle",
         "R1"},
        {"AttackIdle que nao e objeto",
         tabelas({{"AttackIdle", "texto"}, {"AttackIdle_Left", set_de({"RightIdle"})}}),
         arma("arma"),
         "SWAT_Male",
         true,
         {{"idle", "RightIdle"}}},
        {"so LoadBullet: recarga e ferrolho",
         tabelas({{"AttackIdle", set_de({"LoadBullet", "FireBullet"})}}),
         arma("arma"),
         "SWAT_Male",
         true,
         {{"reload", "LoadBullet"}, {"bolt", "LoadBullet"}, {"fireBolt", "FireBullet"}},
         {},
         "assaultrifle"},
        {"Idle vence RightIdle",
         tabelas({{"AttackIdle", set_de({"RightIdle", "Idle", "Attack2", "AttackReady"})}}),
         arma("arma"),
         "SWAT_Male",
         true,
         {{"idle", "Idle"}, {"fireB", "Attack2"}, {"pin", "AttackReady"}}},
        {"dupla: sem fireB, quatro estados da esquerda",
         tabelas(
             {{"AttackIdle", set_de({"RightIdle", "LeftIdle", "LeftMove", "LeftAttack", "Attack2",
                                     "LeftJumpStart", "LoadMagazineReady", "LeftReload"})}}),
         dupla,
         "SWAT_Male",
         true,
         {{"idle", "RightIdle"}, {"ready", "LoadMagazineReady"}},
         {"fire", "idle", "jump", "move"}},
        {"sem itens: classe do catalogo em minusculas",
         tabelas(basico),
         arma("vazio", "Vazio"),
         "SWAT_Male",
         true,
         {},
         {},
         "submachine",
         "Common"},
        {"LoadMagazine curto: variante Common",
         tabelas({{"AttackIdle",
                   {{"LoadMagazine", item("LoadMagazine", "Chara/SWAT_Male/1PV")},
                    {"Attack", item("Attack", "Chara/SWAT_Male/1PV/Rifle/R9")},
                    {"RightIdle", item("RightIdle", "Chara/SWAT_Male/1PV/Pistola/P1")}}}}),
         arma("arma"),
         "SWAT_Male",
         true,
         {{"reload", "LoadMagazine"}, {"fire", "Attack"}, {"idle", "RightIdle"}},
         {},
         "Pistola",
         "Common"},
        {"variante do Attack",
         tabelas({{"AttackIdle", {{"Attack", item("Attack", "Chara/SWAT_Male/1PV/Rifle/R9")}}}}),
         arma("arma"),
         "SWAT_Male",
         true,
         {{"fire", "Attack"}},
         {},
         "assaultrifle",
         "R9"},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // An AttackIdle that is plain text has no clips to serve and would break the unpacking in
        // serve, so anything but an object is passed over.
        for (const auto& [corpo, e] : c.tables["charaAnims"]["S"].items())
            for (const auto& [k, s] : e["1pv"].items())
                if (s.is_object()) serve(s);
        // A fresh cache folder per row: a pack stored by an earlier row could otherwise answer
        // from disk, and the request count below would miss it.
        asset::Assets a(tmp / fmt::format("c{}", n++));
        const chara::CharaData m = modelo();
        const std::string legado =
            caminho("anims", {{"file", "Weapon/X/X.q8AnimPack"}, {"match", ""}});
        // The server lives for the whole test and several rows share this path, so the count is
        // compared with the one taken just before the call.
        const size_t antes = web.conta(legado);
        const world::Kit k =
            world::fp_kit(a, &catalogo, &c.tables, c.w, &m, nullptr, {}, {}, c.braco);
        EXPECT_EQ(k.from_tables, c.tabela);
        EXPECT_EQ(k.female, c.braco == "SWAT_Female");
        std::map<std::string, std::string> arms;
        for (const auto& [st, clip] : k.arms)
            arms[st] = ultimo(clip->name);
        EXPECT_EQ(arms, c.arms);
        std::vector<std::string> left;
        for (const auto& [st, clip] : k.left_arms)
            left.push_back(st);
        EXPECT_EQ(left, c.left);
        EXPECT_TRUE(k.left_weapon.empty()) << "no left-hand model was given";
        EXPECT_EQ(k.class_dir, c.tabela ? c.class_dir : "");
        EXPECT_EQ(k.variant_dir, c.tabela ? c.variant_dir : "");
        ASSERT_TRUE(k.weapon_skel);
        EXPECT_EQ(k.weapon_skel->names, m.skeleton.names);
        EXPECT_EQ(k.center, glm::vec3(2, 2, 4)) << "NaN coordinates are left out of the box";
        // The legacy layout asks for the weapon's whole pack, named after its model.
        EXPECT_EQ(web.conta(legado) > antes, !c.tabela);
    }
}

TEST_F(Kits, SonsBombaFacaESemModelo) {
    const Json catalogo = {{"weapons", {{{"id", "arma"}, {"anims", "S"}, {"chr", "arma"}}}}};
    // Only [0.5, "Som/Ferrolho.WAV"] is a usable sound: [0.7] has no name, "x" is no pair and [1,
    // 2] has a number for a name. The bad entries are dropped one by one without losing the good
    // one. No pack is served in this test, so the sounds must come from this table and not from
    // the clips.
    const Json estados = Json::parse(R"({
        "Idle1PV": {"pack": "W.q8AnimPack", "anim": "1pv/w/idle.q8a", "len": 2,
                    "snd": [[0.5, "Som/Ferrolho.WAV"], [0.7], "x", [1, 2]]},
        "Fire1PV": {"pack": "W.q8AnimPack", "anim": "1pv/w/fire.q8a", "snd": "nao lista"},
        "FireBulletMale": {"pack": "W.q8AnimPack", "anim": "1pv/w/fb.q8a"}})");
    const Json tabelas = {
        {"charaAnims", {{"S", {{"SWAT_Male", {{"1pv", {{"AttackIdle", Json::object()}}}}}}}}},
        {"chr", {{"arma", {{"states", estados}}}}}};
    // The stab length of a melee weapon comes from this third-person clip, 0.75 s, and its path is
    // found although parts of it are in capitals.
    const std::vector<anim::ClipRef> terceira = {std::make_shared<const anim::Clip>(
        anim::Clip{"3pv/KNIFE/common/UP_ATTACK.q8a", {}, 0.75f})};

    // no_fire_bolt needs both a pump weapon and the absence of a FireBullet state: the third row
    // lacks the state too, but is no pump and stays false. The knife row also goes without a
    // model, so it has no skeleton and its centre is the origin.
    struct Caso {
        const char* nome;
        bool pump, melee, fb, modelo;
        bool no_fire_bolt;
        float stab;
    } casos[] = {
        {"pump com FireBulletMale", true, false, true, true, false, 0},
        {"pump sem FireBullet", true, false, false, true, true, 0},
        {"nao pump", false, false, false, true, false, 0},
        {"faca com o clipe de ataque", false, true, true, false, false, 0.75f},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A copy per case, since the erase below would otherwise take FireBulletMale away from the
        // later cases too.
        Json t = tabelas;
        if (!c.fb) t["chr"]["arma"]["states"].erase("FireBulletMale");
        weapon::WStats w = arma("arma");
        w.pump = c.pump;
        w.melee = c.melee;
        asset::Assets a(tmp / fmt::format("s{}", n++));
        const chara::CharaData m = modelo();
        const world::Kit k = world::fp_kit(a, &catalogo, &t, w, c.modelo ? &m : nullptr, nullptr,
                                           {}, terceira, "SWAT_Male");
        EXPECT_TRUE(k.from_tables);
        EXPECT_EQ(k.no_fire_bolt, c.no_fire_bolt);
        EXPECT_FLOAT_EQ(k.stab_len, c.stab);
        EXPECT_EQ(k.center, c.modelo ? glm::vec3(2, 2, 4) : glm::vec3(0));
        EXPECT_EQ(k.weapon_skel != nullptr, c.modelo);
        // Only the state with a usable "snd" has sounds: its length and the lower-cased name.
        ASSERT_EQ(k.sounds.size(), 1u);
        // Checked before it is dereferenced below. The table's Idle1PV state is looked up as
        // "idle".
        ASSERT_TRUE(k.som("idle"));
        const auto& [len, pares] = *k.som("idle");
        EXPECT_FLOAT_EQ(len, 2);
        EXPECT_EQ(pares, (std::vector<std::pair<float, std::string>>{{0.5f, "som/ferrolho.wav"}}));
    }

    // The legacy layout without a weapon model asks for nothing and has no weapon side.
    asset::Assets a(tmp / "legado");
    // The total number of requests, not those of one path, so that a request of any kind would
    // show.
    const size_t antes = web.pedidos().size();
    // With neither catalog nor tables the kit takes the legacy layout, and without a model it
    // skips even the weapon's pack. The female flag still follows from the body's name alone.
    const world::Kit k =
        world::fp_kit(a, nullptr, nullptr, arma("arma"), nullptr, nullptr, {}, {}, "SWAT_Female");
    EXPECT_FALSE(k.from_tables);
    EXPECT_TRUE(k.weapon.empty());
    EXPECT_FALSE(k.weapon_skel);
    EXPECT_EQ(k.center, glm::vec3(0));
    EXPECT_TRUE(k.female);
    EXPECT_EQ(web.pedidos().size(), antes);
}

TEST(KitPacote, LegadoECentro) {
    // Only a final ".q8s", in either case, is exchanged for ".q8AnimPack". "q8s" lacks the dot and
    // stays as it is, while ".q8S" is all suffix and leaves just the new one.
    struct {
        const char* modelo;
        const char* pack;
    } casos[] = {
        {"Weapon/A/A.q8s", "Weapon/A/A.q8AnimPack"},
        {"Weapon/A/A.Q8S", "Weapon/A/A.q8AnimPack"},
        {"Weapon/A/A.qzm", "Weapon/A/A.qzm"},
        {"q8s", "q8s"},
        {".q8S", ".q8AnimPack"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(world::pacote_legado(c.modelo), c.pack) << c.modelo;

    // Only NaN coordinates, or no vertex at all: the centre is the origin.
    chara::CharaData m;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(world::centro(m), glm::vec3(0));
    // One vertex with NaN in every field: the chunk is not empty, yet no coordinate counts, so the
    // box has no bounds to take a middle from.
    m.chunks.push_back({std::vector<float>(chara::floats_vertice, nan), {}, {}, 0});
    EXPECT_EQ(world::centro(m), glm::vec3(0));
}

} // namespace
