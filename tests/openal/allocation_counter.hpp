#pragma once
// Counts heap allocations made through operator new on the calling thread.
// Linking allocation_counter.cpp replaces the global operator new and delete.

namespace openal_test {

void start_counting_allocations();
// Allocations since start_counting_allocations on this thread.
long stop_counting_allocations();

}  // namespace openal_test
