// What corvane.batch asks of the files its tasks read and write: the same
// check the tool's copy makes (corvane/cv/overwritten_input.hpp).
#include "bindings.hpp"

#include "corvane/cv/overwritten_input.hpp"

#include <pybind11/stl.h>

#include <utility>
#include <vector>

namespace vesk {
namespace corvane {
namespace python {
namespace {

namespace cv = vesk::corvane::cv;

// Flattens the library's records into plain pairs, which the STL casters turn into a list of (str,
// str) tuples, so file_identity itself needs no Python class. Order and repeats stay as the
// library gives them, and no files make an empty list.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<cv::file_identity>& files) {
    std::vector<std::pair<std::string, std::string>> answer;
    for (const cv::file_identity& file : files) answer.emplace_back(file.path, file.identity);
    return answer;
}

}  // namespace

void bind_files(py::module_& module) {
    // uri_text calls into Python, so it has to run with the GIL. The lookup after it keeps the GIL
    // too, as there is no without_gil here: other Python threads wait while the files are looked
    // up.
    module.def(
        "_files_read", [](const py::object& uri) { return pairs(cv::files_read(uri_text(uri))); }, py::arg("uri"),
        "(path, identity) of every existing file the input URI reads; identity is 'device:inode'.");
    module.def(
        "_files_written",
        [](const py::object& uri, long long frames) { return pairs(cv::files_written(uri_text(uri), frames)); },
        py::arg("uri"), py::arg("frames"),
        "(path, identity) of every file a store for the URI writes for so many frames; identity is 'device:inode' "
        "of an existing file, else 'new:' and the resolved path.");
    module.def(
        "_overwritten_input",
        [](const py::object& input, const py::object& output, long long frames) {
            // Both names go through the same conversion, so a str, bytes or PathLike spelling of
            // one path reaches the check as the same bytes.
            return cv::overwritten_input(uri_text(input), uri_text(output), frames);
        },
        py::arg("input"), py::arg("output"), py::arg("frames"),
        "The first file the output would write that the input reads, or ''.");
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
