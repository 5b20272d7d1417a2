// Windows: the console is asked with echo off through its input mode, which a
// console interrupt puts back. The line is read as UTF-16, which the console
// always offers, and given as UTF-8 whatever the console's code page.
#include "PasswordPrompt.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "PasswordLines.h"
#include "UsageError.h"

namespace pwcli {
namespace {

// The console's input mode while echo is off, for the interrupt handler to put back.
HANDLE gConsole = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;
volatile LONG gEchoOff = 0;

BOOL WINAPI restoreConsole(DWORD) {
    if (gEchoOff) SetConsoleMode(gConsole, gSavedMode);
    return FALSE;
}

// One line typed at the console.
std::string consoleLine() {
    std::wstring typed;
    wchar_t block[256];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(gConsole, block, 256, &got, nullptr)) failPassword("cannot read the console");
        if (got == 0) break;
        typed.append(block, got);
        if (typed.find(L'\n') != std::wstring::npos) break;
        if (typed.size() > kMaxPasswordLine) failPassword("the console: the first line is " + longerThanAPassword());
    }
    typed = typed.substr(0, typed.find(L'\n'));
    if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
    if (typed.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), nullptr, 0, nullptr, nullptr);
    std::string line(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), line.data(), n, nullptr, nullptr);
    return line;
}

}  // namespace

bool terminalOnStandardInput() { return _isatty(_fileno(stdin)); }

std::string askPassword(const std::string& prompt) {
    _write(_fileno(stderr), prompt.data(), static_cast<unsigned>(prompt.size()));
    gConsole = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(gConsole, &gSavedMode)) failPassword("cannot use the console");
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
    if (!error.empty()) failPassword(error);
    return line;
}

}  // namespace pwcli
