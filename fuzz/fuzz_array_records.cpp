// The array wrappers reading hostile variable records: any kind byte, any
// element count, a null data handle, a handle without a block, or a block
// shorter or longer than the count says. Nothing outside the block may be
// read (the host's blocks are exactly their size, so the address sanitizer
// sees any over-read); what is read must be the block's elements; a record of
// another kind reads as nothing and is left as it was when written back.
//
// Input: wrapper choice, kind form and kind byte, count form and count, handle form, block size, then
// the block's content (element values; text lengths for text arrays).
#include <cstring>
#include <vector>

#include "ARRAY_BOOLEAN.h"
#include "ARRAY_DATE.h"
#include "ARRAY_INTEGER.h"
#include "ARRAY_LONGINT.h"
#include "ARRAY_REAL.h"
#include "ARRAY_TEXT.h"
#include "ARRAY_TIME.h"
#include "FuzzSupport.h"

namespace {

using pwfuzz::Input;

// Text elements are host texts the target makes and gives back itself, so
// that the records in the block are sound whatever the rest is.
struct TextForm {
    using Wrapper = ARRAY_TEXT;
    static constexpr uint8_t kind = eVK_ArrayUnicode;
    static uint64_t recordsIn(uint64_t bytes) { return bytes / sizeof(PA_Unistring); }
    std::vector<std::u16string> expected;
    std::vector<PA_Unistring> made;

    void fill(Input& in, std::string& block) {
        for (uint64_t i = 0; i < recordsIn(block.size()); ++i) {
            std::u16string units(in.byte() % 6, u'a');
            for (char16_t& u : units) u = static_cast<char16_t>(in.u16());
            PA_Unistring t = pwhost::newText(units);
            made.push_back(t);
            expected.push_back(units);
            std::memcpy(block.data() + i * sizeof t, &t, sizeof t);
        }
    }
    static void prefill(Wrapper& w) { w.appendUTF16String(u"left over"); }
    bool matches(const Wrapper& w, uint32_t i, const std::string&) const {
        CUTF16String got;
        w.copyUTF16StringAtIndex(got, i);
        return got == expected[i];
    }
    ~TextForm() {
        for (PA_Unistring& t : made) pwhost::disposeUnistring(&t);
    }
};

// Fixed-size elements: any bytes are a valid block.
template <typename W, uint8_t K, typename T, auto Get>
struct PlainForm {
    using Wrapper = W;
    static constexpr uint8_t kind = K;
    static uint64_t recordsIn(uint64_t bytes) { return bytes / sizeof(T); }
    void fill(Input& in, std::string& block) {
        for (char& c : block) c = static_cast<char>(in.byte());
    }
    static void prefill(Wrapper& w) { w.setSize(3); }
    bool matches(const Wrapper& w, uint32_t i, const std::string& block) const {
        T want;
        std::memcpy(&want, block.data() + i * sizeof(T), sizeof(T));
        T got = (w.*Get)(i);
        return std::memcmp(&got, &want, sizeof(T)) == 0;
    }
};
using IntegerForm = PlainForm<ARRAY_INTEGER, eVK_ArrayInteger, int16_t, &ARRAY_INTEGER::getShortValueAtIndex>;
using LongintForm = PlainForm<ARRAY_LONGINT, eVK_ArrayLongint, int32_t, &ARRAY_LONGINT::getIntValueAtIndex>;
using RealForm = PlainForm<ARRAY_REAL, eVK_ArrayReal, double, &ARRAY_REAL::getDoubleValueAtIndex>;
using TimeForm = PlainForm<ARRAY_TIME, eVK_ArrayTime, int32_t, &ARRAY_TIME::getTimeValueAtIndex>;

struct BooleanForm {
    using Wrapper = ARRAY_BOOLEAN;
    static constexpr uint8_t kind = eVK_ArrayBoolean;
    static uint64_t recordsIn(uint64_t bytes) { return bytes * 8; }
    void fill(Input& in, std::string& block) {
        for (char& c : block) c = static_cast<char>(in.byte());
    }
    static void prefill(Wrapper& w) { w.setSize(3); }
    bool matches(const Wrapper& w, uint32_t i, const std::string& block) const {
        bool want = (static_cast<uint8_t>(block[i / 8]) >> (i % 8)) & 1;
        return w.getBooleanValueAtIndex(i) == want;
    }
};

struct DateForm {
    using Wrapper = ARRAY_DATE;
    static constexpr uint8_t kind = eVK_ArrayDate;
    static uint64_t recordsIn(uint64_t bytes) { return bytes / sizeof(PA_Date); }
    void fill(Input& in, std::string& block) {
        for (char& c : block) c = static_cast<char>(in.byte());
    }
    static void prefill(Wrapper& w) { w.setSize(3); }
    bool matches(const Wrapper& w, uint32_t i, const std::string& block) const {
        PA_Date want;
        std::memcpy(&want, block.data() + i * sizeof want, sizeof want);
        uint16_t year = 0, month = 0, day = 0;
        w.getYearMonthDayAtIndex(&year, &month, &day, i);
        return year == static_cast<uint16_t>(want.fYear) && month == static_cast<uint16_t>(want.fMonth) &&
               day == static_cast<uint16_t>(want.fDay);
    }
};

enum HandleForm : uint8_t { kNullHandle, kNoBlock, kBlock };

template <typename Form>
void run(Input& in) {
    // The kind is mostly the wrapper's own, else any byte at all.
    const uint8_t kindForm = in.byte();
    const uint8_t anyKind = in.byte();
    const uint8_t kind = kindForm & 0x80 ? Form::kind : anyKind;
    const uint8_t countForm = in.byte();
    const uint32_t rawCount = in.u32();
    const uint8_t handleForm = in.byte() % 3;
    const size_t blockBytes = in.u16() % 1024;

    pwfuzz::LedgerGuard ledger;
    Form form;
    std::string block(blockBytes, '\xA5');  // bytes after the last whole record stay filler
    form.fill(in, block);
    const uint64_t records = Form::recordsIn(blockBytes);
    // Mostly near the number of records in the block, sometimes anything.
    const int32_t count = countForm & 0x80 ? static_cast<int32_t>(rawCount)
                                           : static_cast<int32_t>(records) - 1 + (countForm & 0x0F) - 8;

    PA_Handle data = nullptr;
    if (handleForm == kNoBlock) data = pwhost::newUnbackedHandle(static_cast<int32_t>(blockBytes));
    if (handleForm == kBlock)
        data = pwhost::newHandle(std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    const uint64_t readable = handleForm == kBlock ? records : 0;

    PA_Variable variable;
    std::memset(&variable, 0, sizeof variable);
    variable.fType = kind;
    variable.fFiller = 0x5A;
    variable.uValue.fArray.fNbElements = count;
    variable.uValue.fArray.fData = data;
    variable.uValue.fArray.fCurrent = 1;
    void* params[] = {&variable};
    const PA_Variable original = variable;

    {
        typename Form::Wrapper wrapper;
        Form::prefill(wrapper);
        wrapper.fromParamAtIndex(params, 1);
        const uint32_t n = wrapper.getSize();
        const std::string where = "kind " + std::to_string(kind) + " count " + std::to_string(count) + " handle form " +
                                  std::to_string(handleForm) + " block " + std::to_string(blockBytes) + ": " +
                                  std::to_string(n) + " entries";
        FUZZ_CHECK(std::memcmp(&variable, &original, sizeof variable) == 0, "reading changed the record; " + where);
        if (kind != Form::kind) {
            FUZZ_CHECK(n == 0, "a record of another kind read as entries; " + where);
        } else {
            FUZZ_CHECK(n <= readable, "more entries than the block holds; " + where);
            if (count >= 0 && uint64_t(count) + 1 <= readable)
                FUZZ_CHECK(n == uint64_t(count) + 1, "not every counted element was read; " + where);
            for (uint32_t i = 0; i < n; ++i)
                FUZZ_CHECK(form.matches(wrapper, i, block), "entry " + std::to_string(i) + " differs; " + where);
        }

        // Writing back into a record of another kind leaves it alone; an
        // undefined one becomes an array of the wrapper's kind.
        if (kind != Form::kind) {
            wrapper.toParamAtIndex(params, 1);
            if (kind == eVK_Undefined) {
                FUZZ_CHECK(variable.fType == Form::kind, "an undefined record did not become an array; " + where);
                pwhost::clearVariable(&variable);
            } else {
                FUZZ_CHECK(std::memcmp(&variable, &original, sizeof variable) == 0,
                           "writing back changed a record of another kind; " + where);
            }
        }
    }
    pwhost::disposeHandle(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::initialisePlugin();
    Input in(data, size);
    switch (in.byte() % 7) {
        case 1: run<IntegerForm>(in); break;
        case 2: run<LongintForm>(in); break;
        case 3: run<RealForm>(in); break;
        case 4: run<BooleanForm>(in); break;
        case 5: run<DateForm>(in); break;
        case 6: run<TimeForm>(in); break;
        default: run<TextForm>(in); break;
    }
    return 0;
}
