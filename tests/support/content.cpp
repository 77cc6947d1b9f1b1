/*
 * Finds generated fixture files by logical name: each call reads and parses the index under
 * QZ_TEST_BUILD afresh, and the entry's relative path then leads to the bytes or becomes a server
 * path. An unset variable or unknown name gives an empty result.
 */
#include "support/content.h"

#include <cstdlib>

#include "base/json.h"
#include "support/tmpdir.h"

namespace qz::test {

namespace {

std::string raiz() {
    const char* build = std::getenv("QZ_TEST_BUILD");
    return build ? std::string(build) + "/content/" : std::string();
}

// The relative path of `nome` in the generator's index, or empty.
std::string relativo(const std::string& nome) {
    const Json e = entrada(nome);
    return e.is_object() ? e.at("rel").get<std::string>() : std::string();
}

} // namespace

Json entrada(const std::string& nome) {
    if (raiz().empty()) return {};
    // With exceptions off, malformed text parses to a discarded value, which the object check
    // turns away.
    const Json indice = Json::parse(read_file(raiz() + "indice.json"), nullptr, false);
    if (!indice.is_object() || !indice.contains(nome)) return {};
    return indice.at(nome);
}

Bytes conteudo(const std::string& nome) {
    const std::string rel = relativo(nome);
    if (rel.empty()) return {};
    const std::string s = read_file(raiz() + rel);
    return Bytes(s.begin(), s.end());
}

std::string endereco(const std::string& nome) {
    const std::string rel = relativo(nome);
    return rel.empty() ? std::string() : "/" + rel;
}

} // namespace qz::test
