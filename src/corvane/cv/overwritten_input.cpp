#include "corvane/cv/overwritten_input.hpp"

#include "brevane/uri.hpp"
#include "corvane/cv/frame_pattern.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <set>

namespace vesk {
namespace corvane {
namespace cv {
namespace {

// The identity of the file a path names: its device and inode when it
// exists, else the path with what exists of it resolved and the rest
// normalised ("a/../x.wav" and "x.wav" are one new file).
std::string identity_of(const std::string& path, bool& exists) {
    struct stat status {};
    exists = ::stat(path.c_str(), &status) == 0;
    if (exists) return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    boost::system::error_code error;
    const boost::filesystem::path resolved = boost::filesystem::weakly_canonical(boost::filesystem::absolute(path), error);
    return "new:" + (error ? path : resolved.string());
}

std::optional<int> start_of(const brevane::uri& target) {
    if (const auto start = target.parameter("start")) return brevane::parse_count(*start);
    return std::nullopt;
}

}  // namespace

std::vector<file_identity> files_read(const std::string& input_uri) {
    const brevane::uri target = brevane::parse_uri(input_uri);
    std::vector<file_identity> files;
    if (!target.names_file() || target.path.empty()) return files;
    std::vector<std::string> paths;
    if (const auto pattern = parse_frame_pattern(target.path)) {
        const frame_run run = existing_frames(*pattern, start_of(target));
        for (int k = 0; k < run.count; ++k) paths.push_back(pattern->name(run.first + k));
    }
    // A pattern with no numbered files is read as a file of that name.
    if (paths.empty()) paths.push_back(target.path);
    for (const std::string& path : paths) {
        bool exists = false;
        std::string identity = identity_of(path, exists);
        if (exists) files.push_back({path, std::move(identity)});
    }
    return files;
}

namespace {

// Calls visit with each path a store for the output writes, until it answers false.
template <typename Visit>
void each_written(const std::string& output_uri, long long frames, Visit visit) {
    const brevane::uri target = brevane::parse_uri(output_uri);
    if (!target.names_file() || target.path.empty()) return;
    const auto pattern = parse_frame_pattern(target.path);
    if (!pattern) {
        visit(target.path);
        return;
    }
    const long long first = start_of(target).value_or(0);
    const long long last = std::min<long long>(INT_MAX, first + std::max(frames, 1LL) - 1);
    for (long long number = first; number <= last; ++number)
        if (!visit(pattern->name(static_cast<int>(number)))) return;
}

}  // namespace

std::vector<file_identity> files_written(const std::string& output_uri, long long frames) {
    std::vector<file_identity> files;
    each_written(output_uri, frames, [&](const std::string& path) {
        bool exists = false;
        files.push_back({path, identity_of(path, exists)});
        return true;
    });
    return files;
}

std::string overwritten_input(const std::string& input_uri, const std::string& output_uri, long long frames) {
    std::set<std::string> read;
    for (const file_identity& file : files_read(input_uri)) read.insert(file.identity);
    std::string found;
    if (read.empty()) return found;
    each_written(output_uri, frames, [&](const std::string& path) {
        bool exists = false;
        const std::string identity = identity_of(path, exists);
        if (exists && read.count(identity)) found = path;
        return found.empty();
    });
    return found;
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
