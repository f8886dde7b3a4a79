/*
 * Reads and writes msgids.dat, lines of "time Message-Id" shared by every session and aged on
 * load, and the per-account UIDL stores, lines of "unique-id time". Both are read through
 * ForEachLine and LeadingNumber and written whole through platform::ReplaceFileAtomically. A
 * missing file reads as an empty table. One mutex makes each load, and each read-merge-write of a
 * save, exclusive among sessions.
 */
#include "collector/stores/seen_stores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "common/event_log.h"
#include "platform/atomic_file.h"

namespace {

// A longer line is cut before parsing, so it still yields its time and a Message-Id, which is then
// cut again to kLongestMessageId.
constexpr std::size_t kLongestMessageIdLine = 159;
constexpr mode_t kStoreMode = 0644;

// Every session of the run saves msgids.dat; one at a time.
std::mutex gMessageIdFileMutex;

// Calls take(line) for each line of the file, without its CR LF or LF.
template <typename Take>
void ForEachLine(const std::string& path, Take take) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        take(line);
    }
}

// A leading unsigned decimal number; nothing when the text has none.
bool LeadingNumber(const std::string& text, std::size_t start, std::uint32_t* number,
                   std::size_t* end) {
    std::size_t i = start;
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Reducing modulo 2^32 at every digit keeps the 64-bit accumulator from overflowing,
        // however many digits follow.
        value = (value * 10 + static_cast<std::uint64_t>(text[i] - '0')) & 0xffffffffu;
        ++i;
    }
    if (i == start) {
        return false;
    }
    *number = static_cast<std::uint32_t>(value);
    *end = i;
    return true;
}

// The entries of msgids.dat younger than three days at now; at most 159
// characters of a line are read, and kLongestMessageId of its Message-Id.
SeenTable ReadMessageIds(const std::string& path, std::time_t now) {
    SeenTable table;
    const std::int64_t cutoff = static_cast<std::int64_t>(now) - kMessageIdAgeLimit;
    ForEachLine(path, [&](const std::string& whole) {
        std::string line = whole.substr(0, kLongestMessageIdLine);
        std::uint32_t time = 0;
        std::size_t end = 0;
        // end + 1 skips the one character after the number, whatever it is. Example: "5 <a@b>"
        // gives time 5, end 1 and the Message-Id "<a@b>"; "5 " has nothing after it and is
        // skipped.
        if (!LeadingNumber(line, 0, &time, &end) || end + 1 >= line.size()) {
            return;  // no number, or no Message-Id after it
        }
        // Example: now 1000000 gives cutoff 740800, so 740801 is kept and 740800 dropped; the time
        // is compared as a signed 32-bit value.
        if (static_cast<std::int32_t>(time) > cutoff) {
            table[line.substr(end + 1, kLongestMessageId)] = time;
        }
    });
    return table;
}

void ReportUnwritable(const std::string& path, EventLog& log) {
    LogFormat(log, kLogError, "Unable to create %s", path.c_str());
}

}  // namespace

std::string MessageIdStorePath(const std::string& installDirectory) {
    return installDirectory + "/msgids.dat";
}

std::string MessageIdJournalPath(const std::string& installDirectory) {
    return installDirectory + "/msgids.jnl";
}

std::string UidlStorePath(const std::string& installDirectory, const std::string& account,
                          const std::string& host, int port) {
    std::string name = account + "@" + host;
    if (port != 0) {
        name += ':';
        name += std::to_string(port);
    }
    name += ".dat";
    // Replacement runs after the port is added, so its ':' becomes '#': account "a", host "h",
    // port 8110 gives "a@h#8110.dat".
    for (char& c : name) {
        if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
            c == '\\') {
            c = '#';
        }
    }
    return installDirectory + "/" + name;
}

SeenTable LoadMessageIds(const std::string& path, std::time_t now) {
    std::lock_guard<std::mutex> lock(gMessageIdFileMutex);
    return ReadMessageIds(path, now);
}

bool SaveMessageIds(const std::string& path, const SeenTable& table, std::time_t now,
                    EventLog& log) {
    std::lock_guard<std::mutex> lock(gMessageIdFileMutex);
    // Sessions overlap: keep what the others saved since this one loaded.
    SeenTable merged = ReadMessageIds(path, now);
    // This session's times win for the same Message-Id, and what the file alone has survives.
    // Entries past the cutoff fall away here too.
    for (const auto& [messageId, time] : table) {
        merged[messageId] = time;
    }
    return WriteMessageIds(path, merged, log);
}

std::string MessageIdLine(const std::string& messageId, std::uint32_t time) {
    return std::to_string(time) + " " + messageId + "\r\n";
}

bool WriteMessageIds(const std::string& path, const SeenTable& table, EventLog& log) {
    std::string text;
    for (const auto& [messageId, time] : table) {
        text += MessageIdLine(messageId, time);
    }
    if (!platform::ReplaceFileAtomically(path, text, kStoreMode)) {
        ReportUnwritable(path, log);
        return false;
    }
    return true;
}

SeenTable LoadUidlStore(const std::string& path) {
    SeenTable table;
    ForEachLine(path, [&](const std::string& line) {
        // The id runs to the first blank or tab, then comes the time after any blanks. A line that
        // starts with a blank, has no separator or has no number is skipped. A later line for an
        // id replaces an earlier one.
        std::size_t idEnd = line.find_first_of(" \t");
        std::size_t numberStart = line.find_first_not_of(" \t", idEnd);
        std::uint32_t time = 0;
        std::size_t end = 0;
        if (idEnd == 0 || idEnd == std::string::npos || numberStart == std::string::npos ||
            !LeadingNumber(line, numberStart, &time, &end)) {
            return;
        }
        table[line.substr(0, idEnd)] = time;
    });
    return table;
}

bool SaveUidlStore(const std::string& path, const SeenTable& table, EventLog& log) {
    std::string text;
    for (const auto& [uniqueId, time] : table) {
        text += uniqueId + " " + std::to_string(time) + "\r\n";
    }
    if (!platform::ReplaceFileAtomically(path, text, kStoreMode)) {
        ReportUnwritable(path, log);
        return false;
    }
    return true;
}

StoreDecision DecideMessage(const SeenTable& uidls, const std::string& uniqueId, int leaveDays,
                            std::time_t runStart) {
    auto found = uidls.find(uniqueId);
    if (found == uidls.end()) {
        return StoreDecision::kNew;
    }
    // -1 keeps a seen message forever and 0 expires it at once. Example: stored 1000 with
    // leaveDays 2 is kept while runStart < 173800 and expired from 173800 on.
    if (leaveDays == -1) {
        return StoreDecision::kKept;
    }
    if (leaveDays != 0 && runStart < static_cast<std::int64_t>(found->second) +
                                         static_cast<std::int64_t>(leaveDays) * kSecondsPerDay) {
        return StoreDecision::kKept;
    }
    return StoreDecision::kExpired;
}
