// The attachments the local player fitted, as a weapon load reads them: the weapon's column of
// the attachment catalog ("accessories.json", "wpn" by item number), then the mounts of the
// player's equipment record at that column (`weapon::accs`), fitted onto the fixture rifle with
// the fixture sight model (dados/) as the model loader fits them, in both qualities. Whatever
// the documents hold: at most one mount per slot, in slot order; every vertex of the fitted
// weapon finite and every index within its chunk. Input: the catalog, a NUL, the equipment
// record, a NUL, the weapon's item number (default 103070).
#include <cmath>
#include <string>

#include "base/json.h"
#include "content/qzm.h"
#include "content/weapon/model.h"
#include "fuzz.h"

namespace qz::fuzz {
namespace {

// The fixture models, read once: the rifle without its large part and the sight.
struct Modelos {
    std::optional<qzm::Qzm> arma, mira;
};

const Modelos& modelos() {
    static const Modelos m = [] {
        Modelos r;
        for (auto [nome, alvo] :
             {std::pair{"dados/arma_ak.qzm", &r.arma}, std::pair{"dados/mira.qzm", &r.mira}}) {
            const std::string b = arquivo(nome);
            if (auto q = qzm::parse(ByteView(reinterpret_cast<const uint8_t*>(b.data()), b.size())))
                *alvo = std::move(*q);
        }
        return r;
    }();
    return m;
}

} // namespace

int acessorios(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 3);
    auto cat = json::le(p[0]);
    if (!cat) return 0;
    const Json eu = p.size() > 1 ? json::le(p[1]).value_or(Json()) : Json();
    const std::string item = p.size() > 2 ? std::string(p[2]) : std::string("103070");

    const Json* wpn = json::campo(*cat, "wpn");
    const Json* col = wpn ? json::campo(*wpn, item) : nullptr;
    const auto coluna = col ? json::inteiro(*col) : std::nullopt;
    if (!coluna) return 0;
    const std::vector<weapon::AccMount> ms = weapon::accs(eu, *cat, *coluna);

    // One mount per slot at most, in slot order: only the first can be the front one.
    if (ms.size() > 3) __builtin_trap();
    for (size_t i = 1; i < ms.size(); ++i)
        if (ms[i].front) __builtin_trap();

    const Modelos& m = modelos();
    if (!m.arma || !m.mira) return 0;
    std::vector<weapon::Montado> acc;
    for (const weapon::AccMount& a : ms)
        acc.push_back({a, *m.mira});
    for (const bool leve : {false, true}) {
        const chara::CharaData cd = weapon::monta(*m.arma, {}, acc, leve);
        for (const chara::Chunk& c : cd.chunks) {
            const size_t nv = c.vertices.size() / chara::floats_vertice;
            if (c.vertices.size() % chara::floats_vertice || c.batch >= cd.batches.size())
                __builtin_trap();
            for (float f : c.vertices)
                if (!std::isfinite(f)) __builtin_trap();
            for (uint16_t i : c.indices)
                if (i >= nv) __builtin_trap();
        }
    }
    return 0;
}

} // namespace qz::fuzz
