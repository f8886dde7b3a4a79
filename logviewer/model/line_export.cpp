/*
 * Streams bytes from a reader to a sink at most one block at a time: a whole range, or a single
 * line up to and including its line end, however many blocks it spans. A sink that refuses a piece
 * ends either function with false.
 */
#include "logviewer/model/line_export.h"

#include <algorithm>

bool ExportRange(const ExportReader& read, std::uint64_t from, std::uint64_t to,
                 const ExportSink& sink) {
    while (from < to) {
        const std::string block = read(from, std::min<std::uint64_t>(to, from + kExportBlock));
        if (block.empty() || !sink(block)) {
            return false;
        }
        from += block.size();
    }
    return true;
}

bool ExportLine(const ExportReader& read, std::uint64_t start, const ExportSink& sink) {
    for (;;) {
        const std::string block = read(start, start + kExportBlock);
        if (block.empty()) {
            return true;  // the file ends without a line end
        }
        const std::size_t end = block.find_first_of("\r\n");
        if (end == std::string::npos) {
            if (!sink(block)) {
                return false;
            }
            start += block.size();
            continue;
        }
        if (block[end] == '\n') {
            return sink(std::string_view(block).substr(0, end + 1));
        }
        // A CR: its LF may be the next byte, even in the next block.
        const std::string next = end + 1 < block.size() ? block.substr(end + 1, 1)
                                                        : read(start + end + 1, start + end + 2);
        // The CR goes first, then the LF only when it follows, so a CR alone ends the line by
        // itself.
        return sink(std::string_view(block).substr(0, end + 1)) && (next != "\n" || sink(next));
    }
}

ExportSink GatherAtMost(std::string& text, std::size_t limit) {
    return [&text, limit](std::string_view piece) {
        // A piece that would pass the limit is refused whole, not cut; text is captured by
        // reference and must outlive the sink.
        if (text.size() + piece.size() > limit) {
            return false;
        }
        text.append(piece);
        return true;
    };
}
