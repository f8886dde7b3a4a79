#pragma once

#include <string>

namespace platform {

// Socket failures are reported to the dialogues as the classic Windows
// Sockets numbers, which is what the day log has always shown.
enum WinsockError : int {
    kWsaInterrupted = 10004,
    kWsaAccessDenied = 10013,
    kWsaInvalidArgument = 10022,
    kWsaTooManyFiles = 10024,
    kWsaWouldBlock = 10035,
    kWsaInProgress = 10036,
    kWsaNotSocket = 10038,
    kWsaAddressFamily = 10047,
    kWsaAddressInUse = 10048,
    kWsaAddressNotAvailable = 10049,
    kWsaNetworkDown = 10050,
    kWsaNetworkUnreachable = 10051,
    kWsaNetworkReset = 10052,
    kWsaConnectionAborted = 10053,
    kWsaConnectionReset = 10054,
    kWsaNoBuffers = 10055,
    kWsaIsConnected = 10056,
    kWsaNotConnected = 10057,
    kWsaShutdown = 10058,
    kWsaTimedOut = 10060,
    kWsaConnectionRefused = 10061,
    kWsaHostDown = 10064,
    kWsaHostUnreachable = 10065,
    kWsaHostNotFound = 11001,
    kWsaTryAgain = 11002,
    kWsaNoRecovery = 11003,
    kWsaNoData = 11004,
};

// The Windows Sockets number for an errno value of a socket call.
int WinsockErrorFromErrno(int error);

// The Windows Sockets number for a getaddrinfo result; systemError is the
// errno that goes with EAI_SYSTEM.
int WinsockErrorFromResolver(int result, int systemError);

// The system's own words for a Windows Sockets number, as the call that
// failed would have given them: "Connection refused", "Name or service not
// known". A number with several causes gets the words of the usual one.
std::string WinsockErrorWords(int number);

}  // namespace platform
