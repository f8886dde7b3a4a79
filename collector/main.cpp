/*
 * Parses the arguments, answers --help and --version, then switches to the service user and runs
 * one collection. Each way out returns its own exit status.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "collector/run/collection_run.h"
#include "collector/run/command_line.h"
#include "collector/run/exit_status.h"
#include "platform/install_layout.h"
#include "platform/service_account.h"

// Without arguments: one collection run over every enabled account.
int main(int argc, char** argv) {
    RunOptions options;
    std::string problem;
    // argv + 1 leaves out the program's own name; a parse failure prints the problem and a hint,
    // then exits with kExitUsage.
    if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, problem)) {
        std::fprintf(stderr, "gannet: %s\nTry 'gannet --help' for more information.\n",
                     problem.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitCollected;
    }
    if (options.version) {
        std::optional<std::string> version = CollectorVersion();
        std::printf("gannet %s\n", version ? version->c_str() : "(no version stamp)");
        return kExitCollected;
    }
    // Help and version are handled before this, so they print without switching users; a failed
    // switch reports errno and returns kExitSystem.
    if (!platform::BecomeServiceUser()) {
        std::fprintf(stderr, "gannet: cannot run as the service user %s: %s\n",
                     platform::kServiceUser, std::strerror(errno));
        return kExitSystem;
    }
    return RunCollection(options);
}
