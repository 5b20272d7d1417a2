// Windows: the same password sources; the console is asked with echo off
// through its input mode, which a console interrupt puts back. Everything
// else is UTF-8 already (the program's manifest makes it the process's
// character set).
#include "Password.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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
        const int got = _read(fd, block, sizeof block);
        if (got < 0) fail("cannot read " + what + ": " + std::strerror(errno));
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
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG)
        fail("password file " + path + " is not a regular file");
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) fail("cannot read password file " + path + ": " + std::strerror(errno));
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        fail("password file " + path + " is not a regular file");
    }
    try {
        std::string line = firstLine(fd, "password file " + path);
        _close(fd);
        return line;
    } catch (...) {
        _close(fd);
        throw;
    }
}

std::string fromEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) fail("environment variable " + name + " is not set");
    return value;
}

// The console's input mode while echo is off, for the interrupt handler to put back.
HANDLE gConsole = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;
volatile LONG gEchoOff = 0;

BOOL WINAPI restoreConsole(DWORD) {
    if (gEchoOff) SetConsoleMode(gConsole, gSavedMode);
    return FALSE;
}

// One line typed at the console, as UTF-8 whatever the console's code page:
// read as UTF-16, which the console always offers.
std::string consoleLine() {
    std::wstring typed;
    wchar_t block[256];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(gConsole, block, 256, &got, nullptr)) fail("cannot read the console");
        if (got == 0) break;
        typed.append(block, got);
        if (typed.find(L'\n') != std::wstring::npos) break;
        if (typed.size() > kMaxLine) fail("the console: the first line is longer than 64 KiB");
    }
    typed = typed.substr(0, typed.find(L'\n'));
    if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
    if (typed.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), nullptr, 0, nullptr, nullptr);
    std::string line(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), line.data(), n, nullptr, nullptr);
    return line;
}

std::string fromConsole(const std::string& file) {
    const std::string prompt = "Password for " + file + ": ";
    _write(_fileno(stderr), prompt.data(), static_cast<unsigned>(prompt.size()));
    gConsole = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(gConsole, &gSavedMode)) fail("cannot use the console");
    SetConsoleCtrlHandler(restoreConsole, TRUE);
    gEchoOff = 1;
    SetConsoleMode(gConsole, gSavedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::string line;
    std::string error;
    try {
        line = consoleLine();
    } catch (const UsageError& e) {
        error = e.what();
    }
    SetConsoleMode(gConsole, gSavedMode);
    gEchoOff = 0;
    SetConsoleCtrlHandler(restoreConsole, FALSE);
    _write(_fileno(stderr), "\n", 1);  // the line end the user typed was not echoed
    if (!error.empty()) fail(error);
    return line;
}

}  // namespace

std::string readPassword(const P12ToPemArgs& args) {
    std::string password;
    switch (args.passwordSource) {
        case PasswordSource::File: password = fromFile(args.passwordArgument); break;
        case PasswordSource::Environment: password = fromEnvironment(args.passwordArgument); break;
        case PasswordSource::Stdin: password = firstLine(_fileno(stdin), "standard input"); break;
        case PasswordSource::Default:
            if (_isatty(_fileno(stdin))) password = fromConsole(args.file);
            break;
    }
    if (!isValidUtf8(password)) fail("the password is not valid UTF-8");
    return password;
}

}  // namespace pwcli
