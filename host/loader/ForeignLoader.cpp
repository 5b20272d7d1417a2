/*
 * Turns a macOS plug-in file into a callable entry point by opening a separate loader library and
 * asking it for one slice. loadForeignPlugin takes the architecture and the library's path from
 * the environment or from defaults, opens the library, finds its load function and calls it. A
 * failure at any of those last three steps throws PluginError, and on Windows the function throws
 * at once.
 */
#include "loader/ForeignLoader.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "memory/Memory.h"
#include "loader/Plugin.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace pwhost {

#ifndef _WIN32
namespace {

const char* ownArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

std::filesystem::path loaderLibrary() {
    const char* named = std::getenv("PELLWICK_MACHO_LOADER");
    // A variable set to an empty string counts as unset.
    if (named && *named) return named;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the bare file name is left for dlopen's own search.
    return ec ? std::filesystem::path(PELLWICK_FOREIGN_LOADER_FILE) : self.parent_path() / PELLWICK_FOREIGN_LOADER_FILE;
}

}  // namespace
#endif

PA_EntryPoint loadForeignPlugin(const std::filesystem::path& file) {
#ifdef _WIN32
    throw PluginError("cannot load " + file.string() + ": this host loads no macOS plug-in on Windows");
#else
    const char* chosen = std::getenv("PELLWICK_ARCH");
    const std::string arch = chosen && *chosen ? chosen : ownArchitecture();
    const std::filesystem::path library = loaderLibrary();
    // The loader stays for the life of the process, as the plug-in it maps does.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw PluginError("cannot load " + file.string() + ": it is a macOS plug-in and the Mach-O loader " +
                          library.string() + " does not load: " + dlerror());
    auto load = reinterpret_cast<PellwickForeignLoad>(dlsym(handle, PELLWICK_FOREIGN_LOAD_NAME));
    if (!load) throw PluginError(library.string() + " has no " PELLWICK_FOREIGN_LOAD_NAME);
    // Zeroed, so the message below ends cleanly even if the loader writes none.
    char error[1024] = {};
    void* entry = load(file.c_str(), arch.c_str(), pluginAllocationQuestion, error, sizeof error);
    if (!entry) throw PluginError("cannot load the " + arch + " slice of " + file.string() + ": " + error);
    return reinterpret_cast<PA_EntryPoint>(entry);
#endif
}

}  // namespace pwhost
