#include "media/voice/voice_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <utility>
#include <vector>

namespace vistaloom {

namespace {

/// Reports to the page at most this often; the meter needs no more, and each report is a script run.
constexpr std::chrono::milliseconds kReportInterval{100};
/// How long a stop waits for samples still on their way.
constexpr std::chrono::milliseconds kStopWaitLimit{1000};
/// Samples kept beyond the two minutes the page keeps, for the stop that comes a little late.
constexpr uint32_t kKeptSeconds = 121;

struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T> using GstPtr = std::unique_ptr<T, GstObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};

bool gstreamer_ready(std::string& why) {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* raw = nullptr;
        if (gst_init_check(nullptr, nullptr, &raw) == FALSE) {
            GErrorPtr error(raw);
            failure = error ? error->message : "GStreamer 无法初始化";
        }
    });
    why = failure;
    return failure.empty();
}

/// The desktop's default microphone. Two seconds of buffer in the sound server ride out a capture
/// thread that the machine's load keeps waiting.
std::string default_source() {
    if (GstPtr<GstElementFactory> pulse(gst_element_factory_find("pulsesrc")); pulse) {
        return "pulsesrc client-name=VistaLoom buffer-time=2000000 latency-time=20000";
    }
    return "autoaudiosrc";
}

VoiceCaptureRefusal refusal_of(const GError* error) {
    std::string detail = error != nullptr && error->message != nullptr ? error->message : "未知错误";
    if (error != nullptr && error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_BUSY:
            return {VoiceCaptureFailure::Busy, std::move(detail)};
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return {VoiceCaptureFailure::Denied, std::move(detail)};
        // A sound server without any source refuses the stream ("No such entity"); one that is not
        // running cannot be reached. Either way there is no microphone to record from.
        case GST_RESOURCE_ERROR_NOT_FOUND:
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
        case GST_RESOURCE_ERROR_FAILED:
            return {VoiceCaptureFailure::NoDevice, std::move(detail)};
        default:
            break;
        }
    }
    return {VoiceCaptureFailure::Error, std::move(detail)};
}

} // namespace

struct GstVoiceCapture::Run {
    GstPtr<GstElement> pipeline;
    ProgressHandler on_progress;

    std::mutex mutex;
    std::condition_variable first_sound;
    bool started = false;
    uint32_t rate = 0;
    int64_t first_sample_at_us = 0;
    uint64_t first_offset = 0;
    bool offsets_known = false;
    std::vector<int16_t> samples;
    uint64_t max_frames = 0;
    uint64_t frames = 0; // delivered and filled in, including those past max_frames
    uint64_t lost_frames = 0;
    size_t reported = 0; // samples already handed to `on_progress`
    std::chrono::steady_clock::time_point last_report{};

    ~Run() {
        if (pipeline) {
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        }
    }

    /// Adds `count` frames (silence when `from` is null) up to the kept maximum.
    void append(const int16_t* from, uint64_t count) {
        frames += count;
        const uint64_t room = max_frames > samples.size() ? max_frames - samples.size() : 0;
        const auto taken = static_cast<size_t>(std::min(count, room));
        if (from != nullptr) {
            samples.insert(samples.end(), from, from + taken);
        } else {
            samples.resize(samples.size() + taken, 0);
        }
    }

    /// Takes one buffer of the source on its streaming thread.
    GstFlowReturn take(GstSample* sample) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstCaps* caps = gst_sample_get_caps(sample);
        int sample_rate = 0;
        if (buffer == nullptr || caps == nullptr ||
            gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &sample_rate) == FALSE ||
            sample_rate <= 0) {
            return GST_FLOW_OK;
        }
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ) == FALSE) {
            return GST_FLOW_OK;
        }
        const uint64_t count = map.size / sizeof(int16_t);
        const uint64_t offset = GST_BUFFER_OFFSET(buffer);
        const bool has_offset = offset != GST_BUFFER_OFFSET_NONE;
        std::optional<VoiceCaptureProgress> report;
        {
            std::lock_guard lock(mutex);
            if (!started) {
                started = true;
                first_sample_at_us = g_get_real_time();
                rate = static_cast<uint32_t>(sample_rate);
                max_frames = uint64_t{rate} * kKeptSeconds;
                samples.reserve(static_cast<size_t>(uint64_t{rate} * 10));
                offsets_known = has_offset;
                first_offset = has_offset ? offset : 0;
                last_report = std::chrono::steady_clock::now();
            } else if (offsets_known && has_offset && offset >= first_offset) {
                // The source numbers its samples: samples it dropped (its ring buffer overran while
                // this thread waited) leave a gap in the numbers. Silence takes their place.
                const uint64_t position = offset - first_offset;
                if (position > frames) {
                    const uint64_t gap = position - frames;
                    lost_frames += gap;
                    append(nullptr, gap);
                }
            }
            std::vector<int16_t> values(static_cast<size_t>(count));
            std::copy_n(map.data, values.size() * sizeof(int16_t), reinterpret_cast<uint8_t*>(values.data()));
            append(values.data(), count);
            const auto now = std::chrono::steady_clock::now();
            if (on_progress && samples.size() > reported && now - last_report >= kReportInterval) {
                report = VoiceCaptureProgress{
                    reported,
                    std::vector<int16_t>(samples.begin() + static_cast<ptrdiff_t>(reported), samples.end()),
                    lost_frames};
                reported = samples.size();
                last_report = now;
            }
        }
        gst_buffer_unmap(buffer, &map);
        first_sound.notify_all();
        if (report) {
            on_progress(*report);
        }
        return GST_FLOW_OK;
    }
};

namespace {

GstFlowReturn on_new_sample(GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) {
        return GST_FLOW_OK;
    }
    GstFlowReturn result = static_cast<GstVoiceCapture::Run*>(data)->take(sample);
    gst_sample_unref(sample);
    return result;
}

} // namespace

GstVoiceCapture::GstVoiceCapture(Options options) : m_options(std::move(options)) {}

GstVoiceCapture::~GstVoiceCapture() = default;

std::expected<VoiceCaptureStarted, VoiceCaptureRefusal> GstVoiceCapture::start(ProgressHandler on_progress) {
    std::lock_guard guard(m_mutex);
    m_run.reset();
    if (m_options.refused) {
        return std::unexpected(VoiceCaptureRefusal{VoiceCaptureFailure::Denied, "refused"});
    }
    std::string why;
    if (!gstreamer_ready(why)) {
        return std::unexpected(VoiceCaptureRefusal{VoiceCaptureFailure::Error, why});
    }
    const std::string description = (m_options.source.empty() ? default_source() : m_options.source) +
                                    " ! audioconvert ! audio/x-raw,format=S16LE,channels=1,layout=interleaved"
                                    " ! appsink name=sink sync=false emit-signals=false max-buffers=0 "
                                    "drop=false enable-last-sample=false";
    GError* raw = nullptr;
    GstElement* parsed = gst_parse_launch(description.c_str(), &raw);
    GErrorPtr parse_error(raw);
    if (parsed == nullptr || parse_error) {
        if (parsed != nullptr) {
            gst_object_unref(parsed);
        }
        return std::unexpected(refusal_of(parse_error.get()));
    }
    auto run = std::make_unique<Run>();
    run->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(parsed)));
    run->on_progress = std::move(on_progress);
    GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(run->pipeline.get()), "sink"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_new_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, run.get(), nullptr);

    GstPtr<GstBus> bus(gst_element_get_bus(run->pipeline.get()));
    auto failure = [&]() -> std::optional<VoiceCaptureRefusal> {
        GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR);
        if (message == nullptr) {
            return std::nullopt;
        }
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        GErrorPtr owned(error);
        std::unique_ptr<gchar, GFree> owned_debug(debug);
        gst_message_unref(message);
        return refusal_of(owned.get());
    };
    if (gst_element_set_state(run->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        auto refusal = failure();
        return std::unexpected(
            refusal.value_or(VoiceCaptureRefusal{VoiceCaptureFailure::NoDevice, "无法打开声音来源"}));
    }
    const auto deadline = std::chrono::steady_clock::now() + m_options.first_sound_timeout;
    {
        std::unique_lock lock(run->mutex);
        while (!run->started) {
            lock.unlock();
            if (auto refusal = failure()) {
                return std::unexpected(*refusal);
            }
            lock.lock();
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::unexpected(
                    VoiceCaptureRefusal{VoiceCaptureFailure::Error, "声音来源没有送来声音"});
            }
            run->first_sound.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    const VoiceCaptureStarted started{run->rate, run->first_sample_at_us};
    m_run = std::move(run);
    return started;
}

std::expected<VoiceTake, std::string> GstVoiceCapture::stop(std::optional<int64_t> until_us) {
    std::lock_guard guard(m_mutex);
    if (!m_run) {
        return std::unexpected(std::string("没有正在进行的录音"));
    }
    std::unique_ptr<Run> run = std::move(m_run);
    if (until_us) {
        // Samples reach here some tens of milliseconds after they were taken (longer on a busy machine):
        // the stop waits for the moment the user pressed stop, but not for a source that went quiet.
        std::unique_lock lock(run->mutex);
        const auto covered = [&] {
            return run->first_sample_at_us +
                       static_cast<int64_t>(run->frames * 1'000'000 / std::max<uint32_t>(1, run->rate)) >=
                   *until_us;
        };
        run->first_sound.wait_for(lock, kStopWaitLimit, covered);
    }
    // Joins the source's threads: nothing is appended after this.
    gst_element_set_state(run->pipeline.get(), GST_STATE_NULL);
    VoiceTake take;
    take.rate = run->rate;
    take.samples = std::move(run->samples);
    take.lost_frames = run->lost_frames;
    return take;
}

} // namespace vistaloom
