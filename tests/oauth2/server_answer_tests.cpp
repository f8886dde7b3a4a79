// The answers of authorization servers, read without trusting them.
#include "oauth2/server_answer.h"

#include <gtest/gtest.h>

namespace {

// Each case feeds one HTTP status and body to ReadTokenGrant. A 200 answer is taken when its
// access_token is a non-empty text with no blank or control character, and when every other token
// text is also free of them. An expires_in given as text ("3600") is read as a number. One that is
// missing, negative or too large for a 64-bit count reads as 0 and does not refuse the answer.
TEST(ServerAnswerTest, TokenAnswersAreTakenOnlyWhenWhole) {
    struct Case {
        long status;
        std::string body;
        bool taken;
        std::int64_t expiresIn;
    };
    for (const Case& c : {
             Case{200, R"({"access_token":"a.b-c","expires_in":3599,"refresh_token":"r"})", true,
                  3599},
             Case{200, R"({"access_token":"a","expires_in":"3600"})", true, 3600},
             Case{200, R"({"access_token":"a"})", true, 0},
             Case{200, R"({"access_token":"a","expires_in":-5})", true, 0},
             Case{200, R"({"access_token":"a","expires_in":1e300})", true, 0},
             Case{200, R"({"access_token":"a","expires_in":99999999999999999999})", true, 0},
             Case{200, R"({"access_token":"two words"})", false, 0},
             Case{200, R"({"access_token":"a\nb"})", false, 0},
             Case{200, R"({"access_token":""})", false, 0},
             Case{200, R"({"access_token":7})", false, 0},
             Case{200, R"({"access_token":"a","refresh_token":"r\u0000"})", false, 0},
             Case{200, R"(["access_token"])", false, 0},
             Case{200, "", false, 0},
             Case{200, std::string(70000, '['), false, 0},
             Case{400, R"({"access_token":"a"})", false, 0},
         }) {
        // The trace is cut to 80 characters so the 70000-byte case does not flood a failure
        // message.
        SCOPED_TRACE(c.body.substr(0, 80));
        TokenGrant grant;
        EXPECT_EQ(ReadTokenGrant({c.status, c.body}, grant), c.taken);
        // expiresIn is compared only for taken answers, because the test sets no expectation for
        // the fields of a refused grant.
        if (c.taken) {
            EXPECT_EQ(grant.expiresIn, c.expiresIn);
        }
    }
}

TEST(ServerAnswerTest, DeviceCodesNeedEveryFieldAndTakeEitherVerificationName) {
    DeviceCode code;
    // The answer names verification_url rather than verification_uri, and it lands in
    // verificationUri all the same.
    ASSERT_TRUE(ReadDeviceCode(
        {200,
         R"({"device_code":"d","user_code":"U-1","verification_url":"https://x/y","expires_in":1800})"},
        code));
    EXPECT_EQ(code.verificationUri, "https://x/y");
    // The answer has no interval, so 5 is filled in.
    EXPECT_EQ(code.interval, 5) << "the default of RFC 8628";
    EXPECT_EQ(code.expiresIn, 1800);
    EXPECT_FALSE(ReadDeviceCode(
        {200, R"({"device_code":"d","user_code":"U-1","verification_uri":"https://x"})"}, code))
        << "without a lifetime";
    EXPECT_FALSE(ReadDeviceCode(
        {200, R"({"user_code":"U-1","verification_uri":"https://x","expires_in":60})"}, code));
    EXPECT_FALSE(ReadDeviceCode(
        {200,
         R"({"device_code":"d","user_code":"U\u001b[2J","verification_uri":"https://x","expires_in":60})"},
        code))
        << "nothing that could steer a terminal is shown";
}

TEST(ServerAnswerTest, ErrorsAreDescribedOnOneLineOfPlainText) {
    // The CR LF inside the description becomes two spaces ("AADSTS7000218:  The"), and the
    // description follows the error code in parentheses.
    EXPECT_EQ(Describe("https://s/t", {400, R"({"error":"invalid_client","error_description":
              "AADSTS7000218:\r\nThe request body must contain client_secret."})"}),
              "https://s/t: the server refused: invalid_client (AADSTS7000218:  The request body "
              "must contain client_secret.)");
    // A body that is not JSON is reported with its HTTP status instead of its text.
    EXPECT_EQ(Describe("https://s/t", {503, "<html>down</html>"}),
              "https://s/t: the server's answer (HTTP 503) is not one this program understands");
    const std::string longer =
        Describe("https://s/t",
                 {400, R"({"error":"e","error_description":")" + std::string(5000, 'x') + "\"}"});
    // A 5000-character description is shortened so the whole line stays under 400 characters and
    // ends in "...)".
    EXPECT_LT(longer.size(), 400u);
    EXPECT_NE(longer.find("...)"), std::string::npos);
    // An error field that is an array, not a text, yields an empty code.
    EXPECT_EQ(ErrorIn({400, R"({"error":["invalid_grant"]})"}).code, "");
}

}  // namespace
