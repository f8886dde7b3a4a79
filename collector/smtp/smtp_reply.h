#pragma once

#include <cstddef>
#include <string>

class EventLog;
class WinSocket;

// A server that never ends a line must not hold the session for ever nor
// fill its memory: the rest of a line is dropped up to here, beyond it the
// reply counts as refused.
inline constexpr std::size_t kMaxDiscardedPerLine = 64 * 1024;

// Reads one whole reply (continuation lines joined by CR LF, each logged)
// and returns its code; 0 when the reply has none, is empty or too long.
// Socket errors reach the caller as ints.
int ReadWholeSmtpReply(WinSocket& connection, EventLog& log, std::string& reply);

// The decimal number a reply starts with, of at most nine digits; 0 if none.
int ReplyCode(const std::string& reply);
