// gannet-config: the settings of the suite from a shell, without Qt. It reads
// and writes through the setup applet's own model, so the two check and
// store every value alike.

#include <iostream>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "setup/config_tool/account_commands.h"
#include "setup/config_tool/parameter_commands.h"
#include "setup/config_tool/tool_status.h"
#include "setup/model/settings_change.h"

namespace {

// Written to stdout when asked for, and to stderr with a usage status when no command is given.
const char* const kHelp = R"(Usage: gannet-config COMMAND [ARGUMENT...]

Shows and changes the settings of the Gannet collector, as the setup applet
gannetc does, without a desktop. Every command that changes something
stores all of it as one change of the settings, or nothing.

Commands:
  show                      every setting and every pop account; passwords
                            and SMTP credentials only as set or unset
  set NAME=VALUE...         set global values, checked as the applet checks
                            them; a credential NAME alone is asked for
  unset NAME...             remove global values: the collector assumes its
                            defaults
  account COMMAND ...       list, add, edit, enable, disable, move and
                            delete pop accounts (gannet-config account --help)

Each command takes --help.

Exit status:
  0  done (or nothing to change)
  1  a value or an account cannot be used; nothing was stored
  2  an unknown command, option, value name or account
  3  the settings file cannot be read or understood; it is left as it is
  4  the settings may not be written (error 5, access denied) or could not be
  5  another program changed the settings meanwhile; nothing was stored
)";

const char* const kShowHelp = R"(Usage: gannet-config show

Every value of the Parameters key, with the default the collector assumes
for an absent one, then every pop account with all its fields. Passwords
and the SMTP log-in name and password appear only as "set" or "unset".
)";

// The list of names comes from the same table the set command checks, so help always names exactly
// the accepted values.
std::string SetHelp() {
    return R"(Usage: gannet-config set [--password-stdin] NAME=VALUE...
       gannet-config set [--password-stdin] SmtpAuthUser|SmtpAuthPass

Sets global values as the applet's General, Logging and Time-outs pages
(and the SMTP log-in and security dialogs) set them, with the same limits
and messages. A number may be given in decimal, in hexadecimal after "0x",
or by the name of its meaning (SmtpSecurity=starttls-required, TlsVerify=on);
Logging also takes bit names joined by commas (Logging=error,warning,information).
SmtpAuthUser or SmtpAuthPass without a value is asked for on the terminal
without echo, or read from the first line of standard input with
--password-stdin; a password is never taken from the command line.

Values: )" +
           EditableParameterNames() + "\n";
}

std::string UnsetHelp() {
    return "Usage: gannet-config unset NAME...\n\nRemoves global values, so that the collector "
           "assumes its defaults (see gannet-config show).\n\nValues: " +
           EditableParameterNames() + "\n";
}

// Any later word counts, so "account edit 0 --help" shows help and changes nothing.
bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            return true;
        }
    }
    return false;
}

// The settings must be readable to show them, and writable to change them;
// nothing is read into a change otherwise.
int SettingsProblem(bool toWrite) {
    std::string problem;
    const long code = platform::RegHiveProblem(platform::kHkeyLocalMachine, &problem);
    if (code == platform::kRegBadDb) {
        std::cerr << "gannet-config: " << problem
                  << ". Nothing was read or stored; mend or remove the file.\n";
        return kToolUnreadable;
    }
    if (code != platform::kRegSuccess) {
        std::cerr << "gannet-config: " << problem << " (error " << code
                  << (code == platform::kRegAccessDenied ? ", access denied" : "") << ").\n";
        return code == platform::kRegAccessDenied ? kToolUnwritable : kToolUnreadable;
    }
    if (toWrite &&
        platform::RegHiveWriteAccess(platform::kHkeyLocalMachine) == platform::kRegAccessDenied) {
        std::cerr << "gannet-config: these settings can be read but not changed by you (error 5, "
                     "access denied). Nothing was stored.\n";
        return kToolUnwritable;
    }
    return kToolDone;
}

// Joins the names with ", " for the message about a change made meanwhile.
std::string ChangedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text.append(text.empty() ? "" : ", ").append(name);
    }
    return text;
}

// A change made meanwhile is reported before any write error, and either way nothing is stored.
int Store(const SettingsChange& change) {
    const SettingsChange::Outcome outcome = change.Store(false);
    if (!outcome.changedMeanwhile.empty()) {
        std::cerr << "gannet-config: another program changed these settings while this one ran: "
                  << ChangedNames(outcome.changedMeanwhile)
                  << ". Nothing was stored; run the command again.\n";
        return kToolChangedMeanwhile;
    }
    if (outcome.code != platform::kRegSuccess) {
        std::cerr << "gannet-config: nothing was stored: the settings could not be written "
                     "(error "
                  << outcome.code
                  << (outcome.code == platform::kRegAccessDenied ? ", access denied" : "")
                  << ").\n";
        return kToolUnwritable;
    }
    return kToolDone;
}

// show needs only read access and builds no change. Every other command first passes
// SettingsProblem, then stores only when its own status is kToolDone.
int Run(const std::string& command, std::vector<std::string> arguments) {
    if (command == "show") {
        if (!arguments.empty()) {
            std::cerr << "gannet-config: show takes no argument.\n";
            return kToolUsage;
        }
        const int problem = SettingsProblem(false);
        if (problem == kToolDone) {
            ShowParameters(std::cout);
            ShowAccounts(std::cout);
        }
        return problem;
    }
    // account list only reads, so a user who may not write can still list the accounts.
    const bool listing = command == "account" && arguments.size() == 1 && arguments[0] == "list";
    const int problem = SettingsProblem(!listing);
    if (problem != kToolDone) {
        return problem;
    }
    SettingsChange change;
    // Stays kToolUsage only on paths that return early.
    int status = kToolUsage;
    if (command == "set" || command == "unset") {
        SecretSource source = SecretSource::kTerminal;
        // Only set takes --password-stdin. Any number of them is stripped, and they switch every
        // credential prompt to stdin. For unset the word stays and is rejected as an unknown value
        // name.
        std::erase_if(arguments, [&](const std::string& argument) {
            const bool fromStdin = command == "set" && argument == "--password-stdin";
            source = fromStdin ? SecretSource::kStdin : source;
            return fromStdin;
        });
        if (arguments.empty()) {
            std::cerr << "gannet-config: " << command << " needs a value name. See gannet-config "
                      << command << " --help.\n";
            return kToolUsage;
        }
        status = command == "set" ? SetParameters(arguments, source, change, std::cerr)
                                  : UnsetParameters(arguments, change, std::cerr);
    } else if (command == "account") {
        status = RunAccountCommand(arguments, change, std::cout, std::cerr);
    } else {
        std::cerr << "gannet-config: \"" << command
                  << "\" is not a command. See gannet-config --help.\n";
        return kToolUsage;
    }
    // A bad value or a usage error skips Store, so nothing from the command is written.
    return status == kToolDone ? Store(change) : status;
}

}  // namespace

// The first argument is the command; the rest go to it with the command removed.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << kHelp;
        return kToolUsage;
    }
    const std::string command = arguments[0];
    arguments.erase(arguments.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kHelp;
        return kToolDone;
    }
    // A bare account command shows the account help but still exits with a usage status.
    if (AsksForHelp(arguments) || (command == "account" && arguments.empty())) {
        if (command == "show") {
            std::cout << kShowHelp;
        } else if (command == "set") {
            std::cout << SetHelp();
        } else if (command == "unset") {
            std::cout << UnsetHelp();
        } else if (command == "account") {
            std::cout << AccountHelp();
            return arguments.empty() ? kToolUsage : kToolDone;
        } else {
            std::cerr << "gannet-config: \"" << command
                      << "\" is not a command. See gannet-config --help.\n";
            return kToolUsage;
        }
        return kToolDone;
    }
    return Run(command, std::move(arguments));
}
