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

// A URI or path given as str, bytes or os.PathLike, as the bytes the file
// system sees: a str holding surrogate escapes (what os.listdir and pathlib
// give for names that are not UTF-8) becomes the bytes it stands for.
inline std::string uri_text(const py::object& uri) {
    return py::module_::import("os").attr("fsencode")(uri).cast<std::string>();
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
