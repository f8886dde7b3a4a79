#pragma once

#include <string>
#include <string_view>

// Turns message text into SMTP message data: every line end (CR LF, or a
// bare CR or LF the POP3 side let through) becomes CR LF, and a line that
// starts with "." gets a second one. Nothing inside the message can then
// pass for the end of the data, whichever line ends the SMTP server takes.
// CRs directly before a line end belong to it: a message stored with CR LF
// and served with one more CR ("\r\r\n") keeps one line end per line.
// The text may come in pieces split anywhere.
class SmtpDataEncoder {
  public:
    // Appends the data for text to out.
    void Encode(std::string_view text, std::string& out);
    // Appends what ends the data: a line end if the last line has none,
    // then ".\r\n". The encoder is then ready for another message.
    void Finish(std::string& out);

  private:
    void EndLine(std::string& out);
    // The CRs held back were not followed by an LF: each ends a line.
    void EndLinesOfLoneCrs(std::string& out);

    bool atLineStart_ = true;
    std::size_t heldCrs_ = 0;  // CRs that end one line if an LF follows
};
