#pragma once
// What commands may ask of the shell's voice capture (media/voice/voice_capture.h records with
// GStreamer; the headless runner has none).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vistaloom {

/// Why a voice capture did not start.
enum class VoiceCaptureFailure { Denied, NoDevice, Busy, Error };

struct VoiceCaptureRefusal {
    VoiceCaptureFailure reason = VoiceCaptureFailure::Error;
    std::string detail;
};

/// What a capture took since its last report: its samples from frame `at` on, and the frames lost so far.
struct VoiceCaptureProgress {
    uint64_t at = 0;
    std::vector<int16_t> samples;
    uint64_t lost_frames = 0;
};

/// A finished capture: mono 16-bit samples at `rate`, where `lost_frames` of them are silence put in
/// for sound the source never delivered.
struct VoiceTake {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
    uint64_t lost_frames = 0;
};

/// A capture under way: the rate of its samples and when its first ones arrived (microseconds since
/// 1970), which lets the page line the samples up with what the user saw.
struct VoiceCaptureStarted {
    uint32_t rate = 0;
    int64_t first_sample_at_us = 0;
};

/// Records voice notes from the desktop's microphone, off the page's thread.
class VoiceCapture {
public:
    using ProgressHandler = std::function<void(const VoiceCaptureProgress&)>;
    virtual ~VoiceCapture() = default;
    /// Starts capturing and returns once the first samples arrived; a capture still under way is
    /// discarded first. `on_progress` is called on the capture's own thread.
    virtual std::expected<VoiceCaptureStarted, VoiceCaptureRefusal> start(ProgressHandler on_progress) = 0;
    /// Ends the capture under way and hands over what it took; fails when none runs. With `until_us`
    /// (microseconds since 1970, by the clock of `first_sample_at_us`), it first waits a little for the
    /// samples up to that moment, which may still be on their way through the sound server.
    virtual std::expected<VoiceTake, std::string> stop(std::optional<int64_t> until_us = std::nullopt) = 0;
};

} // namespace vistaloom
