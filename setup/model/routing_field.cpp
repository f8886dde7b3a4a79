/*
 * Converts routing fields between three forms: the stored text, the account dialog's rows and the
 * Routing Info dialog's three choices.
 */
#include "setup/model/routing_field.h"

#include "common/ignore_case.h"

namespace {

constexpr const char* kBlanks = " \t";

}  // namespace

RoutingRow RoutingRowFor(const std::string& stored) {
    // A leading "!" marks a switched-off field, so "!X-To:" gives field "X-To:" disabled. An empty
    // string stays an enabled empty field.
    if (!stored.empty() && stored.front() == '!') {
        return {stored.substr(1), false};
    }
    return {stored, true};
}

std::string StoredRoutingField(const RoutingRow& row) {
    return row.enabled ? row.field : "!" + row.field;
}

RoutingInfo RoutingInfoFor(const std::string& field) {
    // Anything other than the two rules becomes another field with that text, including an empty
    // field.
    if (EqualIgnoringCase(field, kReceivedForField)) {
        return {RoutingChoice::kReceivedFor, ""};
    }
    if (EqualIgnoringCase(field, kToCcField)) {
        return {RoutingChoice::kToCc, ""};
    }
    return {RoutingChoice::kOtherField, field};
}

bool RoutingInfoComplete(const RoutingInfo& info) {
    return info.choice != RoutingChoice::kOtherField ||
           info.text.find_first_not_of(kBlanks) != std::string::npos;
}

std::string RoutingFieldFor(const RoutingInfo& info) {
    switch (info.choice) {
        case RoutingChoice::kReceivedFor:
            return kReceivedForField;
        case RoutingChoice::kToCc:
            return kToCcField;
        case RoutingChoice::kOtherField:
            break;
    }
    const std::size_t first = info.text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        // A name of blanks only gives a bare colon; RoutingInfoComplete keeps OK disabled for this
        // case.
        return ":";
    }
    // For example, "  X-Rcpt  " is trimmed to "X-Rcpt" and gets a colon, while "Delivered-To:"
    // keeps its own.
    std::string name = info.text.substr(first, info.text.find_last_not_of(kBlanks) - first + 1);
    return name.back() == ':' ? name : name + ":";
}
