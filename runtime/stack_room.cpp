#include "runtime/stack_room.h"

#include <pthread.h>

#include <cstdint>

namespace rt {

std::size_t stackRoom() {
    thread_local const char* low = [] {
        const char* bottom = nullptr;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) bottom = static_cast<const char*>(addr);
            pthread_attr_destroy(&attr);
        }
        return bottom;
    }();
    // The frame address, not a local's: with sanitizers that move locals
    // into heap-allocated fake frames, a local's address says nothing
    // about the real stack.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (!low || here < low) return SIZE_MAX;
    return static_cast<std::size_t>(here - low);
}

}  // namespace rt
