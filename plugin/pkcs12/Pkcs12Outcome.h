// How the PKCS#12 reader's steps come out, and the opening of a container
// as a whole: the one answer every room of the reader gives, from a
// derivation to the walk, and what the command line reads to say why a
// container gave nothing back. Header-only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pkcs12 {

// A count as a container writes it, for a count refused as not what
// libcrypto acts on and for a MAC's too much work: its value where it fits
// 64 bits (of a negative one, its magnitude up to 2^63), else its size.
struct WrittenCount {
    bool given = false;
    bool negative = false;
    bool fits = false;
    uint64_t magnitude = 0;
    size_t bytes = 0;  // of its contents
};

struct Outcome {
    enum class Kind : uint8_t {
        Done,        // the step did its work; the container opened
        Refused,     // the library would refuse it too (a wrong password, a damaged container)
        OverLimits,  // refused by the limits, before the derivation that would pass them
        ToLibrary,   // a form not read here: libcrypto's own functions take the step
    };
    // Why a container was refused or held to the limits.
    enum class Reason : uint8_t {
        None,
        NotAContainer,      // no PKCS#12 container the library decodes
        Unreadable,         // its safes or bags do not decode as the library decodes them
        WrongPassword,      // the MAC does not match, with the password nor (for an empty one) without
        NotDecrypted,       // an encrypted part did not decrypt (a container without a MAC)
        CountNotAsWritten,  // a count libcrypto would act on as another number
        TooMuchWork,        // the derivations would pass the limit on work
        SaltTooLong,
        TooManyElements,
    };
    // The derivation a count, a salt or the work is about.
    enum class Part : uint8_t { None, Mac, Safe, Key };
    using Count = WrittenCount;

    Kind kind = Kind::Done;
    Reason reason = Reason::None;
    Part part = Part::None;
    Count count;

    static Outcome done() { return {}; }
    static Outcome toLibrary() { return {Kind::ToLibrary, Reason::None, Part::None, {}}; }
    static Outcome refused(Reason why) { return {Kind::Refused, why, Part::None, {}}; }
    static Outcome overLimits(Reason why, Part part = Part::None, Count count = {}) {
        return {Kind::OverLimits, why, part, count};
    }

    bool isDone() const { return kind == Kind::Done; }
    bool isRefused() const { return kind == Kind::Refused; }
    bool isOverLimits() const { return kind == Kind::OverLimits; }
    bool isToLibrary() const { return kind == Kind::ToLibrary; }
};

}  // namespace pkcs12
