#include "PasswordPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "PasswordLines.h"
#include "ReadableFile.h"
#include "UsageError.h"

namespace pwcli {
namespace {

// The terminal's settings while echo is off, for the signal handler to put back.
struct termios gSavedTerminal;
volatile sig_atomic_t gEchoOff = 0;
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The handlers from before the prompt (the output directory's clean-up), run after.
struct sigaction gPrevious[std::size(kPromptSignals)];

extern "C" void restoreTerminalAndDie(int sig) {
    if (gEchoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i)
        if (kPromptSignals[i] == sig && !(gPrevious[i].sa_flags & SA_SIGINFO) && gPrevious[i].sa_handler != SIG_DFL &&
            gPrevious[i].sa_handler != SIG_IGN)
            gPrevious[i].sa_handler(sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

bool terminalOnStandardInput() { return isatty(STDIN_FILENO); }

std::string askPassword(const std::string& prompt) {
    struct termios quiet {};
    if (tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0)
        failPassword(std::string("cannot use the terminal: ") + std::strerror(errno));
    quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;

    struct sigaction action {};
    action.sa_handler = restoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) sigaction(kPromptSignals[i], &action, &gPrevious[i]);

    gEchoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Asked only once echo is off: the flush above would otherwise swallow an
    // answer typed as soon as the prompt shows.
    if (write(STDERR_FILENO, prompt.data(), prompt.size()) < 0) {
        // The prompt is a courtesy; the read below still works.
    }
    std::string line;
    std::string error;
    try {
        line = firstLine(ReadableFile::standardInput(), "the terminal");
    } catch (const UsageError& e) {
        error = e.what();
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    gEchoOff = 0;
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) sigaction(kPromptSignals[i], &gPrevious[i], nullptr);
    if (!error.empty()) failPassword(error);
    return line;
}

}  // namespace pwcli
