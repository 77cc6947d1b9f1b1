/*
 * Gives each test a uniquely named scratch folder that goes away with its object, plus whole-file
 * reading and writing.
 */
#include "support/tmpdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qz::test {

TmpDir::TmpDir() {
    std::string tpl = (std::filesystem::temp_directory_path() / "qz-test-XXXXXX").string();
    // mkdtemp overwrites the six X in tpl's own buffer, so tpl then holds the real folder name.
    if (!::mkdtemp(tpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tpl;
}

TmpDir::~TmpDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

} // namespace qz::test
