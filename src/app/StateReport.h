#pragma once

#include <cstdio>

namespace kelvora {

class mdi_main;

/// Writes one line to `out` when the start window is open already and each time the frame opens
/// its start window ("start window") or a list window ("list window: <path>; <g> groups, <c>
/// commands", the path empty for a new list), and "frame closed" when it closes. The program does
/// this only when the environment variable KELVORA_REPORT_STATE is set, for tests that drive the
/// program from outside.
void reportStateChanges(mdi_main& frame, std::FILE* out);

}  // namespace kelvora
