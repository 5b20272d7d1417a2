// The command line as a Windows child process: CreateProcessW with pipes and
// an environment of the test's choosing. Windows has no terminal sessions or
// signals of the POSIX kind, and under Wine the machine's own tools (openssl)
// cannot be run and heard, so only run() and temporary directories exist
// here. Included by cli_run.h.
#pragma once

#include <windows.h>

#include <cwctype>
#include <random>
#include <thread>

#include "cli_run.h"

namespace clitest {

inline std::wstring wideOf(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// One argument quoted so that the child's CommandLineToArgvW gives it back.
inline std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
        if (i == arg.size()) {
            q.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            q.append(backslashes * 2 + 1, L'\\');
        } else {
            q.append(backslashes, L'\\');
        }
        q += arg[i];
    }
    return q + L"\"";
}

inline bool sameName(std::wstring a, std::wstring b) {
    for (auto* s : {&a, &b})
        for (wchar_t& c : *s) c = static_cast<wchar_t>(std::towupper(c));
    return a == b;
}

// This process's environment with the launch's changes, as a block for CreateProcessW.
inline std::wstring childEnvironment(const Launch& launch) {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* e = strings; *e; e += wcslen(e) + 1) {
        const std::wstring entry = e;
        const std::wstring name = entry.substr(0, entry.find(L'=', 1));  // "=C:=..." entries start with '='
        bool replaced = false;
        for (const auto& [n, v] : launch.env) replaced = replaced || sameName(name, wideOf(n));
        for (const auto& n : launch.unsetEnv) replaced = replaced || sameName(name, wideOf(n));
        if (!replaced) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : launch.env) block += wideOf(name) + L'=' + wideOf(value) + L'\0';
    return block + L'\0';
}

struct OwnedHandle {
    HANDLE h = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : h(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// A pipe whose child end is inherited and whose own end is not.
inline void makePipe(OwnedHandle& read, OwnedHandle& write, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read.h, &write.h, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(childReads ? write.h : read.h, HANDLE_FLAG_INHERIT, 0);
}

inline void readAll(HANDLE from, std::string& into) {
    char block[65536];
    DWORD got = 0;
    while (ReadFile(from, block, sizeof block, &got, nullptr) && got > 0) into.append(block, got);
}

inline Outcome run(const Launch& launch) {
    OwnedHandle inRead, inWrite, outRead, outWrite, errRead, errWrite;
    makePipe(inRead, inWrite, true);
    makePipe(outRead, outWrite, false);
    makePipe(errRead, errWrite, false);
    if (launch.closeStdout) outRead.reset();  // the reader is gone: the child's writes fail

    std::wstring commandLine = quoted(wideOf(launch.program));
    for (const std::string& arg : launch.args) commandLine += L" " + quoted(wideOf(arg));
    std::wstring environment = childEnvironment(launch);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.h;
    startup.hStdOutput = outWrite.h;
    startup.hStdError = errWrite.h;
    PROCESS_INFORMATION child{};
    const std::wstring program = wideOf(launch.program);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &child))
        throw std::runtime_error("cannot start " + launch.program + ": error " + std::to_string(GetLastError()));
    OwnedHandle process(child.hProcess), thread(child.hThread);
    inRead.reset();
    outWrite.reset();
    errWrite.reset();

    Outcome outcome;
    // Both pipes at once, so that neither fills while the other is read.
    std::thread err([&] { readAll(errRead.h, outcome.err); });
    std::thread out([&] {
        if (outRead.h) readAll(outRead.h, outcome.out);
    });
    if (launch.input) {
        const std::string& text = *launch.input;
        for (size_t put = 0; put < text.size();) {
            DWORD n = 0;
            if (!WriteFile(inWrite.h, text.data() + put, static_cast<DWORD>(text.size() - put), &n, nullptr) || n == 0)
                break;  // a child that stops reading early is not the test's failure
            put += n;
        }
    }
    inWrite.reset();
    out.join();
    err.join();
    WaitForSingleObject(process.h, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    outcome.status = static_cast<int>(code);
    return outcome;
}

inline std::filesystem::path newTempDirectory() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("pellwick-cli-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
    throw std::runtime_error("cannot make a temporary directory");
}

// Tests change no access here.
inline void allowRemoval(const std::filesystem::path&) {}

}  // namespace clitest
