// The texts of a sign-in in a browser: the PKCE secrets, the query of the
// authorization address, and the redirect address read without trusting it.
#include <gtest/gtest.h>

#include <set>

#include "oauth2/pkce.h"
#include "oauth2/provider_presets.h"
#include "oauth2/redirect_wait.h"
#include "oauth2/url_query.h"

namespace {

TEST(SignInTextTest, TheChallengeIsTheVerifiersSha256InBase64Url) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(CodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The bytes fb ff give "+/8=" in standard Base64, and the URL alphabet turns that into "-_8"
    // with the padding dropped.
    EXPECT_EQ(Base64Url("\xfb\xff"), "-_8");
    // "ab" would be "YWI=" with padding, so the result has 3 characters rather than 4.
    EXPECT_EQ(Base64Url("ab"), "YWI");
    EXPECT_EQ(Base64Url(""), "");
}

// 32 random bytes in unpadded Base64url take ceil(256 / 6) = 43 characters. A hundred draws must
// all differ, so the set ends with 100 entries.
TEST(SignInTextTest, RandomTextIsUrlSafeAndNeverTheSame) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string text;
        ASSERT_TRUE(RandomUrlText(32, text));
        EXPECT_EQ(text.size(), 43u);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-_"),
                  std::string::npos)
            << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// QueryText percent-encodes ':', '/', '&', '=', '%' and '+', writes a space as %20 and leaves '~'
// alone. ParseQuery gives the same fields back in the same order.
TEST(SignInTextTest, QueriesAreEncodedAndReadBack) {
    const QueryFields fields{{"redirect_uri", "http://127.0.0.1:5/"},
                             {"scope", "mail offline_access"},
                             {"odd", "a&b=c%d+e~"}};
    const std::string text = QueryText(fields);
    EXPECT_EQ(text,
              "redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F&scope=mail%20offline_access&"
              "odd=a%26b%3Dc%25d%2Be~");
    EXPECT_EQ(ParseQuery(text), fields);
    // When parsing, '+' reads as a space and the empty pair between "&&" is dropped. "b" with no
    // '=' gets an empty value, and the bad escapes "%zz" and the cut-off "%4" stay literal.
    EXPECT_EQ(ParseQuery("a=1+2&&b&c=%zz%4"),
              (QueryFields{{"a", "1 2"}, {"b", ""}, {"c", "%zz%4"}}));
}

// The code may come before or after state, and a "#" fragment is ignored. A bare query with no
// path is accepted. An error alone is taken, with its decoded line feed and escape turned into
// spaces. A code that is missing, empty, holds a blank or decodes to NUL refuses the whole
// address.
TEST(SignInTextTest, RedirectAddressesAreReadWithoutTrustingThem) {
    struct Case {
        std::string address;
        bool taken;
        std::string code;
        std::string state;
        std::string error;
    };
    for (const Case& c : {
             Case{"http://127.0.0.1:8/?code=4%2F0Ab&scope=x&state=s1", true, "4/0Ab", "s1", ""},
             Case{"http://127.0.0.1:8/?state=s1&code=c#fragment=x", true, "c", "s1", ""},
             Case{"code=c&state=s", true, "c", "s", ""},
             Case{"/?error=access_denied&state=s", true, "", "s", "access_denied"},
             Case{"/?error=a%0Ab%1B", true, "", "", "a b "},
             Case{"http://127.0.0.1:8/", false, "", "", ""},
             Case{"the page said it cannot connect", false, "", "", ""},
             Case{"/?code=two%20words&state=s", false, "", "", ""},
             Case{"/?code=%00&state=s", false, "", "", ""},
             Case{"/?code=&state=s", false, "", "", ""},
         }) {
        SCOPED_TRACE(c.address);
        RedirectAnswer answer;
        EXPECT_EQ(ReadRedirectAddress(c.address, answer), c.taken);
        if (c.taken) {
            EXPECT_EQ(answer.code, c.code);
            EXPECT_EQ(answer.state, c.state);
            EXPECT_EQ(answer.error, c.error);
        }
    }
}

// The Google preset signs in through the browser and adds access_type=offline and prompt=consent
// to the authorization query. The Microsoft preset uses the device flow instead.
TEST(SignInTextTest, GoogleSignsInInABrowserForARefreshToken) {
    ProviderEndpoints google;
    std::string why;
    ASSERT_TRUE(PresetFor("google", "", google, why));
    EXPECT_EQ(google.flow, "browser");
    EXPECT_EQ(google.authUrl, "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(google.tokenUrl, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(google.scope, "https://mail.google.com/");
    EXPECT_EQ(google.authFields, (FormFields{{"access_type", "offline"}, {"prompt", "consent"}}));
    ProviderEndpoints microsoft;
    ASSERT_TRUE(PresetFor("microsoft", "", microsoft, why));
    EXPECT_EQ(microsoft.flow, "device");
}

}  // namespace
