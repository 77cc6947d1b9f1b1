#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/json.h"
#include "fuzz.h"

#ifndef QZ_FUZZ_DIR
#error "QZ_FUZZ_DIR names the fuzz folder of the source tree"
#endif

namespace qz::fuzz {

std::string_view texto(const uint8_t* data, size_t size) {
    return size ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view();
}

std::vector<std::string_view> partes(const uint8_t* data, size_t size, size_t max) {
    std::vector<std::string_view> out;
    std::string_view s = texto(data, size);
    while (out.size() + 1 < max) {
        const size_t nul = s.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(s.substr(0, nul));
        s.remove_prefix(nul + 1);
    }
    out.push_back(s);
    return out;
}

Json documento(const std::vector<std::string_view>& p, size_t i) {
    if (i >= p.size()) return Json();
    Json j = Json::parse(p[i], nullptr, false);
    return j.is_discarded() ? Json() : j;
}

std::string arquivo(std::string_view relativo) {
    std::ifstream f(std::string(QZ_FUZZ_DIR) + "/" + std::string(relativo), std::ios::binary);
    if (!f) return {};
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {
// Never destroyed, so the clean-up at exit can still read it.
const std::string* g_pasta = nullptr;

void apaga_pasta() {
    std::error_code ec;
    std::filesystem::remove_all(*g_pasta, ec);
}
} // namespace

const std::string& pasta_temporaria() {
    static const bool feita = [] {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string modelo = (base / "qz_fuzz_XXXXXX").string();
        if (!::mkdtemp(modelo.data())) std::abort(); // nothing to fuzz without it
        g_pasta = new std::string(modelo);
        std::atexit(apaga_pasta);
        return true;
    }();
    (void)feita;
    return *g_pasta;
}

} // namespace qz::fuzz
