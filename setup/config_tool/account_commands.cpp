/*
 * Carries out the account subcommands against the pop account list. Each run loads the list once,
 * keeping both the parsed entries and the raw values read for each account, and applies one
 * subcommand to a copy of the entries. Add and edit first parse their words into AccountOptions,
 * then EditEntry applies them in order, reads any name or password, and checks the result as the
 * dialog does. Most problems are written to err and only lower the status, so every problem is
 * reported. The edited list goes to the SettingsChange, with the values as read, only when the
 * status is done and the list differs.
 */
#include "setup/config_tool/account_commands.h"

#include <optional>

#include "common/encrypter.h"
#include "settings/setting_check.h"
#include "settings/setting_list.h"
#include "setup/config_tool/secret_input.h"
#include "setup/config_tool/tool_status.h"
#include "setup/config_tool/value_text.h"
#include "setup/model/account_rules.h"
#include "setup/model/collection_store.h"
#include "setup/model/routing_field.h"
#include "setup/model/setting_limits.h"

namespace {

// Keeps the parsed accounts beside the raw values they came from, so RunAccountCommand can hand
// both to SettingsChange::SetAccounts together.
struct AccountList {
    std::vector<CCollectionEntry> entries;
    // One vector of raw values per account as read; it is moved into the change untouched, while
    // entries are copied and edited.
    std::vector<std::vector<platform::RegValue>> asRead;
};

AccountList LoadAccounts() {
    AccountList list;
    // Listing the accounts must not change how one of them routes.
    list.entries = LoadCollectionEntries(&list.asRead, LegacyField::kRemoveWithNextStore);
    return list;
}

// The account@server form is both what ShowAccount prints and one of the two names FindAccount
// accepts, so the two always agree.
std::string Identity(const CCollectionEntry& entry) {
    return entry.account + "@" + entry.server;
}

// Falls back to the decimal number when the schema gives the value no meaning, so an unrecognised
// stored value still shows.
std::string MeaningName(const settings::Setting& setting, std::uint32_t value) {
    const settings::Meaning* meaning = settings::MeaningOf(setting, value);
    return meaning != nullptr ? meaning->name : std::to_string(value);
}

// Each member is quoted and joined with ", ", so a list of one empty string shows as its quoted
// form, not as "(empty)".
std::string ListText(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& member : list) {
        text.append(text.empty() ? "" : ", ").append(QuotedText(member));
    }
    return text.empty() ? "(empty)" : text;
}

// Secrets show only as set or unset. The TokenCommand line appears only when the entry has one.
// Values outside the known fields follow, each formatted through its schema setting when
// FindSetting knows the name.
void ShowAccount(std::ostream& out, std::size_t number, const CCollectionEntry& entry) {
    out << "Account " << number << ": " << Identity(entry) << " ("
        << (entry.enabled != 0 ? "enabled" : "disabled") << ")\n"
        << "  Password = " << (entry.password.empty() ? "unset" : "set") << "\n"
        << "  PopSecurity = " << MeaningName(settings::kPopSecurity, entry.popSecurity) << "\n"
        << "  LoginMethod = " << MeaningName(settings::kLoginMethod, entry.loginMethod) << "\n";
    if (entry.tokenCommand) {
        out << "  TokenCommand = " << QuotedText(*entry.tokenCommand) << "\n";
    }
    out << "  LeaveDays = " << entry.leaveDays << "\n"
        << "  Filter = " << ListText(entry.filter) << "\n"
        << "  Routing = " << ListText(entry.routing) << "\n"
        << "  RemoveString = " << QuotedText(entry.removeString) << "\n"
        << "  Mapping = " << QuotedText(entry.mapping) << "\n";
    for (const platform::RegValue& value : entry.otherValues) {
        out << "  " << value.name << " = "
            << StoredValueText(settings::FindSetting(settings::KeyKind::kAccount, value.name),
                               value)
            << "\n";
    }
}

// The account named by its number in the list or by account@server.
std::optional<std::size_t> FindAccount(const std::vector<CCollectionEntry>& entries,
                                       const std::string& name) {
    // The first row that matches wins. The number must be written exactly as std::to_string writes
    // it, so "01" never names row 1, and an identity always holds "@", so it never reads as a
    // number.
    for (std::size_t number = 0; number < entries.size(); ++number) {
        if (name == std::to_string(number) || name == Identity(entries[number])) {
            return number;
        }
    }
    return std::nullopt;
}

// What the options of add and edit change, checked as the dialog checks an
// edited field.
struct AccountOptions {
    // Kept in command-line order, so a later --name or --server overrides an earlier one when
    // EditEntry applies them. --enabled and --disabled are stored with an empty value.
    std::vector<std::pair<std::string, std::string>> given;  // option, value
    // The last of --password and --password-stdin wins; unset means the stored password is kept.
    std::optional<SecretSource> passwordFrom;
    bool nameFromStdin = false;
};

// Each of these takes the next word as its value; --enabled, --disabled and the password and
// name-stdin switches take none.
constexpr const char* kValueOptions[] = {
    "--name",       "--server", "--security", "--login",         "--token-command",
    "--leave-days", "--filter", "--routing",  "--remove-string", "--mapping"};

bool TakesValue(const std::string& option) {
    for (const char* known : kValueOptions) {
        if (option == known) {
            return true;
        }
    }
    return false;
}

// Reads words from index from on, so add starts after the subcommand and edit after the account.
// Returns kToolUsage at the first word it cannot place, and kToolDone otherwise.
int ParseOptions(const std::vector<std::string>& words, std::size_t from, AccountOptions& options,
                 std::ostream& err) {
    for (std::size_t index = from; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (word == "--password") {
            options.passwordFrom = SecretSource::kTerminal;
        } else if (word == "--password-stdin") {
            options.passwordFrom = SecretSource::kStdin;
        } else if (word == "--name-stdin") {
            options.nameFromStdin = true;
        } else if (word == "--enabled" || word == "--disabled") {
            options.given.emplace_back(word, "");
        } else if (TakesValue(word) && index + 1 < words.size()) {
            options.given.emplace_back(word, words[++index]);
        } else if (word.rfind("--password=", 0) == 0 ||
                   (index > from && words[index - 1] == "--password")) {
            // Most likely the password itself: never repeated back.
            err << "gannet-config: account: a password is never given on the command line, "
                   "where others can read it: --password asks for it, --password-stdin reads "
                   "it.\n";
            return kToolUsage;
        } else {
            err << "gannet-config: account: " << (TakesValue(word) ? "a value must follow " : "")
                << "\"" << word << "\" is not an option here. See gannet-config account --help.\n";
            return kToolUsage;
        }
    }
    // Standard input is read only once, as its first line, so it can feed the name or the password
    // but not both.
    if (options.nameFromStdin && options.passwordFrom == SecretSource::kStdin) {
        err << "gannet-config: account: only one of --name-stdin and --password-stdin can read "
               "standard input.\n";
        return kToolUsage;
    }
    return kToolDone;
}

// Returns the schema's problem text, which is empty on success. into is written only when a number
// was parsed; a negative number wraps, e.g. -1 becomes 4294967295.
std::string ChosenNumber(const settings::Setting& setting, const std::string& text,
                         std::uint32_t& into) {
    std::string problem;
    const std::optional<std::int64_t> number = settings::NumberFromText(setting, text, &problem);
    if (number) {
        into = static_cast<std::uint32_t>(*number);
    }
    return problem;
}

// The routing field as the "Routing Info" dialog would give it, with its
// "!" kept.
std::string RoutingProblem(const std::string& text, std::string& stored) {
    RoutingRow row = RoutingRowFor(text);
    const RoutingInfo info = RoutingInfoFor(row.field);
    if (!RoutingInfoComplete(info)) {
        return "Routing: \"" + text + "\" names no header field.";
    }
    row.field = RoutingFieldFor(info);
    stored = StoredRoutingField(row);
    return "";
}

// Applies one option and returns its problem, empty when none. filterGiven, routingGiven and
// filterBox carry state between the calls of one EditEntry, so repeated --filter and --routing
// build one list together.
std::string ApplyOption(const std::string& option, const std::string& value,
                        CCollectionEntry& entry, bool& filterGiven, bool& routingGiven,
                        std::string& filterBox, std::ostream& err) {
    if (option == "--name") {
        entry.account = value;
    } else if (option == "--server") {
        entry.server = value;
    } else if (option == "--security") {
        return ChosenNumber(settings::kPopSecurity, value, entry.popSecurity);
    } else if (option == "--login") {
        return ChosenNumber(settings::kLoginMethod, value, entry.loginMethod);
    } else if (option == "--token-command") {
        entry.tokenCommand = value;
    } else if (option == "--leave-days") {
        // The dialog's message for a number out of its range, the schema's
        // for anything else.
        std::uint32_t days = 0;
        // Plain decimal text meets the dialog's range check first. Hexadecimal or named text goes
        // only to the schema's parse.
        const std::optional<std::int64_t> decimal = DecimalNumber(value);
        std::string problem = decimal ? NumberProblem(kLeaveDaysLimit, *decimal) : "";
        if (problem.empty()) {
            problem = ChosenNumber(settings::kLeaveDays, value, days);
        }
        // Reads the stored 32 bits as signed: "--leave-days -1" parses to 4294967295, shows as -1,
        // and warns only when the entry was not already -1.
        const std::int64_t shown = static_cast<std::int32_t>(days);
        if (problem.empty() && shown == -1 && entry.leaveDays != -1) {
            err << kLeaveForeverTitle << " " << kLeaveForeverWarning << "\n";
        }
        // Written even when problem is set (days stays 0 then); the bad-value status that follows
        // keeps the list from being stored.
        entry.leaveDays = static_cast<std::int32_t>(days);
        return problem;
    } else if (option == "--filter") {
        // The patterns are joined with newlines, as lines of the dialog's box, and the whole box
        // is parsed again each time: "--filter a --filter b" parses "a\nb".
        filterBox += (filterGiven ? "\n" : "") + value;
        filterGiven = true;
        entry.filter = FilterPatternsFromBox(filterBox);
    } else if (option == "--routing") {
        std::string stored;
        std::string problem = RoutingProblem(value, stored);
        // Only the first --routing of a run drops the routing read from the store; later ones
        // append in the order given.
        if (!routingGiven) {
            entry.routing.clear();
        }
        routingGiven = true;
        entry.routing.push_back(stored);
        return problem;
    } else if (option == "--remove-string") {
        entry.removeString = value;
    } else if (option == "--mapping") {
        entry.mapping = value;
    } else {
        // Only --enabled and --disabled can reach here, since ParseOptions admits no other word
        // without a value.
        entry.enabled = option == "--enabled" ? 1 : 0;
    }
    return "";
}

// Applies the options to entry; the problems go to err.
int EditEntry(const AccountOptions& options, CCollectionEntry& entry, std::ostream& err) {
    // The entry before any option, so the server is checked only when it changed.
    const CCollectionEntry before = entry;
    bool filterGiven = false;
    bool routingGiven = false;
    std::string filterBox;
    int status = kToolDone;
    // Every option is applied even after one fails, so all bad values are reported in one run.
    for (const auto& [option, value] : options.given) {
        const std::string problem =
            ApplyOption(option, value, entry, filterGiven, routingGiven, filterBox, err);
        if (!problem.empty()) {
            err << problem << "\n";
            status = kToolBadValue;
        }
    }
    std::string reason;
    // The name is read after the options, so --name-stdin overrides any --name.
    if (options.nameFromStdin) {
        const std::optional<std::string> name = ReadSecret("", SecretSource::kStdin, &reason);
        if (!name) {
            err << "gannet-config: account name: " << reason << ".\n";
            return kToolBadValue;
        }
        entry.account = *name;
    }
    if (options.passwordFrom) {
        const std::optional<std::string> password =
            ReadSecret("Password for " + Identity(entry) + ": ", *options.passwordFrom, &reason);
        if (!password) {
            err << "gannet-config: password: " << reason << ".\n";
            return kToolBadValue;
        }
        entry.password = *password;
    }
    // A server already stored is not checked again when an edit leaves it as it was; an add with
    // no --server skips this and fails the completeness check below.
    if (entry.server != before.server) {
        const std::string problem = ServerProblem("Pop server", entry.server);
        if (!problem.empty()) {
            err << problem << "\n";
            status = kToolBadValue;
        }
    }
    // The port warning is advice only and never changes the status.
    const std::string warning = PlainToTlsPortWarning(entry.server, entry.popSecurity);
    if (!warning.empty()) {
        err << warning << "\n";
    }
    if (!AccountComplete(entry)) {
        err << (LogsInWithToken(entry)
                    ? "gannet-config: an OAuth 2.0 account needs a name (--name), a token "
                      "command (--token-command) and a server (--server).\n"
                    : "gannet-config: an account needs a name (--name), a password (--password "
                      "or --password-stdin) and a server (--server).\n");
        status = kToolBadValue;
    }
    return status;
}

// Rows are compared in order by stored index and stored values, so a move counts as a change even
// though the same accounts remain.
bool SameList(const std::vector<CCollectionEntry>& one,
              const std::vector<CCollectionEntry>& other) {
    if (one.size() != other.size()) {
        return false;
    }
    for (std::size_t row = 0; row < one.size(); ++row) {
        if (one[row].registryIndex != other[row].registryIndex ||
            !SameStoredValues(one[row], other[row])) {
            return false;
        }
    }
    return true;
}

int NoSuchAccount(const std::string& name, std::ostream& err) {
    err << "gannet-config: there is no account \"" << name
        << "\": name it by its number or as account@server (see gannet-config account list).\n";
    return kToolUsage;
}

int Usage(const std::string& what, std::ostream& err) {
    err << "gannet-config: account " << what << ". See gannet-config account --help.\n";
    return kToolUsage;
}

}  // namespace

// Loads its own list, so main's show command prints the accounts without a SettingsChange.
void ShowAccounts(std::ostream& out) {
    const AccountList list = LoadAccounts();
    if (list.entries.empty()) {
        out << "No pop accounts.\n";
    }
    for (std::size_t number = 0; number < list.entries.size(); ++number) {
        ShowAccount(out, number, list.entries[number]);
    }
}

int RunAccountCommand(const std::vector<std::string>& arguments, SettingsChange& change,
                      std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        return Usage("needs a command", err);
    }
    const std::string& command = arguments[0];
    // "list" followed by anything else is not handled here and ends as an unknown command.
    if (command == "list" && arguments.size() == 1) {
        ShowAccounts(out);
        return kToolDone;
    }
    // entries is the working copy; list.entries stays as read, for SameList.
    AccountList list = LoadAccounts();
    std::vector<CCollectionEntry> entries = list.entries;
    int status = kToolDone;
    if (command == "add") {
        AccountOptions options;
        status = ParseOptions(arguments, 1, options, err);
        if (status != kToolDone) {
            return status;
        }
        CCollectionEntry entry;
        status = EditEntry(options, entry, err);
        // Pushed even when EditEntry failed; a status other than done keeps it from being stored.
        entries.push_back(entry);
    } else if (command == "edit" || command == "enable" || command == "disable" ||
               command == "delete" || command == "move") {
        if (arguments.size() < 2) {
            return Usage(command + " needs an account", err);
        }
        const std::optional<std::size_t> number = FindAccount(entries, arguments[1]);
        if (!number) {
            return NoSuchAccount(arguments[1], err);
        }
        if (command == "edit") {
            AccountOptions options;
            status = ParseOptions(arguments, 2, options, err);
            if (status != kToolDone) {
                return status;
            }
            status = EditEntry(options, entries[*number], err);
        } else if (command == "move") {
            std::size_t to = 0;
            // Only digits, at most six of them, so std::stoul cannot overflow. FindAccount
            // succeeded, so the list has at least one entry and size() - 1 cannot wrap.
            if (arguments.size() != 3 || arguments[2].empty() || arguments[2].size() > 6 ||
                arguments[2].find_first_not_of("0123456789") != std::string::npos ||
                (to = std::stoul(arguments[2])) >= entries.size()) {
                return Usage("move takes an account and its new number, from 0 to " +
                                 std::to_string(entries.size() - 1),
                             err);
            }
            // Removing first, then inserting at the new number, makes NUMBER the account's place
            // in the final list: with three accounts, "move 0 2" makes the first one last.
            CCollectionEntry moved = entries[*number];
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*number));
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(to), moved);
        } else if (arguments.size() != 2) {
            return Usage(command + " takes only an account", err);
        } else if (command == "delete") {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*number));
        } else {
            entries[*number].enabled = command == "enable" ? 1 : 0;
        }
    } else {
        return Usage("\"" + command + "\" is not a command", err);
    }
    // A failed edit or an unchanged list leaves the change empty for accounts.
    if (status == kToolDone && !SameList(entries, list.entries)) {
        change.SetAccounts(std::move(entries), std::move(list.asRead));
    }
    return status;
}

// Printed by main for account --help, and with a usage status for a bare account command.
std::string AccountHelp() {
    return R"(Usage: gannet-config account list
       gannet-config account add --name NAME --server HOST[:PORT] --password [OPTION...]
       gannet-config account add --name NAME --server HOST[:PORT] --login oauth2
                                 --token-command CMD [OPTION...]
       gannet-config account edit ACCOUNT OPTION...
       gannet-config account enable|disable|delete ACCOUNT
       gannet-config account move ACCOUNT NUMBER

The pop accounts, as the applet's POP3 Collection page and account dialog
edit them. ACCOUNT is the account's number in the list or account@server.
The whole list is stored in one change, and only when it changed.

Options of add and edit (each as in the account dialog):
  --name NAME            the account name on the POP3 server
  --name-stdin           read the account name from the first line of
                         standard input
  --server HOST[:PORT]   the POP3 server
  --password             ask for the password on the terminal, without echo
  --password-stdin       read the password from the first line of standard
                         input
  --security none|stls|tls
  --login user|apop|msn|oauth2
                         how to log in (oauth2: OAUTHBEARER or XOAUTH2 with
                         the token the token command prints; no password)
  --token-command CMD    for oauth2: the command line, run without a shell,
                         whose first line of output is the access token
  --leave-days N         days to leave mail on the server (-1 for ever, 0
                         deletes it once relayed)
  --filter PATTERN       an address pattern; repeat for more (replaces the
                         list; "*" takes every address)
  --routing FIELD        a header field to route by, in order; repeat for
                         more (replaces the list). A leading "!" keeps the
                         field but switches it off. "Received: * for *" and
                         "To/Cc:" are the two rules.
  --remove-string TEXT   text removed from each recipient address
  --mapping TEXT         the address mapping
  --enabled, --disabled  whether the collector collects the account
)";
}
