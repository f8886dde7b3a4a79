#pragma once

// The interface between the collector and a security provider library: a C
// function table of the suite's own design. A provider is a shared library
// that exports `GannetSecurityInterface`, returning the table. Statuses: 0
// done, kSecurityContinue when the context wants a further exchange,
// negative on failure.
#include <stddef.h>

extern "C" {

typedef long SecurityStatus;

enum { kSecurityOk = 0, kSecurityContinue = 0x00090312 };

struct SecurityPackage {
    const char* name;
    unsigned long maxToken;  // largest token the package makes or takes, in bytes
};

struct SecurityFunctionTable {
    // The packages the provider offers; the array stays valid while the
    // library is loaded.
    SecurityStatus (*EnumeratePackages)(unsigned long* count, const SecurityPackage** packages);
    SecurityStatus (*QueryPackageInfo)(const char* package, SecurityPackage* info);
    SecurityStatus (*AcquireCredentials)(const char* package, const char* user,
                                         const char* password, void** credentials);
    SecurityStatus (*FreeCredentials)(void* credentials);
    // One step of the exchange. *context is 0 on the first call and is set by
    // it; input may be null. *outputLength holds the buffer's size on entry
    // and the token's length on return.
    SecurityStatus (*InitializeContext)(void* credentials, void** context, const char* target,
                                        const unsigned char* input, unsigned long inputLength,
                                        unsigned char* output, unsigned long* outputLength);
    SecurityStatus (*DeleteContext)(void* context);
};

typedef const SecurityFunctionTable* (*SecurityInterfaceEntry)(void);

}  // extern "C"

// The entry point's name and the provider's file name, beside the collector.
inline constexpr const char* kSecurityInterfaceEntry = "GannetSecurityInterface";
inline constexpr const char* kSecurityProviderFile = "libgannet_security.so";
