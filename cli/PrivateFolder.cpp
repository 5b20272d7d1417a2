/*
 * Judges whether a folder belongs to the user alone for writing, makes new files private while a
 * guard lives, and finds the user's data folder. A check gives false for a folder that does not
 * exist, and otherwise true with a reason against it, empty when there is none.
 */
#include "PrivateFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pwcli {
namespace {

std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown uid also returns 0 but leaves found null, so both are tested.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string octal(mode_t mode) {
    char text[8];
    // Drops the file type bits: 040775 becomes "0775".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

FolderCheck checkPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat, so that a link is seen itself before what it points to.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {false, ""};
        return {true, std::strerror(errno)};
    }
    const uid_t self = geteuid();
    if (S_ISLNK(st.st_mode)) {
        // Whoever owns the link can point it elsewhere.
        if (st.st_uid != self && st.st_uid != 0)
            return {true, "it is a symbolic link of " + userName(st.st_uid) + ", who can point it elsewhere"};
        // Overwrites st with the target's data, so the checks below judge the target. A dangling
        // link counts as a missing folder.
        if (stat(path.c_str(), &st) != 0)
            return {errno != ENOENT, errno == ENOENT ? "" : std::strerror(errno)};
    }
    if (!S_ISDIR(st.st_mode)) return {true, "it is not a directory"};
    if (st.st_uid != self) return {true, "it belongs to " + userName(st.st_uid) + ", not to " + userName(self)};
    // Mode 0775 is refused for its group write bit, 0755 passes; read permission is not tested.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {true, "others can write in it (mode " + octal(st.st_mode) + "; chmod go-w " + path + ")"};
    return {true, ""};
}

// The mask belongs to the whole process, so other threads' new files are affected until the
// destructor restores it. A file asked for with 0666 gets 0600.
PrivateMaking::PrivateMaking() : previous_(umask(077)) {}
PrivateMaking::~PrivateMaking() { umask(static_cast<mode_t>(previous_)); }

DataFolder userDataFolder() {
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return {data, "$XDG_DATA_HOME"};
    const char* home = std::getenv("HOME");
    std::string folder = home && home[0] == '/' ? home : "";
    if (folder.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir[0] == '/')
            folder = found->pw_dir;
    }
    if (folder.empty()) return {};
    // Avoids a double slash: "/" gives "/.local/share", "/home/u" gives "/home/u/.local/share".
    return {folder + (folder.back() == '/' ? "" : "/") + ".local/share", "~/.local/share"};
}

}  // namespace pwcli
