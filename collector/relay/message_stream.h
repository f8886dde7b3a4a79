#pragma once

#include <cstddef>
#include <string>

// A message as its mailbox source delivers it: the bytes as stored, line by
// line, every line with its "\r\n", up to the message's end. Whatever the
// source's protocol escapes on the way (POP3's doubled dots, its final "."
// line) is undone underneath: a reader sees neither.
class MessageStream {
  public:
    virtual ~MessageStream() = default;

    enum class Read { kText, kTooLong, kEnd, kFailed };

    // One whole line, however long. kTooLong when it ran past `keep`
    // characters as it came: it is then read to its end and dropped. kEnd
    // once the message has ended, kFailed when the source failed. escaped
    // tells that the source took away an escape at the line's start: such
    // a line is the message's text and nothing else, never a fold, a status
    // line or the empty line that ends a header.
    virtual Read NextLine(std::string& line, std::size_t keep, bool& escaped) = 0;

    // The next piece of the message as one read of the source gives it: a
    // whole line or a part of a long one ("\r\n" only on the piece that
    // reached the line end), at most kLongestPiece characters before it.
    virtual Read NextPiece(std::string& piece) = 0;

    // Reads what is left of the message and drops it; false when the source
    // failed.
    bool SkipRest();

    static constexpr std::size_t kLongestPiece = 381;
};
