// The four text forms of a byte buffer as a caller sees them (from the
// buffer to a C_TEXT holding the host's UTF-16 and back, yields included)
// beside OpenSSL's own codecs: EVP_EncodeBlock and EVP_DecodeBlock for
// base64, OPENSSL_buf2hexstr and OPENSSL_hexstr2buf for hexadecimal.
// Each side allocates its output in every iteration, as a caller must.
#include <benchmark/benchmark.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CBytes.h"
#include "C_TEXT.h"
#include "Comparison.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int64_t kLarge = 64 << 20;

// Random bytes; the small input is their beginning.
const std::vector<uint8_t>& input() {
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kLarge);
        std::mt19937 random(8);
        for (auto& byte : b) byte = static_cast<uint8_t>(random());
        return b;
    }();
    return bytes;
}

CBytes& buffer(size_t length) {
    static std::map<size_t, CBytes> buffers;
    CBytes& b = buffers[length];
    if (b.getBytesLength() != length) b.setBytes(input().data(), static_cast<uint32_t>(length));
    return b;
}

// The encodings of the input, made by OpenSSL, as the decoders' input.
const std::string& base64Of(size_t length) {
    static std::map<size_t, std::string> texts;
    std::string& s = texts[length];
    if (s.empty()) {
        s.resize((length + 2) / 3 * 4 + 1);
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()), input().data(),
                                static_cast<int>(length));
        s.resize(static_cast<size_t>(n));
    }
    return s;
}

const std::string& hexOf(size_t length) {
    static std::map<size_t, std::string> texts;
    std::string& s = texts[length];
    if (s.empty()) {
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < length; ++i) {
            s += digits[input()[i] >> 4];
            s += digits[input()[i] & 15];
        }
    }
    return s;
}

void done(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * state.range(0)); }

// --- ours -------------------------------------------------------------------

void pellwickEncode(benchmark::State& state, void (CBytes::*encode)(C_TEXT*)) {
    CBytes& bytes = buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        C_TEXT text;
        (bytes.*encode)(&text);
        benchmark::DoNotOptimize(text.getUTF16StringPtr());
    }
    done(state);
}

void pellwickDecode(benchmark::State& state, void (CBytes::*decode)(C_TEXT*), const std::string& encoded) {
    C_TEXT text;
    text.setUTF8String(encoded);
    for (auto _ : state) {
        CBytes bytes;
        (bytes.*decode)(&text);
        benchmark::DoNotOptimize(bytes.getBytesPtr());
    }
    done(state);
}

void pellwickB64Encode(benchmark::State& state) { pellwickEncode(state, &CBytes::toB64Text); }
void pellwickHexEncode(benchmark::State& state) { pellwickEncode(state, &CBytes::toHexText); }
void pellwickB64Decode(benchmark::State& state) {
    pellwickDecode(state, &CBytes::fromB64Text, base64Of(static_cast<size_t>(state.range(0))));
}
void pellwickHexDecode(benchmark::State& state) {
    pellwickDecode(state, &CBytes::fromHexText, hexOf(static_cast<size_t>(state.range(0))));
}

// --- OpenSSL ----------------------------------------------------------------

void opensslB64Encode(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    const uint8_t* in = input().data();
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[(length + 2) / 3 * 4 + 1]);
        EVP_EncodeBlock(out.get(), in, static_cast<int>(length));
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    done(state);
}

void opensslB64Decode(benchmark::State& state) {
    const std::string& text = base64Of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[text.size() / 4 * 3]);
        EVP_DecodeBlock(out.get(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    done(state);
}

void opensslHexEncode(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    const uint8_t* in = input().data();
    for (auto _ : state) {
        char* out = OPENSSL_buf2hexstr(in, static_cast<long>(length));
        benchmark::DoNotOptimize(out);
        OPENSSL_free(out);
    }
    done(state);
}

void opensslHexDecode(benchmark::State& state) {
    const std::string& text = hexOf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        long length = 0;
        unsigned char* out = OPENSSL_hexstr2buf(text.c_str(), &length);
        benchmark::DoNotOptimize(out);
        OPENSSL_free(out);
    }
    done(state);
}

}  // namespace

// Names as Comparison.h wants them: side/comparison/size. 1 KiB and 64 MiB
// are the figures compared; the sizes between them draw the curve.
#define COMPARE(side, comparison, function)                                                      \
    BENCHMARK(function)->Name(side "/" comparison "/1KiB")->Arg(1 << 10)->UseRealTime();          \
    BENCHMARK(function)->Name(side "/" comparison "/16KiB")->Arg(16 << 10)->UseRealTime();        \
    BENCHMARK(function)->Name(side "/" comparison "/256KiB")->Arg(256 << 10)->UseRealTime();      \
    BENCHMARK(function)->Name(side "/" comparison "/4MiB")->Arg(4 << 20)->UseRealTime();          \
    BENCHMARK(function)->Name(side "/" comparison "/64MiB")->Arg(kLarge)->UseRealTime()

COMPARE("pellwick", "b64-encode", pellwickB64Encode);
COMPARE("openssl", "b64-encode", opensslB64Encode);
COMPARE("pellwick", "b64-decode", pellwickB64Decode);
COMPARE("openssl", "b64-decode", opensslB64Decode);
COMPARE("pellwick", "hex-encode", pellwickHexEncode);
COMPARE("openssl", "hex-encode", opensslHexEncode);
COMPARE("pellwick", "hex-decode", pellwickHexDecode);
COMPARE("openssl", "hex-decode", opensslHexDecode);

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // glibc hands every freed block above 32 MiB back to the kernel, so each
    // 64 MiB call would pay for fresh zeroed pages, on a virtual machine more
    // than either codec costs; and our output is more bytes than the peer's
    // (the text's UTF-16, two bytes a character). Both sides allocate in every
    // iteration; keeping freed memory in the heap makes the figures those of
    // the conversions. PELLWICK_BENCH_FRESH_PAGES=1 measures with fresh pages.
    const char* fresh = std::getenv("PELLWICK_BENCH_FRESH_PAGES");
    if (!fresh || *fresh != '1') {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
#endif
    pwbench::initialiseKit();
    return pwbench::runComparisons(argc, argv, "64MiB");
}
