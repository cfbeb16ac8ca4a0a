// kelvora-cli: the command-line side of Kelvora, for users who script or debug their lists.

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace {

using kelvora::cli::Invocation;

struct Subcommand {
    const char* name;
    const char* usage;
    int (*run)(const Invocation&);
};

constexpr Subcommand kSubcommands[] = {
    {"check", "check FILE", kelvora::cli::runCheck},
    {"dump", "dump FILE", kelvora::cli::runDump},
    {"write", "write IN OUT", kelvora::cli::runWrite},
    {"play", "play FILE N [--dry-run] [--stop-key=KEYSYM|none]", kelvora::cli::runPlay},
    {"recognize", "recognize LIST AUDIO... [--dry-run] [--ptt] [--realtime] [--json]",
     kelvora::cli::runRecognize},
};

void printUsage(std::ostream& stream) {
    stream << "usage: kelvora-cli <command> [arguments]\n"
              "       kelvora-cli --help | --version\n"
              "commands:\n";
    for (const Subcommand& sub : kSubcommands) {
        stream << "  kelvora-cli " << sub.usage << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printUsage(std::cerr);
        return kelvora::cli::kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        printUsage(std::cout);
        return kelvora::cli::kExitOk;
    }
    if (args[0] == "--version") {
        std::cout << "kelvora-cli " << KELVORA_VERSION_STRING << "\n";
        return kelvora::cli::kExitOk;
    }
    for (const Subcommand& sub : kSubcommands) {
        if (args[0] == sub.name) {
            Invocation call{{args.begin() + 1, args.end()}, std::cout, std::cerr};
            return sub.run(call);
        }
    }
    std::cerr << "kelvora-cli: unknown command '" << args[0] << "'\n";
    printUsage(std::cerr);
    return kelvora::cli::kExitUsage;
}
