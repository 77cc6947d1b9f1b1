// The generated fixture content (<build>/content, written by tests/fixtures/content/gerar.py):
// a file's bytes by its logical name in the generator's indice.json.
#pragma once
#include <string>

#include "base/bytes.h"
#include "base/json.h"

namespace qz::test {

// Empty when the test runs outside CTest (no QZ_TEST_BUILD) or the name is unknown.
Bytes conteudo(const std::string& nome);

// The generator's index entry of `nome` (an object with at least "rel"; a sound's "hz", an Ogg
// fixture's "taxa", "canais", "n"); null like `conteudo`.
Json entrada(const std::string& nome);

// The path the fixture web server serves it under ("/static/...", "/a/<kind>/<16 hex>"), for
// scripting a fault on it; empty like `conteudo`.
std::string endereco(const std::string& nome);

} // namespace qz::test
