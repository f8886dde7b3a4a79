#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The start offset of every line of a file, in about four bytes a line:
// lines come in blocks of 4096 that share one 64-bit base, and each line
// keeps its 32-bit distance from that base. A line more than 4 GiB past the
// base (only lines of a megabyte on average get there) starts a new base
// within its block. Lookup is constant-time; files beyond 4 GiB work.
class LineIndex {
  public:
    void Clear();
    void Append(std::uint64_t offset);

    std::size_t Count() const { return count_; }
    std::uint64_t Offset(std::size_t line) const;

    // What the index holds, for the memory goal.
    std::size_t BytesUsed() const;

  private:
    static constexpr std::size_t kBlockShift = 12;
    static constexpr std::size_t kBlockLines = std::size_t{1} << kBlockShift;
    static constexpr std::uint64_t kFarAway = std::uint64_t{1} << 32;

    // Fixed-size blocks: the index never holds more than one block of
    // spare room, however it grew.
    struct Block {
        std::uint64_t base;
        std::unique_ptr<std::uint32_t[]> distances;
        // (first slot, base) of each later base in the block; almost always none.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> rebases;
    };

    std::vector<Block> blocks_;
    std::size_t count_ = 0;
};
