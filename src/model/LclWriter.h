#pragma once

#include <string>

#include "model/cls_command.h"

namespace kelvora {

/// The list in its canonical file form, as Windows-1252 bytes with CR LF line ends: the
/// activation line (with the activation input unless the type is AA), the confidence line,
/// the commands without a group, then every group line followed by its commands. Each
/// command is its command line and, per keystroke, a key line, hold / delay / repeat lines
/// only for values above 0, and always its shift, ctrl and alt lines. Commands without a
/// group come first, so reading the text back can renumber commands.
std::string writeCommandListBytes(const cls_command& model);

/// Saves the list to `path` so that the file is never left half written: the text goes to a
/// temporary file in the same folder, is flushed to the disk, and then replaces `path` in one
/// step, keeping the old file's permissions. A symbolic link is saved through, to the file it
/// names. A folder, named pipe or device at `path` is refused. On failure the old file is
/// untouched, nothing is left behind, `errorOut` says why
/// ("<path>: <reason>") and the result is false.
///
/// A save that is killed leaves nothing behind where the file system has unnamed files: the
/// temporary file gets its name (".<list name>.kelvora-save.<pid>.<n>.tmp") only just before
/// it replaces the list. Where it does not, or when the kill comes in that last moment, the
/// named file stays until the next save of the same list removes it.
bool saveCommandListFile(const cls_command& model, const std::string& path, std::string& errorOut);

}  // namespace kelvora
