// The interface's main font for the benchmarks that lay out text: none, and the benchmark
// skipped with a reason, when it is missing.
#pragma once
#include <optional>
#include <utility>

#include <benchmark/benchmark.h>

#include "ui/text.h"

namespace qz::bench {

inline std::optional<text::Font> fonte_principal(benchmark::State& state) {
    auto bytes = text::ler("Arial-BoldMT");
    auto face = bytes ? text::Face::de(std::move(*bytes)) : std::nullopt;
    if (!face) {
        state.SkipWithError("sem a fonte principal");
        return std::nullopt;
    }
    return text::Font::com(std::move(*face));
}

} // namespace qz::bench
