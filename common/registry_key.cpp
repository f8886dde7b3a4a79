/*
 * Wraps one registry handle: Open and Create pass the new handle through Adopt, which replaces and
 * closes the held one only on success, and the destructor closes whatever is still held. Reads
 * fetch the raw bytes and type with RegQueryValue and convert them, writing the target and the
 * optional type only on success. Writes build the stored form with StringValue, DwordValue or
 * StringListValue and hand it to Write, so the same builders serve changes gathered into one
 * batch.
 */
#include "common/registry_key.h"

#include <cstring>

RegistryKey::~RegistryKey() {
    if (key_ != 0) {
        platform::RegCloseKey(key_);
    }
}

long RegistryKey::Adopt(long code, platform::RegHandle opened) {
    if (code == platform::kRegSuccess) {
        // On failure the old key stays open and held, so a failed Open leaves the earlier key
        // usable.
        if (key_ != 0) {
            platform::RegCloseKey(key_);
        }
        key_ = opened;
    }
    return code;
}

long RegistryKey::Open(platform::RegHandle root, const std::string& path, std::uint32_t access) {
    platform::RegHandle opened = 0;
    long code = platform::RegOpenKey(root, path, access, &opened);
    return Adopt(code, opened);
}

long RegistryKey::Create(platform::RegHandle root, const std::string& path, std::uint32_t access) {
    platform::RegHandle opened = 0;
    long code = platform::RegCreateKey(root, path, access, &opened);
    return Adopt(code, opened);
}

long RegistryKey::Close() {
    long code = platform::RegCloseKey(key_);
    // On failure the handle stays held, and the destructor closes it again.
    if (code == platform::kRegSuccess) {
        key_ = 0;
    }
    return code;
}

long RegistryKey::ReadString(const std::string& name, std::string& target, std::uint32_t* type) {
    std::uint32_t storedType = 0;
    std::string data;
    long code = platform::RegQueryValue(key_, name, &storedType, &data);
    if (code != platform::kRegSuccess) {
        return code;
    }
    // The stored terminating zero is not part of the text, whatever the type.
    if (!data.empty()) {
        data.pop_back();
    }
    target = std::move(data);
    if (type != nullptr) {
        *type = storedType;
    }
    return code;
}

long RegistryKey::ReadDword(const std::string& name, std::uint32_t& target, std::uint32_t* type) {
    std::uint32_t storedType = 0;
    std::string data;
    long code = platform::RegQueryValue(key_, name, &storedType, &data);
    if (code != platform::kRegSuccess) {
        return code;
    }
    // More than 4 bytes is refused with kRegMoreData, and the target keeps its preset value.
    if (data.size() > sizeof target) {
        return platform::kRegMoreData;
    }
    // Shorter data fills only the low bytes of the target, as a 4-byte read
    // buffer would.
    std::memcpy(&target, data.data(), data.size());
    if (type != nullptr) {
        *type = storedType;
    }
    return code;
}

long RegistryKey::ReadStringList(const std::string& name, std::vector<std::string>& target,
                                 std::uint32_t* type) {
    target.clear();
    std::uint32_t storedType = 0;
    std::string data;
    long code = platform::RegQueryValue(key_, name, &storedType, &data);
    if (code != platform::kRegSuccess) {
        return code;
    }
    std::size_t start = 0;
    // Stops at the end of the data or at an empty entry: "a\0bc\0\0" gives {"a", "bc"}, and a
    // stored "\0\0" gives an empty list.
    while (start < data.size() && data[start] != '\0') {
        std::size_t end = data.find('\0', start);
        // A last string without its zero runs to the end of the data.
        end = end == std::string::npos ? data.size() : end;
        target.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    if (type != nullptr) {
        *type = storedType;
    }
    return code;
}

long RegistryKey::WriteString(const std::string& name, const std::string& text) {
    return Write(StringValue(name, text));
}

long RegistryKey::WriteDword(const std::string& name, std::uint32_t value) {
    return Write(DwordValue(name, value));
}

long RegistryKey::WriteStringList(const std::string& name, const std::vector<std::string>& list) {
    return Write(StringListValue(name, list));
}

long RegistryKey::Write(const platform::RegValue& value) {
    return platform::RegSetValue(key_, value.name, value.type, value.data);
}

platform::RegValue StringValue(const std::string& name, const std::string& text) {
    // Adds the terminating zero that ReadString strips again.
    return {name, platform::kRegSz, text + '\0'};
}

platform::RegValue DwordValue(const std::string& name, std::uint32_t value) {
    std::string data(sizeof value, '\0');
    // Four bytes in host byte order, the layout ReadDword copies back.
    std::memcpy(data.data(), &value, sizeof value);
    return {name, platform::kRegDword, data};
}

platform::RegValue StringListValue(const std::string& name, const std::vector<std::string>& list) {
    std::string data;
    for (const std::string& member : list) {
        data += member;
        data.push_back('\0');
    }
    // The zero that ends the list: {"a", "b"} is stored as "a\0b\0\0".
    data.push_back('\0');
    if (list.empty()) {
        data.push_back('\0');  // an empty list is stored as two zero bytes
    }
    return {name, platform::kRegMultiSz, data};
}
