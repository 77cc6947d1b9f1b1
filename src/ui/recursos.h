// What the HUD's resource thread makes and fetches: the generated discs and rings, the nick
// palette reader, the list of HUD pictures and the changes two of them get. Pure functions but
// for `carrega`, which runs on the resource thread and its workers (their stores, its channel) and
// never fails towards the game.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/chan.h"
#include "base/res.h"
#include "ui/hud.h"

namespace qz::hud {

inline constexpr uint32_t lado_disco = 128;

enum class Disco : uint8_t { Disc, Soft, Bg, Glow };

// A 128 x 128 white disc texture whose alpha follows the kind's profile.
Bytes disco(Disco tipo);
// The ring number of a thickness: round(clamp(t, 0.005, 0.5) 200), 1 to 100.
int numero_anel(float t);
// A 128 x 128 white ring, outer radius 64 pixels, 64 n / 200 pixels wide.
Bytes anel(int n);

// The nick palette: a JSON array of texts, each "#"s then a hexadecimal number whose low 24 bits
// are the colour (white for an entry that does not read). None for anything else, with why.
Res<std::vector<Cor>> paleta(ByteView bytes);

// The HUD pictures the resource thread fetches, in order, by key.
std::vector<std::string> figuras();
// The server path of a picture key: the key when it begins with "/", else under the HUD folder.
std::string caminho(std::string_view key);
// A picture with its colour dropped to white, alpha kept.
void embranquece(Bytes& px);
// 15 % of the picture's colour over 85 % of (255, 40, 40), alpha kept.
void avermelha(Bytes& px);

// The resource thread's work: white pixel, discs, icons (in that order), then the palette and the
// pictures; every finished image goes out through `tx`; a failed send (the receiver was dropped)
// or a stop of the calling job ends the work there. `fetches` makes a fetch, which gives a static
// file's bytes or an error (a store's in the game): one for the palette, then one for each of the
// `figuras_threads` workers that fetch the pictures at once (a hundred small files, each a round
// trip to the server), so each fetch is used on one thread only. The pictures go out as they
// arrive, in no fixed order; the red copy of the ally marker goes just before it.
using Busca = std::function<Res<Bytes>(std::string_view path)>;
using Buscas = std::function<Busca()>;
inline constexpr int figuras_threads = 4;
void carrega(const Sender<ImageMsg>& tx, const Buscas& fetches);

} // namespace qz::hud
