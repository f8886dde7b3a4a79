/*
 * Collects the Parameters values and the account list that the setup sheet wants stored, each with
 * what it held when read, and writes them as one registry change. Store opens the suite's key and
 * then, inside RegEditInOneChange, compares each pending value, and the Collection keys when
 * accounts are set, with what stands now. Unless overwrite is set, any mismatch fills
 * changedMeanwhile and ends the edit with kChangedMeanwhile. Otherwise the values are set or
 * deleted and the accounts are handed to WriteCollectionEntries. SettingsReadOnlyReason tells the
 * sheet beforehand whether storing can work at all.
 */
#include "setup/model/settings_change.h"

#include "common/ignore_case.h"
#include "common/registry_key.h"
#include "common/registry_paths.h"
#include "setup/model/collection_store.h"

namespace {

constexpr const char* kParametersName = "Parameters";
// Returned by the edit when something changed meanwhile: the store then
// writes nothing.
constexpr long kChangedMeanwhile = -1;

// Names compare ignoring case, as in FindIn; type and bytes must match exactly.
bool SameValue(const platform::RegValue& one, const platform::RegValue& other) {
    return EqualIgnoringCase(one.name, other.name) && one.type == other.type &&
           one.data == other.data;
}

// Order matters: the same values in another order count as different.
bool SameValues(const std::vector<platform::RegValue>& one,
                const std::vector<platform::RegValue>& other) {
    if (one.size() != other.size()) {
        return false;
    }
    for (std::size_t index = 0; index < one.size(); ++index) {
        if (!SameValue(one[index], other[index])) {
            return false;
        }
    }
    return true;
}

bool SameRead(const ReadValue& one, const ReadValue& other) {
    // Two absent values are the same, and an absent value differs from a present one; two present
    // values go to SameValue.
    return one.has_value() == other.has_value() && (!one || SameValue(*one, *other));
}

ReadValue FindIn(const std::vector<platform::RegValue>& values, const std::string& name) {
    for (const platform::RegValue& value : values) {
        if (EqualIgnoringCase(value.name, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string AccountKeyName(std::size_t number) {
    return "Collection" + std::to_string(number);
}

// Whether the account keys still stand as read: the same keys, value by
// value, and no key after them.
bool AccountsAsRead(const platform::RegEdit& edit,
                    const std::vector<std::vector<platform::RegValue>>& asRead) {
    std::vector<platform::RegValue> now;
    // For example, with three accounts read, Collection0 to Collection2 must each hold the same
    // values and Collection3 must not exist, so an added key counts as a change.
    for (std::size_t number = 0; number < asRead.size(); ++number) {
        if (edit.QueryValues(AccountKeyName(number), &now) != platform::kRegSuccess ||
            !SameValues(now, asRead[number])) {
            return false;
        }
    }
    return !edit.KeyExists(AccountKeyName(asRead.size()));
}

}  // namespace

ReadValue KeyAsRead::Find(const std::string& name) const {
    return FindIn(values_, name);
}

std::string SettingsReadOnlyReason() {
    std::string problem;
    const long code = platform::RegHiveProblem(platform::kHkeyLocalMachine, &problem);
    // A hive that cannot be understood gets its own message, without an error code.
    if (code == platform::kRegBadDb) {
        return problem +
               ". The pages show the defaults, and nothing can be stored until the file is "
               "mended.";
    }
    if (code != platform::kRegSuccess) {
        return problem + " (error " + std::to_string(code) +
               (code == platform::kRegAccessDenied ? ", access denied" : "") +
               "). The pages show the defaults, and nothing can be stored.";
    }
    // Write access is tested only once the hive has been read without error.
    if (platform::RegHiveWriteAccess(platform::kHkeyLocalMachine) == platform::kRegAccessDenied) {
        return "These settings can be read but not changed by you (error 5, access denied). "
               "They are shown as stored; nothing can be stored, so OK is disabled.";
    }
    return "";
}

void SettingsChange::SetParameter(platform::RegValue wanted, ReadValue asRead) {
    // The name is taken before wanted is moved into the record.
    std::string name = wanted.name;
    parameters_.push_back({std::move(name), std::move(wanted), std::move(asRead)});
}

void SettingsChange::RemoveParameter(const std::string& name, ReadValue asRead) {
    parameters_.push_back({name, std::nullopt, std::move(asRead)});
}

void SettingsChange::SetChangedParameters(const std::vector<platform::RegValue>& wanted,
                                          const std::vector<platform::RegValue>& asShownWhenRead,
                                          const KeyAsRead& asRead, bool absentToo) {
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const ReadValue stored = asRead.Find(wanted[index].name);
        // With absentToo, a value the key lacked is written even when unchanged on screen, so the
        // default shown gets stored. The value found when read goes along for the conflict check.
        // asShownWhenRead needs at least as many entries as wanted.
        if (!SameValue(wanted[index], asShownWhenRead[index]) || (absentToo && !stored)) {
            SetParameter(wanted[index], stored);
        }
    }
}

void SettingsChange::SetAccounts(std::vector<CCollectionEntry> entries,
                                 std::vector<std::vector<platform::RegValue>> asRead) {
    // A later call replaces the earlier account list.
    accounts_ = AccountsWrite{std::move(entries), std::move(asRead)};
}

SettingsChange::Outcome SettingsChange::Store(bool overwrite) const {
    Outcome outcome;
    // With nothing pending, the code stays success and the suite's key is not touched.
    if (Empty()) {
        return outcome;
    }
    RegistryKey suite;
    outcome.code = suite.Create(platform::kHkeyLocalMachine, kGannetKeyPath);
    if (outcome.code != platform::kRegSuccess) {
        return outcome;
    }
    outcome.code = platform::RegEditInOneChange(suite.Handle(), [&](platform::RegEdit& edit) {
        std::vector<platform::RegValue> now;
        edit.QueryValues(kParametersName, &now);
        // A value that holds what was read, or already what this change
        // writes, loses nothing.
        for (const ParameterWrite& write : parameters_) {
            const ReadValue stored = FindIn(now, write.name);
            // For example, a value read as 5 that this change sets to 7 passes if it now holds 5
            // or 7, but is reported if it now holds 6.
            if (!overwrite && !SameRead(stored, write.asRead) && !SameRead(stored, write.wanted)) {
                outcome.changedMeanwhile.push_back(write.name);
            }
        }
        // The accounts are checked even when a value already conflicts, so the report lists every
        // conflict at once.
        if (accounts_ && !overwrite && !AccountsAsRead(edit, accounts_->asRead)) {
            outcome.changedMeanwhile.push_back("the pop accounts");
        }
        if (!outcome.changedMeanwhile.empty()) {
            return kChangedMeanwhile;
        }
        for (const ParameterWrite& write : parameters_) {
            if (write.wanted) {
                edit.SetValue(kParametersName, *write.wanted);
            } else if (FindIn(now, write.name)) {
                edit.DeleteValue(kParametersName, write.name);
            }
        }
        // keysAsRead is !overwrite. Without overwrite, the keys have just been shown to match what
        // was read, so WriteCollectionEntries may keep them and write only the differences. With
        // overwrite, they are made afresh.
        return accounts_ ? WriteCollectionEntries(edit, accounts_->entries, !overwrite)
                         : static_cast<long>(platform::kRegSuccess);
    });
    // Turning kChangedMeanwhile into success means a caller tells a conflict by a non-empty
    // changedMeanwhile, not by the code.
    if (outcome.code == kChangedMeanwhile) {
        outcome.code = platform::kRegSuccess;
    }
    return outcome;
}
