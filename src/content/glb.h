// The glTF-binary container: the file split into its JSON document and its binary chunk, one
// accessor read as floats, and an embedded image decoded and brought to power-of-two sides.
// Pure functions over bytes; any thread. Supports one binary buffer inside the file, images in
// buffer views and accessors without sparse storage; builds no model (the callers do).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/json.h"
#include "base/res.h"
#include "content/img.h"

namespace qz::glb {

// An opened file. `bin` views the bytes handed to `abre`: they must outlive it.
struct Arquivo {
    Json doc;     // object keys in file order
    ByteView bin; // empty when the file has no complete second chunk
};

// "nao e' glb", "glb cortado" or the JSON reader's message.
Res<Arquivo> abre(ByteView file);

struct Valores {
    std::vector<float> v; // component after component, element after element
    uint32_t comps = 0;   // components per element
};

// Accessor `index` of `doc` over `bin`: "tipo {}", "accessor sem bufferView",
// "componentType {} desconhecido" or "accessor fora do buffer". Every element is checked to lie
// inside `bin` before anything is allocated.
Res<Valores> acc(const Json& doc, ByteView bin, uint64_t index);

// The image in `bytes` (PNG, JPEG or WebP, measured before decoding) with each side brought
// down to a power of two no larger than max(limit, 16), through a triangle filter; none when
// it does not decode.
std::optional<scene::Img> img(ByteView bytes, uint32_t limit);

} // namespace qz::glb
