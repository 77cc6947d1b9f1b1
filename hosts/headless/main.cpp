// The headless host: runs the core on an EGL drawable without a window, as the phone's host
// would, and writes screenshots. Exit status 0 after the scripted frames or the game's end,
// 1 when the core did not start, 2 on bad options.
#include <cstdio>
#include <string>
#include <vector>

#include "common/nucleo.h"
#include "headless/runner.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    qz::host::Roteiro r;
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(qz::host::uso, stdout);
        return 0;
    }
    if (auto e = qz::host::le_opcoes(args, r); !e.empty()) {
        std::fprintf(stderr, "qz_headless: %s\n%s", e.c_str(), qz::host::uso);
        return 2;
    }
    const auto res = qz::host::roda(qz::host::nucleo_real(), r);
    if (!res.iniciou) {
        std::fprintf(stderr, "qz_headless: o jogo nao iniciou (veja %s/jogo.log)\n",
                     r.dados.c_str());
        return 1;
    }
    std::printf("qz_headless: %lld quadros (GL ES %d)%s\n", static_cast<long long>(res.quadros),
                res.versao_gl, res.fim_do_nucleo ? ", fim do jogo" : "");
    for (const auto& f : res.fotos)
        std::printf("qz_headless: foto %s\n", f.c_str());
    if (!res.erro.empty()) {
        std::fprintf(stderr, "qz_headless: %s\n", res.erro.c_str());
        return 1;
    }
    return 0;
}
