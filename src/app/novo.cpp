#include <cstdlib>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/utf8.h"
#include "store/opcoes.h"
#include "ui/i18n.h"

namespace qz::app {
std::optional<std::string> env(const char* nome) {
    const char* v = std::getenv(nome);
    if (!v || !utf8_ok(v)) return std::nullopt;
    return std::string(v);
}

App::~App() = default;

std::unique_ptr<App> App::novo(const std::string& cache_dir, const std::string& map_name) {
    // Members whose construction starts a thread are built in the order the threads start.
    const std::string dir = cache_dir;
    // The account belongs to the data directory, beside the other files the session writes.
    conta::Account account = conta::Account::load(conta::pasta_dados(dir));
    carga::Carga carga = carga::Carga::nova(dir);
    toque::Lay lay;

    if (auto lang = env("QZ_LANG"); lang && !lang->empty() && *lang != "pt")
        i18n::carregar(dir, *lang);

    // Read as text, so that the document's size is that of the file.
    if (auto t = opcoes::le_arquivo(dir + "/toque_lay.json")) lay = toque::Lay::of(Json(*t));

    std::string chara = env("QZ_CHARA").value_or("");
    Json parts = nullptr;
    if (auto p = env("QZ_PARTS")) {
        if (auto d = json::le(*p)) parts = std::move(*d);
    }

    std::optional<text::Font> font = text::Font::load();
    audio::Audio audio = audio::Audio::novo(dir);
    telas::Telas telas = telas::Telas::nova(dir);
    opcoes::Opcoes opc = opcoes::Opcoes::le(dir);
    fx::Fx fx = fx::Fx::novo(dir, false);
    hud::Hud hud = hud::Hud::novo(dir);

    auto a = std::unique_ptr<App>(new App{
        .fx = std::move(fx),
        .online = std::nullopt,
        .hud = std::move(hud),
        .audio = std::move(audio),
        .carga = std::move(carga),
        .chara_env = std::move(chara),
        .parts_env = std::move(parts),
        .opcoes = std::move(opc),
        .cache_dir = dir,
        .map_name = map_name,
        .input = {},
        .account = std::move(account),
        .load_text = {},
        .font = std::move(font),
        .menus = {.telas = std::move(telas), .troca = troca::Troca::nova(dir)},
    });
    a->input.lay = std::move(lay);
    return a;
}

} // namespace qz::app
