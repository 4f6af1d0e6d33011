#pragma once
/// @file
/// Why the last refused operation on this thread refused, kept in the manner
/// of stb_image's failure reason: a plug-in records a short text where it gives
/// up (a reader on a bad file, a store that cannot start), and the factories
/// hand it on to their callers. One text per thread, so a refusal on one thread
/// never shows up as another's reason; recording one never fails or prints.
#include <cstddef>
#include <string>

namespace vesk {
namespace brevane {

/// Replaces this thread's reason.
void set_refusal(std::string reason);
/// Records the reason and answers false, for `return refuse("...")` in code that answers bool.
bool refuse(std::string reason);
/// Records the reason and answers a null pointer, for `return refused("...")`
/// in code that answers a shared pointer (a picture, an input).
std::nullptr_t refused(std::string reason);
/// This thread's reason; empty when nothing recorded one since the last clear.
const std::string& last_refusal();
void clear_refusal();

}  // namespace brevane
}  // namespace vesk
