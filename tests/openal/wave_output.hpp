#pragma once
// Where this test's OpenAL output lands: CTest gives every OpenAL test its own
// wave-writer configuration (ALSOFT_CONF) and names the file in
// CORVANE_WAVE_FILE, so tests can run in parallel.
#include "wave_file.hpp"

#include <optional>
#include <string>

namespace openal_test {

std::string wave_output_path();
// The output as written so far (complete once the device has closed).
std::optional<wave_file> read_wave_output();

}  // namespace openal_test
