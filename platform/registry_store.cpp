/*
 * Implements a process-wide registry over hive files. The two root handles map to the machine and
 * user hive paths of the current layout, and each opened key becomes a numbered handle recording
 * its hive, normalised path and requested access. Every entry point takes the store's single
 * mutex, resolves its handle, then either reads the hive's model or runs a change through the
 * hive's Modify, saying whether anything changed. RegEditInOneChange lets a caller make several
 * edits inside one Modify through ModelEdit. RegSnapshot objects are counted, and while any exists
 * every loaded hive, including hives loaded meanwhile, is kept frozen.
 */
#include "platform/registry_store.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/hive_file.h"
#include "platform/install_layout.h"

namespace platform {

namespace {

struct OpenKey {
    HiveFile* hive;
    std::string path;  // normalised, below the root
    // Checked by WantsWrite in ModifyKey and RegEditInOneChange; roots always resolve with
    // kKeyReadWrite.
    std::uint32_t access;
};

// Everything below is shared by all threads of the process and guarded by
// one mutex; the hive files guard themselves against other processes.
class Store {
  public:
    std::mutex mutex;

    // Resolves a root or open handle to its hive and key path.
    bool Resolve(RegHandle handle, OpenKey* key) {
        // Roots are never stored in handles_; they resolve afresh on each call, so a changed
        // $GANNET_HOME sends the next call to a different hive file.
        if (handle == kHkeyLocalMachine || handle == kHkeyCurrentUser) {
            *key = OpenKey{&HiveFor(handle), std::string(), kKeyReadWrite};
            return true;
        }
        auto it = handles_.find(handle);
        if (it == handles_.end()) {
            return false;
        }
        *key = it->second;
        return true;
    }

    RegHandle Add(const OpenKey& key) {
        // Numbers count up from 1 and only ever increase, so a closed handle's number is not
        // handed out again.
        RegHandle handle = nextHandle_++;
        handles_.emplace(handle, key);
        return handle;
    }

    bool Remove(RegHandle handle) { return handles_.erase(handle) == 1; }

    void HoldSnapshot() {
        // Only the first holder freezes the hives; nested snapshots just count, so two snapshots
        // freeze once and unfreeze only when the second is released.
        if (snapshots_++ == 0) {
            FreezeAll(true);
        }
    }

    void ReleaseSnapshot() {
        if (--snapshots_ == 0) {
            FreezeAll(false);
        }
    }

  private:
    void FreezeAll(bool frozen) {
        for (auto& [path, hive] : hives_) {
            hive->Freeze(frozen);
        }
    }

    HiveFile& HiveFor(RegHandle root) {
        bool machine = root == kHkeyLocalMachine;
        InstallLayout layout = CurrentLayout();
        std::string path = machine ? layout.machineHive : layout.userHive;
        auto it = hives_.find(path);
        if (it == hives_.end()) {
            auto hive = std::make_unique<HiveFile>(
                path, machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
            // A hive first loaded while a snapshot is held starts frozen, matching the hives
            // already loaded.
            hive->Freeze(snapshots_ > 0);
            // Hives are cached by file path, so two roots that map to the same path share one
            // HiveFile.
            it = hives_.emplace(path, std::move(hive)).first;
        }
        return *it->second;
    }

    std::map<std::string, std::unique_ptr<HiveFile>> hives_;
    std::map<RegHandle, OpenKey> handles_;
    RegHandle nextHandle_ = 1;
    int snapshots_ = 0;
};

Store& TheStore() {
    static Store store;
    return store;
}

bool WantsWrite(std::uint32_t access) {
    // The bits of kKeyRead are removed first, so access holding only bits shared by read and write
    // counts as read-only.
    return (access & ~kKeyRead & kKeyWrite) != 0;
}

std::string Join(const std::string& parent, const std::string& subkey) {
    return NormaliseKeyPath(parent + "\\" + subkey);
}

// Runs read on the key of an open handle, as the hive stands now.
long ReadKey(RegHandle handle, const std::function<long(const HiveKey&)>& read) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    if (!store.Resolve(handle, &key)) {
        return kRegInvalidHandle;
    }
    const HiveModel* model = nullptr;
    long code = key.hive->Read(&model);
    if (code != kRegSuccess) {
        return code;
    }
    const HiveKey* found = model->Find(key.path);
    // A handle whose key was deleted after it was opened gets kRegKeyDeleted rather than
    // kRegNotFound.
    return found != nullptr ? read(*found) : kRegKeyDeleted;
}

long ModifyKey(RegHandle handle, const std::function<HiveFile::Change(HiveKey&)>& change) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    if (!store.Resolve(handle, &key)) {
        return kRegInvalidHandle;
    }
    if (!WantsWrite(key.access)) {
        return kRegAccessDenied;
    }
    return key.hive->Modify([&](HiveModel& model) -> HiveFile::Change {
        // The key is looked up inside the change, so a key deleted since opening yields
        // kRegKeyDeleted with nothing marked changed.
        HiveKey* target = model.Find(key.path);
        if (target == nullptr) {
            return {kRegKeyDeleted, false};
        }
        return change(*target);
    });
}

// Deletes a key without subkeys from the model.
long DeleteFromModel(HiveModel& model, const std::string& path) {
    if (path.empty()) {
        return kRegAccessDenied;  // a root cannot be deleted
    }
    if (model.Find(path) == nullptr) {
        return kRegNotFound;
    }
    // Only a leaf can be deleted here; DeleteTreeFromModel removes a whole subtree.
    if (model.HasSubkeys(path)) {
        return kRegAccessDenied;
    }
    model.Erase(path);
    return kRegSuccess;
}

// Deletes a key with everything below it from the model.
long DeleteTreeFromModel(HiveModel& model, const std::string& path) {
    if (path.empty()) {
        return kRegAccessDenied;
    }
    if (model.Find(path) == nullptr) {
        return kRegNotFound;
    }
    model.EraseTree(path);
    return kRegSuccess;
}

long MoveInModel(HiveModel& model, const std::string& from, const std::string& to) {
    if (from.empty() || model.Find(from) == nullptr) {
        return kRegNotFound;
    }
    const std::string foldedFrom = FoldCase(from);
    const std::string foldedTo = FoldCase(to);
    // The comparison is case-folded: from "A\B" (folded "a\b"), a target of "a\b\C" starts with
    // "a\b\" and is refused as a move into the key's own subtree.
    if (to.empty() || foldedTo == foldedFrom ||
        foldedTo.compare(0, foldedFrom.size() + 1, foldedFrom + '\\') == 0) {
        return kRegInvalidParameter;
    }
    if (model.Find(to) != nullptr) {
        return kRegAlreadyExists;
    }
    // Every key that moves must stay within the limits in its new place.
    const std::string below = foldedFrom + '\\';
    for (const auto& [folded, key] : model.Keys()) {
        bool moves = folded == foldedFrom || folded.compare(0, below.size(), below) == 0;
        // Moving "A\B" to "X" turns "A\B\C" into "X\C". Each new path is checked before anything
        // moves, so a move either happens whole or not at all.
        if (moves && KeyPathProblem(to + key.path.substr(from.size()))) {
            return kRegInvalidParameter;
        }
    }
    model.Move(from, to);
    return kRegSuccess;
}

RegStamp StampOf(const HiveFile::Identity& identity) {
    // The stamp copies the file's device, inode, size and modification time, so a change in any of
    // them yields a different stamp.
    return RegStamp{static_cast<std::uint64_t>(identity.device),
                    static_cast<std::uint64_t>(identity.inode),
                    static_cast<std::int64_t>(identity.size),
                    static_cast<std::int64_t>(identity.modified.tv_sec),
                    static_cast<std::int64_t>(identity.modified.tv_nsec)};
}

// A value name is one line of the hive file: it may not break it.
bool StorableName(const std::string& name) {
    return name.find_first_of("\r\n") == std::string::npos;
}

// Sets a value in the key; false when it already held exactly that.
bool SetInKey(HiveKey& key, const RegValue& value) {
    // Returning false for an identical type and data lets callers report no change, so Modify is
    // not asked to write.
    HiveValue* stored = key.FindValue(value.name);
    if (stored == nullptr) {
        key.values.push_back(HiveValue{value.name, value.type, value.data});
    } else if (stored->type == value.type && stored->data == value.data) {
        return false;
    } else {
        stored->type = value.type;
        stored->data = value.data;
    }
    return true;
}

void CopyValues(const HiveKey& key, std::vector<RegValue>* values) {
    values->clear();
    for (const HiveValue& value : key.values) {
        values->push_back(RegValue{value.name, value.type, value.data});
    }
}

class ModelEdit final : public RegEdit {
  public:
    ModelEdit(HiveModel& model, std::string parent, RegStamp stamp)
        : model_(model), parent_(std::move(parent)), stamp_(stamp) {}

    bool KeyExists(const std::string& subkey) const override {
        return model_.Find(Join(parent_, subkey)) != nullptr;
    }

    long QueryValues(const std::string& subkey, std::vector<RegValue>* values) const override {
        const HiveKey* key = model_.Find(Join(parent_, subkey));
        if (key == nullptr) {
            return kRegNotFound;
        }
        CopyValues(*key, values);
        return kRegSuccess;
    }

    long DeleteKey(const std::string& subkey) override {
        return Note(DeleteFromModel(model_, Join(parent_, subkey)));
    }

    long DeleteTree(const std::string& subkey) override {
        return Note(DeleteTreeFromModel(model_, Join(parent_, subkey)));
    }

    long MoveKey(const std::string& from, const std::string& to) override {
        return Note(MoveInModel(model_, Join(parent_, from), Join(parent_, to)));
    }

    long SetValue(const std::string& subkey, const RegValue& value) override {
        std::string path = Join(parent_, subkey);
        bool existed = model_.Find(path) != nullptr;
        // Only a key this call would create has its path checked against the limits; an existing
        // key is already stored.
        if ((!existed && KeyPathProblem(path)) || !StorableName(value.name)) {
            return kRegInvalidParameter;
        }
        bool changed = SetInKey(model_.Create(path), value);
        modified_ = modified_ || changed || !existed;
        return kRegSuccess;
    }

    long DeleteValue(const std::string& subkey, const std::string& name) override {
        HiveKey* key = model_.Find(Join(parent_, subkey));
        if (key == nullptr) {
            return kRegNotFound;
        }
        for (auto it = key->values.begin(); it != key->values.end(); ++it) {
            // Names match case-insensitively through FoldCase, and only the first match is erased.
            if (FoldCase(it->name) == FoldCase(name)) {
                key->values.erase(it);
                return Note(kRegSuccess);
            }
        }
        return kRegNotFound;
    }

    RegStamp Stamp() const override { return stamp_; }

    bool Modified() const { return modified_; }

  private:
    long Note(long code) {
        // Any successful step marks the whole edit as modified, while failed steps leave the mark
        // as it was.
        modified_ = modified_ || code == kRegSuccess;
        return code;
    }

    HiveModel& model_;
    std::string parent_;
    RegStamp stamp_;
    bool modified_ = false;
};

long OpenOrCreate(RegHandle parent, const std::string& subkey, std::uint32_t access,
                  RegHandle* result, bool create) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    if (!store.Resolve(parent, &key)) {
        return kRegInvalidHandle;
    }
    std::string parentPath = key.path;
    key.path = Join(parentPath, subkey);
    key.access = access;
    long code;
    // Opening an existing key skips the path limits; a path that cannot exist is simply reported
    // as not found.
    if (create && KeyPathProblem(key.path)) {
        code = kRegInvalidParameter;
    } else if (create) {
        code = key.hive->Modify([&](HiveModel& model) -> HiveFile::Change {
            // A handle to a deleted key cannot create below it.
            if (model.Find(parentPath) == nullptr) {
                return {kRegKeyDeleted, false};
            }
            bool exists = model.Find(key.path) != nullptr;
            model.Create(key.path);
            // Creating a key that already exists succeeds with nothing to write.
            return {kRegSuccess, !exists};
        });
    } else {
        const HiveModel* model = nullptr;
        code = key.hive->Read(&model);
        // The parent is checked first, so a stale handle reports kRegKeyDeleted rather than a
        // missing subkey.
        if (code == kRegSuccess && model->Find(parentPath) == nullptr) {
            code = kRegKeyDeleted;
        } else if (code == kRegSuccess && model->Find(key.path) == nullptr) {
            code = kRegNotFound;
        }
    }
    if (code == kRegSuccess) {
        *result = store.Add(key);
    }
    return code;
}

// Runs use on the hive of a root just after reading it (the read's code is
// passed on).
long WithHive(RegHandle root, const std::function<long(HiveFile&, long)>& use) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    // Only roots are accepted here; an open key handle gets kRegInvalidHandle even though Resolve
    // would find it.
    if ((root != kHkeyLocalMachine && root != kHkeyCurrentUser) || !store.Resolve(root, &key)) {
        return kRegInvalidHandle;
    }
    const HiveModel* model = nullptr;
    // The read comes first, so the hive's problem, writability and identity reflect the latest
    // read; its result code is passed on to use.
    long code = key.hive->Read(&model);
    return use(*key.hive, code);
}

}  // namespace

long RegOpenKey(RegHandle parent, const std::string& subkey, std::uint32_t access,
                RegHandle* result) {
    return OpenOrCreate(parent, subkey, access, result, false);
}

long RegCreateKey(RegHandle parent, const std::string& subkey, std::uint32_t access,
                  RegHandle* result) {
    return OpenOrCreate(parent, subkey, access, result, true);
}

long RegCloseKey(RegHandle key) {
    // Roots are not in the handle table, so closing one succeeds without changing anything.
    if (key == kHkeyLocalMachine || key == kHkeyCurrentUser) {
        return kRegSuccess;
    }
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.Remove(key) ? kRegSuccess : kRegInvalidHandle;
}

long RegQueryValue(RegHandle handle, const std::string& name, std::uint32_t* type,
                   std::string* data) {
    return ReadKey(handle, [&](const HiveKey& key) -> long {
        const HiveValue* value = key.FindValue(name);
        if (value == nullptr) {
            return kRegNotFound;
        }
        *type = value->type;
        *data = value->data;
        return kRegSuccess;
    });
}

long RegSetValue(RegHandle handle, const std::string& name, std::uint32_t type,
                 const std::string& data) {
    // The name is rejected before the lock is taken or the hive is touched.
    if (!StorableName(name)) {
        return kRegInvalidParameter;
    }
    return ModifyKey(handle, [&](HiveKey& key) -> HiveFile::Change {
        return {kRegSuccess, SetInKey(key, RegValue{name, type, data})};
    });
}

long RegDeleteValue(RegHandle handle, const std::string& name) {
    return ModifyKey(handle, [&](HiveKey& key) -> HiveFile::Change {
        for (auto it = key.values.begin(); it != key.values.end(); ++it) {
            if (FoldCase(it->name) == FoldCase(name)) {
                key.values.erase(it);
                return {kRegSuccess, true};
            }
        }
        return {kRegNotFound, false};
    });
}

long RegDeleteKey(RegHandle parent, const std::string& subkey) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    if (!store.Resolve(parent, &key)) {
        return kRegInvalidHandle;
    }
    std::string path = Join(key.path, subkey);
    // The leaf delete runs as one hive change, and a failed delete asks for no write.
    return key.hive->Modify([&](HiveModel& model) -> HiveFile::Change {
        long code = DeleteFromModel(model, path);
        return {code, code == kRegSuccess};
    });
}

long RegDeleteTree(RegHandle parent, const std::string& subkey) {
    // Going through RegEditInOneChange gives this the write-access and deleted-parent checks of
    // that path.
    return RegEditInOneChange(parent, [&](RegEdit& edit) { return edit.DeleteTree(subkey); });
}

long RegQueryValues(RegHandle handle, std::vector<RegValue>* values) {
    return ReadKey(handle, [&](const HiveKey& key) -> long {
        CopyValues(key, values);
        return kRegSuccess;
    });
}

long RegEditInOneChange(RegHandle parent, const std::function<long(RegEdit&)>& edit) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    if (!store.Resolve(parent, &key)) {
        return kRegInvalidHandle;
    }
    if (!WantsWrite(key.access)) {
        return kRegAccessDenied;
    }
    return key.hive->Modify([&](HiveModel& model) -> HiveFile::Change {
        if (model.Find(key.path) == nullptr) {
            return {kRegKeyDeleted, false};
        }
        // The edit's Stamp is the hive identity read when the change begins, before any edit runs.
        ModelEdit changes(model, key.path, StampOf(key.hive->ReadIdentity()));
        long code = edit(changes);
        // A write is requested only when the edit succeeds and ModelEdit recorded a change.
        return {code, code == kRegSuccess && changes.Modified()};
    });
}

long RegHiveProblem(RegHandle root, std::string* problem) {
    return WithHive(root, [&](HiveFile& hive, long code) {
        *problem = code == kRegSuccess ? std::string() : hive.Problem();
        return code;
    });
}

long RegHiveWriteAccess(RegHandle root) {
    return WithHive(root, [](HiveFile& hive, long) {
        // The result depends only on Writable; the read's code is ignored.
        return hive.Writable() ? static_cast<long>(kRegSuccess) : kRegAccessDenied;
    });
}

long RegHiveStamp(RegHandle root, RegStamp* stamp) {
    return WithHive(root, [&](HiveFile& hive, long code) {
        *stamp = StampOf(hive.ReadIdentity());
        return code;
    });
}

RegSnapshot::RegSnapshot() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Each snapshot must be destroyed once to balance this count; the hives unfreeze only when the
    // count returns to zero.
    store.HoldSnapshot();
}

RegSnapshot::~RegSnapshot() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.ReleaseSnapshot();
}

}  // namespace platform
