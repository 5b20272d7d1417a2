// The export trie of LC_DYLD_INFO_ONLY: a prefix tree of symbol names.
#include "Image.h"

namespace macho {

// Starts at the root and strips each matching edge label from rest: "_ab" may follow "_a" and then
// "b". A node holds the size of its export data, that data, a child count, then for each child a
// zero-ended label and its node's offset from the trie's start.
uint64_t findExport(const Slice& slice, std::string_view symbol) {
    const auto trie = slice.stream(slice.dyld.exportOffset, slice.dyld.exportSize);
    size_t node = 0;
    std::string_view rest = symbol;
    // The limit ends a walk whose child offsets form a loop through empty labels.
    for (int depth = 0; depth < 4096; ++depth) {
        size_t at = node;
        const uint64_t terminalSize = readUleb(trie, at);
        const size_t children = at + terminalSize;
        if (rest.empty()) {
            // The name ends at a node that is only a prefix of longer names.
            if (terminalSize == 0) return 0;
            const uint64_t flags = readUleb(trie, at);
            if ((flags & 0x3) != 0 || (flags & 0x18) != 0)  // not a regular symbol, re-exported or a resolver
                throw LoadError("export " + std::string(symbol) + " is not a plain definition");
            return slice.headerAddress() + readUleb(trie, at);  // an offset from the Mach header
        }
        at = children;
        if (at >= trie.size()) return 0;
        const uint8_t count = trie[at++];
        bool followed = false;
        for (uint8_t i = 0; i < count && !followed; ++i) {
            const size_t start = at;
            while (at < trie.size() && trie[at] != 0) ++at;
            if (at >= trie.size()) throw LoadError("the export trie runs past its end");
            const std::string_view edge(reinterpret_cast<const char*>(trie.data() + start), at - start);
            ++at;
            const uint64_t child = readUleb(trie, at);
            // substr stops at the end of rest, so a label longer than what remains compares
            // unequal.
            if (rest.substr(0, edge.size()) == edge) {
                rest.remove_prefix(edge.size());
                node = child;
                followed = true;
            }
        }
        if (!followed) return 0;
    }
    throw LoadError("the export trie is too deep");
}

}  // namespace macho
