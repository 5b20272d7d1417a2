// The loader library's one entry (host/loader/ForeignLoader.h): a macOS
// slice mapped, fixed up, bound to the shim table, its thread-local
// variables set up, its unwind information registered and its initialisers
// run, then its FourDPackex handed over.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include "CompactUnwind.h"
#include "Image.h"
#include "MachO.h"
#include "Shims.h"
#include "ThreadLocals.h"
#include "loader/ForeignLoader.h"

namespace {

void* load(const std::string& path, const std::string& archName, char (*shouldFailAllocation)(void)) {
    if (archName != macho::arch::name())
        throw macho::LoadError("this loader runs " + std::string(macho::arch::name()) +
                               " code; the " + archName + " slice needs a loader built for " + archName);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw macho::LoadError("cannot read the file");
    // The file's bytes and the mapped image live as long as the process.
    static std::list<std::vector<uint8_t>> files;
    static std::list<macho::Image> images;
    const std::vector<uint8_t>* bytes =
        &files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const macho::Slice slice = macho::readSlice(*bytes, macho::cpuTypeOf(archName));
    for (const std::string& library : slice.libraries)
        if (library != "/usr/lib/libSystem.B.dylib") throw macho::LoadError("it needs " + library + ", not only libSystem");
    macho::Image* image = &images.emplace_back(slice);
    macho::applyRebases(slice, *image);

    std::set<std::string> unknown;
    for (const macho::Import& import : macho::readImports(slice)) {
        void* shim = shims::find(import.symbol);
        if (!shim && !import.weak) {
            unknown.insert(import.symbol);
            continue;
        }
        const uint64_t value = shim ? reinterpret_cast<uint64_t>(shim) + import.addend : 0;
        std::memcpy(image->at(import.address, 8), &value, 8);
    }
    if (!unknown.empty()) {
        std::string names;
        for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
        throw macho::LoadError("imports that the shim table does not offer: " + names);
    }

    macho::setUpThreadLocals(slice, *image);

    const std::vector<macho::UnwindEntry> functions = macho::readCompactUnwind(slice, *image);
    macho::registerUnwindInfo(functions, *image);
    // The slice's operator new (libc++abi's, not exported) fails when the host asks.
    if (const uint64_t operatorNew = slice.symbolAddress("__Znwm")) {
        for (const macho::UnwindEntry& f : functions)
            if (f.start == operatorNew) shimAskBeforeOperatorNew(shouldFailAllocation, image->at(f.start), image->at(f.end));
    }
    const uint64_t entry = macho::findExport(slice, "_FourDPackex");
    if (!entry) throw macho::LoadError("it exports no _FourDPackex");
    const std::vector<uint64_t> initialisers = macho::initialisers(slice, *image);
    image->protect(slice);
    // dyld passes argc, argv, envp, apple and the program's variables; the
    // slices' initialisers read none of them.
    using Initialiser = void (*)(int, char**, char**, char**, void*);
    for (uint64_t address : initialisers) reinterpret_cast<Initialiser>(image->at(address))(0, nullptr, nullptr, nullptr, nullptr);
    return image->at(entry);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* pellwick_foreign_load(const char* path, const char* arch,
                                                                              char (*shouldFailAllocation)(void),
                                                                              char* error, size_t errorSize) {
    // A file is mapped once, as dlopen maps a library once.
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, void*> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(std::string(path), std::string(arch));
    if (auto it = loaded.find(key); it != loaded.end()) return it->second;
    try {
        void* entry = load(path, arch, shouldFailAllocation);
        loaded.emplace(key, entry);
        return entry;
    } catch (const std::exception& e) {
        std::snprintf(error, errorSize, "%s", e.what());
        return nullptr;
    }
}

// Checks that the type in ForeignLoader.h is the one defined here.
static_assert(std::is_same_v<decltype(&pellwick_foreign_load), PellwickForeignLoad>);
