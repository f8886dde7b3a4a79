/*
 * Keeps a hive's keys in an ordered map from case-folded path to key, with the root under the
 * empty path from construction on. Lookups fold case but do not normalise, so callers pass paths
 * already cleaned by NormaliseKeyPath. Create builds any missing ancestors, and Move re-keys a
 * subtree while each moved key keeps its other fields. A key's subkeys are found by scanning from
 * its folded path for entries that begin with that path plus a backslash.
 */
#include "platform/hive_format.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

bool EqualFolded(std::string_view a, std::string_view b) {
    return FoldCase(a) == FoldCase(b);
}

}  // namespace

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// Drops empty parts, so leading, trailing and doubled backslashes vanish: "\A\\B\" gives "A\B",
// and a path of only backslashes gives the empty root path.
std::string NormaliseKeyPath(std::string_view path) {
    std::string result;
    while (!path.empty()) {
        std::size_t slash = path.find('\\');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            if (!result.empty()) {
                result.push_back('\\');
            }
            result += part;
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return result;
}

HiveValue* HiveKey::FindValue(std::string_view name) {
    for (HiveValue& value : values) {
        if (EqualFolded(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

const HiveValue* HiveKey::FindValue(std::string_view name) const {
    return const_cast<HiveKey*>(this)->FindValue(name);
}

// Create reaches the root with at(), and Erase and EraseTree refuse the empty path, so this entry
// stays.
HiveModel::HiveModel() {
    keys_.emplace(std::string(), HiveKey{});
}

HiveKey* HiveModel::Find(std::string_view path) {
    auto it = keys_.find(FoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

const HiveKey* HiveModel::Find(std::string_view path) const {
    auto it = keys_.find(FoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

// Inserts each missing prefix that ends at a backslash, so "A\B" yields "a" and "a\b"; searching
// from end+1 steps past the backslash just found. An existing key keeps its stored path, so the
// casing it was first created with wins, and an empty path returns the root.
HiveKey& HiveModel::Create(std::string_view path) {
    std::size_t end = 0;
    HiveKey* key = &keys_.at(std::string());
    while (end < path.size()) {
        end = path.find('\\', end + 1);
        end = end == std::string_view::npos ? path.size() : end;
        std::string_view prefix = path.substr(0, end);
        auto [it, inserted] = keys_.try_emplace(FoldCase(prefix), HiveKey{});
        if (inserted) {
            it->second.path = std::string(prefix);
        }
        key = &it->second;
    }
    return *key;
}

// Keys under a path begin with it plus a backslash and sit together in the ordered map, so the
// first key at or after that prefix decides. For the root, any second key counts.
bool HiveModel::HasSubkeys(std::string_view path) const {
    if (path.empty()) {
        return keys_.size() > 1;
    }
    std::string prefix = FoldCase(path) + '\\';
    auto it = keys_.lower_bound(prefix);
    return it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

void HiveModel::Erase(std::string_view path) {
    if (!path.empty()) {
        keys_.erase(FoldCase(path));
    }
}

// Erases the key, then the keys right after it in map order while they begin with its folded path
// plus a backslash.
void HiveModel::EraseTree(std::string_view path) {
    if (path.empty()) {
        return;
    }
    std::string folded = FoldCase(path);
    auto it = keys_.find(folded);
    if (it == keys_.end()) {
        return;
    }
    folded.push_back('\\');
    it = keys_.erase(it);
    while (it != keys_.end() && it->first.compare(0, folded.size(), folded) == 0) {
        it = keys_.erase(it);
    }
}

// Moving "A\B" to "X" turns "A\B\C" into "X\C". Create(to) supplies the target's ancestors, and
// the moved key then replaces whatever entry it left at to. Nothing is created when from names no
// key.
void HiveModel::Move(std::string_view from, std::string_view to) {
    std::string folded = FoldCase(from);
    std::string below = folded + '\\';
    std::vector<HiveKey> moving;
    for (auto it = keys_.lower_bound(folded); it != keys_.end();) {
        if (it->first != folded && it->first.compare(0, below.size(), below) != 0) {
            // Keys that merely share the name's beginning ("a b" after "a")
            // sort between a key and its children, so look on.
            if (it->first.compare(0, folded.size(), folded) == 0) {
                ++it;
                continue;
            }
            break;
        }
        moving.push_back(std::move(it->second));
        it = keys_.erase(it);
    }
    if (moving.empty()) {
        return;
    }
    Create(to);
    for (HiveKey& key : moving) {
        key.path = std::string(to) + key.path.substr(from.size());
        keys_[FoldCase(key.path)] = std::move(key);
    }
}

// Reports the first problem among the names, in order. An empty path is the root and passes.
std::optional<std::string> KeyPathProblem(std::string_view path) {
    std::size_t depth = 0;
    while (!path.empty()) {
        std::size_t slash = path.find('\\');
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (path.substr(0, slash).find_first_of("\r\n") != std::string_view::npos) {
            return std::string("a key name holds a line break");
        }
        if (slash > kMaxKeyNameLength) {
            return "a key name is longer than " + std::to_string(kMaxKeyNameLength) + " characters";
        }
        if (++depth > kMaxKeyDepth) {
            return "the key lies more than " + std::to_string(kMaxKeyDepth) + " levels deep";
        }
        path.remove_prefix(std::min(path.size(), slash + 1));
    }
    return std::nullopt;
}

}  // namespace platform
