// Line reading over any byte stream, through buffers of any size: every call
// stores at most size - 1 characters, the pieces joined (with CR LF after
// each complete one) give back the input exactly, a CR LF is never split
// between two pieces, and the stream ends with the peer's close (10057).
#include <cstring>
#include <string>
#include <vector>

#include "net/win_socket.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kLargestInput) {
        return 0;
    }
    const std::size_t lineSize = 2 + data[0] % 64;  // small buffers reach the edges
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    SocketFeed feed(data + 1, size - 1);
    WinSocket stream(feed.Reader());
    std::vector<char> buffer(lineSize + 1, '#');
    std::string joined;
    try {
        for (;;) {
            bool complete = false;
            std::size_t length = stream.ReadLine(buffer.data(), lineSize, complete);
            if (length > lineSize - 1 || buffer[length] != '\0' || buffer[lineSize] != '#') {
                __builtin_trap();
            }
            joined.append(buffer.data(), length);
            if (!complete && length > 0 && buffer[length - 1] == '\r' &&
                input.compare(joined.size(), 1, "\n") == 0) {
                __builtin_trap();  // the CR of a CR LF left at the end of a piece
            }
            if (complete) {
                joined += "\r\n";
            }
            if (input.compare(0, joined.size(), joined) != 0) {
                __builtin_trap();
            }
        }
    } catch (int error) {
        if (error != 10057) {
            __builtin_trap();
        }
    }
    // What was never returned is the unfinished last line: no line end in it,
    // and short enough that no full buffer was held back.
    const std::string rest = input.substr(joined.size());
    if (rest.find("\r\n") != std::string::npos || rest.size() > lineSize - 1) {
        __builtin_trap();
    }
    return 0;
}
