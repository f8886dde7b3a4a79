// Token files: what init writes is what token reads; anything else is
// refused with the reason.
#include "oauth2/token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_home.h"

namespace {

// Sample fills every field except clientSecret, which the round-trip test sets both ways.
TokenFile Sample() {
    TokenFile file;
    file.provider = "microsoft";
    file.clientId = "9e5f94bc-e8a4-4e73-b8be-63364c29d753";
    file.tokenUrl = "https://login.microsoftonline.com/organizations/oauth2/v2.0/token";
    file.scope = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
    file.caFile = "/etc/ssl/site-ca.pem";
    file.accessToken = "eyJ0eXAi.eyJhdWQi.c2ln";
    file.refreshToken = "0.AXEA-refresh";
    // The refusal cases below search the formatted text for "expires_at": 1797000000, so
    // FormatTokenFile must write the number exactly in that form.
    file.expiresAt = 1'797'000'000;
    return file;
}

TEST(TokenFileTest, WhatIsFormattedIsReadBack) {
    for (bool secret : {false, true}) {
        TokenFile written = Sample();
        // The secret holds '=' and '&', so the round trip shows they pass through formatting
        // unchanged.
        written.clientSecret = secret ? "s3cr=t&" : "";
        TokenFile read;
        std::string why;
        ASSERT_TRUE(ParseTokenFile(FormatTokenFile(written), read, why)) << why;
        EXPECT_EQ(read.provider, written.provider);
        EXPECT_EQ(read.clientId, written.clientId);
        EXPECT_EQ(read.clientSecret, written.clientSecret);
        EXPECT_EQ(read.tokenUrl, written.tokenUrl);
        EXPECT_EQ(read.scope, written.scope);
        EXPECT_EQ(read.caFile, written.caFile);
        EXPECT_EQ(read.accessToken, written.accessToken);
        EXPECT_EQ(read.refreshToken, written.refreshToken);
        EXPECT_EQ(read.expiresAt, written.expiresAt);
    }
}

TEST(TokenFileTest, FilesNotWrittenByInitAreRefusedWithTheReason) {
    const std::string good = FormatTokenFile(Sample());
    // with() replaces only the first occurrence of from. Each from must appear in the formatted
    // sample, since find would return npos and std::string::replace throws std::out_of_range for
    // that position.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        const char* why;
    };
    for (const Case& c : {
             Case{"", "it is not a JSON object"},
             Case{"null", "it is not a JSON object"},
             Case{good + "}", "it is not a JSON object"},
             Case{with("\"gannet_oauth2\": 1", "\"gannet_oauth2\": 2"), "not of format 1"},
             Case{with("\"client_id\"", "\"client\""), "it has no client_id"},
             Case{with("\"expires_at\": 1797000000", "\"expires_at\": \"soon\""),
                  "expires_at is not a whole number"},
             Case{with("\"expires_at\": 1797000000", "\"expires_at\": 1.5"),
                  "expires_at is not a whole number"},
             Case{with("\"https://login", "\"http://login"), "token_url is not an https:// URL"},
             Case{with("eyJ0eXAi", "eyJ 0eXAi"), "a token holds blanks or control characters"},
             Case{with("\"0.AXEA-refresh\"", "42"), "refresh_token is not a text"},
         }) {
        SCOPED_TRACE(c.text.substr(0, 60));
        TokenFile file;
        std::string why;
        EXPECT_FALSE(ParseTokenFile(c.text, file, why));
        // Only a part of why is matched, so the message may carry more context around the reason.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// The write, Open and Replace calls each report no error with a false value, which ASSERT_FALSE
// expects.
TEST(TokenFileTest, RootReplacingAUsersFileLeavesItThatUsers) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    TempHome home;
    const std::string path = home.File("svc.token");
    ASSERT_FALSE(WriteNewTokenFile(path, Sample()));
    ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);

    TokenFile file;
    {
        LockedTokenFile locked;
        ASSERT_FALSE(locked.Open(path, file));
        file.accessToken = "renewed";
        ASSERT_FALSE(locked.Replace(file));
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4343u);
    // The replaced file keeps the owner 4242:4343 set by chown, and its mode is exactly 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    LockedTokenFile again;
    ASSERT_FALSE(again.Open(path, file));
    EXPECT_EQ(file.accessToken, "renewed");
}

}  // namespace
