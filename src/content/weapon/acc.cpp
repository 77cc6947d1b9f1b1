// The attachments the local player fitted: equipment slots to mounts through the attachment
// catalog's entries and placement table.
#include <array>
#include <string>

#include <fmt/format.h>

#include "base/log.h"
#include "content/weapon/model.h"
#include "ler.h"
#include "store/asset.h"

namespace qz::weapon {

Equipamento MEUS_ACC;

namespace {

constexpr std::array<std::string_view, 3> slots = {"AccF", "AccS", "AccT"};

// The attachment id a slot value names: a text up to its first ':', or a number's decimal text.
std::optional<std::string> id_de(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        return s.substr(0, s.find(':'));
    }
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

// The nine placement numbers of row `t` at `column`; each one that is missing or not a number
// keeps its default.
std::array<float, 9> colocacao(const Json& cat, uint64_t t, int64_t column) {
    std::array<float, 9> r = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    const Json* tab = ler::campo(cat, "tab");
    if (!tab || !tab->is_array() || t >= tab->size()) return r;
    const Json* v = ler::campo((*tab)[static_cast<size_t>(t)], std::to_string(column));
    if (!v || !v->is_array() || v->size() != r.size()) return r;
    for (size_t i = 0; i < r.size(); ++i)
        if (auto f = ler::numero(&(*v)[i])) r[i] = *f;
    return r;
}

} // namespace

std::vector<AccMount> accs(const Json& equip, const Json& cat, int64_t column) {
    std::vector<AccMount> r;
    const Json* lista = ler::campo(cat, "acc");
    for (std::string_view slot : slots) {
        const auto id = id_de(ler::campo(equip, slot));
        if (!id) continue;
        const Json* e = ler::campo(lista, *id);
        if (!e || !e->is_object() || !ler::igual(ler::campo(e, "slot"), slot)) continue;
        const auto t = ler::inteiro(ler::campo(e, "tab"));
        if (!t || *t < 0) continue;
        const Json* path = ler::campo(e, "path");
        if (!ler::e_texto(path)) continue;
        const auto n = colocacao(cat, static_cast<uint64_t>(*t), column);
        AccMount m;
        m.path = path->get<std::string>();
        if (const Json* s = ler::campo(e, "swap"); s && s->is_object())
            for (const auto& [k, v] : s->items())
                if (v.is_string()) m.swaps.emplace_back(k, v.get<std::string>());
        m.offset = {n[0], n[1], n[2]};
        m.rot = {n[3], n[4], n[5]};
        m.scale = {n[6], n[7], n[8]};
        m.front = slot == "AccF";
        r.push_back(std::move(m));
    }
    return r;
}

Res<chara::CharaData> WStats::load_eu(asset::Assets& a, uint32_t max_tex) const {
    std::vector<AccMount> pedidos;
    // Without the attachment catalog the weapon still loads, bare and silently: most weapons
    // carry no attachments and the catalog is optional content.
    if (auto b = a.get_static("/static/game/accessories.json"))
        if (auto doc = json::le(*b)) {
            // The lock covers only the reading of the player's record, never the downloads.
            pedidos = MEUS_ACC.com([&](std::optional<Json>& eu) {
                std::vector<AccMount> r;
                const auto col =
                    ler::inteiro(ler::campo(ler::campo(*doc, "wpn"), std::to_string(item)));
                if (col && eu) r = accs(*eu, *doc, *col);
                return r;
            });
        }
    if (!pedidos.empty()) {
        std::string l;
        for (const auto& m : pedidos)
            l += (l.empty() ? "" : ", ") + Json(m.path).dump();
        log("acessorios em {}: [{}]", visivel(name), l);
    }
    return load_acc(a, model, tex_swap, max_tex, pedidos);
}

} // namespace qz::weapon
