/*
 * Reads and discards the rest of a message, piece by piece, until the source reports its end or a
 * failure.
 */
#include "collector/relay/message_stream.h"

bool MessageStream::SkipRest() {
    std::string piece;
    for (;;) {
        switch (NextPiece(piece)) {
            case Read::kFailed:
                return false;
            case Read::kEnd:
                return true;
            default:
                break;
        }
    }
}
