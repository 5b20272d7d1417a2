// A plug-in file of another system's format (the macOS slices of a bundle),
// loaded into this process by a loader library that is not part of the host:
// the test harness of tests/macos/loader. The host only opens that library
// and asks it for the plug-in's entry point; what it takes to run another
// system's code here stays in the harness.
#pragma once

#include <cstddef>
#include <filesystem>

#include "PA_Interface.h"

extern "C" {
// Loads the slice for arch ("x86_64", "arm64") of the Mach-O file at path and
// answers its FourDPackex, or null with a message of at most errorSize bytes
// in error. The slice's operator new asks shouldFailAllocation (the host's
// allocation question, pluginAllocationQuestion) before each allocation, as a
// test twin does.
typedef void* (*PellwickForeignLoad)(const char* path, const char* arch, char (*shouldFailAllocation)(void),
                                     char* error, size_t errorSize);
}
#define PELLWICK_FOREIGN_LOAD_NAME "pellwick_foreign_load"
// The loader library's file name, looked for beside the running program
// unless PELLWICK_MACHO_LOADER names it.
#define PELLWICK_FOREIGN_LOADER_FILE "libpellwick-macho.so"

namespace pwhost {

// The entry point of a macOS plug-in file (bundle/Contents/MacOS/name), the
// slice chosen by PELLWICK_ARCH or else this process's own architecture.
// Throws PluginError when there is no loader library or it refuses the file.
PA_EntryPoint loadForeignPlugin(const std::filesystem::path& file);

}  // namespace pwhost
