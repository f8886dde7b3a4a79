/*
 * Builds and compares the registry form of a POP3 account. The constructor seeds filter and
 * routing from the applet's schema defaults. StoredValues lays the values out in a fixed order:
 * account and password scrambled, then the token command when there is one, then the carried
 * otherValues. SameStoredValues compares two accounts through that layout, and IsEditedValue tells
 * the loader which names belong to members.
 */
#include "setup/model/collection_entry.h"

#include <algorithm>
#include <iterator>

#include "common/encrypter.h"
#include "common/ignore_case.h"
#include "common/registry_key.h"
#include "settings/settings_schema.h"

namespace {

std::vector<std::string> AppletDefaultList(const settings::Setting& setting) {
    // kApplet picks the applet's default list from the setting.
    const std::span<const char* const> list = setting.List(settings::Reader::kApplet);
    return {list.begin(), list.end()};
}

}  // namespace

CCollectionEntry::CCollectionEntry()
    : filter(AppletDefaultList(settings::kFilter)), routing(DefaultRoutingFields()) {}

const std::vector<std::string>& DefaultRoutingFields() {
    // This is a function-local static, built once on first use and shared by reference.
    static const std::vector<std::string> fields = AppletDefaultList(settings::kRouting);
    return fields;
}

std::vector<platform::RegValue> StoredValues(const CCollectionEntry& entry) {
    Encrypter scrambler(kCredentialKey);
    std::vector<platform::RegValue> values{
        StringValue(settings::kAccountName.name, scrambler.Encrypt(entry.account)),
        StringValue(settings::kServer.name, entry.server),
        StringValue(settings::kPassword.name, scrambler.Encrypt(entry.password)),
        StringListValue(settings::kFilter.name, entry.filter),
        StringListValue(settings::kRouting.name, entry.routing),
        DwordValue(settings::kLeaveDays.name, static_cast<std::uint32_t>(entry.leaveDays)),
        DwordValue(settings::kEnabled.name, entry.enabled),
        StringValue(settings::kRemoveString.name, entry.removeString),
        StringValue(settings::kMapping.name, entry.mapping),
        DwordValue(settings::kLoginMethod.name, entry.loginMethod),
        DwordValue(settings::kPopSecurity.name, entry.popSecurity),
    };
    // An account without a token command writes no value for it.
    if (entry.tokenCommand) {
        values.push_back(StringValue(settings::kTokenCommand.name, *entry.tokenCommand));
    }
    // Carried values keep their loaded order and follow the edited ones.
    values.insert(values.end(), entry.otherValues.begin(), entry.otherValues.end());
    return values;
}

bool SameStoredValues(const CCollectionEntry& one, const CCollectionEntry& other) {
    const std::vector<platform::RegValue> ones = StoredValues(one);
    const std::vector<platform::RegValue> others = StoredValues(other);
    // The four-iterator equal also compares lengths. So order matters, and an account with a token
    // command never matches one without, even when both are otherwise the same.
    return std::equal(ones.begin(), ones.end(), others.begin(), others.end(),
                      [](const platform::RegValue& a, const platform::RegValue& b) {
                          return a.name == b.name && a.type == b.type && a.data == b.data;
                      });
}

std::string PopSecurityName(std::uint32_t popSecurity) {
    static const char* const kNames[] = {"None", "STLS", "TLS"};
    // Values past the named ones show as digits; for example, 7 gives "7".
    return popSecurity < std::size(kNames) ? kNames[popSecurity] : std::to_string(popSecurity);
}

bool IsEditedValue(const std::string& name) {
    for (const settings::Setting* edited :
         {&settings::kAccountName, &settings::kServer, &settings::kPassword, &settings::kFilter,
          &settings::kRouting, &settings::kLeaveDays, &settings::kEnabled, &settings::kRemoveString,
          &settings::kMapping, &settings::kLoginMethod, &settings::kPopSecurity,
          &settings::kTokenCommand, &settings::kField}) {
        // Value names match without regard to case.
        if (EqualIgnoringCase(name, edited->name)) {
            return true;
        }
    }
    return false;
}
