// Replays every kept input through its harness in the ordinary sanitizer build: the inputs
// that once crashed, hung or exhausted memory (regressions/<harness>/) and the seeds
// (corpus/<harness>/). A fault shows as a sanitizer report, an uncaught exception or the
// test's time-out; an input folder that names no harness is an error of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> entradas(const std::string& pasta) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(QZ_FUZZ_DIR) / pasta, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string le(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Replay : public testing::TestWithParam<qz::fuzz::Harness> {};

TEST_P(Replay, EveryKeptInputRunsThrough) {
    const auto h = GetParam();
    size_t n = 0;
    for (const char* tipo : {"regressions", "corpus"})
        for (const fs::path& p : entradas(std::string(tipo) + "/" + std::string(h.nome))) {
            SCOPED_TRACE(p.string());
            const std::string b = le(p);
            EXPECT_EQ(h.alvo(reinterpret_cast<const uint8_t*>(b.data()), b.size()), 0);
            ++n;
        }
    EXPECT_GT(n, 0u) << "no seed for harness " << h.nome;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(qz::fuzz::harnesses),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(Fuzz, EveryInputFolderNamesAHarness) {
    for (const char* tipo : {"regressions", "corpus"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(QZ_FUZZ_DIR) / tipo, ec)) {
            const std::string nome = e.path().filename().string();
            EXPECT_TRUE(std::ranges::any_of(qz::fuzz::harnesses,
                                            [&](const auto& h) { return h.nome == nome; }))
                << tipo << "/" << nome << " names no harness";
        }
    }
}

} // namespace
