// Voice capture through GStreamer with live test sources: what a steady source gives, how samples a
// source drops are counted and filled, how a start fails, and the answer that hands the samples over.
#include "media/voice/voice_capture.h"
#include "project/base64.h"
#include "shell/commands/voice_commands.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <thread>

using namespace vistaloom;

namespace {

constexpr uint32_t kRate = 48'000;

/// A live 440 Hz sine at 48 kHz in buffers of 10 ms, through `middle` (a GStreamer element or nothing).
std::string tone_source(const std::string& middle = "") {
    std::string source = "audiotestsrc is-live=true freq=440 volume=0.5 samplesperbuffer=480 ! "
                         "audio/x-raw,format=S16LE,rate=48000,channels=1";
    if (!middle.empty()) {
        source += " ! " + middle;
    }
    return source;
}

struct Recorded {
    VoiceTake take;
    std::vector<VoiceCaptureProgress> reports;
    std::chrono::duration<double> elapsed{};
};

Recorded record(const std::string& source, std::chrono::milliseconds length) {
    GstVoiceCapture capture({.source = source});
    Recorded recorded;
    std::mutex mutex;
    auto rate = capture.start([&](const VoiceCaptureProgress& progress) {
        std::lock_guard lock(mutex);
        recorded.reports.push_back(progress);
    });
    EXPECT_TRUE(rate) << (rate ? "" : rate.error().detail);
    if (!rate) {
        return recorded;
    }
    EXPECT_EQ(rate->rate, kRate);
    EXPECT_NEAR(static_cast<double>(rate->first_sample_at_us), static_cast<double>(g_get_real_time()), 2e6);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    auto take = capture.stop();
    recorded.elapsed = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(take) << (take ? "" : take.error());
    if (take) {
        recorded.take = std::move(*take);
    }
    std::lock_guard lock(mutex);
    return recorded;
}

/// The longest run of zero samples.
size_t longest_silence(const std::vector<int16_t>& samples) {
    size_t longest = 0;
    size_t run = 0;
    for (int16_t sample : samples) {
        run = sample == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

TEST(VoiceCapture, KeepsEverySampleOfASteadySourceAndHandsThemOnAsTheyCome) {
    const Recorded recorded = record(tone_source(), std::chrono::milliseconds(800));
    const VoiceTake& take = recorded.take;
    EXPECT_EQ(take.rate, kRate);
    EXPECT_EQ(take.lost_frames, 0u);
    // Everything from the first buffer on: the time waited, give or take the buffers still on their way.
    const double seconds = static_cast<double>(take.samples.size()) / kRate;
    EXPECT_NEAR(seconds, recorded.elapsed.count(), 0.15);
    // A 440 Hz sine crosses zero upwards 440 times a second; a sine never sits at 0 for 3 samples.
    size_t rises = 0;
    for (size_t i = 1; i < take.samples.size(); ++i) {
        rises += take.samples[i - 1] < 0 && take.samples[i] >= 0 ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(rises) / seconds, 440.0, 5.0);
    EXPECT_LT(longest_silence(take.samples), 3u);

    // The reports hand on every sample in order, once, as they come.
    ASSERT_GE(recorded.reports.size(), 3u);
    std::vector<int16_t> reported;
    for (const VoiceCaptureProgress& report : recorded.reports) {
        ASSERT_EQ(report.at, reported.size());
        reported.insert(reported.end(), report.samples.begin(), report.samples.end());
        EXPECT_EQ(report.lost_frames, 0u);
    }
    ASSERT_LE(reported.size(), take.samples.size());
    EXPECT_TRUE(std::equal(reported.begin(), reported.end(), take.samples.begin()));
}

TEST(VoiceCapture, CountsSamplesTheSourceDroppedAndKeepsTheirPlaceAsSilence) {
    // Buffers dropped on the way leave gaps in the source's sample numbers, as an overrun does.
    const Recorded recorded =
        record(tone_source("identity drop-probability=0.2"), std::chrono::milliseconds(800));
    const VoiceTake& take = recorded.take;
    ASSERT_GT(take.lost_frames, 0u);
    EXPECT_EQ(take.lost_frames % 480, 0u) << "whole buffers of 10 ms went missing";
    size_t zeros = 0;
    for (int16_t sample : take.samples) {
        zeros += sample == 0 ? 1 : 0;
    }
    EXPECT_GE(zeros, take.lost_frames);
    // The recording keeps its length: the silence stands where the sound was lost.
    EXPECT_NEAR(static_cast<double>(take.samples.size()) / kRate, recorded.elapsed.count(), 0.15);
}

TEST(VoiceCapture, StartFailsWithTheReasonThePageShows) {
    struct Case {
        const char* name;
        GstVoiceCapture::Options options;
        VoiceCaptureFailure reason;
    };
    const Case cases[] = {
        {"refused by the user", {.source = tone_source(), .refused = true}, VoiceCaptureFailure::Denied},
        {"no sound server to record from",
         {.source = "pulsesrc server=/nonexistent/vistaloom-pulse"},
         VoiceCaptureFailure::NoDevice},
        {"a source that never delivers",
         {.source = "audiotestsrc is-live=true num-buffers=0",
          .first_sound_timeout = std::chrono::milliseconds(500)},
         VoiceCaptureFailure::Error},
        {"not a source", {.source = "no-such-element"}, VoiceCaptureFailure::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GstVoiceCapture capture(c.options);
        auto started = capture.start({});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().reason, c.reason) << started.error().detail;
        EXPECT_EQ(capture.stop().error(), "没有正在进行的录音");
    }
}

TEST(VoiceCapture, ASecondStartDiscardsTheFirstAndStopWaitsForTheMomentAsked) {
    GstVoiceCapture capture({.source = tone_source()});
    ASSERT_TRUE(capture.start({}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto started = capture.start({});
    ASSERT_TRUE(started);
    // Stopped at once, but for the samples up to 400 ms after the first: it waits for them to arrive.
    auto take = capture.stop(started->first_sample_at_us + 400'000);
    ASSERT_TRUE(take);
    EXPECT_GE(take->samples.size(), kRate * 4 / 10);
    EXPECT_LT(take->samples.size(), kRate * 7 / 10) << "the first capture's samples were dropped";
    EXPECT_FALSE(capture.stop());
}

TEST(VoiceCapture, TheAnswerCarriesTheSamplesAsLittleEndianBase64) {
    VoiceTake take;
    take.rate = 44'100;
    take.samples = {0, 1, -1, 32767, -32768};
    take.lost_frames = 2;
    struct Case {
        uint64_t from;
        std::string bytes;
    };
    const Case cases[] = {
        {0, std::string("\x00\x00\x01\x00\xff\xff\xff\x7f\x00\x80", 10)},
        {3, std::string("\xff\x7f\x00\x80", 4)},
        {5, ""},
        {99, ""}, // the page held more than there is: nothing more to send
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const auto answer = nlohmann::json::parse(voice_take_json(take, c.from));
        EXPECT_EQ(answer["rate"], 44'100);
        EXPECT_EQ(answer["frames"], 5);
        EXPECT_EQ(answer["lostFrames"], 2);
        EXPECT_EQ(answer["at"], std::min<uint64_t>(c.from, 5));
        EXPECT_EQ(*base64_decode(answer["pcm"].get<std::string>()), c.bytes);
    }
    EXPECT_EQ(json_with_pcm(nlohmann::ordered_json::object(), std::vector<int16_t>{1}), R"({"pcm":"AQA="})");
}
