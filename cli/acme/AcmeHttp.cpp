/*
 * Performs HTTPS requests over one libcurl handle that HttpClient owns until it goes. get, head
 * and post funnel into perform, which resets the handle, sets its options anew, runs the transfer
 * and returns an HttpResponse; onHeader and onBody fill that response through a Reading on
 * perform's stack while the transfer runs. An HTTP error status is returned like any other answer,
 * and TransportError means that no usable answer came. The handle carries one transfer at a time,
 * so an instance must not be used from two threads at once.
 */
#include "AcmeHttp.h"

#include <algorithm>
#include <cctype>

#include "CurlLibrary.h"

namespace pwcli {
namespace {

// An answer larger than any ACME resource or chain is not read on.
constexpr size_t kMaxBodyBytes = 4 << 20;
constexpr size_t kMaxHeaderBytes = 64 << 10;

// What the two callbacks share with perform; tooLarge records that one of them broke off the
// transfer, since libcurl itself reports just a write error.
struct Reading {
    HttpResponse* response;
    size_t headerBytes = 0;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* reading = static_cast<Reading*>(user);
    const size_t bytes = size * count;
    // Tested before appending, so the body stays within 4 MiB (4194304 bytes); returning fewer
    // bytes than were given makes libcurl abort the transfer.
    if (reading->response->body.size() + bytes > kMaxBodyBytes) {
        reading->tooLarge = true;
        return 0;
    }
    reading->response->body.append(data, bytes);
    return bytes;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* reading = static_cast<Reading*>(user);
    const size_t bytes = size * count;
    // Counted over the whole transfer, status lines included, and not reset when a new status line
    // clears the headers.
    reading->headerBytes += bytes;
    if (reading->headerBytes > kMaxHeaderBytes) {
        reading->tooLarge = true;
        return 0;
    }
    const std::string_view line(data, bytes);
    // A status line starts the headers of a response (again, after a 100).
    if (line.starts_with("HTTP/")) {
        reading->response->headers.clear();
        return bytes;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Repeated headers are kept side by side, which links relies on for several Link lines.
    reading->response->headers.emplace(trimmed(name), trimmed(line.substr(colon + 1)));
    return bytes;
}

}  // namespace

std::string HttpResponse::header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

std::vector<std::string> HttpResponse::links(const std::string& relation) const {
    std::vector<std::string> targets;
    const auto [from, to] = headers.equal_range("link");
    for (auto it = from; it != to; ++it) {
        // <URL>;rel="up", possibly several in one header separated by commas.
        std::string_view rest = it->second;
        while (true) {
            // The angle brackets delimit the targets, so a comma inside a URL does not split it.
            // With targets A and B, the first followed by ;rel="up" and the second by
            // ;rel="index", the relation "up" gives A: its parameters run from its closing bracket
            // to B's opening one.
            const size_t open = rest.find('<');
            const size_t close = rest.find('>', open);
            if (open == std::string_view::npos || close == std::string_view::npos) break;
            const std::string_view target = rest.substr(open + 1, close - open - 1);
            const size_t next = rest.find('<', close);
            const std::string_view params = rest.substr(close + 1, next == std::string_view::npos ? next : next - close - 1);
            if (params.find("rel=\"" + relation + "\"") != std::string_view::npos ||
                params.find("rel=" + relation) != std::string_view::npos)
                targets.emplace_back(target);
            if (next == std::string_view::npos) break;
            rest = rest.substr(next);
        }
    }
    return targets;
}

struct HttpClient::State {
    CURL* handle = nullptr;
    std::optional<std::string> caBundle;
    char error[CURL_ERROR_SIZE] = {};
};

HttpClient::HttpClient(const std::optional<std::string>& caBundle) : state_(std::make_unique<State>()) {
    state_->handle = curlLibrary().easyInit();
    if (!state_->handle) throw TransportError("cannot start libcurl");
    state_->caBundle = caBundle;
}

HttpClient::~HttpClient() {
    if (state_->handle) curlLibrary().easyCleanup(state_->handle);
}

HttpResponse HttpClient::get(const std::string& url) { return perform(url, nullptr, false, ""); }
HttpResponse HttpClient::head(const std::string& url) { return perform(url, nullptr, true, ""); }
HttpResponse HttpClient::post(const std::string& url, const std::string& body, const std::string& accept) {
    return perform(url, &body, false, accept);
}

HttpResponse HttpClient::perform(const std::string& url, const std::string* body, bool headOnly,
                                 const std::string& accept) {
    const CurlLibrary& lib = curlLibrary();
    CURL* curl = state_->handle;
    lib.easyReset(curl);  // keeps the connection, forgets the last request's options
    HttpResponse response;
    Reading reading{&response};
    // The buffer lives in State, not on the stack, as the handle keeps its address after this
    // call; emptied here, it shows below whether libcurl wrote a message.
    state_->error[0] = '\0';
    lib.easySetopt(curl, CURLOPT_URL, url.c_str());
    lib.easySetopt(curl, CURLOPT_ERRORBUFFER, state_->error);
    lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (state_->caBundle) {
        // Only the bundle: the system's folder of authorities is not read beside it.
        lib.easySetopt(curl, CURLOPT_CAINFO, state_->caBundle->c_str());
        lib.easySetopt(curl, CURLOPT_CAPATH, nullptr);
    }
    lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    lib.easySetopt(curl, CURLOPT_TIMEOUT, 120L);
    // Keeps libcurl from using signals for its time-outs, which does not suit a process with
    // several threads.
    lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(curl, CURLOPT_USERAGENT, "pellwick/" PELLWICK_VERSION " libcurl");
    lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    lib.easySetopt(curl, CURLOPT_WRITEDATA, &reading);
    lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easySetopt(curl, CURLOPT_HEADERDATA, &reading);
    curl_slist* headers = nullptr;
    if (body) {
        lib.easySetopt(curl, CURLOPT_POST, 1L);
        // libcurl reads the caller's bytes in place, so body must outlive easyPerform; the
        // explicit size spares it from looking for a terminating zero.
        lib.easySetopt(curl, CURLOPT_POSTFIELDS, body->data());
        lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        headers = lib.slistAppend(headers, "Content-Type: application/jose+json");
        // A name with nothing after the colon removes the header: libcurl could otherwise send
        // Expect: 100-continue with a larger body and wait for the go-ahead.
        headers = lib.slistAppend(headers, "Expect:");
    }
    if (!accept.empty()) headers = lib.slistAppend(headers, ("Accept: " + accept).c_str());
    headers = lib.slistAppend(headers, "Accept-Language: en");
    lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    if (headOnly) lib.easySetopt(curl, CURLOPT_NOBODY, 1L);
    const CURLcode code = lib.easyPerform(curl);
    // The list must live until the transfer ends, and is freed before the throws below so that
    // they do not leak it.
    lib.slistFreeAll(headers);
    // Asked before code is, because an abort by a callback would otherwise show as a plain write
    // error.
    if (reading.tooLarge) throw TransportError("the answer from " + url + " is larger than any ACME resource");
    if (code != CURLE_OK) {
        std::string message = state_->error[0] ? state_->error : lib.easyStrerror(code);
        if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE)
            message += state_->caBundle ? " (checked against --ca-bundle " + *state_->caBundle + ")"
                                        : " (checked against the system's store of authorities; --ca-bundle names another)";
        throw TransportError(url + ": " + message);
    }
    lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace pwcli
