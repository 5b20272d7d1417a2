// libcurl, loaded when a run first needs HTTPS: only `acme` does, and
// linking it would load it and some thirty libraries of its own at the start
// of every run. The functions ACME's client calls, from the library Debian's
// libcurl4 installs.
#pragma once

#include <curl/curl.h>

namespace pwcli {

struct CurlLibrary {
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    void (*easyReset)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

// The library, loaded and initialised once; TransportError when it is not
// on this machine or lacks a function.
const CurlLibrary& curlLibrary();

}  // namespace pwcli
