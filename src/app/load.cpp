// Starting a match load on the main thread, and taking its result.
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "base/clock.h"
#include "base/lista.h"
#include "base/log.h"
#include "base/num.h"
#include "content/itens.h"
#include "content/weapon/model.h"
#include "gfx/gpu.h"
#include "match/sala.h"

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

} // namespace

void aparelho_para_teste(std::function<Aparelho()> f) {
    std::lock_guard lk(g_aparelho_mu);
    g_aparelho = std::move(f);
}

std::pair<Qualidade, std::string> qualidade_auto(const Aparelho& a) {
    const std::string& g = a.gpu;
    bool fraca = false;
    for (std::string_view n :
         {"PowerVR SGX", "PowerVR Rogue GE", "Mali-4", "Mali-T", "SwiftShader", "llvmpipe"})
        fraca = fraca || g.find(n) != std::string::npos;
    if (auto m = gfx::gpu_fraca(g, "Mali-G"); m && (*m == 31 || *m == 51 || *m == 71)) fraca = true;
    if (auto m = gfx::gpu_fraca(g, "Adreno (TM) "); m && *m < 520) fraca = true;
    Qualidade nivel = Qualidade::Normal;
    if (fraca || a.nucleos < 5 || (a.ram_gib && *a.ram_gib < 3.5f))
        nivel = Qualidade::Leve;
    else if (a.ram_gib && *a.ram_gib >= 7.0f)
        nivel = Qualidade::Alta;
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

void App::start_load(world::Pedido p) {
    const bool em_treino = front == Frente::Treino;
    // The figures of the last match carry no effect into the next.
    wfx.alcas.clear();
    wfx.hosts.clear();
    wfx.mortos.clear();
    // Online outside training the session says what the match is; a training match and a
    // local one read the link.
    const online::Online* s = online && !em_treino ? &*online : nullptr;
    const partida::Contrato* c = match.contract ? &match.contract->contrato : nullptr;

    // Slot weapons: the session's, else the link's (each key's default when it is absent).
    if (s && !s->kit.empty()) {
        p.slots = s->kit;
    } else if (c) {
        constexpr std::array<std::pair<const char*, const char*>, 4> padrao = {
            {{"w2", "k5"}, {"w3", "m7"}, {"w4", "k400"}, {"w5", "508001"}}};
        p.slots.clear();
        for (const auto& [k, d] : padrao)
            p.slots.push_back(c->param(k).value_or(d));
    }
    if (em_treino) {
        p.extras.assign(treino.begin(), treino.end());
        if (auto t = env("QZ_POSE"))
            for (auto& [nome, pose] : pose_list(*t))
                p.extras.push_back(std::move(nome));
    } else if (s) {
        p.extras = s->weapon_loads;
    }

    // Room rules: the link's, else the room's; online the match's mode is the session's.
    if (c)
        p.rules = sala::Regras::da_url(*c);
    else if (s && s->room && s->room->is_object())
        p.rules = sala::Regras::da_sala(*s->room);
    if (s) p.rules.mode = s->match_mode;
    // Whether the dead player may watch the other teams while a team mate lives: the rules' own.
    espect.spect_enemies = p.rules.obs.en;

    // Items and their values: the session's online, else the link's.
    if (s) {
        p.items.clear();
        for (uint64_t i : s->items)
            p.items.push_back(static_cast<int64_t>(
                std::min<uint64_t>(i, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))));
        itens::grava_tfx(itens::Mapa(s->tfx.begin(), s->tfx.end()));
    } else {
        if (c) {
            if (auto t = c->param("items")) {
                // A page may encode the separators twice.
                std::string v = std::move(*t);
                for (size_t i = v.find("%2C"); i != std::string::npos; i = v.find("%2C", i))
                    v.replace(i, 3, ",");
                p.items = itens::lista(v);
            }
        }
        itens::grava_tfx({});
    }

    // Quality.
    std::string fonte;
    const Json o = opts();
    const std::string q =
        o.contains("quality") && o["quality"].is_string() ? o["quality"].get<std::string>() : "";
    if (q == "alto" || q == "medio") {
        quality = q == "alto" ? Qualidade::Alta : Qualidade::Normal;
        fonte = "escolhida";
    } else if (q == "baixo" || q == "lite" || q == "mini") {
        quality = Qualidade::Leve;
        fonte = "escolhida " + q;
    } else if (opcoes.leve) {
        quality = Qualidade::Leve;
        fonte = "botao leve";
    } else {
        std::tie(quality, fonte) = qualidade_auto(este_aparelho());
    }
    const bool leve = quality == Qualidade::Leve;
    weapon::LEVE.store(leve);
    fx.leve = leve;
    p.tex_size = leve ? 256 : tex_size;
    {
        const float menor = std::min(view.screen_w, view.screen_h);
        const float m = std::isfinite(menor) ? std::max(1.0f, std::floor(menor)) : 1.0f;
        float mx = 1.0f, mn = 0.75f;
        if (quality == Qualidade::Leve) {
            mx = std::min(600 / m, 0.85f);
            mn = std::max(400 / m, 0.5f);
        } else if (quality == Qualidade::Normal) {
            mx = std::min(900 / m, 1.0f);
            mn = std::max(540 / m, 0.6f);
        } else {
            mn = std::max(720 / m, 0.75f);
        }
        mn = std::min(mn, mx);
        log("qualidade: {} ({}) | texturas {} | escala ({}, {})",
            nomes_qualidade[static_cast<size_t>(quality)], fonte, p.tex_size, f32(mn), f32(mx));
    }

    p.escape = s && s->match_mode == "escape";
    // Character, parts and team: the session's own online, else the link's and QZ_TIME.
    if (s) {
        p.chara = s->chara;
        p.parts = s->parts;
        p.team = s->team;
        log("partida online: modo {} | armas {} | extras {} | itens {} | personagem {} time {}",
            visivel(s->match_mode), lista(p.slots), lista(p.extras), lista(p.items),
            visivel(p.chara), p.team);
    } else {
        p.team = env("QZ_TIME")
                     .and_then([](const std::string& t) { return decimal<int32_t>(t); })
                     .value_or(0);
    }

    load_text = fmt::format("Carregando {}...", p.map);
    if (!carga.started || (carga.done && clock::mono() - *carga.done >= 0.25)) carga.inicio();

    auto [tx, rx] = chan<world::Resultado>();
    p.tx = std::move(tx);
    p.cache_dir = cache_dir;
    p.geracao = world::nova_geracao();
    match.espera(std::move(rx), p.rules);
    match.mapa = p.map;
    world::inicia(std::move(p));
}

void Partida::espera(Receiver<world::Resultado> rx, sala::Regras room) {
    rules = std::move(room);
    loaded.reset();
    chegando.reset();
    quebras.clear();
    world_rx = std::move(rx);
    load_error.reset();
}

bool Partida::recebe() {
    if (!world_rx) return false;
    auto r = world_rx.try_recv();
    if (!r && !world_rx.disconnected()) return false;
    world_rx.close();
    if (r && *r) {
        chegando = std::move(**r);
        subindo = {};
        regras = sala::fisica(rules);
        quebras.assign(chegando->scene.brks.size(), 0);
        return true;
    }
    // A loader that ended without a result (a thread of it could not start, or it was stopped)
    // is a failed load too: waiting on would show the loading screen for ever.
    load_error = r ? fmt::format("Erro na carga: {}", visivel(r->error()))
                   : std::string("Erro na carga: o carregador parou sem resultado");
    log(*load_error);
    if (contract) {
        contract->finish_msg = *load_error;
        contract->finish_at = clock::mono() + 4.0;
    }
    return false;
}

bool App::recebe_mundo(gfx::Gpu& gpu) {
    match.recebe();
    if (!match.chegando) return false;
    // Half a phone's frame: the loading screen and the frame's own work keep the rest.
    constexpr double orcamento = 0.008;
    if (!gpu.sobe_parte(subida(match.chegando.get()), match.subindo, orcamento)) return false;
    mundo_pronto();
    renova_hud();
    return true;
}

} // namespace qz::app
