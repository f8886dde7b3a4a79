// Address extraction and the routing rules, as tables of cases.
#include <gtest/gtest.h>

#include "collector/relay/address_parsing.h"
#include "collector/relay/routing_rules.h"
#include "common/event_log.h"
#include "tests/support/logged_test.h"

namespace {

using Lines = std::vector<std::string>;

// Scan builds a fresh RoutingRules for each call and feeds it the header one line at a time, with
// "postmaster" as the default mailbox. It returns the RecipientState that those calls built up.
// The filter defaults to {"*"}, which accepts every address, so only the routing list decides
// unless a test passes its own filter.
class RoutingTest : public LoggedTest {
  protected:
    // Scans a header, line by line, with the given routing and filter.
    RecipientState Scan(const Lines& routing, const Lines& header, const Lines& filter = {"*"},
                        const std::string& removeString = "") {
        RoutingRules rules(routing, filter, removeString, "", log);
        RecipientState state;
        for (const std::string& line : header) {
            // The CRLF is added because ScanRoutingField takes a whole header line. A case string
            // that already holds "\r\n " is therefore one folded field, given in a single call.
            rules.ScanRoutingField(line + "\r\n", "postmaster", state);
        }
        return state;
    }

    // LoggedTest's LogEntries keeps a one-letter level and a space before each text; LogTexts, as
    // its assertions here show, omits that prefix.
    EventLog log;
};

struct AddressCase {
    std::string value;
    std::string address;
};

// Each case traces one rule of ParseAddress. Leading blanks and the trailing CRLF are dropped, and
// an address in angle brackets wins over the display name and any comment. A comma or semicolon
// ends the first address, and a CRLF followed by a space is a fold that continues the value. A
// blank line (CRLF CRLF) ends the value, so only "Ann" is left. A byte above 127 stops the
// address, and 100 'a's are cut to 80 characters, before the '@' is even reached.
TEST_F(RoutingTest, ParseAddressFindsTheAddressInAFieldValue) {
    const std::vector<AddressCase> cases = {
        {"ann@example.com", "ann@example.com"},
        {"  \t ann@example.com\r\n", "ann@example.com"},
        {"\"Ann, Smith\" <ann@example.com>", "ann@example.com"},
        {"Ann <ann@example.com> (work)", "ann@example.com"},
        {"ann@example.com (Ann Smith)", "ann@example.com"},
        {"ann@example.com, bob@example.com", "ann@example.com"},
        {"ann@example.com; bob", "ann@example.com"},
        {"Ann Smith\r\n <ann@example.com>", "ann@example.com"},  // folded
        {"Ann Smith\r\n\r\n <ann@example.com>", "Ann"},          // not a fold: ends there
        {"ann@exa\xe9mple.com", "ann@exa"},
        {std::string(100, 'a') + "@example.com", std::string(80, 'a')},
        {"", ""},
        {"<>", ""},
    };
    for (const AddressCase& test : cases) {
        EXPECT_EQ(ParseAddress(test.value, log), test.address) << test.value;
    }
    // Only the last case's debug line is checked. The empty result shows as two spaces between
    // "got" and "from".
    EXPECT_EQ(LogEntries().back(), "D Parsing address, got  from <>");
}

// An address needs an '@' with a dot somewhere after it, and "ann.smith@localhost" has its only
// dot before the '@'. The second argument is placed before "address" in the log line. The two-line
// log shows that neither the valid address nor the empty one logs anything.
TEST_F(RoutingTest, ValidityNeedsAnAtAndADotAfterIt) {
    EXPECT_TRUE(IsValidAddress("ann@example.com", "", log));
    EXPECT_FALSE(IsValidAddress("", "'From' ", log));
    EXPECT_FALSE(IsValidAddress("ann.smith@localhost", "'From' ", log));
    EXPECT_FALSE(IsValidAddress("undisclosed-recipients:", "", log));
    EXPECT_EQ(LogTexts(), (Lines{"ann.smith@localhost not valid 'From' address",
                                 "undisclosed-recipients: not valid address"}));
}

struct FilterCase {
    Lines filter;
    std::string address;
    bool passes;
};

// Patterns are tried in order and the first match decides, with "!" marking a refusal. An empty
// filter list accepts nothing. Matching ignores case but must cover the whole address, so
// "*@example.com" does not match "...com.au".
TEST_F(RoutingTest, TheFirstMatchingFilterPatternDecides) {
    const std::vector<FilterCase> cases = {
        {{"!*@spam.example", "*"}, "ann@spam.example", false},
        {{"!*@spam.example", "*"}, "ann@example.com", true},
        {{"*", "!*@spam.example"}, "ann@spam.example", true},
        {{}, "ann@example.com", false},
        {{"*@example.com"}, "ANN@EXAMPLE.COM", true},
        {{"*@example.com"}, "ann@example.com.au", false},
    };
    for (const FilterCase& test : cases) {
        RoutingRules rules({}, test.filter, "", "", log);
        EXPECT_EQ(rules.PassesFilter(test.address), test.passes) << test.address;
    }
}

TEST_F(RoutingTest, RemoveStringCutsOnlyItsFirstOccurrence) {
    RoutingRules rules({}, {}, ".x", "", log);
    std::string address = "ann.x.x@example.com";
    rules.ApplyRemoveString(address);
    EXPECT_EQ(address, "ann.x@example.com");
    RoutingRules caseMatters({}, {}, ".X", "", log);
    caseMatters.ApplyRemoveString(address);
    EXPECT_EQ(address, "ann.x@example.com");
}

struct MappingCase {
    std::string mapping;
    std::string address;
    std::string mapped;
};

// A bare domain or "@domain" replaces only the part after the '@'. A mapping with its own local
// part replaces the whole address. An address with no '@' gets "@" plus the domain appended, and
// that case writes the log line checked below.
TEST_F(RoutingTest, MappingReplacesTheDomainOrTheWholeAddress) {
    const std::vector<MappingCase> cases = {
        {"", "ann@example.com", "ann@example.com"},
        {"local.test", "ann@example.com", "ann@local.test"},
        {"@local.test", "ann@example.com", "ann@local.test"},
        {"all@local.test", "ann@example.com", "all@local.test"},
        {"local.test", "ann", "ann@local.test"},
    };
    for (const MappingCase& test : cases) {
        RoutingRules rules({}, {}, "", test.mapping, log);
        EXPECT_EQ(rules.MapRecipient(test.address), test.mapped) << test.mapping;
    }
    EXPECT_EQ(LogTexts().back(), "ann mapped to ann@local.test");
}

// The routing list runs from strongest to weakest. bestPriority is the index of the entry that
// supplied the recipients, and fromToCc is set only when To/Cc supplied them. X-Envelope-To (index
// 0) beats To/Cc (index 1) even when it comes later in the header.
TEST_F(RoutingTest, TheStrongestEntryWithAnAcceptedAddressDecides) {
    const Lines routing = {"X-Envelope-To:", "To/Cc:"};
    RecipientState both =
        Scan(routing, {"To: ann@example.com, bob@example.com", "X-Envelope-To: carol@example.com"});
    EXPECT_EQ(both.recipients, Lines{"carol@example.com"});
    EXPECT_FALSE(both.fromToCc);
    EXPECT_EQ(both.bestPriority, 0);

    RecipientState toOnly = Scan(routing, {"To: ann@example.com, bob@example.com"});
    EXPECT_EQ(toOnly.recipients, (Lines{"ann@example.com", "bob@example.com"}));
    EXPECT_TRUE(toOnly.fromToCc);
    EXPECT_EQ(toOnly.bestPriority, 1);

    // A weaker field after a stronger one changes nothing.
    RecipientState stronger =
        Scan(routing, {"X-Envelope-To: carol@example.com", "To: ann@example.com"});
    EXPECT_EQ(stronger.recipients, Lines{"carol@example.com"});
}

// Under a To/Cc entry, To and Cc lines add to one list, field names match whatever their case, and
// unrelated fields such as Subject are skipped. Any other field replaces the list at each
// occurrence, so the second X-Envelope-To leaves only bob.
TEST_F(RoutingTest, ToAndCcAccumulateWhileOtherFieldsReplace) {
    RecipientState toCc = Scan({"To/Cc:"}, {"To: ann@example.com", "Subject: hi",
                                            "cc: bob@example.com, carol@example.com"});
    EXPECT_EQ(toCc.recipients, (Lines{"ann@example.com", "bob@example.com", "carol@example.com"}));
    RecipientState envelope = Scan(
        {"X-Envelope-To:"}, {"X-Envelope-To: ann@example.com", "x-envelope-to: bob@example.com"});
    EXPECT_EQ(envelope.recipients, Lines{"bob@example.com"});
}

TEST_F(RoutingTest, AQuotedDisplayNameWithACommaIsOneItem) {
    RecipientState state =
        Scan({"To/Cc:"}, {"To: \"Smith, Ann\" <ann@example.com>, bob@example.com"});
    EXPECT_EQ(state.recipients, (Lines{"ann@example.com", "bob@example.com"}));
    // Only the information lines ('I') are kept, and substr(2) strips the level letter and its
    // space.
    Lines information;
    for (const std::string& entry : LogEntries()) {
        if (entry[0] == 'I') {
            information.push_back(entry.substr(2));
        }
    }
    EXPECT_EQ(information, (Lines{"Found routing field To:", "Extracted ann@example.com",
                                  "Extracted bob@example.com"}));
}

// eve comes from the stronger entry but fails the filter. She is therefore not taken, ann from the
// weaker To: stays, and the default mailbox is noted in recipientText.
TEST_F(RoutingTest, AFilteredAddressLeavesTheListAndSetsTheDefaultMailbox) {
    RecipientState state =
        Scan({"X-Envelope-To:", "To/Cc:"},
             {"To: ann@example.com", "X-Envelope-To: eve@spam.example"}, {"!*@spam.example", "*"});
    EXPECT_EQ(state.recipients, Lines{"ann@example.com"});
    EXPECT_EQ(state.recipientText, "postmaster");
    Lines texts = LogTexts();
    EXPECT_EQ(texts.back(), "eve@spam.example failed address filter checks");
}

// "undisclosed-recipients:;" fails validity as one item. That sets the default mailbox, but the
// item after the comma is still read and taken.
TEST_F(RoutingTest, AnInvalidItemSetsTheDefaultMailboxAndTheNextItemFollows) {
    RecipientState state = Scan({"To/Cc:"}, {"To: undisclosed-recipients:;, bob@example.com"});
    EXPECT_EQ(state.recipients, Lines{"bob@example.com"});
    EXPECT_EQ(state.recipientText, "postmaster");
}

TEST_F(RoutingTest, ReceivedForTakesTheLastAcceptedHop) {
    const Lines routing = {"Received: * for *", "To/Cc:"};
    RecipientState state =
        Scan(routing,
             {"Received: from a by b for <ann@example.com>; Mon, 1 Jan 2024 10:00:00",
              "Received: from c by d; Mon, 1 Jan 2024 09:00:00",
              "Received: from e by f\r\n for <bob@example.com>; Mon, 1 Jan 2024 08:00:00",
              "To: carol@example.com"},
             {"*"}, ".com");
    // The hop without "for" names no one; the folded oldest hop wins, and the
    // weaker To: field changes nothing.
    EXPECT_EQ(state.recipients, Lines{"bob@example"});
    // False because the Received entry, not To/Cc, supplied the recipient.
    EXPECT_FALSE(state.fromToCc);
    Lines texts = LogTexts();
    EXPECT_EQ(texts.front(), "Found routing field Received: * for *");
}

// The default list holds eight entries, and an appended legacy field ranks after all of them. Cc,
// through To/Cc, therefore beats X-Special-To. Apparently-To wins over Envelope-To, so it ranks
// higher in the default list.
TEST_F(RoutingTest, TheLegacyListRoutesByItsEightFieldsThenTheField) {
    Lines legacy = kDefaultRoutingList;
    legacy.push_back("X-Special-To:");
    ASSERT_EQ(legacy.size(), 9u);
    RecipientState state = Scan(legacy, {"X-Special-To: ann@example.com", "Cc: bob@example.com"});
    EXPECT_EQ(state.recipients, Lines{"bob@example.com"});  // To/Cc is stronger
    state = Scan(legacy, {"Envelope-To: carol@example.com", "Apparently-To: dan@example.com"});
    EXPECT_EQ(state.recipients, Lines{"dan@example.com"});
}

// A leading "!" disables a routing entry, so only the weaker To: line supplies a recipient.
TEST_F(RoutingTest, ADisabledEntryNeverMatches) {
    RecipientState state = Scan({"!X-Envelope-To:", "To/Cc:"},
                                {"X-Envelope-To: carol@example.com", "To: ann@example.com"});
    EXPECT_EQ(state.recipients, Lines{"ann@example.com"});
}

}  // namespace
