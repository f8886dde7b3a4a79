// The account dialog's rules apart from its widgets: the filter box, the
// routing field dialog, the switched-off marker and the days warning.
#include <gtest/gtest.h>

#include "setup/model/account_rules.h"
#include "setup/model/routing_field.h"

namespace {

using Patterns = std::vector<std::string>;

TEST(FilterBox, BlanksTabsAndLineEndsAllSeparatePatternsAndEmptyOnesGo) {
    const struct {
        const char* box;
        Patterns patterns;
    } cases[] = {
        {"*@example.com", {"*@example.com"}},
        {"ann@a.example bob@b.example", {"ann@a.example", "bob@b.example"}},
        {"a\tb\r\nc\nd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"a\n\n\nb", {"a", "b"}},
        {"", {"*"}},
        {" \t\r\n", {"*"}},
    };
    // Runs of blanks, tabs and line ends split the box, so "a\r\n" gives just "a". A box holding
    // nothing else gives the single pattern "*".
    for (const auto& test : cases) {
        EXPECT_EQ(FilterPatternsFromBox(test.box), test.patterns) << test.box;
    }
    EXPECT_EQ(FilterBoxText({"a", "b"}), "a\nb");
    // An empty list is shown as "*", the same text an empty box is read as.
    EXPECT_EQ(FilterBoxText({}), "*");
}

TEST(RoutingInfo, TheDialogShowsAndMakesFieldsAsTheRulesSay) {
    // Field names match whatever their case. A recognized one gets its fixed choice with an empty
    // text, and any other field becomes the free-text choice, carrying the field as its text.
    EXPECT_EQ(RoutingInfoFor("received: * FOR *").choice, RoutingChoice::kReceivedFor);
    EXPECT_EQ(RoutingInfoFor("to/CC:").choice, RoutingChoice::kToCc);
    EXPECT_EQ(RoutingInfoFor("to/CC:").text, "");
    EXPECT_EQ(RoutingInfoFor("Delivered-To:").choice, RoutingChoice::kOtherField);
    EXPECT_EQ(RoutingInfoFor("Delivered-To:").text, "Delivered-To:");
    const struct {
        RoutingChoice choice;
        const char* text;
        bool complete;
        const char* field;
    } cases[] = {
        {RoutingChoice::kOtherField, "  X-Rcpt \t", true, "X-Rcpt:"},
        {RoutingChoice::kOtherField, "Delivered-To:", true, "Delivered-To:"},
        {RoutingChoice::kOtherField, "   ", false, ":"},
        {RoutingChoice::kOtherField, "", false, ":"},
        {RoutingChoice::kReceivedFor, "typed anyway", true, "Received: * for *"},
        {RoutingChoice::kToCc, "", true, "To/Cc:"},
    };
    // Free text is trimmed and given a colon when it lacks one, so "  X-Rcpt \t" becomes
    // "X-Rcpt:". Blank text is incomplete, and the two fixed choices ignore their text.
    for (const auto& test : cases) {
        const RoutingInfo info{test.choice, test.text};
        EXPECT_EQ(RoutingInfoComplete(info), test.complete) << test.text;
        if (test.complete) {
            EXPECT_EQ(RoutingFieldFor(info), test.field) << test.text;
        }
    }
}

TEST(RoutingInfo, ASwitchedOffFieldKeepsItsMarker) {
    // A leading "!" is split off into enabled = false and put back when the row is stored.
    const RoutingRow off = RoutingRowFor("!To/Cc:");
    EXPECT_EQ(off.field, "To/Cc:");
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(StoredRoutingField(off), "!To/Cc:");
    EXPECT_EQ(StoredRoutingField(RoutingRowFor("Envelope-To:")), "Envelope-To:");
}

TEST(LeaveDaysWarning, WarnsOnReachingForEverAndAtEveryLaterChangeThere) {
    // Starting from 0: a check at 0 stays quiet, each check at -1 after the days have moved warns
    // (even a repeated one), and checks at 3 stay quiet.
    LeaveDaysWarning fromZero(0);
    const struct {
        int days;
        bool warns;
    } steps[] = {{0, false}, {-1, true}, {-1, true}, {3, false}, {3, false}, {-1, true}};
    for (const auto& step : steps) {
        EXPECT_EQ(fromZero.Check(step.days), step.warns) << step.days;
    }
    // An account stored with -1 does not warn until the days are changed.
    LeaveDaysWarning stored(-1);
    // While the days still equal the value the dialog started with, -1 gives no warning.
    EXPECT_FALSE(stored.Check(-1));
    EXPECT_FALSE(stored.Check(-1));
}

TEST(AccountDialog, OkNeedsAccountServerAndWhatTheLogInUses) {
    const struct {
        const char* account;
        const char* password;
        const char* server;
        std::uint32_t loginMethod;
        std::optional<std::string> tokenCommand;
        bool complete;
    } cases[] = {
        {"ann", "secret", "pop.example.com", settings::kLoginUserPass, std::nullopt, true},
        {"", "secret", "pop.example.com", settings::kLoginUserPass, std::nullopt, false},
        {"ann", "", "pop.example.com", settings::kLoginApop, std::nullopt, false},
        {"ann", "secret", "", settings::kLoginUserPass, std::nullopt, false},
        // OAuth 2.0 takes the token command in the password's place.
        {"ann", "", "pop.example.com", settings::kLoginOAuth2, "gannet-oauth2 token f", true},
        {"ann", "secret", "pop.example.com", settings::kLoginOAuth2, std::nullopt, false},
        {"ann", "secret", "pop.example.com", settings::kLoginOAuth2, "", false},
        {"", "", "pop.example.com", settings::kLoginOAuth2, "gannet-oauth2 token f", false},
    };
    // Every method needs the account and the server. OAuth2 needs a non-empty token command in
    // place of the password, and the other methods need the password, so "secret" alone does not
    // complete an OAuth2 account.
    for (const auto& c : cases) {
        CCollectionEntry entry;
        entry.account = c.account;
        entry.password = c.password;
        entry.server = c.server;
        entry.loginMethod = c.loginMethod;
        entry.tokenCommand = c.tokenCommand;
        EXPECT_EQ(AccountComplete(entry), c.complete)
            << c.account << "/" << c.password << "/" << c.server << "/" << c.loginMethod;
    }
}

}  // namespace
