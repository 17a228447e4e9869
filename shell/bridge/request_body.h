#pragma once

#include "base/huge_pages.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace vistaloom {

/// The bytes of one request, allocated once at their full size and followed by the spare bytes the JSON
/// parser reads past the end, so a body of hundreds of megabytes is neither copied nor zero-filled.
class RequestBody {
public:
    static constexpr size_t kPadding = 64;

    RequestBody() = default;
    /// Room for `capacity` bytes, not initialised.
    explicit RequestBody(size_t capacity);
    static RequestBody copy_of(std::string_view text);

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    /// Marks the first `size` bytes (at most the capacity) as the body.
    void set_size(size_t size);
    /// Moves the body into a larger buffer.
    void grow(size_t capacity);
    std::string_view view() const { return {m_data.get(), m_size}; }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace vistaloom
