#pragma once

#include <string>

// One routing field as the account dialog shows it: the field, and whether
// it is switched on (stored without the leading "!" that switches it off).
struct RoutingRow {
    std::string field;
    bool enabled = true;
};
RoutingRow RoutingRowFor(const std::string& stored);
std::string StoredRoutingField(const RoutingRow& row);

// The three choices of the "Routing Info" dialog, in the order it shows them.
enum class RoutingChoice { kReceivedFor = 0, kToCc = 1, kOtherField = 2 };

struct RoutingInfo {
    RoutingChoice choice = RoutingChoice::kOtherField;
    std::string text;  // the other field's name
};

inline constexpr const char* kReceivedForField = "Received: * for *";
inline constexpr const char* kToCcField = "To/Cc:";

// What the dialog shows for a field (case does not matter for the two rules).
RoutingInfo RoutingInfoFor(const std::string& field);
// Whether OK is enabled: any choice but another field without a name (a
// name of blanks only is none).
bool RoutingInfoComplete(const RoutingInfo& info);
// The field OK gives: one of the two rules, or the name trimmed of blanks
// with a colon at its end.
std::string RoutingFieldFor(const RoutingInfo& info);
