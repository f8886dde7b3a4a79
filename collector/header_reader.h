#pragma once

#include <string>

class PopConnection;

// Reads a retrieved message from the POP3 connection: the header as logical
// lines (a field with its folded continuation lines, TABs in those turned to
// spaces, line ends kept, "Status: RO" and "Status: Read" dropped), then the
// body as it came.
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
    // when the read reached the line end. kEndOfMessage comes with the final
    // ".\r\n" in piece.
    Result NextBodyPiece(std::string& piece);

  private:
    // One whole line, however many reads it takes, with its "\r\n"; a line
    // past the bound is read to its end and dropped (tooLong_ is set).
    bool ReadWholeLine(std::string& line);

    PopConnection& pop_;
    std::string lookAhead_;
    bool haveLookAhead_ = false;
    bool lastPieceComplete_ = true;
    bool tooLong_ = false;
    std::size_t headerSize_ = 0;
};
