#include "support/content.h"

#include <cstdlib>

#include "base/json.h"
#include "support/tmpdir.h"

namespace qz::test {

Bytes conteudo(const std::string& nome) {
    const char* build = std::getenv("QZ_TEST_BUILD");
    if (!build) return {};
    const std::string raiz = std::string(build) + "/content/";
    const Json indice = Json::parse(read_file(raiz + "indice.json"), nullptr, false);
    if (!indice.is_object() || !indice.contains(nome)) return {};
    const std::string s = read_file(raiz + indice.at(nome).at("rel").get<std::string>());
    return Bytes(s.begin(), s.end());
}

} // namespace qz::test
