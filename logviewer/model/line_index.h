#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The start offset of every line of a file, in about two and a half bytes a
// line: lines come in blocks of 64 that share one 64-bit base, and each line
// keeps its distance from that base in as few bytes as its block needs (2,
// 4 or 8). A block is packed once it is full; the lines of the last one wait
// unpacked. Lookup is constant-time; files beyond 4 GiB work.
class LineIndex {
  public:
    void Clear();
    void Append(std::uint64_t offset);

    std::size_t Count() const { return count_; }
    std::uint64_t Offset(std::size_t line) const;

    // What the index holds, for the memory goal.
    std::size_t BytesUsed() const;

  private:
    static constexpr std::size_t kBlockShift = 6;
    static constexpr std::size_t kBlockLines = std::size_t{1} << kBlockShift;
    // Chunks grow from a page to a megabyte: a small file costs little, a
    // large one wastes at most part of its last megabyte.
    static constexpr std::size_t kFirstChunkBytes = std::size_t{1} << 12;
    static constexpr std::size_t kLargestChunkBytes = std::size_t{1} << 20;

    struct Block {
        std::uint64_t base;
        const unsigned char* distances;  // in a chunk
        std::uint32_t width;             // bytes a distance
    };

    void Pack();
    unsigned char* Room(std::size_t bytes);

    std::vector<Block> blocks_;
    // The packed distances, in chunks that never move.
    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    std::size_t chunkBytes_ = 0;  // the size of the last chunk
    std::size_t chunkUsed_ = 0;
    std::size_t allocated_ = 0;
    std::uint64_t pending_[kBlockLines];  // the last block's offsets, not yet packed
    std::size_t count_ = 0;
};
