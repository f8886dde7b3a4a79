#include "setup/model/collection_entry.h"

#include <algorithm>
#include <iterator>

#include "common/encrypter.h"
#include "common/ignore_case.h"
#include "common/registry_key.h"

CCollectionEntry::CCollectionEntry() : routing(DefaultRoutingFields()) {}

const std::vector<std::string>& DefaultRoutingFields() {
    static const std::vector<std::string> fields{
        "Apparently-To:", "X-Apparently-To:", "Originally-To:",    "X-Originally-To:",
        "Envelope-To:",   "X-Envelope-To:",   "Received: * for *", "To/Cc:"};
    return fields;
}

std::vector<platform::RegValue> StoredValues(const CCollectionEntry& entry) {
    Encrypter scrambler(kCredentialKey);
    std::vector<platform::RegValue> values{
        StringValue("Account", scrambler.Encrypt(entry.account)),
        StringValue("Server", entry.server),
        StringValue("Password", scrambler.Encrypt(entry.password)),
        StringListValue("Filter", entry.filter),
        StringListValue("Routing", entry.routing),
        DwordValue("LeaveDays", static_cast<std::uint32_t>(entry.leaveDays)),
        DwordValue("Enabled", entry.enabled),
        StringValue("RemoveString", entry.removeString),
        StringValue("Mapping", entry.mapping),
        DwordValue("LoginMethod", entry.loginMethod),
        DwordValue("PopSecurity", entry.popSecurity),
    };
    values.insert(values.end(), entry.otherValues.begin(), entry.otherValues.end());
    return values;
}

bool SameStoredValues(const CCollectionEntry& one, const CCollectionEntry& other) {
    const std::vector<platform::RegValue> ones = StoredValues(one);
    const std::vector<platform::RegValue> others = StoredValues(other);
    return std::equal(ones.begin(), ones.end(), others.begin(), others.end(),
                      [](const platform::RegValue& a, const platform::RegValue& b) {
                          return a.name == b.name && a.type == b.type && a.data == b.data;
                      });
}

std::string PopSecurityName(std::uint32_t popSecurity) {
    static const char* const kNames[] = {"None", "STLS", "TLS"};
    return popSecurity < std::size(kNames) ? kNames[popSecurity] : std::to_string(popSecurity);
}

bool IsEditedValue(const std::string& name) {
    for (const char* edited :
         {"Account", "Server", "Password", "Filter", "Routing", "LeaveDays", "Enabled",
          "RemoveString", "Mapping", "LoginMethod", "PopSecurity", "Field"}) {
        if (EqualIgnoringCase(name, edited)) {
            return true;
        }
    }
    return false;
}
