#pragma once
/// @file
/// Inputs and stores by URI: made by the first media plug-in the framework
/// lists for the URI that loads (create_input, create_store), or by the first
/// of them all that can (open_input, open_store).
///
/// A URI is read as brevane/uri.hpp says: a plain path with an optional
/// "?query" and "#fragment", a "file:" URI, or another scheme ("template:").
/// A module is chosen by the URI's scheme or extension; a file that no
/// module takes by name is matched by its first bytes against the signatures
/// the manifests declare (brevane/magic.hpp).
///
/// When a factory answers an empty pointer, last_error() says why, in one line:
///   no module accepts 'x.mp4' for input
///   module hdr does not load: <manifest>: cannot load <library>: <loader's text>
///   module sndfile refused 'n.wav?fps=0': fps must be 1..48000
/// A store whose init() or push() answers false, and an input whose fetch()
/// gives nothing, record their own reason the same way ("no audio device",
/// "cannot create '/x/y.wav': No such file or directory"), without the module
/// prefix; read it right after that call.
///
/// Threads: the reason is kept per thread, so each thread reads only what its
/// own calls recorded, and the factories may be called from several threads at
/// once (discovery and loading lock what they share). Every factory call
/// replaces the text; a successful one leaves it empty. The objects made are
/// not themselves shared-safe: use each from one thread at a time.
#include "brevane/string.hpp"
#include "corvane/cv/export.hpp"
#include "corvane/cv/input_type.hpp"
#include "corvane/cv/store_type.hpp"

namespace vesk {
namespace corvane {
namespace cv {

/// An input for the URI (UTF-8 or wide text), or empty (last_error() says
/// why). The input's module_name() names the module that made it.
CORVANE_CV_EXPORT input_ptr create_input(const brevane::wstring& uri);
CORVANE_CV_EXPORT input_ptr create_input(const brevane::string& uri);
/// A store for the URI, or empty. The sample frame, usually the first frame
/// to be pushed, goes to the plug-in unchanged and tells it what is coming (a
/// sound file store takes its rate and channels from its audio); it may be empty.
CORVANE_CV_EXPORT store_ptr create_store(const brevane::wstring& uri, frame_ptr sample);
CORVANE_CV_EXPORT store_ptr create_store(const brevane::string& uri, frame_ptr sample);
/// What applications open media with: like create_input and create_store, but
/// the URI is offered to every candidate in turn, those whose signatures the
/// file's first bytes carry before those that take it by name alone, until
/// one makes the input or store. When all refuse, last_error() holds what
/// each said: "module sndfile refused 'x.ogv': ...; module ffmpeg refused
/// 'x.ogv': ...". create_input and create_store ask the first candidate only.
CORVANE_CV_EXPORT input_ptr open_input(const brevane::wstring& uri);
CORVANE_CV_EXPORT input_ptr open_input(const brevane::string& uri);
CORVANE_CV_EXPORT store_ptr open_store(const brevane::wstring& uri, frame_ptr sample);
CORVANE_CV_EXPORT store_ptr open_store(const brevane::string& uri, frame_ptr sample);
/// Why the last create_input or create_store on this thread answered empty, or
/// why the store or input operation called since then refused; empty after a success.
CORVANE_CV_EXPORT std::string last_error();

}  // namespace cv

/// Start-up and shut-down hooks; they have nothing to do and answer true.
CORVANE_CV_EXPORT bool init();
CORVANE_CV_EXPORT bool uninit();

}  // namespace corvane
}  // namespace vesk
