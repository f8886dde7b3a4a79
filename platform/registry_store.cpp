#include "platform/registry_store.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/config_directory.h"
#include "platform/hive_file.h"

namespace platform {

namespace {

struct OpenKey {
    HiveFile* hive;
    std::string path;  // normalised, below the root
    std::uint32_t access;
};

// Everything below is shared by all threads of the process and guarded by
// one mutex; the hive files guard themselves against other processes.
class Store {
  public:
    std::mutex mutex;

    // Resolves a root or open handle to its hive and key path.
    bool Resolve(RegHandle handle, OpenKey* key) {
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
        RegHandle handle = nextHandle_++;
        handles_.emplace(handle, key);
        return handle;
    }

    bool Remove(RegHandle handle) { return handles_.erase(handle) == 1; }

    void HoldSnapshot() {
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
        std::string path = ConfigDirectory() + (machine ? "/machine.reg" : "/user.reg");
        auto it = hives_.find(path);
        if (it == hives_.end()) {
            auto hive = std::make_unique<HiveFile>(
                path, machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
            hive->Freeze(snapshots_ > 0);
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
    if (model.HasSubkeys(path)) {
        return kRegAccessDenied;
    }
    model.Erase(path);
    return kRegSuccess;
}

// Sets a value in the key; false when it already held exactly that.
bool SetInKey(HiveKey& key, const RegValue& value) {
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

class ModelEdit final : public RegEdit {
  public:
    ModelEdit(HiveModel& model, std::string parent) : model_(model), parent_(std::move(parent)) {}

    bool KeyExists(const std::string& subkey) const override {
        return model_.Find(Join(parent_, subkey)) != nullptr;
    }

    long DeleteKey(const std::string& subkey) override {
        long code = DeleteFromModel(model_, Join(parent_, subkey));
        modified_ = modified_ || code == kRegSuccess;
        return code;
    }

    long SetValue(const std::string& subkey, const RegValue& value) override {
        std::string path = Join(parent_, subkey);
        bool existed = model_.Find(path) != nullptr;
        bool changed = SetInKey(model_.Create(path), value);
        modified_ = modified_ || changed || !existed;
        return kRegSuccess;
    }

    bool Modified() const { return modified_; }

  private:
    HiveModel& model_;
    std::string parent_;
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
    if (WantsWrite(access) && !key.hive->Writable()) {
        return kRegAccessDenied;
    }
    std::string parentPath = key.path;
    key.path = Join(parentPath, subkey);
    key.access = access;
    long code;
    if (create) {
        code = key.hive->Modify([&](HiveModel& model) -> HiveFile::Change {
            if (model.Find(parentPath) == nullptr) {
                return {kRegKeyDeleted, false};
            }
            bool exists = model.Find(key.path) != nullptr;
            model.Create(key.path);
            return {kRegSuccess, !exists};
        });
    } else {
        const HiveModel* model = nullptr;
        code = key.hive->Read(&model);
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
    if (!key.hive->Writable()) {
        return kRegAccessDenied;
    }
    std::string path = Join(key.path, subkey);
    return key.hive->Modify([&](HiveModel& model) -> HiveFile::Change {
        long code = DeleteFromModel(model, path);
        return {code, code == kRegSuccess};
    });
}

long RegQueryValues(RegHandle handle, std::vector<RegValue>* values) {
    return ReadKey(handle, [&](const HiveKey& key) -> long {
        values->clear();
        for (const HiveValue& value : key.values) {
            values->push_back(RegValue{value.name, value.type, value.data});
        }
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
    if (!WantsWrite(key.access) || !key.hive->Writable()) {
        return kRegAccessDenied;
    }
    return key.hive->Modify([&](HiveModel& model) -> HiveFile::Change {
        if (model.Find(key.path) == nullptr) {
            return {kRegKeyDeleted, false};
        }
        ModelEdit changes(model, key.path);
        long code = edit(changes);
        return {code, code == kRegSuccess && changes.Modified()};
    });
}

RegSnapshot::RegSnapshot() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.HoldSnapshot();
}

RegSnapshot::~RegSnapshot() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.ReleaseSnapshot();
}

}  // namespace platform
