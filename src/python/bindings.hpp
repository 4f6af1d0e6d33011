#pragma once
// The parts of the extension module, each adding its classes and functions.
#include <pybind11/pybind11.h>

#include <string>

namespace vesk {
namespace corvane {
namespace python {

namespace py = pybind11;

void bind_media(py::module_& module);
void bind_images(py::module_& module);
void bind_files(py::module_& module);
void bind_play(py::module_& module);

// A URI or path given as str or os.PathLike.
inline std::string uri_text(const py::object& uri) {
    return py::module_::import("os").attr("fspath")(uri).cast<std::string>();
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
