// Feeds arbitrary bytes to the command list reader and checks what every reading must give:
// lists the rest of the program can index safely, and a canonical form that is stable, so
// that saving a list and opening it again never changes it a second time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/LclWriter.h"
#include "model/cls_command.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void checkInvariants(const kelvora::cls_command& model) {
    if (model.cKeys.size() != model.cCommands.size()) {
        fail("cKeys is not parallel to cCommands");
    }
    for (const kelvora::CommandRecord& command : model.cCommands) {
        if (command.groupNumber < 0 || command.groupNumber > model.groupCount()) {
            fail("a command's group number is not 0 or a group");
        }
    }
    if (model.vActivationType > kelvora::kActivationPushToToggle) {
        fail("unknown activation type");
    }
    if (!model.readingStateClear()) {
        fail("reading state left set");
    }
}

kelvora::cls_command read(std::string_view bytes) {
    kelvora::cls_command model;
    model.LoadCommandsFromBytes(bytes);
    checkInvariants(model);
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kelvora::cls_command first = read(bytes);

    // The first save may change the list (commands without a group move first, an AA list
    // loses its input, values that count as 0 drop out); from then on nothing may change.
    const std::string written = kelvora::writeCommandListBytes(first);
    const kelvora::cls_command second = read(written);
    const std::string rewritten = kelvora::writeCommandListBytes(second);
    if (rewritten != written) {
        fail("the canonical form is not a fixed point");
    }
    if (!(read(rewritten) == second)) {
        fail("reading the canonical form twice gives different lists");
    }
    return 0;
}
