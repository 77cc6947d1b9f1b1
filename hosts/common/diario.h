// The host's side of the data folder: where it lives, the host's own log (`anota`) and the
// one-line audio state (`som_estado`) written into it. Main thread only: `anota` reads, trims
// and rewrites the file without a lock.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::host {

// Host log file in the data folder (the core keeps "jogo.log" beside it) and the word every
// line starts with.
inline constexpr std::string_view diario_nome = "host.log";
inline constexpr std::string_view tag = "host: ";
// Characters (user-perceived) of earlier text the log keeps before the newest line.
inline constexpr size_t diario_max = 6000;
// Bytes read from the end of an oversized log: far more than 6000 characters can need, and a
// bound on what a damaged or hostile file costs.
inline constexpr uintmax_t diario_leitura_max = 1u << 20;

// The desktop's data folder: "$XDG_DATA_HOME/qz", else "$HOME/.local/share/qz", else "./qz".
std::filesystem::path dados_padrao();
// Creates `dir` and its "cache" folder with any missing parents; failures are ignored (the
// core reports what it cannot write later).
void prepara_dados(const std::filesystem::path& dir);

// Appends `linha` and a newline to the host log in `dados`, keeping only the last 6000
// characters of what was there; a missing or unreadable log starts empty, a failed write loses
// the line.
void anota(const std::filesystem::path& dados, std::string_view linha);

// The audio output as the host sees it. On the desktop there is no system audio session: the
// host keeps it in playback with mixing (the sound server always mixes), and the rate and the
// route come from the output devices.
struct Som {
    std::string categoria = "Playback"; // without a platform prefix
    uint64_t opcoes = 1;                // bit 1: mixes with other programs' audio
    std::string modo = "Default";
    bool outro = false;     // other audio playing
    bool silenciar = false; // hint that secondary audio should be silenced
    double volume = 1.0;
    double hz = 0;
    std::vector<std::string> rota; // output ports; empty when there is none
};
struct ErroSom {
    std::string dominio;
    int64_t codigo = 0;
};

// "cat=Playback op=1 modo=Default outro=false silenciar=false vol=1.00 hz=48000 rota=a+b",
// "rota=nenhuma" without outputs, then " ERRO <domain> <code>" when `erro` is given.
std::string som_estado(const Som& s, const std::optional<ErroSom>& erro = std::nullopt);

// Text made valid UTF-8: every invalid sequence becomes U+FFFD.
std::string utf8_valido(std::string_view s);

} // namespace qz::host
