/*
 * Records 16-bit mono sound from a PulseAudio server and lists the sources it offers. open()
 * connects a context and then a stream; read() copies fragments out of that stream and keeps what
 * the caller had no room for. Nothing runs in the background: the main loop advances only inside
 * waitUntil(), on the thread that called open() or read(), while cancel() may come from another
 * thread to end such a wait. Failures in open() and read() go through close(), after which open()
 * must be called again. listSources() stands apart, with a loop and context of its own.
 */
#include "platform/pocketsphinx/PulseCaptureSource.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kelvora {

namespace {

using Clock = std::chrono::steady_clock;

// PulseAudio takes null to mean its default server or device, whereas an empty string would be a
// name. The pointer is valid only as long as the string it came from.
const char* orNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

/// "2 s", "0.5 s".
std::string secondsText(std::chrono::milliseconds span) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g s", static_cast<double>(span.count()) / 1000.0);
    return text;
}

}  // namespace

PulseCaptureSource::PulseCaptureSource(std::string device, std::string server,
                                       std::chrono::milliseconds stalledAfter)
    : device_(std::move(device)),
      server_(std::move(server)),
      stalledAfter_(stalledAfter),
      loop_(pa_mainloop_new()) {}

// The stream and context work through the loop's API, so they must be gone before the loop is
// freed.
PulseCaptureSource::~PulseCaptureSource() {
    close();
    pa_mainloop_free(loop_);
}

std::string PulseCaptureSource::describe() const {
    return device_.empty() ? std::string("the default microphone") : "microphone " + device_;
}

void PulseCaptureSource::cancel() {
    // Set before the wakeup, so that the woken waitUntil() finds the flag when it goes round
    // again. open() does not clear it.
    cancelled_ = true;
    // Safe from any thread: ends the poll the reading thread may be in.
    pa_mainloop_wakeup(loop_);
}

// Runs the main loop on the calling thread until the condition holds, and is where PulseAudio's
// callbacks and state changes happen. The order of the checks matters: cancellation wins over a
// condition that is already met, and a met condition wins over a failed connection or a passed
// deadline.
template <typename Condition>
PulseCaptureSource::Wait PulseCaptureSource::waitUntil(Condition done, Clock::time_point deadline) {
    for (;;) {
        if (cancelled_) {
            return Wait::Cancelled;
        }
        if (done()) {
            return Wait::Done;
        }
        if ((context_ != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) ||
            (stream_ != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))) {
            return Wait::Failed;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return Wait::TimedOut;
        }
        // Rounded up so that a remainder below one microsecond does not become a zero timeout and
        // a busy loop. The clamp keeps long waits within an int: an hour is 3600000000 µs, above
        // INT_MAX, so it is polled in more than one piece.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now).count();
        const int timeout = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        if (pa_mainloop_prepare(loop_, timeout) < 0 || pa_mainloop_poll(loop_) < 0 ||
            pa_mainloop_dispatch(loop_) < 0) {
            return Wait::Failed;
        }
    }
}

// Reads the context's last error, so it must be called before close() drops the context.
std::string PulseCaptureSource::failure() const {
    return pa_strerror(context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN);
}

bool PulseCaptureSource::open(std::string& error) {
    // Makes reopening possible: an earlier stream and its unread samples are discarded first.
    close();
    deviceRate_ = 0;
    // One deadline covers both the connection and the stream, so time spent on the first is taken
    // from the second.
    const auto deadline = Clock::now() + kOpenTimeout;
    // The message is composed before close(), because failure() needs the context that close()
    // releases.
    const auto fail = [&](Wait why) {
        switch (why) {
            case Wait::TimedOut:
                error = "cannot open " + describe() + ": the sound server did not answer within " +
                        secondsText(kOpenTimeout);
                break;
            case Wait::Cancelled:
                error = "cannot open " + describe() + ": capture is stopping";
                break;
            default:
                error = "cannot open " + describe() + ": " + failure();
                break;
        }
        close();
        return false;
    };
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Kelvora");
    if (context_ == nullptr) {
        return fail(Wait::Failed);
    }
    if (pa_context_connect(context_, orNull(server_), PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        return fail(Wait::Failed);
    }
    Wait waited =
        waitUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, deadline);
    if (waited != Wait::Done) {
        return fail(waited);
    }

    // The server converts from the device's own format and rate to this one, so read() can copy
    // samples as they come.
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = kSampleRate;
    sampleFormat.channels = 1;
    stream_ = pa_stream_new(context_, "voice commands", &sampleFormat, nullptr);
    if (stream_ == nullptr) {
        return fail(Wait::Failed);
    }
    // Small fragments: the decoder sees audio 10 ms after it is spoken, so ending an utterance
    // on a push-to-talk release never waits for a half-filled buffer.
    pa_buffer_attr attributes{};
    // The value -1 leaves a field to the server; only the fragment size is chosen here.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // A hundredth of a second in bytes: at a rate of 16000 it would be 160 samples, or 320 bytes.
    attributes.fragsize = kSampleRate / 100 * sizeof(std::int16_t);
    if (pa_stream_connect_record(stream_, orNull(device_), &attributes, PA_STREAM_ADJUST_LATENCY) <
        0) {
        return fail(Wait::Failed);
    }
    waited =
        waitUntil([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; }, deadline);
    if (waited != Wait::Done) {
        return fail(waited);
    }
    // Needs a ready stream, since only then is the actual device known. Its outcome does not
    // affect open(): without an answer the rate stays 0.
    learnDeviceRate();
    return true;
}

// Asks for the source's native rate, which may differ from the rate delivered to read(). The wait
// has a time limit of its own, on top of the one in open().
void PulseCaptureSource::learnDeviceRate() {
    const char* name = pa_stream_get_device_name(stream_);
    if (name == nullptr) {
        return;
    }
    // Lives on this stack frame while the server's answer is pending; the callback reaches it
    // through the data pointer, as a plain C callback cannot capture.
    struct Query {
        int rate = 0;
        bool done = false;
    } query;
    pa_operation* operation = pa_context_get_source_info_by_name(
        context_, name,
        [](pa_context* /*context*/, const pa_source_info* info, int eol, void* data) {
            auto* asked = static_cast<Query*>(data);
            // The callback runs once with the source's details and once more to mark the end or an
            // error; only that last call finishes the wait.
            if (eol != 0 || info == nullptr) {
                asked->done = true;
                return;
            }
            asked->rate = static_cast<int>(info->sample_spec.rate);
        },
        &query);
    if (operation == nullptr) {
        return;
    }
    waitUntil([&query] { return query.done; }, Clock::now() + kOpenTimeout);
    if (!query.done) {
        // The answer must not arrive at a query that is gone.
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    deviceRate_ = query.rate;
}

// Blocks until exactly count samples are delivered or capture fails; Ok is never returned with
// fewer.
AudioSource::Status PulseCaptureSource::read(std::int16_t* samples, std::size_t count,
                                             std::size_t& got, std::string& error) {
    got = 0;
    if (cancelled_) {
        error = "capture from " + describe() + " is stopping";
        close();
        return Status::Unavailable;
    }
    if (stream_ == nullptr) {
        error = describe() + " is not open";
        return Status::Unavailable;
    }
    auto deadline = Clock::now() + stalledAfter_;
    while (got < count) {
        // Samples left from the last fragment go out first. With 160 in the fragment and 100 asked
        // for, leftAt_ stops at 100 and the next call starts with the other 60.
        if (leftAt_ < left_.size()) {
            const std::size_t taken = std::min(count - got, left_.size() - leftAt_);
            std::copy_n(left_.begin() + static_cast<std::ptrdiff_t>(leftAt_), taken, samples + got);
            leftAt_ += taken;
            got += taken;
            continue;
        }
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            error = describe() + " stopped: " + failure();
            close();
            return Status::Unavailable;
        }
        // Zero bytes means that nothing is queued, and then there is no fragment to drop.
        if (bytes > 0) {
            // A fragment, or a hole where the server lost audio (silence stands in for it).
            left_.assign(bytes / sizeof(std::int16_t), 0);
            // With a null pointer but a length, the zeros assigned above remain, so the hole keeps
            // its duration.
            if (data != nullptr) {
                std::memcpy(left_.data(), data, left_.size() * sizeof(std::int16_t));
            }
            leftAt_ = 0;
            // Must follow the copy, as the fragment's memory is no longer ours afterwards. A hole
            // has to be dropped too, or the next peek would return it again.
            pa_stream_drop(stream_);
            // Each arrival restarts the limit, so it measures silence from the server and not the
            // length of the whole read.
            deadline = Clock::now() + stalledAfter_;
            continue;
        }
        const Wait waited =
            waitUntil([this] { return pa_stream_readable_size(stream_) > 0; }, deadline);
        if (waited == Wait::Done) {
            continue;
        }
        switch (waited) {
            case Wait::TimedOut:
                // No error from the server, and no sound either.
                error = describe() + " stopped delivering sound: nothing arrived for " +
                        secondsText(stalledAfter_);
                if (pa_stream_is_suspended(stream_) == 1) {
                    error += " (the sound server suspended it)";
                }
                break;
            case Wait::Cancelled:
                error = "capture from " + describe() + " is stopping";
                break;
            default:
                error = describe() + " stopped: " + failure();
                break;
        }
        // Samples already copied in this call are given up: a read that breaks off here reports
        // none.
        got = 0;
        close();
        return Status::Unavailable;
    }
    return Status::Ok;
}

// Can be called at any stage of opening and more than once, since each part is released only if
// present. The stream goes before the context it belongs to, and leftover samples are cleared so
// that a reopened source does not begin with old sound.
void PulseCaptureSource::close() {
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    left_.clear();
    leftAt_ = 0;
}

namespace {

// Collects the answers to the two queries of listSources(), whose callbacks receive it as their
// data pointer.
struct ListRequest {
    std::vector<PulseCaptureSource::Device>* devices = nullptr;
    bool done = false;
    bool failed = false;
    std::string defaultSource;
    bool serverKnown = false;
};

void onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* data) {
    auto* request = static_cast<ListRequest*>(data);
    if (info != nullptr && info->default_source_name != nullptr) {
        request->defaultSource = info->default_source_name;
    }
    // Set even when the server gave no details, because listSources() waits for this flag.
    request->serverKnown = true;
}

void onSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* data) {
    auto* request = static_cast<ListRequest*>(data);
    // A negative eol reports failure, a positive one the end of the list, and zero one source.
    if (eol < 0) {
        request->failed = true;
        request->done = true;
        return;
    }
    if (eol > 0) {
        request->done = true;
        return;
    }
    PulseCaptureSource::Device device;
    device.name = info->name != nullptr ? info->name : "";
    device.description = info->description != nullptr ? info->description : device.name;
    // A monitor source records what an output plays; for other sources the index is invalid.
    device.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    device.rate = static_cast<int>(info->sample_spec.rate);
    request->devices->push_back(std::move(device));
}

}  // namespace

bool PulseCaptureSource::listSources(const std::string& server, std::vector<Device>& devices,
                                     std::string& error) {
    devices.clear();
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Kelvora");
    bool ok = false;
    // Without autospawn, listing does not start a sound server where none is running.
    if (pa_context_connect(context, orNull(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        ListRequest request;
        request.devices = &devices;
        pa_operation* operation = nullptr;
        pa_operation* serverOperation = nullptr;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                break;
            }
            // The null check makes sure the queries are sent just once, though the loop passes
            // here many times while the context is ready.
            if (state == PA_CONTEXT_READY && operation == nullptr) {
                operation = pa_context_get_source_info_list(context, onSourceInfo, &request);
                serverOperation = pa_context_get_server_info(context, onServerInfo, &request);
            }
            // Both answers are needed, unless the server query could not be started and no answer
            // to it will come.
            if (request.done && (request.serverKnown || serverOperation == nullptr)) {
                ok = !request.failed;
                break;
            }
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) {
                break;
            }
        }
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
        if (serverOperation != nullptr) {
            pa_operation_unref(serverOperation);
        }
        // Matched only after the loop, since the default's name is not known while sources are
        // being added.
        for (Device& device : devices) {
            device.isDefault = device.name == request.defaultSource;
        }
    }
    // The error is read before the context is released below. Sources received before a failure
    // stay in the list.
    if (!ok) {
        error = std::string("cannot list the sound server's sources: ") +
                pa_strerror(pa_context_errno(context));
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ok;
}

}  // namespace kelvora
