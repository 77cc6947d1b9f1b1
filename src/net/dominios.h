// The list of the game's web domains and the active one: process-wide state behind one
// read-write lock, usable from any thread. Reads the stored "lista.json" and "ativo.txt";
// fetching, verifying and storing a newer signed list belongs to the synchronisation.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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
// Replaces the list (not the active domain) when the state belongs to the data folder `dir`
// (same path component by component); false, and nothing changed, otherwise.
bool troca_lista(const std::string& dir, Lista l);

// The host of an "https://" address without user information and port; nothing otherwise.
std::optional<std::string> host_de(std::string_view url);
// The first listed domain that `host` equals or is a subdomain of, in any ASCII letter case.
std::optional<std::string> dominio_de(std::string_view host, const std::vector<std::string>& ds);

// Resets the state to "never used" (tests only).
void reset_para_teste();

// --- Synchronisation with the signed copies served by the domains and mirrors ---
// (dominios_sync.cpp; runs on the caller's thread, one fetch job per candidate.)

// An Ed25519 public key.
using Chave = std::array<uint8_t, 32>;
// Exactly 64 hexadecimal digits (either letter case); nothing otherwise.
std::optional<Chave> chave_de(std::string_view hex);
// The list inside a fetched signed document ({"data": text, "sig": base64}) when the signature
// verifies with `chave` and the list passes every check; nothing otherwise.
std::optional<Lista> verifica_com(const Chave& chave, std::string_view corpo);
// Verifies `corpo` and, when its version is strictly above the one stored in `dir`, writes it
// to "lista.json" (temporary file and rename) and installs it in memory when the state belongs
// to the same folder. True when the list was written. Reading, comparing, writing and
// installing happen under the stored copy's lock, so of two concurrent calls the older list
// never lands over the newer one.
bool guarda_se_nova(const std::optional<std::string>& dir, const std::optional<std::string>& corpo);
// The lock of the stored copy, held by `init` and `guarda_se_nova` across reading the file and
// replacing it or the list in memory. Never taken while the state's read-write lock is held.
std::unique_lock<std::mutex> trava_copia();
// Brings the list of `dir` up to date from every candidate domain and mirror and settles the
// active domain. Blocks for up to about 7 s per pass (two passes at most).
void sincroniza(const std::string& dir);

// Test seams: the verification key (nothing: the built-in one), the fetch of one address
// (empty: HTTPS), and the length of each wait (zero: the built-in one).
using Busca = std::function<std::optional<std::string>(const std::string& url)>;
void chave_para_teste(std::optional<Chave> chave);
void busca_para_teste(Busca busca);
void espera_para_teste(std::chrono::milliseconds espera);

} // namespace qz::dominios
