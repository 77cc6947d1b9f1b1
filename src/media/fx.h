// The effects runtime: the effect database and the fitted textures that its loader thread sends,
// the procedural strip textures, and the effect instances of the match. Main thread; the loader
// thread owns its own asset store and shares only the three channels. Drawing is the renderer's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/chan.h"
#include "base/res.h"
#include "content/img.h"
#include "media/fx_db.h"

namespace qz::fx {

// A texture the runtime wants: its index in `Db::tex` and the definition's file name.
struct Pedido {
    uint32_t i = 0;
    std::string arquivo;
};
// The loader's answer: the picture fitted inside 256 x 256, or nothing when it could not be
// fetched or decoded, or its name was not one to ask the server for.
struct Resposta {
    uint32_t i = 0;
    std::optional<scene::Img> img;
};

struct Fx {
    Receiver<Res<Db>> db_rx; // exactly one message: the database or why there is none
    Sender<Pedido> pedidos;  // dropping it ends the loader
    Receiver<Resposta> respostas;
    std::vector<std::optional<scene::Img>> imagens; // by texture index; absent until loaded
    bool leve = false;                              // light quality of the match

    // Starts the loader thread over `cache_dir` and builds the three procedural textures.
    static Fx novo(const std::string& cache_dir, bool leve);
};

// The procedural textures: the smoke strip (64x16), the tracer gradient (4x32) and one white
// pixel, all white with the alpha carrying the shape.
scene::Img faixa();
scene::Img gradiente();
scene::Img branco();

// Whether a texture file name may go into a request to the server: a relative path of letters,
// digits, "_", "-" and "." segments joined by "/", none empty or "..", at most 128 bytes.
bool nome_seguro(std::string_view arquivo);

} // namespace qz::fx
