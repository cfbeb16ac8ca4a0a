#include "platform/pocketsphinx/PulseCaptureSource.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

namespace kelvora {

namespace {

const char* orNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

PulseCaptureSource::PulseCaptureSource(std::string device, std::string server)
    : device_(std::move(device)), server_(std::move(server)) {}

PulseCaptureSource::~PulseCaptureSource() {
    close();
}

std::string PulseCaptureSource::describe() const {
    return device_.empty() ? std::string("the default microphone") : "microphone " + device_;
}

bool PulseCaptureSource::open(std::string& error) {
    close();
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = kSampleRate;
    sampleFormat.channels = 1;
    // Small fragments: the decoder sees audio 10 ms after it is spoken, so ending an utterance
    // on a push-to-talk release never waits for a half-filled buffer.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = kSampleRate / 100 * sizeof(std::int16_t);
    int code = 0;
    stream_ = pa_simple_new(orNull(server_), "Kelvora", PA_STREAM_RECORD, orNull(device_),
                            "voice commands", &sampleFormat, nullptr, &attributes, &code);
    if (stream_ == nullptr) {
        error = "cannot open " + describe() + ": " + pa_strerror(code);
        return false;
    }
    return true;
}

AudioSource::Status PulseCaptureSource::read(std::int16_t* samples, std::size_t count,
                                             std::size_t& got, std::string& error) {
    got = 0;
    if (stream_ == nullptr) {
        error = describe() + " is not open";
        return Status::Unavailable;
    }
    int code = 0;
    if (pa_simple_read(stream_, samples, count * sizeof(std::int16_t), &code) < 0) {
        error = describe() + " stopped: " + pa_strerror(code);
        close();
        return Status::Unavailable;
    }
    got = count;
    return Status::Ok;
}

void PulseCaptureSource::close() {
    if (stream_ != nullptr) {
        pa_simple_free(stream_);
        stream_ = nullptr;
    }
}

namespace {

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
    request->serverKnown = true;
}

void onSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* data) {
    auto* request = static_cast<ListRequest*>(data);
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
    device.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    request->devices->push_back(std::move(device));
}

}  // namespace

bool PulseCaptureSource::listSources(const std::string& server, std::vector<Device>& devices,
                                     std::string& error) {
    devices.clear();
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Kelvora");
    bool ok = false;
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
            if (state == PA_CONTEXT_READY && operation == nullptr) {
                operation = pa_context_get_source_info_list(context, onSourceInfo, &request);
                serverOperation = pa_context_get_server_info(context, onServerInfo, &request);
            }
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
        for (Device& device : devices) {
            device.isDefault = device.name == request.defaultSource;
        }
    }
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
