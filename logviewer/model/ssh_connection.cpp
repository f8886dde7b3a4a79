/*
 * Follows another machine's day logs through the user's ssh client, on a thread of its own that
 * the constructor starts. Run makes a private runtime directory and starts a master connection
 * whose control socket lies there. It then lists the directory once, and Serve alternates between
 * taking transfer requests and polling the followed day every pollInterval. Each remote step is a
 * ChildProcess of ssh over the master's socket: its stdout is read in chunks, and its stderr goes
 * to a file in the runtime directory that is read back as failure text. Stop and CancelTransfer
 * reach the thread only through atomic flags, and interrupt_ is the one ChildProcess::Read
 * watches.
 */
#include "logviewer/model/ssh_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "logviewer/model/day_list.h"
#include "logviewer/model/ssh_process.h"

namespace {

using std::chrono::milliseconds;

// The prefix ParseDayFileName is given both when the listing is filtered and when Transfer checks
// a requested name.
constexpr const char* kDayPrefix = "GN";
// 262144 bytes: the listing and each fetch read ssh's output in chunks of this size, from one
// buffer made per run.
constexpr std::size_t kChunk = std::size_t{1} << 18;
// A listed name longer than this is dropped whole, not cut, so no shortened name can pass as a
// day.
constexpr std::size_t kLongestListedName = 255;
constexpr std::size_t kMostDays = 10000;
// Only this many bytes of wc's first line are kept; a longer line is cut before strtoull reads it.
constexpr std::size_t kLongestSizeLine = 32;
// ssh's own bounds cover connecting; this one covers a log-in that never ends.
constexpr milliseconds kLogInLimit{120000};
// How often StartMaster looks for the control socket while the master logs in.
constexpr milliseconds kMasterLook{20};
// A run that sends nothing for this long while its output is awaited has hung.
constexpr milliseconds kQuietLimit{120000};
// Unix socket paths are short: a longer runtime directory gives way to /tmp.
constexpr std::size_t kLongestRuntimeBase = 60;
// The exit status ssh gives for its own failures, told apart from the remote command's status in
// FailRun.
constexpr int kSshFailed = 255;

// Whether ssh takes the path as it stands in ControlPath=: no blank that
// would end the option and no '%' that it would expand.
bool PlainPath(const std::string& path) {
    // An empty path passes here; RuntimeBase only hands it values that start with '/'.
    return std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
               c == '-';
    });
}

// The first of $XDG_RUNTIME_DIR and $TMPDIR that is absolute, at most 60 bytes, plain and an
// existing directory, else /tmp; the directory pattern and "/control" are added to it, so the cap
// keeps the socket path short.
std::string RuntimeBase() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        struct stat info {};
        if (value != nullptr && *value == '/' && std::string(value).size() <= kLongestRuntimeBase &&
            PlainPath(value) && stat(value, &info) == 0 && S_ISDIR(info.st_mode)) {
            return value;
        }
    }
    return "/tmp";
}

bool IsSocket(const std::string& path) {
    struct stat info {};
    // lstat, not stat: a symbolic link at the path does not count as the socket.
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Loops because write may take fewer bytes than asked; any error returns false, and the bytes
// already written stay in the file.
bool WriteAll(int file, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = write(file, data, size);
        if (count < 0) {
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

// Shared by every connection, so shortening it changes the poll of all of them.
std::chrono::milliseconds SshConnection::pollInterval{1000};

// thread_ is the last member declared, so it starts only once location_ and every other member are
// set; Run reads them at once.
SshConnection::SshConnection(SshLocation location, Notify notify)
    : DayConnection(std::move(notify)),
      location_(std::move(location)),
      thread_([this] { Run(); }) {}

SshConnection::~SshConnection() {
    Stop();
}

void SshConnection::Stop() {
    RaiseStop();
    interrupt_ = true;
    // Stop may run on the connection's own thread; there it only raises the flags, since a thread
    // cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void SshConnection::RequestTransfer(const std::string& name, const std::string& copyPath) {
    cancel_ = false;  // a cancel of an earlier transfer is no cancel of this one
    // cancel_ is cleared before the request is handed on, so a cancel that comes once the request
    // is queued still counts.
    DayConnection::RequestTransfer(name, copyPath);
}

void SshConnection::CancelTransfer() {
    // A cancel that comes before the thread has taken the request up ends
    // the transfer as soon as it starts.
    cancel_ = true;
    // Without a run under way, cancel_ waits for Transfer, which raises interrupt_ itself before
    // fetching.
    if (transferring_) {
        interrupt_ = true;
    }
}

// The master gets -N (no remote command) and ControlPersist=no, so it lives only as long as its
// process; every other run gets ControlMaster=no and goes only through its socket. The host comes
// after "--", so it is never read as an option.
std::vector<std::string> SshConnection::SshArguments(const SshLocation& location,
                                                     const std::string& controlPath, bool master) {
    std::vector<std::string> arguments = {"ssh",
                                          "-o",
                                          "BatchMode=yes",
                                          "-o",
                                          "ConnectTimeout=30",
                                          "-o",
                                          "ServerAliveInterval=15",
                                          "-o",
                                          "ServerAliveCountMax=3",
                                          "-o",
                                          "ControlPath=" + controlPath,
                                          "-o",
                                          master ? "ControlMaster=yes" : "ControlMaster=no"};
    if (master) {
        arguments.insert(arguments.end(), {"-o", "ControlPersist=no", "-N"});
    }
    const char* config = std::getenv("GANNET_SSH_CONFIG");
    if (config != nullptr && *config != '\0') {
        arguments.insert(arguments.end(), {"-F", config});
    }
    if (location.port != 0) {
        arguments.insert(arguments.end(), {"-p", std::to_string(location.port)});
    }
    if (!location.user.empty()) {
        arguments.insert(arguments.end(), {"-l", location.user});
    }
    arguments.insert(arguments.end(), {"--", location.host});
    return arguments;
}

// Every remote command goes over the master's socket and needs no log-in of its own; the remote
// shell reads the command string, so callers quote every word they put in it.
std::vector<std::string> SshConnection::Command(const std::string& remoteCommand) const {
    std::vector<std::string> arguments =
        SshArguments(location_, runtimeDirectory_ + "/control", false);
    arguments.push_back(remoteCommand);
    return arguments;
}

bool SshConnection::MakeRuntimeDirectory() {
    std::string pattern = RuntimeBase() + "/tideview-ssh.XXXXXX";
    // mkdtemp replaces the six X's in place, so on success pattern is the new directory's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        Fail("No private directory for the ssh connection could be made in " + RuntimeBase());
        return false;
    }
    runtimeDirectory_ = pattern;
    return true;
}

void SshConnection::RemoveRuntimeDirectory() {
    if (runtimeDirectory_.empty()) {
        return;
    }
    // Only the three files this class makes are removed, so rmdir leaves the directory when
    // anything else lies in it.
    for (const char* name : {"control", "master.err", "run.err"}) {
        unlink((runtimeDirectory_ + "/" + name).c_str());
    }
    rmdir(runtimeDirectory_.c_str());
}

// The words are the tail of the run's stderr file. Example: a host key that is refused makes ssh
// exit 255 with OpenSSH's own message, while a remote command that fails with some other status,
// such as 2, is reported under that status.
void SshConnection::FailRun(ChildProcess& run, int status) {
    std::string words = run.ErrorText();
    if (status == kSshFailed) {
        Fail("ssh to " + SshDisplayName(location_) + " failed" +
             (words.empty() ? std::string(".") : ":\n" + words));
    } else {
        Fail("The command on " + SshDisplayName(location_) + " failed (exit status " +
             std::to_string(status) + ")" + (words.empty() ? std::string(".") : ":\n" + words));
    }
}

// StartMaster takes the control socket's appearance as a finished log-in, looking every 20 ms. A
// master that exits first has failed, and the two-minute deadline catches one that hangs.
bool SshConnection::StartMaster() {
    const std::string control = runtimeDirectory_ + "/control";
    master_ = std::make_unique<ChildProcess>(SshArguments(location_, control, true),
                                             runtimeDirectory_ + "/master.err");
    if (!master_->Started()) {
        Fail("ssh could not be started: is the OpenSSH client (ssh) installed and on the PATH?");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLogInLimit;
    while (!stop_) {
        if (IsSocket(control)) {
            return true;
        }
        if (!master_->Running()) {
            FailRun(*master_, master_->Wait());
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Fail("ssh to " + SshDisplayName(location_) + " did not log in within two minutes.");
            return false;
        }
        std::this_thread::sleep_for(kMasterLook);
    }
    // A stop during the log-in ends quietly with no failure told; Run still ends the master.
    return false;
}

// A master that has ended, or was never made, is told as a lost connection, with its stderr when
// it left any.
bool SshConnection::MasterAlive() {
    if (master_ && master_->Running()) {
        return true;
    }
    const std::string words = master_ ? master_->ErrorText() : std::string();
    Fail("The ssh connection to " + SshDisplayName(location_) + " was lost" +
         (words.empty() ? std::string(".") : ":\n" + words));
    return false;
}

// The whole listing is read before Listed is called; a last line without '\n' stays in line and is
// never kept.
bool SshConnection::List() {
    ChildProcess run(Command("ls -1 -- " + ShellQuoted(location_.directory)),
                     runtimeDirectory_ + "/run.err");
    std::vector<std::string> days;
    std::string line;
    bool overlong = false;
    std::vector<char> buffer(kChunk);
    char* const chunk = buffer.data();
    ssize_t count = 0;
    while ((count = run.Read(chunk, kChunk, kQuietLimit, interrupt_)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (chunk[i] != '\n') {
                // Once a 256th byte arrives, overlong stays set until the newline, and that name
                // is dropped.
                overlong = overlong || line.size() == kLongestListedName;
                if (!overlong) {
                    line += chunk[i];
                }
                continue;
            }
            // Only a day file's name is kept, so no other is ever asked for.
            if (!overlong && ParseDayFileName(line, kDayPrefix) && days.size() < kMostDays) {
                days.push_back(line);
            }
            line.clear();
            overlong = false;
        }
    }
    // Read gives -1 both for the quiet limit and for interrupt_; it is told as a failure only when
    // no stop was asked.
    if (count < 0) {
        run.End();
        if (!stop_) {
            Fail("ssh to " + SshDisplayName(location_) + " sent no listing within two minutes.");
        }
        return false;
    }
    // A nonzero status from ls fails the connection, and the names already read are dropped.
    const int status = run.Wait();
    if (status != 0) {
        FailRun(run, status);
        return false;
    }
    Listed(std::move(days));
    return true;
}

// One remote shell runs wc -c for the file's size, then execs cat or tail, so the size line comes
// first on the same output and the bytes follow. Example: offset 1000 gives "tail -c +1001", since
// tail counts bytes from 1.
SshConnection::Fetched SshConnection::FetchFrom(std::uint64_t offset, bool transfer) {
    const std::string path = ShellQuoted(dayPath_);
    // cat copies in large blocks where tail goes by small ones: the whole
    // day comes at the speed of the connection.
    const std::string rest =
        offset == 0 ? "cat -- " : "tail -c +" + std::to_string(offset + 1) + " -- ";
    ChildProcess run(Command("wc -c < " + path + " && exec " + rest + path),
                     runtimeDirectory_ + "/run.err");
    std::vector<char> buffer(kChunk);
    char* const chunk = buffer.data();
    std::string sizeLine;
    bool sized = false;
    ssize_t count = 0;
    while ((count = run.Read(chunk, kChunk, kQuietLimit, interrupt_)) > 0) {
        std::size_t at = 0;
        // The size line may span chunks: its bytes gather in sizeLine until a '\n' shows, and what
        // follows it in the same chunk is day data.
        if (!sized) {
            const char* end = std::find(chunk, chunk + count, '\n');
            at = static_cast<std::size_t>(end - chunk);
            sizeLine.append(chunk, std::min(at, kLongestSizeLine));
            if (end == chunk + count) {
                continue;
            }
            ++at;
            sized = true;
            const std::uint64_t size = std::strtoull(sizeLine.c_str(), nullptr, 10);
            if (size < offset) {
                return Fetched::kShrank;  // the run is ended on the way out
            }
            // Only a transfer publishes the size; a poll's size is used just for the shrink check.
            if (transfer) {
                expected_ = size;
                SetDone();  // the transfer has started: its size is known
            }
        }
        // at is 0 after the size chunk, and in that chunk it skips the size line. Example: the
        // 8-byte chunk "1234\nabc" gives at 5, and 3 bytes are written.
        const std::size_t bytes = static_cast<std::size_t>(count) - at;
        if (!WriteAll(copy_, chunk + at, bytes)) {
            Fail("The copy of the day could not be written (disk full?)");
            return Fetched::kFailed;
        }
        // offset_ and received_ count day bytes only, never the size line; offset_ is where the
        // next poll's tail starts.
        offset_ += bytes;
        received_ += bytes;
    }
    if (count < 0) {
        run.End();
        // A transfer's cancel ends up here because interrupt_ was raised; the bytes already
        // written stay in the copy.
        if (transfer && cancel_) {
            return Fetched::kCancelled;
        }
        if (!stop_) {
            Fail("ssh to " + SshDisplayName(location_) + " sent nothing for two minutes.");
        }
        return Fetched::kFailed;
    }
    const int status = run.Wait();
    // A run that never sent a whole size line counts as failed, whatever its status.
    if (status != 0 || !sized) {
        FailRun(run, status);
        return Fetched::kFailed;
    }
    return Fetched::kDone;
}

// Empties the copy and fetches the named day whole, after which Serve follows it. A name that is
// not a day file's, or is not in the last listing, leaves dayPath_ empty: nothing is fetched or
// polled, and the result is still true.
bool SshConnection::Transfer(const std::string& name, const std::string& copyPath) {
    if (copy_ >= 0) {
        close(copy_);
    }
    // There is no O_CREAT, so the file must already exist; O_APPEND makes every write land at the
    // end after the truncation to zero.
    copy_ = open(copyPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (copy_ < 0 || ftruncate(copy_, 0) != 0) {
        Fail("The private copy of the day could not be opened: " + copyPath);
        return false;
    }
    dayPath_.clear();
    offset_ = 0;
    expected_ = 0;
    received_ = 0;
    const std::vector<std::string> listed = FileList();
    Fetched fetched = Fetched::kDone;
    // Only a day file that the listing gave is ever asked for.
    if (ParseDayFileName(name, kDayPrefix) &&
        std::find(listed.begin(), listed.end(), name) != listed.end()) {
        dayPath_ = location_.directory + (location_.directory == "/" ? "" : "/") + name;
        // Clears an earlier cancel's interrupt before the fetch but keeps a stop.
        ResetInterrupt();
        transferring_ = true;
        // A cancel made before transferring_ was set found no run to interrupt, so it is turned
        // into an interrupt here.
        if (cancel_) {
            interrupt_ = true;
        }
        fetched = FetchFrom(0, true);
        transferring_ = false;
        if (fetched == Fetched::kCancelled) {
            dayPath_.clear();  // what arrived is shown, and no more is fetched
            ResetInterrupt();
        }
    }
    SetDone();
    SetDone();  // a start never told (a run that failed at once) is told now
    return fetched != Fetched::kFailed;
}

void SshConnection::ResetInterrupt() {
    interrupt_ = false;
    if (stop_) {
        interrupt_ = true;  // a stop made meanwhile is not lost
    }
}

// Waits for a request until the next poll is due; a request restarts the poll clock, since the
// transfer has just fetched everything. Each poll checks the master, then fetches what the
// followed day has beyond offset_. Any failure returns, and Run then ends the master.
void SshConnection::Serve() {
    auto nextPoll = std::chrono::steady_clock::now() + pollInterval;
    while (!stop_) {
        std::string name;
        std::string copyPath;
        const auto now = std::chrono::steady_clock::now();
        // Clamped to zero when a transfer or fetch took longer than the interval and nextPoll
        // already lies in the past.
        const auto wait =
            std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(nextPoll - now));
        if (TakeRequest(wait, name, copyPath)) {
            if (!MasterAlive() || !Transfer(name, copyPath)) {
                return;
            }
            nextPoll = std::chrono::steady_clock::now() + pollInterval;
            continue;
        }
        // Before the poll is due, a return without a request only loops back to wait out the rest.
        if (std::chrono::steady_clock::now() < nextPoll) {
            continue;
        }
        nextPoll = std::chrono::steady_clock::now() + pollInterval;
        if (stop_ || !MasterAlive()) {
            return;
        }
        if (dayPath_.empty()) {
            continue;
        }
        switch (FetchFrom(offset_, false)) {
            case Fetched::kShrank:
                // Rotated or written anew: the copy starts again, and the
                // view reads it afresh; the next poll fetches it whole.
                if (ftruncate(copy_, 0) != 0) {
                    Fail("The private copy of the day could not be written");
                    return;
                }
                offset_ = 0;
                break;
            case Fetched::kFailed:
                return;
            case Fetched::kDone:
            case Fetched::kCancelled:
                break;
        }
    }
}

// The thread's whole life: each step runs only if the one before it succeeded, and the cleanup
// after them runs whatever happened, ending with SetEnded. The master is ended before the runtime
// directory is removed.
void SshConnection::Run() {
    if (MakeRuntimeDirectory()) {
        if (StartMaster() && List()) {
            Serve();
        }
        if (master_) {
            master_->End();
            master_.reset();
        }
        RemoveRuntimeDirectory();
    }
    // The copy is closed here, on the thread that opened it.
    if (copy_ >= 0) {
        close(copy_);
    }
    SetEnded();
}
