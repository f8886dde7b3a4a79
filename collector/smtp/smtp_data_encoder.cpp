/*
 * Converts message text, fed in pieces, into SMTP data by holding CRs back until the next
 * character decides what they mean. An LF turns all held CRs and itself into one CR LF. Any other
 * character turns each held CR into its own line end. Finish must end each message, since it
 * flushes CRs still held before closing the last line.
 */
#include "collector/smtp/smtp_data_encoder.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

void SmtpDataEncoder::EndLine(std::string& out) {
    out += "\r\n";
    atLineStart_ = true;
}

void SmtpDataEncoder::EndLinesOfLoneCrs(std::string& out) {
    for (; heldCrs_ > 0; --heldCrs_) {
        EndLine(out);
    }
}

void SmtpDataEncoder::Encode(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r') {
            ++heldCrs_;
            ++i;
            continue;
        }
        if (c == '\n') {
            heldCrs_ = 0;  // a bare LF, or CR LF with every CR before it
            EndLine(out);
            ++i;
            continue;
        }
        // Only a character other than CR or LF reaches this point, so any held CRs had no LF after
        // them: "a\rb" gives "a", CR LF, "b". A CR at the end of one piece waits here for the next
        // piece.
        EndLinesOfLoneCrs(out);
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
    EndLinesOfLoneCrs(out);
    if (!atLineStart_) {
        out += "\r\n";
    }
    out += ".\r\n";
    atLineStart_ = true;
}
