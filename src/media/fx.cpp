/*
 * Loads the effect database and textures on a thread of their own, and gives an Fx its starting
 * state. The thread sends the database, or why there is none, before it answers texture requests
 * one at a time. Fx::novo keeps the main side of the three channels and fills the first texture
 * slots with images computed here, so those slots need no request.
 */
#include "media/fx.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/jobs.h"
#include "base/json.h"
#include "base/log.h"
#include "content/imagem.h"
#include "store/asset.h"

namespace qz::fx {
namespace {

scene::Img branca(uint32_t w, uint32_t h) {
    return {w, h, Bytes(size_t{w} * h * 4, 255)};
}

void alfa(scene::Img& im, uint32_t x, uint32_t y, double a) {
    // Truncates rather than rounds: 0.65 becomes 165.
    im.px[(size_t{y} * im.w + x) * 4 + 3] = static_cast<uint8_t>(std::clamp(a, 0.0, 1.0) * 255.0);
}

constexpr std::string_view EFFECTS = "/static/game/fx/effects.json";
constexpr uint32_t LADO = 256; // the largest side a texture crosses the channel with

bool letra(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

std::optional<scene::Img> textura(asset::Assets& store, const std::string& arquivo) {
    // Checked before the name is joined to the request path.
    if (!nome_seguro(arquivo)) return std::nullopt;
    auto b = store.get_static("/static/game/fx/tex/" + arquivo);
    if (!b) return std::nullopt;
    // Measured before decoding: a small file that claims a huge picture is a missing texture.
    auto im = imagem::decode(*b, imagem::Limite{.max_w = 4096, .max_h = 4096, .nome = arquivo});
    if (!im) return std::nullopt;
    return imagem::cabe(std::move(*im), LADO);
}

// The error's text can quote the document; as a JSON string it stays one line.
void loga(const std::string& erro) {
    const std::string t = erro.starts_with(EFFECTS) ? erro : fmt::format("{}: {}", EFFECTS, erro);
    log("fx: {}", Json(t).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void carregador(const std::string& dir, const Sender<Res<Db>>& db_tx, Receiver<Pedido>& rx,
                const Sender<Resposta>& tx) {
    asset::Assets store(dir);
    {
        auto db = load_db(store);
        // Logged before the send, which moves the result away.
        if (!db) loga(db.error());
        db_tx.send(std::move(db));
    }
    // Ends when the `Fx` is dropped or the process ends; the short wait lets the end of the
    // process see it.
    while (!jobs::parar()) {
        auto p = rx.recv_timeout(std::chrono::milliseconds(200));
        if (!p) {
            // An empty result means either a timeout or a closed channel; only the closed channel
            // ends the thread.
            if (rx.disconnected()) return;
            continue;
        }
        // A failure is answered too, with no image, under the index that was asked for.
        tx.send(Resposta{p->i, textura(store, p->arquivo)});
    }
}

} // namespace

scene::Img faixa() {
    constexpr double pi = std::numbers::pi;
    scene::Img im = branca(64, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // Two sines of 5 and 3 whole cycles keep the strip seamless along x, between 0.3 and
            // 1.0. The second factor fades it across y, from 0.0625 on the outer rows to 0.9375 on
            // the middle two.
            double a =
                (std::sin(2 * pi * 5 * x / 64.0) * 0.35 * std::sin(2 * pi * 3 * x / 64.0 + 1.3) +
                 0.65) *
                (1 - std::fabs((y + 0.5) / 8.0 - 1));
            alfa(im, x, y, a);
        }
    return im;
}

scene::Img gradiente() {
    scene::Img im = branca(4, 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            alfa(im, x, y, 1 - std::fabs((y + 0.5) / 16.0 - 1));
    return im;
}

scene::Img branco() {
    return branca(1, 1);
}

bool nome_seguro(std::string_view arquivo) {
    if (arquivo.empty() || arquivo.size() > 128) return false;
    size_t i = 0;
    while (true) {
        // The last segment has no slash after it, so it ends at the size. "a/" leaves an empty
        // last segment and is refused.
        const size_t fim = std::min(arquivo.find('/', i), arquivo.size());
        const std::string_view seg = arquivo.substr(i, fim - i);
        if (seg.empty() || seg == ".." || !std::ranges::all_of(seg, letra)) return false;
        if (fim == arquivo.size()) return true;
        i = fim + 1;
    }
}

Fx Fx::novo(const std::string& cache_dir, bool leve) {
    Fx f;
    auto [dtx, drx] = chan<Res<Db>>();
    auto [ptx, prx] = chan<Pedido>();
    auto [rtx, rrx] = chan<Resposta>();
    f.db_rx = std::move(drx);
    f.pedidos = std::move(ptx);
    f.respostas = std::move(rrx);
    // Taken while rtx still holds the channel, since the thread's function takes rtx over below.
    auto desiste = rtx.sem_receptor();
    jobs::inicia(
        "fx",
        [dir = cache_dir, d = std::move(dtx), p = std::move(prx), r = std::move(rtx)]() mutable {
            carregador(dir, d, p, r);
        },
        std::move(desiste));
    // Slots 0, 1 and 2 pair with the three entries monta puts first in the texture list.
    f.imagens.push_back(faixa());
    f.imagens.push_back(gradiente());
    f.imagens.push_back(branco());
    // Marked as already asked for, as they have no file to fetch.
    f.pedidas.assign(3, 1);
    f.leve = leve;
    return f;
}

} // namespace qz::fx
