// corvane._corvane: media inputs and stores, frames whose pictures and audio
// are NumPy views, pictures through the image plug-ins, and the module list.
// Every call that decodes, loads, seeks, pushes or waits runs without the GIL.
#include "array_views.hpp"
#include "bindings.hpp"
#include "error.hpp"

#ifndef CORVANE_VERSION
#error "CORVANE_VERSION comes from the build"
#endif

PYBIND11_MODULE(_corvane, module) {
    namespace python = vesk::corvane::python;
    module.doc() = "corvane media framework: frames, pictures and audio as NumPy arrays";
    module.attr("__version__") = CORVANE_VERSION;
    // corvane.Error is an OSError with the reason as its text and, where the
    // reason gives one, the errno (None otherwise, as OSError has it).
    static const pybind11::exception<python::error> error_type(module, "Error", PyExc_OSError);
    pybind11::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const python::error& failure) {
            const pybind11::object type = pybind11::reinterpret_borrow<pybind11::object>(error_type.ptr());
            pybind11::object instance = type(failure.what());
            if (const int code = python::errno_of(failure.what())) instance.attr("errno") = code;
            PyErr_SetObject(error_type.ptr(), instance.ptr());
        }
    });
    python::prepare_numpy();
    python::bind_media(module);
    python::bind_images(module);
    python::bind_files(module);
    python::bind_play(module);
}
