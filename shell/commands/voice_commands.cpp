/*
 * Turns the voice service's captures into page answers and events. start_voice_capture gives the
 * service a callback that emits each batch of new samples as a progress event, then answers with
 * the rate and start time or with a failure reason. stop_voice_capture ends the capture and
 * answers with the samples from frame `from` on. Both encode samples through json_with_pcm, which
 * splices base64 text into JSON that has already been dumped instead of storing it in a string
 * node.
 */
#include "shell/commands/voice_commands.h"

#include "project/base64.h"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <string_view>

namespace vistaloom {

std::string voice_failure_name(VoiceCaptureFailure reason) {
    switch (reason) {
    case VoiceCaptureFailure::Denied:
        return "denied";
    case VoiceCaptureFailure::NoDevice:
        return "no-device";
    case VoiceCaptureFailure::Busy:
        return "busy";
    case VoiceCaptureFailure::Error:
        return "error";
    }
    // Reached only for a value outside the enum's four cases.
    return "error";
}

std::string json_with_pcm(const nlohmann::ordered_json& fields, std::span<const int16_t> samples) {
    static_assert(std::endian::native == std::endian::little, "the samples are sent as they lie in memory");
    // Each sample is two bytes in memory, so three samples give a six-byte view.
    const std::string_view bytes(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
    std::string text = fields.dump();
    // Two minutes of sound are about 15 MB of base64: written straight into the text, never through a
    // JSON tree.
    text.pop_back();
    text += text.size() > 1 ? R"(,"pcm":")" : R"("pcm":")";
    const size_t at = text.size();
    // The string is grown to the encoded length first and base64 is written straight into that
    // tail, so the large payload is never built as a separate string.
    text.resize(at + base64_encoded_size(bytes.size()));
    base64_encode_into(bytes, text.data() + at);
    text += "\"}";
    return text;
}

std::string voice_take_json(const VoiceTake& take, uint64_t from) {
    // Clamps `from` to the sample count: a from of 500 on a take of 300 frames gives start 300, an
    // empty pcm and "at" 300.
    const size_t start = static_cast<size_t>(std::min<uint64_t>(from, take.samples.size()));
    nlohmann::ordered_json fields;
    fields["rate"] = take.rate;
    fields["frames"] = take.samples.size();
    fields["lostFrames"] = take.lost_frames;
    fields["at"] = start;
    return json_with_pcm(fields, std::span(take.samples).subspan(start));
}

Reply start_voice_capture(const CommandArgs&, CommandContext& context) {
    if (context.voice == nullptr) {
        return fail("当前环境不支持录音 API。");
    }
    EventSink& events = context.events;
    // The callback holds a reference to the context's event sink and emits one progress event per
    // call, each with its own base64 payload.
    auto started = context.voice->start([&events](const VoiceCaptureProgress& progress) {
        nlohmann::ordered_json fields;
        fields["at"] = progress.at;
        fields["lostFrames"] = progress.lost_frames;
        events.emit(kVoiceProgressEvent, json_with_pcm(fields, progress.samples));
    });
    nlohmann::ordered_json answer;
    if (started) {
        answer["rate"] = started->rate;
        // Microseconds to milliseconds for the page: 1500000 becomes 1500.0.
        answer["startedAt"] = static_cast<double>(started->first_sample_at_us) / 1000.0;
    } else {
        // A failed start still answers successfully, with reason and detail, so the page can tell
        // a denied microphone from a missing or busy one instead of receiving a plain error.
        answer["reason"] = voice_failure_name(started.error().reason);
        answer["detail"] = started.error().detail;
    }
    return reply_json(answer);
}

Reply stop_voice_capture(const CommandArgs& args, CommandContext& context) {
    if (context.voice == nullptr) {
        return fail("当前环境不支持录音 API。");
    }
    uint64_t from = 0;
    // Anything that get_uint64 rejects, such as a negative number or a fraction, fails the command
    // before the capture is stopped.
    if (args.value("from").get_uint64().get(from) != simdjson::SUCCESS) {
        return fail("参数 from 必须是非负整数");
    }
    std::optional<int64_t> until_us;
    // until is optional: null and absent both mean no cut-off. Otherwise it is milliseconds,
    // converted to microseconds with truncation, so 2.5 becomes 2500.
    if (args.kind("until") != CommandArgs::Kind::Null && args.kind("until") != CommandArgs::Kind::Missing) {
        double until_ms = 0;
        if (args.value("until").get_double().get(until_ms) != simdjson::SUCCESS) {
            return fail("参数 until 必须是数字");
        }
        until_us = static_cast<int64_t>(until_ms * 1000.0);
    }
    // A stop failure is handed to the page with its text; only a successful take reaches the
    // encoder.
    auto take = context.voice->stop(until_us);
    if (!take) {
        return fail(take.error());
    }
    return voice_take_json(*take, from);
}

} // namespace vistaloom
