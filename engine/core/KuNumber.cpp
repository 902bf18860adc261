// Sections: >>shared >>number >>wide integers >>helpers
#include "KuNumber.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "KuString.h"

// >>shared

namespace {

// The float-kind constructor takes the float's bit pattern as its integer argument, which is why
// the shared float 0 is built from 0 and these constants hold the bits of 1.0f and -1.0f.
constexpr int32_t kFloatBitsOne = 0x3F800000;        // 1.0f
constexpr int32_t kFloatBitsMinusOne = -1082130432;  // -1.0f (0xBF800000)
// Shared values run from kSharedMin to -kSharedMin, 511 in all, matching the 511-entry tables:
// value v sits at index v + 255, so -255 is entry 0 and 255 is entry 510.
constexpr int kSharedMin = -255;

// One immortal integer-kind number per value from -255 to 255, built at compile time so the
// table is complete before any code (including other static initialisers) asks for it.
template <size_t... I>
struct SharedNumberTable {
    KuNumber entries[sizeof...(I)];
    constexpr explicit SharedNumberTable(std::index_sequence<I...>)
        : entries{KuNumber(kKuImmortalTag, static_cast<int32_t>(I) + kSharedMin, KuNumber::kInteger)...} {}
    KuNumber* at(int v) { return &entries[v - kSharedMin]; }
};

// Two tables, as the engine keeps them: whole floats are answered from the second one, so an
// integer and a whole float of the same value are equal but distinct objects.
SharedNumberTable _number_const_int_array{std::make_index_sequence<511>()};
SharedNumberTable _number_const_float_array{std::make_index_sequence<511>()};

KuNumber sharedInt0{kKuImmortalTag, 0, KuNumber::kInteger};
KuNumber sharedInt1{kKuImmortalTag, 1, KuNumber::kInteger};
KuNumber sharedIntMinus1{kKuImmortalTag, -1, KuNumber::kInteger};
KuNumber sharedFloat0{kKuImmortalTag, 0, KuNumber::kFloat};
KuNumber sharedFloat1{kKuImmortalTag, kFloatBitsOne, KuNumber::kFloat};
KuNumber sharedFloatMinus1{kKuImmortalTag, kFloatBitsMinusOne, KuNumber::kFloat};

}  // namespace

KuNumber* const kKuNumberInt0 = &sharedInt0;
KuNumber* const kKuNumberInt1 = &sharedInt1;
KuNumber* const kKuNumberIntMinus1 = &sharedIntMinus1;
KuNumber* const kKuNumberFloat0 = &sharedFloat0;
KuNumber* const kKuNumberFloat1 = &sharedFloat1;
KuNumber* const kKuNumberFloatMinus1 = &sharedFloatMinus1;

KuNumber* _KuNewNumber(int v) {
    // 0, 1 and -1 return their dedicated objects rather than table entries; other values in range
    // come from the table (5 gives entry 260), and anything else, such as 256, is a new
    // autoreleased number.
    if (v == 0) return kKuNumberInt0;
    if (v == 1) return kKuNumberInt1;
    if (v == -1) return kKuNumberIntMinus1;
    if (v >= kSharedMin && v <= -kSharedMin) return _number_const_int_array.at(v);
    return KuAutorelease(new KuNumber(v));
}

KuNumber* _KuNewNumber(float v) {
    if (v == 0) return kKuNumberFloat0;  // also -0
    if (v == 1) return kKuNumberFloat1;
    if (v == -1) return kKuNumberFloatMinus1;
    // The range test comes first so NaN and huge values never reach the int conversion.
    if (v >= kSharedMin && v <= -kSharedMin && v == std::trunc(v))
        return _number_const_float_array.at(static_cast<int>(v));
    // Fractions and out-of-range values reach here: 3.0f is answered from entry 258, while 2.5f or
    // 300.0f are allocated.
    return KuAutorelease(new KuNumber(v));
}

// >>number

bool KuObject::isInt() const {
    // Wide integers have their own kind, so neither isInt nor isFloat is true for them.
    return kindCode() == kKuTypeNumber && static_cast<const KuNumber*>(this)->kind == KuNumber::kInteger;
}

bool KuObject::isFloat() const {
    return kindCode() == kKuTypeNumber && static_cast<const KuNumber*>(this)->kind == KuNumber::kFloat;
}

// Saturates instead of leaving an out-of-range conversion undefined: NaN gives 0 and 3e9f gives
// INT_MAX. In range, the cast truncates toward zero, so -2.7f gives -2. 2147483648.0f is 2^31, the
// first float above INT_MAX.
static int truncateToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT_MAX;
    if (f <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(f);
}

int KuNumber::intValue() const {
    // A wide integer's value holds its saturated 32-bit form, so 5000000000 reads back as INT_MAX.
    if (kind == kInteger || kind == kWideInteger) return value;
    if (kind == kFloat) return truncateToInt(asFloat());
    return 0;
}

float KuNumber::floatValue() const {
    if (kind == kFloat) return asFloat();
    if (kind == kInteger) return static_cast<float>(value);
    return 0;
}

unsigned KuNumber::unsignedIntValue() const {
    // Negative values wrap modulo 2^32: -1 gives 4294967295.
    return static_cast<unsigned>(intValue());
}

KuString* KuNumber::toString() {
    char text[64];
    if (kind == kInteger)
        snprintf(text, sizeof text, "%d", value);
    else if (kind == kFloat)
        snprintf(text, sizeof text, "%g", static_cast<double>(asFloat()));
    else
        return KuString::stringWithString(typeStr());
    return KuString::stringWithString(text);
}

KuString* KuNumber::dump(int) {
    return toString();
}

// >>wide integers

static int saturated(int64_t v) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// value holds the saturated form, wide the exact one and written its decimal text; digits[24] fits
// the longest int64, -9223372036854775808, at 20 characters plus the NUL.
KuWideInteger::KuWideInteger(int64_t v) : KuNumber(saturated(v)) {
    kind = kWideInteger;
    char digits[24];
    snprintf(digits, sizeof digits, "%" PRId64, v);
    written = new KuString(digits);
    wide = v;
    fits64 = true;
    nearest = static_cast<float>(v);
}

KuWideInteger::KuWideInteger(const char* text, int n)
    : KuNumber(text && n > 0 && text[0] == '-' ? INT_MIN : INT_MAX) {
    kind = kWideInteger;
    written = new KuString(text ? text : "", n);
    nearest = strtof(written->c_str(), nullptr);  // beyond the float range: infinity
}

KuWideInteger::~KuWideInteger() {
    KuRelease(written);
}

bool KuWideInteger::int64Value(int64_t* v) const {
    // v may be null; it is written only when the number fits in 64 bits.
    if (fits64 && v) *v = wide;
    return fits64;
}

const char* KuWideInteger::text() const {
    return written->c_str();
}

int KuWideInteger::textLength() const {
    return written->length;
}

float KuWideInteger::floatValue() const {
    return nearest;
}

KuString* KuWideInteger::toString() {
    return KuString::stringWithString(written);
}

KuString* KuWideInteger::dump(int) {
    return toString();
}

// >>helpers

static bool isNumberOrString(const KuObject* o) {
    return o && (o->kindCode() == kKuTypeNumber || o->isString());
}

float KuNum(const KuObject* obj) {
    return isNumberOrString(obj) ? obj->floatValue() : 0;
}
float KuNumAsFloat(const KuObject* obj) {
    return KuNum(obj);
}
int KuNumAsInt(const KuObject* obj) {
    return isNumberOrString(obj) ? obj->intValue() : 0;
}

// Strings ending in '%' give a fraction and set *percent, so "50%" gives 0.5. Other strings and
// numbers give their float value, and anything else gives 0. The third argument is unused.
float KuPercentNum(const KuObject* obj, bool* percent, float) {
    if (percent) *percent = false;
    if (!obj) return 0;
    if (obj->kindCode() == kKuTypeNumber) return obj->floatValue();
    if (!obj->isString()) return 0;
    const KuString* s = static_cast<const KuString*>(obj);
    if (s->cstr && s->length > 0 && s->cstr[s->length - 1] == '%') {
        if (percent) *percent = true;
        return s->floatValue() / 100;
    }
    return s->floatValue();
}
