// Windows: Win32 files. The directory is opened once as a handle that does
// not share deletion, so that it cannot be moved, removed or replaced while
// the run holds it, and every later step names files under the path that
// handle resolves to (a junction or link re-pointed meanwhile is not
// followed again). The lock is a named mutex of that directory's file
// identity, which the system releases when its holder dies. A private key's
// file is made with an access list that admits only its owner (what mode
// 0600 is elsewhere); the other files take the directory's inherited access.
// Temporaries are named from the start. Console interrupts remove the
// temporary files and the levels the run made, as signals do elsewhere, and
// wait while the set of files changes.
#include "OutputSystem.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pwcli {
namespace {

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

std::string lastErrorText() { return errorText(GetLastError()); }

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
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

// What the console handler (on a thread of its own) removes: for each
// output directory open in the run, the named temporaries, then the levels
// the run made, innermost first, each only while empty; a directory opened
// later may lie inside one opened before, so the later ones' levels go
// first.
constexpr size_t kMaxTemporaries = Temporaries::kMaxFiles;
constexpr size_t kMaxDirectories = 4;
constexpr size_t kPathMax = 4096;
struct CleanUp {
    std::atomic<bool> inUse{false};
    // The directory's own handle, which shares no deletion: it is closed
    // before the levels it made can go.
    std::atomic<void*> dir{nullptr};
    char temporaries[kMaxTemporaries][kPathMax];
    std::atomic<size_t> temporaryCount{0};
    const std::string* volatile levels = nullptr;
    std::atomic<size_t> levelCount{0};
};
CleanUp gCleanUps[kMaxDirectories];
std::atomic<bool> gCommitting{false};
// From a commit on, the run ends by its own status, which says which set the
// directory holds: an interrupt then only waits for the process to exit.
std::atomic<bool> gHoldUntilExit{false};
std::atomic<bool> gInterrupted{false};

void removeLevels(CleanUp& at) {
    for (size_t n = at.levelCount.exchange(0); n > 0; --n) RemoveDirectoryA(at.levels[n - 1].c_str());
}

BOOL WINAPI cleanUp(DWORD) {
    gInterrupted.store(true);
    if (gHoldUntilExit.load())
        for (;;) Sleep(INFINITE);
    // A commit finishes first.
    while (gCommitting.load()) Sleep(5);
    for (CleanUp& at : gCleanUps)
        if (at.inUse.load()) {
            for (size_t i = 0, n = at.temporaryCount.load(); i < n; ++i) DeleteFileA(at.temporaries[i]);
            if (void* dir = at.dir.exchange(nullptr)) CloseHandle(dir);
        }
    for (size_t i = kMaxDirectories; i > 0; --i)
        if (gCleanUps[i - 1].inUse.load()) removeLevels(gCleanUps[i - 1]);
    return FALSE;  // and let the default handling end the process
}

// Whether the file's owner is this user: the token's user, or the owner new
// objects of this process get (the administrators' group for an elevated
// one).
bool ownedByThisUser(const std::string& path) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
    Handle token(rawToken);
    const auto information = [&token](TOKEN_INFORMATION_CLASS kind) {
        DWORD size = 0;
        GetTokenInformation(token.get(), kind, nullptr, 0, &size);
        std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
        if (!GetTokenInformation(token.get(), kind, bytes.get(), size, &size)) bytes.reset();
        return bytes;
    };
    const auto user = information(TokenUser);
    const auto owner = information(TokenOwner);
    if (!user || !owner) return false;
    PSID theirs = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &theirs, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = theirs && (EqualSid(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, theirs) ||
                                 EqualSid(reinterpret_cast<TOKEN_OWNER*>(owner.get())->Owner, theirs));
    LocalFree(descriptor);
    return same;
}

bool writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(h, bytes.data(), chunk, &put, nullptr)) return false;
        bytes.remove_prefix(put);
    }
    return true;
}

// The file identity of what path names, itself when it is a link.
bool identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    Handle h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h.get() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h.get(), &info);
}

std::filesystem::path pathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

std::string utf8Of(const std::filesystem::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

struct OutputDir::State {
    Handle dir;
    std::string base;  // what dir resolves to, with a trailing separator
    Handle lock;
    bool locked = false;
    CleanUp* entry = nullptr;  // its place in gCleanUps, from open() on
    std::vector<std::string> levels;
    bool handling = false;

    std::string at(const std::string& name) const { return base + name; }
};

OutputDir::OutputDir() : state_(std::make_unique<State>()) {}

OutputDir::~OutputDir() {
    if (CleanUp* at = state_->entry) {
        if (!at->dir.exchange(nullptr)) state_->dir.release();  // closed already, or never opened
        state_->dir.reset();
        removeLevels(*at);
        at->levels = nullptr;
        at->inUse.store(false);
    }
    if (state_->locked) ReleaseMutex(state_->lock.get());
    if (state_->handling) SetConsoleCtrlHandler(cleanUp, FALSE);
}

std::optional<OutputDir::Failure> OutputDir::open(const std::string& path) {
    for (CleanUp& at : gCleanUps) {
        bool free = false;
        if (at.inUse.compare_exchange_strong(free, true)) {
            state_->entry = &at;
            break;
        }
    }
    if (!state_->entry) return Failure{path, "more output directories open at once than a run has", false};
    CleanUp& entry = *state_->entry;
    SetConsoleCtrlHandler(cleanUp, TRUE);
    state_->handling = true;
    // Each level as written; the root ("C:\\") is never made.
    const std::filesystem::path whole = pathOf(path);
    std::filesystem::path level = whole.root_path();
    size_t parts = 0;
    for (const auto& part : whole.relative_path()) parts += !part.empty();
    state_->levels.reserve(parts);
    entry.levels = state_->levels.data();
    for (const std::filesystem::path& part : whole.relative_path()) {
        if (part.empty()) continue;
        level /= part;
        const std::string shown = utf8Of(level);
        if (CreateDirectoryA(shown.c_str(), nullptr)) {
            state_->levels.push_back(shown);
            entry.levelCount.store(state_->levels.size());
            continue;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return Failure{shown, errorText(error), true};
        const DWORD attributes = GetFileAttributesA(shown.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Failure{shown, "something that is not a directory is in its place", true};
    }
    // No FILE_SHARE_DELETE: while the run holds it, the directory stays where it is.
    state_->dir.reset(CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (state_->dir.get() == INVALID_HANDLE_VALUE) return Failure{path, lastErrorText(), false};
    entry.dir.store(state_->dir.get());
    char resolved[kPathMax];
    const DWORD n = GetFinalPathNameByHandleA(state_->dir.get(), resolved, sizeof resolved, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= sizeof resolved) return Failure{path, lastErrorText(), false};
    state_->base.assign(resolved, n);
    if (state_->base.back() != '\\') state_->base += '\\';
    return std::nullopt;
}

bool OutputDir::locked() const { return state_->locked; }

void OutputDir::keep() {
    if (state_->entry) state_->entry->levelCount.store(0);
    state_->levels.clear();
}

SystemError OutputDir::probe() {
    // Deleted when closed, even when the run dies first.
    const std::string probe = state_->at(".pellwick-probe-" + std::to_string(GetCurrentProcessId()));
    Handle h(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return lastErrorText();
    return std::nullopt;
}

SystemError OutputDir::othersCanReplace() const { return std::nullopt; }

// Any process may open the mutex by its name: the caller tries again for a
// while rather than wait on it for ever.
OutputDir::LockAttempt OutputDir::tryLock(std::string& error) {
    if (!state_->lock) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(state_->dir.get(), &info)) {
            error = lastErrorText();
            return LockAttempt::Failed;
        }
        char name[96];
        std::snprintf(name, sizeof name, "Global\\pellwick-out-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                      info.nFileIndexHigh, info.nFileIndexLow);
        state_->lock.reset(CreateMutexA(nullptr, FALSE, name));
        if (!state_->lock) {
            error = lastErrorText();
            return LockAttempt::Failed;
        }
    }
    // An abandoned mutex is one whose holder died: the lock is ours all the same.
    const DWORD waited = WaitForSingleObject(state_->lock.get(), 0);
    if (waited == WAIT_TIMEOUT) return LockAttempt::Busy;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        error = lastErrorText();
        return LockAttempt::Failed;
    }
    state_->locked = true;
    return LockAttempt::Taken;
}

std::vector<std::string> OutputDir::hiddenNames() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(state_->at(".*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string_view name = found.cFileName;
        if (name.starts_with('.') && name != "." && name != "..") names.emplace_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

bool OutputDir::exists(const std::string& name) const {
    return GetFileAttributesA(state_->at(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A plain file (no directory, no link or junction) that this user owns: the
// owner a file this process makes gets.
bool OutputDir::isOwnFile(const std::string& name) const {
    const DWORD attributes = GetFileAttributesA(state_->at(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    return ownedByThisUser(state_->at(name));
}

bool OutputDir::isDirectory(const std::string& name) const {
    const DWORD attributes = GetFileAttributesA(state_->at(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool OutputDir::sameFile(const std::string& a, const std::string& b) const {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return identity(state_->at(a), ia) && identity(state_->at(b), ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

SystemError OutputDir::checkReplaceable(const std::string& name) const {
    const DWORD attributes = GetFileAttributesA(state_->at(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return std::string("the file is read-only");
    return std::nullopt;
}

SystemError OutputDir::link(const std::string& existing, const std::string& name) {
    if (!CreateHardLinkA(state_->at(name).c_str(), state_->at(existing).c_str(), nullptr)) return lastErrorText();
    return std::nullopt;
}

SystemError OutputDir::makeEmpty(const std::string& name) {
    Handle h(CreateFileA(state_->at(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return lastErrorText();
    return std::nullopt;
}

SystemError OutputDir::rename(const std::string& from, const std::string& to) {
    if (!MoveFileExA(state_->at(from).c_str(), state_->at(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastErrorText();
    return std::nullopt;
}

SystemError OutputDir::remove(const std::string& name) {
    if (!DeleteFileA(state_->at(name).c_str())) return lastErrorText();
    return std::nullopt;
}

// Each move was made with MOVEFILE_WRITE_THROUGH.
void OutputDir::sync() {}

// The owner-only access list for secret files (null when it could not be made).
struct Temporaries::State {
    std::unique_ptr<void, LocalFreer> ownerOnly = ownerOnlyDescriptor();
    SECURITY_ATTRIBUTES secret{sizeof(SECURITY_ATTRIBUTES), ownerOnly.get(), FALSE};
};

Temporaries::Temporaries(OutputDir& dir) : dir_(dir), state_(std::make_unique<State>()) {}

Temporaries::~Temporaries() {
    CleanUp& at = *dir_.state_->entry;
    for (size_t n = at.temporaryCount.load(); n > 0; --n) {
        at.temporaryCount.store(n - 1);
        DeleteFileA(at.temporaries[n - 1]);
    }
}

std::optional<Temporaries::Failure> Temporaries::add(const std::string& name, std::string_view content, bool secret) {
    if (secret && !state_->ownerOnly) return Failure{Step::Protect, lastErrorText()};
    CleanUp& at = *dir_.state_->entry;
    const size_t n = at.temporaryCount.load();
    const std::string path = dir_.state_->at(name);
    if (n >= kMaxTemporaries || path.size() >= kPathMax) return Failure{Step::Create, errorText(ERROR_FILENAME_EXCED_RANGE)};
    // Registered before the file exists, so that an interrupt in between cannot leave it behind.
    std::memcpy(at.temporaries[n], path.c_str(), path.size() + 1);
    at.temporaryCount.store(n + 1);
    Handle h(CreateFileA(path.c_str(), GENERIC_WRITE, 0, secret ? &state_->secret : nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        at.temporaryCount.store(n);
        return Failure{Step::Create, errorText(error)};
    }
    if (!writeAll(h.get(), content) || !FlushFileBuffers(h.get())) return Failure{Step::Write, lastErrorText()};
    return std::nullopt;
}

SystemError Temporaries::name(size_t) { return std::nullopt; }

SystemError Temporaries::moveTo(size_t i, const std::string& target) {
    if (!MoveFileExA(dir_.state_->entry->temporaries[i], dir_.state_->at(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastErrorText();
    return std::nullopt;
}

void Temporaries::release() { dir_.state_->entry->temporaryCount.store(0); }

struct CommitWindow::State {};

CommitWindow::CommitWindow(Until until) {
    gInterrupted.store(false);
    if (until == Until::Exit) gHoldUntilExit.store(true);
    gCommitting.store(true);
}

CommitWindow::~CommitWindow() { gCommitting.store(false); }

std::optional<std::string> CommitWindow::interruption() const {
    if (gInterrupted.load()) return std::string("a console interrupt");
    return std::nullopt;
}

SystemError writeStandardOutput(std::span<const std::string_view> texts) {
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
    if (!ok) return std::strerror(error);
    return std::nullopt;
}

}  // namespace pwcli
