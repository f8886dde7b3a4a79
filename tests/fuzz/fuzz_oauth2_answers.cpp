// What gannet-oauth2 reads from outside: a provider's answers, the address
// a browser comes back with, and a token file someone may have edited. Read or refused, never a
// crash, and what is taken is fit to be printed on one line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oauth2/redirect_wait.h"
#include "oauth2/server_answer.h"
#include "oauth2/token_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLargestAnswer) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HttpsAnswer answer{size % 2 == 0 ? 200 : 400, text};
    TokenGrant grant;
    if (ReadTokenGrant(answer, grant) && !IsTokenText(grant.accessToken)) {
        __builtin_trap();
    }
    DeviceCode code;
    if (ReadDeviceCode(answer, code) && (code.interval < 1 || code.expiresIn < 1)) {
        __builtin_trap();
    }
    if (Describe("https://fuzz", answer).find('\n') != std::string::npos) {
        __builtin_trap();
    }
    RedirectAnswer redirect;
    if (ReadRedirectAddress(text, redirect) && !IsTokenText(redirect.code) &&
        (redirect.error.empty() || redirect.error.find('\n') != std::string::npos)) {
        __builtin_trap();
    }
    TokenFile file;
    std::string why;
    if (ParseTokenFile(text, file, why)) {
        TokenFile again;
        if (!ParseTokenFile(FormatTokenFile(file), again, why) ||
            again.accessToken != file.accessToken || again.refreshToken != file.refreshToken) {
            __builtin_trap();
        }
    }
    return 0;
}
