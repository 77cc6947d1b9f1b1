// The harnesses of the fuzz programs: one function per parser of outside data, fed the same
// bytes that the core would read from the network, the cache or a file, and calling the same
// entry points. Each fuzz program wraps one of them (main.cpp); the regression test replays
// the kept inputs through all of them in the ordinary build. No harness touches the network.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/json_fwd.h"

namespace qz::chara {
struct CharaData;
}

namespace qz::fuzz {

// One input; the return value is libFuzzer's (always 0). A fault shows as a sanitizer report,
// an uncaught exception or a time-out, never as a value.
using Alvo = int (*)(const uint8_t* data, size_t size);

int qzm(const uint8_t* data, size_t size);
int imagem(const uint8_t* data, size_t size);
int cena(const uint8_t* data, size_t size);
int anim(const uint8_t* data, size_t size);
int catalogos(const uint8_t* data, size_t size);
int armas(const uint8_t* data, size_t size);
int i18n(const uint8_t* data, size_t size);
int contrato(const uint8_t* data, size_t size);
int dominios(const uint8_t* data, size_t size);
int url(const uint8_t* data, size_t size);
int opcoes(const uint8_t* data, size_t size);
int toque(const uint8_t* data, size_t size);
int http(const uint8_t* data, size_t size);
int modelos(const uint8_t* data, size_t size);
int quadro(const uint8_t* data, size_t size);
int mensagem(const uint8_t* data, size_t size);
int srly(const uint8_t* data, size_t size);
int conta(const uint8_t* data, size_t size);
int arsenal(const uint8_t* data, size_t size);
int sessao(const uint8_t* data, size_t size);
int remoto(const uint8_t* data, size_t size);
int wfx(const uint8_t* data, size_t size);
int wdrop(const uint8_t* data, size_t size);
int kit(const uint8_t* data, size_t size);
int tarde(const uint8_t* data, size_t size);
int resultado(const uint8_t* data, size_t size);
int chegada(const uint8_t* data, size_t size);
int acessorios(const uint8_t* data, size_t size);
int personagem(const uint8_t* data, size_t size);
int icone(const uint8_t* data, size_t size);
int paleta(const uint8_t* data, size_t size);
int efeitos(const uint8_t* data, size_t size);
int minfo(const uint8_t* data, size_t size);
int som(const uint8_t* data, size_t size);
int feed(const uint8_t* data, size_t size);
int locais(const uint8_t* data, size_t size);
int troca(const uint8_t* data, size_t size);

struct Harness {
    std::string_view nome; // also the folder name under corpus/ and regressions/
    Alvo alvo;
};

inline constexpr Harness harnesses[] = {
    {"qzm", qzm},
    {"imagem", imagem},
    {"cena", cena},
    {"anim", anim},
    {"catalogos", catalogos},
    {"armas", armas},
    {"i18n", i18n},
    {"contrato", contrato},
    {"dominios", dominios},
    {"url", url},
    {"opcoes", opcoes},
    {"toque", toque},
    {"http", http},
    {"modelos", modelos},
    {"quadro", quadro},
    {"mensagem", mensagem},
    {"srly", srly},
    {"conta", conta},
    {"arsenal", arsenal},
    {"sessao", sessao},
    {"remoto", remoto},
    {"wfx", wfx},
    {"wdrop", wdrop},
    {"tarde", tarde},
    {"kit", kit},
    {"resultado", resultado},
    {"chegada", chegada},
    {"acessorios", acessorios},
    {"personagem", personagem},
    {"icone", icone},
    {"paleta", paleta},
    {"efeitos", efeitos},
    {"minfo", minfo},
    {"som", som},
    {"feed", feed},
    {"locais", locais},
    {"troca", troca},
};

// The input as text (any bytes, not checked).
std::string_view texto(const uint8_t* data, size_t size);

// The input cut at NUL bytes into at most `max` pieces (the last one keeps any further NULs).
// JSON holds no raw NUL, so one input can carry several documents, each a seed of its own.
std::vector<std::string_view> partes(const uint8_t* data, size_t size, size_t max);

// Piece `i` of `partes` read as JSON; null when it is missing or not JSON.
Json documento(const std::vector<std::string_view>& p, size_t i);

// A file of the fuzz folder in the source tree (fixture files of the harnesses); empty when
// it cannot be read.
std::string arquivo(std::string_view relativo);

// A folder of this process's own under the system's temporary folder, made on first use.
const std::string& pasta_temporaria();

// An asset store's cache folder of this process's own that holds the fixture content the
// character, arms and weapon loaders ask for (dados/loja: the files under the names the store
// gives them), copied there on first use. Read by the store as a warm cache.
const std::string& loja();

// Runs `f` as a job of the pool that is asked to stop from its start, and waits for it: an asset
// store used inside serves what its cache holds and opens no connection (every download is
// refused as interrupted), so a loader runs on the fixture content alone.
void sem_rede(std::function<void()> f);

// Traps unless `m` is a model the renderer can take: every chunk within the bone palette and the
// skeleton, its material listed, whole vertices of finite numbers, whole triangles whose indices
// name its own vertices.
void confere_modelo(const chara::CharaData& m);

// Whether every component is a finite number.
bool finito(const glm::vec3& v);
bool finito(const glm::mat4& m);

} // namespace qz::fuzz
