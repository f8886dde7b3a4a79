/*
 * Makes a throwaway certificate authority by running the openssl command. The constructor writes a
 * self-signed P-256 key and certificate into the directory. Issue then makes a key and signing
 * request for one server and signs it with that authority's key, taking the alternative names from
 * an extension file. Issue relies on the constructor's files existing, and each call writes .ext,
 * .key, .csr and .pem files under its own base name.
 */
#include "tests/support/test_authority.h"

#include <filesystem>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

// Takes the arguments by value so the program path can go in front; arguments[1] is then the
// subcommand named in the exception. Any nonzero exit throws.
void Openssl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/openssl");
    if (RunProcess(arguments) != 0) {
        throw std::runtime_error("openssl " + arguments[1] + " failed");
    }
}

}  // namespace

TestAuthority::TestAuthority(const std::string& directory, const std::string& name)
    : directory_(directory),
      certificate_(directory + "/authority.pem"),
      key_(directory + "/authority.key") {
    std::filesystem::create_directories(directory);
    // -nodes leaves the key unencrypted, so Issue can sign with it without a passphrase.
    Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key_, "-out", certificate_, "-days", "2", "-subj", "/CN=" + name});
}

TlsFiles TestAuthority::Issue(const std::string& file,
                              const std::vector<std::string>& names) const {
    const std::string base = directory_ + "/" + file;
    std::string alternatives = "subjectAltName=";
    for (const std::string& name : names) {
        alternatives += (alternatives.back() == '=' ? "" : ",") + name;
    }
    WriteFile(base + ".ext", alternatives + "\n");
    Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + file});
    Openssl({"x509", "-req", "-in", base + ".csr", "-CA", certificate_, "-CAkey", key_,
             "-CAcreateserial", "-out", base + ".pem", "-days", "2", "-extfile", base + ".ext"});
    return TlsFiles{base + ".pem", base + ".key"};
}
