#pragma once

#include <string>

class PopConnection;

// The Message-Id a logical header line gives, as the collector keeps,
// stores and compares it (at most 128 characters, the id may stand on a
// continuation line of its own); empty when the line is no Message-Id field.
std::string MessageIdOf(const std::string& headerLine);

// Reads a retrieved message from the POP3 connection: the header as logical
// lines (a field with its folded continuation lines, TABs in those turned to
// spaces, line ends kept, "Status: RO" and "Status: Read" dropped), then the
// body in pieces. The POP3 dot-stuffing is undone: what comes out is the
// message as stored, and the final "." line only ends it.
class HeaderReader {
  public:
    explicit HeaderReader(PopConnection& pop) : pop_(pop) {}

    enum class Result { kLine, kEndOfHeader, kEndOfMessage, kFailed, kTooLong };

    // Bounds on what a server can make the collector hold: one logical
    // header line, and the whole header.
    static constexpr std::size_t kLongestHeaderLine = 1024 * 1024;
    static constexpr std::size_t kLongestHeader = 8 * 1024 * 1024;

    // The next logical header line into line; kTooLong when it or the
    // header passes its bound (the rest of the line has then been read).
    Result NextHeaderLine(std::string& line);

    // One read of at most 381 body characters into piece, with "\r\n" added
    // when the read reached the line end. kEndOfMessage comes with an empty
    // piece once the final "." line has been read.
    Result NextBodyPiece(std::string& piece);

    // Reads what is left of the message and drops it; false when the
    // connection was lost.
    bool SkipRest();

  private:
    // One whole POP3 line, however long, with its "\r\n" (still stuffed); a
    // line past the bound is read to its end and dropped (tooLong_ is set).
    bool ReadWholeLine(std::string& line);
    // The end of the message for its final line, else the piece unstuffed
    // (it starts a line).
    Result EndOrText(std::string& piece, bool finalLine);

    PopConnection& pop_;
    std::string lookAhead_;
    bool haveLookAhead_ = false;
    bool lastPieceComplete_ = true;
    bool ended_ = false;
    bool tooLong_ = false;
    std::size_t headerSize_ = 0;
};
