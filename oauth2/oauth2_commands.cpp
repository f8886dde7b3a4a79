/*
 * Carries out the two commands. RunInit settles the endpoints and checks the CA file and FILE's
 * directory before any sign-in, so a bad option never costs the user a sign-in. It then runs the
 * device or browser flow, turns the grant into a TokenFile and writes it. RunToken opens FILE
 * through LockedTokenFile and refreshes only when NeedsRefresh says so. It then rewrites the file
 * through that same object before handing out the new token.
 */
#include "oauth2/oauth2_commands.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "oauth2/browser_flow.h"
#include "oauth2/device_flow.h"
#include "oauth2/provider_presets.h"
#include "oauth2/token_file.h"
#include "oauth2/token_refresh.h"
#include "platform/atomic_file.h"

namespace {

Problem Usage(const std::string& why) {
    return {kOauth2Usage, why};
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The endpoints, scope and flow of the provider asked for, the options' own
// where given.
Problem ChooseEndpoints(const Oauth2Options& options, ProviderEndpoints& endpoints) {
    // For custom, every endpoint comes from the options and the flow defaults to device. Only the
    // URL that flow uses is required, so a browser-flow custom provider needs --auth-url but not
    // --device-url.
    if (options.provider == "custom") {
        endpoints.flow = options.flow.empty() ? "device" : options.flow;
        const bool browser = endpoints.flow == "browser";
        if ((browser ? options.authUrl : options.deviceUrl).empty() || options.tokenUrl.empty() ||
            options.scope.empty()) {
            return Usage(std::string("--provider custom needs ") +
                         (browser ? "--auth-url" : "--device-url") + ", --token-url and --scope");
        }
        endpoints.deviceUrl = options.deviceUrl;
        endpoints.authUrl = options.authUrl;
        endpoints.tokenUrl = options.tokenUrl;
        endpoints.scope = options.scope;
    } else {
        std::string why;
        if (!PresetFor(options.provider, options.tenant, endpoints, why)) {
            return Usage(why);
        }
        // Presets refuse endpoint overrides but let --scope and --flow replace their defaults.
        // With google and no --flow, the flow stays the preset's browser.
        if (!options.deviceUrl.empty() || !options.authUrl.empty() || !options.tokenUrl.empty()) {
            return Usage("--device-url, --auth-url and --token-url are for --provider custom only");
        }
        if (!options.scope.empty()) {
            endpoints.scope = options.scope;
        }
        if (!options.flow.empty()) {
            endpoints.flow = options.flow;
        }
    }
    // Only the two endpoints the chosen flow will call are checked for https. For google's browser
    // flow these are authUrl and tokenUrl; the unused deviceUrl is never looked at.
    const bool browser = endpoints.flow == "browser";
    for (const auto& [option, url] : {std::pair{browser ? "--auth-url" : "--device-url",
                                                browser ? endpoints.authUrl : endpoints.deviceUrl},
                                      {"--token-url", endpoints.tokenUrl}}) {
        if (!IsHttpsUrl(url)) {
            return Usage(std::string(option) + " " + url +
                         ": only https:// endpoints are accepted, tokens never go in clear");
        }
    }
    // This is checked after flow and endpoints, so a google sign-in without --client-secret fails
    // here with kOauth2Usage.
    if (endpoints.needsClientSecret && options.clientSecret.empty()) {
        return Usage("--provider " + options.provider +
                     " needs --client-secret, the OAuth client's secret");
    }
    return {};
}

// What init can see before the user signs in: a CA file that can be read
// (kept as an absolute path, for the collector runs elsewhere), a directory
// FILE can be written in.
Problem CheckPlaces(const Oauth2Options& options, std::string& caFile) {
    if (!options.caFile.empty()) {
        if (access(options.caFile.c_str(), R_OK) != 0) {
            return Usage("--ca-file " + options.caFile + ": cannot be read");
        }
        caFile = std::filesystem::absolute(options.caFile).string();
    }
    const std::string directory = platform::DirectoryOf(options.file);
    // Only the directory is tested, since FILE itself need not exist yet. A failure here is
    // kOauth2BadFile, not a usage error.
    if (access(directory.c_str(), W_OK) != 0) {
        return {kOauth2BadFile,
                options.file + ": cannot be written: no writable directory " + directory};
    }
    return {};
}

}  // namespace

Problem RunInit(const Oauth2Options& options, std::FILE* out) {
    ProviderEndpoints endpoints;
    TokenFile file;
    if (Problem problem = ChooseEndpoints(options, endpoints)) {
        return problem;
    }
    if (Problem problem = CheckPlaces(options, file.caFile)) {
        return problem;
    }
    file.provider = options.provider;
    file.clientId = options.clientId;
    file.clientSecret = options.clientSecret;
    file.tokenUrl = endpoints.tokenUrl;
    file.scope = endpoints.scope;
    TokenGrant grant;
    // The CA path is the absolute one CheckPlaces stored in file, so the sign-in uses the same
    // authority that later refreshes read from FILE.
    const HttpsOptions https{file.caFile, options.timeoutSeconds};
    const Problem signedIn =
        endpoints.flow == "browser"
            ? RunBrowserFlow(file, {endpoints.authUrl, endpoints.authFields, options.waitSeconds},
                             https, STDIN_FILENO, out, grant)
            : RunDeviceFlow(file, endpoints.deviceUrl, https, out, grant);
    if (signedIn) {
        return signedIn;
    }
    // Now is read only after the flow returns, which may be minutes after it started.
    TakeGrant(file, grant, Now());
    if (Problem problem = WriteNewTokenFile(options.file, file)) {
        return problem;
    }
    std::fprintf(out, "Signed in. %s holds the tokens; gannet-oauth2 token %s prints one.\n",
                 options.file.c_str(), options.file.c_str());
    if (file.refreshToken.empty()) {
        std::fprintf(out,
                     "The server gave no refresh token: once the access token expires, "
                     "init must be run again.\n");
    }
    return {};
}

Problem RunToken(const Oauth2Options& options, std::string& accessToken) {
    LockedTokenFile locked;
    TokenFile file;
    if (Problem problem = locked.Open(options.file, file)) {
        return problem;
    }
    // One reading of the clock serves both the expiry test and the refresh.
    const std::int64_t now = Now();
    if (NeedsRefresh(file, now)) {
        Problem problem = Refresh(file, {file.caFile, options.timeoutSeconds}, now);
        // Only a refused or missing refresh token gets the file's name and the init command added.
        // Other failures pass through as Refresh gave them.
        if (problem.status == kOauth2SignInAgain) {
            problem.message = options.file + ": " + problem.message +
                              "; sign in again: gannet-oauth2 init " + options.file + " ...";
        }
        // The file is rewritten only after a successful refresh. A failed refresh leaves FILE as
        // it was and prints no token.
        if (!problem) {
            problem = locked.Replace(file);
        }
        if (problem) {
            return problem;
        }
    }
    accessToken = file.accessToken;
    return {};
}
