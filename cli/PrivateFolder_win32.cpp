// Windows: a folder is private when its owner is this user (or the
// administrators, who own what an elevated administrator makes) and its
// access list lets no one else write in it but the system and the
// administrators.
#include "PrivateFolder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <memory>

namespace pwcli {
namespace {

// Both the security descriptor and the SID text come from the system's local heap, so they go back
// through LocalFree and not through delete.
struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};

// Returns the whole TOKEN_USER buffer rather than the SID alone, because the SID pointer in it
// points into that same buffer: the caller must keep the buffer for as long as it uses the SID.
// Null when the token cannot be opened or read.
std::unique_ptr<char[]> tokenUser() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return nullptr;
    const std::unique_ptr<void, HandleCloser> token(raw);
    DWORD size = 0;
    // Called with no buffer only to learn the size, which varies with the length of the SID; its
    // failure is expected.
    GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user(new char[size]);
    if (!GetTokenInformation(raw, TokenUser, user.get(), size, &size)) return nullptr;
    return user;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// Serves only the messages, so a SID that cannot be turned into text gets a general phrase instead
// of an error.
std::string sidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "another account";
    const std::unique_ptr<void, LocalFreer> owned(text);
    return text;
}

}  // namespace

// Three results: {false, ""} for a missing folder, {true, reason} at the first fault found, {true,
// ""} for a private one.
FolderCheck checkPrivateFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only these two errors mean missing. Any other, such as access denied, counts as a folder
        // that exists with a fault, so the caller does not take it for one still to be made.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {false, ""};
        return {true, "it cannot be read (error " + std::to_string(error) + ")"};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {true, "it is not a directory"};
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {true, "its owner and access list cannot be read"};
    // owner and acl point into this descriptor, so it has to live until the function returns.
    const std::unique_ptr<void, LocalFreer> owned(descriptor);
    const std::unique_ptr<char[]> user = tokenUser();
    if (!user) return {true, "this process's account cannot be read"};
    const PSID self = reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
    if (!EqualSid(owner, self) && !isWellKnown(owner, WinBuiltinAdministratorsSid))
        return {true, "it belongs to " + sidText(owner) + ", not to this user"};
    // A null access list grants everyone full access. An empty one is the opposite: it grants
    // nothing, and the loop below then finds no entry to object to.
    if (!acl) return {true, "it has no access list: everyone may write in it"};
    // WRITE_DAC and WRITE_OWNER count as writing because whoever holds them can grant themselves
    // the rest.
    constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                    WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Deny entries only take rights away, and inherit-only entries apply to what is made in
        // the folder, not to the folder itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The SID is stored inside the entry, beginning at SidStart, so the address of that field
        // is the SID.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // An entry for other users that only lets them read and list has no bit of kWrites and
        // passes; the same entry with FILE_ADD_FILE is a fault.
        if ((allowed->Mask & kWrites) == 0 || EqualSid(sid, self) || EqualSid(sid, owner) ||
            isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid) ||
            isWellKnown(sid, WinCreatorOwnerSid))
            continue;
        return {true, "others (" + sidText(sid) + ") can write in it"};
    }
    return {true, ""};
}

PrivateMaking::PrivateMaking() = default;
PrivateMaking::~PrivateMaking() = default;

DataFolder userDataFolder() {
    // An unset and an empty variable are treated alike: both give the empty path that means no
    // folder is known.
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) return {local, "%LOCALAPPDATA%"};
    return {};
}

}  // namespace pwcli
