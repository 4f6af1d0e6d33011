#pragma once
/// @file
/// Base of every media plug-in: makes inputs and stores for URIs. A module's
/// factory (brevane/module_entry.hpp) makes one; applications reach it
/// through create_input() and create_store().
#include "brevane/brevmod.hpp"
#include "brevane/string.hpp"
#include "corvane/cv/export.hpp"
#include "corvane/cv/input_type.hpp"
#include "corvane/cv/store_type.hpp"

#include <boost/filesystem/path.hpp>

namespace vesk {
namespace corvane {
namespace cv {

// A plug-in class derives from this and declares no constructor, assignment
// or destructor of its own: these copy nothing, as a plug-in has no state.
class CORVANE_CV_EXPORT corvane_plugin : public brevane::brevmod {
public:
    corvane_plugin(const corvane_plugin& other);
    corvane_plugin& operator=(const corvane_plugin& other);

    /// An input for the file, through this plug-in's own input().
    virtual input_ptr load(const boost::filesystem::path& path);
    /// An input for the URI; empty, with the reason recorded by
    /// brevane::set_refusal(), when the plug-in cannot serve it.
    virtual input_ptr input(const brevane::wstring& uri) = 0;
    /// A store for the URI, told what is coming by the sample frame (which may
    /// be empty); empty, with the reason recorded, when it cannot make one.
    virtual store_ptr store(const brevane::wstring& uri, const frame_ptr& frame) = 0;

protected:
    corvane_plugin();
    /// Plug-in objects are destroyed through brevmod by the framework.
    ~corvane_plugin() override;
};

}  // namespace cv
}  // namespace corvane
}  // namespace vesk
