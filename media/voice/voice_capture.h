#pragma once
// Voice notes recorded in the shell through GStreamer: the desktop's default microphone (PulseAudio,
// which a PipeWire desktop answers too) → mono 16-bit samples held here until the page takes them.
//
// The page's own capture runs its samples through the page's thread, which WebKit starves under load:
// most of a recording came out as silence. Here the source's thread only copies samples, with a buffer
// of two seconds in the sound server behind it, and a gap in the source's sample offsets is counted as
// lost and filled with silence so the note keeps its length.

#include "shell/voice_service.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vistaloom {

class GstVoiceCapture final : public VoiceCapture {
public:
    struct Options {
        /// A GStreamer description of the source; empty: the desktop's default microphone.
        std::string source;
        /// Every start is refused as by the user (end-to-end tests of the refusal).
        bool refused = false;
        /// How long a source that opened may take to deliver its first samples.
        std::chrono::milliseconds first_sound_timeout{10'000};
    };

    explicit GstVoiceCapture(Options options);
    ~GstVoiceCapture() override;
    GstVoiceCapture(const GstVoiceCapture&) = delete;
    GstVoiceCapture& operator=(const GstVoiceCapture&) = delete;

    std::expected<VoiceCaptureStarted, VoiceCaptureRefusal> start(ProgressHandler on_progress) override;
    std::expected<VoiceTake, std::string> stop(std::optional<int64_t> until_us = std::nullopt) override;

    struct Run;

private:
    Options m_options;
    std::mutex m_mutex; // one start or stop at a time
    std::unique_ptr<Run> m_run;
};

} // namespace vistaloom
