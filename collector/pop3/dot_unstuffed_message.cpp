/*
 * Reads a POP3 multi-line response through PopConnection and hands it out as a MessageStream.
 * NextLine returns whole lines capped at keep characters, and NextPiece returns pieces of at most
 * kLongestPiece characters. Both paths end in EndOrText, which turns the lone "." line into kEnd
 * and strips one leading dot from any other line start. Once ended_ is set, every later call
 * returns kEnd with empty text. atLineStart_ lets NextPiece tell a line's first piece from the
 * rest of it.
 */
#include "collector/pop3/dot_unstuffed_message.h"

#include "collector/pop3/pop_connection.h"

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

}  // namespace

MessageStream::Read DotUnstuffedMessage::NextLine(std::string& line, std::size_t keep,
                                                  bool& escaped) {
    escaped = false;
    if (ended_) {
        line.clear();
        return Read::kEnd;
    }
    // The whole line is read however long it is. The returned length is its full length, of which
    // only keep characters are stored.
    const long length = pop_.ReadWholePopLine(line, keep, kNoLimit);
    if (length < 0) {
        return Read::kFailed;
    }
    atLineStart_ = true;
    // The overlong line has been read to its end, so the stream still stands at a line start. Its
    // text is dropped and its memory released.
    if (static_cast<std::size_t>(length) > keep) {
        line.clear();
        line.shrink_to_fit();
        return Read::kTooLong;
    }
    // The end test looks at the bare line before CR LF is added, so only "." ends the message. For
    // example, ".." is text and becomes "." once unstuffed.
    const bool finalLine = line == ".";
    line += "\r\n";
    return EndOrText(line, finalLine, escaped);
}

MessageStream::Read DotUnstuffedMessage::NextPiece(std::string& piece) {
    if (ended_) {
        piece.clear();
        return Read::kEnd;
    }
    // ReadPopLine stores at most size - 1 characters, so a piece holds at most kLongestPiece of
    // them.
    char buffer[kLongestPiece + 1];
    bool complete = false;
    const long length = pop_.ReadPopLine(buffer, sizeof buffer, complete);
    if (length < 0) {
        return Read::kFailed;
    }
    piece.assign(buffer, static_cast<std::size_t>(length));
    const bool lineStart = atLineStart_;
    // After an incomplete read, the next piece continues this line and is not checked for a dot.
    atLineStart_ = complete;
    if (complete) {
        piece += "\r\n";
    }
    if (!lineStart) {
        return Read::kText;  // the rest of a long line: no dot of the server's in it
    }
    bool escaped = false;
    return EndOrText(piece, piece == ".\r\n", escaped);
}

MessageStream::Read DotUnstuffedMessage::EndOrText(std::string& text, bool finalLine,
                                                   bool& escaped) {
    if (finalLine) {
        ended_ = true;
        text.clear();
        return Read::kEnd;
    }
    escaped = !text.empty() && text[0] == '.';
    if (escaped) {
        text.erase(0, 1);
    }
    return Read::kText;
}
