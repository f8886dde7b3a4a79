// A security provider for the tests only, with a toy "MSN" package whose
// tokens are readable: "NEGOTIATE user" first, then, to "CHALLENGE nonce",
// "RESPONSE user proof". The user "fail" makes every context step fail; the
// user "big" makes a first token as long as the package allows.
// TOY_SECURITY_PACKAGES (default "NTLM,MSN") and TOY_SECURITY_MAX_TOKEN
// (default 256) shape what it offers; with TOY_SECURITY_NO_TABLE set it
// hands out no function table at all. Switches for the failures a real
// package may have: TOY_SECURITY_FAIL=query or =acquire fails that step;
// TOY_SECURITY_STRICT_START refuses any input to the first step (a real
// package has nothing to take there); TOY_SECURITY_OVERSTATE reports a first
// token one byte longer than the buffer it was given.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/security_provider.h"
#include "tests/helpers/toy_security_proof.h"

namespace {

constexpr SecurityStatus kInvalidToken = -2146893048;  // 0x80090308 as a 32-bit status
constexpr SecurityStatus kUnknownPackage = -2146893051;
constexpr SecurityStatus kNoCredentials = -2146893042;  // 0x8009030e

bool Switched(const char* name) {
    return std::getenv(name) != nullptr;
}

bool Failing(const char* step) {
    const char* fail = std::getenv("TOY_SECURITY_FAIL");
    return fail != nullptr && std::strcmp(fail, step) == 0;
}

std::atomic<int> gInterfaceCalls{0};
std::mutex gMutex;
std::vector<std::string> gNames;
std::vector<SecurityPackage> gPackages;

unsigned long MaxToken() {
    const char* text = std::getenv("TOY_SECURITY_MAX_TOKEN");
    return text != nullptr ? std::strtoul(text, nullptr, 10) : 256;
}

struct Credentials {
    std::string user;
    std::string password;
};

SecurityStatus EnumeratePackages(unsigned long* count, const SecurityPackage** packages) {
    std::lock_guard<std::mutex> lock(gMutex);
    const char* list = std::getenv("TOY_SECURITY_PACKAGES");
    std::string names = list != nullptr ? list : "NTLM,MSN";
    gNames.clear();
    for (std::size_t start = 0; start <= names.size();) {
        std::size_t comma = names.find(',', start);
        comma = comma == std::string::npos ? names.size() : comma;
        if (comma > start) {
            gNames.push_back(names.substr(start, comma - start));
        }
        start = comma + 1;
    }
    gPackages.clear();
    for (const std::string& name : gNames) {
        gPackages.push_back(SecurityPackage{name.c_str(), MaxToken()});
    }
    *count = gPackages.size();
    *packages = gPackages.data();
    return kSecurityOk;
}

SecurityStatus QueryPackageInfo(const char* package, SecurityPackage* info) {
    if (std::strcmp(package, "MSN") != 0 || Failing("query")) {
        return kUnknownPackage;
    }
    *info = SecurityPackage{"MSN", MaxToken()};
    return kSecurityOk;
}

SecurityStatus AcquireCredentials(const char* package, const char* user, const char* password,
                                  void** credentials) {
    if (std::strcmp(package, "MSN") != 0) {
        return kUnknownPackage;
    }
    if (Failing("acquire")) {
        return kNoCredentials;
    }
    *credentials = new Credentials{user, password};
    return kSecurityOk;
}

SecurityStatus FreeCredentials(void* credentials) {
    delete static_cast<Credentials*>(credentials);
    return kSecurityOk;
}

SecurityStatus Emit(const std::string& token, unsigned char* output, unsigned long* length) {
    if (token.size() > *length) {
        return kInvalidToken;
    }
    std::memcpy(output, token.data(), token.size());
    *length = token.size();
    return kSecurityOk;
}

SecurityStatus InitializeContext(void* credentials, void** context, const char*,
                                 const unsigned char* input, unsigned long inputLength,
                                 unsigned char* output, unsigned long* outputLength) {
    const auto& who = *static_cast<Credentials*>(credentials);
    if (who.user == "fail") {
        return kInvalidToken;
    }
    if (*context == nullptr) {
        if (input != nullptr && Switched("TOY_SECURITY_STRICT_START")) {
            return kInvalidToken;
        }
        *context = new int(0);
        std::string token =
            who.user == "big" ? std::string(MaxToken(), 'B') : "NEGOTIATE " + who.user;
        SecurityStatus status = Emit(token, output, outputLength);
        if (Switched("TOY_SECURITY_OVERSTATE")) {
            *outputLength = MaxToken() + 1;
        }
        return status == kSecurityOk ? SecurityStatus{kSecurityContinue} : status;
    }
    std::string challenge(reinterpret_cast<const char*>(input), input != nullptr ? inputLength : 0);
    if (challenge.compare(0, 10, "CHALLENGE ") != 0) {
        return kInvalidToken;
    }
    return Emit("RESPONSE " + who.user + " " + ToySecurityProof(challenge.substr(10), who.password),
                output, outputLength);
}

SecurityStatus DeleteContext(void* context) {
    delete static_cast<int*>(context);
    return kSecurityOk;
}

const SecurityFunctionTable kTable = {EnumeratePackages, QueryPackageInfo,  AcquireCredentials,
                                      FreeCredentials,   InitializeContext, DeleteContext};

}  // namespace

extern "C" const SecurityFunctionTable* GannetSecurityInterface() {
    ++gInterfaceCalls;
    return std::getenv("TOY_SECURITY_NO_TABLE") == nullptr ? &kTable : nullptr;
}

// How often the table was asked for: once per load of the provider.
extern "C" int ToySecurityInterfaceCalls() {
    return gInterfaceCalls;
}
