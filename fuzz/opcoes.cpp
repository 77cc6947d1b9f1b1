// The options document (opcoes.json) as start-up reads it, its written form read back, and the
// effective option set built from it and the contract's options; the options window's edits
// on top. Input: the saved document, a NUL, the contract's "opts".
#include "store/opcoes.h"
#include "base/json.h"
#include "fuzz.h"

namespace qz::fuzz {

int opcoes(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 2);
    Json doc = documento(p, 0);
    Json opts = p.size() > 1 ? Json::parse(p[1], nullptr, false) : Json();
    if (opts.is_discarded()) opts = Json(std::string(p[1]));

    opcoes::Opcoes o = opcoes::Opcoes::of(doc);
    const Json escrito = o.json();
    (void)opcoes::Opcoes::of(escrito);
    const Json base = opcoes::efetivas(opts, o.web);
    opcoes::Janela j{base, o.toque};
    if (doc.is_object())
        for (const auto& [k, v] : doc.items())
            j.set(k, v);
    j.flip();
    opcoes::aplica(o, base, j, o.toque);
    (void)opcoes::obj(opts);
    (void)opcoes::qi(p[0]);
    return 0;
}

} // namespace qz::fuzz
