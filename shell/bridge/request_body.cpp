/*
 * Buffers for request bodies: each holds `capacity` uninitialised bytes followed by kPadding
 * zeroed bytes. Large buffers come from huge-page-aligned memory and small ones from malloc.
 * copy_of and grow fill a fresh buffer and set its size, which set_size clamps to the capacity.
 */
#include "shell/bridge/request_body.h"

#include <cstring>
#include <new>
#include <sys/mman.h>

namespace vistaloom {

namespace {

// Fresh 4 KiB pages cost more to touch than the copy itself; large bodies ask for huge pages.
char* allocate(size_t bytes) {
    if (bytes >= 2 * kHugePageBytes) {
        // aligned_alloc needs a size that is a multiple of the alignment, so 2.5 huge pages round
        // up to 3.
        const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        if (void* p = std::aligned_alloc(kHugePageBytes, rounded)) {
            madvise(p, rounded, MADV_HUGEPAGE);
            return static_cast<char*>(p);
        }
    }
    if (void* p = std::malloc(bytes)) {
        return static_cast<char*>(p);
    }
    throw std::bad_alloc();
}

} // namespace

// Only the padding is zeroed; even capacity 0 allocates it.
RequestBody::RequestBody(size_t capacity) : m_data(allocate(capacity + kPadding)), m_capacity(capacity) {
    std::memset(m_data.get() + capacity, 0, kPadding);
}

RequestBody RequestBody::copy_of(std::string_view text) {
    RequestBody body(text.size());
    std::memcpy(body.data(), text.data(), text.size());
    body.set_size(text.size());
    return body;
}

void RequestBody::set_size(size_t size) {
    m_size = size < m_capacity ? size : m_capacity;
}

void RequestBody::grow(size_t capacity) {
    if (capacity <= m_capacity) {
        return;
    }
    RequestBody larger(capacity);
    // Copies only the m_size bytes in use; the move below frees the old buffer.
    if (m_size > 0) {
        std::memcpy(larger.data(), data(), m_size);
    }
    larger.set_size(m_size);
    *this = std::move(larger);
}

} // namespace vistaloom
