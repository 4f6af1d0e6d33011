/*
 * Creates a uniquely named directory on construction, writes and reads whole files for tests, and
 * deletes the tree on destruction.
 */
#include "scratch_directory.hpp"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

scratch_directory::scratch_directory() : scratch_directory(boost::filesystem::temp_directory_path()) {}

// unique_path puts a random hexadecimal digit in place of each %, which keeps tests running side
// by side apart.
scratch_directory::scratch_directory(const boost::filesystem::path& parent)
    : path_(parent / boost::filesystem::unique_path("corvane-test-%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(path_);
}

scratch_directory::~scratch_directory() { remove_all(); }

void scratch_directory::remove_all() {
    // With an error_code the removal reports failure without throwing, as the destructor needs. A
    // directory already gone is no error, so an early call is harmless.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

std::string scratch_directory::write(const std::string& name, const std::string& bytes) const {
    const std::string file = at(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file);
    return file;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
