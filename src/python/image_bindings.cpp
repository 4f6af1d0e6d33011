// corvane.load_image, corvane.save_image and corvane.plugins over the image
// library and the plug-in registry.
#include "array_views.hpp"
#include "bindings.hpp"
#include "brevane/registry.hpp"
#include "error.hpp"
#include "exit_gate.hpp"
#include "tessane/image_io.hpp"
#include "tessane/threads.hpp"

#include <pybind11/stl.h>

#include <string>
#include <vector>

namespace vesk {
namespace corvane {
namespace python {
namespace {

namespace ts = vesk::tessane::ts;

// The path becomes bytes before the GIL is let go, because that conversion runs Python code. The
// lambda then touches C++ values alone.
py::object load_image(const py::object& path_object) {
    const std::string path = uri_text(path_object);
    std::string reason;
    const cv::picture_ptr picture = without_gil([&] {
        cv::picture_ptr loaded = ts::load(path);
        // Asked for straight after the failed load, inside the same call, before signal handlers
        // or other library calls on this thread can put another reason in its place.
        if (!loaded) reason = ts::last_error();
        return loaded;
    });
    if (!picture) throw error(reason_or(reason, "cannot load '" + path + "'"));
    return picture_view(picture);
}

// The array is copied into a picture while the GIL is still held, so the plug-in writes from a
// buffer of its own and a thread that changes the array meanwhile does not alter what is stored.
// An array of an unsupported shape raises ValueError before the library is asked to store
// anything.
void save_image(const py::object& path_object, const py::array& array) {
    const std::string path = uri_text(path_object);
    const cv::picture_ptr picture = picture_from_array(array);
    std::string reason;
    const bool stored = without_gil([&] {
        const bool done = ts::store(path, picture);
        if (!done) reason = ts::last_error();
        return done;
    });
    if (!stored) throw error(reason_or(reason, "cannot save '" + path + "'"));
}

// Plain C++ copies of what Python will be shown: the rows are gathered without the GIL, when no
// Python object may be made.
struct module_row {
    std::string name, type;
    std::vector<std::string> roles, accepts;
    bool usable = false;
    std::string reason, library;
};

// Every module found, judged by its manifest and files alone as `corvane
// plugins` does, or opened too when load is asked for.
std::vector<module_row> module_rows(bool load) {
    std::vector<module_row> rows;
    // The GIL comes back when this leaves scope, by return or by exception, so nothing in the loop
    // may touch Python. Signals are not heard here: Ctrl-C takes effect after the whole list is
    // made.
    unlocked_call unlocked;
    for (const auto& found : brevane::registry::instance().modules()) {
        // The order counts: a module that fails inspection is not opened even when load is set,
        // and with load false nothing is opened at all. The reason is read after this verdict and
        // is left empty for a usable module.
        const bool usable = found->inspect() && (!load || found->load());
        const auto& description = found->description();
        rows.push_back({description.name, description.type, description.roles, description.accepts, usable,
                        usable ? std::string() : found->reason(),
                        description.library.empty() ? std::string() : description.library_path()});
    }
    return rows;
}

py::list plugins(bool load) {
    py::list listed;
    // The rows are complete and the GIL is held again by the time the first dict is made.
    for (const module_row& row : module_rows(load)) {
        py::dict entry;
        entry["name"] = row.name;
        entry["type"] = row.type;
        entry["roles"] = row.roles;
        entry["accepts"] = row.accepts;
        entry["usable"] = row.usable;
        entry["reason"] = row.reason;
        entry["library"] = row.library;
        listed.append(entry);
    }
    return listed;
}

}  // namespace

void bind_images(py::module_& module) {
    module.def("load_image", &load_image, py::arg("path"),
               "The picture in the file as a NumPy view: (height, width, channels), or (depth, height, width, "
               "channels) for a volume. Raises corvane.Error with the reason when it does not load.");
    module.def("save_image", &save_image, py::arg("path"), py::arg("array"),
               "Writes the array through the image plug-in that writes such paths; raises corvane.Error when none does.");
    module.def("set_threads", &ts::set_threads, py::arg("n"),
               "Threads per picture load from now on (1, the default, starts none); the workers are the image "
               "library's own.");
    module.def("threads", &ts::threads, "The figure set_threads was last given, 1 until then.");
    module.def("_plugins", &plugins, py::arg("load"));
}

}  // namespace python
}  // namespace corvane
}  // namespace vesk
