/*
 * Holds the account dialog's rules apart from its widgets. These cover turning filter patterns
 * into box text and back, deciding whether an entry has enough to be accepted, and tracking when
 * the warning about leaving mail for ever is due.
 */
#include "setup/model/account_rules.h"

const char* const kLeaveForeverWarning =
    "You have selected to leave email on the pop server permanently.\n"
    "Be aware that as the quantity of email builds up the time to\n"
    "make each collection pass will increase due to the mechanism\n"
    "used to work out which email is new. Also note that your ISP\n"
    "may not appreciate you building up large quantities of email\n"
    "on their servers and some pop server implementations do not\n"
    "handle mailboxes with large quantities of email efficiently.\n"
    "It is recommended that you do not use this option. If you do\n"
    "it is suggested that you regularly clear out the mailbox using\n"
    "some means other than Gannet.";

std::string FilterBoxText(const std::vector<std::string>& patterns) {
    std::string text;
    for (const std::string& pattern : patterns) {
        text += (text.empty() ? "" : "\n") + pattern;
    }
    // An empty list shows as "*", which FilterPatternsFromBox reads back as the single pattern
    // "*".
    return text.empty() ? "*" : text;
}

std::vector<std::string> FilterPatternsFromBox(const std::string& text) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \t\r\n", start);
        end = end == std::string::npos ? text.size() : end;
        // Adjacent separators give end equal to start and add nothing.
        if (end > start) {
            patterns.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (patterns.empty()) {
        patterns.push_back("*");
    }
    return patterns;
}

bool LogsInWithToken(const CCollectionEntry& entry) {
    return entry.loginMethod == settings::kLoginOAuth2;
}

bool AccountComplete(const CCollectionEntry& entry) {
    const bool canLogIn =
        LogsInWithToken(entry) ? !entry.tokenCommand.value_or("").empty() : !entry.password.empty();
    return !entry.account.empty() && !entry.server.empty() && canLogIn;
}

bool LeaveDaysWarning::Check(int days) {
    // kWarned never equals -1, so every call at -1 after the first warns again. Starting from 0,
    // Check(-1) returns true and a second Check(-1) returns true too. Check(5) then returns false.
    // A dialog that opens at -1 does not warn until the value leaves -1 and comes back.
    if (days == lastSeen_ || days != -1) {
        lastSeen_ = days;
        return false;
    }
    lastSeen_ = kWarned;
    return true;
}
