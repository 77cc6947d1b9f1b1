// Making a view, attaching a kit, the weapon state of an action and the pickers of the older
// clip layout.
#include "sim/fp/fp.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/num.h"
#include "base/utf8.h"

namespace qz::fp {
namespace {

std::string minusculo(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The last '/'-separated component.
std::string_view ultimo(std::string_view s) {
    const auto p = s.rfind('/');
    return p == std::string_view::npos ? s : s.substr(p + 1);
}

// The first clip whose lower-cased name ends with "<class>/<cand>", else the first whose
// lower-cased name contains "/<cand>".
anim::ClipRef por_nome(std::span<const anim::ClipRef> clips, std::string_view classe,
                       std::string_view cand) {
    const std::string fim = minusculo(fmt::format("{}/{}", classe, cand));
    for (const auto& c : clips)
        if (c && minusculo(c->name).ends_with(fim)) return c;
    const std::string meio = minusculo(fmt::format("/{}", cand));
    for (const auto& c : clips)
        if (c && minusculo(c->name).find(meio) != std::string::npos) return c;
    return nullptr;
}

std::optional<std::pair<std::string, float>> le_dev() {
    const char* v = std::getenv("QZ_FP");
    if (!v || !utf8_ok(v)) return std::nullopt;
    const std::string_view s(v);
    const auto p = s.find(':');
    if (p == std::string_view::npos) return std::pair{std::string(s), 0.f};
    return std::pair{std::string(s.substr(0, p)), real<float>(s.substr(p + 1)).value_or(0.f)};
}

} // namespace

const Kit::Sons* Kit::som(std::string_view estado) const {
    for (const auto& [nome, s] : sounds)
        if (nome == estado) return &s;
    return nullptr;
}

std::string_view wstate(std::string_view a) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> t = {{
        {"bolt", "bolt"},
        {"fire", "fire"},
        {"fireB", "fire"},
        {"stab", "secondary"},
        {"ready", "ready"},
        {"extOn", "extOn"},
        {"extOff", "extOff"},
        {"change", "change"},
        {"master", "master"},
        {"reload", "reload"},
        {"fireBolt", "fireBolt"},
    }};
    for (const auto& [k, v] : t)
        if (k == a) return v;
    return "idle";
}

Clipes legacy_arms(const weapon::WStats& ws, std::span<const anim::ClipRef> clips) {
    const std::string& f = ws.anim_set;
    const bool arremesso = ws.class_ == "throw";
    std::vector<std::pair<std::string_view, std::vector<std::string>>> linhas = {
        {"idle", {"Common/AttackIdle.q8a"}},
        {"move", {"Common/Move_AttackIdle.q8a"}},
        {"fire", {}},
        {"stab", {"Common/Attack_Stab.q8a"}},
        {"fireB", {"Common/Attack_B.q8a"}},
        {"reload",
         {fmt::format("{}/Reload.q8a", f), fmt::format("{}/Reload_A.q8a", f),
          fmt::format("{}/Reload", f)}},
        {"change", {}},
        {"jump", {"Common/JumpStart_AttackIdle.q8a"}},
    };
    auto& fire = linhas[2].second;
    if (ws.melee)
        fire = {"Common/Attack_A.q8a"};
    else if (arremesso)
        fire = {"Common/AttackC.q8a"};
    else
        fire = {fmt::format("{}/Attack_Semi.q8a", f), fmt::format("{}/Attack.q8a", f),
                "Common/Attack.q8a"};
    const bool troca_propria = ws.class_ == "handgun" || ws.class_.starts_with("assultrifle");
    linhas[6].second = {troca_propria ? fmt::format("{}/Change.q8a", f)
                                      : std::string("Common/Change.q8a")};
    if (arremesso) linhas.push_back({"pin", {"Common/AttackA.q8a"}});

    Clipes r;
    for (const auto& [acao, cands] : linhas)
        for (const auto& c : cands)
            if (auto clip = por_nome(clips, ws.class_, c)) {
                r.emplace(std::string(acao), std::move(clip));
                break;
            }
    return r;
}

Clipes legacy_weapon(std::span<const anim::ClipRef> clips, bool female) {
    const std::array<std::pair<std::string_view, std::vector<std::string_view>>, 4> linhas = {{
        {"idle", {"idle.q8a", "idle_closed.q8a"}},
        {"fire", {"attack.q8a", "attack_closed.q8a"}},
        {"secondary", {"attack_chop.q8a"}},
        {"reload",
         {female ? "reload_closed_female_1pv.q8a" : "reload_closed_male_1pv.q8a", "reload.q8a",
          "reload_master_1pv.q8a", "reload_1pv.q8a"}},
    }};
    Clipes r;
    for (const auto& [estado, cands] : linhas) {
        anim::ClipRef achado;
        for (std::string_view c : cands) {
            for (const auto& clip : clips)
                if (clip && minusculo(ultimo(clip->name)) == c) {
                    achado = clip;
                    break;
                }
            if (achado) break;
        }
        if (achado) r.emplace(std::string(estado), std::move(achado));
    }
    return r;
}

Fp Fp::novo(const weapon::WStats& ws) {
    Fp v;
    v.dev = le_dev();
    v.fx = itens::fx();
    const uint32_t extra = ws.explosion ? v.fx.pentes : 0;
    v.mag = std::max<uint32_t>(ws.mag, 1);
    v.ammo = v.mag > UINT32_MAX - extra ? UINT32_MAX : v.mag + extra;
    v.reserve = ws.reserve;
    v.interval = std::isnan(ws.delay) ? 0.01f : std::max(ws.delay, 0.01f);
    v.auto_ = ws.auto_;
    v.ws = ws;
    return v;
}

Fp Fp::with_kit(Fp v, KitRef kit) {
    std::vector<std::string> nomes;
    if (kit)
        for (const auto& [estado, s] : kit->sounds)
            for (const auto& [t, nome] : s.second)
                nomes.push_back(nome);
    v.snd_names = std::move(nomes);
    v.kit = std::move(kit);
    return v;
}

} // namespace qz::fp
