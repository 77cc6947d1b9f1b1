// The headless runner: drives the game view controller on an EGL drawable with a 60 Hz clock
// (simulated, or paced to real time), following a script of size changes, trips to the
// background, stalls, touches and screenshots. Used by the headless program and by tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/controlador.h"
#include "common/nucleo.h"

namespace qz::host {

struct ToqueRoteiro {
    int32_t fase = 0;
    uint64_t id = 1;
    double x = 0, y = 0; // points
};

// Frame numbers count the core's frame calls from 1; "before frame n" events happen on the
// tick that will make frame n.
struct Roteiro {
    Tamanho tamanho{1280, 720}; // points
    double escala = 1;
    int64_t quadros = 180; // frames to run (then the host closes the view)
    bool tempo_real = false;
    std::map<int64_t, Tamanho> redimensiona;     // before frame n: the view gets this size
    std::map<int64_t, int64_t> fundo;            // after frame n: background for m ticks
    std::map<int64_t, double> atrasos;           // before frame n: the tick comes s later
    std::multimap<int64_t, ToqueRoteiro> toques; // before frame n
    std::set<int64_t> fotos;                     // after frame n: PNG into `saida`
    std::filesystem::path saida = ".";
    std::filesystem::path dados;
    // Called after each frame with its number, while the game still runs (tests look at the
    // core's state there; the program sets none).
    std::function<void(int64_t)> depois;
};

struct Resultado {
    bool iniciou = false;       // the core started
    bool fim_do_nucleo = false; // the core ended the game (frame returned false)
    int64_t quadros = 0;
    int versao_gl = 0;
    std::vector<std::filesystem::path> fotos;
    std::string erro; // empty when the run went as scripted
};

Resultado roda(const Nucleo& nucleo, const Roteiro& r);

// Reads the headless program's options into `r`; an error text when they do not parse.
std::string le_opcoes(const std::vector<std::string>& args, Roteiro& r);
extern const char* const uso;

} // namespace qz::host
