#pragma once

#include <string>

#include "oauth2/https_client.h"

// Where a provider's device authorization, authorization and token
// endpoints are, the scope a collector's account needs there, and how its
// users sign in unless told otherwise (device or browser).
struct ProviderEndpoints {
    std::string deviceUrl;
    std::string authUrl;
    std::string tokenUrl;
    std::string scope;
    bool needsClientSecret = false;
    std::string flow = "device";
    FormFields authFields;  // the provider's own fields of the authorization request
};

// The endpoints of provider ("microsoft" or "google"); for microsoft, those
// of tenant (a directory's name or id, or "organizations"). False with the
// reason when the provider is unknown or the tenant cannot be a tenant's name.
bool PresetFor(const std::string& provider, const std::string& tenant, ProviderEndpoints& endpoints,
               std::string& why);
