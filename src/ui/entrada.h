// The match's small text overlays: the radio command menu, the chat entry with its on-screen
// keyboard, and the notice line (a short text shown over the match for a moment after it was
// set). Main thread. The 2D interface draws them and its taps drive them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/hud.h"

namespace qz::entrada {

// The dual-weapon toggle's notice when the second weapon has nothing to load.
inline constexpr const char* sem_municao_dupla = "Sem munição para a dupla.";

// The chat line's longest text, in characters.
inline constexpr size_t chat_max = 80;

// The chat entry being typed.
struct Chat {
    std::string text;   // UTF-8, at most `chat_max` characters
    bool team = false;  // to the own team only
    bool shift = false; // the next letter key types a capital
    bool sym = false;   // the keyboard shows its symbols page

    // Appends the printable characters of `t` while the text has room: characters below U+0020
    // and from U+007F to U+009F are skipped, and so is any past the 80th.
    void push(std::string_view t);
    // Removes the last character, if any.
    void apaga();
};

// One radio list: its title and its messages with each one's voice file number.
struct Radio {
    struct Msg {
        const char* text;
        uint8_t som;
    };
    const char* title;
    uint8_t n;
    std::array<Msg, 9> msgs;
};
extern const std::array<Radio, 3> radios;

// The message `n` (1-based) of list `c`, or null when either is out of range.
const Radio::Msg* radio_msg(int64_t c, int64_t n);

struct Entrada {
    std::optional<uint32_t> radio;    // the open radio menu's list; none while closed
    std::optional<Chat> chat;         // the open chat entry
    std::optional<double> last_radio; // monotonic instant of the last radio command sent
    // The notice with the monotonic instant it was set; it stays until replaced.
    std::optional<hud::Aviso> nota;

    // Shows the dual weapon's empty-ammunition notice from now on, replacing any earlier one.
    void aviso();
};

// The notice line's alpha at age `t` seconds: full until 0.5 s, fading to nothing at 0.8 s;
// none once it is past (or its age cannot be told).
std::optional<float> aviso_alfa(double t);

// The keyboard's character rows (0..3) of the letters and of the symbols page.
std::string_view teclas(uint32_t linha, bool sym);

} // namespace qz::entrada
