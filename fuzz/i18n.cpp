// The translation dictionary as the dictionary loader reads it, and the translator over it:
// the document's entries, exact texts and "{}" patterns, then the input's text translated
// through the process-wide dictionary. Input: the text, a NUL, the dictionary document.
#include "ui/i18n.h"
#include "fuzz.h"

namespace qz::fuzz {

int i18n(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 2);
    const std::string_view texto = p[0];
    const std::string_view doc = p.size() > 1 ? p[1] : p[0];
    auto entradas =
        i18n::Dict::le(ByteView(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()));
    if (!entradas) return 0;
    i18n::Dict d = i18n::Dict::from_map("en", *entradas);
    (void)d.tr1(texto);
    // Each key with its holes filled is a text the interface would show.
    size_t n = 0;
    for (const auto& [k, v] : *entradas) {
        if (++n > 32) break;
        std::string cheio;
        for (size_t i = 0; i < k.size(); ++i) {
            if (k.compare(i, 2, "{}") == 0) {
                cheio += texto.substr(0, 8);
                ++i;
            } else {
                cheio += k[i];
            }
        }
        (void)d.tr1(cheio);
    }
    i18n::ativar(std::move(d));
    (void)i18n::tr(texto);
    return 0;
}

} // namespace qz::fuzz
