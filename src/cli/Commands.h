#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvora::cli {

/// What a subcommand gets: its arguments (after the subcommand name) and the streams to use.
struct Invocation {
    std::vector<std::string> args;
    std::ostream& out;
    std::ostream& err;
};

/// Exit codes of kelvora-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int runCheck(const Invocation& call);
int runDump(const Invocation& call);
int runWrite(const Invocation& call);
int runPlay(const Invocation& call);
int runRecognize(const Invocation& call);

}  // namespace kelvora::cli
