// The JSON tree of the whole core (keeps object key order as read, with an index by name in
// big objects: base/json_mapa.h), the one reader of JSON from outside and the field readers
// every module uses. Headers include json_fwd.h; sources include this file. Any thread.
//
// Every JSON document from outside (network, cache, contract, catalogs, clip sets, layouts,
// dictionaries, the player's files) goes through `json::le` (or `json::le_sax`) before anything
// copies or walks it: a parsed tree takes about twenty times its text in memory, and copying,
// comparing or printing a tree recurses once per level, so a deep document would overflow a
// loader thread's stack.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/json_fwd.h"
#include "base/json_mapa.h"
#include "base/res.h"
#include "base/settings.h"

// The tree's own members are compiled once, in base/json.cpp, instead of in every source that
// uses them (a fifth of a big source's compile time under the sanitizers).
extern template class nlohmann::basic_json<qz::json::obj::Mapa>;

namespace qz::json {

struct Limites {
    size_t max_bytes = settings::json_max_bytes;
    uint32_t max_nivel = settings::json_max_nivel; // arrays and objects inside one another
    // The document holds a secret (a token, a ticket): a refusal names only the kind of fault
    // and the byte where the reader met it, never the text it had read.
    bool segredo = false;
};

// The document in `texto`. Errors: "json grande demais (<n> bytes, maximo <m>)",
// "json aninhado demais (mais de <m> niveis)", or the parser's own text; with `segredo`,
// "json invalido (<kind>, byte <n>)" instead of the parser's text.
Res<Json> le(std::string_view texto, const Limites& lim = {});
Res<Json> le(ByteView bytes, const Limites& lim = {});

// Where a read of a text failed: line and column, counted from 1 in bytes (a newline ends a
// line). Over the size cap it is the first byte past the cap; past the nesting cap, the bracket
// that went one level too deep.
struct Onde {
    size_t linha = 1, coluna = 1;
};
// As `le`, and on failure `onde` says where the reader stopped, for a message that points into
// a file a person edits.
Res<Json> le(std::string_view texto, const Limites& lim, Onde& onde);

// The same checks in front of a SAX consumer (a reader that builds no tree). The consumer's own
// refusals end the read too; their text is the consumer's to keep.
Res<void> le_sax(std::string_view texto, nlohmann::json_sax<Json>& sax, const Limites& lim = {});
Res<void> le_sax(ByteView bytes, nlohmann::json_sax<Json>& sax, const Limites& lim = {});

// --- Field readers: absent, null or of another type read as nothing ---
// The caller's fallback goes after them: `json::numero(o, "x").value_or(1)`.

// The member `k` of an object; nothing for a missing key or a value that is no object.
const Json* campo(const Json& o, std::string_view k);
// The same of an object that may be missing (null `o`: nothing).
const Json* campo(const Json* o, std::string_view k);
// The member `k` when it is a string.
const std::string* texto(const Json& o, std::string_view k);
const std::string* texto(const Json* o, std::string_view k);
// A finite number that fits a float; 1e39, infinities and NaN are no number.
std::optional<float> numero(const Json& v);
// A whole number in the signed 64-bit range (2.0 and 2^63 are not).
std::optional<int64_t> inteiro(const Json& v);
// A whole number of at least 0 in the unsigned 64-bit range.
std::optional<uint64_t> natural(const Json& v);
// The member `k` of `o` read as above.
std::optional<float> numero(const Json& o, std::string_view k);
std::optional<int64_t> inteiro(const Json& o, std::string_view k);
std::optional<uint64_t> natural(const Json& o, std::string_view k);
// The member `k` when it is true or false.
std::optional<bool> logico(const Json& o, std::string_view k);

// The keyed hash of the objects' index (base/json_mapa.h), for a table of names from outside
// kept beside a document: `std::unordered_map<std::string_view, V, json::HashNome>`.
struct HashNome {
    using is_transparent = void; // a view finds a key without making a string of it
    size_t operator()(std::string_view s) const noexcept { return obj::hash_nome(s); }
};

} // namespace qz::json
