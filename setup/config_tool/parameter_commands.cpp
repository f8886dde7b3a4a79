/*
 * Lists, sets and unsets the global Parameters values for the tool. A fixed table pairs each
 * settable schema setting with the extra check its applet page makes. set and unset look names up
 * in it ignoring case, and WantedValue turns text into the stored value. Only values that differ
 * from what was read are recorded in the SettingsChange, each with its value as read. show walks
 * the schema's parameter settings, then any stored value the schema does not know.
 */
#include "setup/config_tool/parameter_commands.h"

#include <functional>
#include <optional>

#include "common/encrypter.h"
#include "common/ignore_case.h"
#include "common/registry_key.h"
#include "settings/setting_check.h"
#include "settings/setting_list.h"
#include "setup/config_tool/tool_status.h"
#include "setup/config_tool/value_text.h"
#include "setup/model/parameter_settings.h"
#include "setup/model/setting_limits.h"

namespace {

// A value the applet's pages edit, and the check its page makes of an
// edited value (none: the schema's own check is the page's).
struct EditableParameter {
    const settings::Setting& setting;
    // Empty when the page adds nothing to the schema's check. It gets the text and, for numbers,
    // the decimal value.
    std::function<std::string(const std::string& text, std::int64_t number)> pageCheck;
};

// Captures limit by reference, so the limit must outlive the returned function; the table keeps
// these for the life of the program.
std::function<std::string(const std::string&, std::int64_t)> Limit(const NumberLimit& limit) {
    return
        [&limit](const std::string&, std::int64_t number) { return NumberProblem(limit, number); };
}

// Built once on first use. Its order is the order of EditableParameterNames, so help and error
// messages list the values as here.
const std::vector<EditableParameter>& EditableParameters() {
    static const std::vector<EditableParameter> parameters{
        // The General page.
        {settings::kSmtpServer,
         [](const std::string& text, std::int64_t) { return ServerProblem("Smtp Server", text); }},
        {settings::kSmtpPort, Limit(kSmtpPortLimit)},
        {settings::kSmtpUseDunAddress, nullptr},
        {settings::kDefaultMailbox,
         [](const std::string& text, std::int64_t) {
             return EmptyProblem("Default address", text);
         }},
        {settings::kDefaultSender, nullptr},
        {settings::kPoolThreads, Limit(kThreadsLimit)},
        // Its SMTP log-in and security dialogs.
        {settings::kSmtpAuth, nullptr},
        {settings::kSmtpAuthUser, nullptr},
        {settings::kSmtpAuthPass, nullptr},
        {settings::kSmtpLoginMethod, nullptr},
        {settings::kSmtpTokenCommand, nullptr},
        {settings::kSmtpSecurity, nullptr},
        {settings::kTlsVerify, nullptr},
        {settings::kTlsCaFile,
         [](const std::string& text, std::int64_t) {
             return text.empty() ? std::string() : CertificateFileProblem(text);
         }},
        // The Logging page.
        {settings::kLogging, nullptr},
        // The Time-outs page.
        {settings::kPopTxTimeout, Limit(kPopTxTimeoutLimit)},
        {settings::kPopRxTimeout, Limit(kPopRxTimeoutLimit)},
        {settings::kSmtpTxTimeout, Limit(kSmtpTxTimeoutLimit)},
        {settings::kSmtpRxTimeout, Limit(kSmtpRxTimeoutLimit)},
    };
    return parameters;
}

// Matches ignoring case, so "smtpport=25" finds the SmtpPort entry; the stored name keeps the
// schema's spelling.
const EditableParameter* FindEditable(const std::string& name) {
    for (const EditableParameter& parameter : EditableParameters()) {
        if (EqualIgnoringCase(parameter.setting.name, name)) {
            return &parameter;
        }
    }
    return nullptr;
}

// Every value type other than the three text types counts as a number, bit masks included.
bool IsNumber(const settings::Setting& setting) {
    return setting.type != settings::ValueType::kText &&
           setting.type != settings::ValueType::kScrambledText &&
           setting.type != settings::ValueType::kTextList;
}

// A mask given as a number, or as names of bits joined by commas.
std::optional<std::int64_t> MaskFromText(const settings::Setting& setting, const std::string& text,
                                         std::string* reason) {
    std::int64_t mask = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::optional<std::int64_t> part =
            settings::NumberFromText(setting, text.substr(start, end - start), reason);
        if (!part) {
            return std::nullopt;
        }
        mask |= *part;
        start = end + 1;
    }
    return mask;
}

// The stored form of a value given as text, or nothing with the problem:
// the page's message where the page checks the value, else the schema's.
std::optional<platform::RegValue> WantedValue(const EditableParameter& parameter,
                                              const std::string& text, std::string* problem) {
    const settings::Setting& setting = parameter.setting;
    if (!IsNumber(setting)) {
        *problem = parameter.pageCheck ? parameter.pageCheck(text, 0) : std::string();
        if (problem->empty()) {
            *problem = settings::TextProblem(setting, text);
        }
        if (!problem->empty()) {
            return std::nullopt;
        }
        if (setting.type == settings::ValueType::kScrambledText) {
            Encrypter scrambler(kCredentialKey);
            return StringValue(setting.name, scrambler.Encrypt(text));
        }
        return StringValue(setting.name, text);
    }
    const std::optional<std::int64_t> decimal = DecimalNumber(text);
    // Page limits apply only to plain decimal text. Hexadecimal or named values are checked by the
    // schema alone.
    if (decimal && parameter.pageCheck) {
        *problem = parameter.pageCheck(text, *decimal);
        if (!problem->empty()) {
            return std::nullopt;
        }
    }
    const std::optional<std::int64_t> number =
        setting.type == settings::ValueType::kBitMask
            ? MaskFromText(setting, text, problem)
            : settings::NumberFromText(setting, text, problem);
    if (!number) {
        return std::nullopt;
    }
    // The parsed number is stored in 32 bits, so a negative value wraps.
    return DwordValue(setting.name, static_cast<std::uint32_t>(*number));
}

// An absent value never counts as the same, so setting any value that is absent always records a
// change.
bool SameStored(const ReadValue& stored, const platform::RegValue& wanted) {
    return stored && stored->type == wanted.type && stored->data == wanted.data;
}

std::string UnknownName(const std::string& name) {
    return "gannet-config: \"" + name +
           "\" is not a value that can be set here. These can: " + EditableParameterNames() + ".";
}

}  // namespace

std::string EditableParameterNames() {
    std::string names;
    for (const EditableParameter& parameter : EditableParameters()) {
        names.append(names.empty() ? "" : ", ").append(parameter.setting.name);
    }
    return names;
}

// An absent credential shows as "unset", not as a default, so its contents never appear.
void ShowParameters(std::ostream& out) {
    const KeyAsRead stored = LoadParameterValues();
    out << "Parameters\n";
    for (const settings::Setting* setting : settings::SettingsOf(settings::KeyKind::kParameters)) {
        const ReadValue value = stored.Find(setting->name);
        out << "  " << setting->name << " = "
            << (value ? StoredValueText(setting, *value)
                      : (setting->type == settings::ValueType::kScrambledText
                             ? std::string("unset")
                             : "(absent: " +
                                   settings::DefaultText(*setting, settings::Reader::kCollector) +
                                   ")"))
            << "\n";
    }
    // Stored values the schema does not know follow, shown raw.
    for (const platform::RegValue& value : stored.Values()) {
        if (settings::FindSetting(settings::KeyKind::kParameters, value.name) == nullptr) {
            out << "  " << value.name << " = " << StoredValueText(nullptr, value)
                << " (not one of the suite's values)\n";
        }
    }
}

// An unknown name or a misplaced value stops at once with kToolUsage. A bad value is reported and
// the rest are still checked, so all bad values show in one run.
int SetParameters(const std::vector<std::string>& assignments, SecretSource source,
                  SettingsChange& change, std::ostream& err) {
    const KeyAsRead stored = LoadParameterValues();
    int status = kToolDone;
    for (const std::string& assignment : assignments) {
        const std::size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        const EditableParameter* parameter = FindEditable(name);
        if (parameter == nullptr) {
            err << UnknownName(name) << "\n";
            return kToolUsage;
        }
        const settings::Setting& setting = parameter->setting;
        std::string text;
        // SmtpAuthPass with "=" is refused even with an empty value, so no password is read from
        // the arguments.
        if (equals != std::string::npos && &setting == &settings::kSmtpAuthPass) {
            err << "gannet-config: a password is never given on the command line, where others "
                   "can read it: give \"SmtpAuthPass\" without a value to type it, or add "
                   "--password-stdin.\n";
            return kToolUsage;
        }
        if (equals != std::string::npos) {
            text = assignment.substr(equals + 1);
        } else if (setting.type == settings::ValueType::kScrambledText) {
            std::string reason;
            const std::optional<std::string> secret =
                ReadSecret(std::string(setting.name) + ": ", source, &reason);
            if (!secret) {
                err << "gannet-config: " << setting.name << ": " << reason << ".\n";
                return kToolBadValue;
            }
            text = *secret;
        } else {
            err << "gannet-config: " << name << ": give a value as " << setting.name << "=VALUE.\n";
            return kToolUsage;
        }
        std::string problem;
        const std::optional<platform::RegValue> wanted = WantedValue(*parameter, text, &problem);
        if (!wanted) {
            err << problem << "\n";
            status = kToolBadValue;
            continue;
        }
        const ReadValue asRead = stored.Find(setting.name);
        // A value equal to the stored one is left out of the change.
        if (!SameStored(asRead, *wanted)) {
            change.SetParameter(*wanted, asRead);
        }
    }
    return status;
}

// Removing a value that is not stored records nothing; an unknown name stops with kToolUsage.
int UnsetParameters(const std::vector<std::string>& names, SettingsChange& change,
                    std::ostream& err) {
    const KeyAsRead stored = LoadParameterValues();
    for (const std::string& name : names) {
        const EditableParameter* parameter = FindEditable(name);
        if (parameter == nullptr) {
            err << UnknownName(name) << "\n";
            return kToolUsage;
        }
        const ReadValue asRead = stored.Find(parameter->setting.name);
        if (asRead) {
            change.RemoveParameter(parameter->setting.name, asRead);
        }
    }
    return kToolDone;
}
