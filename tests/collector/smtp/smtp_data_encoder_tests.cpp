// Message text to SMTP data: line ends and dot-stuffing, whatever the pieces.
#include <gtest/gtest.h>

#include "collector/smtp/smtp_data_encoder.h"

namespace {

struct EncoderCase {
    std::vector<std::string> pieces;
    std::string data;  // with the end of data
};

TEST(SmtpDataEncoder, EveryLineEndsInCrLfAndLeadingDotsAreDoubled) {
    const std::vector<EncoderCase> cases = {
        {{"a\r\nb\r\n"}, "a\r\nb\r\n.\r\n"},
        {{"a\n.\nMAIL FROM:<x>\r\n"}, "a\r\n..\r\nMAIL FROM:<x>\r\n.\r\n"},
        {{"a\r.\rb\r\n"}, "a\r\n..\r\nb\r\n.\r\n"},
        {{".\r\n", "..x\r\n"}, "..\r\n...x\r\n.\r\n"},
        {{"a\r", "\nb\r\n"}, "a\r\nb\r\n.\r\n"},  // a CR LF split between pieces
        {{"a\r", "\r\n"}, "a\r\n.\r\n"},          // CRs before a line end belong to it
        {{"a\r\r\r\nb\r\r\n\r\r\n"}, "a\r\nb\r\n\r\n.\r\n"},
        {{"a\r", "\r", "\r", "\n"}, "a\r\n.\r\n"},
        {{"a\r\rb\r\r"}, "a\r\n\r\nb\r\n\r\n.\r\n"},  // lone CRs each end a line
        {{"a\r\r", ".\r\n"}, "a\r\n\r\n..\r\n.\r\n"},
        {{"a\r\r\n.\r\r\n"}, "a\r\n..\r\n.\r\n"},
        {{"x.", "y\r\n", ".", "z\r\n"}, "x.y\r\n..z\r\n.\r\n"},  // a dot inside a line stays
        {{"no line end"}, "no line end\r\n.\r\n"},
        {{""}, ".\r\n"},
    };
    for (const EncoderCase& test : cases) {
        SmtpDataEncoder encoder;
        std::string data;
        for (const std::string& piece : test.pieces) {
            encoder.Encode(piece, data);
        }
        encoder.Finish(data);
        EXPECT_EQ(data, test.data) << ::testing::PrintToString(test.pieces);
    }
}

TEST(SmtpDataEncoder, AFinishedEncoderStartsTheNextMessageAtALineStart) {
    SmtpDataEncoder encoder;
    std::string data;
    encoder.Encode("first\r", data);
    encoder.Finish(data);
    encoder.Encode("\n.second\r\n", data);
    encoder.Finish(data);
    EXPECT_EQ(data, "first\r\n.\r\n\r\n..second\r\n.\r\n");
}

}  // namespace
