#pragma once

#include <string>

// Where a provider's device authorization and token endpoints are, and the
// scope a collector's account needs there.
struct ProviderEndpoints {
    std::string deviceUrl;
    std::string tokenUrl;
    std::string scope;
    bool needsClientSecret = false;
};

// The endpoints of provider ("microsoft" or "google"); for microsoft, those
// of tenant (a directory's name or id, or "organizations"). False with the
// reason when the provider is unknown or the tenant cannot be a tenant's name.
bool PresetFor(const std::string& provider, const std::string& tenant, ProviderEndpoints& endpoints,
               std::string& why);
