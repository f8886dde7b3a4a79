/*
 * Keeps one static table holding the address of every schema row and answers all lookups by
 * scanning it: the whole table, the rows of one key, or one row by key and case-insensitive name.
 * The rows themselves are the constexpr objects of the schema header, so the table owns nothing,
 * and only SettingsOf allocates (the vector it returns). KeyKindName and TypeName give the single
 * words listings print for a key and a type, with "?" for a number outside the enumerators.
 */
#include "settings/setting_list.h"

#include <cctype>
#include <iterator>

#include "settings/settings_schema.h"

namespace settings {

namespace {

// The order here is the order every caller sees, both in AllSettings and in SettingsOf. A row
// declared in the schema but left out of this table cannot be listed or found. Several names occur
// under more than one key (InstallPath three times, Logging and ConnectPort twice), so a lookup
// must always match the key as well as the name.
constexpr const Setting* kAllSettings[] = {
    &kInstallPath,

    &kPopTxTimeout,
    &kPopRxTimeout,
    &kSmtpTxTimeout,
    &kSmtpRxTimeout,
    &kSmtpServer,
    &kSmtpPort,
    &kSmtpUseDunAddress,
    &kDefaultSender,
    &kDefaultMailbox,
    &kSmtpAuth,
    &kSmtpAuthUser,
    &kSmtpAuthPass,
    &kSmtpLoginMethod,
    &kSmtpTokenCommand,
    &kSmtpDisableEhlo,
    &kUniqueIdFilter,
    &kRemoveEnvelopeFields,
    &kSmtpSecurity,
    &kTlsVerify,
    &kTlsCaFile,
    &kPoolThreads,
    &kLogging,
    &kLogPath,
    &kVersion,

    &kEnabled,
    &kAccountName,
    &kPassword,
    &kServer,
    &kLoginMethod,
    &kTokenCommand,
    &kLeaveDays,
    &kMaxMessages,
    &kFilter,
    &kRouting,
    &kField,
    &kRemoveString,
    &kMapping,
    &kPopSecurity,
    &kConnectEnabled,
    &kConnectServer,
    &kConnectPort,
    &kConnectMessage,

    &kViewerFilters,
    &kViewerFind,
    &kViewerLocalDirectory,
    &kViewerRemote,
    &kViewerWindowX,
    &kViewerWindowY,
    &kViewerWindowW,
    &kViewerWindowH,
    &kViewerZoomed,
    &kViewerToolbar,
    &kViewerMenu,
    &kViewerOnTop,
    &kViewerConnections,
    &kViewerRemoteFlags,
    &kViewerConnectPort,
    &kViewerHighlightRules,

    &kHarborInstallPath,
    &kHarborRemoteViewer,
    &kHarborLogging,
    &kThresherProMultiUser,
    &kThresherProInstallPath,
};

// Strings of different lengths fail at once. Otherwise each byte is folded with std::tolower, for
// example "smtpport" against "SmtpPort". The cast to unsigned char keeps bytes above 0x7F from
// reaching tolower as negative values, which it does not accept. Bytes of multibyte characters are
// compared one at a time, folded by the current C locale.
bool SameName(std::string_view one, std::string_view other) {
    if (one.size() != other.size()) {
        return false;
    }
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(one[i])) !=
            std::tolower(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The span views the static array itself, so it stays valid for the whole run and needs no copy.
std::span<const Setting* const> AllSettings() {
    return kAllSettings;
}

// A key with no rows gives an empty vector, not an error.
std::vector<const Setting*> SettingsOf(KeyKind key) {
    std::vector<const Setting*> rows;
    for (const Setting* setting : kAllSettings) {
        if (setting->key == key) {
            rows.push_back(setting);
        }
    }
    return rows;
}

// A linear scan whose first match in table order wins; it returns null when the key holds no row
// of that name.
const Setting* FindSetting(KeyKind key, std::string_view name) {
    for (const Setting* setting : kAllSettings) {
        if (setting->key == key && SameName(setting->name, name)) {
            return setting;
        }
    }
    return nullptr;
}

const char* KeyKindName(KeyKind key) {
    switch (key) {
        case KeyKind::kSuite:
            return "suite";
        case KeyKind::kParameters:
            return "parameters";
        case KeyKind::kAccount:
            return "account";
        case KeyKind::kViewer:
            return "viewer";
        case KeyKind::kHarbor:
            return "harbor";
        case KeyKind::kHarborParameters:
            return "harbor-parameters";
        case KeyKind::kThresherPro:
            return "thresher-pro";
    }
    // Reached only by a number outside the enumerators, for example one cast from a stored
    // integer.
    return "?";
}

const char* TypeName(ValueType type) {
    switch (type) {
        case ValueType::kDword:
            return "number";
        case ValueType::kSignedDword:
            return "signed number";
        case ValueType::kFlag:
            return "flag";
        case ValueType::kBitMask:
            return "bit mask";
        case ValueType::kText:
            return "text";
        case ValueType::kScrambledText:
            return "scrambled text";
        case ValueType::kTextList:
            return "text list";
    }
    // Reached only by a number outside the enumerators, as in KeyKindName.
    return "?";
}

}  // namespace settings
