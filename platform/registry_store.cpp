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

  private:
    HiveFile& HiveFor(RegHandle root) {
        bool machine = root == kHkeyLocalMachine;
        std::string path = ConfigDirectory() + (machine ? "/machine.reg" : "/user.reg");
        auto it = hives_.find(path);
        if (it == hives_.end()) {
            auto hive = std::make_unique<HiveFile>(
                path, machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
            it = hives_.emplace(path, std::move(hive)).first;
        }
        return *it->second;
    }

    std::map<std::string, std::unique_ptr<HiveFile>> hives_;
    std::map<RegHandle, OpenKey> handles_;
    RegHandle nextHandle_ = 1;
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

// Shared preamble of the calls that work on one key's values: resolves the
// handle and reads the hive, checking that the key still exists.
long FindKey(Store& store, RegHandle handle, OpenKey* key, const HiveModel** model) {
    if (!store.Resolve(handle, key)) {
        return kRegInvalidHandle;
    }
    long code = key->hive->Read(model);
    if (code != kRegSuccess) {
        return code;
    }
    return (*model)->Find(key->path) != nullptr ? kRegSuccess : kRegKeyDeleted;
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
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    OpenKey key;
    const HiveModel* model = nullptr;
    long code = FindKey(store, handle, &key, &model);
    if (code != kRegSuccess) {
        return code;
    }
    const HiveValue* value = model->Find(key.path)->FindValue(name);
    if (value == nullptr) {
        return kRegNotFound;
    }
    *type = value->type;
    *data = value->data;
    return kRegSuccess;
}

long RegSetValue(RegHandle handle, const std::string& name, std::uint32_t type,
                 const std::string& data) {
    return ModifyKey(handle, [&](HiveKey& key) -> HiveFile::Change {
        HiveValue* value = key.FindValue(name);
        if (value == nullptr) {
            key.values.push_back(HiveValue{name, type, data});
        } else if (value->type == type && value->data == data) {
            return {kRegSuccess, false};
        } else {
            value->type = type;
            value->data = data;
        }
        return {kRegSuccess, true};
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
        if (path.empty()) {
            return {kRegAccessDenied, false};  // a root cannot be deleted
        }
        if (model.Find(path) == nullptr) {
            return {kRegNotFound, false};
        }
        if (model.HasSubkeys(path)) {
            return {kRegAccessDenied, false};
        }
        model.Erase(path);
        return {kRegSuccess, true};
    });
}

}  // namespace platform
