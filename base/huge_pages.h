#pragma once
// Touching fresh 4 KiB pages costs more than writing into them: buffers of hundreds of megabytes that
// are about to be filled ask for huge pages instead.

#include <cstddef>

namespace vistaloom {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

/// Asks for huge pages behind a large buffer that is about to be written for the first time. Only the
/// whole huge pages inside the range can be advised; a small buffer is left as it is.
void advise_huge_pages(void* data, size_t size);

} // namespace vistaloom
