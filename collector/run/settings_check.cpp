/*
 * Examines the values stored in the Parameters key, and in one Collection key at a time, and lists
 * what is wrong with them without changing anything. KeyCheck opens a key for reading and reads
 * each value together with its stored type. An absent value is no problem, since the default
 * holds. A wrong type, an out-of-range number, an unparsable server, a missing token command, an
 * unreadable CA file or a missing log directory each becomes a SettingProblem, which ProblemLine
 * turns into text.
 */
#include "collector/run/settings_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>

#include "collector/login/token_command.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "net/endpoints.h"
#include "settings/settings_schema.h"

namespace {

using platform::kRegDword;
using platform::kRegMultiSz;
using platform::kRegSz;

// Reads a key's values and gathers what is wrong with them.
class KeyCheck {
  public:
    KeyCheck(const std::string& path, std::string key) : key_(std::move(key)) {
        // A key that cannot be opened leaves open_ false, and the public checks then return an
        // empty list, so a missing key reports no problems.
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
        // Any other failure counts as an absent value. kRegMoreData means data was found that does
        // not fit a number, and it falls through to be reported.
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
        // A failed read is treated as an absent value and reports nothing; REG_EXPAND_SZ is
        // accepted alongside REG_SZ.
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
        // Only a successful read of the wrong type is reported; the list's entries are not looked
        // at.
        if (registry_.ReadStringList(name, list, &type) == 0 && type != kRegMultiSz) {
            Add(name, Stored(name), "a list (REG_MULTI_SZ) belongs here");
        }
    }

    void Range(const char* name, std::uint32_t lowest, std::uint32_t highest, const char* why) {
        // Absent or wrongly typed numbers skip the range test, and Number has already reported a
        // wrong type, so one value never yields two problems. PopTxTimeout 0, for example, is
        // reported as "0" with the time-out reason.
        if (std::optional<std::uint32_t> number = Number(name)) {
            if (*number < lowest || *number > highest) {
                Add(name, std::to_string(*number), why);
            }
        }
    }

    // The stored number, when it is one of those listed.
    std::optional<std::uint32_t> OneOf(const char* name,
                                       std::initializer_list<std::uint32_t> allowed,
                                       const char* why) {
        std::optional<std::uint32_t> number = Number(name);
        // An unlisted number is reported and returned as nullopt, so a caller comparing the result
        // with a method value sees no match.
        if (number && std::find(allowed.begin(), allowed.end(), *number) == allowed.end()) {
            Add(name, std::to_string(*number), why);
            return std::nullopt;
        }
        return number;
    }

    void Add(const char* name, const std::string& shown, const std::string& why) {
        // key_ is the display name, such as Parameters or Collection3, which ProblemLine puts in
        // front of the value name.
        problems_.push_back({key_, name, shown, why});
    }

  private:
    // Whatever is stored, shown as text: numbers in decimal, texts quoted.
    std::string Stored(const char* name) {
        std::uint32_t type = 0;
        std::string text;
        // Tries text first, then a number; anything else is shown by the type number that the last
        // read reported.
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
        check.Add(settings::kSmtpPort.name, std::to_string(*port),
                  "a port is a number from 1 to 65535");
    }
}

const char* const kOnOff = "not 0 (off) or 1 (on)";

// The token command an OAuth 2.0 log-in (methodName: "LoginMethod 16")
// needs: there, and a command line that can be split into words. It is not
// run here: the log-in of --check runs it, as a collection would.
void CheckTokenCommand(KeyCheck& check, const char* name, const std::string& methodName) {
    std::optional<std::string> command = check.Text(name);
    std::string why;
    // An absent command is shown as (not set) and an empty one as "", both with the same reason. A
    // non-empty command that SplitCommandLine rejects is shown with the reason SplitCommandLine
    // gives.
    if (!command || command->empty()) {
        check.Add(name, command ? "\"\"" : "(not set)",
                  std::string("an OAuth 2.0 log-in (") + methodName +
                      ") needs the command that prints its access token");
    } else if (!SplitCommandLine(*command, why)) {
        check.Add(name, "\"" + *command + "\"", why);
    }
}

}  // namespace

std::string ProblemLine(const SettingProblem& problem) {
    // Key Collection2, value PopSecurity and shown 5 give "Collection2\PopSecurity = 5: not one of
    // 0 (none), 1 (STLS), 2 (TLS from the start)".
    return problem.key + "\\" + problem.value + " = " + problem.shown + ": " + problem.why;
}

std::vector<SettingProblem> ParameterProblems() {
    KeyCheck check(kParametersKeyPath, "Parameters");
    if (!check.Open()) {
        return {};
    }
    for (const char* timeout : {settings::kPopTxTimeout.name, settings::kPopRxTimeout.name,
                                settings::kSmtpTxTimeout.name, settings::kSmtpRxTimeout.name}) {
        check.Range(timeout, 1, 86400, "a time-out is from 1 to 86400 seconds");
    }
    for (const char* flag :
         {settings::kRemoveEnvelopeFields.name, settings::kSmtpUseDunAddress.name,
          settings::kSmtpDisableEhlo.name, settings::kUniqueIdFilter.name,
          settings::kTlsVerify.name, settings::kSmtpAuth.name}) {
        check.Range(flag, 0, 1, kOnOff);
    }
    check.Range(settings::kSmtpSecurity.name, 0, 3,
                "not one of 0 (none), 1 (STARTTLS when offered), 2 (STARTTLS required), "
                "3 (TLS from the start)");
    check.Range(settings::kPoolThreads.name, 1, 100, "from 1 to 100 worker threads");
    // OneOf has already reported an unlisted method, so only a valid OAuth 2.0 setting makes the
    // token command required; otherwise the command is only checked for its type.
    if (check.OneOf(settings::kSmtpLoginMethod.name,
                    {settings::kSmtpLoginPassword, settings::kSmtpLoginOAuth2},
                    "not one of 0 (password), 1 (OAuth 2.0)") == settings::kSmtpLoginOAuth2) {
        CheckTokenCommand(check, settings::kSmtpTokenCommand.name,
                          std::string(settings::kSmtpLoginMethod.name) + " 1");
    } else {
        check.Text(settings::kSmtpTokenCommand.name);
    }
    // Logging is only type-checked, so any number is accepted.
    check.Number(settings::kLogging.name);
    std::optional<std::uint32_t> port = check.Number(settings::kSmtpPort.name);
    // An absent or wrongly typed SmtpPort is replaced by 25, which passes. So a bad port is
    // reported only when it is stored and SmtpServer names no port.
    CheckServer(check, settings::kSmtpServer.name, port ? port : std::optional<std::uint32_t>(25));
    for (const char* text : {settings::kDefaultSender.name, settings::kDefaultMailbox.name,
                             settings::kSmtpAuthUser.name, settings::kSmtpAuthPass.name}) {
        check.Text(text);
    }
    if (std::optional<std::string> file = check.Text(settings::kTlsCaFile.name);
        file && !file->empty() && access(file->c_str(), R_OK) != 0) {
        check.Add(settings::kTlsCaFile.name, "\"" + *file + "\"", "no file this program may read");
    }
    if (std::optional<std::string> directory = check.Text(settings::kLogPath.name);
        directory && !directory->empty() && !std::filesystem::is_directory(*directory)) {
        check.Add(settings::kLogPath.name, "\"" + *directory + "\"", "no such directory");
    }
    return check.Problems();
}

std::vector<SettingProblem> AccountProblems(int index) {
    char path[128];
    // The key path comes from kCollectionKeyPathFormat with the account number, and the display
    // name is built to match: index 3 gives Collection3.
    std::snprintf(path, sizeof path, kCollectionKeyPathFormat, index);
    KeyCheck check(path, "Collection" + std::to_string(index));
    if (!check.Open()) {
        return {};
    }
    check.Range(settings::kEnabled.name, 0, 1, kOnOff);
    check.Range(settings::kConnectEnabled.name, 0, 1, kOnOff);
    if (check.OneOf(settings::kLoginMethod.name,
                    {settings::kLoginUserPass, settings::kLoginApop, settings::kLoginAuthMsn,
                     settings::kLoginOAuth2},
                    "not one of 0 (USER and PASS), 1 (APOP), 2 (MSN), 16 (OAuth 2.0)") ==
        settings::kLoginOAuth2) {
        CheckTokenCommand(check, settings::kTokenCommand.name,
                          std::string(settings::kLoginMethod.name) + " 16");
    } else {
        check.Text(settings::kTokenCommand.name);
    }
    check.Range(settings::kPopSecurity.name, 0, 2,
                "not one of 0 (none), 1 (STLS), 2 (TLS from the start)");
    check.Number(settings::kLeaveDays.name);
    check.Number(settings::kMaxMessages.name);
    check.Range(settings::kConnectPort.name, 1, 65535, "a port is a number from 1 to 65535");
    CheckServer(check, settings::kServer.name, std::nullopt);
    // Only a stored empty name is refused; an absent AccountName is not checked here.
    if (std::optional<std::string> account = check.Text(settings::kAccountName.name);
        account && account->empty()) {
        check.Add(settings::kAccountName.name, "\"\"", "no account name to log in with");
    }
    for (const char* text :
         {settings::kPassword.name, settings::kRemoveString.name, settings::kMapping.name,
          settings::kField.name, settings::kConnectServer.name, settings::kConnectMessage.name}) {
        check.Text(text);
    }
    // Filter and Routing only need the list type; their entries are not checked.
    check.List(settings::kFilter.name);
    check.List(settings::kRouting.name);
    return check.Problems();
}
