#include "logviewer/model/line_index.h"

#include <algorithm>

void LineIndex::Clear() {
    blocks_.clear();
    count_ = 0;
}

void LineIndex::Append(std::uint64_t offset) {
    const std::size_t slot = count_ & (kBlockLines - 1);
    if (slot == 0) {
        blocks_.push_back({offset, std::make_unique<std::uint32_t[]>(kBlockLines), {}});
    }
    Block& block = blocks_.back();
    std::uint64_t base = block.rebases.empty() ? block.base : block.rebases.back().second;
    if (offset - base >= kFarAway) {
        block.rebases.emplace_back(static_cast<std::uint32_t>(slot), offset);
        base = offset;
    }
    block.distances[slot] = static_cast<std::uint32_t>(offset - base);
    ++count_;
}

std::uint64_t LineIndex::Offset(std::size_t line) const {
    const Block& block = blocks_[line >> kBlockShift];
    const std::uint32_t slot = static_cast<std::uint32_t>(line & (kBlockLines - 1));
    std::uint64_t base = block.base;
    if (!block.rebases.empty()) {
        auto later = std::upper_bound(
            block.rebases.begin(), block.rebases.end(), slot,
            [](std::uint32_t value, const auto& rebase) { return value < rebase.first; });
        if (later != block.rebases.begin()) {
            base = std::prev(later)->second;
        }
    }
    return base + block.distances[slot];
}

std::size_t LineIndex::BytesUsed() const {
    std::size_t bytes = blocks_.capacity() * sizeof(Block);
    for (const Block& block : blocks_) {
        bytes += kBlockLines * sizeof(std::uint32_t) +
                 block.rebases.capacity() * sizeof(block.rebases[0]);
    }
    return bytes;
}
