#pragma once

// Memory in whole pages of its own, outside the heap: freeing it gives it
// back to the system at once, whatever the heap would keep for later. For
// buffers that a peer may grow large for a while (the network link's receive
// queue), so that what they grew to does not stay resident after them.
// Built with AddressSanitizer, the memory comes from the heap instead, where
// the sanitizer sees an access past its end.

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define IEC_PAGES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IEC_PAGES_FROM_HEAP 1
#endif
#endif

namespace iecplat {

// At least `bytes` octets, zero-filled; nullptr when the system has none.
void* map_pages(std::size_t bytes);
// Gives back what map_pages returned for the same number of octets.
void unmap_pages(void* pages, std::size_t bytes);

// A standard allocator over map_pages, for containers that grow by doubling
// (one mapping per growth, not per element).
template <class T>
class PageAllocator {
public:
    using value_type = T;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* p = map_pages(n * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { unmap_pages(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};

}  // namespace iecplat
