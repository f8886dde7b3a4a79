#include "collector/run/collection_run.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "collector/pop3/pop_session.h"
#include "collector/run/pool_thread.h"
#include "collector/run/work_queue.h"
#include "collector/stores/message_id_store.h"
#include "collector/stores/store_sharing.h"
#include "common/event_log.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "platform/host_description.h"
#include "platform/install_layout.h"
#include "platform/install_path.h"
#include "platform/named_object.h"
#include "platform/version_stamp.h"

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

void LogVersionAndSystem(EventLog& log, const HostInfo& host) {
    std::optional<std::string> version = VersionText(host);
    if (!version) {
        return;
    }
    LogFormat(log, kLogInformation, "Gannet Version %s starting", version->c_str());
    RegistryKey parameters;
    if (parameters.Open(platform::kHkeyLocalMachine, kParametersKeyPath) == 0) {
        std::string stored;
        parameters.ReadString("Version", stored);
        if (stored != *version) {
            parameters.WriteString("Version", *version);
        }
        parameters.Close();
    }
    LogFormat(log, kLogInformation, "Operating system is %s", host.description.c_str());
}

void RecordInstallPath(const std::string& installDirectory) {
    RegistryKey gannet;
    if (gannet.Create(platform::kHkeyLocalMachine, kGannetKeyPath) == 0) {
        gannet.WriteString("InstallPath", installDirectory);
        gannet.Close();
    }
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

// When the system gave the pool no thread at all, the run does the work itself
// rather than wait for ever.
void RunQueuedSessionsHere() {
    while (QueuedSession* session = Dequeue(std::chrono::milliseconds(0))) {
        RunAndDestroy(session);
    }
}

}  // namespace

int QueueAccountSessions(platform::CountingSemaphore& completion) {
    int queued = 0;
    for (int index = 0; AccountKeyExists(index); ++index) {
        try {
            new PopSession(index, completion);
            ++queued;
        } catch (...) {
            ReportMemoryError("gannet", __LINE__);
        }
    }
    return queued;
}

int RunCollection() {
    HostInfo host;
    std::unique_ptr<platform::NamedObject> runningFlag;
    switch (platform::NamedObject::Create(kRunningFlag, &runningFlag)) {
        case platform::NamedObject::Outcome::kAlreadyExists:
            return 0;
        case platform::NamedObject::Outcome::kFailed:
            // Without the guard a second run could collect the same mail at
            // the same time and deliver it twice.
            ReportSystemError("gannet", __LINE__, static_cast<unsigned long>(errno));
            return 0;
        case platform::NamedObject::Outcome::kCreated:
            break;
    }
    EventLog log;
    LogVersionAndSystem(log, host);
    if (!SettingsReadable(log)) {
        LogFormat(log, kLogInformation, "Gannet terminating");
        LogFormat(log, kLogInformation, "**********************");
        return 0;
    }
    RecordInstallPath(host.installDirectory);
    // Every session reads its settings from the hive as it stood here, so a
    // setup applet saving meanwhile changes the next run, never half of this one.
    platform::RegSnapshot settings;
    InitQueue();
    int workers = StartPool();
    // Read once for the whole run (and compacted first if the last run did
    // not get to write it); written once when every session has ended.
    RunMessageIds()->Open(host.stateDirectory, std::time(nullptr), log);
    RunStoreSharing().Survey(host.stateDirectory);
    platform::CountingSemaphore completion(0, kMaximumCompletions);
    int sessions = QueueAccountSessions(completion);
    if (workers == 0) {
        RunQueuedSessionsHere();
    }
    for (int i = 0; i < sessions; ++i) {
        completion.Acquire();
    }
    StopPool();
    DestroyQueue();
    RunMessageIds()->Close(log);
    LogFormat(log, kLogInformation, "Gannet terminating");
    LogFormat(log, kLogInformation, "**********************");
    return 0;
}
