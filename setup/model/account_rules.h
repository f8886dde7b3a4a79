#pragma once

#include <string>
#include <vector>

#include "setup/model/collection_entry.h"

// The rules of the account dialog, apart from its widgets.

// The address filter box: one pattern per line; "*" when there is none.
std::string FilterBoxText(const std::vector<std::string>& patterns);

// Blanks, tabs and line ends all separate patterns, and empty ones are
// dropped: an empty string inside a stored list would end the list for every
// reader and silently lose the patterns after it. An empty box gives "*".
std::vector<std::string> FilterPatternsFromBox(const std::string& text);

// OK needs an account, a server, and what the log-in uses: a password, or
// with OAuth 2.0 the command that prints the access token.
bool AccountComplete(const CCollectionEntry& entry);

// Whether the account logs in with a token rather than its password.
bool LogsInWithToken(const CCollectionEntry& entry);

// Warns once when the days to leave mail are set to -1 (for ever), and again
// at every later change of the dialog while they stay there.
class LeaveDaysWarning {
  public:
    explicit LeaveDaysWarning(int shownDays) : lastSeen_(shownDays) {}

    // Called on every change; true when the warning must be shown now.
    bool Check(int days);

  private:
    static constexpr int kWarned = -2;
    int lastSeen_;
};

// The warning's title and text.
inline constexpr const char* kLeaveForeverTitle = "Please Note!";
extern const char* const kLeaveForeverWarning;
