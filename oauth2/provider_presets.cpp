#include "oauth2/provider_presets.h"

namespace {

// Microsoft 365: POP3 and SMTP of Exchange Online for the signed-in user,
// and offline_access for the refresh token.
constexpr const char* kMicrosoftScope =
    "https://outlook.office.com/POP.AccessAsUser.All https://outlook.office.com/SMTP.Send "
    "offline_access";
// Gmail: its only scope that covers POP3 and SMTP.
constexpr const char* kGoogleScope = "https://mail.google.com/";

// A domain name, a directory id or one of the words Microsoft takes there:
// letters, digits, dots and hyphens, nothing that could change the URL.
bool IsTenantName(const std::string& tenant) {
    if (tenant.empty() || tenant.size() > 253) {
        return false;
    }
    for (char c : tenant) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool PresetFor(const std::string& provider, const std::string& tenant, ProviderEndpoints& endpoints,
               std::string& why) {
    if (provider == "microsoft") {
        const std::string name = tenant.empty() ? "organizations" : tenant;
        if (!IsTenantName(name)) {
            why = "--tenant " + name + ": not a tenant's domain name or id";
            return false;
        }
        const std::string base = "https://login.microsoftonline.com/" + name + "/oauth2/v2.0/";
        endpoints.deviceUrl = base + "devicecode";
        endpoints.authUrl = base + "authorize";
        endpoints.tokenUrl = base + "token";
        endpoints.scope = kMicrosoftScope;
        return true;
    }
    if (provider == "google") {
        // Google's device flow does not grant the Gmail scope: its desktop
        // clients sign in in a browser, with a secret, and get a refresh
        // token only when asked for offline access with consent.
        endpoints.deviceUrl = "https://oauth2.googleapis.com/device/code";
        endpoints.authUrl = "https://accounts.google.com/o/oauth2/v2/auth";
        endpoints.tokenUrl = "https://oauth2.googleapis.com/token";
        endpoints.scope = kGoogleScope;
        endpoints.needsClientSecret = true;
        endpoints.flow = "browser";
        endpoints.authFields = {{"access_type", "offline"}, {"prompt", "consent"}};
        return true;
    }
    why = "--provider " + provider + ": takes microsoft, google or custom";
    return false;
}
