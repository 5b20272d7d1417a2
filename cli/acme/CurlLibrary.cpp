/*
 * Opens the libcurl shared library at run time and fills a table of function pointers, through
 * which callers reach curl. The first call of curlLibrary() runs load(), which opens the library,
 * looks up every function and starts curl before it hands the table out. A library that does not
 * open, lacks a function or does not start ends in a TransportError.
 */
#include "CurlLibrary.h"

#include <dlfcn.h>

#include <string>

#include "AcmeHttp.h"

namespace pwcli {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

// Records only the first name not found, so load() can look up the whole list and test once.
template <class Function>
void resolve(void* library, const char* name, Function& into, std::string& missing) {
    into = reinterpret_cast<Function>(dlsym(library, name));
    if (!into && missing.empty()) missing = name;
}

CurlLibrary load() {
    // Never closed: the library stays for the run, as a linked one would.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Reading dlerror clears it, so it is read once; the result may be null.
        const char* why = dlerror();
        throw TransportError(std::string("acme needs libcurl (") + kLibrary + ", Debian's package libcurl4): " +
                             (why ? why : "it cannot be loaded"));
    }
    CurlLibrary curl{};
    std::string missing;
    CURLcode (*globalInit)(long) = nullptr;
    resolve(library, "curl_global_init", globalInit, missing);
    resolve(library, "curl_easy_init", curl.easyInit, missing);
    resolve(library, "curl_easy_cleanup", curl.easyCleanup, missing);
    resolve(library, "curl_easy_reset", curl.easyReset, missing);
    resolve(library, "curl_easy_setopt", curl.easySetopt, missing);
    resolve(library, "curl_easy_perform", curl.easyPerform, missing);
    resolve(library, "curl_easy_getinfo", curl.easyGetinfo, missing);
    resolve(library, "curl_easy_strerror", curl.easyStrerror, missing);
    resolve(library, "curl_slist_append", curl.slistAppend, missing);
    resolve(library, "curl_slist_free_all", curl.slistFreeAll, missing);
    if (!missing.empty()) throw TransportError(std::string(kLibrary) + " has no " + missing + ": too old a libcurl");
    // Runs after the check above, because globalInit is null when its name was not found.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw TransportError("libcurl cannot start");
    return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
    // A failed load throws out of the initialisation, and the next call tries again.
    static const CurlLibrary loaded = load();
    return loaded;
}

}  // namespace pwcli
