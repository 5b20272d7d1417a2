/* Character classes: macOS's <ctype.h> reads the type bits of the first 256
 * characters inline from _DefaultRuneLocale (at offset 60) and asks
 * ___maskrune beyond; the C locale's classes are glibc's. */
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>

#include "Shims.h"

/* Class bits start at 0x100, leaving the low bits of a rune's type for its digit value. */
enum {
    kAlpha = 0x100, kControl = 0x200, kDigit = 0x400, kGraph = 0x800, kLower = 0x1000, kPunct = 0x2000,
    kSpace = 0x4000, kUpper = 0x8000, kXdigit = 0x10000, kBlank = 0x20000, kPrint = 0x40000,
};

struct MacRuneRange {
    int count;
    void* ranges;
};

/* The field order fixes the offsets the slice has compiled in: 8 + 32 + two 8-byte pointers + 4
   puts runeType at 60. */
struct MacRuneLocale {
    char magic[8];
    char encoding[32];
    void* getRune;
    void* putRune;
    int invalidRune;
    uint32_t runeType[256];
    int32_t mapLower[256];
    int32_t mapUpper[256];
    struct MacRuneRange runeTypeExtra, mapLowerExtra, mapUpperExtra;
    void* variable;
    int variableLength;
    int charClassCount;
    void* charClasses;
};
_Static_assert(offsetof(struct MacRuneLocale, runeType) == 60, "the type bits at offset 60");

static struct MacRuneLocale defaultRuneLocale = {.magic = "RuneMagA", .encoding = "NONE", .invalidRune = 0xfffd};

/* A constructor, because the slice reads the table inline, with no call that could fill it on
   demand. */
__attribute__((constructor)) static void fillRuneLocale(void) {
    for (int c = 0; c < 256; ++c) {
        uint32_t t = 0;
        /* From 128 up no class is set and both case maps give the character itself. */
        if (c < 128) {
            t |= isalpha(c) ? kAlpha : 0;
            t |= iscntrl(c) ? kControl : 0;
            t |= isdigit(c) ? kDigit : 0;
            t |= isgraph(c) ? kGraph : 0;
            t |= islower(c) ? kLower : 0;
            t |= ispunct(c) ? kPunct : 0;
            t |= isspace(c) ? kSpace : 0;
            t |= isupper(c) ? kUpper : 0;
            t |= isxdigit(c) ? kXdigit : 0;
            t |= isblank(c) ? kBlank : 0;
            t |= isprint(c) ? kPrint : 0;
            /* For example 'a' ends as 0x5190a: alpha, graph, lower, xdigit and print, plus the
               value 10. */
            if (isxdigit(c)) t |= (uint32_t)(isdigit(c) ? c - '0' : (tolower(c) - 'a' + 10)); /* digittoint */
        }
        defaultRuneLocale.runeType[c] = t;
        defaultRuneLocale.mapLower[c] = c < 128 ? tolower(c) : c;
        defaultRuneLocale.mapUpper[c] = c < 128 ? toupper(c) : c;
    }
}

/* The range check keeps EOF (-1) and characters past 255 from indexing outside the table; they
   belong to no class. */
static int macMaskrune(int c, unsigned long mask) {
    return c >= 0 && c < 256 ? (int)(defaultRuneLocale.runeType[c] & mask) : 0;
}

static int macTolower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

/* The first entry is the address of data, not of a function: the slice reads the structure itself
   through it. */
const struct ShimEntry kCtypeShims[] = {
    {"__DefaultRuneLocale", &defaultRuneLocale},
    {"___maskrune", (void*)macMaskrune},
    {"___tolower", (void*)macTolower},
    {NULL, NULL},
};
