#include "collector/login/msn_security.h"

#include <dlfcn.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "collector/login/msn_security_testing.h"
#include "common/base64.h"
#include "common/event_log.h"
#include "common/ignore_case.h"
#include "net/win_socket.h"
#include "platform/install_layout.h"
#include "platform/named_object.h"
#include "platform/security_provider.h"
#include "platform/shared_library.h"
#include "platform/winsock_errors.h"

namespace {

constexpr const char* kMsnMutex = "Gannet MSN Security Initialisation Mutex";
constexpr const char* kMsnPackage = "MSN";
// Lines are read into 1,024 bytes, at most 1,021 characters, and the encoded
// token sent must fit the same buffer.
constexpr std::size_t kLineSize = 1022;
constexpr std::size_t kLongestEncodedToken = 1021;
// The rest of an overlong line is dropped up to here; beyond it the server is
// not speaking the protocol.
constexpr std::size_t kLineLimit = 64 * 1024;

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

std::string ProviderPath() {
    return gProviderPathForTesting.empty()
               ? platform::CurrentLayout().libraryDirectory + "/" + kSecurityProviderFile
               : gProviderPathForTesting;
}

void Unload() {
    if (gProvider.library != nullptr) {
        dlclose(gProvider.library);
    }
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

// How the two protocols carry the exchange.
struct Dialect {
    unsigned logType;
    bool (*continues)(const std::string& line);
    // Where the server's token starts in a line that continues the exchange.
    std::size_t (*tokenStart)(const std::string& line);
    bool ignoresFirstToken;
    bool (*succeeded)(const std::string& line);
};

const Dialect kPop3{
    kLogPop3Exchange,
    [](const std::string& line) {
        return !line.empty() && line[0] == '+' && !StartsWithIgnoringCase(line, "+OK");
    },
    [](const std::string&) { return std::size_t{2}; },
    false,
    [](const std::string& line) { return StartsWithIgnoringCase(line, "+OK"); },
};

const Dialect kSmtp{
    kLogSmtpExchange,
    [](const std::string& line) { return line.compare(0, 3, "334") == 0; },
    [](const std::string& line) {
        std::size_t at = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) {
            ++at;
        }
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) {
            ++at;
        }
        return at;
    },
    true,
    [](const std::string& line) { return line.compare(0, 3, "235") == 0; },
};

// The credentials and context of one dialogue, given back on every path.
class Exchange {
  public:
    explicit Exchange(const SecurityFunctionTable& table) : table_(table) {}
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

    void** Credentials() { return &credentials_; }
    void** Context() { return &context_; }
    void* credentials() const { return credentials_; }

  private:
    const SecurityFunctionTable& table_;
    void* credentials_ = nullptr;
    void* context_ = nullptr;
};

// One reply line, its first 1,021 characters kept; a line that never ends is
// a broken connection.
std::string ReadLogged(WinSocket& connection, const Dialect& dialect, EventLog& log) {
    std::string line;
    if (!connection.ReadWholeLine(line, kLineSize - 1, kLineLimit)) {
        throw static_cast<int>(platform::kWsaConnectionAborted);
    }
    LogFormat(log, dialect.logType, "< %s", line.c_str());
    return line;
}

bool AuthenticateMsn(WinSocket& connection, const std::string& user, const std::string& password,
                     const std::string& target, const Dialect& dialect, std::string& line) {
    EventLog log;
    const SecurityFunctionTable& table = *gProvider.table;
    LogFormat(log, dialect.logType, "> AUTH MSN");
    connection.SendText("AUTH MSN\r\n");
    SecurityPackage info{};
    SecurityStatus status = table.QueryPackageInfo(gProvider.msnName.c_str(), &info);
    if (status != kSecurityOk) {
        LogFormat(log, kLogError, "QuerySecurityPackageInfo failed, error %08x",
                  static_cast<unsigned>(status));
        return false;
    }
    Exchange exchange(table);
    status = table.AcquireCredentials(gProvider.msnName.c_str(), user.c_str(), password.c_str(),
                                      exchange.Credentials());
    if (status != kSecurityOk) {
        LogFormat(log, kLogError, "AcquireCredentialsHandle failed, error %08x",
                  static_cast<unsigned>(status));
        return false;
    }
    std::vector<unsigned char> output(info.maxToken);
    line = ReadLogged(connection, dialect, log);
    bool firstReply = true;
    while (dialect.continues(line)) {
        std::string input;
        std::size_t start = dialect.tokenStart(line);
        if (start < line.size() && !(dialect.ignoresFirstToken && firstReply)) {
            input = Base64Decode(std::string_view(line).substr(start));
        }
        firstReply = false;
        if (input.size() > info.maxToken) {
            LogFormat(log, kLogError, "MSN challenge of %zu bytes exceeds the package's %lu",
                      input.size(), info.maxToken);
            return false;
        }
        unsigned long outputLength = info.maxToken;
        status = table.InitializeContext(
            exchange.credentials(), exchange.Context(), target.c_str(),
            input.empty() ? nullptr : reinterpret_cast<const unsigned char*>(input.data()),
            input.size(), output.data(), &outputLength);
        if (status < 0) {
            LogFormat(log, kLogError, "InitializeSecurityContext failed, error %08x",
                      static_cast<unsigned>(status));
            return false;
        }
        if (outputLength > output.size()) {
            LogFormat(log, kLogError, "MSN token of %lu bytes exceeds the package's %lu",
                      outputLength, info.maxToken);
            return false;
        }
        std::string token = Base64Encode(
            std::string_view(reinterpret_cast<const char*>(output.data()), outputLength));
        if (token.size() > kLongestEncodedToken) {
            LogFormat(log, kLogError, "MSN token of %zu characters does not fit a line",
                      token.size());
            return false;
        }
        connection.SendText(token + "\r\n");
        LogFormat(log, dialect.logType, "> %s", token.c_str());
        line = ReadLogged(connection, dialect, log);
    }
    return dialect.succeeded(line);
}

}  // namespace

bool InitSecurityInterface() {
    EventLog log;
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

bool PopAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                const std::string& target) {
    std::string lastLine;
    return AuthenticateMsn(connection, user, password, target, kPop3, lastLine);
}

bool SmtpAuthMsn(WinSocket& connection, const std::string& user, const std::string& password,
                 const std::string& target, std::string& reply) {
    return AuthenticateMsn(connection, user, password, target, kSmtp, reply);
}

void SetSecurityProviderForTesting(const std::string& path) {
    std::lock_guard<std::mutex> threads(gProviderMutex);
    std::unique_ptr<platform::NamedObject> mutex;
    platform::NamedObject::Acquire(kMsnMutex, &mutex);
    Unload();
    gProviderPathForTesting = path;
}
