// The account file (conta.json) as start-up reads it from the data folder: the input is the
// file. What was read, written back, must read back the same.
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/settings.h"
#include "fuzz.h"
#include "store/conta.h"

namespace qz::fuzz {

int conta(const uint8_t* data, size_t size) {
    const std::string& pasta = pasta_temporaria();
    const std::string arq = pasta + "/conta.json";
    {
        std::ofstream f(arq, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const conta::Account a = conta::Account::load(pasta);
    if (a.dev.empty()) __builtin_trap();
    a.save(pasta);
    std::ifstream f(arq, std::ios::binary | std::ios::ate);
    const auto escrito = static_cast<size_t>(f.tellg());
    if (escrito <= settings::conta_max_bytes) {
        const conta::Account b = conta::Account::load(pasta);
        if (b.nick != a.nick || b.tok != a.tok || b.dev != a.dev) __builtin_trap();
    }
    ::unlink(arq.c_str());
    return 0;
}

} // namespace qz::fuzz
