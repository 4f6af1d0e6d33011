/*
 * Looks the path up in the environment at each call, so nothing is cached between reads.
 */
#include "wave_output.hpp"

#include <cstdlib>

namespace openal_test {

std::string wave_output_path() {
    const char* path = std::getenv("CORVANE_WAVE_FILE");
    return path != nullptr ? path : "";
}

std::optional<wave_file> read_wave_output() { return read_wave_file(wave_output_path()); }

}  // namespace openal_test
