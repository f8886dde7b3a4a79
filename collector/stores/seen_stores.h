#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

class EventLog;

// A table from a text key (Message-Id or unique id) to a time in seconds
// since 1970.
using SeenTable = std::unordered_map<std::string, std::uint32_t>;

// Message-Ids older than this are dropped when msgids.dat is loaded.
inline constexpr std::uint32_t kMessageIdAgeLimit = 259200;
inline constexpr std::uint32_t kSecondsPerDay = 86400;
// The characters of a Message-Id that are kept, compared and stored.
inline constexpr std::size_t kLongestMessageId = 128;

std::string MessageIdStorePath(const std::string& installDirectory);
// msgids.jnl: the Message-Ids a run has added since msgids.dat was last
// written, in the lines of msgids.dat.
std::string MessageIdJournalPath(const std::string& installDirectory);

// account@host.dat beside the collector, or account@host#port.dat for a port
// other than 0 (an account on a port that is not its default one), with the
// characters that cannot stand in a file name replaced by "#".
std::string UidlStorePath(const std::string& installDirectory, const std::string& account,
                          const std::string& host, int port = 0);

// The entries of msgids.dat younger than three days at now.
SeenTable LoadMessageIds(const std::string& path, std::time_t now);

// Writes exactly the table as a new file that replaces the old one whole.
// False (logged) when it cannot be written.
bool WriteMessageIds(const std::string& path, const SeenTable& table, EventLog& log);

// Formats one msgids.dat line.
std::string MessageIdLine(const std::string& messageId, std::uint32_t time);

// Writes the table, merged with what other sessions saved since this one
// loaded, as a new file that replaces the old one whole. False (logged)
// when it cannot be written.
bool SaveMessageIds(const std::string& path, const SeenTable& table, std::time_t now,
                    EventLog& log);

SeenTable LoadUidlStore(const std::string& path);
// False (logged) when it cannot be written.
bool SaveUidlStore(const std::string& path, const SeenTable& table, EventLog& log);

// What becomes of a message position whose unique id the survey found.
enum class StoreDecision { kNew, kKept, kExpired };
StoreDecision DecideMessage(const SeenTable& uidls, const std::string& uniqueId, int leaveDays,
                            std::time_t runStart);
