// Windows: Win32 files. A private key's file is made with an access list that
// admits only its owner (what mode 0600 is elsewhere); the other files take
// the directory's inherited access. Temporaries are named from the start.
// Console interrupts remove the temporary files, as signals do elsewhere, and
// wait while the set of files changes.
#include "OutputSystem.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace pwcli {
namespace {

// Turns a code into one line without the closing full stop and line break, so it can stand inside
// a longer message: "Access is denied." becomes "Access is denied". A code the system has no text
// for, say 12345, becomes "error 12345".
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

// Call this directly after the failed call, since later Win32 calls can replace the thread's last
// error.
std::string lastErrorText() { return errorText(GetLastError()); }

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
    // This first call is meant to fail: it only reports how many bytes the user record needs.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user(new char[size]);
    if (!GetTokenInformation(token.get(), TokenUser, user.get(), size, &size)) return nullptr;
    char* sid = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid)) return nullptr;
    // Takes over the string so that it is freed on each return below.
    std::unique_ptr<void, LocalFreer> sidText(sid);
    // D:P starts an access list that is protected from inheritance, so the directory's own entries
    // are not added. The single entry allows (A) full file access (FA) to this user's SID.
    const std::string sddl = std::string("D:P(A;;FA;;;") + sid + ")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return std::unique_ptr<void, LocalFreer>(descriptor);
}

// Temporary files that exist right now, for the console handler (which runs
// on a thread of its own) to remove.
constexpr size_t kMaxTemporaries = Temporaries::kMaxFiles;
char gTemporaries[kMaxTemporaries][MAX_PATH];
// Slots below this count hold complete paths. A name is copied in first and the count raised
// afterwards, so the handler's thread does not read a half-written one.
std::atomic<size_t> gTemporaryCount{0};
// True while a CommitWindow lives; the handler waits on it.
std::atomic<bool> gCommitting{false};

BOOL WINAPI removeTemporaries(DWORD) {
    // The handler runs on a thread of its own: it lets a commit finish first.
    while (gCommitting.load()) Sleep(5);
    // The count is read after the wait, so a release() made during the commit is seen and nothing
    // is deleted. Names that were already moved away no longer exist, and deleting them just
    // fails.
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
        // CREATE_NEW fails when the name exists, so a file already there is not opened or
        // overwritten. Share mode 0 keeps others from opening the file while this handle is open.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name leads to another try; any other error goes back to the caller, with
        // the cause in the last error.
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

HANDLE createTemporary(const std::string& base, SECURITY_ATTRIBUTES* security) {
    size_t n = gTemporaryCount.load();
    // The 8 covers the dot, six letters and the terminating zero. MAX_PATH is 260, so a base of
    // 251 characters is the longest accepted. A full table is refused with the same error code.
    if (n >= kMaxTemporaries || base.size() + 8 >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    HANDLE h = createExclusive(path, base, security);
    if (h == INVALID_HANDLE_VALUE) return h;
    std::memcpy(gTemporaries[n], path.c_str(), path.size() + 1);
    gTemporaryCount.store(n + 1);
    return h;
}

// Works from the last slot down, so the remaining files still fill the slots from 0 up and the
// count stays right after each step.
void removeAllTemporaries() {
    for (size_t n = gTemporaryCount.load(); n > 0; --n) {
        gTemporaryCount.store(n - 1);
        DeleteFileA(gTemporaries[n - 1]);
    }
}

bool writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        // WriteFile takes a 32-bit length, so a large content goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(h, bytes.data(), chunk, &put, nullptr)) return false;
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace

// The owner-only access list for secret files (null when it could not be made).
struct Temporaries::State {
    // Must stay declared before secret, whose initializer reads this pointer; members are
    // initialized in the order of declaration.
    std::unique_ptr<void, LocalFreer> ownerOnly = ownerOnlyDescriptor();
    // FALSE keeps child processes from inheriting the handle.
    SECURITY_ATTRIBUTES secret{sizeof(SECURITY_ATTRIBUTES), ownerOnly.get(), FALSE};
};

Temporaries::Temporaries() : state_(std::make_unique<State>()) { SetConsoleCtrlHandler(removeTemporaries, TRUE); }

// Files are removed while the handler is still registered, so an interrupt during the removal is
// still handled.
Temporaries::~Temporaries() {
    removeAllTemporaries();
    SetConsoleCtrlHandler(removeTemporaries, FALSE);
}

std::optional<Temporaries::Failure> Temporaries::add(const std::string& dir, std::string_view name,
                                                     std::string_view content, bool secret) {
    // Checked before anything is created: with a null descriptor CreateFileA would give the file
    // default access, and a private key could be readable by others.
    if (secret && !state_->ownerOnly) return Failure{Step::Protect, lastErrorText()};
    const std::string base = dir + "/." + std::string(name);
    Handle h(createTemporary(base, secret ? &state_->secret : nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        // INVALID_HANDLE_VALUE is not null, so the smart pointer would pass it to CloseHandle;
        // release() lets go of it first.
        h.release();
        return Failure{Step::Create, lastErrorText()};
    }
    // After a failure the file stays registered and the destructor deletes it. The handle closes
    // on return in either case, which the later move needs, because the file was opened without
    // sharing.
    if (!writeAll(h.get(), content) || !FlushFileBuffers(h.get())) return Failure{Step::Write, lastErrorText()};
    return std::nullopt;
}

// Files here have their names from creation, so there is nothing left to do.
SystemError Temporaries::name(size_t) { return std::nullopt; }

// i is the order of the successful creations in add(). The slot is kept after the move; a later
// clean-up finds no file under that name.
SystemError Temporaries::moveTo(size_t i, const std::string& target) {
    if (!MoveFileExA(gTemporaries[i], target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastErrorText();
    return std::nullopt;
}

// Only forgets the names and deletes nothing, so call it once the files are in place.
void Temporaries::release() { gTemporaryCount.store(0); }

// Empty, but it must be defined: the unique_ptr in the class needs a complete type where the
// destructor is compiled.
struct CommitWindow::State {};

// Only raises the flag. An interrupt is not blocked; its handler thread starts and polls every 5
// ms until the flag drops.
CommitWindow::CommitWindow() { gCommitting.store(true); }

CommitWindow::~CommitWindow() { gCommitting.store(false); }

SystemError checkReplaceable(const std::string&, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    // MoveFileExA cannot replace a read-only file, so this is found before the first move. A
    // target that does not exist passes.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return std::string("the file is read-only");
    return std::nullopt;
}

SystemError backUp(const std::string& target, std::string& backup) {
    backup.clear();
    if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Saved at once, because the code is needed for both the comparison and the message.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return errorText(error);
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const size_t slash = target.find_last_of("/\\");
    // For out/chain.pem the base is out/.chain.pem.old, and for a bare chain.pem it is
    // .chain.pem.old. Both kinds of slash count as separators.
    const std::string base = slash == std::string::npos
                                 ? "." + target + ".old"
                                 : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".old";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = base + ".";
        for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
        // A hard link keeps the old content reachable after target is replaced, without copying
        // it. backup is set only once the link exists.
        if (CreateHardLinkA(path.c_str(), target.c_str(), nullptr)) {
            backup = path;
            return std::nullopt;
        }
        // A taken name is reported here as ERROR_ALREADY_EXISTS, not as the ERROR_FILE_EXISTS that
        // createExclusive tests for.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return lastErrorText();
    }
    return lastErrorText();
}

SystemError moveFile(const std::string& from, const std::string& to) {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastErrorText();
    return std::nullopt;
}

SystemError probeDirectory(const std::string& dir) {
    std::string probe;
    HANDLE h = createExclusive(probe, dir + "/.pellwick-probe", nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastErrorText();
    // Closed before the deletion, since the file was opened without sharing and could not be
    // deleted while open.
    CloseHandle(h);
    DeleteFileA(probe.c_str());
    return std::nullopt;
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

// Each move was made with MOVEFILE_WRITE_THROUGH.
void syncDirectory(const std::string&) {}

SystemError writeStandardOutput(std::span<const std::string_view> texts) {
    // PEM goes out byte for byte, LF line ends as on every other platform.
    std::fflush(stdout);
    // In text mode the runtime would turn each LF into CR LF. The old mode is kept so that it can
    // be restored below.
    const int previous = _setmode(_fileno(stdout), _O_BINARY);
    bool ok = true;
    for (std::string_view text : texts) {
        while (ok && !text.empty()) {
            // _write returns an int, so a piece of at most 1 GiB keeps its count within range.
            const unsigned chunk = static_cast<unsigned>(std::min<size_t>(text.size(), 1u << 30));
            const int put = _write(_fileno(stdout), text.data(), chunk);
            if (put <= 0) ok = false;
            else text.remove_prefix(static_cast<size_t>(put));
        }
    }
    // Saved before the mode is restored, as that call may change errno.
    const int error = errno;
    if (previous != -1) _setmode(_fileno(stdout), previous);
    if (!ok) return std::strerror(error);
    return std::nullopt;
}

}  // namespace pwcli
