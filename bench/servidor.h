// A private copy of the fixture web server for a benchmark program, which runs outside CTest:
// web.py in a folder of its own with the generated content linked in, the test support pointed
// at it. Uses the target's QZ_PYTHON, QZ_SOURCE_DIR, QZ_OPENSSL and QZ_CONTENT_DIR definitions.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qz::bench {

inline std::string web_py(const std::string& cmd, const std::string& pasta) {
    return std::string(QZ_PYTHON) + " " + QZ_SOURCE_DIR + "/tests/fixtures/web/web.py " + cmd +
           " " + pasta;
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

} // namespace qz::bench
