#include "platform/winsock_errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace platform {

int WinsockErrorFromErrno(int error) {
    switch (error) {
        case EINTR:
            return kWsaInterrupted;
        case EACCES:
            return kWsaAccessDenied;
        case EPERM:
            return kWsaAccessDenied;  // a firewall refusal: closest is access denied
        case EINVAL:
            return kWsaInvalidArgument;
        case EMFILE:
            return kWsaTooManyFiles;
        case ENFILE:
            return kWsaTooManyFiles;  // system-wide table full: same remedy as EMFILE
        // A receive or send that ran past its time-out ends with EAGAIN.
        case EAGAIN:
            return kWsaTimedOut;
        case EINPROGRESS:
            return kWsaInProgress;
        case EALREADY:
            return kWsaInProgress;  // a connect already under way
        case ENOTSOCK:
            return kWsaNotSocket;
        case EBADF:
            return kWsaNotSocket;  // a closed descriptor is no socket
        case EAFNOSUPPORT:
            return kWsaAddressFamily;
        case EADDRINUSE:
            return kWsaAddressInUse;
        case EADDRNOTAVAIL:
            return kWsaAddressNotAvailable;
        case ENETDOWN:
            return kWsaNetworkDown;
        case ENETUNREACH:
            return kWsaNetworkUnreachable;
        case ENETRESET:
            return kWsaNetworkReset;
        case ECONNABORTED:
            return kWsaConnectionAborted;
        case EPIPE:
            return kWsaConnectionAborted;
        case ECONNRESET:
            return kWsaConnectionReset;
        case ENOBUFS:
            return kWsaNoBuffers;
        case ENOMEM:
            return kWsaNoBuffers;  // kernel out of memory for the socket
        case EISCONN:
            return kWsaIsConnected;
        case ENOTCONN:
            return kWsaNotConnected;
        case ESHUTDOWN:
            return kWsaShutdown;
        case ETIMEDOUT:
            return kWsaTimedOut;
        case ECONNREFUSED:
            return kWsaConnectionRefused;
        case EHOSTDOWN:
            return kWsaHostDown;
        case EHOSTUNREACH:
            return kWsaHostUnreachable;
        // Anything else (EIO, EPROTO, ...) means the connection broke under us:
        // reported as a reset, which tells the administrator the same.
        default:
            return kWsaConnectionReset;
    }
}

int WinsockErrorFromResolver(int result, int systemError) {
    switch (result) {
        case EAI_NONAME:
            return kWsaHostNotFound;
        case EAI_AGAIN:
            return kWsaTryAgain;
        case EAI_FAIL:
            return kWsaNoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return kWsaNoData;
#endif
        case EAI_ADDRFAMILY:
            return kWsaNoData;  // the name has no IPv4 address
        case EAI_MEMORY:
            return kWsaNoBuffers;
        case EAI_SYSTEM:
            return WinsockErrorFromErrno(systemError);
        // A malformed request (EAI_BADFLAGS, EAI_SERVICE, ...): the name cannot be used.
        default:
            return kWsaNoRecovery;
    }
}

std::string WinsockErrorWords(int number) {
    // The usual cause of each number: an errno of a socket call ...
    static const struct {
        int number;
        int error;
    } kCalls[] = {
        {kWsaInterrupted, EINTR},
        {kWsaAccessDenied, EACCES},
        {kWsaInvalidArgument, EINVAL},
        {kWsaTooManyFiles, EMFILE},
        {kWsaWouldBlock, EWOULDBLOCK},
        {kWsaInProgress, EINPROGRESS},
        {kWsaNotSocket, ENOTSOCK},
        {kWsaAddressFamily, EAFNOSUPPORT},
        {kWsaAddressInUse, EADDRINUSE},
        {kWsaAddressNotAvailable, EADDRNOTAVAIL},
        {kWsaNetworkDown, ENETDOWN},
        {kWsaNetworkUnreachable, ENETUNREACH},
        {kWsaNetworkReset, ENETRESET},
        {kWsaConnectionAborted, ECONNABORTED},
        {kWsaConnectionReset, ECONNRESET},
        {kWsaNoBuffers, ENOBUFS},
        {kWsaIsConnected, EISCONN},
        {kWsaNotConnected, ENOTCONN},
        {kWsaShutdown, ESHUTDOWN},
        {kWsaTimedOut, ETIMEDOUT},
        {kWsaConnectionRefused, ECONNREFUSED},
        {kWsaHostDown, EHOSTDOWN},
        {kWsaHostUnreachable, EHOSTUNREACH},
    };
    // ... or a result of the resolver.
    static const struct {
        int number;
        int result;
    } kResolutions[] = {
        {kWsaHostNotFound, EAI_NONAME},
        {kWsaTryAgain, EAI_AGAIN},
        {kWsaNoRecovery, EAI_FAIL},
#ifdef EAI_NODATA
        {kWsaNoData, EAI_NODATA},
#else
        {kWsaNoData, EAI_ADDRFAMILY},
#endif
    };
    for (const auto& call : kCalls) {
        if (call.number == number) {
            char text[256];
            return strerror_r(call.error, text, sizeof text);
        }
    }
    for (const auto& resolution : kResolutions) {
        if (resolution.number == number) {
            return gai_strerror(resolution.result);
        }
    }
    return "Unknown error " + std::to_string(number);
}

}  // namespace platform
