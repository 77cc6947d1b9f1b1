// The HUD's sprite batching: one frame of the training match's touch controls queued and
// flushed, and 5,000 quads over 20 keys flushed, each as a share of the 16.7 ms frame beside a
// memcpy of the same vertex bytes measured in the same run, with the batches per frame; and the
// first request of a ring texture (made on the calling thread) as a share of one frame; and the
// in-match overlay of a full record (six feed rows, twenty minimap markers, four labels) with
// its glyph and HUD quads per frame, as a share of one frame; and the chat lines, effect nicks
// and an announcement banner of a busy frame.
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/controles.h"
#include "base/clock.h"
#include "fonte.h"
#include "memcpy_ref.h"
#include "ui/hud.h"
#include "ui/icone.h"
#include "ui/text.h"

using namespace qz;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kQuadroNs = 1e9 / 60;

// A HUD whose channel goes nowhere; `carregadas` count as uploaded.
hud::Hud hud_com(const std::vector<std::string>& carregadas) {
    hud::Hud h;
    auto [tx, rx] = chan<hud::ImageMsg>();
    h.img_tx = tx;
    h.img_rx = std::move(rx);
    uint32_t i = 0;
    for (const std::string& k : carregadas)
        h.tex[k] = {i++, 128, 128};
    return h;
}

const hud::Subidor nada = [](std::span<const hud::ImageMsg>, std::span<const uint32_t>) {
    return std::vector<uint32_t>{};
};

// Runs `quadro` (which gives the frame's batches) and reports its share of a frame, its cost
// in memcpys of the vertex bytes and the batches per frame.
template <class F> void medir(benchmark::State& state, F&& quadro) {
    std::vector<ui::Lote> lotes;
    quadro(lotes);
    size_t bytes = 0;
    for (const ui::Lote& l : lotes)
        bytes += l.v.size() * sizeof(float);
    const double ref = qz::bench::memcpy_ns(std::max<size_t>(bytes, 1), 2000);
    const size_t n_lotes = lotes.size();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        lotes.clear();
        quadro(lotes);
        benchmark::DoNotOptimize(lotes.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    state.counters["quadro_pct"] = 100 * ns / kQuadroNs;
    state.counters["x_memcpy"] = ns / ref;
    state.counters["lotes"] = static_cast<double>(n_lotes);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FlushControlesTreino(benchmark::State& state) {
    std::vector<std::string> ks = {"gen:white", "gen:bg", "gen:glow", "gen:disc"};
    for (std::string_view n : hud::nomes_icones)
        ks.push_back("ico:" + std::string(n));
    for (int n = 1; n <= 100; ++n)
        ks.push_back(fmt::format("gen:ring{}", n));
    hud::Hud h = hud_com(ks);
    ui::Ui u;
    u.w = 1280;
    u.h = 720;
    input::Input in;
    in.screen = {1280, 720};
    // A training match: the weapon keys that a rifle, a knife, a grenade and a kit offer.
    in.has_knife = in.has_nade = in.has_kit = true;
    in.show_aim = true;
    in.touches[1] = input::Touch{.kind = input::Kind::Stick, .origin = {200, 540}};
    in.stick = {0, -0.5f};
    medir(state, [&](std::vector<ui::Lote>& l) {
        app::controles(h, u, in, {}, -1, 1);
        h.flush(nada, 1280, 720, l);
    });
}
BENCHMARK(BM_FlushControlesTreino);

void BM_Flush5000Quads20Chaves(benchmark::State& state) {
    std::vector<std::string> ks;
    for (int i = 0; i < 20; ++i)
        ks.push_back(fmt::format("oficial/Num_W36/ss_{}.png", i));
    hud::Hud h = hud_com(ks);
    // Runs of 25 quads of a key, the keys in turn: 200 batches.
    medir(state, [&](std::vector<ui::Lote>& l) {
        for (int i = 0; i < 5000; ++i)
            h.sp_abs(ks[static_cast<size_t>(i / 25) % 20], {1, 1, 1, 1}, static_cast<float>(i % 64),
                     static_cast<float>(i / 64), 8, 8);
        h.flush(nada, 1280, 720, l);
    });
}
BENCHMARK(BM_Flush5000Quads20Chaves);

void BM_PrimeiroRingKey(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hud::Hud h = hud_com({});
        state.ResumeTiming();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(h.ring_key(0.1f));
        total += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        state.PauseTiming();
        h = hud::Hud{};
        state.ResumeTiming();
    }
    state.counters["quadro_pct"] =
        100 * total / static_cast<double>(state.iterations()) / kQuadroNs;
}
BENCHMARK(BM_PrimeiroRingKey);

} // namespace

namespace {

void BM_PainelCompleto(benchmark::State& state) {
    auto f = bench::fonte_principal(state);
    if (!f) return;
    text::Font& fonte = *f;
    std::vector<std::string> chaves = {
        "oficial/T_HP.png",     "oficial/Num_G18/ss__.png", "oficial/Ico_Bullet.png",
        "oficial/headgear.png", "oficial/mm_bg.png",        "mm:teste",
        "oficial/mm_ally.png",  "oficial/mm_red.png",       "oficial/mm_me.png",
        "km/feed_hs.png",       "/rml/items/103004.png",    std::string(hud::atlas_hud)};
    for (int d = 0; d <= 9; ++d)
        for (const char* f : {"Num_W36", "Num_G18", "Num_W24"})
            chaves.push_back(fmt::format("oficial/{}/ss_{}.png", f, d));
    hud::Hud h = hud_com(chaves);
    h.cal["teste"] = {2, 64, 64};
    h.wanted.insert("mm:teste");
    hud::HudView v;
    v.hp = 57;
    v.ammo = std::pair{30u, 90u};
    v.score_red = 3;
    v.score_blue = 5;
    v.clock = 125;
    v.bomb = 9.5f;
    v.weapon = "M4A1";
    for (int i = 0; i < 6; ++i)
        v.feed.push_back({.killer = fmt::format("Atirador{}", i),
                          .victim = fmt::format("Alvo numero {}", i),
                          .item = i % 2 ? 103004 : 0,
                          .killer_team = 0,
                          .victim_team = 1,
                          .hs = i % 3 == 0});
    hud::Minimap m{.dir = "teste", .x = 1, .z = 2, .yaw = 0.7f};
    for (int i = 0; i < 10; ++i) {
        const float f = static_cast<float>(i);
        m.allies.push_back({f, -f, f * 0.3f, i % 4 == 0});
        m.foes.push_back({fmt::format("r{}", i), -f, f, f, true});
    }
    for (const char* l : {"A", "B", "B", "B"})
        m.labels.push_back({l, 2, 3, false});
    v.minimap = std::move(m);
    ui::Ui u = ui::Ui::novo(fonte, 1280, 720);
    auto quadro = [&] {
        u.quads.clear();
        u.texts.clear();
        h.quads.clear();
        h.hit = 20;
        h.draw(u, v);
    };
    quadro();
    const size_t glifos = u.texts.size(), quads_hud = h.quads.size(), quads_cor = u.quads.size();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        quadro();
        benchmark::DoNotOptimize(u.texts.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    state.counters["quadro_pct"] = 100 * ns / kQuadroNs;
    state.counters["glifos"] = static_cast<double>(glifos);
    state.counters["quads_hud"] = static_cast<double>(quads_hud);
    state.counters["quads_cor"] = static_cast<double>(quads_cor);
}
BENCHMARK(BM_PainelCompleto);

} // namespace

namespace {

// A frame of the text-heavy HUD elements: eight chat lines, sixteen nicks with effects (four of
// each animated kind) and a banner with three bonus entries over nine settled kill marks with
// their counts, about 2,000 glyph quads; as a share of one frame, beside a memcpy of the glyph
// bytes.
void BM_ChatNicksFaixa(benchmark::State& state) {
    auto f = bench::fonte_principal(state);
    if (!f) return;
    text::Font& fonte = *f;
    hud::NICK_PALETTE.define({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}});
    hud::Hud h = hud_com({"km/loc_kill_message_01.png", "km/marks.png", "km/mark_bg.png"});
    std::deque<hud::ChatLine> chat;
    const double agora = clock::mono();
    for (int i = 0; i < 8; ++i)
        chat.push_back({.nick = fmt::format("Jogador{}", i),
                        .text = "vamos pelo lado B agora",
                        .at = agora,
                        .team = i % 2,
                        .team_only = i % 3 == 0});
    // Nine marks settled, then a banner with its bonuses on screen.
    for (uint32_t i = 0; i < 9; ++i)
        h.ann_in.push_back({.bonuses = {}, .kind = UINT32_MAX, .flags = i, .count = i + 1});
    h.ann_in.push_back({.bonuses = {20, 40, 60}, .kind = 4, .flags = UINT32_MAX, .count = 3});
    ui::Ui u = ui::Ui::novo(fonte, 1280, 720);
    for (int i = 0; i < 2000 && !h.ann_in.empty(); ++i)
        h.anuncios(u, 1.0f / 60);
    for (int i = 0; i < 40; ++i)
        h.anuncios(u, 1.0f / 60);
    auto quadro = [&] {
        u.quads.clear();
        u.texts.clear();
        h.quads.clear();
        h.chat(u, chat, false, 0);
        for (int i = 0; i < 16; ++i) {
            const auto kind = static_cast<int64_t>(2 + i % 4);
            hud::nick_span(u, "Apelido_16", 1 + i % 3, kind | 1 << 8 | 2 << 16 | 16 << 24, i % 3,
                           {1, 1, 1, 1}, 400, 40 + 24.0f * static_cast<float>(i), 18);
        }
        h.anuncios(u, 0);
    };
    quadro();
    const size_t glifos = u.texts.size(), quads_hud = h.quads.size();
    const double ref =
        qz::bench::memcpy_ns(std::max<size_t>(glifos * sizeof(text::TQuad), 1), 2000);
    const auto t0 = Clock::now();
    for (auto _ : state) {
        quadro();
        benchmark::DoNotOptimize(u.texts.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    state.counters["quadro_pct"] = 100 * ns / kQuadroNs;
    state.counters["x_memcpy"] = ns / ref;
    state.counters["glifos"] = static_cast<double>(glifos);
    state.counters["quads_hud"] = static_cast<double>(quads_hud);
}
BENCHMARK(BM_ChatNicksFaixa);

} // namespace
