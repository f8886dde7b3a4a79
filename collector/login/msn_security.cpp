/*
 * Loads a security provider library once per process, finds its MSN package, and lets MsnLogin
 * carry that package's tokens in Base64. InitSecurityInterface fills gProvider under a thread
 * mutex and a named object, and MsnLogin reads gProvider only after it said yes. MsnLogin::Begin
 * queries the token size and acquires credentials into an Exchange. Respond feeds each decoded
 * challenge through InitializeContext with the Exchange's handles, which go when the MsnLogin
 * does.
 */
#include "collector/login/msn_security.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "collector/login/msn_security_testing.h"
#include "common/base64.h"
#include "common/event_log.h"
#include "platform/install_layout.h"
#include "platform/named_object.h"
#include "platform/security_provider.h"
#include "platform/shared_library.h"

namespace {

constexpr const char* kMsnMutex = "Gannet MSN Security Initialisation Mutex";
constexpr const char* kMsnPackage = "MSN";
// Lines are read into 1,024 bytes, at most 1,021 characters, and the encoded
// token sent must fit the same buffer.
constexpr std::size_t kLongestEncodedToken = 1021;

// The loaded provider; changed only under the named mutex, and only read once
// ready.
struct Provider {
    void* library = nullptr;
    const SecurityFunctionTable* table = nullptr;
    std::string msnName;
    bool ready = false;
};

Provider gProvider;
std::string gProviderPathForTesting;
// The named mutex keeps other processes out; this one, the threads of this
// process (a file lock is invisible to the tools that check for races).
std::mutex gProviderMutex;

// An empty test path means the provider file in the installation's library directory.
std::string ProviderPath() {
    return gProviderPathForTesting.empty()
               ? platform::CurrentLayout().libraryDirectory + "/" + kSecurityProviderFile
               : gProviderPathForTesting;
}

void Unload() {
    if (gProvider.library != nullptr) {
        dlclose(gProvider.library);
    }
    // Resetting clears ready and the package name too, so a failed or replaced load is redone from
    // the start.
    gProvider = Provider{};
}

bool Load(EventLog& log) {
    int error = 0;
    gProvider.library = platform::LoadSharedLibrary(ProviderPath(), &error);
    if (gProvider.library == nullptr) {
        LogFormat(log, kLogError, "Unable to load sercurity/secur32.dll, error %d", error);
        return false;
    }
    errno = 0;  // a missing symbol is no system error: it shows as 0
    auto entry =
        reinterpret_cast<SecurityInterfaceEntry>(dlsym(gProvider.library, kSecurityInterfaceEntry));
    if (entry == nullptr) {
        LogFormat(log, kLogError, "Unable to load SSPI, error %d", errno);
        return false;
    }
    gProvider.table = entry();
    if (gProvider.table == nullptr) {
        LogFormat(log, kLogError, "Unable to get SSPI interface");
        return false;
    }
    unsigned long count = 0;
    const SecurityPackage* packages = nullptr;
    // A failed enumeration counts as no package found; the name must equal "MSN" exactly, case
    // included.
    if (gProvider.table->EnumeratePackages(&count, &packages) == kSecurityOk) {
        for (unsigned long i = 0; i < count; ++i) {
            if (packages[i].name != nullptr && std::strcmp(packages[i].name, kMsnPackage) == 0) {
                gProvider.msnName = packages[i].name;  // the last one of that name counts
            }
        }
    }
    if (gProvider.msnName.empty()) {
        LogFormat(log, kLogError, "MSN Security package not installed");
        return false;
    }
    gProvider.ready = true;
    return true;
}

}  // namespace

bool InitSecurityInterface() {
    EventLog log;
    // The thread lock comes before the named object, and both are held across the ready check and
    // the load, so one caller loads at a time; any Acquire outcome but kFailed goes on.
    std::lock_guard<std::mutex> threads(gProviderMutex);
    std::unique_ptr<platform::NamedObject> mutex;
    if (platform::NamedObject::Acquire(kMsnMutex, &mutex) ==
        platform::NamedObject::Outcome::kFailed) {
        LogFormat(log, kLogError, "Unable to create MSN security mutex, error %d", errno);
        return false;
    }
    if (gProvider.ready) {
        return true;
    }
    if (!Load(log)) {
        Unload();  // the next log-in starts again from the library
        return false;
    }
    return true;
}

void SetSecurityProviderForTesting(const std::string& path) {
    std::lock_guard<std::mutex> threads(gProviderMutex);
    std::unique_ptr<platform::NamedObject> mutex;
    // The outcome is not checked here; unloading makes the next InitSecurityInterface load from
    // the new path.
    platform::NamedObject::Acquire(kMsnMutex, &mutex);
    Unload();
    gProviderPathForTesting = path;
}

// The credentials and context of one dialogue, given back on every path.
class MsnLogin::Exchange {
  public:
    explicit Exchange(const SecurityFunctionTable& table) : table_(table) {}
    // The context is deleted before the credentials are freed; a handle still null was never made
    // and is left alone.
    ~Exchange() {
        if (context_ != nullptr) {
            table_.DeleteContext(context_);
        }
        if (credentials_ != nullptr) {
            table_.FreeCredentials(credentials_);
        }
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The handles' addresses, for the table's functions to write them in place; the same context
    // slot goes to each InitializeContext call.
    void** Credentials() { return &credentials_; }
    void** Context() { return &context_; }
    void* credentials() const { return credentials_; }

  private:
    const SecurityFunctionTable& table_;
    void* credentials_ = nullptr;
    void* context_ = nullptr;
};

MsnLogin::MsnLogin(const LoginContext& context) : context_(context) {}

MsnLogin::~MsnLogin() = default;

std::size_t MsnLogin::LongestChallenge() const {
    return kLongestEncodedToken;
}

LoginStep MsnLogin::Begin() {
    // Relies on InitSecurityInterface having said yes, as MakeLoginMechanism checks before making
    // an MsnLogin.
    const SecurityFunctionTable& table = *gProvider.table;
    SecurityPackage info{};
    SecurityStatus status = table.QueryPackageInfo(gProvider.msnName.c_str(), &info);
    if (status != kSecurityOk) {
        return LoginStep::GiveUp("QuerySecurityPackageInfo failed, error %08x",
                                 static_cast<unsigned>(status));
    }
    // The Exchange is made before acquiring and goes with the MsnLogin whether or not acquiring
    // succeeds.
    exchange_ = std::make_unique<Exchange>(table);
    status = table.AcquireCredentials(gProvider.msnName.c_str(), context_.user.c_str(),
                                      context_.password.c_str(), exchange_->Credentials());
    if (status != kSecurityOk) {
        return LoginStep::GiveUp("AcquireCredentialsHandle failed, error %08x",
                                 static_cast<unsigned>(status));
    }
    maxToken_ = info.maxToken;
    // One buffer of the package's largest token size, reused by every Respond.
    output_.resize(info.maxToken);
    return LoginStep::Wait();
}

LoginStep MsnLogin::Respond(std::string_view challenge) {
    // Over SMTP the first challenge's text, if any, is no token.
    const bool ignored = firstChallenge_ && context_.protocol == LoginProtocol::kSmtp;
    firstChallenge_ = false;
    const std::string input = ignored ? std::string() : Base64Decode(challenge);
    // A decoded challenge larger than the package's token size is refused before it reaches the
    // provider.
    if (input.size() > maxToken_) {
        return LoginStep::GiveUp("MSN challenge of %zu bytes exceeds the package's %lu",
                                 input.size(), maxToken_);
    }
    unsigned long outputLength = maxToken_;
    const SecurityStatus status = gProvider.table->InitializeContext(
        exchange_->credentials(), exchange_->Context(), context_.host.c_str(),
        input.empty() ? nullptr : reinterpret_cast<const unsigned char*>(input.data()),
        input.size(), output_.data(), &outputLength);
    // Any non-negative status sends the token made.
    if (status < 0) {
        return LoginStep::GiveUp("InitializeSecurityContext failed, error %08x",
                                 static_cast<unsigned>(status));
    }
    if (outputLength > output_.size()) {
        return LoginStep::GiveUp("MSN token of %lu bytes exceeds the package's %lu", outputLength,
                                 maxToken_);
    }
    std::string token =
        Base64Encode(std::string_view(reinterpret_cast<const char*>(output_.data()), outputLength));
    // Base64 turns each 3 bytes into 4 characters: a 765-byte token makes 1,020 characters and
    // fits, while 766 bytes make 1,024 and do not.
    if (token.size() > kLongestEncodedToken) {
        return LoginStep::GiveUp("MSN token of %zu characters does not fit a line", token.size());
    }
    return LoginStep::Answer(std::move(token));
}
