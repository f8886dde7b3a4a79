#include "collector/run/settings_check.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "net/endpoints.h"

namespace {

using platform::kRegDword;
using platform::kRegMultiSz;
using platform::kRegSz;

// Reads a key's values and gathers what is wrong with them.
class KeyCheck {
  public:
    KeyCheck(const std::string& path, std::string key) : key_(std::move(key)) {
        open_ = registry_.Open(platform::kHkeyLocalMachine, path, platform::kKeyRead) == 0;
    }

    bool Open() const { return open_; }
    std::vector<SettingProblem>& Problems() { return problems_; }

    // The stored number, when the value is there and a number; a value of
    // another type is a problem of its own.
    std::optional<std::uint32_t> Number(const char* name) {
        std::uint32_t number = 0;
        std::uint32_t type = 0;
        const long read = registry_.ReadDword(name, number, &type);
        if (read != platform::kRegSuccess && read != platform::kRegMoreData) {
            return std::nullopt;  // not there: the default holds
        }
        if (read == platform::kRegMoreData || type != kRegDword) {
            Add(name, Stored(name), "a number (REG_DWORD) belongs here");
            return std::nullopt;
        }
        return number;
    }

    std::optional<std::string> Text(const char* name) {
        std::string text;
        std::uint32_t type = 0;
        if (registry_.ReadString(name, text, &type) != 0) {
            return std::nullopt;
        }
        if (type != kRegSz && type != platform::kRegExpandSz) {
            Add(name, Stored(name), "a text (REG_SZ) belongs here");
            return std::nullopt;
        }
        return text;
    }

    void List(const char* name) {
        std::vector<std::string> list;
        std::uint32_t type = 0;
        if (registry_.ReadStringList(name, list, &type) == 0 && type != kRegMultiSz) {
            Add(name, Stored(name), "a list (REG_MULTI_SZ) belongs here");
        }
    }

    void Range(const char* name, std::uint32_t lowest, std::uint32_t highest, const char* why) {
        if (std::optional<std::uint32_t> number = Number(name)) {
            if (*number < lowest || *number > highest) {
                Add(name, std::to_string(*number), why);
            }
        }
    }

    void Add(const char* name, const std::string& shown, const std::string& why) {
        problems_.push_back({key_, name, shown, why});
    }

  private:
    // Whatever is stored, shown as text: numbers in decimal, texts quoted.
    std::string Stored(const char* name) {
        std::uint32_t type = 0;
        std::string text;
        if (registry_.ReadString(name, text, &type) == 0 &&
            (type == kRegSz || type == platform::kRegExpandSz)) {
            return "\"" + text + "\"";
        }
        std::uint32_t number = 0;
        if (registry_.ReadDword(name, number, &type) == 0 && type == kRegDword) {
            return std::to_string(number);
        }
        return "(stored as type " + std::to_string(type) + ")";
    }

    RegistryKey registry_;
    std::string key_;
    bool open_ = false;
    std::vector<SettingProblem> problems_;
};

void CheckServer(KeyCheck& check, const char* name, std::optional<std::uint32_t> port) {
    std::optional<std::string> server = check.Text(name);
    if (!server) {
        return;
    }
    std::string reason;
    std::optional<ServerAddress> parsed = ParseServer(*server, &reason);
    if (!parsed) {
        check.Add(name, "\"" + *server + "\"", reason);
    } else if (port && !parsed->port && !ValidPort(*port)) {
        check.Add("SmtpPort", std::to_string(*port), "a port is a number from 1 to 65535");
    }
}

const char* const kOnOff = "not 0 (off) or 1 (on)";

}  // namespace

std::string ProblemLine(const SettingProblem& problem) {
    return problem.key + "\\" + problem.value + " = " + problem.shown + ": " + problem.why;
}

std::vector<SettingProblem> ParameterProblems() {
    KeyCheck check(kParametersKeyPath, "Parameters");
    if (!check.Open()) {
        return {};
    }
    for (const char* timeout : {"PopTxTimeout", "PopRxTimeout", "SmtpTxTimeout", "SmtpRxTimeout"}) {
        check.Range(timeout, 1, 86400, "a time-out is from 1 to 86400 seconds");
    }
    for (const char* flag : {"RemoveEnvelopeFields", "SmtpUseDunAddress", "SmtpDisableEhlo",
                             "UniqueIdFilter", "TlsVerify", "SmtpAuth"}) {
        check.Range(flag, 0, 1, kOnOff);
    }
    check.Range("SmtpSecurity", 0, 3,
                "not one of 0 (none), 1 (STARTTLS when offered), 2 (STARTTLS required), "
                "3 (TLS from the start)");
    check.Range("PoolThreads", 1, 100, "from 1 to 100 worker threads");
    check.Number("Logging");
    std::optional<std::uint32_t> port = check.Number("SmtpPort");
    CheckServer(check, "SmtpServer", port ? port : std::optional<std::uint32_t>(25));
    for (const char* text : {"DefaultSender", "DefaultMailbox", "SmtpAuthUser", "SmtpAuthPass"}) {
        check.Text(text);
    }
    if (std::optional<std::string> file = check.Text("TlsCaFile");
        file && !file->empty() && access(file->c_str(), R_OK) != 0) {
        check.Add("TlsCaFile", "\"" + *file + "\"", "no file this program may read");
    }
    if (std::optional<std::string> directory = check.Text("LogPath");
        directory && !directory->empty() && !std::filesystem::is_directory(*directory)) {
        check.Add("LogPath", "\"" + *directory + "\"", "no such directory");
    }
    return check.Problems();
}

std::vector<SettingProblem> AccountProblems(int index) {
    char path[128];
    std::snprintf(path, sizeof path, kCollectionKeyPathFormat, index);
    KeyCheck check(path, "Collection" + std::to_string(index));
    if (!check.Open()) {
        return {};
    }
    check.Range("Enabled", 0, 1, kOnOff);
    check.Range("ConnectEnabled", 0, 1, kOnOff);
    check.Range("LoginMethod", 0, 2, "not one of 0 (USER and PASS), 1 (APOP), 2 (MSN)");
    check.Range("PopSecurity", 0, 2, "not one of 0 (none), 1 (STLS), 2 (TLS from the start)");
    check.Number("LeaveDays");
    check.Number("MaxMessages");
    check.Range("ConnectPort", 1, 65535, "a port is a number from 1 to 65535");
    CheckServer(check, "Server", std::nullopt);
    if (std::optional<std::string> account = check.Text("Account"); account && account->empty()) {
        check.Add("Account", "\"\"", "no account name to log in with");
    }
    for (const char* text :
         {"Password", "RemoveString", "Mapping", "Field", "ConnectServer", "ConnectMessage"}) {
        check.Text(text);
    }
    check.List("Filter");
    check.List("Routing");
    return check.Problems();
}
