#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "oauth2/oauth2_status.h"

// What the browser was sent back with at the end of a sign-in: a code, or
// an error, and the state given with the request.
struct RedirectAnswer {
    std::string code;
    std::string state;
    std::string error;
    std::string errorDescription;
};

// Reads the address the browser was sent to (the whole address, or its
// part from "?"): true when it holds a code or an error.
bool ReadRedirectAddress(std::string_view address, RedirectAnswer& answer);

// The loopback end of a sign-in in a browser (RFC 8252): a listener on
// 127.0.0.1 at a port the system chooses, which takes the browser's one
// request to "/", and beside it the same address pasted on an input, for a
// browser on another machine. Whichever comes first is the answer.
class RedirectWait {
  public:
    RedirectWait() = default;
    ~RedirectWait();
    RedirectWait(const RedirectWait&) = delete;
    RedirectWait& operator=(const RedirectWait&) = delete;

    // Starts listening; kOauth2Unreachable when no port can be had.
    Problem Listen();

    int Port() const { return port_; }
    // http://127.0.0.1:PORT/
    std::string RedirectUri() const;

    // Waits for the answer until deadline (kOauth2NotSignedIn then): a
    // browser's request answered with a short page saying whether it
    // belongs to the sign-in with expectedState; a line on input that is no
    // such address is answered with a hint on out. Every request and line is
    // bounded in size, every connection in time; the listener is closed when
    // the wait ends.
    Problem Wait(int input, std::chrono::steady_clock::time_point deadline,
                 const std::string& expectedState, std::FILE* out, RedirectAnswer& answer);

  private:
    int listener_ = -1;
    int port_ = 0;
};
