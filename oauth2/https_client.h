#pragma once

#include <string>
#include <utility>
#include <vector>

#include "oauth2/oauth2_status.h"

// What a request to an authorization server may use: a certificate
// authority of the site's own (the system's store otherwise) and a bound on
// the whole exchange.
struct HttpsOptions {
    std::string caFile;
    long timeoutSeconds = 30;
};

// The status line's code and the body of an answer.
struct HttpsAnswer {
    long status = 0;
    std::string body;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Answers larger than this are not read: a token answer is a few kilobytes.
inline constexpr std::size_t kLargestAnswer = 64 * 1024;

// Whether url names an https:// endpoint (the only kind accepted).
bool IsHttpsUrl(const std::string& url);

// POSTs fields, form-encoded, to url; any answer the server sends is
// returned, whatever its status. A problem (kOauth2Unreachable) when no
// whole answer came: the connection, TLS or the time-out failed. Nothing of
// the fields appears in the message.
Problem PostForm(const std::string& url, const FormFields& fields, const HttpsOptions& options,
                 HttpsAnswer& answer);
