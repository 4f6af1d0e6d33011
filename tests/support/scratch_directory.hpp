#pragma once
// A directory of one test's own under the system's temporary directory,
// removed with everything in it when the object goes.
#include <boost/filesystem/path.hpp>

#include <string>

namespace test_support {

class scratch_directory {
public:
    scratch_directory();
    // One under parent instead, e.g. on the file system of the build tree.
    explicit scratch_directory(const boost::filesystem::path& parent);
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The path of an entry in the directory, as text.
    std::string at(const std::string& name) const { return (path_ / name).string(); }
    boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Removes the directory and its contents now.
    void remove_all();
    // Writes the bytes to the named file, replacing it; answers its path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    boost::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace test_support
