// Folders private to the user who runs the command line, the platform's
// part of the authority's home: how to tell one, and how to make one.
#pragma once

#include <string>

namespace pwcli {

struct FolderCheck {
    bool exists = false;
    std::string fault;  // why it is no private folder of this user; empty when it is one, or is missing
};

// A folder is private when this user owns it (on Windows also the
// administrators) and no one else may write in it: a symbolic link in its
// place must be this user's or root's too.
FolderCheck checkPrivateFolder(const std::string& path);

// While it lives, the folders this process makes admit only their owner
// (POSIX: umask 077, as XDG's folders are made; Windows: the user's profile
// folders already admit only their owner and the system, and folders under
// them inherit that).
class PrivateMaking {
public:
    PrivateMaking();
    ~PrivateMaking();
    PrivateMaking(const PrivateMaking&) = delete;
    PrivateMaking& operator=(const PrivateMaking&) = delete;

private:
    unsigned previous_ = 0;
};

// The folder of the user's own data, where a per-user home goes, with the
// words that say where it came from; an empty path when none is known.
struct DataFolder {
    std::string path;
    std::string from;
};
DataFolder userDataFolder();

}  // namespace pwcli
