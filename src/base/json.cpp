/*
 * Turns JSON text into a tree, or into events for a caller's consumer, under a size cap and a
 * nesting cap. The readers of both kinds meet in `corre`, which checks the size, then runs the
 * library's parser through `Teto`, a filter that counts open levels and records the parser's
 * error. The field readers then look into a finished tree and answer with an empty result instead
 * of throwing on a wrong type. The name hash stands apart from the reading: its only shared state
 * is one key, drawn on first use and constant for the rest of the process.
 */
#include "base/json.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

template class nlohmann::basic_json<qz::json::obj::Mapa>;

namespace qz::json {
namespace {

std::string grande(size_t n, size_t max) {
    return fmt::format("json grande demais ({} bytes, maximo {})", n, max);
}
std::string fundo(uint32_t max) {
    return fmt::format("json aninhado demais (mais de {} niveis)", max);
}
// A refusal of a document with a secret: the parser's text quotes what it had read last.
std::string sem_texto(int id, size_t byte) {
    // Error ids of nlohmann::json: 101 is a syntax error, 406 a number too large to store. Another
    // id is reported by its number alone.
    const char* tipo = id == 101 ? "sintaxe" : id == 406 ? "numero fora do alcance" : nullptr;
    if (tipo) return fmt::format("json invalido ({}, byte {})", tipo, byte);
    return fmt::format("json invalido (erro {}, byte {})", id, byte);
}

// Forwards every event to `S` and ends the read past the nesting cap, before the deeper level
// is built.
template <class S> struct Teto {
    S& s;
    uint32_t max;
    uint32_t nivel = 0;
    bool fundo = false;
    std::string erro;
    int erro_id = 0;
    size_t erro_byte = 0;

    bool null() { return s.null(); }
    bool boolean(bool v) { return s.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return s.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return s.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& t) {
        return s.number_float(v, t);
    }
    bool string(Json::string_t& v) { return s.string(v); }
    bool binary(Json::binary_t& v) { return s.binary(v); }
    bool key(Json::string_t& v) { return s.key(v); }
    bool desce() {
        // With `max` 2, the third bracket of "[[[" makes `nivel` 3: the event is not forwarded,
        // and the false returned makes the parser stop. `fundo` is what tells this stop from the
        // other failures afterwards.
        if (++nivel <= max) return true;
        fundo = true;
        return false;
    }
    bool start_object(std::size_t n) { return desce() && s.start_object(n); }
    bool end_object() {
        --nivel;
        return s.end_object();
    }
    bool start_array(std::size_t n) { return desce() && s.start_array(n); }
    bool end_array() {
        --nivel;
        return s.end_array();
    }
    bool parse_error(std::size_t at, const std::string& t, const nlohmann::detail::exception& e) {
        // Kept here before forwarding, because a tree builder created with exceptions off only
        // notes that it failed, and `corre` needs the text, id and byte for its answer.
        erro = e.what();
        erro_id = e.id;
        erro_byte = at;
        return s.parse_error(at, t, e);
    }
};

// The byte of the bracket that opens level `max` + 1, outside strings; the end when none does.
size_t fundo_em(std::string_view texto, uint32_t max) {
    uint32_t nivel = 0;
    bool cadeia = false, escape = false;
    for (size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (cadeia) {
            // The byte after a backslash is passed over, so an escaped quote does not end the
            // string and an escaped backslash does not escape what follows it.
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                cadeia = false;
        } else if (c == '"') {
            cadeia = true;
        } else if (c == '[' || c == '{') {
            if (++nivel > max) return i;
        } else if ((c == ']' || c == '}') && nivel > 0) {
            --nivel;
        }
    }
    return texto.size();
}

// `parou`, when given, receives the byte where the read stopped on failure.
template <class S>
Res<void> corre(std::string_view texto, S& sax, const Limites& lim, bool consumidor,
                size_t* parou = nullptr) {
    // Tested before any parsing, so an oversized document costs no tree memory.
    if (texto.size() > lim.max_bytes) {
        if (parou) *parou = lim.max_bytes;
        return err(grande(texto.size(), lim.max_bytes));
    }
    Teto<S> t{sax, lim.max_nivel};
    bool ok = false;
    // The parser counts the byte it failed on as read.
    const auto marca = [&] {
        // Turns the parser's count, which starts at 1, into an offset from 0. It stays 0 when no
        // parse error was recorded, as when a consumer ended the read itself.
        if (parou) *parou = t.erro_byte > 0 ? t.erro_byte - 1 : 0;
    };
    try {
        ok = Json::sax_parse(texto.begin(), texto.end(), &t);
    } catch (const Json::exception& e) { // the tree builder's own refusals
        marca();
        if (lim.segredo) return err(sem_texto(e.id, t.erro_byte));
        return err(e.what());
    }
    // Must come before the general failure checks: a stop by `Teto` leaves no parser text, so it
    // would otherwise be reported as plain invalid JSON, or as success to a consumer's caller.
    if (t.fundo) {
        if (parou) *parou = fundo_em(texto, lim.max_nivel);
        return err(fundo(lim.max_nivel));
    }
    if (!ok || !t.erro.empty()) marca();
    // For a consumer, success here means only that the caps held and no library exception escaped.
    // A syntax error or the consumer's own refusal also arrives as success, so the caller must
    // look at the consumer's state.
    if (consumidor) return {}; // the consumer saw every other failure and keeps its own text
    if (!t.erro.empty() && lim.segredo) return err(sem_texto(t.erro_id, t.erro_byte));
    if (!t.erro.empty()) return err(std::move(t.erro));
    if (!ok) return err("json invalido");
    return {};
}

std::string_view vista(ByteView b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The four-word state of SipHash-2-4: `bloco` mixes in one 64-bit word with two rounds, and
// `hash_nome` closes with four. The order of the steps inside a round is part of the algorithm.
struct Sip {
    uint64_t v0, v1, v2, v3;
    void ronda() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void bloco(uint64_t m) {
        v3 ^= m;
        ronda();
        ronda();
        v0 ^= m;
    }
};

// Reads `n` bytes, at most 8, lowest byte first whatever the machine's byte order; "AB" gives
// 0x4241 and `n` 0 gives 0. The cast to unsigned char keeps bytes from 0x80 up from spreading
// their sign over the higher bits.
uint64_t palavra_le(const char* p, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i)
        m |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return m;
}

// The process's key, drawn once; without a random source, the clock and an address.
struct Chave {
    uint64_t k0, k1;
};
const Chave& chave() {
    // A local static, so threads arriving together wait for one draw and see the same key. The key
    // must not change later: hashes already stored in an index would no longer match their names.
    static const Chave c = [] {
        try {
            std::random_device rd;
            const auto w = [&] { return uint64_t{rd()} << 32 | rd(); };
            return Chave{w(), w()};
        } catch (const std::exception&) {
            static int ancora;
            const auto t =
                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            return Chave{t, reinterpret_cast<uintptr_t>(&ancora) ^ (t << 17)};
        }
    }();
    return c;
}

} // namespace

namespace obj {

uint64_t hash_nome(std::string_view s, uint64_t k0, uint64_t k1) noexcept {
    Sip h{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
          k1 ^ 0x7465646279746573ull};
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8)
        h.bloco(palavra_le(p, 8));
    // The last block is mixed in even when no bytes are left over. A name of 10 bytes gives one
    // full block, then its last 2 bytes with the length 10 in the top byte, so names that differ
    // only in trailing zero bytes still give different blocks.
    h.bloco(palavra_le(p, n) | uint64_t{s.size() & 0xff} << 56);
    h.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        h.ronda();
    return h.v0 ^ h.v1 ^ h.v2 ^ h.v3;
}

uint64_t hash_nome(std::string_view s) noexcept {
    const Chave& c = chave();
    return hash_nome(s, c.k0, c.k1);
}

} // namespace obj

Res<Json> le(std::string_view texto, const Limites& lim) {
    Json out;
    // The false turns the builder's exceptions off for parse errors, so they come back through
    // `corre` as an error result.
    nlohmann::detail::json_sax_dom_parser<Json> dom(out, false);
    if (auto r = corre(texto, dom, lim, false); !r) return err(std::move(r.error()));
    if (out.is_discarded()) return err("json invalido");
    return out;
}

Res<Json> le(std::string_view texto, const Limites& lim, Onde& onde) {
    Json out;
    nlohmann::detail::json_sax_dom_parser<Json> dom(out, false);
    size_t parou = 0;
    auto r = corre(texto, dom, lim, false, &parou);
    if (r && !out.is_discarded()) return out;
    const std::string_view antes = texto.substr(0, std::min(parou, texto.size()));
    const size_t nl = antes.rfind('\n');
    onde.linha = 1 + static_cast<size_t>(std::ranges::count(antes, '\n'));
    onde.coluna = 1 + (nl == std::string_view::npos ? antes.size() : antes.size() - nl - 1);
    if (!r) return err(std::move(r.error()));
    return err("json invalido");
}

Res<Json> le(ByteView bytes, const Limites& lim) {
    return le(vista(bytes), lim);
}

Res<void> le_sax(std::string_view texto, nlohmann::json_sax<Json>& sax, const Limites& lim) {
    return corre(texto, sax, lim, true);
}

Res<void> le_sax(ByteView bytes, nlohmann::json_sax<Json>& sax, const Limites& lim) {
    return le_sax(vista(bytes), sax, lim);
}

// The pointer leads into `o` and copies nothing, so it is good only while `o` lives and that
// member is left in place. A member whose value is JSON null is found, and is not the same as a
// missing one.
const Json* campo(const Json& o, std::string_view k) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}

const Json* campo(const Json* o, std::string_view k) {
    return o ? campo(*o, k) : nullptr;
}

const std::string* texto(const Json& o, std::string_view k) {
    const Json* v = campo(o, k);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

const std::string* texto(const Json* o, std::string_view k) {
    return o ? texto(*o, k) : nullptr;
}

std::optional<float> numero(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // The range is tested while the value is still a double, because converting one outside
    // float's range is undefined behaviour.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(d);
}

std::optional<int64_t> inteiro(const Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    // The parser stores whole numbers without a minus sign as unsigned, so 5 goes through the
    // range test below and -5 returns here. 2^63 is one past the signed maximum and is refused
    // instead of wrapping to a negative.
    if (!v.is_number_unsigned()) return v.get<int64_t>();
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
}

std::optional<uint64_t> natural(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    // Trees built in code can hold a non-negative number as signed, so the sign of the value
    // decides here, not the stored type.
    if (v.is_number_integer() && v.get<int64_t>() >= 0)
        return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

std::optional<float> numero(const Json& o, std::string_view k) {
    const Json* v = campo(o, k);
    return v ? numero(*v) : std::nullopt;
}

std::optional<int64_t> inteiro(const Json& o, std::string_view k) {
    const Json* v = campo(o, k);
    return v ? inteiro(*v) : std::nullopt;
}

std::optional<uint64_t> natural(const Json& o, std::string_view k) {
    const Json* v = campo(o, k);
    return v ? natural(*v) : std::nullopt;
}

// A member that is false gives a filled optional, so testing the result as a bare condition asks
// whether the member exists as a boolean, not whether it is true.
std::optional<bool> logico(const Json& o, std::string_view k) {
    const Json* v = campo(o, k);
    return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

} // namespace qz::json
