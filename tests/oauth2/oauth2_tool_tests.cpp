// gannet-oauth2, the real binary, against the stand-in authorization server
// over TLS on loopback, its certificate from an authority made here.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "oauth2/oauth2_status.h"
#include "tests/support/oauth_stand_in.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_authority.h"

namespace {

using nlohmann::json;

constexpr const char* kSecret = "client-secret-never-shown";
constexpr const char* kOldRefresh = "refresh-old-never-shown";

class Oauth2ToolTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        authorityHome_ = std::make_unique<TempHome>();
        authority_ = std::make_unique<TestAuthority>(authorityHome_->File("ca"), "OAuth Test CA");
        tls_ = authority_->Issue("oauth", {"IP:127.0.0.1", "DNS:localhost"});
    }
    // Torn down in reverse order of creation: the authority goes before the home its "ca" files
    // were placed in.
    static void TearDownTestSuite() {
        authority_.reset();
        authorityHome_.reset();
    }

    // The script maps each path to a list of answers, and the tests rely on those answers being
    // used one per request, in order. The new server is built before the old one is released, so
    // loops reset server_ first to keep two from running at once. Every test must call Serve
    // before Requests, RunInit or StoredFile, because those dereference server_.
    void Serve(const json& script) {
        server_ = std::make_unique<OAuthStandIn>(home_.File("server"), tls_, script.dump());
    }

    // Each line the server logged is one JSON request carrying "path", "form" and "time", the
    // fields the tests read. A line that is not JSON throws from json::parse and fails the test.
    std::vector<json> Requests() const {
        std::vector<json> requests;
        for (const std::string& line : server_->Requests()) {
            requests.push_back(json::parse(line));
        }
        return requests;
    }

    // The arguments are taken by value, so putting the binary path in front leaves the caller's
    // vector unchanged. Every run, whatever its status, is checked for both secrets and for
    // "refresh-new". This covers refreshes where the binary receives a new refresh token and must
    // not echo it.
    CapturedRun Run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), GANNET_OAUTH2_BINARY);
        CapturedRun run = RunCapturing(arguments);
        // Neither the refresh token nor the client secret is ever shown.
        for (const std::string& secret :
             {std::string(kSecret), std::string(kOldRefresh), std::string("refresh-new")}) {
            EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
            EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        }
        return run;
    }

    // Runs the device-flow init against the server's /device and /token, trusting only the suite
    // authority. Extra arguments go last, after all the fixed options.
    CapturedRun RunInit(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> arguments{"init",
                                           file_,
                                           "--provider",
                                           "custom",
                                           "--client-id",
                                           "gannet-client",
                                           "--client-secret",
                                           kSecret,
                                           "--device-url",
                                           server_->Url("/device"),
                                           "--token-url",
                                           server_->Url("/token"),
                                           "--scope",
                                           "mail offline_access",
                                           "--ca-file",
                                           authority_->Certificate()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run(arguments);
    }

    // A token file as init leaves it, its access token expiring in
    // expiresIn seconds.
    json StoredFile(std::int64_t expiresIn) const {
        // expires_at is absolute Unix seconds, so expiresIn -60 gives a token already expired a
        // minute ago and 3600 gives one good for an hour. ca_file points at the suite authority,
        // so a refresh from this file reaches the server over verified TLS.
        return {{"gannet_oauth2", 1},
                {"provider", "custom"},
                {"client_id", "gannet-client"},
                {"client_secret", kSecret},
                {"token_url", server_->Url("/token")},
                {"scope", "mail offline_access"},
                {"ca_file", authority_->Certificate()},
                {"access_token", "access-old"},
                {"refresh_token", kOldRefresh},
                {"expires_at", std::time(nullptr) + expiresIn}};
    }

    // Writes first and changes the mode afterwards, so a test can give the file any mode, such as
    // 0644 for the refusal cases. Neither the chmod nor the write result is checked here.
    void Store(const std::string& text, mode_t mode = 0600) const {
        WriteFile(file_, text);
        chmod(file_.c_str(), mode);
    }

    // Keeps only the permission and special bits, so a regular file set to 0600 compares equal to
    // 0600u. If stat fails, info stays zeroed and the mode reads as 0.
    mode_t Mode() const {
        struct stat info {};
        stat(file_.c_str(), &info);
        return info.st_mode & 07777;
    }

    // A 200 token answer that expires in 3600 seconds. An empty refresh leaves out refresh_token,
    // as a server that does not rotate tokens would.
    static json Grant(const std::string& access, const std::string& refresh) {
        json body = {{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", 3600}};
        if (!refresh.empty()) {
            body["refresh_token"] = refresh;
        }
        return {{"status", 200}, {"json", body}};
    }
    // A 400 answer carrying an OAuth error code; error_description is added only when one is
    // given.
    static json Error(const std::string& code, const std::string& description = "") {
        json body = {{"error", code}};
        if (!description.empty()) {
            body["error_description"] = description;
        }
        return {{"status", 400}, {"json", body}};
    }
    // interval 1 makes each authorization_pending wait about one second, which the polling test
    // measures. The plain and complete verification URIs differ only by the query, so both can be
    // looked for in init's output.
    static json DeviceCode() {
        return {{"status", 200},
                {"json",
                 {{"device_code", "device-1"},
                  {"user_code", "WDJB-MJHT"},
                  {"verification_uri", "https://example.com/device"},
                  {"verification_uri_complete", "https://example.com/device?code=WDJB-MJHT"},
                  {"expires_in", 120},
                  {"interval", 1}}}};
    }

    // home_ is declared before file_, so it is built first and file_'s initializer can call
    // home_.File. Swapping the two declarations would use home_ before it exists.
    TempHome home_;
    std::string file_ = home_.File("ann.token");
    std::unique_ptr<OAuthStandIn> server_;

    // Static so the authority and certificate outlive every test instance. Only SetUpTestSuite
    // fills them and only TearDownTestSuite clears them.
    static std::unique_ptr<TempHome> authorityHome_;
    static std::unique_ptr<TestAuthority> authority_;
    static TlsFiles tls_;
};

// A sign-in in a browser: the test is the browser, fetching the address
// init prints and following the stand-in's redirect by hand.
class BrowserSignInTest : public Oauth2ToolTest {
  protected:
    // status stays 0 when the transfer itself fails, and the tests use that to see that a listener
    // has closed. location is empty when the answer is not a redirect.
    struct Fetched {
        long status = 0;
        std::string body;
        std::string location;
    };

    // libcurl write callback: appends each chunk to the std::string passed as WRITEDATA and
    // returns the full byte count. Returning less would make libcurl abort the transfer.
    static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
    }

    // One GET, redirects not followed.
    static Fetched Fetch(const std::string& url) {
        // FOLLOWLOCATION is left unset, so a 302 is reported through CURLINFO_REDIRECT_URL instead
        // of being followed. NOSIGNAL allows use from several threads, and the 10-second timeout
        // bounds each fetch. The result of curl_easy_init is used unchecked.
        Fetched fetched;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, authority_->Certificate().c_str());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fetched.body);
        // Status and location are read only after a successful transfer. The location pointer
        // belongs to the handle, so it is copied into a string before curl_easy_cleanup.
        if (curl_easy_perform(easy) == CURLE_OK) {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &fetched.status);
            char* location = nullptr;
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            fetched.location = location != nullptr ? location : "";
        }
        curl_easy_cleanup(easy);
        return fetched;
    }

    // /auth receives one settings object with client_id always set to the one init sends, merged
    // over any per-case settings such as "redirect" or "tamper". /token has a single grant ready.
    void ServeSignIn(const json& authSettings = json::object()) {
        json settings = authSettings;
        settings["client_id"] = "gannet-client";
        Serve({{"/auth", {settings}}, {"/token", {Grant("access-1", "refresh-1")}}});
    }

    // Starts the browser-flow init as a process the test can read from and write to while it
    // waits. wait is a string because it goes on the command line as given.
    std::unique_ptr<InteractiveRun> StartInit(const std::string& wait = "60") const {
        return std::make_unique<InteractiveRun>(std::vector<std::string>{GANNET_OAUTH2_BINARY,
                                                                         "init",
                                                                         file_,
                                                                         "--provider",
                                                                         "custom",
                                                                         "--flow",
                                                                         "browser",
                                                                         "--client-id",
                                                                         "gannet-client",
                                                                         "--client-secret",
                                                                         kSecret,
                                                                         "--auth-url",
                                                                         server_->Url("/auth"),
                                                                         "--token-url",
                                                                         server_->Url("/token"),
                                                                         "--scope",
                                                                         "mail offline_access",
                                                                         "--ca-file",
                                                                         authority_->Certificate(),
                                                                         "--wait",
                                                                         wait});
    }

    // The address init prints, read once its instructions are whole.
    static std::string AddressShown(InteractiveRun& init) {
        EXPECT_TRUE(init.WaitForOutput("?code=...).\n", std::chrono::seconds(20))) << init.Out();
        const std::string& out = init.Out();
        const std::size_t start = out.find("https://");
        return start == std::string::npos ? "" : out.substr(start, out.find('\n', start) - start);
    }

    // The redirect the stand-in sends the browser to after its sign-in.
    std::string SignInAt(const std::string& address) const {
        // The /auth endpoint answers the browser with a 302 to init's listener, and only its
        // Location is kept.
        const Fetched signedIn = Fetch(address);
        EXPECT_EQ(signedIn.status, 302) << signedIn.body;
        return signedIn.location;
    }

    // Nothing secret in what init wrote: the verifier, the code, the client
    // secret, the refresh token.
    void ExpectNoSecretsIn(const CapturedRun& run) const {
        // The PKCE verifier is random, so it is collected from whatever /token requests the server
        // logged. It is then checked alongside the fixed secret, refresh token and code.
        std::vector<std::string> secrets{kSecret, "refresh-1", "code-0"};
        for (const json& request : Requests()) {
            if (request["form"].contains("code_verifier")) {
                secrets.push_back(request["form"]["code_verifier"]);
            }
        }
        for (const std::string& secret : secrets) {
            EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << " in " << run.out;
            EXPECT_EQ(run.err.find(secret), std::string::npos) << secret << " in " << run.err;
        }
    }
};

// Out-of-class definitions that the static members need. They start empty and are filled in by
// SetUpTestSuite.
std::unique_ptr<TempHome> Oauth2ToolTest::authorityHome_;
std::unique_ptr<TestAuthority> Oauth2ToolTest::authority_;
TlsFiles Oauth2ToolTest::tls_;

TEST_F(Oauth2ToolTest, InitWaitsThroughPendingAndSlowDownThenKeepsTheTokens) {
    // /token answers pending, then slow_down, then the grant. With the one /device call that makes
    // four requests, all checked below.
    Serve({{"/device", {DeviceCode()}},
           {"/token",
            {Error("authorization_pending"), Error("slow_down"), Grant("access-1", "refresh-1")}}});

    const CapturedRun run = RunInit();

    ASSERT_EQ(run.status, kOauth2Done) << run.err;
    // The trailing space separates the plain URI from the complete one, which carries "?code="
    // right after "device".
    EXPECT_NE(run.out.find("https://example.com/device "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("WDJB-MJHT"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("https://example.com/device?code=WDJB-MJHT"), std::string::npos);
    EXPECT_EQ(run.out.find("access-1"), std::string::npos) << "init never shows a token";
    EXPECT_EQ(Mode(), 0600u);
    const json stored = json::parse(ReadFile(file_));
    EXPECT_EQ(stored["access_token"], "access-1");
    EXPECT_EQ(stored["refresh_token"], "refresh-1");

    const std::vector<json> requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["path"], "/device");
    EXPECT_EQ(requests[0]["form"]["client_id"], "gannet-client");
    EXPECT_EQ(requests[0]["form"]["scope"], "mail offline_access");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(requests[i]["path"], "/token");
        EXPECT_EQ(requests[i]["form"]["grant_type"],
                  "urn:ietf:params:oauth:grant-type:device_code");
        EXPECT_EQ(requests[i]["form"]["device_code"], "device-1");
        EXPECT_EQ(requests[i]["form"]["client_secret"], kSecret);
    }
    // The server's interval of one second, then six after slow_down.
    const double pendingGap = requests[2]["time"].get<double>() - requests[1]["time"].get<double>();
    const double slowedGap = requests[3]["time"].get<double>() - requests[2]["time"].get<double>();
    EXPECT_GE(pendingGap, 0.9);
    EXPECT_LT(pendingGap, 5.0);
    EXPECT_GE(slowedGap, 5.9);

    // The token just got is printed as it is, without asking again.
    const CapturedRun token = Run({"token", file_});
    EXPECT_EQ(token.status, kOauth2Done) << token.err;
    EXPECT_EQ(token.out, "access-1\n");
    EXPECT_EQ(Requests().size(), 4u);
}

TEST_F(Oauth2ToolTest, InitEndsWithoutAFileWhenTheSignInDoesNot) {
    struct Case {
        const char* error;
        const char* says;
        int status;
    };
    // Each case pairs a /token error with the text stderr must contain and the exit status.
    // access_denied and expired_token end as not signed in, while invalid_client becomes a server
    // refusal that quotes its description.
    for (const Case& c :
         {Case{"access_denied", "declined", kOauth2NotSignedIn},
          Case{"expired_token", "run init again", kOauth2NotSignedIn},
          Case{"invalid_client", "invalid_client (no such app)", kOauth2ServerRefused}}) {
        SCOPED_TRACE(c.error);
        Serve({{"/device", {DeviceCode()}}, {"/token", {Error(c.error, "no such app")}}});
        const CapturedRun run = RunInit();
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Exactly one newline: the failure is reported in a single stderr line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file_));
        // Reset before the next Serve, so each case's request log and script start empty.
        server_.reset();
    }
}

TEST_F(Oauth2ToolTest, TokenRefreshesWhenExpiredOrAboutToExpireAndOnlyThen) {
    struct Case {
        std::int64_t expiresIn;
        bool refreshed;
    };
    // -60 is already expired, and 120 seconds left still triggers a refresh, while 3600 does not.
    // So the binary's renewal margin lies somewhere between two minutes and an hour.
    for (const Case& c : {Case{-60, true}, Case{120, true}, Case{3600, false}}) {
        SCOPED_TRACE(c.expiresIn);
        Serve({{"/token", {Grant("access-new", "refresh-new")}}});
        Store(StoredFile(c.expiresIn).dump());
        const std::string before = ReadFile(file_);

        const CapturedRun run = Run({"token", file_});

        ASSERT_EQ(run.status, kOauth2Done) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Mode(), 0600u);
        const std::vector<json> requests = Requests();
        if (!c.refreshed) {
            EXPECT_EQ(run.out, "access-old\n");
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(ReadFile(file_), before);
        } else {
            EXPECT_EQ(run.out, "access-new\n");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0]["form"]["grant_type"], "refresh_token");
            EXPECT_EQ(requests[0]["form"]["refresh_token"], kOldRefresh);
            EXPECT_EQ(requests[0]["form"]["client_id"], "gannet-client");
            EXPECT_EQ(requests[0]["form"]["client_secret"], kSecret);
            const json stored = json::parse(ReadFile(file_));
            EXPECT_EQ(stored["access_token"], "access-new");
            EXPECT_EQ(stored["refresh_token"], "refresh-new");
            // The grant's expires_in of 3600 should put expires_at about an hour ahead. 3500
            // leaves 100 seconds of slack for the run.
            EXPECT_GE(stored["expires_at"].get<std::int64_t>(), std::time(nullptr) + 3500);
            // No temporary file left beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_.Path()),
                                    std::filesystem::directory_iterator()),
                      2);  // the token file and the server's directory
        }
        server_.reset();
        // The server directory is removed as well, so the next case's server starts in an empty
        // directory.
        std::filesystem::remove_all(home_.File("server"));
    }
}

TEST_F(Oauth2ToolTest, ARefreshWithoutANewRefreshTokenKeepsTheOldOne) {
    // Grant with an empty refresh leaves refresh_token out of the answer, so the stored
    // kOldRefresh must survive the rewrite.
    Serve({{"/token", {Grant("access-new", "")}}});
    Store(StoredFile(-1).dump());

    const CapturedRun run = Run({"token", file_});

    ASSERT_EQ(run.status, kOauth2Done) << run.err;
    EXPECT_EQ(run.out, "access-new\n");
    EXPECT_EQ(json::parse(ReadFile(file_))["refresh_token"], kOldRefresh);
}

TEST_F(Oauth2ToolTest, TwoRunsAtOnceSpendTheRefreshTokenOnce) {
    // A server that rotates refresh tokens refuses the old one once used.
    json slowGrant = Grant("access-new", "refresh-new");
    // Delaying the first answer by a second keeps the first refresh in flight while the second run
    // starts. The second answer would fail with invalid_grant, so two successes and one logged
    // request mean the second run used the first run's result instead of refreshing again.
    slowGrant["delay"] = 1;
    Serve({{"/token", {slowGrant, Error("invalid_grant", "used twice")}}});
    Store(StoredFile(-1).dump());

    auto run = [this] { return Run({"token", file_}); };
    std::future<CapturedRun> first = std::async(std::launch::async, run);
    std::future<CapturedRun> second = std::async(std::launch::async, run);
    for (std::future<CapturedRun>* result : {&first, &second}) {
        const CapturedRun done = result->get();
        EXPECT_EQ(done.status, kOauth2Done) << done.err;
        EXPECT_EQ(done.out, "access-new\n");
    }
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(Oauth2ToolTest, ARevokedRefreshTokenSaysSignInAgainAndKeepsTheFile) {
    Serve({{"/token", {Error("invalid_grant", "AADSTS50173: the grant was revoked")}}});
    Store(StoredFile(-1).dump());
    const std::string before = ReadFile(file_);

    const CapturedRun run = Run({"token", file_});

    EXPECT_EQ(run.status, kOauth2SignInAgain);
    EXPECT_EQ(run.out, "");
    // The exact message names the file, quotes the server's description and gives the command that
    // signs in again. The file is left byte for byte as it was, and its mode stays 0600.
    EXPECT_EQ(run.err, "gannet-oauth2: " + file_ +
                           ": the refresh token was refused, revoked or expired (AADSTS50173: the "
                           "grant was revoked); sign in again: gannet-oauth2 init " +
                           file_ + " ...\n");
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_EQ(Mode(), 0600u);

    // A file whose server never gave a refresh token cannot be renewed either.
    json without = StoredFile(-1);
    without.erase("refresh_token");
    Store(without.dump());
    const CapturedRun bare = Run({"token", file_});
    EXPECT_EQ(bare.status, kOauth2SignInAgain);
    EXPECT_NE(bare.err.find("no refresh token"), std::string::npos) << bare.err;
    // Still one request, from the first half: a file without a refresh token is refused without
    // contacting the server.
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(Oauth2ToolTest, CorruptOrOpenFilesAreRefusedAndLeftAsTheyAre) {
    Serve({{"/token", {Grant("access-new", "refresh-new")}}});
    json noAccess = StoredFile(-1);
    noAccess.erase("access_token");
    json plainUrl = StoredFile(-1);
    plainUrl["token_url"] = "http://127.0.0.1:1/token";
    struct Case {
        std::string text;
        mode_t mode;
        int status;
        std::string says;
    };
    // good has already expired, so any case wrongly accepted would attempt a refresh. The empty
    // request log after the loop shows that none got that far.
    const std::string good = StoredFile(-1).dump();
    for (const Case& c : {
             // Empty text, half a JSON object and a JSON array are all treated as "not a JSON
             // object". The missing access_token and the plain-http token_url are refused by
             // field.
             Case{"", 0600, kOauth2BadFile, "not a JSON object"},
             Case{good.substr(0, good.size() / 2), 0600, kOauth2BadFile, "not a JSON object"},
             Case{"[1, 2]", 0600, kOauth2BadFile, "not a JSON object"},
             Case{noAccess.dump(), 0600, kOauth2BadFile, "it has no access_token"},
             Case{plainUrl.dump(), 0600, kOauth2BadFile, "token_url is not an https:// URL"},
             Case{good, 0644, kOauth2OpenFile, "(mode 0644); make it its owner's alone: chmod 600"},
             Case{good, 0620, kOauth2OpenFile, "chmod 600 " + file_},
             Case{good, 0604, kOauth2OpenFile, "chmod 600"},
         }) {
        SCOPED_TRACE(c.text.substr(0, 40) + " " + std::to_string(c.mode));
        Store(c.text, c.mode);
        const CapturedRun run = Run({"token", file_});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Refused files keep both their content and their mode; the binary must not rewrite or
        // tighten them.
        EXPECT_EQ(ReadFile(file_), c.text);
        EXPECT_EQ(Mode(), c.mode);
    }
    EXPECT_TRUE(Requests().empty());
    std::filesystem::remove(file_);
    // A missing file is reported as a bad file, with the system's "No such file" text in the
    // message.
    const CapturedRun missing = Run({"token", file_});
    EXPECT_EQ(missing.status, kOauth2BadFile);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST_F(Oauth2ToolTest, PlainHttpEndpointsAreRefused) {
    Serve({{"/device", {DeviceCode()}}});
    for (const std::string option : {"--device-url", "--token-url"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> arguments{"init",         file_,
                                           "--provider",   "custom",
                                           "--client-id",  "c",
                                           "--scope",      "s",
                                           "--device-url", server_->Url("/device"),
                                           "--token-url",  server_->Url("/token"),
                                           "--ca-file",    authority_->Certificate()};
        // The option is always present in arguments, so the element after it is its value and can
        // be replaced in place.
        auto found = std::find(arguments.begin(), arguments.end(), option);
        *(found + 1) = "http://127.0.0.1:1/endpoint";
        const CapturedRun run = Run(arguments);
        EXPECT_EQ(run.status, kOauth2Usage);
        // The refusal names the option and the rejected URL. It comes with the usage status before
        // any request is made and before any file is written.
        EXPECT_NE(run.err.find(option + " http://127.0.0.1:1/endpoint: only https://"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(Oauth2ToolTest, GarbageSilenceAndStrangersEndInTheirOwnStatus) {
    // A second authority the token file's ca_file can point at. The server's certificate was not
    // issued by it, so verification must fail.
    TestAuthority stranger(home_.File("stranger"), "Stranger CA");
    struct Case {
        const char* name;
        json answer;
        std::string caFile;
        int status;
        const char* says;
    };
    // Garbage, a 502 and a 200 without access_token count as the server refusing. A hang and an
    // untrusted certificate count as unreachable, each with its own text.
    for (const Case& c : {
             Case{"garbage",
                  {{"status", 200}, {"raw", "<html>It works!</html>"}},
                  "",
                  kOauth2ServerRefused,
                  "(HTTP 200) is not one this program understands"},
             Case{"server error",
                  {{"status", 502}, {"raw", "Bad gateway"}},
                  "",
                  kOauth2ServerRefused,
                  "(HTTP 502)"},
             Case{"no access token",
                  {{"status", 200}, {"json", {{"token_type", "Bearer"}}}},
                  "",
                  kOauth2ServerRefused,
                  "not one this program understands"},
             Case{
                 "hang", {{"hang", true}}, "", kOauth2Unreachable, "no answer within the time-out"},
             Case{"unknown authority", Grant("access-new", "refresh-new"), stranger.Certificate(),
                  kOauth2Unreachable, "certificate"},
         }) {
        SCOPED_TRACE(c.name);
        Serve({{"/token", {c.answer}}});
        json stored = StoredFile(-1);
        if (!c.caFile.empty()) {
            stored["ca_file"] = c.caFile;
        }
        Store(stored.dump());
        const std::string before = ReadFile(file_);
        const auto start = std::chrono::steady_clock::now();

        // --timeout 2 bounds the hang case; the 20-second check below would catch a run that
        // ignored it.
        const CapturedRun run = Run({"token", file_, "--timeout", "2"});

        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(ReadFile(file_), before);
        server_.reset();
        std::filesystem::remove_all(home_.File("server"));
    }
}

TEST_F(BrowserSignInTest, TheBrowserComesBackToTheListenerAndTheCodeIsExchanged) {
    ServeSignIn();
    std::unique_ptr<InteractiveRun> init = StartInit();
    const std::string address = AddressShown(*init);
    // rfind with position 0 checks a prefix: the address must start with the server's /auth URL
    // and a query.
    ASSERT_EQ(address.rfind(server_->Url("/auth?"), 0), 0u) << init->Out();

    const std::string redirect = SignInAt(address);
    // The listener is plain http on loopback, unlike the https endpoints. The part before '?' is
    // what both requests must send as redirect_uri.
    ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
    const std::string listener = redirect.substr(0, redirect.find('?'));
    // Only the redirect's own path is taken.
    const Fetched other = Fetch(listener + "favicon.ico?code=code-0");
    EXPECT_EQ(other.status, 404);
    const Fetched page = Fetch(redirect);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("received the sign-in"), std::string::npos) << page.body;

    const CapturedRun run = init->Finish();
    ASSERT_EQ(run.status, kOauth2Done) << run.err;
    EXPECT_NE(run.out.find("Signed in."), std::string::npos) << run.out;
    ExpectNoSecretsIn(run);
    EXPECT_EQ(Mode(), 0600u);
    const json stored = json::parse(ReadFile(file_));
    EXPECT_EQ(stored["access_token"], "access-1");
    EXPECT_EQ(stored["refresh_token"], "refresh-1");
    EXPECT_EQ(stored["token_url"], server_->Url("/token"));

    const std::vector<json> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"], "/auth");
    EXPECT_EQ(requests[0]["form"]["scope"], "mail offline_access");
    EXPECT_EQ(requests[0]["form"]["redirect_uri"], listener);
    EXPECT_EQ(requests[1]["path"], "/token");
    EXPECT_EQ(requests[1]["form"]["grant_type"], "authorization_code");
    EXPECT_EQ(requests[1]["form"]["code"], "code-0");
    EXPECT_EQ(requests[1]["form"]["redirect_uri"], listener);
    EXPECT_EQ(requests[1]["form"]["client_secret"], kSecret);
    // A PKCE verifier made from 32 random bytes in unpadded base64url is 43 characters, the
    // shortest length PKCE allows.
    EXPECT_EQ(requests[1]["form"]["code_verifier"].get<std::string>().size(), 43u);
    // The listener is gone once the answer came.
    EXPECT_EQ(Fetch(redirect).status, 0);
}

TEST_F(BrowserSignInTest, TheAddressPastedFromAnotherMachinesBrowserWorksAsWell) {
    ServeSignIn();
    std::unique_ptr<InteractiveRun> init = StartInit();
    const std::string redirect = SignInAt(AddressShown(*init));

    // A pasted line without a code is answered with a hint and init keeps waiting. The next line
    // has spaces and a trailing CR, which must be trimmed before the address is used.
    init->Write("the page said it cannot connect\n");
    EXPECT_TRUE(init->WaitForOutput("That address holds no code", std::chrono::seconds(10)));
    init->Write("  " + redirect + "  \r\n");
    const CapturedRun run = init->Finish();

    ASSERT_EQ(run.status, kOauth2Done) << run.err;
    ExpectNoSecretsIn(run);
    EXPECT_EQ(json::parse(ReadFile(file_))["refresh_token"], "refresh-1");
    EXPECT_EQ(Requests().back()["form"]["code"], "code-0");
}

TEST_F(BrowserSignInTest, ASignInThatGoesWrongWritesNothing) {
    struct Case {
        const char* name;
        json authSettings;
        bool pasted;
        int status;
        const char* says;
        bool exchanged;
    };
    // "redirect" settings change what the /auth endpoint puts on the redirect. "tamper" lets the
    // exchange happen but fail its verifier check, the only case with a second request. The
    // newline inside error_description must come out as a space, keeping stderr to one line.
    for (const Case& c : {
             Case{"forged state",
                  {{"redirect", {{"state", "forged-forged-forged-forged"}}}},
                  false,
                  kOauth2NotSignedIn,
                  "does not belong to this sign-in",
                  false},
             Case{"forged state pasted",
                  {{"redirect", {{"state", "x"}}}},
                  true,
                  kOauth2NotSignedIn,
                  "does not belong to this sign-in",
                  false},
             Case{"declined",
                  {{"redirect", {{"error", "access_denied"}}}},
                  false,
                  kOauth2NotSignedIn,
                  "the sign-in was declined",
                  false},
             Case{"declined pasted",
                  {{"redirect", {{"error", "access_denied"}}}},
                  true,
                  kOauth2NotSignedIn,
                  "the sign-in was declined",
                  false},
             Case{"other error",
                  {{"redirect", {{"error", "invalid_scope"}, {"error_description", "no\nGmail"}}}},
                  false,
                  kOauth2ServerRefused,
                  "the server refused: invalid_scope (no Gmail)",
                  false},
             Case{"wrong verifier",
                  {{"tamper", true}},
                  false,
                  kOauth2ServerRefused,
                  "invalid_grant (code_verifier does not match the challenge)",
                  true},
         }) {
        SCOPED_TRACE(c.name);
        ServeSignIn(c.authSettings);
        std::unique_ptr<InteractiveRun> init = StartInit();
        const std::string redirect = SignInAt(AddressShown(*init));
        // The same redirect is either pasted into init's input or delivered to the listener by a
        // fetch, so both ways are checked against the same rules.
        if (c.pasted) {
            init->Write(redirect + "\n");
        } else {
            Fetch(redirect);
        }
        const CapturedRun run = init->Finish();

        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        ExpectNoSecretsIn(run);
        EXPECT_FALSE(std::filesystem::exists(file_));
        EXPECT_EQ(Requests().size(), c.exchanged ? 2u : 1u);
        server_.reset();
        std::filesystem::remove_all(home_.File("server"));
    }
}

TEST_F(BrowserSignInTest, NoAnswerWithinTheWaitEndsTheSignIn) {
    ServeSignIn();
    // A wait of two seconds. AddressShown waits until init is listening before the timer starts,
    // so the lower bound measures the wait alone.
    std::unique_ptr<InteractiveRun> init = StartInit("2");
    AddressShown(*init);
    const auto start = std::chrono::steady_clock::now();
    // No terminal either: the listener alone could still have answered.
    const CapturedRun run = init->Finish();

    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound of 1.5 s shows init did wait, and the upper bound of 10 s shows it gave up
    // instead of hanging.
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(run.status, kOauth2NotSignedIn) << run.err;
    EXPECT_NE(run.err.find("no sign-in came back from the browser in time"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(BrowserSignInTest, BadSignInOptionsAreRefusedBeforeAnythingIsAsked) {
    ServeSignIn();
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string auth = server_->Url("/auth");
    const std::string token = server_->Url("/token");
    for (const Case& c : {
             Case{{"--provider", "custom", "--flow", "sideways", "--auth-url", auth},
                  "--flow sideways: takes device or browser"},
             Case{{"--provider", "custom", "--flow", "browser", "--device-url", auth},
                  "--provider custom needs --auth-url, --token-url and --scope"},
             Case{{"--provider", "custom", "--flow", "browser", "--auth-url",
                   "http://127.0.0.1:1/auth"},
                  "--auth-url http://127.0.0.1:1/auth: only https://"},
             Case{{"--provider", "google", "--client-secret", "s", "--auth-url", auth},
                  "--device-url, --auth-url and --token-url are for --provider custom only"},
             Case{{"--provider", "google"}, "--provider google needs --client-secret"},
             Case{{"--provider", "custom", "--flow", "browser", "--auth-url", auth, "--wait", "0"},
                  "--wait 0: takes seconds from 1 to 3600"},
         }) {
        std::vector<std::string> arguments{"init", file_, "--client-id", "c", "--scope", "s"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // c.arguments[1] is the provider value; only custom cases get --token-url, so the google
        // cases are judged on their own options. Every case must end with the usage status before
        // any request is made or any file is written.
        if (c.arguments[1] == "custom") {
            arguments.insert(arguments.end(), {"--token-url", token});
        }
        SCOPED_TRACE(c.says);
        const CapturedRun run = Run(arguments);
        EXPECT_EQ(run.status, kOauth2Usage);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
