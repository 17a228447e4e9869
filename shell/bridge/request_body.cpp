#include "shell/bridge/request_body.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace vistaloom {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Fresh 4 KiB pages cost more to touch than the copy itself; large bodies ask for huge pages.
char* allocate(size_t bytes) {
    if (bytes >= 2 * kHugePage) {
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (void* p = std::aligned_alloc(kHugePage, rounded)) {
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

void advise_huge_pages(void* data, size_t size) {
    // Only whole huge pages inside the range can be advised.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) / kHugePage * kHugePage;
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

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
    if (m_size > 0) {
        std::memcpy(larger.data(), data(), m_size);
    }
    larger.set_size(m_size);
    *this = std::move(larger);
}

} // namespace vistaloom
