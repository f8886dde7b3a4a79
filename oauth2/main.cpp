#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "oauth2/oauth2_command_line.h"
#include "oauth2/oauth2_commands.h"

// gannet-oauth2: the OAuth 2.0 access tokens of the collector's accounts.
// Standard output carries the access token (token) or the sign-in steps
// (init), never a refresh token or a client secret; every failure is one
// line on standard error and an exit status of its own.
int main(int argc, char** argv) {
    Oauth2Options options;
    std::string why;
    if (!ParseOauth2CommandLine(std::vector<std::string>(argv + 1, argv + argc), options, why)) {
        std::fprintf(stderr,
                     "gannet-oauth2: %s\nTry 'gannet-oauth2 --help' for more information.\n",
                     why.c_str());
        return kOauth2Usage;
    }
    if (options.command == "help") {
        std::fputs(Oauth2Usage().c_str(), stdout);
        return kOauth2Done;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("gannet-oauth2: cannot start libcurl\n", stderr);
        return kOauth2Unreachable;
    }
    std::string accessToken;
    const Problem problem =
        options.command == "init" ? RunInit(options, stdout) : RunToken(options, accessToken);
    curl_global_cleanup();
    if (problem) {
        std::fprintf(stderr, "gannet-oauth2: %s\n", problem.message.c_str());
        return problem.status;
    }
    if (options.command == "token") {
        std::printf("%s\n", accessToken.c_str());
    }
    return kOauth2Done;
}
