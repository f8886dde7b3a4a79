/*
 * Converts message text, possibly split across calls, into SMTP data. Each CR, LF or CR LF becomes
 * a single CR LF, and a dot opening a line is doubled. afterCr_ carries a just-seen CR across
 * calls, so an LF that begins the next piece is dropped instead of making a second line end.
 */
#include "collector/smtp_data_encoder.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

void SmtpDataEncoder::Encode(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            ++i;
            continue;
        }
        if (IsLineEnd(c)) {
            out += "\r\n";
            // With "\r\r\n", each CR ends a line and the LF is swallowed, which gives two CR LFs.
            afterCr_ = c == '\r';
            atLineStart_ = true;
            ++i;
            continue;
        }
        afterCr_ = false;
        if (atLineStart_ && c == '.') {
            out += '.';
        }
        atLineStart_ = false;
        std::size_t end = i;
        while (end < text.size() && !IsLineEnd(text[end])) {
            ++end;
        }
        out.append(text, i, end - i);
        i = end;
    }
}

void SmtpDataEncoder::Finish(std::string& out) {
    if (!atLineStart_) {
        out += "\r\n";
    }
    out += ".\r\n";
    atLineStart_ = true;
    afterCr_ = false;
}
