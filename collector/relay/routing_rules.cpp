/*
 * Turns a message's header lines into a recipient list. ScanRoutingField matches each line against
 * the ordered routing entries, where a lower index means a higher priority, and sends it to either
 * the Received-for extractor or the address-list parser. Each candidate is parsed, validated and
 * filtered, then has RemoveString cut out before it goes into the caller's RecipientState. That
 * state carries the best priority seen so far across all the header's lines. MapRecipient applies
 * the Mapping setting to each final recipient.
 */
#include "collector/relay/routing_rules.h"

#include "collector/relay/address_parsing.h"
#include "collector/relay/match_pattern.h"
#include "common/event_log.h"
#include "common/ignore_case.h"
#include "settings/settings_schema.h"

const std::vector<std::string> kDefaultRoutingList(std::begin(settings::kUsualRoutingFields),
                                                   std::end(settings::kUsualRoutingFields));

namespace {

constexpr const char* kReceivedEntry = "Received: * for *";
constexpr const char* kToCcEntry = "To/Cc:";

// Whitespace, line ends and commas are skipped between items, so "a, ,b" yields only two items.
bool SkippedBeforeItem(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

// The end of the item that starts at start: the next comma outside a quoted
// part, or the end of the text.
std::size_t ItemEnd(const std::string& text, std::size_t start) {
    std::size_t i = start;
    // A comma inside quotes does not end the item: in "\"Doe, J\" <j@x>, k@y" the first item runs
    // through <j@x>. An unclosed quote runs the item to the end of the text.
    while (i < text.size() && text[i] != ',') {
        if (text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            i = close == std::string::npos ? text.size() : close + 1;
        } else {
            ++i;
        }
    }
    return i;
}

}  // namespace

RoutingRules::RoutingRules(std::vector<std::string> Routing, std::vector<std::string> Filter,
                           std::string RemoveString, std::string Mapping, EventLog& log)
    : routing_(std::move(Routing)),
      filter_(std::move(Filter)),
      removeString_(std::move(RemoveString)),
      mapping_(std::move(Mapping)),
      log_(log) {}

// Returns the index of the first entry whose field starts the line, ignoring case, or -1. The two
// special entries match by their field names instead of their own text. toCcLine is written each
// time the To/Cc entry is reached.
int RoutingRules::MatchingEntry(const std::string& line, bool* toCcLine) const {
    for (std::size_t i = 0; i < routing_.size(); ++i) {
        const std::string& entry = routing_[i];
        bool matches;
        if (EqualIgnoringCase(entry, kReceivedEntry)) {
            matches = StartsWithIgnoringCase(line, "Received:");
        } else if (EqualIgnoringCase(entry, kToCcEntry)) {
            matches = StartsWithIgnoringCase(line, "To:") || StartsWithIgnoringCase(line, "Cc:");
            *toCcLine = matches;
        } else {
            matches = StartsWithIgnoringCase(line, entry);
        }
        if (matches) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void RoutingRules::ScanRoutingField(const std::string& line, const std::string& defaultMailbox,
                                    RecipientState& state) const {
    bool toCcLine = false;
    int priority = MatchingEntry(line, &toCcLine);
    // A lower index is a better priority. An equal priority still gets through, so later lines of
    // the same entry can add to or replace the list. The initial bestPriority of 10000 lets any
    // first match in.
    if (priority < 0 || priority > state.bestPriority) {
        return;
    }
    // The matched entry is looked up again only to choose which extractor to run.
    if (EqualIgnoringCase(routing_[static_cast<std::size_t>(priority)], kReceivedEntry)) {
        TakeReceivedFor(line, priority, state);
    } else {
        TakeListedAddresses(line, priority, toCcLine, defaultMailbox, state);
    }
}

// Every extracted address is logged before the checks, including addresses that are then rejected.
std::string RoutingRules::AcceptedAddress(const std::string& value) const {
    std::string address = ParseAddress(value, log_);
    LogFormat(log_, kLogInformation, "Extracted %s", address.c_str());
    if (!IsValidAddress(address, "", log_)) {
        return std::string();
    }
    if (!PassesFilter(address)) {
        LogFormat(log_, kLogInformation, "%s failed address filter checks", address.c_str());
        return std::string();
    }
    return address;
}

void RoutingRules::TakeReceivedFor(const std::string& line, int priority,
                                   RecipientState& state) const {
    std::size_t valueStart = 0;
    if (!MatchPattern(line, kReceivedEntry, &valueStart) ||
        !StartsWithIgnoringCase(line, "Received: ")) {
        return;
    }
    LogFormat(log_, kLogInformation, "Found routing field %s", kReceivedEntry);
    // MatchPattern sets valueStart, and the text from there on is parsed as the address.
    std::string address = AcceptedAddress(line.substr(valueStart));
    if (address.empty()) {
        return;
    }
    ApplyRemoveString(address);
    // A Received-for address replaces the whole list with itself alone and clears fromToCc, so any
    // later accepted line of equal or better priority starts a new list.
    state.recipients.assign(1, address);
    state.fromToCc = false;
    state.bestPriority = priority;
}

void RoutingRules::TakeListedAddresses(const std::string& line, int priority, bool toCcLine,
                                       const std::string& defaultMailbox,
                                       RecipientState& state) const {
    // Without a colon, colon + 1 wraps to 0: the field name is empty and the whole line is parsed
    // as addresses.
    std::size_t colon = line.find(':');
    std::string field = line.substr(0, colon + 1);
    LogFormat(log_, kLogInformation, "Found routing field %s", field.c_str());
    const std::string text = line.substr(colon + 1);
    bool firstAccepted = true;
    std::size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && SkippedBeforeItem(text[position])) {
            ++position;
        }
        if (position == text.size()) {
            break;
        }
        std::size_t end = ItemEnd(text, position);
        std::string address = AcceptedAddress(text.substr(position, end - position));
        position = end;
        // A rejected item does not stop the line. It sets the default mailbox as the fallback text
        // and moves on to the next item.
        if (address.empty()) {
            state.recipientText = defaultMailbox;
            continue;
        }
        // The first accepted address of a line replaces the list, except when both this line and
        // the current list come from To/Cc. In that case they add up: "To: a" then "Cc: b" gives
        // [a, b].
        if (firstAccepted && !(toCcLine && state.fromToCc)) {
            state.recipients.clear();
            state.fromToCc = toCcLine;
            state.bestPriority = priority;
        }
        firstAccepted = false;
        ApplyRemoveString(address);
        state.recipients.push_back(address);
    }
}

bool RoutingRules::PassesFilter(const std::string& address) const {
    for (const std::string& pattern : filter_) {
        bool excluding = !pattern.empty() && pattern[0] == '!';
        if (MatchPattern(address, excluding ? std::string_view(pattern).substr(1) : pattern)) {
            return !excluding;
        }
    }
    return false;
}

void RoutingRules::ApplyRemoveString(std::string& address) const {
    if (removeString_.empty()) {
        return;
    }
    // Only the first occurrence is cut out: with "+gw", the address "ann+gw@x" becomes "ann@x".
    std::size_t at = address.find(removeString_);
    if (at != std::string::npos) {
        address.erase(at, removeString_.size());
    }
}

std::string RoutingRules::MappedAddress(const std::string& address) const {
    if (mapping_.empty()) {
        return address;
    }
    // A Mapping with '@' after its first character is a whole address and replaces every
    // recipient. "@new" or "new" replaces only the domain, so ann@old becomes ann@new. An address
    // without '@' keeps its whole text, so "ann" becomes "ann@new".
    std::size_t mappingAt = mapping_.find('@');
    if (mappingAt != std::string::npos && mappingAt > 0) {
        return mapping_;
    }
    std::string domain = mappingAt == 0 ? mapping_.substr(1) : mapping_;
    return address.substr(0, address.find('@')) + "@" + domain;
}

std::string RoutingRules::MapRecipient(const std::string& address) const {
    std::string result = MappedAddress(address);
    // The mapping is logged only when a Mapping is set.
    if (!mapping_.empty()) {
        LogFormat(log_, kLogInformation, "%s mapped to %s", address.c_str(), result.c_str());
    }
    return result;
}
