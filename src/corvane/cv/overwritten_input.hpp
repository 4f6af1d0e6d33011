#pragma once
/// @file
/// Whether writing an output would destroy what is being read: the one check
/// the tool's copy and corvane.batch make before a store is made.
///
/// Files are named as their URIs name them (file: URIs decoded, queries left
/// out; an image sequence expanded: its existing files from start= as the
/// still input reads them, and for an output the files of the frames it will
/// write from its start=), and compared by device and inode, so symlinks,
/// hard links and bind mounts of one file are that file.
#include "corvane/cv/export.hpp"

#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace cv {

struct file_identity {
    std::string path;      // as the URI names it
    std::string identity;  // "device:inode" of an existing file; "new:" and the resolved path of one to be made
};

/// The existing files the input URI reads (none for a URI that names no file).
CORVANE_CV_EXPORT std::vector<file_identity> files_read(const std::string& input_uri);
/// The files a store for the output URI writes for so many frames (a
/// sequence one a frame, at least one; any other file once).
CORVANE_CV_EXPORT std::vector<file_identity> files_written(const std::string& output_uri, long long frames);
/// The first file the output would write that the input reads, as the output
/// names it, or "" when there is none.
CORVANE_CV_EXPORT std::string overwritten_input(const std::string& input_uri, const std::string& output_uri,
                                                long long frames);

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
