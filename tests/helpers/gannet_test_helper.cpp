// Stand-in for a second program of the suite in the multi-process tests:
// writes registry values or day-log lines in a process of its own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/event_log.h"
#include "common/registry_key.h"

namespace {

constexpr const char* kTestKey = "Software\\Test";

int WriteValues(const std::string& prefix, int count) {
    RegistryKey key;
    if (key.Create(platform::kHkeyLocalMachine, kTestKey) != 0) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        if (key.WriteDword(prefix + std::to_string(i), static_cast<std::uint32_t>(i)) != 0) {
            return 1;
        }
    }
    return 0;
}

// Rewrites the hive for ever, until the test kills the process.
int WriteForever() {
    RegistryKey key;
    if (key.Create(platform::kHkeyLocalMachine, kTestKey) != 0) {
        return 1;
    }
    const std::string filler(20000, 'f');
    for (std::uint32_t i = 0;; ++i) {
        key.WriteString("Filler", filler + std::to_string(i));
        key.WriteDword("Counter", i);
    }
}

// Rewrites a numbered set of keys for ever, in one change each time,
// alternating between three keys of "A" and two keys of "B".
int RewriteKeySetsForever() {
    RegistryKey test;
    if (test.Create(platform::kHkeyLocalMachine, kTestKey) != 0) {
        return 1;
    }
    for (int round = 0;; ++round) {
        const std::string letter = round % 2 == 0 ? "A" : "B";
        const int keys = round % 2 == 0 ? 3 : 2;
        platform::RegEditInOneChange(test.Handle(), [&](platform::RegEdit& edit) {
            for (int n = 0; edit.DeleteKey("Set" + std::to_string(n)) == 0; ++n) {
            }
            for (int n = 0; n < keys; ++n) {
                for (const char* name : {"First", "Second", "Third"}) {
                    const std::string data = letter + std::to_string(keys) + '\0';
                    edit.SetValue("Set" + std::to_string(n), {name, platform::kRegSz, data});
                }
            }
            return 0L;
        });
    }
}

int WriteLogLines(const std::string& tag, int count) {
    EventLog log;
    for (int i = 0; i < count; ++i) {
        LogFormat(log, kLogInformation, "%s line %d", tag.c_str(), i);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "registry-writer" && argc == 4) {
        return WriteValues(argv[2], std::atoi(argv[3]));
    }
    if (command == "registry-forever") {
        return WriteForever();
    }
    if (command == "key-sets-forever") {
        return RewriteKeySetsForever();
    }
    if (command == "log-writer" && argc == 4) {
        return WriteLogLines(argv[2], std::atoi(argv[3]));
    }
    std::fprintf(stderr,
                 "usage: %s registry-writer PREFIX N | registry-forever | key-sets-forever | "
                 "log-writer TAG N\n",
                 argv[0]);
    return 2;
}
