/*
 * Finds the suite's version record in a 64-bit little-endian ELF file by reading the file header,
 * then the section header table, then the section-name table. It returns the first section with
 * the stamp's name, room for a whole stamp and the right signature. A short read, another ELF
 * class or a malformed table gives nothing.
 */
#include "platform/version_stamp.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace platform {

namespace {

// Seeks, then reads count raw objects of T; false when the stream's fail state shows either step
// fell short.
template <typename T>
bool ReadAt(std::ifstream& file, std::uint64_t offset, T* target, std::size_t count = 1) {
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(target), static_cast<std::streamsize>(sizeof(T) * count));
    return static_cast<bool>(file);
}

// The entry size must match so the table reads as an array of Elf64_Shdr; the index test also
// rejects e_shnum 0, so sections[e_shstrndx] exists.
bool IsOwnElfClass(const Elf64_Ehdr& header) {
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           header.e_shentsize == sizeof(Elf64_Shdr) && header.e_shstrndx < header.e_shnum;
}

}  // namespace

std::optional<VersionStamp> ReadVersionStamp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file || !ReadAt(file, 0, &header) || !IsOwnElfClass(header)) {
        return std::nullopt;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(file, header.e_shoff, sections.data(), sections.size())) {
        return std::nullopt;
    }
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    std::string nameTable(names.sh_size, '\0');
    if (names.sh_size > (1u << 20) ||
        !ReadAt(file, names.sh_offset, nameTable.data(), nameTable.size())) {
        return std::nullopt;
    }
    for (const Elf64_Shdr& section : sections) {
        // The bounds test and the terminator c_str() guarantees keep strcmp inside nameTable.
        if (section.sh_name >= nameTable.size() || section.sh_size < sizeof(VersionStamp) ||
            std::strcmp(nameTable.c_str() + section.sh_name, kVersionStampSection) != 0) {
            continue;
        }
        VersionStamp stamp{};
        if (ReadAt(file, section.sh_offset, &stamp) && stamp.signature == kVersionStampSignature) {
            return stamp;
        }
    }
    return std::nullopt;
}

}  // namespace platform
