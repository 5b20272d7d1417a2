/*
 * Gathers the POSIX trust stores for an anchor and gives their code a size-limited file read and
 * the message for users who are not root.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "PosixStores.h"

namespace pwcli {

// A store may keep a reference to anchor, so anchor must outlive the result.
TrustStores trustStores(const Anchor& anchor) {
    TrustStores stores;
    addSystemStore(stores, anchor);
    addNssStores(stores, anchor);
    addJavaStores(stores, anchor);
    return stores;
}

std::optional<std::string> smallFile(const std::string& path, size_t limit) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > limit)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file may have grown since stat; exactly limit bytes still passes.
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
}

std::string needsRoot(const Anchor& anchor, TrustAction action) {
    return std::string("needs root: as root, pellwick trust ") +
           (action == TrustAction::Install ? "install" : "uninstall") + " --issuer " + anchor.folder;
}

}  // namespace pwcli
