/*
 * Passes a file path to the plug-in's own input() as wide text, so opening by path and by URI
 * share one route; assigning one plug-in to another changes nothing.
 */
#include "corvane/cv/corvane_plugin.hpp"

#include <algorithm>

namespace vesk {
namespace corvane {
namespace cv {

corvane_plugin::corvane_plugin() = default;
corvane_plugin::corvane_plugin(const corvane_plugin& other) = default;
corvane_plugin& corvane_plugin::operator=(const corvane_plugin&) { return *this; }
corvane_plugin::~corvane_plugin() = default;

input_ptr corvane_plugin::load(const boost::filesystem::path& path) {
    brevane::string native = path.native();
#ifdef _WIN32
    // On Windows input() then sees one separator, whichever the caller wrote.
    std::replace(native.begin(), native.end(), '/', '\\');
#endif
    return input(brevane::to_wstring(native));
}

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
