/*
 * Formats the summary and check lines from an AccountTally, and counts relay events into the
 * calling thread's innermost TallyScope. Scopes form a per-thread stack linked through outer_, so
 * they must end in the reverse order of their creation.
 */
#include "collector/run/account_tally.h"

#include <cstdio>

namespace {

thread_local TallyScope* innermostScope = nullptr;

}  // namespace

std::string AccountName(const std::string& account, const std::string& server) {
    return account + "@" + server;
}

std::string SummaryLine(const std::string& account, const AccountTally& tally) {
    // snprintf truncates at 160 bytes rather than overflowing.
    char counts[160];
    std::snprintf(counts, sizeof counts,
                  ": %s, %d relayed, %d refused, %d left on the server, %d error%s",
                  tally.Failed() ? "failed" : "collected", tally.relayed, tally.refused, tally.left,
                  tally.errors, tally.errors == 1 ? "" : "s");
    return account + counts;
}

std::string CheckLine(const std::string& account, const AccountTally& tally,
                      const std::string& mailbox) {
    if (!tally.Failed()) {
        return account + ": OK, " + mailbox;
    }
    std::string line = account + ": failed: " + tally.firstError;
    // Three errors produce "(and 2 more errors)".
    if (tally.errors > 1) {
        const int more = tally.errors - 1;
        line += " (and " + std::to_string(more) + " more error" + (more == 1 ? "" : "s") + ")";
    }
    return line;
}

TallyScope::TallyScope() : outer_(innermostScope) {
    innermostScope = this;
}

TallyScope::~TallyScope() {
    innermostScope = outer_;
}

AccountTally TallyScope::Result() const {
    AccountTally result = tally_;
    // The error count and the first error are read from the thread's error counter at the time of
    // the call, not from tally_.
    result.errors = errors_.Errors();
    result.firstError = errors_.FirstError();
    return result;
}

// Outside any scope the count is lost.
void CountRelayed() {
    if (innermostScope != nullptr) {
        ++innermostScope->tally_.relayed;
    }
}

void CountRefused() {
    if (innermostScope != nullptr) {
        ++innermostScope->tally_.refused;
    }
}

void CountLeft() {
    if (innermostScope != nullptr) {
        ++innermostScope->tally_.left;
    }
}
