#pragma once

#include <string>

#include "collector/relay/message_stream.h"

// The Message-Id a logical header line gives, as the collector keeps,
// stores and compares it (at most 128 characters, the id may stand on a
// continuation line of its own); empty when the line is no Message-Id field.
std::string MessageIdOf(const std::string& headerLine);

// Reads a message from its source: the header as logical lines (a field
// with its folded continuation lines, TABs in those turned to spaces, line
// ends kept, "Status: RO" and "Status: Read" dropped), then the body in
// pieces as the source reads them.
class HeaderReader {
  public:
    explicit HeaderReader(MessageStream& message) : message_(message) {}

    enum class Result { kLine, kEndOfHeader, kEndOfMessage, kFailed, kTooLong };

    // Bounds on what a server can make the collector hold: one logical
    // header line, and the whole header.
    static constexpr std::size_t kLongestHeaderLine = 1024 * 1024;
    static constexpr std::size_t kLongestHeader = 8 * 1024 * 1024;

    // The next logical header line into line; kTooLong when it or the
    // header passes its bound (the rest of the line has then been read).
    // Both bounds count the lines as they came, an escape included.
    Result NextHeaderLine(std::string& line);

    // One piece of the body (see MessageStream::NextPiece). kEndOfMessage
    // comes with an empty piece once the message has ended.
    Result NextBodyPiece(std::string& piece);

    // Reads what is left of the message and drops it; false when the
    // connection was lost.
    bool SkipRest();

  private:
    // What was read after a field to see whether a fold continues it.
    enum class Ahead { kNothing, kLine, kEscapedLine, kEnd };

    // One whole line, however long, with its "\r\n"; a line past the bound
    // is read to its end and comes empty (tooLong_ is set). kText, kEnd or
    // kFailed.
    MessageStream::Read ReadWholeLine(std::string& line, bool& escaped);
    // The line read ahead into line, or the next one read now.
    MessageStream::Read TakeLine(std::string& line, bool& escaped);

    MessageStream& message_;
    std::string lookAhead_;
    Ahead ahead_ = Ahead::kNothing;
    bool tooLong_ = false;
    std::size_t headerSize_ = 0;
};
