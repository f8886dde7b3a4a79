#pragma once

#include <string>
#include <vector>

class EventLog;

// The routing entries used when an account still has the older single
// `Field` value, in priority order; the Field text follows them.
extern const std::vector<std::string> kDefaultRoutingList;

// What the header of one message has said about its recipients so far.
struct RecipientState {
    std::vector<std::string> recipients;  // accepted addresses, in order
    bool fromToCc = false;                // the list came from To:/Cc: fields
    int bestPriority = 10000;             // priority of the entry that last replaced the list
    std::string recipientText;            // used when the list stays empty
};

// The account's rules that turn header fields into recipients.
class RoutingRules {
  public:
    RoutingRules(std::vector<std::string> Routing, std::vector<std::string> Filter,
                 std::string RemoveString, std::string Mapping, EventLog& log);

    // Looks at one logical header line (with its folded continuation lines and
    // line end) and updates the message's recipient state.
    void ScanRoutingField(const std::string& line, const std::string& defaultMailbox,
                          RecipientState& state) const;

    // The first matching pattern decides; "!" excludes; no match rejects.
    bool PassesFilter(const std::string& address) const;
    // Cuts out the first occurrence of RemoveString.
    void ApplyRemoveString(std::string& address) const;
    // The address the Mapping setting turns it into (itself without one);
    // MapRecipient also logs the mapping.
    std::string MappedAddress(const std::string& address) const;
    std::string MapRecipient(const std::string& address) const;

  private:
    int MatchingEntry(const std::string& line, bool* toCcLine) const;
    void TakeReceivedFor(const std::string& line, int priority, RecipientState& state) const;
    void TakeListedAddresses(const std::string& line, int priority, bool toCcLine,
                             const std::string& defaultMailbox, RecipientState& state) const;
    // The address if it is valid and passes the filter; else empty, with the
    // log lines said.
    std::string AcceptedAddress(const std::string& value) const;

    std::vector<std::string> routing_;
    std::vector<std::string> filter_;
    std::string removeString_;
    std::string mapping_;
    EventLog& log_;
};
