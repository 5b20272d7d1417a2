/*
 * Publishes the answers to http-01 challenges in one of two ways, chosen by makeResponder: a small
 * HTTP listener on its own thread, or files in a running web server's root. Either way add()
 * publishes a token with its key authorization, and the destructor takes everything down. The
 * listener's token map is shared between the adding and the serving thread under a mutex, and a
 * byte in a pipe stops the thread. The webroot way mirrors what it made in globals for its signal
 * handler, so only one WebrootChallenges may be alive at a time.
 */
#include "AcmeChallenges.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "AcmeLimits.h"
#include "UsageError.h"

namespace pwcli {
namespace {

constexpr std::string_view kChallengePath = "/.well-known/acme-challenge/";
// What one client may send and how long it may take; a validation request
// is one short GET.
constexpr size_t kMaxRequestBytes = 8192;
// Counted from the accept and not from the last byte, so a client that sends slowly is dropped as
// well.
constexpr auto kClientTime = std::chrono::seconds(10);
// Further connections wait in the listen queue until a client is done.
constexpr size_t kMaxClients = 64;

// The token comes from the server and becomes a file name and a lookup key. The base64url alphabet
// has no slash and no dot, so a token cannot lead out of the challenge folder.
void checkToken(Subcommand about, const std::string& token) {
    if (!pwfacts::isBase64UrlText(token))
        throw UsageError(about, "the server gave a challenge token that is no base64url text: refused", UsageError::Shown::Alone);
}

std::string systemError() { return std::strerror(errno); }

// What an interrupt removes, in fixed storage (the handler may only make
// async-signal-safe calls): the token files in the challenge folder, then
// the levels the run made, innermost first, each only while empty. Then the
// signal goes on to the handler that was there before (the output
// directory's clean-up), or ends the run.
constexpr size_t kMaxSignalTokens = 256;
// Counts the terminating zero, so the longest token that fits has 255 characters.
constexpr size_t kTokenNameMax = 256;
constexpr int kWebrootSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// -1 while there is no challenge folder to clean up.
volatile sig_atomic_t gTokenFolder = -1;
char gTokens[kMaxSignalTokens][kTokenNameMax];
// The handler reads only the names below this count, so a name must be complete before the count
// goes up.
volatile sig_atomic_t gTokenCount = 0;
// The open directory that contains level i: the webroot for level 0, .well-known for level 1.
int gLevelParents[2] = {-1, -1};
const char* const kLevelNames[2] = {".well-known", "acme-challenge"};
volatile sig_atomic_t gLevelsMade = 0;  // bit i: level i was made by this run
struct sigaction gPreviousActions[std::size(kWebrootSignals)];

extern "C" void removeTokensAndGoOn(int sig) {
    if (gTokenFolder >= 0)
        for (sig_atomic_t i = 0; i < gTokenCount; ++i) unlinkat(gTokenFolder, gTokens[i], 0);
    // With gLevelsMade at 2, only acme-challenge was made here, so .well-known stays.
    for (int i = 1; i >= 0; --i)
        if (gLevelsMade & (1 << i)) unlinkat(gLevelParents[i], kLevelNames[i], AT_REMOVEDIR);
    for (size_t i = 0; i < std::size(kWebrootSignals); ++i)
        if (kWebrootSignals[i] == sig) sigaction(sig, &gPreviousActions[i], nullptr);
    // Pending until this handler returns, then taken by the one before.
    raise(sig);
}

// The listener's thread takes no signal: they reach the main thread, which
// holds them off while it moves the files into place.
class SignalsBlocked {
public:
    // A new thread inherits the mask of the one that creates it, so the block has to be in force
    // when the thread starts; the destructor then gives the creating thread its own mask back.
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

}  // namespace

ChallengeListener::ChallengeListener(Subcommand about, const HttpListen& listen) : about_(about) {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET6;
    // No address means every address, through one IPv6 socket that takes IPv4 as well. A given
    // address is tried as IPv4 first, then as IPv6.
    if (listen.address.empty()) {
        auto* any = reinterpret_cast<sockaddr_in6*>(&address);
        any->sin6_family = AF_INET6;
        any->sin6_addr = in6addr_any;
        any->sin6_port = htons(listen.port);
        length = sizeof *any;
    } else if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
               inet_pton(AF_INET, listen.address.c_str(), &v4->sin_addr) == 1) {
        family = AF_INET;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(listen.port);
        length = sizeof *v4;
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
               inet_pton(AF_INET6, listen.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(listen.port);
        length = sizeof *v6;
    } else {
        throw UsageError(about, "option --http-port: '" + listen.address + "' is no IPv4 or IPv6 address");
    }
    // Non-blocking, so that a connection that vanishes between poll and accept cannot stall the
    // serving loop.
    listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 && listen.address.empty()) {
        // No IPv6 here: every IPv4 address instead.
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        *v4 = sockaddr_in{};
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        v4->sin_port = htons(listen.port);
        length = sizeof *v4;
        family = AF_INET;
        listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    if (listener_ < 0) throw UsageError(about, "cannot listen for the http-01 challenges: " + systemError(), UsageError::Shown::Alone);
    const int one = 1;
    const int zero = 0;
    // Lets a new run bind the port while closed connections of an earlier one still linger.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The system's default for IPV6_V6ONLY varies, so it is switched off explicitly; this has to
    // happen before bind.
    if (family == AF_INET6 && listen.address.empty()) setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    where_ = "port " + std::to_string(listen.port) + (listen.address.empty() ? "" : " of " + listen.address);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 64) != 0) {
        // Kept before close, which may overwrite errno.
        const std::string reason = systemError();
        close(listener_);
        throw UsageError(about, "cannot listen on " + where_ + " for the http-01 challenges: " + reason, UsageError::Shown::Alone);
    }
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        close(listener_);
        throw UsageError(about, "cannot listen for the http-01 challenges: " + systemError(), UsageError::Shown::Alone);
    }
    const SignalsBlocked blocked;  // inherited by the thread
    thread_ = std::thread([this] { serve(); });
}

ChallengeListener::~ChallengeListener() {
    if (thread_.joinable()) {
        // The byte wakes poll at once. The join comes before the descriptors are closed, because
        // the thread uses them until it ends.
        const char stop = 0;
        (void)!write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    close(listener_);
}

void ChallengeListener::add(const std::string& token, const std::string& keyAuthorization) {
    checkToken(about_, token);
    // The serving thread may be looking up a token at this moment. Adding the same token again
    // replaces its answer.
    const std::lock_guard<std::mutex> lock(mutex_);
    tokens_[token] = keyAuthorization;
}

std::string ChallengeListener::answer(const std::string& request) {
    // "GET /.well-known/acme-challenge/TOKEN HTTP/1.1"
    std::string body;
    int status = 404;
    if (request.starts_with("GET ")) {
        // For "GET /.well-known/acme-challenge/abc HTTP/1.1" the target runs from position 4 to
        // the next space; cutting the 28 characters of kChallengePath leaves "abc". The token must
        // match exactly, so one followed by a query string gets 404.
        const size_t end = request.find(' ', 4);
        const std::string target = request.substr(4, end == std::string::npos ? std::string::npos : end - 4);
        if (target.starts_with(kChallengePath)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto found = tokens_.find(target.substr(kChallengePath.size()));
            if (found != tokens_.end()) {
                status = 200;
                body = found->second;
            }
        }
    }
    return std::string("HTTP/1.1 ") + (status == 200 ? "200 OK" : "404 Not Found") +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// One thread serves all clients in a poll loop. Each round accepts at most one connection, reads
// what has arrived and closes the clients that are answered, gone or out of time.
void ChallengeListener::serve() {
    struct Client {
        int fd;
        std::string request;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Client> clients;
    while (true) {
        // Rebuilt each round in a fixed order: the stop pipe at 0, the listener at 1, client i at
        // i + 2. The lookups below depend on it.
        std::vector<pollfd> watched{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Client& client : clients) watched.push_back({client.fd, POLLIN, 0});
        // The timeout of 200 ms brings the loop round to check deadlines even when nothing
        // arrives.
        if (poll(watched.data(), watched.size(), 200) < 0 && errno != EINTR) break;
        if (watched[0].revents) break;
        if ((watched[1].revents & POLLIN) && clients.size() < kMaxClients) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) clients.push_back({fd, {}, std::chrono::steady_clock::now() + kClientTime});
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<Client> still;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            bool done = false;
            // A client accepted in this round has no entry in watched yet. With two earlier
            // clients watched has 4 entries, and the new one at index 2 would need entry 4, so it
            // waits for the next round.
            if (i + 2 < watched.size() && watched[i + 2].revents) {
                char buffer[2048];
                const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    // 0 means the client closed its side. EAGAIN and EINTR only mean nothing was
                    // read this time, so the client stays until its deadline.
                    done = got == 0 || (errno != EAGAIN && errno != EINTR);
                } else {
                    client.request.append(buffer, static_cast<size_t>(got));
                    // The blank line ends the request's headers. A request past the limit is
                    // answered from what has come so far, then closed too, which bounds the memory
                    // each client can take.
                    if (client.request.find("\r\n\r\n") != std::string::npos || client.request.size() > kMaxRequestBytes) {
                        const std::string reply = answer(client.request);
                        // A short answer into a fresh socket's buffer: one send.
                        (void)!send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                        done = true;
                    }
                }
            }
            if (done || now > client.deadline) {
                close(client.fd);
            } else {
                still.push_back(std::move(client));
            }
        }
        // A Client does not close its descriptor when destroyed, so each one is either closed
        // above or carried over here.
        clients = std::move(still);
    }
    for (const Client& client : clients) close(client.fd);
}

// levels_ holds the open directories from the webroot down to acme-challenge. made_[i] says
// whether this run created the level inside levels_[i], so levels_ ends up one longer than made_.
WebrootChallenges::WebrootChallenges(Subcommand about, const std::string& root) : about_(about) {
    const int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) throw UsageError(about, "cannot open --webroot " + root + ": " + systemError(), UsageError::Shown::Alone);
    levels_.push_back(top);
    for (const char* level : {".well-known", "acme-challenge"}) {
        bool made = mkdirat(levels_.back(), level, 0755) == 0;
        if (!made && errno != EEXIST) {
            const std::string reason = systemError();
            // The destructor does not run when a constructor throws, so what was opened and made
            // so far is undone here.
            release();
            throw UsageError(about, "cannot make " + root + "/" + level + " for the http-01 challenges: " + reason, UsageError::Shown::Alone);
        }
        // With O_NOFOLLOW a symbolic link at this level is refused, so the token files cannot land
        // in a directory elsewhere.
        const int fd = openat(levels_.back(), level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const std::string reason = systemError();
            // This level is not in made_ yet, so release() would not remove it.
            if (made) unlinkat(levels_.back(), level, AT_REMOVEDIR);
            release();
            throw UsageError(about, "cannot open " + root + "/" + level + " (a directory, not a link): " + reason, UsageError::Shown::Alone);
        }
        made_.push_back(made);
        levels_.push_back(fd);
    }
    where_ = root + "/.well-known/acme-challenge";
    // The globals are filled before the handler is installed, so that the first signal already
    // finds them complete. The handler works on these open directories and needs no paths.
    gTokenFolder = levels_.back();
    gTokenCount = 0;
    for (size_t i = 0; i < made_.size(); ++i) gLevelParents[i] = levels_[i];
    // Both levels made gives 3, only the inner one gives 2, none gives 0.
    gLevelsMade = (made_[0] ? 1 : 0) | (made_[1] ? 2 : 0);
    struct sigaction action {};
    action.sa_handler = removeTokensAndGoOn;
    sigemptyset(&action.sa_mask);
    // The earlier actions are kept for two uses: the handler passes the signal on to them, and
    // release() puts them back.
    for (size_t i = 0; i < std::size(kWebrootSignals); ++i)
        sigaction(kWebrootSignals[i], &action, &gPreviousActions[i]);
    handling_ = true;
}

WebrootChallenges::~WebrootChallenges() { release(); }

// Called by the destructor and by the constructor's failure paths, so it copes with levels that
// are only partly set up. It empties its lists as it goes, so a second call finds nothing to undo.
void WebrootChallenges::release() {
    if (!levels_.empty()) {
        // The files go before the folders, since a directory can be removed only when it is empty.
        for (const std::string& file : files_) unlinkat(levels_.back(), file.c_str(), 0);
        files_.clear();
        static const char* const kLevels[] = {".well-known", "acme-challenge"};
        // Counts down from the innermost level and stops after 0 without wrapping the unsigned
        // index.
        for (size_t i = made_.size(); i-- > 0;) {
            // Only a level this run made, and only while it is empty.
            if (made_[i]) unlinkat(levels_[i], kLevels[i], AT_REMOVEDIR);
        }
    }
    // The handler goes last: until then an interrupt removes the same.
    if (handling_) {
        // The old actions are back before the globals are cleared and the directories closed, so
        // the handler is not left with closed descriptors.
        for (size_t i = 0; i < std::size(kWebrootSignals); ++i)
            sigaction(kWebrootSignals[i], &gPreviousActions[i], nullptr);
        handling_ = false;
        gTokenCount = 0;
        gLevelsMade = 0;
        gTokenFolder = -1;
    }
    for (const int fd : levels_) close(fd);
    levels_.clear();
    made_.clear();
}

void WebrootChallenges::add(const std::string& token, const std::string& keyAuthorization) {
    checkToken(about_, token);
    // Named for the handler before the file exists, so that an interrupt in
    // between cannot leave it behind.
    if (token.size() < kTokenNameMax && gTokenCount < static_cast<sig_atomic_t>(kMaxSignalTokens)) {
        // The copy includes the terminating zero. A token that is too long or past the limit is
        // still published and removed by release(), but an interrupt would not remove it.
        std::memcpy(gTokens[gTokenCount], token.c_str(), token.size() + 1);
        gTokenCount = gTokenCount + 1;
    }
    // O_EXCL makes a file of that name that already exists an error, so it is not overwritten.
    const int fd = openat(levels_.back(), token.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const std::string reason = systemError();
        // The name is taken back, or an interrupt would delete a file that this run did not
        // create.
        if (gTokenCount > 0 && token == gTokens[gTokenCount - 1]) gTokenCount = gTokenCount - 1;  // not ours
        throw UsageError(about_, "cannot write " + where_ + "/" + token + ": " + reason, UsageError::Shown::Alone);
    }
    // Recorded before the write, so that release() also removes a file whose writing failed.
    files_.push_back(token);
    // The web server reads it as another user: readable by all, whatever the umask.
    fchmod(fd, 0644);
    const bool written = write(fd, keyAuthorization.data(), keyAuthorization.size()) ==
                         static_cast<ssize_t>(keyAuthorization.size());
    const std::string reason = written ? std::string() : systemError();
    close(fd);
    if (!written) throw UsageError(about_, "cannot write " + where_ + "/" + token + ": " + reason, UsageError::Shown::Alone);
}

// The port wins when both are given. The webroot is read without a check, so the caller must make
// sure that one of the two is set.
std::unique_ptr<ChallengeResponder> makeResponder(Subcommand about, const AcmeOrderArgs& order) {
    if (order.httpPort) return std::make_unique<ChallengeListener>(about, *order.httpPort);
    return std::make_unique<WebrootChallenges>(about, *order.webroot);
}

}  // namespace pwcli
