#pragma once
// A larger kernel buffer for a pipe on standard output.

namespace vesk {
namespace corvane {
namespace tool {

// When standard output is a pipe, asks for a 1 MiB buffer so that a whole
// 512 x 512 frame goes in with one write and the reader takes more per read;
// through the default 64 KiB the two take turns every few kilobytes. Best
// effort: where the system refuses, the pipe stays as it was.
void widen_output_pipe();

}  // namespace tool
}  // namespace corvane
}  // namespace vesk
