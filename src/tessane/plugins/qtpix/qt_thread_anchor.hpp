#pragma once
// Qt takes the first thread that uses it for its main thread and frees that
// thread's data when the thread ends, while the objects it made there (the
// image format plug-ins' instances, made as a writer lists its formats) still
// point to it; they are destroyed at exit, over freed memory, and the process
// aborts ("corrupted double-linked list"). An object made on the first thread
// of the module's Qt calls and never destroyed holds a reference to its
// thread's data, which then lasts as long as the process.
namespace vesk {
namespace tessane {
namespace plugins {
namespace QTPIX {

// Called before each use of Qt; makes the object on the first call.
void anchor_qt_thread_data();

}  // namespace QTPIX
}  // namespace plugins
}  // namespace tessane
}  // namespace vesk
