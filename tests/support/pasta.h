// A generated content folder under the build (<build>/content, <build>/content_grande) read
// straight from its files as a map load's sources, without the fixture web server. Test
// threads only.
#pragma once
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/json.h"
#include "scene/load.h"
#include "support/tmpdir.h"

namespace qz::test {

// The generated files by (kind, parameters) as the index lists them; what is not listed is a
// miss, as a 404 would be (the loader then tries its next address).
class Pasta {
  public:
    explicit Pasta(std::string_view pasta) {
        const char* b = std::getenv("QZ_TEST_BUILD");
        if (!b) return;
        raiz_ = fmt::format("{}/{}/", b, pasta);
        const Json ind = Json::parse(test::read_file(raiz_ + "indice.json"), nullptr, false);
        if (!ind.is_object()) return;
        for (const auto& [nome, e] : ind.items()) {
            if (!e.contains("kind") || !e.contains("rel")) continue;
            const std::string kind = e["kind"].get<std::string>();
            if (kind == "static") {
                estaticos_[fmt::format("/static/{}", nome.substr(nome.find(':') + 1))] =
                    e["rel"].get<std::string>();
                continue;
            }
            scene::Params ps;
            for (const auto& p : e["params"])
                ps.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
            arquivos_[chave(kind, ps)] = e["rel"].get<std::string>();
        }
    }
    bool vazia() const { return arquivos_.empty(); }

    scene::Fontes fontes() const {
        scene::Fontes f;
        f.get = fetch();
        f.estatico = [this](std::string_view n) -> Res<Bytes> {
            auto it = estaticos_.find(std::string(n));
            if (it == estaticos_.end()) return err("{}: 404", n);
            return le(it->second);
        };
        f.fonte = [this] { return fetch(); };
        return f;
    }

  private:
    static std::string chave(std::string_view kind, const scene::Params& ps) {
        std::string k(kind);
        for (const auto& [a, v] : ps)
            k += fmt::format("&{}={}", a, v);
        return k;
    }
    Res<Bytes> le(const std::string& rel) const {
        const std::string s = test::read_file(raiz_ + rel);
        return Bytes(s.begin(), s.end());
    }
    scene::Fetch fetch() const {
        return [this](std::string_view kind, const scene::Params& ps) -> Res<Bytes> {
            auto it = arquivos_.find(chave(kind, ps));
            if (it == arquivos_.end()) return err("{}: 404", kind);
            return le(it->second);
        };
    }

    std::string raiz_;
    std::map<std::string, std::string> arquivos_;
    std::map<std::string, std::string> estaticos_;
};

} // namespace qz::test
