#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "setup/model/collection_entry.h"

// What the setup sheet stores at its OK: only the values its pages changed,
// each with what it held when the page read it, so that a change another
// program made meanwhile is found instead of silently written over.

// A value as read: its type and bytes, or nothing when it was absent.
using ReadValue = std::optional<platform::RegValue>;

// The values of one key as a page read them.
class KeyAsRead {
  public:
    KeyAsRead() = default;
    explicit KeyAsRead(std::vector<platform::RegValue> values) : values_(std::move(values)) {}

    ReadValue Find(const std::string& name) const;
    const std::vector<platform::RegValue>& Values() const { return values_; }

  private:
    std::vector<platform::RegValue> values_;
};

// Why the settings cannot be stored, for the top of the sheet; empty when
// they can. A settings file that cannot be read or understood is named with
// the line and the reason (and never saved over); settings that may be read
// but not written say so with error 5.
std::string SettingsReadOnlyReason();

class SettingsChange {
  public:
    // A value of the Parameters key to store, with what it held when read.
    void SetParameter(platform::RegValue wanted, ReadValue asRead);
    // A value of the Parameters key to remove, with what it held when read.
    void RemoveParameter(const std::string& name, ReadValue asRead);
    // Adds each value of wanted whose shown setting differs from the one read
    // (the same position in asShown), and, when absentToo, each value that
    // was absent when read.
    void SetChangedParameters(const std::vector<platform::RegValue>& wanted,
                              const std::vector<platform::RegValue>& asShownWhenRead,
                              const KeyAsRead& asRead, bool absentToo);
    // The account list replaces the one read (keys Collection0 ... as they
    // stood, value by value).
    void SetAccounts(std::vector<CCollectionEntry> entries,
                     std::vector<std::vector<platform::RegValue>> asRead);

    bool Empty() const { return parameters_.empty() && !accounts_; }

    struct Outcome {
        long code = platform::kRegSuccess;  // a registry error code
        // What another program changed since it was read: value names, and
        // "the pop accounts". Nothing is stored when this is not empty.
        std::vector<std::string> changedMeanwhile;
    };
    // Stores everything as one change of the hive. Unless overwrite is set,
    // nothing is stored when something to be written no longer holds what
    // was read. With overwrite, the account list replaces whatever keys are
    // there now.
    Outcome Store(bool overwrite) const;

  private:
    // wanted without a type and bytes (nullopt) removes the value named.
    struct ParameterWrite {
        std::string name;
        ReadValue wanted;
        ReadValue asRead;
    };
    struct AccountsWrite {
        std::vector<CCollectionEntry> entries;
        std::vector<std::vector<platform::RegValue>> asRead;
    };
    std::vector<ParameterWrite> parameters_;
    std::optional<AccountsWrite> accounts_;
};
