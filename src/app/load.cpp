// Starting a match load on the main thread, and taking its result.
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "content/itens.h"
#include "gfx/gpu.h"
#include "sim/hitbox.h"

namespace qz::app {
namespace {

// Weapon short names of a training link or switch, to catalog ids.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> curtos = {{
    {"rifle", "103004"},
    {"ak", "103015"},
    {"smg", "104006"},
    {"sniper", "105003"},
    {"shotgun", "106001"},
    {"mg", "110001"},
    {"pistol", "202003"},
    {"deagle", "202001"},
    {"knife", "301001"},
    {"fist", "323001"},
    {"grenade", "407001"},
    {"c4", "5009001"},
    {"dual", "214002"},
    {"dualsmg", "118001"},
    {"dualknife", "315001"},
}};

constexpr std::array<std::string_view, 8> treino = {"103004", "104006", "103003", "105003",
                                                    "106001", "104008", "103015", "110001"};

constexpr std::array<std::string_view, 3> nomes_qualidade = {"leve", "normal", "alta"};

std::mutex g_aparelho_mu;
std::function<Aparelho()> g_aparelho;

std::optional<float> ram_gib() {
    std::ifstream f("/proc/meminfo");
    std::string linha;
    while (std::getline(f, linha)) {
        if (!linha.starts_with("MemTotal:")) continue;
        std::istringstream ss(linha);
        std::string rotulo, kb;
        ss >> rotulo >> kb;
        float v = 0;
        auto [p, ec] = std::from_chars(kb.data(), kb.data() + kb.size(), v);
        if (ec != std::errc() || p != kb.data() + kb.size() || !std::isfinite(v))
            return std::nullopt;
        return v * 9.536743e-07f;
    }
    return std::nullopt;
}

Aparelho este_aparelho() {
    {
        std::lock_guard lk(g_aparelho_mu);
        if (g_aparelho) return g_aparelho();
    }
    Aparelho a;
    a.ram_gib = ram_gib();
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    a.nucleos = n > 0 ? static_cast<uint32_t>(std::min<long>(n, 1 << 20)) : 8;
    if (const std::string* g = gfx::GPU_NOME.get()) a.gpu = *g;
    return a;
}

// A float as the log lines write it: shortest form, always with a decimal point.
std::string f32(float f) {
    std::string s = fmt::format("{}", f);
    if (std::isfinite(f) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::optional<int32_t> i32(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    int32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

void aparelho_para_teste(std::function<Aparelho()> f) {
    std::lock_guard lk(g_aparelho_mu);
    g_aparelho = std::move(f);
}

std::pair<uint8_t, std::string> qualidade_auto(const Aparelho& a) {
    const std::string& g = a.gpu;
    bool fraca = false;
    for (std::string_view n :
         {"PowerVR SGX", "PowerVR Rogue GE", "Mali-4", "Mali-T", "SwiftShader", "llvmpipe"})
        fraca = fraca || g.find(n) != std::string::npos;
    if (auto m = gfx::gpu_fraca(g, "Mali-G"); m && (*m == 31 || *m == 51 || *m == 71)) fraca = true;
    if (auto m = gfx::gpu_fraca(g, "Adreno (TM) "); m && *m < 520) fraca = true;
    uint8_t nivel = 1;
    if (fraca || a.nucleos < 5 || (a.ram_gib && *a.ram_gib < 3.5f))
        nivel = 0;
    else if (a.ram_gib && *a.ram_gib >= 7.0f)
        nivel = 2;
    return {nivel, fmt::format("auto: RAM {:.1f} GB, {} nucleos, GPU {}", a.ram_gib.value_or(0.0f),
                               a.nucleos, g)};
}

std::vector<std::pair<std::string, std::string>> pose_list(std::string_view texto) {
    std::vector<std::pair<std::string, std::string>> r;
    while (true) {
        const size_t v = texto.find(',');
        std::string_view peca = texto.substr(0, v);
        if (!peca.empty()) {
            const size_t c = peca.find(':');
            std::string nome(peca.substr(0, c));
            std::string pose =
                c == std::string_view::npos ? "idle" : std::string(peca.substr(c + 1));
            for (const auto& [k, id] : curtos)
                if (k == nome) {
                    nome = id;
                    break;
                }
            r.emplace_back(std::move(nome), std::move(pose));
        }
        if (v == std::string_view::npos) break;
        texto.remove_prefix(v + 1);
    }
    return r;
}

void App::start_load(const std::string& map, std::optional<std::string> weapon,
                     std::vector<std::pair<std::string, Json>> others) {
    const bool training = front == 2;

    // Slot weapons. A session's own list arrives with the session's message handling.
    std::vector<std::string> slots;
    if (contract) {
        constexpr std::array<std::pair<const char*, const char*>, 4> padrao = {
            {{"w2", "k5"}, {"w3", "m7"}, {"w4", "k400"}, {"w5", "508001"}}};
        for (const auto& [k, d] : padrao)
            slots.push_back(contract->contrato.param(k).value_or(d));
    }

    std::vector<std::string> extras;
    if (training) {
        extras.assign(treino.begin(), treino.end());
        if (auto p = env("QZ_POSE"))
            for (auto& [nome, pose] : pose_list(*p))
                extras.push_back(std::move(nome));
    }

    rules = contract ? sala::Regras::da_url(contract->contrato) : sala::Regras{};
    // The fun switch carries "bighead" and "moon" for rooms; the mode may name them too.
    hitbox::set_big_head(rules.mode == "bighead" || rules.fun == "bighead");
    world::LUA.store(rules.mode == "moon" || rules.fun == "moon");
    world::ROYALE.store(rules.mode == "royale");

    // Items. Online outside training the session's lists apply (with its message handling).
    std::vector<int64_t> items;
    if ((training || !online) && contract)
        if (auto p = contract->contrato.param("items")) items = itens::lista(*p);
    itens::grava_tfx({});

    // Quality.
    std::string fonte;
    const Json o = opts();
    const std::string q =
        o.contains("quality") && o["quality"].is_string() ? o["quality"].get<std::string>() : "";
    if (q == "alto" || q == "medio") {
        quality = q == "alto" ? 2 : 1;
        fonte = "escolhida";
    } else if (q == "baixo" || q == "lite" || q == "mini") {
        quality = 0;
        fonte = "escolhida " + q;
    } else if (opcoes.leve) {
        quality = 0;
        fonte = "botao leve";
    } else {
        std::tie(quality, fonte) = qualidade_auto(este_aparelho());
    }
    world::LEVE.store(quality == 0);
    fx.leve = quality == 0;
    const uint32_t tex = quality == 0 ? 256 : tex_size;
    {
        const float menor = std::min(screen_w, screen_h);
        const float m = std::isfinite(menor) ? std::max(1.0f, std::floor(menor)) : 1.0f;
        float mx = 1.0f, mn = 0.75f;
        if (quality == 0) {
            mx = std::min(600 / m, 0.85f);
            mn = std::max(400 / m, 0.5f);
        } else if (quality == 1) {
            mx = std::min(900 / m, 1.0f);
            mn = std::max(540 / m, 0.6f);
        } else {
            mn = std::max(720 / m, 0.75f);
        }
        mn = std::min(mn, mx);
        log("qualidade: {} ({}) | texturas {} | escala ({}, {})", nomes_qualidade[quality], fonte,
            tex, f32(mn), f32(mx));
    }

    // Character. Online outside training the session's own arrives with its message handling.
    const int32_t team =
        env("QZ_TIME").and_then([](const std::string& s) { return i32(s); }).value_or(0);

    load_text = fmt::format("Carregando {}...", map);
    if (!carga.started || (carga.done && clock::mono() - *carga.done >= 0.25)) carga.inicio();

    auto [tx, rx] = chan<world::Resultado>();
    world::Pedido p{
        .tx = std::move(tx),
        .cache_dir = cache_dir,
        .rules = rules,
        .items = std::move(items),
        .map = map,
        .others = std::move(others),
        .slots = std::move(slots),
        .extras = std::move(extras),
        .chara = chara_env,
        .weapon = std::move(weapon),
        .parts = parts_env,
        .tex_size = tex,
        .team = team,
        .escape = false, // an escape match comes from a session
        .geracao = world::nova_geracao(),
    };
    world::inicia(std::move(p));

    loaded.reset();
    world_rx = std::move(rx);
    load_error.reset();
}

void App::recebe_mundo(gfx::Gpu& gpu) {
    if (!world_rx) return;
    auto r = world_rx.try_recv();
    if (!r) {
        if (world_rx.disconnected()) world_rx.close(); // the loader ended without a result
        return;
    }
    world_rx.close();
    if (*r) {
        loaded = std::move(**r);
        carga.done = clock::mono();
        upload(gpu);
        return;
    }
    load_error = fmt::format("Erro na carga: {}", r->error());
    log(*load_error);
    if (contract) {
        contract->finish_msg = *load_error;
        contract->finish_at = clock::mono() + 4.0;
    }
}

void App::desenha_mundo(gfx::Gpu& gpu, uint32_t w, uint32_t h) {
    if (!loaded || w == 0 || h == 0) return;
    // Standing eye height over the first spawn point until the local player moves it.
    constexpr float olho_altura = 1.648f;
    const auto& s = loaded->scene.first_spawn;
    const glm::vec3 olho(s[0], s[1] + olho_altura, s[2]);
    const glm::vec3 frente(-std::sin(s[3]), 0, -std::cos(s[3]));
    const glm::mat4 view = glm::lookAt(olho, olho + frente, glm::vec3(0, 1, 0));
    const float fov = contract ? contract->contrato.web.fov : 70.0f;
    const glm::mat4 proj = glm::perspective(
        glm::radians(fov), static_cast<float>(w) / static_cast<float>(h), 0.1f, 1000.0f);
    const int wi = static_cast<int>(std::min<uint32_t>(w, 1u << 16)),
              hi = static_cast<int>(std::min<uint32_t>(h, 1u << 16));
    gpu.frame(wi, hi, olho, view, proj, {});
    world_pass = gpu.draws; // the world pass counts from zero
}

} // namespace qz::app
