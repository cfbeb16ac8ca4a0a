// Reading and writing a large command list: 10,000 or 20,000 commands in 20 groups, three
// keystrokes each, with every kind of line the writer produces.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "model/LclWriter.h"
#include "model/cls_command.h"

namespace {

constexpr int kCommands = 10000;
constexpr int kGroups = 20;

// Nothing in the list is random: the same count gives the same model on each call, so the write,
// load and save figures are taken on the same content.
kelvora::cls_command largeList(int commands = kCommands) {
    kelvora::cls_command model;
    model.vConfidenceThreshold = true;
    model.vActivationType = kelvora::kActivationPushToToggle;
    model.assignActivationKey("Ctrl + {F12}");
    for (int g = 1; g <= kGroups; ++g) {
        model.addGroup("group " + std::to_string(g) + " caf\xC3\xA9");
    }
    const char* keys[] = {"Shift + a", "MOUSE LEFT", "{F5}", "Ctrl + Alt + {DEL}", "MOUSE WHEELUP"};
    for (int c = 1; c <= commands; ++c) {
        // The group number runs from 0 to 20, one value more than there are groups: command 20
        // gets 20, command 21 gets 0 and command 22 gets 1.
        model.addCommand("spoken command number " + std::to_string(c),
                         static_cast<std::int16_t>(c % (kGroups + 1)));
        for (int k = 0; k < 3; ++k) {
            // The starting key moves on by one with each command, so command 4 takes entries 4, 0
            // and 1. The command number is also cast to 16 signed bits, which holds up to 32,767;
            // the largest list here has 20,000.
            model.addKey(keys[(c + k) % 5], static_cast<std::int16_t>(k * 100),
                         static_cast<std::int16_t>(c % 7 * 10), static_cast<std::int16_t>(c),
                         static_cast<std::uint8_t>(k));
        }
    }
    return model;
}

// The process id keeps two runs at the same time off each other's file. The load and the save
// benchmark share this path, and each removes the file after its loop.
std::filesystem::path benchFile() {
    return std::filesystem::temp_directory_path() /
           ("kelvora_bench_" + std::to_string(::getpid()) + ".lcl");
}

void BM_WriteCommandListBytes(benchmark::State& state) {
    const kelvora::cls_command model = largeList();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = kelvora::writeCommandListBytes(model);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_WriteCommandListBytes)->Unit(benchmark::kMillisecond);

void BM_LoadCommandsFromBytes(benchmark::State& state) {
    const std::string text =
        kelvora::writeCommandListBytes(largeList(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // A new model in each iteration keeps one load from adding to the last; building and
        // destroying it is part of the measured time.
        kelvora::cls_command model;
        model.LoadCommandsFromBytes(text);
        benchmark::DoNotOptimize(model.cKeys.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_LoadCommandsFromBytes)->Arg(kCommands)->Arg(20000)->Unit(benchmark::kMillisecond);

// The whole read as a list is opened: the checks on the file, reading it whole, and the reader.
void BM_LoadCommandsFromFile(benchmark::State& state) {
    const std::string text =
        kelvora::writeCommandListBytes(largeList(static_cast<int>(state.range(0))));
    const auto path = benchFile();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loop opens it.
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        kelvora::cls_command model;
        if (!model.LoadCommands(path.string())) {
            // After an error the loop must be left by hand; breaking instead of returning still
            // lets the file be removed below.
            state.SkipWithError("cannot read the list");
            break;
        }
        benchmark::DoNotOptimize(model.cKeys.data());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_LoadCommandsFromFile)->Arg(kCommands)->Arg(20000)->Unit(benchmark::kMillisecond);

// Includes flushing the file to the disk, which usually dominates.
void BM_SaveCommandListFile(benchmark::State& state) {
    const kelvora::cls_command model = largeList();
    const auto path = benchFile();
    std::string error;
    for (auto _ : state) {
        if (!kelvora::saveCommandListFile(model, path.string(), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveCommandListFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
