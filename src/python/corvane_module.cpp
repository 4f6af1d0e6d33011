// corvane._corvane: media inputs and stores, frames whose pictures and audio
// are NumPy views, pictures through the image plug-ins, and the module list.
// Every call that decodes, loads, seeks, pushes or waits runs without the GIL.
#include "array_views.hpp"
#include "bindings.hpp"
#include "error.hpp"
#include "exit_gate.hpp"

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
            // The reason may quote a file name that is not UTF-8: its bytes come
            // back as os.fsdecode gives them, surrogate escapes and all.
            const std::string text = failure.what();
            const pybind11::object message = pybind11::reinterpret_steal<pybind11::object>(
                PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
            if (!message) throw pybind11::error_already_set();
            pybind11::object instance = type(message);
            if (const int code = python::errno_of(failure.what())) instance.attr("errno") = code;
            PyErr_SetObject(error_type.ptr(), instance.ptr());
        }
    });
    python::prepare_numpy();
    python::arrange_exit(module);
    python::bind_media(module);
    python::bind_images(module);
    python::bind_files(module);
    python::bind_play(module);
}
