// A private copy of the fixture web server for a benchmark program, which runs outside CTest:
// web.py in a folder of its own with the generated content linked in, the test support pointed
// at it. Uses the target's QZ_PYTHON, QZ_SOURCE_DIR, QZ_OPENSSL and QZ_CONTENT_DIR definitions.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "support/web.h"

namespace qz::bench {

// One format call, not a chain of string additions: GCC 12 at -O2 reports a false array-bounds
// error inside the chain's moves.
inline std::string web_py(const std::string& cmd, const std::string& pasta) {
    return fmt::format("{} {}/tests/fixtures/web/web.py {} {}", QZ_PYTHON, QZ_SOURCE_DIR, cmd,
                       pasta);
}

// Starts the server in a fresh folder named after `nome`; the folder, or empty on failure.
inline std::string inicia_servidor(const std::string& nome) {
    namespace fs = std::filesystem;
    const std::string pasta =
        (fs::temp_directory_path() / (nome + "_" + std::to_string(::getpid()))).string();
    fs::create_directories(pasta);
    std::error_code ec;
    fs::create_directory_symlink(QZ_CONTENT_DIR, pasta + "/content", ec);
    ::setenv("QZ_TEST_BUILD", pasta.c_str(), 1);
    ::setenv("QZ_OPENSSL", QZ_OPENSSL, 1);
    if (std::system(web_py("start", pasta).c_str()) != 0) {
        fs::remove_all(pasta, ec);
        return {};
    }
    return pasta;
}

// Stops the server and removes its folder.
inline void para_servidor(const std::string& pasta) {
    if (pasta.empty()) return;
    std::system(web_py("stop", pasta).c_str());
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
}

// The server started in a folder named after `nome` and the test support's host on it, for as
// long as this lives; `erro` says why they are not there.
struct Servidor {
    std::string pasta;
    std::optional<test::Web> web;
    std::string erro;
    explicit Servidor(const std::string& nome) {
        pasta = inicia_servidor(nome);
        if (pasta.empty()) {
            erro = "fixture web server did not start";
            return;
        }
        try {
            web.emplace();
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    ~Servidor() { para_servidor(pasta); }
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;
};

} // namespace qz::bench
