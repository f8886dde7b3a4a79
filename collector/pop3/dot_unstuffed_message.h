#pragma once

#include "collector/relay/message_stream.h"

class PopConnection;

// A message a POP3 server serves (RETR, TOP) as it was stored: the dot the
// server doubled at the start of a line taken away again, and the final "."
// line only ending it. Its end is the line "." exactly as served: ".\r" (a
// dot before CR CR LF) is a line of the message.
class DotUnstuffedMessage final : public MessageStream {
  public:
    explicit DotUnstuffedMessage(PopConnection& pop) : pop_(pop) {}

    Read NextLine(std::string& line, std::size_t keep, bool& escaped) override;
    Read NextPiece(std::string& piece) override;

  private:
    // The end of the message for a final line; else the text, unstuffed.
    Read EndOrText(std::string& text, bool finalLine, bool& escaped);

    PopConnection& pop_;
    bool atLineStart_ = true;  // the next read starts a line
    bool ended_ = false;
};
