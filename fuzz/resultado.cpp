// The end of a match as the session reads it: the end message (the text before the first NUL
// byte) into a result, then the kept extra messages (the rest, cut at NUL bytes). The rows keep
// every entry and their display order, their nicks cut; the results screen draws each tab of it.
#include "base/json.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "fuzz.h"
#include "match/partida.h"
#include "match/tela.h"
#include "ui/hud.h"

namespace qz::fuzz {

int resultado(const uint8_t* data, size_t size) {
    const auto ps = partes(data, size, 17);
    if (ps.empty()) return 0;
    auto end = json::le(ps[0]);
    if (!end) return 0;
    std::vector<Json> extra;
    for (size_t i = 1; i < ps.size(); ++i)
        if (auto j = json::le(ps[i])) extra.push_back(std::move(*j));
    const auto r = partida::Resultado::com_extra(partida::Resultado::from_end(*end, "1", 1), extra,
                                                 "dm", "mapa01");
    const Json* ents = json::campo(*end, "ents");
    if (r.rows.size() != (ents && ents->is_array() ? ents->size() : 0)) __builtin_trap();
    for (size_t i = 1; i < r.rows.size(); ++i) {
        const auto &a = r.rows[i - 1], &b = r.rows[i];
        if (a.kills < b.kills || (a.kills == b.kills && a.deaths > b.deaths)) __builtin_trap();
    }
    if (extra.empty() && (r.rk || r.ev)) __builtin_trap();
    // Every nick is cut when it arrives: the screen lays each one out every frame.
    for (const auto& l : r.rows)
        if (utf8_inicio(l.nick, settings::nick_max_caracteres).size() != l.nick.size())
            __builtin_trap();
    for (const char* modo : {"dm", "ffa"}) {
        auto t = partida::Resultado::com_extra(r, extra, modo, "mapa01");
        for (uint32_t aba = 0; aba < 3; ++aba) {
            t.aba = aba;
            hud::Interface ui{.texts = {}, .hits = {}, .medir = [](std::string_view x, float z) {
                                  return z * static_cast<float>(x.size());
                              }};
            hud::Hud hud;
            hud.tex["/rml/namecards/3400001.png"] = {0, 1, 0};
            partida::resultado(ui, hud, t, size, "", 1280, 720);
            // Every tab has its header, band and button; rewards are cut where the screen ends.
            if (ui.hits.size() != 4 || hud.quads.size() > 400 || ui.texts.size() > 400)
                __builtin_trap();
        }
    }
    return 0;
}

} // namespace qz::fuzz
