/*
 * Stores line start offsets in blocks of 64: Append fills pending_, and Pack moves each full block
 * into chunk memory handed out by Room, as distances from the block's first offset. Offsets are
 * expected in rising order, since Pack takes a block's last offset as its largest distance. Offset
 * reads a packed distance back, or the pending slot for the last, unfilled block.
 */
#include "logviewer/model/line_index.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t WidthFor(std::uint64_t largest) {
    if (largest <= 0xffff) {
        return 2;
    }
    return largest <= 0xffffffffu ? 4 : 8;
}

// memcpy is used because a distance may sit at any byte position in a chunk; values are in native
// byte order.
std::uint64_t ReadDistance(const unsigned char* at, std::uint32_t width) {
    switch (width) {
        case 2: {
            std::uint16_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        case 4: {
            std::uint32_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        default: {
            std::uint64_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
    }
}

void WriteDistance(unsigned char* at, std::uint32_t width, std::uint64_t distance) {
    if (width == 2) {
        const auto value = static_cast<std::uint16_t>(distance);
        std::memcpy(at, &value, sizeof value);
    } else if (width == 4) {
        const auto value = static_cast<std::uint32_t>(distance);
        std::memcpy(at, &value, sizeof value);
    } else {
        std::memcpy(at, &distance, sizeof distance);
    }
}

}  // namespace

void LineIndex::Clear() {
    blocks_.clear();
    chunks_.clear();
    chunkBytes_ = 0;
    chunkUsed_ = 0;
    allocated_ = 0;
    count_ = 0;
}

void LineIndex::Append(std::uint64_t offset) {
    // count_ modulo 64 is the slot; when count_ reaches a multiple of 64, the block is full and
    // gets packed.
    pending_[count_ & (kBlockLines - 1)] = offset;
    ++count_;
    if ((count_ & (kBlockLines - 1)) == 0) {
        Pack();
    }
}

unsigned char* LineIndex::Room(std::size_t bytes) {
    // Each new chunk doubles the last one, from 4 KiB up to 1 MiB, and whatever the old chunk had
    // left stays unused. A block needs at most 512 bytes, so it always fits in a new chunk.
    if (chunkUsed_ + bytes > chunkBytes_) {
        chunkBytes_ =
            chunkBytes_ == 0 ? kFirstChunkBytes : std::min(chunkBytes_ * 2, kLargestChunkBytes);
        chunks_.push_back(std::make_unique<unsigned char[]>(chunkBytes_));
        allocated_ += chunkBytes_;
        chunkUsed_ = 0;
    }
    unsigned char* room = chunks_.back().get() + chunkUsed_;
    chunkUsed_ += bytes;
    return room;
}

void LineIndex::Pack() {
    const std::uint64_t base = pending_[0];
    // Offsets 1000 to 71000 give a largest distance of 70000, which is above 0xffff, so each line
    // takes 4 bytes.
    const std::uint32_t width = WidthFor(pending_[kBlockLines - 1] - base);
    unsigned char* distances = Room(kBlockLines * width);
    for (std::size_t slot = 0; slot < kBlockLines; ++slot) {
        WriteDistance(distances + slot * width, width, pending_[slot] - base);
    }
    blocks_.push_back({base, distances, width});
}

std::uint64_t LineIndex::Offset(std::size_t line) const {
    const std::size_t block = line >> kBlockShift;
    const std::size_t slot = line & (kBlockLines - 1);
    // Lines past the last packed block are in pending_; line must be below Count().
    if (block == blocks_.size()) {
        return pending_[slot];
    }
    const Block& packed = blocks_[block];
    return packed.base + ReadDistance(packed.distances + slot * packed.width, packed.width);
}

std::size_t LineIndex::BytesUsed() const {
    return sizeof(*this) + blocks_.capacity() * sizeof(Block) + allocated_ +
           chunks_.capacity() * sizeof(chunks_[0]);
}
