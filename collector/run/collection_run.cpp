#include "collector/run/collection_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collector/pop3/pop_session.h"
#include "collector/run/exit_status.h"
#include "collector/run/pool_thread.h"
#include "collector/run/run_tallies.h"
#include "collector/run/session_settings.h"
#include "collector/run/settings_check.h"
#include "collector/run/work_queue.h"
#include "collector/stores/message_id_store.h"
#include "collector/stores/store_sharing.h"
#include "common/event_log.h"
#include "common/ignore_case.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/host_description.h"
#include "platform/install_layout.h"
#include "platform/install_path.h"
#include "platform/named_object.h"
#include "platform/version_stamp.h"
#include "settings/settings_schema.h"

namespace {

constexpr const char* kRunningFlag = "Gannet is running flag";
// The version is read from the collector's own file name, whatever name this
// program runs under.
constexpr const char* kVersionFileName = "gannet";
constexpr long kMaximumCompletions = 9999;

struct HostInfo {
    std::string description = platform::HostDescription();
    std::string installDirectory = platform::InstallDirectory();
    std::string stateDirectory = platform::CurrentLayout().stateDirectory;
};

std::optional<std::string> VersionText(const HostInfo& host) {
    std::optional<platform::VersionStamp> stamp =
        platform::ReadVersionStamp(host.installDirectory + "/" + kVersionFileName);
    if (!stamp) {
        return std::nullopt;
    }
    char text[18];
    std::snprintf(text, sizeof text, "%d.%d.%d", static_cast<int>(stamp->productVersionMs >> 16),
                  static_cast<int>(stamp->productVersionMs & 0xffff),
                  static_cast<int>(stamp->productVersionLs >> 16));
    return std::string(text);
}

// recordVersion: the Version value follows the version logged.
void LogVersionAndSystem(EventLog& log, const HostInfo& host, bool recordVersion) {
    std::optional<std::string> version = VersionText(host);
    if (!version) {
        return;
    }
    LogFormat(log, kLogInformation, "Gannet Version %s starting", version->c_str());
    RegistryKey parameters;
    if (recordVersion && parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == 0) {
        std::string stored;
        parameters.ReadString(settings::kVersion.name, stored);
        if (stored != *version) {
            parameters.WriteString(settings::kVersion.name, *version);
        }
        parameters.Close();
    }
    LogFormat(log, kLogInformation, "Operating system is %s", host.description.c_str());
}

void RecordInstallPath(const std::string& installDirectory) {
    RegistryKey gannet;
    if (gannet.Create(platform::kHkeyLocalMachine, kGannetKeyPath) == 0) {
        gannet.WriteString(settings::kInstallPath.name, installDirectory);
        gannet.Close();
    }
}

// systemd names the stream it reads a service's standard error from in
// JOURNAL_STREAM ("device:inode"); a copy of it in a child whose standard
// error went elsewhere must not count.
bool StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat error {};
    if (stream == nullptr || fstat(STDERR_FILENO, &error) != 0) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == error.st_dev &&
           inode == error.st_ino;
}

LogEcho EchoFor(const RunOptions& options) {
    if (StandardErrorIsJournal()) {
        return LogEcho::kJournal;
    }
    return options.verbose ? LogEcho::kPlain : LogEcho::kNone;
}

bool ParametersExist() {
    RegistryKey parameters;
    return parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == 0;
}

// A settings file that cannot be read would look like one without accounts
// and with default settings: say so and collect nothing rather than run on
// settings nobody wrote.
bool SettingsReadable(EventLog& log) {
    std::string problem;
    if (platform::RegHiveProblem(platform::kHkeyLocalMachine, &problem) == 0) {
        return true;
    }
    LogFormat(log, kLogError, "Cannot read the settings: %s; no mailbox is collected",
              problem.c_str());
    return false;
}

bool AccountKeyExists(int index) {
    char path[128];
    std::snprintf(path, sizeof path, kCollectionKeyPathFormat, index);
    RegistryKey account;
    if (account.Open(platform::kHkeyLocalMachine, path) != 0) {
        return false;
    }
    account.Close();
    return true;
}

std::string AccountNameAt(int index) {
    char path[128];
    std::snprintf(path, sizeof path, kCollectionKeyPathFormat, index);
    RegistryKey key;
    GlobalSettings global;
    AccountSettings account;
    if (key.Open(platform::kHkeyLocalMachine, path) == 0) {
        LoadAccountSettings(key, account);
    }
    DecryptCredentials(global, account);
    return AccountName(account.Account, account.Server);
}

bool NamesAccount(const std::string& name, int index) {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        return name == std::to_string(index);
    }
    return EqualIgnoringCase(name, AccountNameAt(index));
}

// The account numbers the names of --account stand for; false, with the name
// that matches no account key, when one does not.
bool SelectAccounts(const std::vector<std::string>& names, std::set<int>& selected,
                    std::string& unknown) {
    for (const std::string& name : names) {
        bool found = false;
        for (int index = 0; AccountKeyExists(index); ++index) {
            if (NamesAccount(name, index)) {
                selected.insert(index);
                found = true;
            }
        }
        if (!found) {
            unknown = name;
            return false;
        }
    }
    return true;
}

// The summary of every account the run collected, in the day log and, for
// whoever watches, on standard output; then the status the run ends with.
ExitStatus SummariseRun(EventLog& log, bool toStandardOutput) {
    std::vector<AccountTally> tallies;
    for (const RunTallies::Entry& entry : TheRunTallies().Entries()) {
        LogFormat(log, kLogInformation, "%s", entry.line.c_str());
        if (toStandardOutput) {
            std::printf("%s\n", entry.line.c_str());
        }
        tallies.push_back(entry.tally);
    }
    std::fflush(stdout);
    return StatusOfRun(tallies);
}

// --check: every problem of the Parameters key on standard output and in the
// day log; false when there was one.
bool ReportParameterProblems(EventLog& log) {
    const std::vector<SettingProblem> problems = ParameterProblems();
    for (const SettingProblem& problem : problems) {
        const std::string line = ProblemLine(problem);
        LogFormat(log, kLogError, "%s", line.c_str());
        std::printf("%s\n", line.c_str());
    }
    return problems.empty();
}

// When the system gave the pool no thread at all, the run does the work itself
// rather than wait for ever.
void RunQueuedSessionsHere() {
    while (QueuedSession* session = Dequeue(std::chrono::milliseconds(0))) {
        RunAndDestroy(session);
    }
}

}  // namespace

int QueueAccountSessions(platform::CountingSemaphore& completion, const std::set<int>* only,
                         bool checkOnly) {
    int queued = 0;
    for (int index = 0; AccountKeyExists(index); ++index) {
        if (only != nullptr && only->count(index) == 0) {
            continue;
        }
        try {
            new PopSession(index, completion, checkOnly);
            ++queued;
        } catch (...) {
            ReportMemoryError("gannet", __LINE__);
        }
    }
    return queued;
}

std::optional<std::string> CollectorVersion() {
    return VersionText(HostInfo());
}

int RunCollection(const RunOptions& options) {
    HostInfo host;
    std::unique_ptr<platform::NamedObject> runningFlag;
    switch (platform::NamedObject::Create(kRunningFlag, &runningFlag)) {
        case platform::NamedObject::Outcome::kAlreadyExists:
            if (options.verbose) {
                std::fprintf(stderr, "gannet: another run is collecting; nothing done\n");
            }
            return kExitAlreadyRunning;
        case platform::NamedObject::Outcome::kFailed:
            // Without the guard a second run could collect the same mail at
            // the same time and deliver it twice.
            ReportSystemError("gannet", __LINE__, static_cast<unsigned long>(errno));
            return kExitSystem;
        case platform::NamedObject::Outcome::kCreated:
            break;
    }
    std::set<int> selected;
    std::string unknown;
    if (!SelectAccounts(options.accounts, selected, unknown)) {
        std::fprintf(stderr, "gannet: no account is named %s\n", unknown.c_str());
        return kExitUsage;
    }
    SetLogEcho(EchoFor(options));
    EventLog log;
    LogVersionAndSystem(log, host, !options.check);
    if (!SettingsReadable(log)) {
        LogFormat(log, kLogInformation, "Gannet terminating");
        LogFormat(log, kLogInformation, "**********************");
        return kExitSettings;
    }
    const bool configured = ParametersExist();
    bool settingsUsable = configured;
    if (options.check) {
        // Nothing stored is written: no install path, no seen-message file.
        LogFormat(log, kLogInformation, "Checking the settings and servers, collecting nothing");
        settingsUsable = ReportParameterProblems(log) && settingsUsable;
    } else {
        RecordInstallPath(host.installDirectory);
    }
    // Every session reads its settings from the hive as it stood here, so a
    // setup applet saving meanwhile changes the next run, never half of this one.
    platform::RegSnapshot settings;
    InitQueue();
    int workers = StartPool();
    // Read once for the whole run (and compacted first if the last run did
    // not get to write it); written once when every session has ended.
    if (!options.check) {
        RunMessageIds()->Open(host.stateDirectory, std::time(nullptr), log);
        RunStoreSharing().Survey(host.stateDirectory);
    }
    platform::CountingSemaphore completion(0, kMaximumCompletions);
    int sessions = QueueAccountSessions(completion, options.accounts.empty() ? nullptr : &selected,
                                        options.check);
    if (workers == 0) {
        RunQueuedSessionsHere();
    }
    for (int i = 0; i < sessions; ++i) {
        completion.Acquire();
    }
    StopPool();
    DestroyQueue();
    if (!options.check) {
        RunMessageIds()->Close(log);
    }
    const ExitStatus status =
        SummariseRun(log, options.check || options.verbose || isatty(STDOUT_FILENO) == 1);
    LogFormat(log, kLogInformation, "Gannet terminating");
    LogFormat(log, kLogInformation, "**********************");
    return settingsUsable ? status : kExitSettings;
}
