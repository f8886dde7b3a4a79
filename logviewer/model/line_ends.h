#pragma once

#include <cstddef>
#include <string_view>

// The line ends of a block of text: a line ends with CR LF, with LF, or with
// CR alone (files written with the old line ends of another system). Each
// kind of byte is searched for once over the whole block, so a block of
// millions of lines of one kind costs two passes of memchr, not one a line.
class LineEnds {
  public:
    explicit LineEnds(std::string_view text) : text_(text) {}

    struct End {
        std::size_t at;      // the first byte of the line end
        std::size_t length;  // 1 or 2
    };

    // The first line end at or after `from`; at == npos when there is none.
    // A CR that is the last byte of the block counts as a line end of its
    // own: whether an LF follows it is for the next block to tell.
    End Next(std::size_t from);

  private:
    std::size_t Find(char byte, std::size_t from, std::size_t& cache);

    std::string_view text_;
    // Where the next CR and LF were found (npos: none left), and from where.
    std::size_t nextCr_ = 0;
    std::size_t nextLf_ = 0;
    std::size_t crFrom_ = std::string_view::npos;
    std::size_t lfFrom_ = std::string_view::npos;
};
