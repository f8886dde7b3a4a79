#pragma once

#include <memory>
#include <string>

#include "tests/support/real_mail_servers.h"
#include "tests/support/temp_home.h"

// Many accounts on one private Dovecot, each with messages of its own, and
// the real collector installed to relay them to a private SMTP server: the
// rig of the soak and of the scale test.
struct MailLoadShape {
    int accounts;
    int messages;         // per account
    int leavingAccounts;  // the first ones leave their mail for three days
    int workers;
    // How recipients are found: every message names its account both in To
    // and in Delivered-To; To/Cc routing also brings the Message-Id rule in.
    const char* routing = "To/Cc:";
};

class MailLoad {
  public:
    MailLoad(const TempHome& home, const MailLoadShape& shape);

    // One run of the collector; with a limit, under that many open files.
    // Its exit status.
    int Run(int openFileLimit = 0);
    // A run left to itself, for a test that kills it.
    pid_t Start() const;
    // Peak open files of the last run, sampled while it ran.
    int PeakOpenFiles() const { return peakOpenFiles_; }

    // Every message delivered exactly once and the mailboxes as they must
    // be; msgids.dat knows every Message-Id; no broken or error line.
    void ExpectEveryMessageDeliveredOnce() const;

    // Messages never delivered, and copies delivered beyond the first.
    struct Tally {
        int missing = 0;
        int duplicates = 0;
    };
    Tally CountDeliveries() const;
    const std::string& InstallDirectory() const { return install_; }

  private:
    MailLoadShape shape_;
    std::string install_;
    std::unique_ptr<Pop3ServerProcess> pop_;
    std::unique_ptr<SmtpServerProcess> smtp_;
    int peakOpenFiles_ = 0;
};
