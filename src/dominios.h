// The list of the game's web domains and the active one: process-wide state behind one
// read-write lock, usable from any thread. Reads the stored "lista.json" and "ativo.txt";
// fetching, verifying and storing a newer signed list belongs to the synchronisation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qz::dominios {

struct Lista {
    std::vector<std::string> d; // web domains in order of preference (at least one)
    std::string apk;            // download path of the Android package
    std::vector<std::string> m; // mirror addresses (whole https URLs)
    uint64_t v = 0;             // version; higher is newer
    uint64_t min = 0;           // carried along, not acted on

    static Lista padrao();
    bool operator==(const Lista&) const = default;
};

// Reading rules of the JSON form; nothing for an invalid document.
std::optional<Lista> lista_de(const Json& j);
// The compact stored form, keys in the order v, min, apk, d, m.
std::string texto(const Lista& l);
// "lista.json" in `dir`, parsed with lista_de; nothing when missing or invalid.
std::optional<Lista> le(const std::string& dir);

// Loads the stored list and active domain of `dir` (or the built-in list) and remembers `dir`.
void init(const std::string& dir);
std::string ativo();
Lista lista();
// The data directory remembered by init, if any.
std::optional<std::string> dir();
// Makes `host` the active domain (in memory).
void com(const std::string& host);
// Replaces the list and the active domain together (in memory).
void instala(Lista l, std::string ativo);

// The host of an "https://" address without user information and port; nothing otherwise.
std::optional<std::string> host_de(std::string_view url);
// The first listed domain that `host` equals or is a subdomain of, in any ASCII letter case.
std::optional<std::string> dominio_de(std::string_view host, const std::vector<std::string>& ds);

// Resets the state to "never used" (tests only).
void reset_para_teste();

} // namespace qz::dominios
