#pragma once

#include <string>
#include <vector>

// What gannet-oauth2 was asked to do.
struct Oauth2Options {
    std::string command;  // init, token or help
    std::string file;
    std::string provider;
    std::string clientId;
    std::string clientSecret;
    std::string tenant;
    std::string scope;
    std::string flow;  // device or browser; empty: the provider's own
    std::string deviceUrl;
    std::string authUrl;
    std::string tokenUrl;
    std::string caFile;
    long timeoutSeconds = 30;
    long waitSeconds = 600;  // the longest a sign-in in a browser may take
};

// True with the options; otherwise false with what is wrong, in one line.
bool ParseOauth2CommandLine(const std::vector<std::string>& arguments, Oauth2Options& options,
                            std::string& why);

std::string Oauth2Usage();
