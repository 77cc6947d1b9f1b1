// The map loader over a stage document: entities and the class fix-up, props and their
// models, breakables with their states from the breakables catalog, the collision and shot
// grids, spawn points and textures, through the loader's own steps with the files served from
// memory: the fixture map's models and textures (dados/cena), the input's documents in place
// of the stage and the catalog, and the input's model for any prop the fixture lacks.
// Input: the stage document, a NUL, the breakables catalog, a NUL, a compressed model.
#include <filesystem>
#include <map>

#include "fuzz.h"
#include "scene/load.h"

namespace qz::fuzz {
namespace {

Bytes bytes_de(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Asset name ("mapas/teste/mundo.qzm") to its bytes; files are stored with "_" for "/".
const std::map<std::string, Bytes, std::less<>>& fixture() {
    static const auto m = [] {
        std::map<std::string, Bytes, std::less<>> out;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(std::string(QZ_FUZZ_DIR) + "/dados/cena", ec)) {
            const std::string nome = e.path().filename().string();
            out.emplace(nome, bytes_de(arquivo("dados/cena/" + nome)));
        }
        return out;
    }();
    return m;
}

const Bytes* fixo(std::string nome) {
    std::replace(nome.begin(), nome.end(), '/', '_');
    auto it = fixture().find(nome);
    return it == fixture().end() ? nullptr : &it->second;
}

} // namespace

int cena(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 3);
    const Bytes palco = bytes_de(p[0]);
    const Bytes* quebraveis = fixo("static_game_break_objs.json");
    const Bytes catalogo = p.size() > 1 ? bytes_de(p[1]) : (quebraveis ? *quebraveis : Bytes());
    const Bytes modelo = p.size() > 2 ? bytes_de(p[2]) : Bytes();

    // Shared read-only by the loader and its workers.
    const scene::Fetch get = [&](std::string_view kind, const scene::Params& ps) -> Res<Bytes> {
        if (kind == "stage") return palco;
        for (const auto& [k, v] : ps)
            if (k == "path") {
                if (const Bytes* b = fixo(v)) return *b;
                if (kind == "mesh" && !modelo.empty()) return modelo;
            }
        return err("{}: 404", kind);
    };
    scene::Fontes f;
    f.get = get;
    f.estatico = [&](std::string_view nome) -> Res<Bytes> {
        if (nome == "/static/game/break_objs.json") return catalogo;
        return err("{}: 404", nome);
    };
    f.fonte = [&] { return get; };
    auto sd = scene::load(f, "qzteste", 64);
    if (sd) {
        // The shots and state changes the match will ask of what was loaded.
        (void)sd->fire_walls({0, 1, 0}, {0, 0, 1});
        for (size_t i = 0; i < sd->brks.size() && i < 8; ++i)
            for (size_t s = 0; s < sd->brks[i].states.size() && s < 4; ++s)
                sd->brk_show(i, s);
    }
    return 0;
}

} // namespace qz::fuzz
