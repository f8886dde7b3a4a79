/*
 * Posts one form over HTTPS with libcurl and hands back the status and body. Each PostForm call
 * builds its own easy handle. curl feeds the body in chunks to Receive through the Received
 * record, which caps it at kLargestAnswer.
 */
#include "oauth2/https_client.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct Received {
    std::string body;
    bool tooLarge = false;
};

// Returning less than the chunk's length makes curl abort the transfer with a write error;
// tooLarge lets PostForm report the size instead.
std::size_t Receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto* received = static_cast<Received*>(context);
    const std::size_t length = size * count;
    if (received->body.size() + length > kLargestAnswer) {
        received->tooLarge = true;
        return 0;  // ends the transfer
    }
    received->body.append(data, length);
    return length;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Only values are percent-encoded; names go as they are, and a value curl cannot escape becomes
// empty.
std::string Encoded(CURL* handle, const FormFields& fields) {
    std::string form;
    for (const auto& [name, value] : fields) {
        char* escaped = curl_easy_escape(handle, value.data(), static_cast<int>(value.size()));
        form += (form.empty() ? "" : "&") + name + "=" + (escaped != nullptr ? escaped : "");
        curl_free(escaped);
    }
    return form;
}

// detail holds curl's own message when it wrote one, else the generic text for the code is used.
std::string Reason(CURLcode code, const char* detail) {
    if (code == CURLE_OPERATION_TIMEDOUT) {
        return "no answer within the time-out";
    }
    return detail[0] != '\0' ? detail : curl_easy_strerror(code);
}

}  // namespace

bool IsHttpsUrl(const std::string& url) {
    return url.size() > 8 && (url.compare(0, 8, "https://") == 0);
}

Problem PostForm(const std::string& url, const FormFields& fields, const HttpsOptions& options,
                 HttpsAnswer& answer) {
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        return {kOauth2Unreachable, url + ": cannot start an HTTPS request"};
    }
    CURL* easy = handle.get();
    const std::string form = Encoded(easy, fields);
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Accept: application/json"));
    Received received;
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // https alone, and no redirects: the endpoints are named exactly.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "gannet-oauth2");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
    // Keeps libcurl from using signals, for instance for name-lookup time-outs, which matters in
    // threaded programs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, options.timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The peer's chain is verified and, with 2, the certificate must name the host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    }
    const CURLcode code = curl_easy_perform(easy);
    // Checked before code, since a capped body also makes curl report a failure.
    if (received.tooLarge) {
        return {kOauth2ServerRefused,
                url + ": the answer is larger than " + std::to_string(kLargestAnswer) + " bytes"};
    }
    if (code != CURLE_OK) {
        return {kOauth2Unreachable, url + ": " + Reason(code, detail)};
    }
    // Any HTTP status is returned as an answer; only transport failures and an oversized body give
    // a Problem.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(received.body);
    return {};
}
