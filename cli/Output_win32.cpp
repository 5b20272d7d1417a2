// Windows: the same all-or-nothing writes with Win32 files. A private key's
// file is made with an access list that admits only its owner (what mode
// 0600 is elsewhere); the other files take the directory's inherited access.
// Console interrupts remove the temporary files, as signals do elsewhere.
#include "Output.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

namespace pwcli {
namespace {

[[noreturn]] void fail(Subcommand about, const std::string& message) { throw UsageError(about, message); }

// Names are UTF-8 (the program's manifest makes that the process's character
// set for the narrow Win32 calls); std::filesystem must be told so.
std::filesystem::path pathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

std::string errorText(DWORD code) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n ? std::string(text, n) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

// An access list granting the current user full access and nobody else.
std::unique_ptr<void, LocalFreer> ownerOnlyDescriptor() {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return nullptr;
    Handle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user(new char[size]);
    if (!GetTokenInformation(token.get(), TokenUser, user.get(), size, &size)) return nullptr;
    char* sid = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid)) return nullptr;
    std::unique_ptr<void, LocalFreer> sidText(sid);
    const std::string sddl = std::string("D:P(A;;FA;;;") + sid + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return std::unique_ptr<void, LocalFreer>(descriptor);
}

// Temporary files that exist right now, for the console handler (which runs
// on a thread of its own) to remove.
constexpr size_t kMaxTemporaries = 8;
char gTemporaries[kMaxTemporaries][MAX_PATH];
std::atomic<size_t> gTemporaryCount{0};

BOOL WINAPI removeTemporaries(DWORD) {
    for (size_t i = 0, n = gTemporaryCount.load(); i < n; ++i) DeleteFileA(gTemporaries[i]);
    return FALSE;  // and let the default handling end the process
}

// Creates "<base>.XXXXXX" with a fresh random suffix, exclusively.
HANDLE createExclusive(std::string& path, const std::string& base, SECURITY_ATTRIBUTES* security) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = base + ".";
        for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// Owns the temporary files of one write: removes those not renamed, and
// keeps the console handler in place while any exist.
class Temporaries {
public:
    Temporaries() { SetConsoleCtrlHandler(removeTemporaries, TRUE); }
    ~Temporaries() {
        removeAll();
        SetConsoleCtrlHandler(removeTemporaries, FALSE);
    }
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;

    HANDLE create(const std::string& base, SECURITY_ATTRIBUTES* security, std::string& path) {
        size_t n = gTemporaryCount.load();
        if (n >= kMaxTemporaries || base.size() + 8 >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE h = createExclusive(path, base, security);
        if (h == INVALID_HANDLE_VALUE) return h;
        std::memcpy(gTemporaries[n], path.c_str(), path.size() + 1);
        gTemporaryCount.store(n + 1);
        return h;
    }

    const char* path(size_t i) const { return gTemporaries[i]; }
    void release() { gTemporaryCount.store(0); }
    void removeAll() {
        for (size_t n = gTemporaryCount.load(); n > 0; --n) {
            gTemporaryCount.store(n - 1);
            DeleteFileA(gTemporaries[n - 1]);
        }
    }
};

bool writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(h, bytes.data(), chunk, &put, nullptr)) return false;
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace

void prepareOutputDirectory(Subcommand about, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(pathOf(dir), ec);
    if (ec) fail(about, "cannot create directory " + dir + ": " + ec.message());
    if (!std::filesystem::is_directory(pathOf(dir), ec)) fail(about, dir + " is not a directory");
    std::string probe;
    HANDLE h = createExclusive(probe, dir + "/.pellwick-probe", nullptr);
    if (h == INVALID_HANDLE_VALUE) fail(about, "cannot write in directory " + dir + ": " + errorText(GetLastError()));
    CloseHandle(h);
    DeleteFileA(probe.c_str());
}

void writeOutputFiles(Subcommand about, const std::string& dir, std::span<const OutputFile> files) {
    if (files.size() > kMaxTemporaries) fail(about, "too many output files");
    auto ownerOnly = ownerOnlyDescriptor();
    SECURITY_ATTRIBUTES secret{sizeof(SECURITY_ATTRIBUTES), ownerOnly.get(), FALSE};
    Temporaries temporaries;
    for (const OutputFile& file : files) {
        if (file.secret && !ownerOnly) fail(about, "cannot make a file only its owner can read: " + errorText(GetLastError()));
        std::string path;
        Handle h(temporaries.create(dir + "/." + std::string(file.name), file.secret ? &secret : nullptr, path));
        if (h.get() == INVALID_HANDLE_VALUE) {
            h.release();
            fail(about, "cannot write in directory " + dir + ": " + errorText(GetLastError()));
        }
        if (!writeAll(h.get(), file.content) || !FlushFileBuffers(h.get()))
            fail(about, "cannot write " + dir + "/" + std::string(file.name) + ": " + errorText(GetLastError()));
    }
    // A directory in a target's place would make a rename fail half way through.
    for (const OutputFile& file : files) {
        const std::string target = dir + "/" + std::string(file.name);
        DWORD attributes = GetFileAttributesA(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            fail(about, target + " is a directory");
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = dir + "/" + std::string(files[i].name);
        if (!MoveFileExA(temporaries.path(i), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const std::string error = errorText(GetLastError());
            // The renamed ones are in place already; those that follow are removed.
            for (size_t done = 0; done < i; ++done) DeleteFileA((dir + "/" + std::string(files[done].name)).c_str());
            fail(about, "cannot write " + target + ": " + error);
        }
    }
    temporaries.release();
}

void writeToStdout(Subcommand about, std::span<const std::string_view> texts) {
    // PEM goes out byte for byte, LF line ends as on every other platform.
    std::fflush(stdout);
    const int previous = _setmode(_fileno(stdout), _O_BINARY);
    bool ok = true;
    for (std::string_view text : texts) {
        while (ok && !text.empty()) {
            const unsigned chunk = static_cast<unsigned>(std::min<size_t>(text.size(), 1u << 30));
            const int put = _write(_fileno(stdout), text.data(), chunk);
            if (put <= 0) ok = false;
            else text.remove_prefix(static_cast<size_t>(put));
        }
    }
    const int error = errno;
    if (previous != -1) _setmode(_fileno(stdout), previous);
    if (!ok) fail(about, std::string("cannot write to standard output: ") + std::strerror(error));
}

}  // namespace pwcli
