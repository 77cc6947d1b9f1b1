/*
 * Looks up radio messages and keyboard rows in fixed tables, edits the chat text by whole UTF-8
 * characters, and stamps and fades the notice. Chat::push appends only well-formed characters,
 * which lets Chat::apaga find the last one from its bytes alone. Entrada::aviso records a start
 * instant and aviso_alfa maps an age to an opacity, so a notice fades out without being cleared.
 */
#include "ui/entrada.h"

#include <algorithm>

#include "base/clock.h"
#include "base/utf8.h"

namespace qz::entrada {

// A list of eight pads its ninth slot with an empty entry, which radio_msg keeps out of reach by
// checking against `n`. Voice numbers can skip: the third message of the first list has number 4.
const std::array<Radio, 3> radios = {{
    {"Mensagem de time",
     8,
     {{{"Belo tiro!", 1},
       {"Isso aí!", 2},
       {"Me dê cobertura", 4},
       {"Se posicione", 5},
       {"Mantenha essa posição", 6},
       {"Reagrupar time", 7},
       {"Me siga", 8},
       {"Me atingiram. Preciso de ajuda", 9},
       {"", 0}}}},
    {"Pedido",
     8,
     {{{"Ponto A", 1},
       {"Ponto B", 2},
       {"Vai vai vai", 3},
       {"Recuar time", 4},
       {"Fiquem juntos", 5},
       {"Fiquem posicionados", 6},
       {"Ataque a frente", 7},
       {"Estou aqui time", 8},
       {"", 0}}}},
    {"Resposta",
     9,
     {{{"Afirmativo", 1},
       {"Inimigo avistado", 3},
       {"Preciso de reforço", 4},
       {"Setor limpo", 5},
       {"Estou em posição", 6},
       {"Estou aqui", 7},
       {"Saia daí, vai explodir!", 8},
       {"Negativo", 9},
       {"Inimigo abatido", 10}}}},
}};

const Radio::Msg* radio_msg(int64_t c, int64_t n) {
    if (c < 0 || c > 2) return nullptr;
    const Radio& r = radios[static_cast<size_t>(c)];
    if (n < 1 || n > r.n) return nullptr;
    return &r.msgs[static_cast<size_t>(n - 1)];
}

namespace {

size_t caracteres(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        (void)utf8_passo(s, i);
        ++n;
    }
    return n;
}

} // namespace

void Chat::push(std::string_view t) {
    size_t n = caracteres(text);
    for (size_t i = 0; i < t.size();) {
        const size_t de = i;
        const char32_t c = utf8_passo(t, i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        // Tested after the skip above, so control characters use no room; `n` never falls, so
        // nothing later could fit.
        if (n >= chat_max) break;
        // A malformed byte is written as the replacement character it reads as.
        if (c == 0xFFFD && !utf8_ok(t.substr(de, i - de)))
            text += "\xEF\xBF\xBD";
        else
            text.append(t.substr(de, i - de));
        ++n;
    }
}

void Chat::apaga() {
    if (text.empty()) return;
    // For "é" (C3 A9) this starts at A9, steps back to C3 and erases both.
    size_t i = text.size() - 1;
    // Back to the byte that starts the last character.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;
    text.erase(i);
}

void Entrada::aviso() {
    nota = hud::Aviso{.text = sem_municao_dupla, .at = clock::mono()};
}

std::optional<float> aviso_alfa(double t) {
    // Negated so that a NaN age also gives none. At 0.65 the result is 1 - 0.15 / 0.3 = 0.5; a
    // negative age clamps to 1.
    if (!(t <= 0.8)) return std::nullopt;
    return static_cast<float>(std::clamp(1.0 - (t - 0.5) / 0.3, 0.0, 1.0));
}

std::string_view teclas(uint32_t linha, bool sym) {
    static constexpr std::string_view letras[4] = {"1234567890", "qwertyuiop", "asdfghjkl",
                                                   "zxcvbnm"};
    static constexpr std::string_view simbolos[4] = {"1234567890", "@#$%&-+()/", "*\"':;!?,._",
                                                     "=<>[]{}~^|"};
    return linha < 4 ? (sym ? simbolos : letras)[linha] : std::string_view{};
}

} // namespace qz::entrada
