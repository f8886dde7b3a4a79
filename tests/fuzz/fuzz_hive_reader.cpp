// The hive reader takes any bytes. A file it cannot read is never written
// over by the store; a file it reads is written back byte for byte when
// nothing changed, and with changes, reads back as the changed hive.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/registry_key.h"
#include "platform/hive_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

bool SameHive(const platform::HiveModel& a, const platform::HiveModel& b) {
    if (a.Keys().size() != b.Keys().size()) {
        return false;
    }
    for (auto left = a.Keys().begin(), right = b.Keys().begin(); left != a.Keys().end();
         ++left, ++right) {
        if (left->first != right->first ||
            left->second.values.size() != right->second.values.size()) {
            return false;
        }
        for (std::size_t i = 0; i < left->second.values.size(); ++i) {
            const platform::HiveValue& x = left->second.values[i];
            const platform::HiveValue& y = right->second.values[i];
            if (x.name != y.name || x.type != y.type || x.data != y.data) {
                return false;
            }
        }
    }
    return true;
}

// Replaces the machine hive with bytes through a new file, so that the
// store sees a file of another identity each time.
std::string PlaceHive(std::string_view bytes) {
    const std::string hive = MachineDirectory() + "/machine.reg";
    const std::string fresh = hive + ".fuzz";
    FILE* file = std::fopen(fresh.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0 || std::rename(fresh.c_str(), hive.c_str()) != 0) {
        std::abort();
    }
    return hive;
}

std::string ReadBack(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    char block[4096];
    for (std::size_t count;
         file != nullptr && (count = std::fread(block, 1, sizeof block, file)) > 0;) {
        text.append(block, count);
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    return text;
}

// What cannot be read is refused by every write, and the file stays.
void CheckNeverWrittenOver(std::string_view bytes) {
    const std::string hive = PlaceHive(bytes);
    RegistryKey key;
    if (key.Create(platform::kHkeyLocalMachine, "Software\\Fuzz") != platform::kRegBadDb ||
        platform::RegSetValue(platform::kHkeyLocalMachine, "Fuzz", platform::kRegSz,
                              std::string("x\0", 2)) != platform::kRegBadDb ||
        ReadBack(hive) != bytes) {
        __builtin_trap();
    }
}

void SetValue(platform::HiveKey& key, platform::HiveValue value) {
    if (platform::HiveValue* stored = key.FindValue(value.name)) {
        *stored = std::move(value);
    } else {
        key.values.push_back(std::move(value));
    }
}

// Whether the key at from, and every key below it, fits below to.
bool FitsBelow(const platform::HiveModel& model, const std::string& from, const std::string& to) {
    const std::string folded = platform::FoldCase(from);
    const std::string foldedTo = platform::FoldCase(to);
    if (model.Find(to) != nullptr || foldedTo == folded || foldedTo.rfind(folded + "\\", 0) == 0) {
        return false;
    }
    for (const auto& [path, key] : model.Keys()) {
        if ((path == folded || path.rfind(folded + "\\", 0) == 0) &&
            platform::KeyPathProblem(to + key.path.substr(from.size()))) {
            return false;
        }
    }
    return true;
}

// A few changes of every kind: a value set, one changed, a key moved with
// what lies below it, a key made.
void Change(platform::HiveModel& model) {
    SetValue(model.Create(""), {"Fuzz", 1, std::string("set\0", 4)});
    for (auto& [folded, key] : model.Keys()) {
        if (!key.values.empty()) {
            key.values.front().data += "!";
            break;
        }
    }
    for (const auto& [folded, key] : model.Keys()) {
        if (!folded.empty()) {
            const std::string from = key.path;
            if (FitsBelow(model, from, "Fuzzed\\Moved")) {
                model.Move(from, "Fuzzed\\Moved");
            }
            break;
        }
    }
    SetValue(model.Create("Software\\Fuzz"), {"", 4, std::string("\1\0\0\0", 4)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::ParsedHive parsed = platform::ParseHive(bytes, kRoot);
    if (parsed.problem) {
        CheckNeverWrittenOver(bytes);
        return 0;
    }
    const std::string written = platform::SerializeHive(parsed.model, parsed.layout, kRoot);
    const bool sixteenBit = bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff";
    if (parsed.layout.header != platform::HiveLayout::kNoHeader &&
        parsed.layout.valuesAsTheyStood && !sixteenBit && written != bytes) {
        __builtin_trap();  // nothing changed, yet a line did
    }
    platform::ParsedHive again = platform::ParseHive(written, kRoot);
    if (again.problem || !SameHive(again.model, parsed.model)) {
        __builtin_trap();
    }
    platform::HiveModel changed = parsed.model;
    Change(changed);
    platform::ParsedHive reread =
        platform::ParseHive(platform::SerializeHive(changed, parsed.layout, kRoot), kRoot);
    if (reread.problem || !SameHive(reread.model, changed)) {
        __builtin_trap();
    }
    return 0;
}
