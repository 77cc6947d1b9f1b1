// A fixture server as the test support finds and drives it (support/web.h, support/game.h): the
// state file the server writes once it listens, and plain HTTP to its control port on loopback.
// `nome` is the fixture's name ("web", "game"), which also names its folder and script. Test
// threads only; every failure throws with the fixture's name in its text.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qz::test::fixture {

// <QZ_TEST_BUILD>/fixture-<nome>/state.json, an object with every key of `chaves`.
Json estado(std::string_view nome, std::initializer_list<const char*> chaves);

// One request to the control port `port`; the answer's body, which must come with status 200.
std::string controle(std::string_view nome, int port, const std::string& method,
                     const std::string& path, std::string_view body);

// `s` escaped for a query.
std::string esc(std::string_view s);

} // namespace qz::test::fixture
