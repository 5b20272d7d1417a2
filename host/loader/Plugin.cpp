#include "loader/Plugin.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "loader/ForeignLoader.h"
#include "loader/HostCallback.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pwhost {

namespace {

// The macOS slice a run asks for (PELLWICK_ARCH), or none.
std::string askedSlice() {
    const char* arch = std::getenv("PELLWICK_ARCH");
    return arch ? arch : "";
}

// Where a bundle keeps this platform's library, and what it is called. A
// bundle with a macOS file and no Linux library gives its macOS file, which
// the Mach-O loader of the tests maps (ForeignLoader.h); so does any bundle
// when the run asks for a macOS slice.
std::filesystem::path platformLibrary(const std::filesystem::path& bundle) {
    std::string stem = bundle.stem().string();
#ifdef _WIN32
    return bundle / "Contents" / "Windows64" / (stem + ".4DX");
#else
    std::filesystem::path linuxFile = bundle / "Contents" / "Linux64" / (stem + ".so");
    std::filesystem::path macos = bundle / "Contents" / "MacOS" / stem;
    std::error_code ec;
    if (!askedSlice().empty()) return macos;
    if (!std::filesystem::exists(linuxFile, ec) && std::filesystem::is_regular_file(macos, ec)) return macos;
    return linuxFile;
#endif
}

// A Mach-O file, thin or universal, by its first four bytes.
bool isMachO(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char m[4] = {};
    if (!in.read(reinterpret_cast<char*>(m), sizeof m)) return false;
    const uint32_t little = uint32_t{m[0]} | uint32_t{m[1]} << 8 | uint32_t{m[2]} << 16 | uint32_t{m[3]} << 24;
    const uint32_t big = uint32_t{m[3]} | uint32_t{m[2]} << 8 | uint32_t{m[1]} << 16 | uint32_t{m[0]} << 24;
    return little == 0xFEEDFACF || big == 0xCAFEBABE;  // a 64-bit slice; a universal file
}

// A macOS file inside a bundle (Contents/MacOS/name).
bool isMacOSFile(const std::filesystem::path& library) {
    return library.parent_path().filename() == "MacOS" && library.parent_path().parent_path().filename() == "Contents";
}

// The platform's loader, kept to these two functions.
void* openLibrary(const std::filesystem::path& file, std::string& error) {
#ifdef _WIN32
    HMODULE module = LoadLibraryW(file.wstring().c_str());
    if (!module) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
#else
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = dlerror();
    return handle;
#endif
}

void* findSymbol(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void closeLibrary(void* library) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

// A library inside a bundle (bundle/Contents/<platform>/file) has the
// bundle's manifest where the host reads it: Contents/Resources/manifest.json.
std::filesystem::path manifestBeside(const std::filesystem::path& library) {
    std::filesystem::path contents = library.parent_path().parent_path();
    if (contents.filename() != "Contents") return {};
    return contents / "Resources" / "manifest.json";
}

}  // namespace

std::filesystem::path Plugin::libraryPath(const std::filesystem::path& path) {
    std::filesystem::path p = path.has_filename() ? path : path.parent_path();
    // A missing .bundle is still named as a bundle, so the error shows where its library was looked for.
    std::error_code ec;
    bool bundle = std::filesystem::is_directory(p, ec) || p.extension() == ".bundle";
    return bundle ? platformLibrary(p) : p;
}

Plugin::Plugin(const std::filesystem::path& path) : library_(libraryPath(path)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(library_, ec))
        throw PluginError("no plug-in file at " + library_.string());
    if (const std::string arch = askedSlice(); !arch.empty() && !isMachO(library_)) {
        // Running the platform's own library in its place would pass for the slice.
        throw PluginError("PELLWICK_ARCH=" + arch + " asks for a macOS slice, but " + library_.string() +
                          " is not a Mach-O file");
    }
    if (isMacOSFile(library_) || !askedSlice().empty()) {
        entry_ = loadForeignPlugin(library_);
    } else {
        std::string error;
        handle_ = openLibrary(library_, error);
        if (!handle_) throw PluginError("cannot load " + library_.string() + ": " + error);
        entry_ = reinterpret_cast<PA_EntryPoint>(findSymbol(handle_, PA_ENTRY_POINT_NAME));
        if (!entry_) {
            closeLibrary(handle_);  // never called into, so safe to unload
            throw PluginError(library_.string() + " is not a 4D plug-in: it has no entry point " PA_ENTRY_POINT_NAME);
        }
    }
    std::filesystem::path manifest = manifestBeside(library_);
    if (!manifest.empty() && std::filesystem::exists(manifest, ec)) {
        try {
            manifest_ = Manifest::read(manifest);
        } catch (const ManifestError& e) {
            throw PluginError(e.what());
        }
    }
    initialise(kInitPlugin);
}

Plugin::~Plugin() = default;

int32_t Plugin::initialise(int32_t selector) {
    PackInitBlock init = initBlock();
    PA_ResultCell cell = 0;
    enter(selector, &init, &cell);
    if (init.fSupportedVersion != kPA_APIVersion)
        throw PluginError(library_.string() + " answered plug-in API version " +
                          std::to_string(init.fSupportedVersion) + " to selector " + std::to_string(selector) +
                          ", expected " + std::to_string(kPA_APIVersion));
    return init.fSupportedVersion;
}

void Plugin::enter(int32_t selector, void* parameters, PA_ResultCell* result) {
    entryCalls_.fetch_add(1);
    entry_(selector, parameters, nullptr, result);
}

void Plugin::send(int32_t selector, void* parameters, PA_ResultCell* result) { enter(selector, parameters, result); }

void Plugin::call(int32_t command, PA_ParameterArray parameters, PA_ResultCell* result) {
    enter(command, parameters, result);
}

void Plugin::closeProcess() {
    PA_ResultCell cell = 0;
    enter(kCloseProcess, nullptr, &cell);
}

const Manifest& Plugin::manifest() const {
    if (!manifest_) throw PluginError(library_.string() + " has no manifest.json beside it");
    return *manifest_;
}

}  // namespace pwhost
