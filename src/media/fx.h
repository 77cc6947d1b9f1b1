// The effects runtime: the effect database and textures that its loader thread sends, the
// procedural strip textures, and the effect instances of the match. Main thread; the loader
// owns its own asset store. Drawing is the renderer's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/chan.h"
#include "base/json.h"

namespace qz::fx {

// A decoded RGBA8 image (rows top first) and whether the renderer still has to upload it.
struct Imagem {
    uint32_t w = 0, h = 0;
    Bytes px;
    bool subir = true;
};

// What the effects loader sends: the parsed database, the weapon-effect rows and the
// textures by number.
struct Banco {
    Json doc;
};
struct WBanco {
    Json doc;
};
struct Textura {
    uint32_t n = 0;
    Imagem img;
};

struct Fx {
    Receiver<Banco> banco_rx;
    Receiver<WBanco> wbanco_rx;
    Receiver<Textura> tex_rx;
    std::vector<std::optional<Imagem>> imagens; // by texture number; absent until loaded
    bool leve = false;                          // light quality of the match

    // Starts the loader thread over `cache_dir` and builds the three procedural textures.
    static Fx novo(const std::string& cache_dir, bool leve);
};

// The procedural textures: the smoke strip (64x16), the tracer gradient (4x32) and one white
// pixel, all white with the alpha carrying the shape.
Imagem faixa();
Imagem gradiente();
Imagem branco();

} // namespace qz::fx
