/*
 * Merges the areas' null-terminated shim lists into one sorted map, built on first use, which then
 * serves both lookup by symbol and the list of names.
 */
#include <algorithm>
#include <map>
#include <stdexcept>

#include "Shims.h"

namespace shims {

namespace {

// The transparent std::less<> lets find search with a string_view without building a string.
const std::map<std::string, void*, std::less<>>& table() {
    static const std::map<std::string, void*, std::less<>> built = [] {
        std::map<std::string, void*, std::less<>> t;
        // A symbol in two lists throws, so list order never silently picks a winner.
        for (const ShimEntry* list :
             {kLibcShims, kMemoryShims, kErrnoShims, kFileShims, kThreadShims, kCtypeShims, kRefusedShims, kArchShims})
            for (const ShimEntry* e = list; e->symbol; ++e)
                if (!t.emplace(e->symbol, e->address).second)
                    throw std::logic_error(std::string("the shim table names ") + e->symbol + " twice");
        return t;
    }();
    return built;
}

}  // namespace

void* find(std::string_view symbol) {
    const auto& t = table();
    const auto it = t.find(symbol);
    return it == t.end() ? nullptr : it->second;
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& [name, address] : table()) out.push_back(name);
    return out;
}

}  // namespace shims
