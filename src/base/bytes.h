// Raw bytes of a file or a download.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace qz {
using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
} // namespace qz
