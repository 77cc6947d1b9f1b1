#include "platform/fontes.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <type_traits>

namespace qz::platform {
namespace {

struct Entrada {
    std::string_view nome; // as the phone's font service knows it
    const char* familia;   // installed family that stands in for it
    const char* estilo;    // fontconfig style
};

// Bold sans for the interface fonts, a Thai sans for the Thai fallback, and the widest
// symbol coverage installed for the symbol fallback.
constexpr std::array<Entrada, 6> tabela = {{
    {"Arial-BoldMT", "DejaVu Sans", "Bold"},
    {"Helvetica-Bold", "DejaVu Sans", "Bold"},
    {"ArialMT", "DejaVu Sans", "Book"},
    {"HelveticaNeue", "DejaVu Sans", "Book"},
    {"AppleSymbols", "DejaVu Sans", "Book"},
    {"Thonburi", "Loma", "Regular"},
}};

// One fontconfig configuration of our own, destroyed at exit so that leak checkers see a
// clean process; a look-up after that (a detached thread during exit) finds none.
// Constant-initialised and trivially destroyed, so look-ups during exit still find it; not on
// the heap, where it was lost (a leak report) when the library was unloaded.
std::mutex& mu() {
    static constinit std::mutex m;
    static_assert(std::is_trivially_destructible_v<std::mutex>);
    return m;
}

struct Config {
    FcConfig* c = nullptr;
    bool tentou = false;
    ~Config() {
        std::lock_guard lk(mu());
        if (c) FcConfigDestroy(c);
        c = nullptr;
        tentou = true;
    }
    FcConfig* get() {
        if (!tentou) {
            tentou = true;
            c = FcInitLoadConfigAndFonts();
        }
        return c;
    }
};
Config config;

} // namespace

std::optional<std::string> arquivo_fonte(std::string_view nome) {
    const Entrada* e = nullptr;
    for (const auto& t : tabela)
        if (t.nome == nome) e = &t;
    if (!e) return std::nullopt;

    std::lock_guard lk(mu());
    FcConfig* cfg = config.get();
    if (!cfg) return std::nullopt;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return std::nullopt;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(e->familia));
    FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(e->estilo));
    FcPatternAddDouble(pat, FC_SIZE, 12.0);
    FcConfigSubstitute(cfg, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* achou = FcFontMatch(cfg, pat, &res);
    FcPatternDestroy(pat);
    if (!achou) return std::nullopt;

    // fontconfig always offers its best match; only the family asked for will do, as another
    // one may lack the characters the name promises (a Latin font in place of the Thai one).
    std::optional<std::string> out;
    FcChar8* fam = nullptr;
    FcChar8* arq = nullptr;
    bool mesma = false;
    for (int i = 0; FcPatternGetString(achou, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(fam), e->familia) == 0) mesma = true;
    if (mesma && FcPatternGetString(achou, FC_FILE, 0, &arq) == FcResultMatch && arq)
        out = std::string(reinterpret_cast<const char*>(arq));
    FcPatternDestroy(achou);
    return out;
}

} // namespace qz::platform
