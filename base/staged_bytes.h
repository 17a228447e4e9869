#pragma once
// Content the page handed over ahead of a save (uploaded to the picture server as raw bytes), which a
// save stores in the board file in place of a data URL. Whoever holds it may read the bytes until the
// last holder lets go, even when the upload has been withdrawn meanwhile.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vistaloom {

struct StagedBytes {
    virtual ~StagedBytes() = default;

    /// The content, mapped read-only.
    std::string_view bytes;
    /// The media type it arrived with (its Content-Type).
    std::string mime_type;
    /// An open file holding `bytes` from offset 0, so that a save can copy them inside the kernel; -1
    /// when there is none.
    int fd = -1;
    /// The ZIP checksum of `bytes`, when it was computed as they arrived.
    std::optional<uint32_t> crc;
};

/// Finds staged content by the reference its upload was answered with; null when there is none (never
/// staged, or withdrawn).
using StagedLookup = std::function<std::shared_ptr<const StagedBytes>(std::string_view ref)>;

} // namespace vistaloom
