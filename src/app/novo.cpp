#include <cstdlib>

#include "app/app.h"
#include "base/clock.h"
#include "i18n.h"
#include "opcoes.h"

namespace qz::app {
namespace {

bool utf8_ok(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t minimo[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimo[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

} // namespace

std::optional<std::string> env(const char* nome) {
    const char* v = std::getenv(nome);
    if (!v || !utf8_ok(v)) return std::nullopt;
    return std::string(v);
}

std::unique_ptr<App> App::novo(const std::string& cache_dir, const std::string& map_name) {
    // Members whose construction starts a thread are built in the order the threads start.
    const std::string dir = cache_dir;
    conta::Account account = conta::Account::load(dir);
    carga::Carga carga = carga::Carga::nova(dir);
    toque::Lay lay;

    if (auto lang = env("QZ_LANG"); lang && !lang->empty() && *lang != "pt") i18n::carregar(dir, *lang);

    if (auto t = opcoes::le_arquivo(dir + "/toque_lay.json")) {
        Json doc = Json::parse(*t, nullptr, false);
        if (!doc.is_discarded()) lay = toque::Lay::of(doc);
    }

    std::string chara = env("QZ_CHARA").value_or("");
    Json parts = nullptr;
    if (auto p = env("QZ_PARTS")) {
        Json d = Json::parse(*p, nullptr, false);
        if (!d.is_discarded()) parts = std::move(d);
    }

    std::optional<text::Font> font = text::Font::load();
    audio::Audio audio = audio::Audio::novo(dir);
    telas::Telas telas = telas::Telas::nova(dir);
    opcoes::Opcoes opc = opcoes::Opcoes::le(dir);
    fx::Fx fx = fx::Fx::novo(dir, false);
    hud::Hud hud = hud::Hud::novo(dir);

    auto a = std::unique_ptr<App>(new App{
        .fx = std::move(fx),
        .troca = troca::Troca::nova(dir),
        .online = std::nullopt,
        .hud = std::move(hud),
        .audio = std::move(audio),
        .bomba = std::nullopt,
        .carga = std::move(carga),
        .chara_env = std::move(chara),
        .parts_env = std::move(parts),
        .hud_test = {},
        .opcoes = std::move(opc),
        .telas = std::move(telas),
        .cache_dir = dir,
        .map_name = map_name,
        .input = {},
        .typed = {},
        .account = std::move(account),
        .load_text = {},
        .contract = std::nullopt,
        .font = std::move(font),
    });
    a->input.lay = std::move(lay);
    return a;
}

} // namespace qz::app
