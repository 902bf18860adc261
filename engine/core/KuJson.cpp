// KuJson: reader and writer of the engine's JSON dialect and its binary form.
//
// Index:
//   // >>tables         character classes shared by the reader and the writer
//   // >>numbers        number classification, decimal reading, float text
//   // >>reader         tokens, values, containers, points and rectangles
//   // >>entry points   quickParse… functions and the binary error text
//   // >>writer         stringFromDict, jsonStringFromDict
//   // >>binary reader
//   // >>binary writer
//   // >>cache          the process-wide dictionary cache
#include "KuJson.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KuFile.h"
#include "KuLog.h"
#include "KuNumber.h"
#include "KuPackfileManager.h"
#include "KuPointObject.h"

// >>tables ---------------------------------------------------------------------------------------

namespace {

// Bit flags combined in each CharTable entry. A byte can carry several at once, so every test in
// this file masks with & and never compares a class for equality.
enum : uint8_t {
    kEndsWord = 1,        // NUL, blanks, [ ] { } ( ) = : , and the two quotes
    kPunct = 2,           // single-character tokens
    kStopsQuoted = 4,     // NUL, LF, CR, backslash, the two quotes
    kEscapedOnWrite = 8,  // LF, CR, double quote, backslash
};

// Built entirely at compile time by a constexpr constructor over a zero-filled array, so a lookup
// is a single load and needs no start-up code. Letters, digits and all bytes of 128 and above keep
// class 0. They therefore continue a word, do not stop a quoted scan and are written unescaped,
// which lets UTF-8 text pass through both the reader and the writer untouched.
struct CharTable {
    uint8_t cls[256] = {};
    constexpr CharTable() {
        for (const char* s = "[]{}()=:,"; *s; s++)
            cls[(unsigned char)*s] |= kEndsWord | kPunct;
        for (const char* s = " \t\n\r"; *s; s++)
            cls[(unsigned char)*s] |= kEndsWord;
        // The double quote gets kEscapedOnWrite but the single quote does not. The writer only
        // ever emits double-quoted strings, so a single quote inside one needs no escape.
        cls[(unsigned char)'"'] |= kEndsWord | kStopsQuoted | kEscapedOnWrite;
        cls[(unsigned char)'\''] |= kEndsWord | kStopsQuoted;
        // NUL is in both the word-ending and the quoted-stopping sets. Every scan over the source
        // therefore halts at the end of the text without a separate length check.
        cls[0] |= kEndsWord | kStopsQuoted;
        // Tab ends a word through the blank set but is neither a quoted stop nor escaped on write.
        // A tab inside quotes is copied raw on reading and written raw again.
        cls[(unsigned char)'\n'] |= kStopsQuoted | kEscapedOnWrite;
        cls[(unsigned char)'\r'] |= kStopsQuoted | kEscapedOnWrite;
        cls[(unsigned char)'\\'] |= kStopsQuoted | kEscapedOnWrite;
    }
};
constexpr CharTable kChars;

inline uint8_t charClass(unsigned char c) {
    return kChars.cls[c];
}

// The token buffer is per thread (parsing on one thread never disturbs another) and made on first use.
char* threadTokenBuffer() {
    static thread_local std::unique_ptr<char[]> buffer;
    // The buffer holds KuJson::kTokenBufferSize bytes. The parser, readWord's strtod copy,
    // peekToken, parseEquals and the binary integer reader all share this one buffer on a thread.
    // A token text handed out by one of them is overwritten by the next call.
    if (!buffer) buffer.reset(new char[KuJson::kTokenBufferSize]);
    return buffer.get();
}

// A single slot shared by all threads (static, not thread_local) that holds the last binary-read
// error. The slot owns one reference, released whenever the slot is replaced or cleared.
KuMutableString*& binaryErrorSlot() {
    static KuMutableString* error = nullptr;
    return error;
}

// With onlyFirst set, a message already in the slot wins. During a binary read, the first failure
// met is therefore the one kept, even when frames unwinding above it report again. Without
// onlyFirst the message always replaces the slot. The new string is built before the old one is
// released.
void setBinaryError(bool onlyFirst, const char* fmt, ...) {
    KuMutableString*& slot = binaryErrorSlot();
    if (onlyFirst && slot) return;
    va_list args;
    va_start(args, fmt);
    KuString* text = KuString::stringWithFormatArgs(fmt, args);
    va_end(args);
    // A null formatting result still stores an empty message. The slot is therefore non-null after
    // every call that gets this far.
    KuMutableString* fresh = new KuMutableString(text ? text->c_str() : "");
    KuRelease(slot);
    slot = fresh;
}

// Called at the start of each binary parse, so that KuBJsonError then reports only that parse's
// failure, or null.
void clearBinaryError() {
    KuRelease(binaryErrorSlot());
    binaryErrorSlot() = nullptr;
}

// >>numbers --------------------------------------------------------------------------------------

#if defined(__x86_64__) || defined(__i386__)
#define KUJSON_EXTENDED_DOUBLE (LDBL_MANT_DIG == 64)
#else
// Without the 80-bit long double, every float word goes through strtod. The fast path reads the
// first 8 bytes of a long double as its full significand, which holds only for the x87 extended
// format.
#define KUJSON_EXTENDED_DOUBLE 0
#endif

// How the dialect reads an unquoted word: a "-" in first place counts as a digit; at least one digit
// with no dot and nothing else is an integer, with exactly one dot a float (atof, as float), anything
// else a string. One pass classifies and converts. An integer beyond the 32-bit range is kept whole
// (a 64-bit integer, or beyond that its digits) so that a document's numbers survive a save.
enum class WordKind { String, Integer, Float };
// Bits32 fits int32. Bits64 fits int64 but not int32. Beyond exceeds int64, or has more than 19
// significant digits, and is then kept as its digit text.
enum class IntegerWidth { Bits32, Bits64, Beyond };

// Filled by readWord. For an Integer word, integer holds the int32 reading, saturated to INT32_MIN
// or INT32_MAX when the word is wider, and wide is set only for Bits64. For a Float word only real
// is set.
struct WordNumber {
    int32_t integer = 0;
    IntegerWidth width = IntegerWidth::Bits32;
    int64_t wide = 0;  // the value when width is Bits64
    float real = 0;
};

// strtod of the decimal m * 10^e10 (m holding the first 19 significant digits; exact when no digit
// after those was dropped), exactly as the C library rounds it. The common cases are computed in
// extended precision; those it cannot settle go to strtod on the word itself.
double decimalToDouble(uint64_t m, int e10, bool exact, bool negative, const char* word, int n,
                       char* scratch) {
    // A zero with no dropped digits is returned directly and keeps its sign, so "-0.0" reads as
    // negative zero.
    if (m == 0 && exact) return negative ? -0.0 : 0.0;
#if KUJSON_EXTENDED_DOUBLE
    // Every power up to 10^27 is exact in a 64-bit significand, because 5^27 is below 2^64. Each
    // factor therefore adds no error of its own, and the single multiply or divide below rounds
    // only once.
    static const long double kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                         1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                         1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    if (exact && e10 >= -27 && e10 <= 27) {
        // An integral value below 2^53 converts to double exactly. For example, "12." gives m = 12
        // and e10 = 0, and is returned as 12.0 with no rounding at all.
        if (e10 == 0 && m < (1ULL << 53)) return negative ? -(double)m : (double)m;
        // One operation between two exact values, rounded once to 64 bits. For example, "1.5"
        // gives m = 15 and e10 = -1, so q = 15 / 10.
        long double q = e10 >= 0 ? (long double)m * kPow10[e10] : (long double)m / kPow10[-e10];
        // q is within 2^-64 of the true value; rounding it to double agrees with strtod unless the
        // true value lies next to a double midpoint, which shows in the 11 bits a double drops.
        uint64_t mantissa;
        // On x86 the first 8 bytes of the long double hold its 64-bit significand, leading bit
        // included. The low 11 bits are therefore exactly the bits a double's 53-bit significand
        // drops.
        memcpy(&mantissa, &q, sizeof mantissa);
        unsigned dropped = (unsigned)(mantissa & 0x7FF);
        // 0x400 is exactly half a double unit in the dropped bits. Within ±2 of it, the 2^-64
        // error could flip the rounding direction, so those cases fall through to strtod.
        // Everywhere else, rounding q to double goes the same way the exact value would.
        if (dropped < 0x3FE || dropped > 0x402) {
            double d = (double)q;
            return negative ? -d : d;
        }
    }
#endif
    // The word is copied and NUL-terminated because tokens point into the source without a
    // terminator. A word longer than the buffer is cut to kTokenBufferSize - 1 bytes; the text
    // parser never passes one that long, since next refuses it first. memmove tolerates the source
    // and scratch overlapping.
    int len = n < KuJson::kTokenBufferSize ? n : KuJson::kTokenBufferSize - 1;
    memmove(scratch, word, (size_t)len);
    scratch[len] = 0;
    return strtod(scratch, nullptr);
}

WordKind readWord(const char* t, int n, WordNumber* out, char* scratch) {
    if (n <= 0) return WordKind::String;
    const unsigned char first = (unsigned char)t[0];
    // Only words that start with a digit, '-' or '.' can be numbers, so "+5" or "e3" stay strings.
    // Exponent notation is not read at all: "1e5" stops at the 'e' and becomes a string.
    if (!((unsigned)(first - '0') < 10u || first == '-' || first == '.')) return WordKind::String;
    const bool negative = first == '-';
    uint64_t m = 0;
    int significant = 0, e10 = 0, dots = 0, digits = 0;
    bool exact = true;
    for (int i = negative ? 1 : 0; i < n; i++) {
        const unsigned c = (unsigned char)t[i];
        const unsigned d = c - '0';
        if (d < 10u) {
            digits++;
            if (significant < 19) {
                // Leading zeros are skipped without counting as significant, so "0000123" keeps
                // all 19 digits of precision for its real digits. After the dot, every kept digit
                // lowers e10 by one, including zeros that follow a non-zero digit.
                if (m || d) {
                    m = m * 10 + d;
                    significant++;
                }
                if (dots) e10--;
            } else {
                // Past 19 significant digits, digits before the dot raise e10, which scales m up,
                // while digits after the dot are simply dropped. Any dropped non-zero digit marks
                // the value inexact, so the extended-precision shortcut is not tried. For example,
                // a 20-digit integer gives m = its first 19 digits and e10 = 1.
                if (!dots) e10++;
                if (d) exact = false;
            }
        } else if (c == '.') {
            if (++dots > 1) return WordKind::String;
        } else {
            return WordKind::String;
        }
    }
    // A lone "-" still counts as numeric here: with no dot it becomes integer 0, because m = 0. A
    // bare "." stays a string, while "-." becomes float zero below.
    if (digits == 0 && !negative) return WordKind::String;
    if (dots == 0) {
        // e10 > 0: more than 19 significant digits, beyond any 64-bit value.
        const uint64_t limit64 = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
        const uint64_t limit32 = negative ? 2147483648ULL : 2147483647ULL;
        // limit64 allows one more for a negative word, so "-9223372036854775808" is still Bits64.
        // For example, "3000000000" exceeds limit32 and becomes Bits64 with integer saturated to
        // INT32_MAX, while "-2147483648" still fits Bits32.
        if (e10 > 0 || m > limit64) {
            out->width = IntegerWidth::Beyond;
            out->integer = negative ? INT32_MIN : INT32_MAX;
        } else if (m > limit32) {
            out->width = IntegerWidth::Bits64;
            // ~m + 1 is two's-complement negation done in unsigned arithmetic. The most negative
            // value converts without signed overflow.
            out->wide = negative ? (int64_t)(~m + 1) : (int64_t)m;
            out->integer = negative ? INT32_MIN : INT32_MAX;
        } else {
            out->width = IntegerWidth::Bits32;
            out->integer = (int32_t)(uint32_t)(negative ? ~m + 1 : m);
        }
        return WordKind::Integer;
    }
    // "-." and "." convert nothing: plain zero.
    out->real = digits == 0 ? 0.0f : (float)decimalToDouble(m, e10, exact, negative, t, n, scratch);
    return WordKind::Float;
}

// Six significant digits of a finite non-zero |v| in the fixed range "%g" writes without exponent,
// computed exactly (round half to even on the binary value, as the C library does). Writes the text
// "%g" would give and returns its length, or -1 when the value needs the general formatter.
int fixedG(float f, char* out) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    uint32_t exponentBits = (bits >> 23) & 0xFF;
    if (exponentBits == 0 || exponentBits == 0xFF) return -1;  // zero, subnormal, inf, nan
    uint64_t mant = (bits & 0x7FFFFF) | 0x800000;
    int e2 = (int)exponentBits - 150;  // |f| = mant * 2^e2
    // Outside this window the shift below would not fit in 64 bits, or the value needs the
    // exponent form anyway. |f| ≥ 2^23 has at least seven integer digits, and values below 2^-36
    // are far under 1e-4.
    if (e2 >= 0 || e2 < -60) return -1;
    static const uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};
    // p = 5 - X with X the decimal exponent; start from floor(log10(2^(e2+23))), at most one below
    // X, and settle exactly.
    int x = ((e2 + 23) * 78913) >> 18;
    int p = 5 - x;
    uint64_t n = 0;
    // Each try scales mant by 10^p, shifts right by -e2 and rounds half to even, so that n must
    // land in 100000..999999, six digits. A carry to 1000000 lowers p; too few digits raise it. A
    // start one off settles in at most two tries.
    for (int tries = 0; tries < 4; tries++) {
        if (p < 0 || p > 9) return -1;
        // mant is below 2^24 and 10^p is at most 10^9, which is below 2^30. scaled therefore stays
        // below 2^54 and cannot overflow.
        uint64_t scaled = mant * kPow10[p];
        int shift = -e2;
        n = scaled >> shift;
        uint64_t rem = scaled & ((1ULL << shift) - 1);
        uint64_t half = 1ULL << (shift - 1);
        // On an exact tie, an even n stays put and an odd one rounds up, so ties go to the even
        // last digit on the float's binary value.
        if (rem > half || (rem == half && (n & 1))) n++;
        if (n >= 1000000) {
            p--;
            continue;
        }
        if (n < 100000) {
            p++;
            continue;
        }
        break;
    }
    if (n < 100000 || n >= 1000000) return -1;
    // x is the decimal exponent of the leading digit, the value %g compares with -4 and its
    // precision 6 to choose the fixed form. p in 0..9 confines x to -4..5, exactly that fixed
    // range.
    x = 5 - p;  // -4 <= x <= 5
    char digits[6];
    for (int k = 5; k >= 0; k--) {
        digits[k] = (char)('0' + n % 10);
        n /= 10;
    }
    // For example, 2.5f gives p = 5, n = 250000 and x = 0. Its digits "250000" keep last = 1, so
    // the output is "2" then "." then "5", which is "2.5".
    int last = 5;
    while (last > 0 && digits[last] == '0')
        last--;  // trailing zeros go, as with "%g"
    char* o = out;
    if (f < 0) *o++ = '-';
    if (x >= 0) {
        for (int k = 0; k <= x; k++)
            *o++ = digits[k];
        if (last > x) {
            *o++ = '.';
            for (int k = x + 1; k <= last; k++)
                *o++ = digits[k];
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        // Below 1 the text is "0.", then -x - 1 zeros, then the significant digits. For example,
        // 0.001f gives n = 100000 and x = -3, so two zeros and one digit make "0.001".
        for (int k = 0; k < -x - 1; k++)
            *o++ = '0';
        for (int k = 0; k <= last; k++)
            *o++ = digits[k];
    }
    *o = 0;
    return (int)(o - out);
}

// "%g" of the float. *exponent (when given) tells whether the text took the exponent form.
int formatG(float f, char* out, int size, bool* exponent = nullptr) {
    int n = fixedG(f, out);
    if (n >= 0) {
        if (exponent) *exponent = false;
        return n;
    }
    // The fallback covers zero, subnormals, infinity, NaN and magnitudes outside the fixed range.
    // The float is widened to double, as a variadic argument must be.
    n = snprintf(out, (size_t)size, "%g", (double)f);
    // Only this path can produce an 'e'; the inf and nan texts contain none. floatText relies on
    // this to tell an exponent form apart from infinity.
    if (exponent) *exponent = n > 0 && memchr(out, 'e', (size_t)n) != nullptr;
    return n;
}

int formatInt(int32_t v, char* out) {
    char tmp[12];
    int n = 0;
    // Negation happens in unsigned arithmetic, so INT32_MIN converts: 0u - 0x80000000 is
    // 2147483648. Digits are built in reverse in tmp, then copied out with the sign. The output
    // needs at most 12 bytes including the NUL.
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    do {
        tmp[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    char* o = out;
    if (v < 0) *o++ = '-';
    while (n)
        *o++ = tmp[--n];
    *o = 0;
    return (int)(o - out);
}

// The shared numbers cover the small values; others are made here so that the reader can hand
// them over without going through the autorelease pool.
KuNumber* ownedInteger(int32_t v) {
    // Values from -255 to 255 come from the shared numbers through _KuNewNumber, and any other
    // value gets a fresh allocation. The caller holds one owned reference either way, ready for a
    // container to adopt.
    if (v >= -255 && v <= 255) return _KuNewNumber((int)v);
    return new KuNumber((int)v);
}

KuNumber* ownedFloat(float v) {
    // A float shares a number only when it is whole and within the same range. For example, 3.0f
    // is shared, while 3.5f or 300.0f get their own number.
    if (v >= -255.0f && v <= 255.0f && v == std::trunc(v)) return _KuNewNumber(v);
    return new KuNumber(v);
}

// The integer word t (n bytes) as readWord classified it.
KuNumber* ownedIntegerOfWord(const WordNumber& number, const char* t, int n) {
    // Bits64 keeps the exact value. Beyond keeps the word's digits as text, which the writers emit
    // verbatim, so a save reproduces the number as it was written.
    switch (number.width) {
    case IntegerWidth::Bits64:
        return new KuWideInteger(number.wide);
    case IntegerWidth::Beyond:
        return new KuWideInteger(t, n);
    default:
        return ownedInteger(number.integer);
    }
}

// Once per document: which key holds the first integer beyond 32 bits, so that the designer knows
// the engine reads it only approximately (saturated), while saving keeps it as written.
void warnWideInteger(const KuString* key, const char* t, int n, int line) {
    // Long words are cut to 40 characters in the warning, with "..." marking the cut.
    const int shown = n > 40 ? 40 : n;
    if (key)
        KuWarning("KuJson: the integer %.*s%s of key '%s' (line %d) is beyond 32 bits; it is kept as written",
                  shown, t, n > shown ? "..." : "", key->c_str(), line);
    else
        KuWarning("KuJson: the integer %.*s%s (line %d) is beyond 32 bits; it is kept as written", shown, t,
                  n > shown ? "..." : "", line);
}

}  // namespace

int KuJson::floatText(float value, char* out, int size) {
    // Returns -1 when out is null or smaller than kFloatTextSize. Otherwise the text is one the
    // reader parses back as a float word, since the dialect has no exponent syntax.
    if (!out || size < kFloatTextSize) return -1;
    bool exponent;
    int n = formatG(value, out, size, &exponent);
    if (!exponent) {
        // Finite values in the fixed range, zeros and NaN return here exactly as %g wrote them.
        if (!std::isinf(value)) return n;
        // Infinity: a decimal beyond the float range reads back as infinity.
        const char* text = value < 0 ? "-1000000000000000000000000000000000000000.0"
                                     : "1000000000000000000000000000000000000000.0";
        n = (int)strlen(text);
        memcpy(out, text, (size_t)n + 1);
        return n;
    }
    // The exponent form would read back as a word: spell the same six digits out in plain decimal.
    char e[32];
    // %.5e yields the same six significant digits %g chose. For example, 1.5e10f prints as
    // "1.50000e+10".
    snprintf(e, sizeof e, "%.5e", (double)value);
    const char* s = e;
    bool negative = *s == '-';
    if (negative) s++;
    char digits[6];
    int nd = 0;
    // Collects at most six digits, skipping the '.' and the sign that was already stepped over.
    for (; *s && *s != 'e' && nd < 6; s++)
        if (*s >= '0' && *s <= '9') digits[nd++] = *s;
    while (*s && *s != 'e')
        s++;
    // x is the decimal exponent written after the 'e'. It is 0 when no 'e' was found.
    int x = *s == 'e' ? atoi(s + 1) : 0;
    char* o = out;
    if (negative) *o++ = '-';
    // For x ≥ 0 all six digits are kept, trailing zeros included, and zeros pad up to x + 1
    // integer digits. ".0" then makes the result a float word. For example, 1.5e10f gives digits
    // 150000 and x = 10, so five zeros are added: "15000000000.0".
    if (x >= 0) {
        for (int k = 0; k < nd; k++)
            *o++ = digits[k];
        for (int k = nd; k <= x; k++)
            *o++ = '0';
        *o++ = '.';
        *o++ = '0';
    } else {
        // Below 1, trailing zeros go as %g drops them, and the digits follow -x - 1 leading zeros.
        // For example, 1.5e-05f gives digits 150000 and last = 1, producing "0.000015".
        int last = nd - 1;
        while (last > 0 && digits[last] == '0')
            last--;
        *o++ = '0';
        *o++ = '.';
        for (int k = 0; k < -x - 1; k++)
            *o++ = '0';
        for (int k = 0; k <= last; k++)
            *o++ = digits[k];
    }
    *o = 0;
    return (int)(o - out);
}

// >>reader ---------------------------------------------------------------------------------------

struct KuJsonParser {
    // A view of one token, not NUL-terminated. Punctuation and bare words point into the source. A
    // quoted token points into the source when it needed no decoding, and into the parser's buffer
    // otherwise.
    struct Token {
        const char* text = nullptr;  // into the source or the token buffer; not NUL-terminated
        int len = 0;
        bool quoted = false;
        // Matches only unquoted one-character tokens. A quoted "=" or "," is therefore a string,
        // never a separator.
        bool is(char c) const { return !quoted && len == 1 && text[0] == c; }
    };

    // The KuJson whose line counter, depth, error, flags and current key outlive this short-lived
    // parser object.
    KuJson& st;
    // The read position. Every scan advances it; getToken copies it back to the caller's cursor.
    const unsigned char* p;
    char* buffer;  // kTokenBufferSize bytes

    KuJsonParser(KuJson& state, const char* text) : st(state), p((const unsigned char*)text) {
        buffer = threadTokenBuffer();
    }

    // A fatal call sets aborted even when an error is already recorded. Only the first message is
    // kept, with the line where it was met appended. record leaves the parse running; fail stops
    // it at the next token.
    void vrecord(bool fatal, const char* fmt, va_list args) {
        if (fatal) st.aborted = true;
        if (st.error) return;
        KuString* message = KuString::stringWithFormatArgs(fmt, args);
        st.error = new KuMutableString(message ? message->c_str() : "");
        st.error->appendFormat(" around line %d", st.line);
    }
    void record(const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        vrecord(false, fmt, args);
        va_end(args);
    }
    void fail(const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        vrecord(true, fmt, args);
        va_end(args);
    }

    // Blanks, line comments (";" or "//" to the end of the line) and line counting.
    void skipBlanks() {
        for (;;) {
            unsigned char c = *p;
            if (c == ' ' || c == '\t') {
                p++;
                while (*p == ' ')  // indentation comes in runs
                    p++;
            } else if (c == '\n') {
                st.line++;
                p++;
            } else if (c == '\r') {
                // CR LF is counted once, at the LF. A lone CR counts as a line break of its own.
                if (p[1] != '\n') st.line++;
                p++;
            } else if (c == ';' || (c == '/' && p[1] == '/')) {
                // A comment runs up to, but not including, its line break. The next loop pass
                // counts that line.
                while (*p && *p != '\n' && *p != '\r')
                    p++;
            } else {
                return;
            }
        }
    }

    // Decodes the rest of a quoted string (after its opening quote) into dst, at most cap bytes.
    // Sets closed when it ended on its own quote. False when the text does not fit.
    bool decodeQuoted(unsigned char quote, char* dst, int cap, int& len, bool& closed) {
        closed = false;
        for (;;) {
            unsigned char c = *p;
            if (c == quote) {
                p++;
                closed = true;
                return true;
            }
            // An unterminated string ends at NUL or at a line break. The line break is consumed
            // and counted but does not close the string. closed stays false, so no "+" chain can
            // follow.
            if (c == 0) return true;
            if (c == '\n' || c == '\r') {
                if (c == '\n' || p[1] != '\n') st.line++;
                p++;
                return true;
            }
            if (c == '\\') {
                c = p[1];
                if (c == 0) {
                    p++;
                    return true;
                }
                if (c == '\n' || c == '\r') {
                    if (c == '\n' || p[2] != '\n') st.line++;
                    p += 2;
                    return true;
                }
                if (c == 'n')
                    c = '\n';
                else if (c == 'r')
                    c = '\r';
                else if (c == 't')
                    c = '\t';
                p += 2;
            } else {
                p++;
            }
            // The byte is consumed before the room check. A false return makes the caller abort
            // the parse, so the position left behind no longer matters.
            if (len >= cap) return false;
            dst[len++] = (char)c;
        }
    }

    // One token without concatenation, for the part appended after a "+".
    // Returns false when it did not fit in cap bytes.
    bool appendRawToken(char* dst, int cap, int& len, bool& quotedAndClosed) {
        // A bare word after "+" is appended as written, not read as a number or a symbol, so
        // "x"+12 reads as the string x12. A punctuation byte is appended as a single character.
        // quotedAndClosed lets only a closed quoted part continue the chain.
        quotedAndClosed = false;
        unsigned char c = *p;
        if (charClass(c) & kPunct) {
            if (len >= cap) return false;
            dst[len++] = (char)c;
            p++;
            return true;
        }
        if (c == '"' || c == '\'') {
            p++;
            bool closed;
            if (!decodeQuoted(c, dst, cap, len, closed)) return false;
            quotedAndClosed = closed;
            return true;
        }
        const unsigned char* start = p;
        while (!(charClass(*p) & kEndsWord))
            p++;
        int n = (int)(p - start);
        if (n > cap - len) return false;
        memcpy(dst + len, start, (size_t)n);
        len += n;
        return true;
    }

    bool readQuoted(Token& tok) {
        const unsigned char quote = *p++;
        const unsigned char* start = p;
        const unsigned char* s = p;
        for (;;) {
            // The fast scan stops at any quote, backslash, line break or NUL. A quote of the other
            // kind is part of the text, so 'say "hi"' scans on to its closing single quote.
            while (!(charClass(*s) & kStopsQuoted))
                s++;
            if ((*s == '"' || *s == '\'') && *s != quote) {
                s++;
                continue;
            }
            break;
        }
        const int limit = KuJson::kTokenBufferSize - 1;
        int len = (int)(s - start);
        // Only the raw part before the first escape or end is measured here. decodeQuoted checks
        // every later byte against the limit as it goes.
        if (len > limit) {
            fail("Token too long");
            return false;
        }
        tok.quoted = true;
        if (*s == quote && s[1] != '+') {  // the common case: no escape, no concatenation
            tok.text = (const char*)start;
            tok.len = len;
            p = s + 1;
            return true;
        }
        // The undecoded prefix is copied first. decodeQuoted then resumes at the stopping byte and
        // appends after the prefix in the same buffer.
        memcpy(buffer, start, (size_t)len);
        p = s;
        bool closed;
        if (!decodeQuoted(quote, buffer, limit, len, closed)) {
            fail("Token too long");
            return false;
        }
        // "a"+"b" joins; the appended part (itself possibly joined) is bounded by its own buffer.
        int appended = 0;
        bool chain = closed;
        while (chain && *p == '+') {
            p++;
            skipBlanks();
            if (!*p) break;
            const int appendLimit = KuJson::kAppendBufferSize - 1 - appended;
            // Each appended part may use only what remains under both limits: the token buffer,
            // and kAppendBufferSize shared by all parts after the first. The error names the
            // append limit whenever that one was the tighter or equal bound.
            const int room = limit - len < appendLimit ? limit - len : appendLimit;
            const int before = len;
            if (!appendRawToken(buffer, len + room, len, chain)) {
                if (room == appendLimit)
                    fail("Appended token too long");
                else
                    fail("Token too long");
                return false;
            }
            appended += len - before;
        }
        buffer[len] = 0;
        tok.text = buffer;
        tok.len = len;
        return true;
    }

    // False at the end of the text or after a fatal error.
    bool next(Token& tok) {
        if (st.aborted) return false;
        skipBlanks();
        unsigned char c = *p;
        if (!c) return false;
        if (charClass(c) & kPunct) {
            tok.text = (const char*)p++;
            tok.len = 1;
            tok.quoted = false;
            return true;
        }
        if (c == '"' || c == '\'') return readQuoted(tok);
        const unsigned char* start = p;
        while (!(charClass(*p) & kEndsWord))
            p++;
        tok.text = (const char*)start;
        tok.len = (int)(p - start);
        tok.quoted = false;
        // A bare word is measured only after its scan. Any length is scanned, but only words that
        // fit the buffer with a NUL are accepted.
        if (tok.len > KuJson::kTokenBufferSize - 1) {
            fail("Token too long");
            return false;
        }
        return true;
    }

    // The token as a NUL-terminated text in the token buffer.
    const char* terminated(const Token& tok) {
        // The copy is needed because words point into the text without a terminator. When the
        // token already lives in buffer, only the NUL is added. The next call that uses the buffer
        // overwrites the result.
        if (tok.text != buffer) memmove(buffer, tok.text, (size_t)tok.len);
        buffer[tok.len] = 0;
        return buffer;
    }

    void consumeComma() {
        skipBlanks();
        // Commas between entries and elements are optional: one is skipped if present, and none is
        // required.
        if (*p == ',') p++;
    }

    // Depth counts open containers. Each successful enter is paired with the depth-- at the end of
    // parseDictionary or parseArray, which runs on failure too.
    bool enter() {
        if (st.depth >= KuJson::kMaxDepth) {
            fail("Nesting too deep");
            return false;
        }
        st.depth++;
        return true;
    }

    // Values come back as owned references (cached strings and shared numbers retained), so that
    // containers adopt them without the autorelease pool. Null with *none set when no token was left.
    KuObject* parseValue(bool* none) {
        *none = false;
        Token tok;
        if (!next(tok)) {
            *none = !st.aborted;
            return nullptr;
        }
        // Only bare punctuation opens a container or fails. A quoted "[" or "=" is an ordinary
        // string.
        if (!tok.quoted && tok.len == 1) {
            switch (tok.text[0]) {
            case '[':
                return parseArray();
            case '{':
                return parseDictionary();
            case '(':
                return parsePointOrRect();
            case '=':
                fail("Unexpected =");
                return nullptr;
            case ':':
                fail("Unexpected :");
                return nullptr;
            default:
                break;
            }
        }
        return valueFromToken(tok);
    }

    KuObject* valueFromToken(Token tok) {
        KuString* substitute = nullptr;
        // A symbol whose name equals the token replaces its text before anything is read. A bare
        // word can thus be mapped to a number or to YES/NO. The substitute keeps the original
        // token's quoted flag.
        if (st.symbols) {
            substitute = st.symbols->stringForKey(terminated(tok), nullptr);
            if (substitute) {
                tok.text = substitute->c_str();
                tok.len = substitute->length;
            }
        }
        if (!tok.quoted) {
            const char* t = tok.text;
            switch (tok.len) {
            case 2:
                // NO, YES and NULL are recognised only bare and in capitals. "yes", or a quoted
                // "YES", stays a string.
                if (t[0] == 'N' && t[1] == 'O') return kKuNumberInt0;
                break;
            case 3:
                if (t[0] == 'Y' && t[1] == 'E' && t[2] == 'S') return kKuNumberInt1;
                break;
            case 4:
                if (memcmp(t, "NULL", 4) == 0) return new KuNullObject();
                break;
            default:
                break;
            }
            WordNumber number;
            switch (readWord(t, tok.len, &number, buffer)) {
            case WordKind::Integer:
                // Only the first wide integer of a parse is reported. The value is kept whether or
                // not it was reported.
                if (number.width != IntegerWidth::Bits32 && !st.wideIntegerWarned) {
                    st.wideIntegerWarned = true;
                    warnWideInteger(st.currentKey, t, tok.len, st.line);
                }
                return ownedIntegerOfWord(number, t, tok.len);
            case WordKind::Float:
                return ownedFloat(number.real);
            case WordKind::String:
                break;
            }
        }
        // Strings come from cachedKuString. The extra retain makes the returned reference owned,
        // like every other value this parser returns.
        KuString* s = cachedKuString(tok.text, tok.len);
        KuRetain(s);
        return s;
    }

    // Children wait on per-thread stacks until their container is complete, so that every
    // container is made once at its final size.
    struct Entry {
        KuString* key;  // cached: alive while the cache is, not retained here
        KuObject* value;
    };
    // entries serves dictionaries and values serves arrays. A nested container pushes above its
    // parent's base and cuts back to it, so one vector of each kind serves every level.
    struct Scratch {
        std::vector<Entry> entries;
        std::vector<KuObject*> values;
    };
    static Scratch& scratch() {
        static thread_local Scratch s;
        return s;
    }
    // After a parse: a huge document's stacks are not kept for the rest of the thread's life.
    static void trimScratch() {
        Scratch& s = scratch();
        // Only an empty stack is released, and only above 65536 slots; smaller ones stay for
        // reuse. After a whole parse both stacks are empty, because each container resizes back to
        // its base.
        if (s.entries.empty() && s.entries.capacity() > 65536) std::vector<Entry>().swap(s.entries);
        if (s.values.empty() && s.values.capacity() > 65536) std::vector<KuObject*>().swap(s.values);
    }

    KuDictionary* parseDictionary() {
        if (!enter()) return nullptr;
        std::vector<Entry>& stack = scratch().entries;
        // base marks where this dictionary's entries begin. Inner containers push and pop only
        // above it before this dictionary is built.
        const size_t base = stack.size();
        // currentKey is restored on leaving, so a wide-integer warning after a nested dictionary
        // still names the outer key.
        KuString* const outerKey = st.currentKey;
        for (;;) {
            Token tok;
            if (!next(tok)) break;
            // Running out of tokens ends the dictionary without an error. The outermost dictionary
            // ends this way when written without braces, and a missing closing brace is accepted
            // the same way.
            if (!tok.quoted && tok.text[0] == '}') break;
            KuString* key;
            // Lower-casing works in the token buffer and changes only A-Z, so the length and any
            // UTF-8 bytes stay as they were.
            if (st.keysToLower) {
                char* text = const_cast<char*>(terminated(tok));
                KuJson::strlower(text);
                key = cachedKuString(text, tok.len);
            } else {
                key = cachedKuString(tok.text, tok.len);
            }
            Token sep;
            if (!next(sep) || !(sep.is('=') || sep.is(':'))) {
                fail("Missing = or :");
                break;
            }
            bool none;
            st.currentKey = key;
            KuObject* value = parseValue(&none);
            // A null value ends the dictionary for one of two reasons. Either the text ran out
            // after the separator, which is recorded here as fatal, or a nested error has already
            // aborted the parse.
            if (!value) {
                if (none) fail("Missing value after = or :");
                break;
            }
            consumeComma();
            stack.push_back(Entry{key, value});
        }
        st.currentKey = outerKey;
        st.depth--;
        KuDictionary* dict = nullptr;
        // Built only when nothing was fatal. It is reserved at its final size and adopts each
        // entry's owned value. On abort, no container adopts the values, so their references are
        // dropped here instead.
        if (!st.aborted) {
            dict = new KuDictionary();
            dict->reserve((int)(stack.size() - base));
            for (size_t i = base; i < stack.size(); i++)
                dict->appendKeyObject(stack[i].key, stack[i].value, true);
        } else {
            for (size_t i = base; i < stack.size(); i++)
                KuRelease(stack[i].value);
        }
        stack.resize(base);
        return dict;
    }

    KuArray<KuObject*>* parseArray() {
        if (!enter()) return nullptr;
        std::vector<KuObject*>& stack = scratch().values;
        const size_t base = stack.size();
        for (;;) {
            skipBlanks();
            // The closing bracket is checked by peeking at the byte, not through a token, and
            // consumed here. A bare '}' inside an array is an error.
            if (*p == ']') {
                p++;
                break;
            }
            if (*p == '}') {
                fail("Unexpected }");
                break;
            }
            bool none;
            KuObject* value = parseValue(&none);
            if (!value) {
                // Text that ends inside an array is an error, unlike the end of a dictionary.
                if (none) fail("Error in array");
                break;
            }
            consumeComma();
            stack.push_back(value);
        }
        st.depth--;
        KuArray<KuObject*>* array = nullptr;
        if (!st.aborted) {
            array = KuArray<KuObject*>::newArray();
            array->vector().assign(stack.begin() + (ptrdiff_t)base, stack.end());  // adopts the references
        } else {
            for (size_t i = base; i < stack.size(); i++)
                KuRelease(stack[i]);
        }
        stack.resize(base);
        return array;
    }

    // Coordinates go through atof as a float, not through readWord or the symbols. A quoted number
    // is accepted, and a word that is not a number reads as 0.
    float numberInPoint(const Token& tok) { return (float)atof(terminated(tok)); }

    // The inner part of a point: x "," y ")". False (with the error) when the comma is missing; a
    // missing ")" is only recorded.
    bool parsePoint(KuPoint* point) {
        Token tok;
        // A missing x at the end of the text is taken as 0. The comma check that follows then
        // reports the failure.
        point->x = next(tok) ? numberInPoint(tok) : 0.0f;
        if (st.aborted) return false;
        if (!next(tok) || !tok.is(',')) {
            fail("Expected , parsing ()");
            return false;
        }
        point->y = next(tok) ? numberInPoint(tok) : 0.0f;
        if (st.aborted) return false;
        if (!next(tok) || !tok.is(')')) {
            if (st.aborted) return false;
            // A missing ')' is recorded but not fatal, so the point is still returned. The token
            // read in its place is consumed.
            record("Expected ) parsing ()");
        }
        return true;
    }

    KuObject* parsePointOrRect() {
        skipBlanks();
        // A second '(' directly after the first means a rectangle, ((x,y),(x,y)). The outer '('
        // was already consumed as a token by parseValue.
        if (*p == '(') {
            p++;
            KuRect r;
            if (!parsePoint(&r.first)) {
                fail("Expected point parsing rect");
                return nullptr;
            }
            Token tok;
            if (!next(tok) || !tok.is(',')) {
                if (st.aborted) return nullptr;
                record("Expected , parsing rect");
            }
            // Whatever token stands here is consumed unchecked, as the second point's opening
            // bracket.
            next(tok);  // the second "("
            if (st.aborted || !parsePoint(&r.second)) {
                fail("Expected point parsing rect");
                return nullptr;
            }
            if (!next(tok) || !tok.is(')')) {
                if (st.aborted) return nullptr;
                record("Expected ) parsing rect");
            }
            // A missing ',' between the points or a missing final ')' is only recorded, so a
            // loosely written rectangle still loads.
            return KuRectObject::newWithRect(r);
        }
        KuPoint pt;
        if (!parsePoint(&pt)) return nullptr;
        return KuPointObject::newWithPoint(pt);
    }

    KuObject* parseDocument() {
        // A UTF-8 byte-order mark is skipped. For this reason the writer quotes any key that
        // starts with those three bytes.
        if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
        skipBlanks();
        if (*p == '[') {
            p++;
            return parseArray();
        }
        // Braces around the outermost dictionary are optional; stringFromDict writes it without
        // them.
        if (*p == '{') p++;
        return parseDictionary();
    }
};

KuJson::KuJson() = default;

KuJson::~KuJson() {
    KuRelease(error);
}

KuString* KuJson::parseError() const {
    return error;
}

KuObject* KuJson::parseWithSymbolDict(KuString* text, KuDictionary* symbolDict, bool lowerKeys) {
    // All per-parse state is reset here, so one KuJson can parse again and again. symbols is
    // cleared after the parse, so the reader keeps no pointer to it.
    symbols = symbolDict;
    keysToLower = lowerKeys;
    line = 1;
    aborted = false;
    depth = 0;
    currentKey = nullptr;
    wideIntegerWarned = false;
    KuRelease(error);
    error = nullptr;

    KuObject* result = nullptr;
    // With a null text the state is reset but no error is recorded, and null is returned.
    if (!text) return nullptr;
    KuJsonParser parser(*this, text->cstr);
    if (!text->cstr) {
        parser.fail("nullptr utf8 input string");
    } else {
        if (text->length == 0) KuWarning("KuJson: Empty input string");
        result = parser.parseDocument();
        KuJsonParser::trimScratch();
    }
    // A text error is also written into the binary error slot. KuBJsonError reports it until the
    // next binary parse clears the slot.
    if (error) {
        KuWarning("JSON Parse error: %s", error->c_str());
        setBinaryError(false, "BJSON Parse error: %s", error->c_str());
    }
    symbols = nullptr;
    // A recorded but non-fatal error, such as a missing ')', still returns the result. Only
    // aborted discards it.
    if (aborted) {
        KuRelease(result);
        return nullptr;
    }
    return KuAutorelease(result);
}

const char* KuJson::getToken(const char*& cursor, char* buffer, bool* quoted, int size) {
    if (!cursor || !buffer || size <= 0) return nullptr;
    aborted = false;  // each call reads afresh, whatever an earlier token met
    KuJsonParser parser(*this, cursor);
    KuJsonParser::Token tok;
    bool found = parser.next(tok);
    // cursor advances past the token even when the token is refused for its size, and line counts
    // any lines skipped.
    cursor = (const char*)parser.p;
    if (!found) return nullptr;
    if (quoted) *quoted = tok.quoted;
    // size includes the NUL, so a token of exactly size bytes does not fit.
    if (tok.len >= size) {
        parser.fail("Token too long");
        return nullptr;
    }
    memmove(buffer, tok.text, (size_t)tok.len);
    buffer[tok.len] = 0;
    return buffer;
}

const char* KuJson::peekToken(const char*& cursor) {
    // Both cursor and line are restored, so a peek leaves nothing behind but the buffer contents
    // and any error it recorded.
    const char* saved = cursor;
    int savedLine = line;
    bool quoted;
    const char* tok = getToken(cursor, threadTokenBuffer(), &quoted);
    cursor = saved;
    line = savedLine;
    return tok;
}

// Consumes one token and is true only for a bare = or :. A quoted "=" is refused.
bool KuJson::parseEquals(const char*& cursor) {
    bool quoted = false;
    const char* tok = getToken(cursor, threadTokenBuffer(), &quoted);
    return tok && !quoted && (strcmp(tok, "=") == 0 || strcmp(tok, ":") == 0);
}

bool KuJson::isValidKey(const char* key) {
    // Any non-empty C string is valid; its characters are not checked.
    return key && *key;
}

char* KuJson::strlower(char* text) {
    // Works in place on ASCII A-Z only. Returns its argument, or null for null.
    if (!text) return text;
    for (char* c = text; *c; c++)
        if (*c >= 'A' && *c <= 'Z') *c = (char)(*c + ('a' - 'A'));
    return text;
}

// >>entry points ---------------------------------------------------------------------------------

KuObject* quickParseKuJson(KuString* text) {
    return quickParseKuJsonWithSymbolDict(text, nullptr, false);
}

KuObject* quickParseKuJsonWithSymbolDict(KuString* text, KuDictionary* symbols, bool keysToLower) {
    if (!text) return nullptr;
    // Each call uses a fresh KuJson, so nothing carries over from one parse to the next.
    KuJson reader;
    return reader.parseWithSymbolDict(text, symbols, keysToLower);
}

bool KuIsBinaryJsonData(const KuData* data) {
    // Needs more than the four marker bytes. Data of exactly 1,2,3,4 is therefore treated as text.
    return data && data->bytes && data->length > 4 && data->bytes[0] == 1 && data->bytes[1] == 2 &&
           data->bytes[2] == 3 && data->bytes[3] == 4;
}

int KuJsonNulByteLine(const void* bytes, int n) {
    if (!bytes || n <= 0) return 0;
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    const unsigned char* nul = static_cast<const unsigned char*>(memchr(b, 0, (size_t)n));
    // 0 means there is no NUL. Lines start at 1, and CR LF counts once, at the LF, matching
    // skipBlanks. For example, "a\nb" followed by NUL gives 2.
    if (!nul) return 0;
    int line = 1;
    for (const unsigned char* c = b; c < nul; c++)
        if (*c == '\n' || (*c == '\r' && c[1] != '\n')) line++;
    return line;
}

KuString* KuJsonTextFromData(KuData* data, KuString* name, int* nulLine) {
    // *nulLine is reset to 0 first, so callers can test it after any call, including one with null
    // data.
    if (nulLine) *nulLine = 0;
    if (!data) return nullptr;
    const int line = KuJsonNulByteLine(data->bytes, data->length);
    if (line) {
        if (name)
            KuWarning("File '%@' contains a NUL byte at line %d; the rest is ignored", name, line);
        else
            KuWarning("KuJson: text contains a NUL byte at line %d; the rest is ignored", line);
        if (nulLine) *nulLine = line;
    }
    return KuString::stringWithData(data);
}

KuObject* quickParseKuJsonWithSymbolDict(KuData* data, const unsigned char* key, KuDictionary* symbols,
                                         bool keysToLower) {
    if (!data) return nullptr;
    // Deciphering comes first, so an enciphered file may hold either form. The binary check then
    // looks at the deciphered bytes.
    if (key) {
        data = KuCryptoBTEADecryptData(data, key);
        if (!data) return nullptr;
    }
    if (KuIsBinaryJsonData(data)) return quickParseKuBJsonWithSymbolDict(data, symbols);
    // keysToLower applies only to text; the binary reader takes no such flag.
    return quickParseKuJsonWithSymbolDict(KuJsonTextFromData(data, nullptr, nullptr), symbols, keysToLower);
}

KuObject* quickParseKuJson(KuData* data, const unsigned char* key, bool keysToLower) {
    return quickParseKuJsonWithSymbolDict(data, key, nullptr, keysToLower);
}

KuObject* quickParseKuJson(KuData* data, KuDictionary* symbols) {
    // Unlike the keyed overload, empty data returns null here without reaching either reader.
    if (!data || data->length == 0) return nullptr;
    return quickParseKuJsonWithSymbolDict(data, nullptr, symbols, false);
}

KuString* KuBJsonError() {
    // Borrowed. It stays valid until the next binary parse, or a text error, replaces it.
    return binaryErrorSlot();
}

// >>writer ---------------------------------------------------------------------------------------

namespace {

// Collects output in a fixed block and hands full blocks to the result string, which grows in
// place; nothing is copied twice.
class TextOut {
public:
    // Made with the TextOut. The writers hand it back after their final flush.
    KuMutableString* result = KuMutableString::string();

    ~TextOut() { flush(); }
    void flush() {
        if (used) result->appendBytes(block, (int)used);
        used = 0;
    }
    void put(const char* s, size_t n) {
        // A piece larger than the whole block bypasses it after a flush, which keeps the output
        // order. A smaller piece starts a fresh block instead.
        if (n > sizeof block - used) {
            flush();
            if (n > sizeof block) {
                result->appendBytes(s, (int)n);
                return;
            }
        }
        memcpy(block + used, s, n);
        used += n;
    }
    void put(const char* s) { put(s, strlen(s)); }
    void put(char c) {
        if (used == sizeof block) flush();
        block[used++] = c;
    }
    // Room for n bytes written straight into the block (n at most 128).
    char* room(size_t n) {
        // Flushes when the block lacks n bytes, so the returned pointer always has n free bytes
        // after it. The caller writes, then commits the count it actually used.
        if (n > sizeof block - used) flush();
        return block + used;
    }
    void commit(size_t n) { used += n; }
    void indent(int spaces) {
        // Fills in chunks of at most 64 bytes, so each room request stays within its limit
        // whatever the depth.
        while (spaces > 0) {
            size_t n = spaces < 64 ? (size_t)spaces : 64;
            memset(room(n), ' ', n);
            commit(n);
            spaces -= (int)n;
        }
    }
    void quoted(const KuString* s) {
        const char* t = s->c_str();
        const char* end = t + s->length;
        put('"');
        const char* run = t;
        // Runs of plain bytes are copied with one put each; only LF, CR, the double quote and the
        // backslash break a run. Tabs and single quotes pass through unchanged.
        for (const char* c = t; c < end; c++) {
            if (!(charClass((unsigned char)*c) & kEscapedOnWrite)) continue;
            put(run, (size_t)(c - run));
            switch (*c) {
            case '\n':
                put("\\n", 2);
                break;
            case '\r':
                put("\\r", 2);
                break;
            case '"':
                put("\\\"", 2);
                break;
            default:
                put("\\\\", 2);
                break;
            }
            run = c + 1;
        }
        put(run, (size_t)(end - run));
        put('"');
    }
    void number(const KuNumber* n) {
        if (n->kind == KuNumber::kWideInteger) {
            wideInteger(static_cast<const KuWideInteger*>(n));
            return;
        }
        // Writes straight into the block. floatText needs kFloatTextSize bytes of room, and
        // formatInt needs at most 12.
        char* at = room(KuJson::kFloatTextSize);
        commit((size_t)(n->kind == KuNumber::kFloat
                            ? KuJson::floatText(n->asFloat(), at, KuJson::kFloatTextSize)
                            : formatInt(n->value, at)));
    }
    void wideInteger(const KuWideInteger* n) { put(n->text(), (size_t)n->textLength()); }
    // Points and rectangles use plain %g, not floatText, so a coordinate may be written in
    // exponent form. The reader's atof reads that form back.
    void g(float v) {
        char* at = room(64);
        commit((size_t)formatG(v, at, 64));
    }

private:
    // A large document reaches result in appends of up to 65536 bytes.
    char block[65536];
    size_t used = 0;
};

// A key the reader gives back unchanged when written bare: a non-empty word that holds none of the
// characters that end a word, does not open a comment and does not start with a byte-order mark.
bool isPlainKey(const KuString* key) {
    const unsigned char* t = (const unsigned char*)key->c_str();
    int n = key->length;
    if (n == 0) return false;
    // For example, "width" is written bare, while "my key", "a:b" and ";x" are quoted.
    if (t[0] == ';' || (t[0] == '/' && t[1] == '/')) return false;
    if (n >= 3 && t[0] == 0xEF && t[1] == 0xBB && t[2] == 0xBF) return false;
    for (int i = 0; i < n; i++)
        if (charClass(t[i]) & kEndsWord) return false;
    return true;
}

bool isSimpleValue(const KuObject* v) {
    // Strings and numbers; writeDictionary writes these first in each dictionary.
    return v && (v->isString() || v->kindCode() == kKuTypeNumber);
}

void writeValue(TextOut& out, KuObject* value, int depth);

void writeDictionary(TextOut& out, KuDictionary* dict, int depth, bool outermost) {
    if (!outermost) out.put("{\n", 2);
    const int count = dict->count();
    // Two passes keep insertion order within each group. Simple values come first, then points,
    // rectangles, nulls and containers, so a saved dictionary's key order can differ from the one
    // it was built with.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < count; i++) {
            KuObject* value = dict->valueAtIndex(i);
            if (isSimpleValue(value) != (pass == 0)) continue;
            KuString* key = dict->keyAtIndex(i);
            // Four spaces per depth. Entries of the outermost dictionary, at depth 0, start at
            // column 0.
            out.indent(4 * depth);
            if (isPlainKey(key))
                out.put(key->c_str(), (size_t)key->length);
            else
                out.quoted(key);
            out.put(": ", 2);
            writeValue(out, value, depth);
        }
    }
    // A negative count writes nothing, so the outermost level adds no closing indentation. Nested
    // levels indent their "}" to the line of their key.
    out.indent(4 * depth - 4);
    if (!outermost) out.put("}\n", 2);
}

void writeValue(TextOut& out, KuObject* value, int depth) {
    // A null pointer is written as NULL, which reads back as a KuNullObject.
    if (!value) {
        out.put("NULL\n", 5);
        return;
    }
    switch (value->kindCode()) {
    case kKuTypeString:
    case kKuTypeMutableString:
        out.quoted(static_cast<KuString*>(value));
        out.put('\n');
        return;
    case kKuTypeNumber:
        out.number(static_cast<KuNumber*>(value));
        out.put('\n');
        return;
    case kKuTypePointObject: {
        KuPoint pt = static_cast<KuPointObject*>(value)->point;
        // For example, the point (1.5, -2) is written as "(1.5,-2)".
        out.put('(');
        out.g(pt.x);
        out.put(',');
        out.g(pt.y);
        out.put(")\n", 2);
        return;
    }
    case kKuTypeRectObject: {
        KuRect r = static_cast<KuRectObject*>(value)->rect;
        out.put("((", 2);
        out.g(r.first.x);
        out.put(',');
        out.g(r.first.y);
        out.put("),(", 3);
        out.g(r.second.x);
        out.put(',');
        out.g(r.second.y);
        out.put("))\n", 3);
        return;
    }
    case kKuTypeNullObject:
        out.put("NULL\n", 5);
        return;
    default:
        break;
    }
    if (value->kindCode() == kKuTypeDictionary || value->kindCode() == kKuTypeArray) {
        // The reader refuses anything deeper (the outermost dictionary is the first level, this
        // container is level depth + 2), and a container holding itself would never end.
        if (depth + 2 > KuJson::kMaxDepth) {
            KuWarning("KuJson: nesting too deep to write, %s written as NULL", value->typeStr());
            out.put("NULL\n", 5);
            return;
        }
        if (value->kindCode() == kKuTypeDictionary) {
            writeDictionary(out, static_cast<KuDictionary*>(value), depth + 1, false);
            return;
        }
        auto* array = static_cast<KuArray<KuObject*>*>(value);
        out.put("[\n", 2);
        // Each element starts on its own indented line. A nested container opens its bracket on
        // that element's line.
        for (KuObject* element : *array) {
            out.indent(4 * (depth + 1));
            writeValue(out, element, depth + 1);
        }
        out.indent(4 * depth);
        out.put("]\n", 2);
        return;
    }
    // An unknown kind writes the bare word ERROR, which reads back as a string.
    KuWarning("Error trying to emit %s in a KuDictionary!", value->typeStr());
    // The line break keeps the next entry readable.
    out.put("ERROR\n", 6);
}

}  // namespace

KuMutableString* KuJson::stringFromDict(KuDictionary* dict) {
    // Writes the outermost dictionary without braces, with entries at column 0, a form the reader
    // accepts. Null or a non-dictionary gives null.
    if (!dict || dict->kindCode() != kKuTypeDictionary) return nullptr;
    TextOut out;
    writeDictionary(out, dict, 0, true);
    out.flush();
    return out.result;
}

KuMutableString* KuJson::jsonStringFromDict(KuDictionary* dict) {
    // A single-line export of the top level only. Strings are put between quotes exactly as they
    // are, and numbers use %g, their decimal text or their wide digits.
    if (!dict || dict->kindCode() != kKuTypeDictionary) return nullptr;
    TextOut out;
    out.put("{ ", 2);
    const int count = dict->count();
    for (int i = 0; i < count; i++) {
        if (i > 0) out.put(", ", 2);
        KuString* key = dict->keyAtIndex(i);
        KuObject* value = dict->valueAtIndex(i);
        if (value && value->isString()) {
            out.put('"');
            out.put(key->c_str(), (size_t)key->length);
            out.put("\": \"", 4);
            out.put(static_cast<KuString*>(value)->c_str(), (size_t) static_cast<KuString*>(value)->length);
            out.put('"');
        } else if (value && value->kindCode() == kKuTypeNumber) {
            const KuNumber* n = static_cast<KuNumber*>(value);
            out.put('"');
            out.put(key->c_str(), (size_t)key->length);
            out.put("\": ", 3);
            if (n->kind == KuNumber::kWideInteger) {
                out.wideInteger(static_cast<const KuWideInteger*>(n));
                continue;
            }
            char tmp[64];
            int len = n->kind == KuNumber::kFloat ? formatG(n->asFloat(), tmp, sizeof tmp)
                                                  : formatInt(n->value, tmp);
            out.put(tmp, (size_t)len);
        } else {
            KuWarning("bad value when exporting with jsonStringFromDict()");
        }
    }
    out.put(" }", 2);
    out.flush();
    return out.result;
}

// >>binary reader --------------------------------------------------------------------------------

namespace {

class BinaryReader {
public:
    // symbols is borrowed for the read. pos is set to the first value only after the string table
    // is loaded.
    BinaryReader(const uint8_t* bytes, uint32_t length, KuDictionary* symbols)
        : data(bytes), size(length), symbols(symbols) {}

    // The header is four marker bytes, four more bytes, then the table offset at byte 8; values
    // start at byte 12. The table is a byte 7 followed by u32 offsets ending in 0xFFFFFFFF, each
    // pointing at NUL-terminated text inside the data.
    KuObject* read() {
        uint32_t tableOffset;
        if (!u32At(8, &tableOffset)) return truncated();
        if (tableOffset >= size || data[tableOffset] != 7) {
            setBinaryError(true, "Missing string table");
            return nullptr;
        }
        uint32_t at = tableOffset + 1;
        for (;;) {
            uint32_t offset;
            if (!u32At(at, &offset)) return truncated();
            at += 4;
            if (offset == 0xFFFFFFFFu) break;
            // memchr confirms that a NUL follows within the data, so cachedKuString never reads
            // past the end.
            if (offset >= size || !memchr(data + offset, 0, size - offset)) {
                setBinaryError(true, "Illegal string offset: %u", offset);
                return nullptr;
            }
            // Table indices stored in values refer to this order of entries.
            table.push_back(cachedKuString((const char*)data + offset));
        }
        pos = 12;
        bool skip;
        KuObject* root = value(0, &skip);
        if (!root) {
            // A root string index outside the table sets skip as an entry would. At the root there
            // is nothing to skip, so it is an error.
            if (skip) setBinaryError(true, "Illegal root value");  // a string outside the table
            return nullptr;
        }
        if (root->kindCode() != kKuTypeDictionary && root->kindCode() != kKuTypeArray) {
            KuRelease(root);
            setBinaryError(true, "Illegal root value");
            return nullptr;
        }
        return KuAutorelease(root);
    }

private:
    const uint8_t* data;
    uint32_t size;
    KuDictionary* symbols;
    std::vector<KuString*> table;
    uint32_t pos = 0;
    KuString* currentKey = nullptr;  // of the entry being read, for the wide-integer warning
    bool wideIntegerWarned = false;

    KuObject* truncated() {
        setBinaryError(true, "Unexpected end of data");
        return nullptr;
    }
    bool u32At(uint32_t at, uint32_t* v) const {
        // Written as at > size || size - at < 4 so that no addition can overflow near 2^32.
        if (at > size || size - at < 4) return false;
        *v = (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 | (uint32_t)data[at + 2] << 16 |
             (uint32_t)data[at + 3] << 24;
        return true;
    }
    bool u32(uint32_t* v) {
        if (!u32At(pos, v)) return false;
        pos += 4;
        return true;
    }
    KuString* string(uint32_t index) const { return index < table.size() ? table[index] : nullptr; }
    // The text of a number, point or rectangle, through the symbols as the text reader does.
    KuString* valueText(uint32_t index) const {
        KuString* text = string(index);
        if (text && symbols) {
            KuString* substitute = symbols->stringForKey(text, nullptr);
            if (substitute) return substitute;
        }
        return text;
    }

    // An owned reference, or null with the error set. A string index outside the table gives no value
    // (*skip), which leaves the entry out.
    KuObject* value(int depth, bool* skip = nullptr) {
        // Markers are 1 null, 2 dictionary, 3 array, 4 string, 5 integer, 6 float, 9 point and 10
        // rectangle. The last five each carry a u32 table index.
        if (skip) *skip = false;
        if (pos >= size) return truncated();
        uint8_t marker = data[pos++];
        uint32_t index = 0;
        switch (marker) {
        case 1:
            return new KuNullObject();
        case 2:
        case 3:
            // depth counts the containers already open. A container is refused at the same depth
            // the writer's keep rule stops at, so anything written reads back.
            if (depth >= KuJson::kMaxDepth) {
                setBinaryError(true, "Nesting too deep");
                return nullptr;
            }
            return marker == 2 ? dictionary(depth + 1) : array(depth + 1);
        case 4:
        case 5:
        case 6:
        case 9:
        case 10:
            if (!u32(&index)) return truncated();
            break;
        default:
            setBinaryError(true, "Illegal marker: %d", marker);
            return nullptr;
        }
        if (marker == 4) {
            KuString* s = string(index);
            if (!s) {
                if (skip) *skip = true;
                return nullptr;
            }
            KuRetain(s);
            return s;
        }
        KuString* text = valueText(index);
        if (marker == 5) return integer(text);
        // A missing text reads as 0 for floats, and through integer(null) for integers.
        if (marker == 6) return ownedFloat(text ? text->floatValue() : 0.0f);
        if (marker == 9) return KuPointObject::newWithPoint(text ? text->pointValue(KuPoint{}) : KuPoint{});
        KuRect r{};
        if (text) {
            float v[4];
            // Accepts either ((x,y),(x,y)) or {{x,y},{x,y}}. Fewer than four numbers leave the
            // rectangle at zero.
            int n = text->c_str()[0] == '('
                        ? text->valuesByScanf("((%g,%g),(%g,%g))", &v[0], &v[1], &v[2], &v[3])
                        : text->valuesByScanf("{{%g,%g},{%g,%g}}", &v[0], &v[1], &v[2], &v[3]);
            if (n == 4) r = KuRect{{v[0], v[1]}, {v[2], v[3]}};
        }
        return KuRectObject::newWithRect(r);
    }

    // An integer's text as the text reader takes the word; texts that are not plain integer words
    // keep their "%d" reading.
    KuNumber* integer(KuString* text) {
        if (!text) return ownedInteger(0);
        WordNumber number;
        // Words that are not integers, such as "1.5", and integers that fit 32 bits keep their
        // intValue reading. Only Bits64 and Beyond become wide numbers, with one warning per read.
        if (readWord(text->c_str(), text->length, &number, threadTokenBuffer()) != WordKind::Integer ||
            number.width == IntegerWidth::Bits32)
            return ownedInteger(text->intValue());
        if (!wideIntegerWarned) {
            wideIntegerWarned = true;
            const char* more = text->length > 40 ? "..." : "";
            if (currentKey)
                KuWarning("BJSON: the integer %.40s%s of key '%s' is beyond 32 bits; it is kept as written",
                          text->c_str(), more, currentKey->c_str());
            else
                KuWarning("BJSON: the integer %.40s%s is beyond 32 bits; it is kept as written",
                          text->c_str(), more);
        }
        return ownedIntegerOfWord(number, text->c_str(), text->length);
    }

    KuObject* dictionary(int depth) {
        uint32_t count;
        if (!u32(&count)) return truncated();
        // Each entry needs a 4-byte key index and a value of at least 1 byte. A count above the
        // remaining bytes divided by 5 cannot be real and is refused before any allocation.
        if (count > (size - pos) / 5) return truncated();  // every entry takes at least 5 bytes
        KuDictionary* dict = new KuDictionary();
        KuString* const outerKey = currentKey;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t keyIndex;
            if (!u32(&keyIndex)) {
                KuRelease(dict);
                currentKey = outerKey;
                return truncated();
            }
            bool skip;
            // Set before the value is read, so a wide integer inside it names its key.
            currentKey = string(keyIndex);
            KuObject* v = value(depth, &skip);
            if (!v && !skip) {
                KuRelease(dict);
                currentKey = outerKey;
                return nullptr;
            }
            KuString* key = string(keyIndex);
            // An unknown key index drops the entry only after its value was read, keeping pos in
            // step. A skipped value, from an unknown string index, drops the entry too.
            if (key && v)
                dict->appendKeyObject(key, v, true);
            else
                KuRelease(v);
        }
        currentKey = outerKey;
        // Each dictionary ends with the byte 2, the same byte it began with.
        if (pos >= size || data[pos] != 2) {
            KuRelease(dict);
            setBinaryError(true, "Illegal dict end marker");
            return nullptr;
        }
        pos++;
        return dict;
    }

    KuObject* array(int depth) {
        uint32_t count;
        if (!u32(&count)) return truncated();
        if (count > size - pos) return truncated();  // every element takes at least 1 byte
        KuArray<KuObject*>* result = KuArray<KuObject*>::newArray();
        for (uint32_t i = 0; i < count; i++) {
            bool skip;
            KuObject* v = value(depth, &skip);
            if (!v && !skip) {
                KuRelease(result);
                return nullptr;
            }
            // Skipped elements are left out, so the array can be shorter than count.
            if (v) result->addObject(v, true);
        }
        if (pos >= size || data[pos] != 3) {
            KuRelease(result);
            setBinaryError(true, "Illegal array end marker");
            return nullptr;
        }
        pos++;
        return result;
    }
};

}  // namespace

KuObject* quickParseKuBJsonWithSymbolDict(KuData* data, KuDictionary* symbols) {
    // The previous error is cleared first, so KuBJsonError afterwards reflects only this call.
    clearBinaryError();
    if (!data) return nullptr;
    const uint8_t* b = data->bytes;
    // Data of 4 bytes or less skips the marker check. It then fails as truncated when the table
    // offset at byte 8 cannot be read.
    if (data->length > 4 && !(b[0] == 1 && b[1] == 2 && b[2] == 3 && b[3] == 4)) {
        setBinaryError(true, "bad marker: %d,%d,%d,%d", b[0], b[1], b[2], b[3]);
        return nullptr;
    }
    if (!b || data->length <= 0) {
        setBinaryError(true, "Unexpected end of data");
        return nullptr;
    }
    BinaryReader reader(b, (uint32_t)data->length, symbols);
    return reader.read();
}

// >>binary writer --------------------------------------------------------------------------------

namespace {

class BinaryWriter {
public:
    explicit BinaryWriter(int initialSize) {
        // initialSize only sizes the first allocation; every later growth goes through reserve.
        capacity = initialSize > 0 ? (size_t)initialSize : 1;
        bytes = (uint8_t*)malloc(capacity);
    }
    ~BinaryWriter() { free(bytes); }

    // Writes the header, then the root tree, then the table: marker 7, one zero offset per text
    // and 0xFFFFFFFF. The texts follow in byte order with their offsets patched in, and finally
    // the table offset goes at byte 8.
    KuData* emit(KuDictionary* root) {
        if (!bytes) return nullptr;
        const uint8_t header[] = {1, 2, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0};
        put(header, sizeof header);
        value(root, 0);
        const uint32_t tableOffset = (uint32_t)length;
        byte(7);
        const size_t offsetsAt = length;
        for (size_t i = 0; i < texts.size(); i++)
            u32(0);
        u32(0xFFFFFFFFu);
        // Indices were fixed in first-use order while the values were written. Sorting decides
        // only where each text lies in the data, so every stored index stays valid.
        std::vector<uint32_t> order(texts.size());
        for (uint32_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
            return strcmp(texts[a].c_str(), texts[b].c_str()) < 0;  // unsigned byte order (C locale)
        });
        for (uint32_t index : order) {
            patch(offsetsAt + 4 * index, (uint32_t)length);
            put(texts[index].c_str(), texts[index].size() + 1);
        }
        patch(8, tableOffset);
        // The data takes over the buffer without a copy. bytes is cleared so the destructor does
        // not free it.
        KuData* data = KuData::dataWithBytesNoCopy(bytes, (int)length);
        bytes = nullptr;
        return data;
    }

private:
    uint8_t* bytes = nullptr;
    size_t length = 0, capacity = 0;
    std::vector<std::string> texts;
    // Maps each text to its table index, so every distinct text is stored once. Keys, strings and
    // number texts share the one table.
    std::unordered_map<std::string, uint32_t> indexes;

    // The buffer grows by 10000 bytes whenever fewer than 100 would remain.
    void reserve(size_t n) {
        // For example, with capacity 1 and the 12-byte header, capacity grows once, to 10001. The
        // loop adds 10000 at a time until n plus 100 bytes fit.
        while (capacity - length < n + 100)
            capacity += 10000;
        uint8_t* grown = (uint8_t*)realloc(bytes, capacity);
        // A failed realloc aborts the process; the writer has no error path of its own.
        if (!grown) abort();
        bytes = grown;
    }
    void put(const void* src, size_t n) {
        if (capacity - length < n + 100) reserve(n);
        memcpy(bytes + length, src, n);
        length += n;
    }
    void byte(uint8_t b) { put(&b, 1); }
    void u32(uint32_t v) {
        const uint8_t le[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        put(le, 4);
    }
    void patch(size_t at, uint32_t v) {
        bytes[at] = (uint8_t)v;
        bytes[at + 1] = (uint8_t)(v >> 8);
        bytes[at + 2] = (uint8_t)(v >> 16);
        bytes[at + 3] = (uint8_t)(v >> 24);
    }
    uint32_t indexOf(const char* text) {
        auto found = indexes.find(text);
        if (found != indexes.end()) return found->second;
        uint32_t index = (uint32_t)texts.size();
        texts.emplace_back(text);
        indexes.emplace(texts.back(), index);
        return index;
    }
    void tableRef(uint8_t marker, const char* text) {
        byte(marker);
        u32(indexOf(text));
    }

    static bool writable(const KuObject* v) {
        if (!v) return false;
        switch (v->kindCode()) {
        case kKuTypeDictionary:
        case kKuTypeArray:
        case kKuTypeString:
        case kKuTypeMutableString:
        case kKuTypeNumber:
        case kKuTypePointObject:
        case kKuTypeRectObject:
        case kKuTypeNullObject:
            return true;
        default:
            return false;
        }
    }
    // Values that cannot be written are left out whole (entry or element), so that what follows
    // stays readable.
    static bool keep(KuObject* v, int depth) {
        // Refused values are nulls, unknown kinds and containers that would reach kMaxDepth. A
        // warning is logged for each refused value.
        if (writable(v) && !((v->kindCode() == kKuTypeDictionary || v->kindCode() == kKuTypeArray) &&
                             depth >= KuJson::kMaxDepth))
            return true;
        KuWarning("Error trying to emit %s in a KuDictionary!", v ? v->typeStr() : "null");
        return false;
    }

    void value(KuObject* v, int depth) {
        char tmp[200];
        // Called only with values keep accepted, apart from the root, which emitBJson has checked
        // is a dictionary.
        switch (v->kindCode()) {
        case kKuTypeNullObject:
            byte(1);
            return;
        case kKuTypeString:
        case kKuTypeMutableString:
            tableRef(4, static_cast<KuString*>(v)->c_str());
            return;
        case kKuTypeNumber: {
            const KuNumber* n = static_cast<KuNumber*>(v);
            if (n->kind == KuNumber::kWideInteger) {
                tableRef(5, static_cast<const KuWideInteger*>(n)->text());
            } else if (n->kind == KuNumber::kFloat) {
                // Floats are stored as their %g text under marker 6. Integers are stored as
                // decimal text under marker 5, the same marker wide integers use for their digits.
                formatG(n->asFloat(), tmp, sizeof tmp);
                tableRef(6, tmp);
            } else {
                formatInt(n->value, tmp);
                tableRef(5, tmp);
            }
            return;
        }
        case kKuTypePointObject: {
            KuPoint pt = static_cast<KuPointObject*>(v)->point;
            char x[40], y[40];
            formatG(pt.x, x, sizeof x);
            formatG(pt.y, y, sizeof y);
            // For example, the point (1.5, -2) becomes the table text "(1.5,-2)".
            snprintf(tmp, sizeof tmp, "(%s,%s)", x, y);
            tableRef(9, tmp);
            return;
        }
        case kKuTypeRectObject: {
            KuRect r = static_cast<KuRectObject*>(v)->rect;
            char a[40], b[40], c[40], d[40];
            formatG(r.first.x, a, sizeof a);
            formatG(r.first.y, b, sizeof b);
            formatG(r.second.x, c, sizeof c);
            formatG(r.second.y, d, sizeof d);
            snprintf(tmp, sizeof tmp, "((%s,%s),(%s,%s))", a, b, c, d);
            tableRef(10, tmp);
            return;
        }
        case kKuTypeDictionary: {
            KuDictionary* dict = static_cast<KuDictionary*>(v);
            const int count = dict->count();
            byte(2);
            // The count is written as 0 and patched once the number of kept entries is known,
            // since refused entries are left out.
            const size_t countAt = length;
            u32(0);
            uint32_t kept = 0;
            for (int i = 0; i < count; i++) {
                KuObject* child = dict->valueAtIndex(i);
                if (!keep(child, depth + 1)) continue;
                u32(indexOf(dict->keyAtIndex(i)->c_str()));
                value(child, depth + 1);
                kept++;
            }
            patch(countAt, kept);
            // The closing marker repeats the opening one, which the reader checks.
            byte(2);
            return;
        }
        case kKuTypeArray: {
            auto* array = static_cast<KuArray<KuObject*>*>(v);
            byte(3);
            const size_t countAt = length;
            u32(0);
            uint32_t kept = 0;
            for (KuObject* child : *array) {
                if (!keep(child, depth + 1)) continue;
                value(child, depth + 1);
                kept++;
            }
            patch(countAt, kept);
            byte(3);
            return;
        }
        default:
            return;
        }
    }
};

}  // namespace

KuData* KuJson::emitBJson(KuDictionary* dict, int initialSize) {
    // Null or a non-dictionary gives null.
    if (!dict || dict->kindCode() != kKuTypeDictionary) return nullptr;
    BinaryWriter writer(initialSize);
    return writer.emit(dict);
}

// >>cache ----------------------------------------------------------------------------------------

namespace {

KuDictionary*& dictionaryCache() {
    // A single dictionary for the whole process. It is made by the first KuCacheDictionary and
    // released by flushDictionaryCache.
    static KuDictionary* cache = nullptr;
    return cache;
}

}  // namespace

KuDictionary* KuDictionaryFromCache(KuString* name) {
    if (!name || !dictionaryCache()) return nullptr;
    // Borrowed from the cache. It is null for an unknown name or before anything is cached.
    return dictionaryCache()->dictionaryForKey(name, nullptr);
}

KuDictionary* KuDictionaryFromCache(const char* name) {
    if (!name || !dictionaryCache()) return nullptr;
    return dictionaryCache()->dictionaryForKey(name, nullptr);
}

void KuCacheDictionary(KuString* name, KuDictionary* dict) {
    if (!name || !dict) return;
    if (!dictionaryCache()) dictionaryCache() = KuDictionary::newDictionary();
    // A fresh key string is made from the name's text for the insertion and released afterwards.
    KuString* key = KuString::newWithString(name->c_str());
    dictionaryCache()->addKeyObject(key, dict);
    KuRelease(key);
}

void KuCacheDictionary(const char* name, KuDictionary* dict) {
    if (!name || !dict) return;
    KuString* key = KuString::newWithString(name);
    KuCacheDictionary(key, dict);
    KuRelease(key);
}

void flushDictionaryCache() {
    KuRelease(dictionaryCache());
    dictionaryCache() = nullptr;
}

// Looks in the cache first. On a miss it loads the file through KuPackfileManager and caches the
// result under name. A failed load is not cached, so the next call tries again.
KuDictionary* KuQuickCachedJSONDict(KuString* name) {
    if (!name) return nullptr;
    KuDictionary* cached = KuDictionaryFromCache(name);
    if (cached) return cached;
    KuDictionary* dict = KuPackfileManager::dictionaryFromJSONFilename(name, nullptr);
    if (!dict) return nullptr;
    KuCacheDictionary(name, dict);
    return dict;
}

KuDictionary* KuQuickCachedJSONDict(const char* name) {
    if (!name) return nullptr;
    KuString* key = KuString::newWithString(name);
    KuDictionary* dict = KuQuickCachedJSONDict(key);
    KuRelease(key);
    return dict;
}
