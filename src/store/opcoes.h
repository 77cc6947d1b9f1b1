// The player's options: the saved document opcoes.json (`Opcoes`), the effective web option
// set built from defaults, the match contract and the saved overrides, and the model of the
// in-match options window (`Janela`). Main thread. Does not draw the window or route its taps.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/arquivo.h"
#include "base/json.h"
#include "base/settings.h"

namespace qz::opcoes {

// Index of the default map in the built-in map list (settings::mapas); 0 when the list does
// not hold it.
constexpr uint32_t mapa_padrao() {
    for (uint32_t i = 0; i < settings::mapas.size(); ++i)
        if (settings::mapas[i] == settings::mapa_padrao) return i;
    return 0;
}

// Saved settings of this device; one in the App, read at start, saved when a field changes.
struct Opcoes {
    Json web;            // overrides of the web option set (an object when written to)
    Json toque;          // overrides of the touch settings ("sens", "adsSens", "scopeSens")
    uint32_t mapa_n = 0; // index into settings::mapas
    float sens = 1.0f;
    bool leve = false; // low-quality flag
    bool fps30 = false;
    std::optional<bool> mao; // true: left hand; unset: follow the web option "leftHand"

    // Reads opcoes.json in `dir`; anything unreadable or of the wrong type gives defaults.
    static Opcoes le(const std::string& dir);
    // Builds the options from a parsed document (the reading rules of `le`).
    static Opcoes of(const Json& doc);
    // The document as written: keys in their fixed order.
    Json json() const;
    // Writes opcoes.json in `dir` through a temporary file and a rename; errors are ignored.
    void save(const std::string& dir) const;
};

// The web option set with every key at its default, in the document's order.
Json padrao();

// The effective web option set: defaults, then the contract's "opts", then the saved web
// overrides (each read with `obj`); "fov" and "sens" made numbers in range.
Json efetivas(const Json& contrato_opts, const Json& salvas);

// Quality index 0..3 of a quality key ("auto", "alto", "medio", "lite"/"mini"/"baixo").
uint32_t qi(std::string_view q);
// Key and label of quality index i (0..3).
std::string_view qualidade_chave(uint32_t i);
std::string_view qualidade_nome(uint32_t i);

// An object as a copy; a text holding a JSON object parsed; anything else null.
Json obj(const Json& v);

// The open options window: the web option object and the touch settings being edited.
struct Janela {
    Json web;
    Json toque;
    int64_t aba = 0;     // the selected tab
    int32_t rolagem = 0; // scroll position of the controls tab, 0..15

    // Stores `v` under `key` in the edited web object, then normalises the numeric options.
    void set(std::string_view key, Json v);
    // Toggles "leftHand" (missing or not a boolean gives true).
    void flip();
};

// The options-window apply step on the saved document: keeps the web keys that differ from
// `base` (the effective set before the change), the hand and the quality, and the touch
// sensitivities that differ from the effective touch settings `touch_eff`.
void aplica(Opcoes& o, const Json& base, const Janela& j, const Json& touch_eff);

// The player's files: written through the one durable write (arquivo::grava), so a crash
// mid-write leaves the previous file whole, with `modo` (arquivo::segredo for a file that holds
// a secret); errors are ignored.
void grava(const std::string& path, std::string_view text, mode_t modo = arquivo::comum);

// Reads a whole player's file of at most settings::arquivo_local_max bytes; nothing when it
// cannot be read or is larger.
std::optional<std::string> le_arquivo(const std::string& path);

} // namespace qz::opcoes
