/*
 * Prints the frame's window changes as lines of text by connecting to its signals, each line
 * flushed at once so that a reader on a pipe need not wait for a full buffer.
 */
#include "app/StateReport.h"

#include "app/mdi_main.h"
#include "editor/fra_main.h"
#include "model/cls_command.h"

namespace kelvora {

void reportStateChanges(mdi_main& frame, std::FILE* out) {
    // The frame opens its start window while it loads, before anyone can listen.
    if (frame.startWindow() != nullptr) {
        std::fprintf(out, "start window\n");
        std::fflush(out);
    }
    // The connections last as long as the frame, so `out` must stay open until then.
    QObject::connect(&frame, &mdi_main::startWindowShown, &frame, [out] {
        std::fprintf(out, "start window\n");
        std::fflush(out);
    });
    QObject::connect(&frame, &mdi_main::listWindowShown, &frame, [&frame, out] {
        const fra_main* list = frame.listWindow();
        // Without a list window or its command object there is nothing to count, so no line is
        // written.
        if (list == nullptr || !list->oCommand) {
            return;
        }
        std::fprintf(out, "list window: %s; %d groups, %d commands\n", list->vCommandFile.c_str(),
                     static_cast<int>(list->oCommand->groupCount()),
                     static_cast<int>(list->oCommand->commandCount()));
        std::fflush(out);
    });
    QObject::connect(&frame, &mdi_main::frameClosed, &frame, [out] {
        std::fprintf(out, "frame closed\n");
        std::fflush(out);
    });
}

}  // namespace kelvora
