// The routing field scan over any sequence of header lines; the first line of
// the input is the routing list (entries separated by "|").
#include <sstream>

#include "collector/relay/address_parsing.h"
#include "collector/relay/routing_rules.h"
#include "common/event_log.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // With no newline, substr takes the whole text as the list, and start becomes text.size(), so
    // no header lines are scanned.
    std::size_t newline = text.find('\n');
    std::string list = text.substr(0, newline);
    std::vector<std::string> routing;
    std::stringstream entries(list);
    // The list is split at '|': "a||b" gives "a", "" and "b", a trailing '|' adds no empty entry,
    // and an empty list gives none.
    for (std::string entry; std::getline(entries, entry, '|');) {
        routing.push_back(entry);
    }
    EventLog log;
    RoutingRules rules(routing, {"!*@spam.*", "*"}, "x", "@local", log);
    RecipientState state;
    std::size_t start = newline == std::string::npos ? text.size() : newline + 1;
    while (start < text.size()) {
        std::size_t end = text.find("\n", start);
        // Each line keeps its '\n', and the last may lack one: "X\nY" is scanned as "X\n" and then
        // "Y".
        end = end == std::string::npos ? text.size() : end + 1;
        rules.ScanRoutingField(text.substr(start, end - start), "postmaster", state);
        start = end;
    }
    // bestPriority must never exceed 10000, and once any recipient is taken it must not be
    // negative.
    if (state.bestPriority > 10000 || (!state.recipients.empty() && state.bestPriority < 0)) {
        __builtin_trap();
    }
    for (const std::string& recipient : state.recipients) {
        if (recipient.size() > kMaxAddressLength || recipient.empty()) {
            __builtin_trap();
        }
        // The mapped result is unused; each kept recipient only has to pass through MapRecipient
        // without a crash.
        rules.MapRecipient(recipient);
    }
    return 0;
}
