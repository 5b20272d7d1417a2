// Loading a plug-in and talking to its entry point, as the 4D host does.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "loader/Manifest.h"
#include "PA_Interface.h"

namespace pwhost {

struct PluginError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Plugin {
public:
    // path is a plug-in file or a bundle folder (its library and manifest are
    // found inside). Loads the library, finds FourDPackex, sends -1 with the
    // host's initialisation record and checks that the kit answered API
    // version 5120. Throws PluginError otherwise. A bundle without a manifest
    // loads; calls by name then fail. A run that names a macOS slice
    // (PELLWICK_ARCH) loads the bundle's macOS file, and refuses a file that
    // is not Mach-O.
    explicit Plugin(const std::filesystem::path& path);
    ~Plugin();  // the library stays mapped: a host never unloads a plug-in
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The library inside a bundle folder for this platform; path itself when it is a file.
    static std::filesystem::path libraryPath(const std::filesystem::path& path);

    // Sends an initialisation selector (-1 or -200) again; throws PluginError
    // unless the kit answers 5120. Returns the version the kit wrote.
    int32_t initialise(int32_t selector = kInitPlugin);
    // Any selector with any first pointer and result slot, unchecked.
    void send(int32_t selector, void* parameters, PA_ResultCell* result);
    // A command call: parameter array and the 64-bit result cell.
    void call(int32_t command, PA_ParameterArray parameters, PA_ResultCell* result);
    // A host process closes (-4).
    void closeProcess();

    const std::filesystem::path& library() const { return library_; }
    const Manifest& manifest() const;  // throws PluginError when the bundle has none
    bool hasManifest() const { return manifest_.has_value(); }
    // How many times the entry point was called, initialisation included.
    uint64_t entryCalls() const { return entryCalls_.load(); }

private:
    std::filesystem::path library_;
    std::optional<Manifest> manifest_;
    void* handle_ = nullptr;
    PA_EntryPoint entry_ = nullptr;
    std::atomic<uint64_t> entryCalls_{0};

    void enter(int32_t selector, void* parameters, PA_ResultCell* result);
};

}  // namespace pwhost
