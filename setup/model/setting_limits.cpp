/*
 * Checks values edited in the applet and phrases a message for each problem, giving empty text
 * when the value is usable. The server checks go through PortOf, which takes the text after the
 * last colon as the port but leaves IPv6 literals alone. The certificate check looks at the file's
 * status and its first megabyte.
 */
#include "setup/model/setting_limits.h"

#include <sys/stat.h>
#include <fstream>

namespace {

constexpr const char* kBlanks = " \t";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The port after the last colon of a server, unless it is an IPv6 literal
// without brackets; empty when there is none.
std::string PortOf(const std::string& server) {
    // For example, "[::1]:995" gives "995" because its last colon follows the bracket. "[::1]"
    // gives nothing because its last colon lies inside the brackets. "mail:110" gives "110".
    const std::size_t close = server.rfind(']');
    const std::size_t colon = server.rfind(':');
    if (colon == std::string::npos || (close != std::string::npos && colon < close)) {
        return "";
    }
    // "::1" has more than one colon and no brackets, so it gives no port.
    if (close == std::string::npos && server.find(':') != colon) {
        return "";  // an IPv6 address without a port
    }
    return server.substr(colon + 1);
}

}  // namespace

std::string NumberProblem(const NumberLimit& limit, std::int64_t value) {
    // Both ends of the range are inclusive.
    if (value >= limit.lowest && value <= limit.highest) {
        return "";
    }
    return std::string(limit.field) + ": " + std::to_string(value) +
           " cannot be used. Enter a number from " + std::to_string(limit.lowest) + " to " +
           std::to_string(limit.highest) + ".";
}

std::string EmptyProblem(const char* field, const std::string& text) {
    if (text.find_first_not_of(kBlanks) != std::string::npos) {
        return "";
    }
    return std::string(field) + ": this cannot be empty.";
}

std::string ServerProblem(const char* field, const std::string& server) {
    std::string problem = EmptyProblem(field, server);
    if (!problem.empty()) {
        return problem;
    }
    const std::string port = PortOf(server);
    // A server with no port and no trailing colon is fine. "host:" has an empty port and falls
    // through to the message below; back() is reached only after EmptyProblem has ruled out an
    // empty text.
    if (port.empty() && server.back() != ':') {
        return "";
    }
    // Allowing at most five digits keeps stoi in range before the 1 to 65535 check, which then
    // rejects "0" and "70000".
    const bool digits = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos;
    if (digits && std::stoi(port) >= 1 && std::stoi(port) <= 65535) {
        return "";
    }
    return std::string(field) + ": the port after the colon in " + Quoted(server) +
           " cannot be used. Give a number from 1 to 65535, or no colon for the standard port.";
}

std::string PlainToTlsPortWarning(const std::string& server, std::uint32_t popSecurity) {
    // Only an unsecured pop account on port 995 is warned about; other ports and other security
    // settings pass.
    if (popSecurity != settings::kPopPlain || PortOf(server) != "995") {
        return "";
    }
    return "Port 995 expects TLS from the start: choose Security \"TLS (port 995)\".";
}

std::string CertificateFileProblem(const std::string& path) {
    struct stat info {};
    // stat separates a missing path from one that exists but is not a regular file or cannot be
    // opened.
    if (stat(path.c_str(), &info) != 0) {
        return "Also trust: the file " + Quoted(path) + " does not exist.";
    }
    std::ifstream file(path, std::ios::binary);
    if (!S_ISREG(info.st_mode) || !file) {
        return "Also trust: the file " + Quoted(path) + " cannot be read.";
    }
    // A certificate file is small; a look at the first megabyte is enough.
    std::string text(1 << 20, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount shrinks the buffer to what was actually read, so a short file leaves no trailing zero
    // bytes to search.
    text.resize(static_cast<std::size_t>(file.gcount()));
    // Either PEM header form counts. A file without such a header, for example one holding binary
    // certificate bytes, is reported.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos &&
        text.find("-----BEGIN TRUSTED CERTIFICATE-----") == std::string::npos) {
        return "Also trust: the file " + Quoted(path) +
               " holds no certificate (PEM text beginning \"-----BEGIN CERTIFICATE-----\").";
    }
    return "";
}
