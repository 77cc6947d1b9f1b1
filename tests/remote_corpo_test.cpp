// Remote players' bodies posed with the fixture body (tests/fixtures/content/anims.py: its
// 26-bone skeleton read through the model-to-skeleton step, its clip packs), the shot test on
// them and the undoing of a predicted kill.
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "match/world.h"
#include "online/remote.h"
#include "sim/physics/trigrid.h"
#include "support/capsula_ref.h"
#include "support/content.h"
#include "support/memoria.h"

using namespace qz;
using online::Remote;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Corpo {
    anim::Skeleton skel;
    bots::Clips clips;
};

std::vector<anim::ClipRef> pacote(const std::string& nome) {
    const Bytes b = test::conteudo("anims:SWAT_Male/Chara_SWAT_Male" + nome);
    if (b.empty()) throw std::runtime_error("sem conteudo: " + nome);
    std::vector<anim::ClipRef> out;
    for (anim::Clip& c : anim::parse_clips(Json::parse(b.begin(), b.end())))
        out.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    return out;
}

const Corpo& corpo() {
    static const Corpo c = [] {
        const Bytes b = test::conteudo("skinned:modelos/corpo.qzm:");
        auto m = qzm::parse(b);
        if (!m) throw std::runtime_error(m.error());
        auto e = chara::esqueleto(std::span(&*m, 1));
        if (!e) throw std::runtime_error(e.error());
        Corpo r{std::move(e->skel), {}};
        r.clips.low = pacote("_Common.q8AnimPack:3pv/common/low_");
        r.clips.death = pacote("_Common.q8AnimPack:3pv/common/death/stand_");
        for (const char* up :
             {"_Assault.q8AnimPack:3pv/assultrifle/common/,3pv/assultrifle/m4a1/,"
              "3pv/assultrifle/k2/,3pv/assultrifle/ak47/",
              "_HandGun.q8AnimPack:3pv/handgun/common/,3pv/handgun/k5/",
              "_Knife.q8AnimPack:3pv/knife/common/", "_Throw.q8AnimPack:3pv/throw/common/"})
            for (anim::ClipRef& k : pacote(up))
                r.clips.up.push_back(std::move(k));
        return r;
    }();
    return c;
}

const std::map<std::string, world::WAn> kSemWan;

net::StEnt estado(glm::vec3 p, std::string weapon = "m4a1") {
    net::StEnt s;
    s.id = "p1";
    s.weapon = std::move(weapon);
    s.x = p.x;
    s.y = p.y;
    s.z = p.z;
    s.on_ground = true;
    return s;
}

// A remote holding one snapshot, shown without delay.
Remote remoto(net::StEnt s = estado({1, 0, 2}), std::string id = "p1") {
    Remote r;
    r.id = std::move(id);
    r.push(0.f, std::move(s), 0.f);
    return r;
}

// Advances one frame at `now` with the fixture body.
void passo(Remote& r, float now, float dt = 1.f / 60.f,
           const std::map<std::string, world::WAn>& wan = kSemWan,
           const anim::Skeleton* skel = &corpo().skel) {
    const anim::Skeleton* lista[] = {skel};
    r.update(corpo().clips, lista, wan, std::nullopt, {}, now, dt);
}

glm::vec3 pos_de(const glm::mat4& m) {
    return glm::vec3(m[3]);
}

int32_t osso(std::string_view nome) {
    return corpo().skel.find(nome).value();
}

std::string clipe(const anim::Layer& l) {
    return l.current ? l.current->name : "";
}

} // namespace

TEST(RemoteCorpo, WeaponClassRules) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"103004", "assultrifle"},  {"301001", "knife"},
        {"202003", "handgun"},      {"508001", "throw"},
        {"408001", "throw"},        {"-202003", "assultrifle"},
        {"+302000", "knife"},       {"K5", "handgun"},
        {"k400", "throw"},          {"M7", "knife"},
        {"", "assultrifle"},        {"+", "assultrifle"},
        {"-", "assultrifle"},       {"1202003", "assultrifle"}, // group 12, past the remainder
        {"10202003", "handgun"},    {"99999999999999999999", "assultrifle"},
        {"20200 3", "assultrifle"}, {"+-202003", "assultrifle"},
        {"k5x", "assultrifle"},
    };
    for (const auto& [texto, classe] : casos)
        EXPECT_EQ(online::weapon_class_of(texto), classe) << texto;
}

TEST(RemoteCorpo, WeaponTextPicksClassFolderAndIdleOnce) {
    std::map<std::string, world::WAn> wan;
    wan["202003"] = world::WAn{"knife", "Common", "knife"}; // the table wins over the id's group
    wan["m4a1"] = world::WAn{"assultrifle", "M4A1", "assultrifle"};
    struct Caso {
        const char* texto;
        std::string_view classe;
        const char* pasta;
    };
    const Caso casos[] = {{"202003", "knife", "knife"},
                          {"M4A1", "assultrifle", "assultrifle"},
                          {"k5", "handgun", "handgun"},
                          {"508001", "throw", "throw"}};
    for (const Caso& c : casos) {
        Remote r = remoto(estado({0, 0, 0}, c.texto));
        passo(r, 0.f, 1.f / 60.f, wan);
        EXPECT_EQ(r.weapon_class, c.classe) << c.texto;
        EXPECT_EQ(r.anim_folder, c.pasta) << c.texto;
        EXPECT_EQ(clipe(r.body.upper), std::string(c.pasta) + "/Common/Up_AttackIdle.q8a");
    }

    // Running with the same weapon: the body's moving pose takes over once and is never
    // restarted by the weapon's idle clip.
    net::StEnt s = estado({0, 0, 0}, "m4a1");
    s.move_z = -1;
    s.running = true;
    Remote r = remoto(s);
    const float dt = 1.f / 60.f;
    for (int i = 0; i < 40; ++i)
        passo(r, i * dt, dt, wan);
    EXPECT_EQ(clipe(r.body.upper), "assultrifle/Common/Up_Move_AttackIdle.q8a");
    EXPECT_FALSE(r.body.upper.fading);
    EXPECT_NEAR(r.body.upper.current->time, 40 * dt, 1e-4); // advanced since the first frame
}

TEST(RemoteCorpo, AttackClipOncePerReport) {
    Remote r = remoto(estado({0, 0, 0}, "202003"));
    passo(r, 0.f);
    r.attack_pending = true;
    passo(r, 0.02f);
    EXPECT_FALSE(r.attack_pending);
    EXPECT_FALSE(r.attack_clip_pending);
    EXPECT_EQ(r.attack_clip, "handgun/Common/Up_Attack.q8a");
    EXPECT_EQ(clipe(r.body.upper), "handgun/Common/Up_Attack.q8a");
    EXPECT_TRUE(r.body.upper.current->once);
}

TEST(RemoteCorpo, FootstepsOverAScriptedRun) {
    net::StEnt s = estado({0, 0, 0});
    s.move_z = -1;
    s.running = true;
    Remote r = remoto(s);
    // Steps of about a millisecond that add up exactly: each footfall lands in the frame that
    // crosses its instant.
    const float dt = 1.f / 1024;
    struct Ev {
        double t;
        uint8_t b;
        uint32_t frames;
    };
    std::vector<Ev> evs;
    for (int i = 1; i <= 2150; ++i) {
        passo(r, i * dt, dt);
        for (uint8_t b : r.events)
            evs.push_back({i * double(dt), b, r.frames});
        r.events.clear();
    }
    ASSERT_EQ(evs.size(), 6u); // three cycles of 0.666 s
    for (size_t k = 0; k < evs.size(); ++k) {
        const double ciclo = 0.666 * double(k / 2);
        const double alvo = ciclo + (k % 2 == 0 ? 0.214452 : 0.547452);
        EXPECT_GE(evs[k].t, alvo - 1e-4) << k;
        EXPECT_LT(evs[k].t, alvo + dt + 1e-4) << k;
        EXPECT_EQ(evs[k].b, (k % 2 == 0 ? 0 : 2) + evs[k].frames % 2) << k;
    }
    // The two footfalls are half a cycle apart.
    EXPECT_NEAR(evs[1].t - evs[0].t, 0.333, 2 * dt);

    // Walking, crouching, standing still or moving slowly make no footsteps.
    struct Sem {
        bool running, crouched;
        float mz;
    };
    for (const Sem c : {Sem{false, false, -1.f}, Sem{true, true, -1.f}, Sem{true, false, 0.f},
                        Sem{true, false, -0.09f}}) {
        net::StEnt q = estado({0, 0, 0});
        q.running = c.running;
        q.crouched = c.crouched;
        q.move_z = c.mz;
        Remote w = remoto(q);
        for (int i = 1; i <= 800; ++i)
            passo(w, i * dt, dt);
        EXPECT_TRUE(w.events.empty()) << c.running << c.crouched << c.mz;
        EXPECT_EQ(w.step_phase, 0.f);
    }
}

TEST(RemoteCorpo, LeavingAndTouchingTheGround) {
    Remote r = remoto(estado({0, 0, 0}));
    passo(r, 0.f);
    EXPECT_TRUE(r.events.empty());
    net::StEnt no_ar = estado({0, 0.5f, 0});
    no_ar.on_ground = false;
    r.push(0.1f, no_ar, 0.f);
    passo(r, 0.11f);
    passo(r, 0.12f);
    r.push(0.2f, estado({0, 0, 0}), 0.f);
    passo(r, 0.21f);
    EXPECT_EQ(r.events, (std::vector<uint8_t>{4, 5}));
}

TEST(RemoteCorpo, DeathVariantFollowsTheIdAndTheBodyStays) {
    // Three front deaths: the variant is the id's hash modulo three.
    bots::Clips clips = corpo().clips;
    clips.death.clear();
    for (const char* n :
         {"3pv/common/death/stand_deathfronta1.q8a", "3pv/common/death/stand_deathfronta2.q8a",
          "3pv/common/death/stand_deathfronta3.q8a"}) {
        auto c = std::make_shared<anim::Clip>();
        c->name = n;
        c->duration = 1.f;
        clips.death.push_back(c);
    }
    const anim::Skeleton* lista[] = {&corpo().skel};
    // Hashes worked out by hand: h = 7, then h·31 + byte, wrapping at 32 bits.
    const std::pair<std::string, int> casos[] = {{"", 1},          {"a", 2},
                                                 {"b", 0},         {"jogador-27", 1},
                                                 {"Z\xc3\xa9", 2}, {std::string(40, 'x'), 0}};
    for (const auto& [id, variante] : casos) {
        Remote r = remoto(estado({1, 0, 2}), id);
        r.update(clips, lista, kSemWan, std::nullopt, {}, 0.f, 0.016f);
        r.dead = true;
        r.kill_predicted = 1; // so snapshots are still buffered
        r.killer = "k";
        r.push(0.1f, estado({5, 0, 5}), 0.f);
        for (int i = 1; i <= 5; ++i)
            r.update(clips, lista, kSemWan, std::nullopt, {}, 0.1f + i * 0.016f, 0.016f);
        ASSERT_TRUE(r.body.dead) << id;
        const std::string nome = r.body.lower.current->bound.clip->name;
        EXPECT_EQ(nome[nome.size() - 5], char('1' + variante)) << id;
        EXPECT_EQ(r.pos, glm::vec3(1, 0, 2)) << id; // where it fell
        EXPECT_EQ(r.frames, 1u) << id;

        // Back to life: the body stands again and the killer is forgotten.
        r.dead = false;
        r.update(clips, lista, kSemWan, std::nullopt, {}, 0.3f, 0.016f);
        EXPECT_FALSE(r.body.dead);
        EXPECT_FALSE(r.killer);
        EXPECT_NE(r.pos, glm::vec3(1, 0, 2));
    }

    // A replayed death always plays variant 7, whatever the id.
    Remote r = remoto(estado({1, 0, 2}), "b"); // its own variant would be 0
    r.forced = online::Forced{.x = 1, .z = 2, .dead = true};
    r.update(clips, lista, kSemWan, std::nullopt, {}, 0.f, 0.016f);
    ASSERT_TRUE(r.body.dead);
    EXPECT_EQ(r.body.lower.current->bound.clip->name, "3pv/common/death/stand_deathfronta2.q8a");
}

TEST(RemoteCorpo, ForcedReplayRestoresTheInterpolatedPose) {
    Remote r = remoto(estado({1, 0, 2}));
    passo(r, 0.f);
    ASSERT_FALSE(r.capsules.empty());
    const glm::vec3 antes = r.pos;
    r.capsules.clear();
    r.forced = online::Forced{.x = 8, .y = 0, .z = -3, .yaw = 1.f, .pitch = 0.2f};
    r.late_setups = {"assultrifle/Common/Up_Reload.q8a", std::nullopt,
                     "assultrifle/Common/Up_Attack.q8a"};
    passo(r, 0.02f);
    EXPECT_EQ(clipe(r.body.upper), "assultrifle/Common/Up_Reload.q8a");
    EXPECT_TRUE(r.body.upper.current->once);
    EXPECT_TRUE(r.late_setups.empty());
    EXPECT_TRUE(r.capsules.empty());
    EXPECT_EQ(r.pos, antes);
    EXPECT_EQ(r.yaw, 0.f);
    EXPECT_EQ(r.frames, 2u); // interpolation went on underneath
    // The body is drawn at the forced place.
    const glm::vec3 raiz = pos_de(r.bones[0]);
    EXPECT_NEAR(raiz.x, 8, 1e-4);
    EXPECT_NEAR(raiz.z, -3, 1e-4);

    // A replay of a player never seen: no snapshot needed.
    Remote novo;
    novo.forced = online::Forced{.x = 2, .z = 2, .running = true};
    novo.forced->move_z = -1;
    passo(novo, 0.f);
    EXPECT_EQ(novo.bones.size(), corpo().skel.size());
    EXPECT_EQ(novo.frames, 0u);
    EXPECT_TRUE(novo.capsules.empty());
    EXPECT_EQ(novo.anim_folder, "assultrifle");
}

TEST(RemoteCorpo, ZombieArmsAndCreaturePitch) {
    auto par = [](float pitch_a, float pitch_b, auto ajuste) {
        net::StEnt a = estado({0, 0, 0});
        a.pitch = pitch_a;
        net::StEnt b = estado({0, 0, 0});
        b.pitch = pitch_b;
        Remote ra = remoto(a), rb = remoto(b);
        ajuste(ra, rb);
        return std::pair{std::move(ra), std::move(rb)};
    };
    const std::vector<int32_t> corpo_ossos = {osso("Pelvis"), osso("Spine3"), osso("Head"),
                                              osso("L_Calf")};

    // A zombie looks 0.5 lower than it aims and raises its arms.
    auto [z, ref] = par(0.3f, 0.3f - 0.5f, [](Remote& a, Remote&) { a.zombie = true; });
    passo(z, 0.f);
    passo(ref, 0.f);
    for (int32_t b : corpo_ossos)
        EXPECT_EQ(z.bones[b], ref.bones[b]) << b;
    // Upper arms turned 0.9 rad up about the body's side axis, forearms back by 1.0 from there.
    auto giro = [](const glm::mat4& a, const glm::mat4& b) {
        return glm::angle(glm::quat_cast(glm::mat3(a) * glm::inverse(glm::mat3(b))));
    };
    for (const auto& [nome, angulo] :
         {std::pair{"L_UpperArm", 0.9f}, std::pair{"R_UpperArm", 0.9f},
          std::pair{"L_Forearm", 0.1f}, std::pair{"R_Forearm", 0.1f}}) {
        const int32_t b = osso(nome);
        EXPECT_NEAR(giro(z.bones[b], ref.bones[b]), angulo, 2e-3) << nome;
    }

    // While a one-shot upper clip plays, the clip holds the arms.
    auto [za, refa] = par(0.3f, 0.3f - 0.5f, [](Remote& a, Remote& b) {
        a.zombie = true;
        a.attack_pending = b.attack_pending = true;
    });
    passo(za, 0.f);
    passo(refa, 0.f);
    EXPECT_EQ(za.bones, refa.bones);

    // A creature never bends to its pitch.
    auto [d, refd] = par(0.8f, 0.f, [](Remote& a, Remote&) { a.dino_kind = 1; });
    passo(d, 0.f);
    passo(refd, 0.f);
    EXPECT_EQ(d.bones, refd.bones);
}

TEST(RemoteCorpo, SkinAndWeaponAttachments) {
    Remote r = remoto();
    passo(r, 0.f);
    const anim::Skeleton& sk = corpo().skel;
    ASSERT_EQ(r.skin.size(), sk.size());
    for (size_t i = 0; i < sk.size(); ++i)
        EXPECT_EQ(r.skin[i], r.bones[i] * sk.inv_binds[i]) << i;
    const anim::Anchor& dir = sk.anchors.at("WeaponPointDummyRight");
    const anim::Anchor& esq = sk.anchors.at("WeaponPointDummyLeft");
    EXPECT_EQ(r.weapon_right, r.bones[dir.bone] * dir.m);
    EXPECT_EQ(r.weapon_left, r.bones[esq.bone] * esq.m);
    EXPECT_GT(glm::distance(pos_de(r.weapon_right), pos_de(r.bones[osso("R_Hand")])), 0.01f);

    // Without a left node the left weapon rides the right hand; without either both stay put.
    anim::Skeleton so_direita = sk;
    so_direita.anchors.erase("WeaponPointDummyLeft");
    Remote d = remoto();
    passo(d, 0.f, 1.f / 60.f, kSemWan, &so_direita);
    EXPECT_EQ(d.weapon_left, d.weapon_right);
    EXPECT_EQ(d.weapon_right, r.weapon_right);

    anim::Skeleton sem = sk;
    sem.anchors.clear();
    Remote n = remoto();
    passo(n, 0.f, 1.f / 60.f, kSemWan, &sem);
    EXPECT_EQ(n.weapon_right, glm::mat4(1.f));
    EXPECT_EQ(n.weapon_left, glm::mat4(1.f));
}

TEST(RemoteCorpo, NoSkeletonOnlyInterpolates) {
    Remote r = remoto();
    r.update(corpo().clips, {}, kSemWan, std::nullopt, {}, 0.f, 0.016f);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_TRUE(r.bones.empty());
    EXPECT_TRUE(r.skin.empty());
    EXPECT_FALSE(r.shot({1, 1, 0}, {0, 0, 1}, 10)); // never posed
    // The slot is clamped to the last skeleton; a null entry is none.
    r.chara_slot = 9;
    const anim::Skeleton* lista[] = {nullptr, &corpo().skel};
    r.update(corpo().clips, lista, kSemWan, std::nullopt, {}, 0.02f, 0.016f);
    EXPECT_EQ(r.bones.size(), corpo().skel.size());
}

TEST(RemoteCorpo, NonFiniteInputsChangeNothing) {
    Remote r = remoto();
    passo(r, 0.f);
    const Remote antes = r;
    const float nan = std::nanf("");
    passo(r, nan);
    passo(r, 0.1f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(r.frames, antes.frames);
    EXPECT_EQ(r.bones, antes.bones);
    EXPECT_EQ(r.pos, antes.pos);
    r.forced = online::Forced{.x = nan};
    passo(r, 0.1f);
    EXPECT_EQ(r.bones, antes.bones);
    // A killer somewhere impossible is no killer: the death still plays.
    r.forced.reset();
    r.dead = true;
    const anim::Skeleton* lista[] = {&corpo().skel};
    r.update(corpo().clips, lista, kSemWan, glm::vec3(nan, 0, 0), {}, 0.2f, 0.016f);
    EXPECT_TRUE(r.body.dead);
    for (const glm::mat4& m : r.bones)
        EXPECT_TRUE(std::isfinite(m[3].x) && std::isfinite(m[3].y));
}

namespace {

// The sky-pose targets of the limb segments (body frame: x to the left side, y up, z ahead).
struct Alvo {
    const char* pai;
    const char* filho;
    glm::vec3 paraquedas;
    float balanco;
};
constexpr Alvo kAlvos[] = {
    {"UpperArm", "Forearm", {-0.4f, 1.0f, 0.1f}, 0.12f},
    {"Forearm", "Hand", {-0.1f, 1.0f, -0.15f}, 0.06f},
    {"Thigh", "Calf", {-0.12f, -1.0f, -0.15f}, 0.06f},
    {"Calf", "Foot", {-0.08f, -1.0f, 0.06f}, 0.06f},
};

} // namespace

TEST(RemoteCorpo, SkyPose) {
    auto com_salto = [](royale::Jump j, float yaw) {
        net::StEnt s = estado({3, 20, 4});
        s.yaw = yaw;
        s.on_ground = false;
        Remote r = remoto(s);
        r.was_on_ground = false;
        r.jump = j;
        passo(r, 0.f);
        return r;
    };
    const Remote chao = com_salto({}, 0.f);

    // Blend 0 leaves the ground pose alone.
    EXPECT_EQ(com_salto({.jump_descent = 1, .jump_roll = 1, .jump_blend = 0}, 0.f).bones,
              chao.bones);

    // Fully in the parachute, heading 0, no sway of the body: each aimed segment points along
    // its target (with the limb's own sway), the right side mirrored.
    const float t = 0.f;
    const Remote ar = com_salto({.jump_blend = 1, .jump_phase = t, .chute_open = true}, 0.f);
    const anim::Skeleton& sk = corpo().skel;
    for (size_t i = 1; i < sk.size(); ++i) {
        const int32_t p = sk.parents[i];
        if (p < 0) continue;
        const float d0 = glm::distance(pos_de(chao.bones[i]), pos_de(chao.bones[p]));
        const float d1 = glm::distance(pos_de(ar.bones[i]), pos_de(ar.bones[p]));
        EXPECT_NEAR(d1, d0, 1e-4) << sk.names[i];
    }
    for (size_t k = 0; k < std::size(kAlvos); ++k) {
        const float sw = std::sin((k + 6) * t + 1.7f * k) * kAlvos[k].balanco;
        for (const auto& [lado, sinal] : {std::pair{"L_", 1.f}, std::pair{"R_", -1.f}}) {
            glm::vec3 alvo = kAlvos[k].paraquedas + glm::vec3(0, sw, 0.7f * sw);
            alvo.x *= sinal;
            const glm::vec3 a = pos_de(ar.bones[osso(std::string(lado) + kAlvos[k].pai)]);
            const glm::vec3 b = pos_de(ar.bones[osso(std::string(lado) + kAlvos[k].filho)]);
            EXPECT_GT(glm::dot(glm::normalize(b - a), glm::normalize(alvo)), 0.9999f)
                << lado << kAlvos[k].pai;
        }
    }

    // Free fall turned a quarter: the body tilts 1.25 rad forward about its own heading and the
    // upper arms spread along the free-fall target turned with it.
    const float yaw = kPi / 2;
    const Remote queda = com_salto({.jump_blend = 1, .jump_phase = 0}, yaw);
    const glm::quat rumo =
        glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(-1.25f, glm::vec3(1, 0, 0));
    const glm::vec3 alvo = glm::normalize(rumo * glm::vec3(-1.0f, 0.25f, 0.25f));
    const glm::vec3 a = pos_de(queda.bones[osso("L_UpperArm")]);
    const glm::vec3 b = pos_de(queda.bones[osso("L_Forearm")]);
    EXPECT_GT(glm::dot(glm::normalize(b - a), alvo), 0.9999f);
}

TEST(RemoteShot, Cases) {
    // A remote posed by hand: feet at the origin, no capsules unless a case adds them.
    auto base = [] {
        Remote r;
        r.skin = {glm::mat4(1.f)};
        return r;
    };
    const hitbox::Capsule perna{hitbox::kLeg, {0, 0.1f, 0}, {0, 0.5f, 0}, 0.1f};
    struct Caso {
        const char* nome;
        bool crouched, capsulas;
        glm::vec3 o, d;
        float max;
        std::optional<float> t;
        uint64_t parte;
    };
    const glm::vec3 X(1, 0, 0);
    const Caso casos[] = {
        {"straight down", false, false, {0, 3, 0}, {0, -1, 0}, 10, {}, 0},
        {"inside: far wall", false, false, {0, 1, 0}, X, 10, 0.38f, hitbox::kBody},
        {"standing head", false, false, {-2, 1.6f, 0}, X, 10, 1.62f, hitbox::kHead},
        {"standing leg", false, false, {-2, 0.8f, 0}, X, 10, 1.62f, hitbox::kLeg},
        {"beyond max", false, false, {-2, 1.6f, 0}, X, 1.5f, {}, 0},
        {"crouched body", true, false, {-2, 0.96f, 0}, X, 10, 1.62f, hitbox::kBody},
        {"crouched head", true, false, {-2, 0.98f, 0}, X, 10, 1.62f, hitbox::kHead},
        {"crouched top", true, false, {-2, 1.24f, 0}, X, 10, 1.62f, hitbox::kHead},
        {"over crouched", true, false, {-2, 1.26f, 0}, X, 10, {}, 0},
        {"caps missed", false, true, {-2, 1.5f, 0.2f}, X, 10, 1.85f, hitbox::kBody},
        {"caps missed high", false, true, {-2, 1.7f, 0.2f}, X, 10, 1.85f, hitbox::kBody},
        {"caps missed low", false, true, {-2, 0.8f, 0.2f}, X, 10, 1.85f, hitbox::kLeg},
        {"caps wide", false, true, {-2, 1.5f, 0.3f}, X, 10, {}, 0},
        {"caps hit", false, true, {-2, 0.3f, 0}, X, 10, 1.9f, hitbox::kLeg},
        {"nan origin", false, false, {std::nanf(""), 1, 0}, X, 10, {}, 0},
    };
    for (const Caso& c : casos) {
        Remote r = base();
        r.crouched = c.crouched;
        if (c.capsulas) r.capsules = {perna};
        const auto h = r.shot(c.o, c.d, c.max);
        ASSERT_EQ(h.has_value(), c.t.has_value()) << c.nome;
        if (!h) continue;
        EXPECT_NEAR(h->dist, *c.t, 1e-4) << c.nome;
        EXPECT_EQ(h->part, c.parte) << c.nome;
    }

    // Dead, or never posed: no hit where a living posed body is hit.
    Remote morto = base();
    morto.dead = true;
    EXPECT_FALSE(morto.shot({-2, 1, 0}, X, 10));
    Remote novo = remoto(estado({0, 0, 0}));
    EXPECT_FALSE(novo.shot({-2, 1, 0}, X, 10));
    // The shot goes at the interpolated place, not at a replay's.
    Remote r = base();
    r.forced = online::Forced{.x = 5};
    EXPECT_TRUE(r.shot({-2, 1, 0}, X, 10));
}

TEST(RemoteShot, CreatureCylinders) {
    struct Caso {
        uint8_t kind;
        float y;
        std::optional<float> t;
        uint64_t parte;
    };
    const Caso casos[] = {
        {0, 1.5f, 1.3f, hitbox::kHead}, {0, 1.0f, 1.3f, hitbox::kBody},
        {2, 0.5f, 1.3f, hitbox::kLeg},  {1, 1.75f, {}, 0},
        {3, 4.3f, 0.4f, hitbox::kHead}, {3, 2.5f, 0.4f, hitbox::kBody},
        {3, 2.0f, 0.4f, hitbox::kLeg},  {3, 4.6f, {}, 0},
    };
    for (const Caso& c : casos) {
        Remote r;
        r.skin = {glm::mat4(1.f)};
        r.dino_kind = c.kind;
        // Capsules of a human body do not matter to a creature.
        r.capsules = {{hitbox::kHand, {-1.9f, 0, 0}, {-1.9f, 5, 0}, 0.05f}};
        const auto h = r.shot({-2, c.y, 0}, {1, 0, 0}, 10);
        ASSERT_EQ(h.has_value(), c.t.has_value()) << int(c.kind) << " " << c.y;
        if (!h) continue;
        EXPECT_NEAR(h->dist, *c.t, 1e-4);
        EXPECT_EQ(h->part, c.parte) << int(c.kind) << " " << c.y;
    }
}

TEST(RemoteShot, PosedBodyAgreesWithThePlainCapsuleTest) {
    Remote r = remoto(estado({1, 0, 2}));
    passo(r, 0.f);
    ASSERT_FALSE(r.capsules.empty());

    // An arm reports an arm: a ray from ahead at the middle of the left upper arm.
    const hitbox::Capsule* braco = nullptr;
    for (const hitbox::Capsule& c : r.capsules)
        if (c.part == hitbox::kArm && (!braco || c.a.x > braco->a.x)) braco = &c;
    ASSERT_TRUE(braco);
    const glm::vec3 meio = (braco->a + braco->b) * 0.5f;
    const auto h = r.shot(meio + glm::vec3(0, 0, 3), {0, 0, -1}, 10);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->part, hitbox::kArm);

    // A fan of rays across the body against the plain exact test. Whatever it hits, the shot
    // hits too, never before the body's surface and within its thickness (the capsule test
    // measures the entry at the segment's point nearest to the ray, exact for rays across a
    // limb, a little deeper for rays along one); a ray that meets one capsule only is given
    // that capsule's part.
    int acertos = 0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            const glm::vec3 o(1 - 0.6f + 0.03f * i, 0.05f * j, 2 + 4);
            const glm::vec3 d = glm::normalize(glm::vec3(0.01f * (i - 20), 0.02f, -1));
            const auto ref = test::capsulas_ref(r.capsules, o, d, 20);
            const auto s = r.shot(o, d, 20);
            if (!ref) {
                if (s) {
                    EXPECT_NE(s->part, hitbox::kHead) << i << "," << j; // the stand-in
                }
                continue;
            }
            ++acertos;
            ASSERT_TRUE(s) << i << "," << j;
            EXPECT_GE(s->dist, ref->dist - 1e-3) << i << "," << j;
            EXPECT_LE(s->dist, ref->dist + 0.2f) << i << "," << j;
            int tocados = 0;
            for (const hitbox::Capsule& c : r.capsules)
                tocados += test::capsula_ref(c, o, d).has_value();
            if (tocados == 1) {
                EXPECT_EQ(s->part, ref->part) << i << "," << j;
            }
        }
    EXPECT_GT(acertos, 100);
}

TEST(RemoteShot, Unpredict) {
    Remote previsto;
    previsto.dead = true;
    previsto.kill_predicted = 1;
    previsto.killer = "k";
    previsto.pending_hits = {1.f, 2.f};
    previsto.unpredict();
    EXPECT_FALSE(previsto.dead);
    EXPECT_EQ(previsto.kill_predicted, 0u);
    EXPECT_FALSE(previsto.killer);
    EXPECT_TRUE(previsto.pending_hits.empty());

    Remote confirmado;
    confirmado.dead = true;
    confirmado.killer = "k";
    confirmado.pending_hits = {1.f};
    confirmado.unpredict();
    EXPECT_TRUE(confirmado.dead);
    EXPECT_EQ(confirmado.killer, "k");
    EXPECT_TRUE(confirmado.pending_hits.empty());
}

TEST(RemoteCorpo, WarmFramesAllocateNothing) {
    // A running zombie firing now and then, once its clips and buffers exist.
    net::StEnt s = estado({0, 0, 0});
    s.move_z = -1;
    s.move_x = 0.5f;
    s.running = true;
    Remote r = remoto(s);
    r.zombie = true;
    const float dt = 1.f / 60.f;
    int i = 0;
    for (; i < 120; ++i) {
        passo(r, i * dt, dt);
        r.events.clear();
    }
    test::zera_pico();
    const size_t antes = test::memoria_agora();
    for (; i < 400; ++i) {
        passo(r, i * dt, dt);
        r.events.clear();
    }
    EXPECT_EQ(test::memoria_pico(), antes);
}

// The first long frame after steady ones: a landing and both footfalls in one update, and the
// first wall test against the map's grid (its extrapolation), allocate nothing once the body has
// been updated and the grid built.
TEST(RemoteCorpo, ALateFrameAllocatesNothing) {
    physics::TriGrid grade(4.0f, 4096);
    // A floor and a wall 5 m ahead.
    const float tris[] = {-50, 0, -50, 50, 0, -50, 0, 0, 50, -50, 0, 5, 50, 0, 5, 0, 10, 5};
    grade.add_tris(tris);
    grade.prepara();
    const online::RayTest parede = online::ray_test(grade);

    net::StEnt s = estado({0, 0, 0});
    s.move_z = -1;
    s.running = true;
    Remote r = remoto(s);
    const float dt = 1.f / 60.f;
    passo(r, 0, dt);
    r.events.clear();

    const size_t antes = test::alocacoes_nesta_thread();
    {
        const test::PilhaDasAlocacoes pilha;
        EXPECT_TRUE(parede({0, 1, 0}, {0, 0, 1}, 10).has_value());
        for (uint8_t e : {5, 0, 2, 1, 3, 4, 5})
            r.events.push_back(e);
    }
    EXPECT_EQ(test::alocacoes_nesta_thread() - antes, 0u);
}
