// The glTF-binary container: the file split into its JSON document and its binary chunk, one
// accessor read as floats, and an embedded image decoded and brought to power-of-two sides.
// Pure functions over bytes; any thread. Supports one binary buffer inside the file, images in
// buffer views and sparse accessors; builds no model (the callers do).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/json.h"
#include "base/res.h"
#include "content/img.h"

namespace qz::glb {

// An opened file. `bin` views the bytes handed to `abre`: they must outlive it.
struct Arquivo {
    Json doc;            // object keys in file order
    ByteView bin;        // empty when the file has no complete second chunk
    uint32_t versao = 0; // the header's container version (2 for glTF 2.0, 1 for glTF 1.0)
};

// "nao e' glb", "glb cortado" or the JSON reader's message.
Res<Arquivo> abre(ByteView file);

struct Valores {
    std::vector<float> v; // component after component, element after element
    uint32_t comps = 0;   // components per element
};

// Accessor `index` of `doc` over `bin`: "tipo {}", "accessor sem bufferView",
// "componentType {} desconhecido" or "accessor fora do buffer". Every element is checked to lie
// inside `bin` before anything is allocated. Integer components marked "normalized" come as
// fractions (unsigned /255, /65535; signed max(c / 127, -1), max(c / 32767, -1)). A "sparse"
// accessor starts from its buffer view (zeros without one) and takes the listed elements from
// its own indices and values, each bound-checked the same way: "sparse invalido" when its count
// exceeds the accessor's, an index reaches the count or its index type is not an unsigned
// integer type.
Res<Valores> acc(const Json& doc, ByteView bin, uint64_t index);

// The image in `bytes` (PNG, JPEG or WebP, measured before decoding) with each side brought
// down to a power of two no larger than max(limit, 16), through a triangle filter; none when
// it does not decode.
// `nome` names the file in the decoder's warning line.
std::optional<scene::Img> img(ByteView bytes, uint32_t limit, std::string_view nome = {});

} // namespace qz::glb
