// corvane._corvane: media inputs and stores, frames whose pictures and audio
// are NumPy views, pictures through the image plug-ins, and the module list.
// Every call that decodes, loads, seeks, pushes or waits runs without the GIL.
#include "bindings.hpp"
#include "error.hpp"

PYBIND11_MODULE(_corvane, module) {
    namespace python = vesk::corvane::python;
    module.doc() = "corvane media framework: frames, pictures and audio as NumPy arrays";
    pybind11::register_exception<python::error>(module, "Error", PyExc_OSError);
    python::bind_media(module);
    python::bind_images(module);
}
