#include "Password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Utf8.h"

namespace pwcli {
namespace {

// A password line longer than this is not a password; stop reading rather
// than load whatever file was named by mistake.
constexpr size_t kMaxLine = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw UsageError(Subcommand::P12ToPem, message); }

// The first line of fd, without "\n" or "\r\n". Reads no further than the
// first line feed (in blocks, so a little more may be consumed).
std::string firstLine(int fd, const std::string& what) {
    std::string line;
    char block[4096];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read " + what + ": " + std::strerror(errno));
        }
        if (got == 0) break;
        const auto* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<size_t>(got)));
        line.append(block, end ? static_cast<size_t>(end - block) : static_cast<size_t>(got));
        if (line.size() > kMaxLine) fail(what + ": the first line is longer than 64 KiB");
        if (end) {
            if (line.ends_with('\r')) line.pop_back();
            break;
        }
    }
    return line;
}

std::string fromFile(const std::string& path) {
    // O_NONBLOCK so that naming a FIFO cannot hang the open; only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot read password file " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fail("password file " + path + " is not a regular file");
    }
    try {
        std::string line = firstLine(fd, "password file " + path);
        close(fd);
        return line;
    } catch (...) {
        close(fd);
        throw;
    }
}

std::string fromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) fail("environment variable " + name + " is not set");
    return value;
}

// The terminal's settings while echo is off, for the signal handler to put back.
struct termios gSavedTerminal;
volatile sig_atomic_t gEchoOff = 0;
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreTerminalAndDie(int sig) {
    if (gEchoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string fromTerminal(const std::string& file) {
    struct termios quiet {};
    if (tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) fail(std::string("cannot use the terminal: ") + std::strerror(errno));
    quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;

    struct sigaction action {}, previous[std::size(kPromptSignals)];
    action.sa_handler = restoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) sigaction(kPromptSignals[i], &action, &previous[i]);

    gEchoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Asked only once echo is off: the flush above would otherwise swallow an
    // answer typed as soon as the prompt shows.
    const std::string prompt = "Password for " + file + ": ";
    if (write(STDERR_FILENO, prompt.data(), prompt.size()) < 0) {
        // The prompt is a courtesy; the read below still works.
    }
    std::string line;
    std::string error;
    try {
        line = firstLine(STDIN_FILENO, "the terminal");
    } catch (const UsageError& e) {
        error = e.what();
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    gEchoOff = 0;
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) sigaction(kPromptSignals[i], &previous[i], nullptr);
    if (!error.empty()) fail(error);
    return line;
}

}  // namespace

std::string readPassword(const P12ToPemArgs& args) {
    std::string password;
    switch (args.passwordSource) {
        case PasswordSource::File: password = fromFile(args.passwordArgument); break;
        case PasswordSource::Environment: password = fromEnvironment(args.passwordArgument); break;
        case PasswordSource::Stdin: password = firstLine(STDIN_FILENO, "standard input"); break;
        case PasswordSource::Default:
            if (isatty(STDIN_FILENO)) password = fromTerminal(args.file);
            break;
    }
    if (!isValidUtf8(password)) fail("the password is not valid UTF-8");
    return password;
}

}  // namespace pwcli
