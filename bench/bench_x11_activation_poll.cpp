// What the activation poll costs on X, every 50 ms: one isPressedActivation of a key
// combination through the X key state, which reads the server's key map and each of the
// user's keyboards (a key the player let go of through XTEST is still held there).
//
// Run under an X server: scripts/xvfb-run-here build/dev/bench/bench_x11_activation_poll

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "activation/ActivationInput.h"
#include "activation/cls_joystick.h"
#include "model/KeyRecord.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11KeyState.h"
#include "platform/x11/X11KeyboardLayout.h"

namespace {

std::unique_ptr<kelvora::X11Display> openDisplay(benchmark::State& state) {
    std::string error;
    auto display = kelvora::X11Display::open("", error);
    if (!display) {
        state.SkipWithError(error.c_str());
    }
    return display;
}

void ServerKeyMap(benchmark::State& state) {
    auto display = openDisplay(state);
    if (!display) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(display->keysDown());
    }
}
BENCHMARK(ServerKeyMap);

void KeysHeldOnKeyboards(benchmark::State& state) {
    auto display = openDisplay(state);
    if (!display) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(display->keysHeldOnKeyboards());
    }
}
BENCHMARK(KeysHeldOnKeyboards);

void IsPressedActivationCtrlQ(benchmark::State& state) {
    auto display = openDisplay(state);
    if (!display) {
        return;
    }
    kelvora::X11KeyState keyState(*display);
    kelvora::X11KeyboardLayout layout(*display);
    kelvora::FakeJoystickDriver joysticks;
    kelvora::cls_joystick joystick(joysticks);
    kelvora::ActivationInput input(keyState, layout, joystick);
    const std::optional<kelvora::KeyRecord> key = kelvora::parseKeyString("Ctrl + q");
    for (auto _ : state) {
        benchmark::DoNotOptimize(input.isPressedActivation(key));
    }
}
BENCHMARK(IsPressedActivationCtrlQ);

}  // namespace

BENCHMARK_MAIN();
