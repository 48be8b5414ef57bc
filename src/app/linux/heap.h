// The heap on Linux, made ready for start-up (heap.cpp says how and why).
#pragma once

namespace orvenhal {

// Called first thing in main, before anything is allocated in earnest.
void PrepareHeap();

}  // namespace orvenhal
