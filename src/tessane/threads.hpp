#pragma once
/// @file
/// How many threads the image library and its plug-ins may use.
///
/// The default is 1: every load runs on the calling thread alone and the
/// library starts no thread. After set_threads(n) with n > 1, large pictures are
/// made on n threads, the caller's own among them (the HDR reader decodes its
/// scanlines, the falloff volume fills its slices in parallel); the pixels are
/// the same bytes as with one thread. What a caller must know:
/// - The n - 1 worker threads are the library's own. They are started the
///   first time work is shared out after set_threads, wait without using the
///   processor in between, and are joined at exit (or by set_threads(1)).
/// - Loads from several threads at once share the same workers.
/// - Call set_threads from any thread, at any time; a load in progress keeps
///   the workers it started with.
/// - The workers block no signal and hold no lock of the caller's.
#include <functional>

namespace vesk {
namespace tessane {
namespace ts {

/// Threads per load from now on; figures below 1 count as 1.
void set_threads(int n);
/// The figure set_threads was last given, 1 until then.
int threads();

/// Runs task(0) .. task(count - 1), each once, on up to threads() threads, the
/// caller's among them, and returns when all are done. Tasks must write only
/// what is theirs. An exception thrown by a task is thrown again here once the
/// others are done (the first, when several throw). Once the caller's work is
/// asked to stop (brevane::stop_requested(), which the tasks see too), the
/// tasks not yet begun are passed over and it returns when those running end.
void parallel_for(int count, const std::function<void(int)>& task);

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
