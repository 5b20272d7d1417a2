// Part of the macOS bundle's structure check: the imports of this
// architecture's slice are exactly what the shim table offers, so that a
// new import fails here by name before a run would, and no entry outlives
// the import it was written for.
//   pellwick-macho-imports BUNDLE   (or PELLWICK_BUNDLE)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "CompactUnwind.h"
#include "Image.h"
#include "MachO.h"
#include "Shims.h"

int main(int argc, char** argv) {
    const char* given = argc > 1 ? argv[1] : std::getenv("PELLWICK_BUNDLE");
    if (!given || !*given) {
        std::fprintf(stderr, "no bundle named (PELLWICK_BUNDLE): nothing to check\n");
        return 77;  // skipped
    }
    const std::filesystem::path file = std::filesystem::path(given) / "Contents" / "MacOS" / "pellwick";
    if (argc <= 1 && !std::filesystem::exists(file)) {
        std::fprintf(stderr, "%s holds no macOS plug-in: nothing to check\n", given);
        return 77;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "FAIL: no %s\n", file.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        const macho::Slice slice = macho::readSlice(bytes, macho::cpuTypeOf(macho::arch::name()));
        std::set<std::string> imported;
        for (const macho::Import& import : macho::readImports(slice)) imported.insert(import.symbol);
        const std::vector<std::string> offered = shims::names();
        int failures = 0;
        for (const std::string& name : imported)
            if (!shims::find(name)) {
                std::fprintf(stderr, "FAIL: the %s slice imports %s, which the shim table does not offer\n",
                             macho::arch::name(), name.c_str());
                ++failures;
            }
        for (const std::string& name : offered)
            if (!imported.count(name)) {
                std::fprintf(stderr, "FAIL: the shim table offers %s, which the %s slice does not import\n",
                             name.c_str(), macho::arch::name());
                ++failures;
            }
        if (failures) return 1;
        std::printf("%s slice: its %zu imports are the shim table's\n", macho::arch::name(), imported.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAIL: %s\n", e.what());
        return 1;
    }
}
