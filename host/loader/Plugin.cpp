#include "loader/Plugin.h"

#include <system_error>

#include "loader/ForeignLoader.h"
#include "loader/HostRoutines.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pwhost {

namespace {

// Where a bundle keeps this platform's library, and what it is called. A
// bundle with a macOS file and no Linux library gives its macOS file, which
// the Mach-O loader of the tests maps (ForeignLoader.h).
std::filesystem::path platformLibrary(const std::filesystem::path& bundle) {
    std::string stem = bundle.stem().string();
#ifdef _WIN32
    return bundle / "Contents" / "Windows64" / (stem + ".4DX");
#else
    std::filesystem::path linuxFile = bundle / "Contents" / "Linux64" / (stem + ".so");
    std::filesystem::path macos = bundle / "Contents" / "MacOS" / stem;
    std::error_code ec;
    if (!std::filesystem::exists(linuxFile, ec) && std::filesystem::is_regular_file(macos, ec)) return macos;
    return linuxFile;
#endif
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
// bundle's manifest two folders up.
std::filesystem::path manifestBeside(const std::filesystem::path& library) {
    std::filesystem::path contents = library.parent_path().parent_path();
    if (contents.filename() != "Contents") return {};
    return contents / "manifest.json";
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
    if (isMacOSFile(library_)) {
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
    PA_InitRecord init{&hostRoutines(), 0};
    PA_ResultCell cell = 0;
    enter(selector, &init, &cell);
    if (init.fAPIVersion != kPA_APIVersion)
        throw PluginError(library_.string() + " answered plug-in API version " + std::to_string(init.fAPIVersion) +
                          " to selector " + std::to_string(selector) + ", expected " +
                          std::to_string(kPA_APIVersion));
    return init.fAPIVersion;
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
