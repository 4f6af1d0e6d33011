/*
 * Makes inputs and stores for a URI by handing the plug-in framework a small callable that asks
 * one loaded plug-in for the object. The create_ functions go through make_through_plugin and the
 * open_ functions through make_through_candidates, each with the narrow URI for the framework and
 * the wide one for the plug-in. Overloads taking narrow text convert it and forward. Only
 * open_store also starts what it makes.
 */
#include "corvane/cv/factories.hpp"

#include "brevane/find_plugin.hpp"
#include "corvane/cv/corvane_plugin.hpp"

namespace vesk {
namespace corvane {
namespace cv {

namespace {

// The callable holds the URI by reference, so it must be used up before the caller's string goes;
// the factories here pass it straight into the framework call.
auto make_input(const brevane::wstring& uri) {
    return [&uri](corvane_plugin& plugin, const std::string& module) {
        input_ptr input = plugin.input(uri);
        // An empty input is passed back untouched, since there is no object to name.
        if (input) input->set_module_name(module);
        return input;
    };
}

auto make_store(const brevane::wstring& uri, const frame_ptr& sample) {
    return [&uri, &sample](corvane_plugin& plugin, const std::string&) { return plugin.store(uri, sample); };
}

}  // namespace

input_ptr create_input(const brevane::wstring& uri) {
    return brevane::make_through_plugin<corvane_plugin>("corvane", "input", brevane::to_string(uri), make_input(uri));
}

input_ptr create_input(const brevane::string& uri) { return create_input(brevane::to_wstring(uri)); }

store_ptr create_store(const brevane::wstring& uri, frame_ptr sample) {
    return brevane::make_through_plugin<corvane_plugin>("corvane", "output", brevane::to_string(uri),
                                                        make_store(uri, sample));
}

store_ptr create_store(const brevane::string& uri, frame_ptr sample) {
    return create_store(brevane::to_wstring(uri), sample);
}

input_ptr open_input(const brevane::wstring& uri) {
    return brevane::make_through_candidates<corvane_plugin>("corvane", "input", brevane::to_string(uri),
                                                            make_input(uri));
}

input_ptr open_input(const brevane::string& uri) { return open_input(brevane::to_wstring(uri)); }

store_ptr open_store(const brevane::wstring& uri, frame_ptr sample) {
    // A store that cannot start has not taken the URI: the next candidate is asked.
    return brevane::make_through_candidates<corvane_plugin>(
        "corvane", "output", brevane::to_string(uri), [&](corvane_plugin& plugin, const std::string&) {
            store_ptr store = plugin.store(uri, sample);
            // Dropping the store turns a failed init() into an empty answer, the same as a plug-in
            // that made none. A store from create_store has not had init() called here.
            if (store && !store->init()) store.reset();
            return store;
        });
}

store_ptr open_store(const brevane::string& uri, frame_ptr sample) { return open_store(brevane::to_wstring(uri), sample); }

std::string last_error() { return brevane::last_refusal(); }

}  // namespace cv

bool init() { return true; }
bool uninit() { return true; }

}  // namespace corvane
}  // namespace vesk
