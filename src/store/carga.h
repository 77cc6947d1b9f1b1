// The loading screen's record: the load-time estimate file, when the load started and ended,
// and the progress shown. Main thread. Drawing the screen is the interface pass's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz::carga {

struct Carga {
    std::string path;            // "carga_n.txt": asset count of the last completed load
    double start = 0;            // monotonic instant the screen started
    std::optional<double> done;  // when the load finished
    std::optional<double> saved; // when this load's estimate was taken (written or not)
    uint64_t tip = 0;
    float progress = 0.0f;
    float estimate = 1.0f;
    bool started = false;
    bool keep = false;

    static Carga nova(const std::string& cache_dir);
    // Starts the screen: reads the estimate, stamps the start and resets the progress.
    void inicio();
    // A world arrived after `pegos` fetches: once per load, while the screen is active, the count
    // becomes the next load's estimate when it is at least 20 (a smaller one says little about a
    // load). A failed write is ignored: the estimate only shapes the progress bar.
    void estimativa(uint32_t pegos);
};

// The display name of a mode and its special rule, as the loading screen shows it; empty when
// unknown. Empty for every mode until the loading screen's names are built.
std::string modo(std::string_view mode, std::string_view sp);

} // namespace qz::carga
