#pragma once
// Voice notes recorded by the shell (see media/voice/voice_capture.h): starting and stopping a capture,
// with the live meter's samples sent to the page as events while it runs.

#include "shell/bridge/command_args.h"
#include "shell/bridge/reply.h"
#include "shell/services.h"
#include "shell/voice_service.h"

#include <cstdint>
#include <span>
#include <string>

namespace vistaloom {

/// The event that carries a running capture's new samples: {"at", "lostFrames", "pcm"}.
inline constexpr const char* kVoiceProgressEvent = "voice_capture_progress";

/// The page's name for why a capture did not start ("denied", "no-device", "busy", "error").
std::string voice_failure_name(VoiceCaptureFailure reason);
/// `fields` (a JSON object) with "pcm" added: `samples` as base64 of 16-bit little-endian integers.
std::string json_with_pcm(const nlohmann::ordered_json& fields, std::span<const int16_t> samples);
/// The answer of `stop_voice_capture`: the rate, the sample and lost counts, and the samples from frame
/// `from` on (those the page holds already from the events are not sent again).
std::string voice_take_json(const VoiceTake& take, uint64_t from);

Reply start_voice_capture(const CommandArgs& args, CommandContext& context);
Reply stop_voice_capture(const CommandArgs& args, CommandContext& context);

} // namespace vistaloom
