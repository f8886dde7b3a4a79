/*
 * Sends CAPA and reads its listing one line at a time, keeping only what PopCapabilities holds:
 * the PIPELINING and STLS flags and the SASL mechanism words. Each line is cut to
 * kLongestCapabilityLine characters before it is matched. A lost connection anywhere gives
 * nothing, while a refused CAPA gives empty capabilities.
 */
#include "collector/pop3/pop_capabilities.h"

#include <string>

#include "collector/pop3/pop_connection.h"
#include "common/event_log.h"
#include "common/ignore_case.h"

namespace {

// A capability line is a name and its arguments; only the name is kept.
constexpr std::size_t kLongestCapabilityLine = 255;
// RFC 2449 names a dozen capabilities; a listing that runs on is no listing.
constexpr int kMostCapabilityLines = 1000;
constexpr std::size_t kLongestStatus = 253;

bool IsCapability(const std::string& line, const char* name) {
    // A bare name has no blank, so find_first_of returns npos and substr takes the whole line.
    // That is why "STLS" matches as well as "SASL PLAIN".
    const std::string word = line.substr(0, line.find_first_of(" \t"));
    return EqualIgnoringCase(word, name);
}

// The words after the capability's name.
void AddWords(const std::string& line, std::vector<std::string>& words) {
    // For example, "SASL PLAIN  XOAUTH2" adds "PLAIN" and "XOAUTH2". Runs of blanks are skipped,
    // trailing blanks end the walk, and an at of npos makes substr take the rest of the line.
    std::size_t at = line.find_first_of(" \t");
    while (at != std::string::npos) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) {
            break;
        }
        at = line.find_first_of(" \t", start);
        words.push_back(line.substr(start, at - start));
    }
}

}  // namespace

std::optional<PopCapabilities> AskCapabilities(PopConnection& pop, EventLog& log,
                                               const std::string& server) {
    pop.SendCommand("CAPA");
    std::string line;
    if (pop.ReadWholePopLine(line, kLongestStatus, PopConnection::kLineLimit) < 0) {
        return std::nullopt;
    }
    PopCapabilities capabilities;
    // Any reply not starting "+OK" yields empty capabilities rather than nothing, because the
    // connection itself is still usable.
    if (line.compare(0, 3, "+OK") != 0) {
        return capabilities;
    }
    // Counting from 0 through kMostCapabilityLines allows 1001 lines; if none of them is ".", the
    // loop falls through to the error.
    for (int lines = 0; lines <= kMostCapabilityLines; ++lines) {
        if (pop.ReadWholePopLine(line, kLongestCapabilityLine, PopConnection::kLineLimit) < 0) {
            return std::nullopt;
        }
        if (line == ".") {
            return capabilities;
        }
        // The flags are ORed, so a later line never clears one. Several SASL lines append their
        // words to the same list.
        capabilities.pipelining = capabilities.pipelining || IsCapability(line, "PIPELINING");
        capabilities.stls = capabilities.stls || IsCapability(line, "STLS");
        if (IsCapability(line, "SASL")) {
            AddWords(line, capabilities.sasl);
        }
    }
    LogFormat(log, kLogError, "CAPA listing without end, %s dropped", server.c_str());
    return std::nullopt;
}
