/*
 * Signs in on another device: codes are fetched from the device endpoint, instructions printed,
 * then the token endpoint polled until a token, a refusal or expiry. The poll form is built once
 * and reused, and the wait between polls grows with each slow_down.
 */
#include "oauth2/device_flow.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// RFC 8628: after slow_down, every later poll waits five seconds longer.
constexpr std::int64_t kSlowDownStep = 5;

constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// An answer ReadDeviceCode cannot read becomes kOauth2ServerRefused, described with the device
// URL.
Problem AskForCodes(const TokenFile& client, const std::string& deviceUrl,
                    const HttpsOptions& options, DeviceCode& code) {
    HttpsAnswer answer;
    if (Problem problem =
            PostForm(deviceUrl, {{"client_id", client.clientId}, {"scope", client.scope}}, options,
                     answer)) {
        return problem;
    }
    if (!ReadDeviceCode(answer, code)) {
        return {kOauth2ServerRefused, Describe(deviceUrl, answer)};
    }
    return {};
}

// Minutes are rounded up: 900 s shows 15, 901 shows 16.
void TellUser(const DeviceCode& code, std::FILE* out) {
    std::fprintf(out, "To sign in, open %s on any device and enter the code %s\n",
                 code.verificationUri.c_str(), code.userCode.c_str());
    if (!code.verificationUriComplete.empty()) {
        std::fprintf(out, "(or open %s, which holds the code)\n",
                     code.verificationUriComplete.c_str());
    }
    std::fprintf(out, "Waiting for the sign-in; the code expires in %lld minutes.\n",
                 static_cast<long long>((code.expiresIn + 59) / 60));
    std::fflush(out);
}

}  // namespace

Problem RunDeviceFlow(const TokenFile& client, const std::string& deviceUrl,
                      const HttpsOptions& options, std::FILE* out, TokenGrant& grant) {
    DeviceCode code;
    if (Problem problem = AskForCodes(client, deviceUrl, options, code)) {
        return problem;
    }
    TellUser(code, out);
    FormFields poll{{"grant_type", kDeviceGrant},
                    {"device_code", code.deviceCode},
                    {"client_id", client.clientId}};
    if (!client.clientSecret.empty()) {
        poll.emplace_back("client_secret", client.clientSecret);
    }
    const Problem expired{kOauth2NotSignedIn,
                          "the code expired before the sign-in was done; run init again"};
    // Expiry is measured on the local clock from after the codes were shown.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(code.expiresIn);
    std::int64_t interval = code.interval;
    for (;;) {
        // The loop gives up before sleeping when the next poll would fall after expiry: with 10 s
        // left and an interval of 15, it returns expired at once.
        const Clock::time_point next = Clock::now() + std::chrono::seconds(interval);
        if (next > deadline) {
            return expired;
        }
        std::this_thread::sleep_until(next);
        HttpsAnswer answer;
        // A transport failure ends the flow; there is no retry.
        if (Problem problem = PostForm(client.tokenUrl, poll, options, answer)) {
            return problem;
        }
        if (ReadTokenGrant(answer, grant)) {
            return {};
        }
        const std::string error = ErrorIn(answer).code;
        if (error == "authorization_pending") {
            continue;
        }
        // Each slow_down adds 5 s to all later polls: 5 becomes 10, then 15.
        if (error == "slow_down") {
            interval += kSlowDownStep;
            continue;
        }
        if (error == "access_denied") {
            return {kOauth2NotSignedIn, "the sign-in was declined"};
        }
        if (error == "expired_token") {
            return expired;
        }
        // Any other error code, or none, ends the flow with the answer described.
        return {kOauth2ServerRefused, Describe(client.tokenUrl, answer)};
    }
}
