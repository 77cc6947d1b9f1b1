/*
 * Supplies the HUD with its pictures and the nick palette. carrega drives it: it first sends the
 * images that are computed here (a white pixel, discs and icons), then loads the palette, and last
 * lets parallel workers fetch, decode and sometimes recolour each key that figuras lists. Every
 * picture leaves as an ImageMsg through one channel, and a failed send is the sign to stop. The
 * other functions work only on their arguments, so they can be called apart from that sequence.
 */
#include "ui/recursos.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "base/jobs.h"
#include "base/json.h"
#include "base/par.h"
#include "content/imagem.h"
#include "ui/icone.h"

namespace qz::hud {

namespace {

// Turns an alpha into a byte, cutting the fraction: 0.5 gives 127. Both ends are bounded before
// the cast, since converting a float out of range is undefined.
uint8_t byte_de(float a) {
    return static_cast<uint8_t>(std::min(std::trunc(255.0f * std::max(a, 0.0f)), 255.0f));
}

// The white image of a 128 x 128 profile: `alfa(d, edge)` per pixel, d the distance from the
// centre in radii, edge the disc's anti-aliased rim.
template <class F> Bytes branca_128(F alfa) {
    constexpr uint32_t L = lado_disco;
    // Every byte starts at 255 and the loop writes only the alpha, so even transparent pixels are
    // white and filtering at the rim brings in no dark fringe.
    Bytes px(size_t{L} * L * 4, 255);
    for (uint32_t y = 0; y < L; ++y)
        for (uint32_t x = 0; x < L; ++x) {
            // Measured from the pixel's middle, so the disc is symmetric about the point (64, 64).
            const float dx = static_cast<float>(x) + 0.5f - 64.0f;
            const float dy = static_cast<float>(y) + 0.5f - 64.0f;
            const float d = std::sqrt(dx * dx + dy * dy) / 64.0f;
            // A ramp one pixel wide across the rim: 1 from half a pixel inside the radius, 0.5 on
            // it, 0 from half a pixel outside.
            const float edge = std::clamp(64.0f * (1.0f - d) + 0.5f, 0.0f, 1.0f);
            px[(size_t{y} * L + x) * 4 + 3] = byte_de(alfa(d, edge));
        }
    return px;
}

// A hexadecimal number of 32 bits after an optional "+"; none for anything else.
std::optional<uint32_t> hex32(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * 16 + d;
        // Checked after each digit, which keeps v far below the limit of 64 bits however long the
        // text is. Leading zeros do no harm.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

} // namespace

Bytes disco(Disco tipo) {
    return branca_128([tipo](float d, float edge) {
        // The gradients of Bg and Glow reach their end at 0.99 of the radius and stay there. Bg
        // falls from 0.533 to 0.267, Glow from 0.533 to 0.2.
        const float m = std::min(d / 0.99f, 1.0f);
        switch (tipo) {
        case Disco::Disc:
            return edge;
        case Disco::Soft:
            return edge * std::clamp(1.0f - d, 0.0f, 1.0f);
        case Disco::Bg:
            return edge * std::clamp(0.533f - 0.266f * m, 0.0f, 1.0f);
        case Disco::Glow:
            return edge * std::clamp(0.533f - 0.333f * m, 0.0f, 1.0f);
        }
        return 0.0f;
    });
}

int numero_anel(float t) {
    // NaN reads as the thinnest ring.
    const float c = std::isnan(t) ? 0.005f : std::clamp(t, 0.005f, 0.5f);
    // The thickness in steps of 1/200 of the radius, from 1 to 100: 0.1 gives 20. Close
    // thicknesses share a number and thus the same image from anel.
    return static_cast<int>(std::lround(c * 200.0f));
}

Bytes anel(int n) {
    // This is the radius where the ring begins, not its thickness: n = 20 gives 0.9, a ring from
    // 57.6 to 64 pixels.
    const float largura = 1.0f - static_cast<float>(n) / 200.0f;
    return branca_128([largura](float d, float edge) {
        // The inner rim gets the same one-pixel ramp as the outer; their product leaves only the
        // band between them.
        const float inner = std::clamp(64.0f * (d - largura) + 0.5f, 0.0f, 1.0f);
        return edge * inner;
    });
}

// Reads a JSON list of hexadecimal colour texts. Bad JSON, a value that is not a list or an entry
// that is not text fails the whole palette; a text that is no number only costs its own entry.
Res<std::vector<Cor>> paleta(ByteView bytes) {
    auto j = json::le(bytes);
    if (!j) return err("paleta: {}", j.error());
    if (!j->is_array()) return err("paleta: nao e' uma lista");
    std::vector<Cor> r;
    r.reserve(j->size());
    for (const Json& e : *j) {
        if (!e.is_string()) return err("paleta: entrada que nao e' texto");
        std::string_view s = e.get_ref<const std::string&>();
        while (!s.empty() && s[0] == '#')
            s.remove_prefix(1);
        const auto v = hex32(s);
        if (!v) {
            // White holds the place, because nick styles refer to colours by index and skipping an
            // entry would shift those after it.
            r.push_back({1, 1, 1, 1});
            continue;
        }
        // Only the low 24 bits are read, as red, green, blue: "#ff8000" gives 1, about 0.5 and 0.
        // The alpha is fixed at 1.
        auto canal = [&](int desl) { return static_cast<float>((*v >> desl) & 255u) / 255.0f; };
        r.push_back({canal(16), canal(8), canal(0), 1});
    }
    return r;
}

// The keys to fetch. The drawing code looks pictures up by these same strings, so a key must match
// on both sides.
std::vector<std::string> figuras() {
    std::vector<std::string> r = {"oficial/T_HP.png",     "oficial/Ico_Bullet.png",
                                  "oficial/infinite.png", "oficial/fx/blood.png",
                                  "km/feed_bg.png",       "km/feed_hs.png"};
    for (int d = 0; d <= 9; ++d)
        for (const char* f : {"Num_W36", "Num_G18", "Num_W24"})
            r.push_back(fmt::format("oficial/{}/ss_{}.png", f, d));
    r.insert(r.end(), {"oficial/Num_G18/ss__.png", "oficial/Num_W24/ss_etc.png",
                       "km/loc_kill_message_01.png", "km/loc_kill_message_02.png",
                       "km/loc_kill_message_03.png", "km/marks.png"});
    // Runs to 10 because the goal counter uses ss_010 for its letter R.
    for (int c = 0; c <= 10; ++c)
        r.push_back(fmt::format("oficial/Ingame10_num02/ss_{:03}.png", c));
    r.emplace_back(atlas_hud);
    for (const char* n :
         {"mm_bg", "mm_me", "mm_ally", "mm_dead", "headgear", "plus", "minus", "c4_installed",
          "c4_available", "esc_options", "esc_report", "esc_exit", "esc_cancel"})
        r.push_back(fmt::format("oficial/{}.png", n));
    r.insert(r.end(), {"oficial/fx/score.png", "km/count_110.png", "km/mark_bg.png"});
    for (int d = 0; d <= 9; ++d)
        r.push_back(fmt::format("oficial/Num_R36/ss_{}.png", d));
    r.emplace_back("/static/v37/atlas/level_icon.png");
    for (int i = 0; i <= 8; ++i)
        for (const char* f : {"Frame_33", "Frame_34"})
            r.push_back(fmt::format("/rml/gen/gen_assets/{}/ss_{}.png", f, i));
    r.emplace_back("/rml/gen/gen_assets/4T_Progress01/ss_1.png");
    r.emplace_back("/rml/gen/gen_assets/Line_01/ss_0.png");
    return r;
}

// A key with a leading slash is already a full path; others lie under the HUD's folder, so
// "km/marks.png" becomes "/static/game/hud/km/marks.png".
std::string caminho(std::string_view key) {
    if (key.starts_with('/')) return std::string(key);
    return fmt::format("/static/game/hud/{}", key);
}

void embranquece(Bytes& px) {
    // The alpha is left alone, so the shape stays. The bound skips an incomplete last pixel.
    for (size_t i = 0; i + 3 < px.size(); i += 4)
        px[i] = px[i + 1] = px[i + 2] = 255;
}

void avermelha(Bytes& px) {
    // Lifts each channel to a base and adds 15% of its old value, so shading survives faintly:
    // white becomes (255, 72, 72) and black (216, 34, 34).
    auto f = [](float base, uint8_t v) {
        return static_cast<uint8_t>(
            std::min(std::trunc(base + 0.15f * static_cast<float>(v)), 255.0f));
    };
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        px[i] = f(216.75f, px[i]);
        px[i + 1] = f(34.0f, px[i + 1]);
        px[i + 2] = f(34.0f, px[i + 2]);
    }
}

void carrega(const Sender<ImageMsg>& tx, const Buscas& fetches) {
    // A HUD that was dropped (its game ended) takes nothing more, and a job asked to stop ends:
    // neither makes nor fetches the rest.
    if (!tx.send(ImageMsg{"gen:white", 1, 1, Bytes{255, 255, 255, 255}})) return;
    for (auto [k, t] : {std::pair{"gen:bg", Disco::Bg}, std::pair{"gen:glow", Disco::Glow},
                        std::pair{"gen:disc", Disco::Disc}, std::pair{"gen:soft", Disco::Soft}})
        if (jobs::parar() || !tx.send(ImageMsg{k, lado_disco, lado_disco, disco(t)})) return;
    for (std::string_view nome : nomes_icones)
        if (jobs::parar() ||
            !tx.send(ImageMsg{fmt::format("ico:{}", nome), lado_icone, lado_icone, icone(nome)}))
            return;
    // Without a source of fetches only the computed images are delivered.
    if (!fetches || jobs::parar()) return;

    {
        // Its store goes before the workers start, so that one of them takes its connection.
        const Busca fetch = fetches();
        // A palette that cannot be fetched or read is passed over, and the pictures still load.
        if (auto b = fetch("/static/game/nickpalette.json")) {
            if (auto p = paleta(*b)) NICK_PALETTE.define(std::move(*p));
        }
    }
    // Once a send fails no worker fetches another picture.
    std::atomic<bool> largado{false};
    const auto envia = [&](ImageMsg m) {
        if (!tx.send(std::move(m))) largado = true;
        // Reads the shared flag rather than this send's result, so a worker also learns of a
        // failure met by another.
        return !largado;
    };
    par(
        figuras(),
        [&] {
            // Runs fetches() for each worker function it builds, so workers do not share one fetch
            // object.
            return [&, fetch = fetches()](const std::string& k) {
                if (largado) return false;
                auto b = fetch(caminho(k));
                if (!b) return false;
                auto img = imagem::decode(*b, imagem::Limite{.max_w = 4096, .max_h = 4096});
                if (!img) return false;
                if (k == "oficial/infinite.png") embranquece(img->px);
                if (k == "oficial/mm_ally.png") {
                    // The red marker has no file of its own: it is made from a copy, since the
                    // ally picture itself is still sent below in its own colours.
                    Bytes red = img->px;
                    avermelha(red);
                    if (!envia(ImageMsg{"oficial/mm_red.png", img->w, img->h, std::move(red)}))
                        return false;
                }
                return envia(ImageMsg{k, img->w, img->h, std::move(img->px)});
            };
        },
        figuras_threads);
}

} // namespace qz::hud
