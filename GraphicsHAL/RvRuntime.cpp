// Sections: >>reports >>encodings >>objects >>enumerations
#include "RvRuntime.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "KuLog.h"

// >>reports

namespace {
// Passes the text as the argument of "%s", so a percent sign inside an already formatted message
// is printed as it is instead of being read as a conversion.
void printWarning(const char* text) {
    KuWarning("%s", text);
}

// A function-local static, so the mutex exists from its first use, even when logging starts during
// static initialization elsewhere.
std::mutex& callbackMutex() {
    static std::mutex m;
    return m;
}

// Only the warning and error sinks are set here, both to the Ku warning output.
RvLogCallbacks defaultCallbacks() {
    RvLogCallbacks c;
    c.warning = printWarning;
    c.error = printWarning;
    return c;
}

// The shared callback table; each read or write of it in this file happens with callbackMutex
// held.
RvLogCallbacks& currentCallbacks() {
    static RvLogCallbacks callbacks = defaultCallbacks();
    return callbacks;
}

enum class Level { Log, Warning, Error };

// Picks the sink under the lock but formats and calls it after the lock is released. A sink that
// logs again or calls RvSetLogCallbacks therefore does not block on the non-recursive mutex.
void report(Level level, const char* fmt, va_list args) {
    void (*sink)(const char*);
    {
        std::lock_guard<std::mutex> lock(callbackMutex());
        const RvLogCallbacks& c = currentCallbacks();
        sink = level == Level::Log ? c.log : level == Level::Warning ? c.warning : c.error;
    }
    // When this level has no sink, the message is not even formatted.
    if (!sink) return;
    // Holds 2047 characters plus the terminator, so a longer message reaches the sink truncated.
    char text[2048];
    vsnprintf(text, sizeof text, fmt, args);  // cut, never overrun
    sink(text);
}
}  // namespace

// A null argument restores the defaults rather than clearing every sink.
void RvSetLogCallbacks(const RvLogCallbacks* callbacks) {
    std::lock_guard<std::mutex> lock(callbackMutex());
    currentCallbacks() = callbacks ? *callbacks : defaultCallbacks();
}

// Returns a copy taken under the lock, so later changes to the callbacks do not alter it.
RvLogCallbacks RvGetLogCallbacks() {
    std::lock_guard<std::mutex> lock(callbackMutex());
    return currentCallbacks();
}

// The va_list is consumed once by report and ended here. RvWarning and RvError differ from this
// only in the level they pass.
void RvLog(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    report(Level::Log, fmt, args);
    va_end(args);
}

void RvWarning(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    report(Level::Warning, fmt, args);
    va_end(args);
}

void RvError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    report(Level::Error, fmt, args);
    va_end(args);
}

// >>encodings

int RvScalarTypeSize(int scalarType) {
    // Returns 0 for an unknown type, which RvEncodingSize and RvConvertEncodedValue treat as
    // unsupported. An object slot is pointer sized, for example 8 bytes on a 64-bit build.
    switch (scalarType) {
    case kRvScalarObject:
        return static_cast<int>(sizeof(void*));
    case kRvScalarInt8:
    case kRvScalarUInt8:
        return 1;
    case kRvScalarInt16:
    case kRvScalarUInt16:
        return 2;
    case kRvScalarInt32:
    case kRvScalarUInt32:
    case kRvScalarFloat:
        return 4;
    case kRvScalarInt64:
    case kRvScalarUInt64:
    case kRvScalarDouble:
        return 8;
    default:
        return 0;
    }
}

// The element size times the count: a float encoding of count 4 gives 4 × 4 = 16 bytes, and an
// unknown scalar type gives 0.
size_t RvEncodingSize(uint32_t encoding) {
    return static_cast<size_t>(RvScalarTypeSize(RvEncodingScalarType(encoding))) *
           static_cast<size_t>(RvEncodingCount(encoding));
}

// Float, double and object slots are not integers.
bool RvScalarTypeIsInteger(int t) {
    return t == kRvScalarInt8 || t == kRvScalarInt16 || t == kRvScalarInt32 || t == kRvScalarInt64 ||
           t == kRvScalarUInt8 || t == kRvScalarUInt16 || t == kRvScalarUInt32 || t == kRvScalarUInt64;
}

namespace {
// Element reads and writes through memcpy: the bytes come from unaligned record payloads.
template <typename T>
T loadAs(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void storeAs(uint8_t* p, T v) {
    memcpy(p, &v, sizeof v);
}

// Integers travel as int64 so that no value of a 32-bit type is rounded through a float.
struct Element {
    // Selects which of f or i holds the value; the other field is 0.
    bool isFloat;
    double f;
    int64_t i;
};

Element loadElement(int type, const uint8_t* p) {
    switch (type) {
    case kRvScalarInt8:
        return {false, 0, loadAs<int8_t>(p)};
    case kRvScalarInt16:
        return {false, 0, loadAs<int16_t>(p)};
    case kRvScalarInt32:
        return {false, 0, loadAs<int32_t>(p)};
    case kRvScalarInt64:
        return {false, 0, loadAs<int64_t>(p)};
    case kRvScalarUInt8:
        return {false, 0, loadAs<uint8_t>(p)};
    case kRvScalarUInt16:
        return {false, 0, loadAs<uint16_t>(p)};
    case kRvScalarUInt32:
        return {false, 0, loadAs<uint32_t>(p)};
    case kRvScalarUInt64:
        // Values above INT64_MAX come out negative here, and storing back to UInt64 recovers the
        // same bits.
        return {false, 0, static_cast<int64_t>(loadAs<uint64_t>(p))};
    case kRvScalarFloat:
        return {true, loadAs<float>(p), 0};
    case kRvScalarDouble:
        return {true, loadAs<double>(p), 0};
    default:
        // An unknown type reads as integer 0 and touches no bytes.
        return {false, 0, 0};
    }
}

// Float to integer truncates toward zero, so 2.7 gives 2 and -2.7 gives -2. NaN gives 0, and
// magnitudes of 9.2e18 or more clamp to the int64 limits so the cast stays inside int64's range.
int64_t elementAsInt(const Element& e) {
    if (!e.isFloat) return e.i;
    if (!(e.f == e.f)) return 0;  // NaN
    if (e.f >= 9.2e18) return INT64_MAX;
    if (e.f <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(e.f);
}

// Integers beyond 2^53 lose low bits when they become a double.
double elementAsDouble(const Element& e) {
    return e.isFloat ? e.f : static_cast<double>(e.i);
}

// A narrower integer destination keeps the low bits of the int64, so 300 stored as UInt8 becomes
// 300 − 256 = 44. A float destination rounds the double to the nearest float.
void storeElement(int type, uint8_t* p, const Element& e) {
    switch (type) {
    case kRvScalarInt8:
        storeAs(p, static_cast<int8_t>(elementAsInt(e)));
        break;
    case kRvScalarInt16:
        storeAs(p, static_cast<int16_t>(elementAsInt(e)));
        break;
    case kRvScalarInt32:
        storeAs(p, static_cast<int32_t>(elementAsInt(e)));
        break;
    case kRvScalarInt64:
        storeAs(p, elementAsInt(e));
        break;
    case kRvScalarUInt8:
        storeAs(p, static_cast<uint8_t>(elementAsInt(e)));
        break;
    case kRvScalarUInt16:
        storeAs(p, static_cast<uint16_t>(elementAsInt(e)));
        break;
    case kRvScalarUInt32:
        storeAs(p, static_cast<uint32_t>(elementAsInt(e)));
        break;
    case kRvScalarUInt64:
        storeAs(p, static_cast<uint64_t>(elementAsInt(e)));
        break;
    case kRvScalarFloat:
        storeAs(p, static_cast<float>(elementAsDouble(e)));
        break;
    case kRvScalarDouble:
        storeAs(p, elementAsDouble(e));
        break;
    default:
        break;
    }
}
}  // namespace

// Converts element by element through Element. Destination elements past the source count are
// written as 0, extra source elements are ignored, and a null source zero-fills the whole
// destination. Example: float {1.5, -3.9} into Int32 count 3 gives {1, -3, 0}.
bool RvConvertEncodedValue(const void* source, uint32_t sourceEncoding, void* destination,
                           uint32_t destinationEncoding, size_t destinationSize) {
    int st = RvEncodingScalarType(sourceEncoding), dt = RvEncodingScalarType(destinationEncoding);
    int ss = RvScalarTypeSize(st), ds = RvScalarTypeSize(dt);
    // Refuses unknown types (size 0) and object slots, which have no numeric conversion; nothing
    // is written in that case.
    if (!ss || !ds || st == kRvScalarObject || dt == kRvScalarObject) return false;
    // Only the destination is checked against a size. The source is read for at most the
    // destination count of elements, sized by its encoding alone.
    if (RvEncodingSize(destinationEncoding) > destinationSize) return false;
    int sc = source ? RvEncodingCount(sourceEncoding) : 0, dc = RvEncodingCount(destinationEncoding);
    auto* out = static_cast<uint8_t*>(destination);
    auto* in = static_cast<const uint8_t*>(source);
    for (int i = 0; i < dc; i++) {
        Element e = i < sc ? loadElement(st, in + static_cast<size_t>(i) * ss) : Element{false, 0, 0};
        storeElement(dt, out + static_cast<size_t>(i) * ds, e);
    }
    return true;
}

// >>objects

RvNumber::RvNumber(const void* bytes, uint32_t encoding)
    : encoding_(encoding), size_(RvEncodingSize(encoding)) {
    // Values up to kInlineBytes live inside the object; larger ones get a heap array that the
    // destructor frees.
    bytes_ = size_ <= kInlineBytes ? inline_ : new uint8_t[size_];
    // Null bytes leave the value zero-filled, and an empty encoding makes the memset zero bytes
    // long.
    if (bytes && size_)
        memcpy(bytes_, bytes, size_);
    else
        memset(bytes_, 0, size_);
}

RvNumber::~RvNumber() {
    // Only the heap case is deleted, because the inline buffer is part of the object.
    if (bytes_ != inline_) delete[] bytes_;
}

RvNumber* RvNewNumber(const void* bytes, uint32_t encoding) {
    return new RvNumber(bytes, encoding);
}
RvNumber* RvNewFloatNumber(const float* values, int count) {
    return new RvNumber(values, RvMakeEncoding(kRvScalarFloat, count));
}
uint32_t RvNumberGetEncoding(const RvNumber* n) {
    return n ? n->encoding() : 0;
}
const void* RvNumberGetBytes(const RvNumber* n) {
    return n ? n->bytes() : nullptr;
}

// Copies raw bytes only when the encoding matches exactly. A different encoding returns false, and
// no conversion is attempted.
bool RvNumberSetBytes(RvNumber* n, const void* bytes, uint32_t encoding) {
    if (!n || !bytes || n->encoding() != encoding) return false;
    if (n->size()) memcpy(n->mutableBytes(), bytes, n->size());
    return true;
}

// A count of 0 keeps the source count. The constructor zero-fills first, so if the conversion
// refuses the types, the result stays all zeros.
RvNumber* RvNewNumberConverted(const RvNumber* n, int scalarType, int count) {
    if (!n) return nullptr;
    uint32_t encoding = RvMakeEncoding(scalarType, count ? count : RvEncodingCount(n->encoding()));
    auto* out = new RvNumber(nullptr, encoding);
    RvConvertEncodedValue(n->bytes(), n->encoding(), out->mutableBytes(), encoding, out->size());
    return out;
}

// Immutable data ignores the call. Growing mutable data pads it with zero bytes, and shrinking it
// drops the tail.
void RvData::setLength(size_t length) {
    if (mutable_) owned_.resize(length, 0);
}

RvData* RvNewData(const void* bytes, size_t length) {
    auto* d = new RvData;
    d->owned_.resize(length, 0);
    if (bytes && length) memcpy(d->owned_.data(), bytes, length);
    return d;
}

// Stores the caller's pointer without copying, so those bytes must stay valid for the life of the
// data. A null pointer forces the length to 0.
RvData* RvNewDataNoCopy(const void* bytes, size_t length) {
    auto* d = new RvData;
    d->view_ = static_cast<const uint8_t*>(bytes);
    d->viewLength_ = bytes ? length : 0;
    if (!bytes) d->view_ = nullptr;
    return d;
}

RvData* RvNewMutableData(size_t length) {
    auto* d = new RvData;
    d->owned_.resize(length, 0);
    d->mutable_ = true;
    return d;
}

// A null or empty source yields an empty mutable data object.
RvData* RvNewMutableDataCopy(const RvData* source) {
    auto* d = new RvData;
    d->mutable_ = true;
    if (source && source->length()) d->owned_.assign(source->bytes(), source->bytes() + source->length());
    return d;
}

// Empty data reports null bytes, so a caller can test the pointer alone.
const void* RvDataGetBytes(const RvData* d) {
    return d && d->length() ? d->bytes() : nullptr;
}
size_t RvDataGetLength(const RvData* d) {
    return d ? d->length() : 0;
}

RvString* RvNewString(const char* text) {
    return new RvString(text);
}

// Each stored value holds one retain taken by RvDictionarySetValue, which is released here.
RvDictionary::~RvDictionary() {
    for (auto& entry : entries_)
        KuRelease(entry.second);
}

RvDictionary* RvNewDictionary() {
    return new RvDictionary;
}

// Setting null deletes the key, or does nothing when the key is absent. A new key retains its
// value, and an existing key has its value replaced through KuSetRetained.
void RvDictionarySetValue(RvDictionary* d, const char* key, KuObject* value) {
    if (!d || !key) return;
    auto it = d->entries_.find(key);
    if (it == d->entries_.end()) {
        if (!value) return;
        KuRetain(value);
        d->entries_.emplace(key, value);
        return;
    }
    if (!value) {
        KuRelease(it->second);
        d->entries_.erase(it);
        return;
    }
    KuSetRetained(it->second, value);
}

// Returns the stored pointer without retaining it; the dictionary keeps its own reference.
KuObject* RvDictionaryGetValue(const RvDictionary* d, const char* key) {
    if (!d || !key) return nullptr;
    auto it = d->entries().find(key);
    return it == d->entries().end() ? nullptr : it->second;
}

int RvDictionaryGetCount(const RvDictionary* d) {
    return d ? static_cast<int>(d->entries().size()) : 0;
}

// >>enumerations

bool RvEnumFindValue(const RvEnum& table, const char* name, int* value) {
    // A linear scan in which the first entry whose name matches wins. The value pointer may be
    // null when only membership matters.
    if (!name) return false;
    for (int i = 0; i < table.count; i++) {
        if (strcmp(table.entries[i].name, name) == 0) {
            if (value) *value = table.entries[i].value;
            return true;
        }
    }
    return false;
}

// value keeps the fallback when the name is absent, because RvEnumFindValue writes only on a
// match.
int RvEnumGetValue(const RvEnum& table, const char* name, int fallback) {
    int value = fallback;
    RvEnumFindValue(table, name, &value);
    return value;
}

// Returns the first named entry with the value, an empty name only when no named entry matches,
// and null when nothing matches. In kColorModes, value 1 gives "Enabled" even though {"", 1} comes
// first.
const char* RvEnumGetName(const RvEnum& table, int value) {
    // Named entries win over the empty default name that shares their value.
    const char* found = nullptr;
    for (int i = 0; i < table.count; i++) {
        if (table.entries[i].value != value) continue;
        if (table.entries[i].name[0]) return table.entries[i].name;
        if (!found) found = table.entries[i].name;
    }
    return found;
}

// The count comes from the array's size, so each table passed here must be a real array, not a
// pointer.
#define RV_ENUM(var, label, array)                                                                           \
    const RvEnum var = {label, array, static_cast<int>(sizeof(array) / sizeof(array[0]))}

// The empty name maps to 0, so RvEnumGetValue with "" yields kRvBlendDefault.
static const RvEnumEntry kBlendModes[] = {
    {"", 0},
    {"Opaque", 1},
    {"Alpha", 2},
    {"Add", 3},
    {"Multiply", 4},
    {"Subtract", 5},
    {"PremultipliedAlpha", 0x10006},
    {"PremultipliedAdd", 0x10007},
    {"PremultipliedSubtract", 0x10008},
};
RV_ENUM(RvBlendModeEnum, "RvBlendModeEnum", kBlendModes);

// The empty name maps to 1, the same value as "Enabled", so an unnamed colour mode reads as
// enabled.
static const RvEnumEntry kColorModes[] = {
    {"", 1}, {"Disabled", 4}, {"Enabled", 1}, {"ColorOnly", 2}, {"AlphaOnly", 3},
};
RV_ENUM(RvColorModeEnum, "RvColorModeEnum", kColorModes);

static const RvEnumEntry kPrimitiveTypes[] = {
    {"Points", 1}, {"Lines", 2}, {"LineStrip", 3}, {"Triangles", 4}, {"TriangleStrip", 5},
};
RV_ENUM(RvPrimitiveTypeEnum, "RvPrimitiveTypeEnum", kPrimitiveTypes);

static const RvEnumEntry kIndexTypes[] = {{"Index16", 0x20011}, {"Index32", 0x40013}};
RV_ENUM(RvIndexTypeEnum, "RvIndexTypeEnum", kIndexTypes);

static const RvEnumEntry kProjections[] = {{"Orthographic", 0}, {"Perspective", 1}, {"FOV", 2}};
RV_ENUM(RvProjectionEnum, "RvProjectionEnum", kProjections);

// Names are compared with strcmp, so lookups are case-sensitive: "Position" does not find
// "position".
static const RvEnumEntry kSemantics[] = {
    {"position", 1},   {"color", 2},      {"color0", 3},      {"color1", 4},     {"normal", 5},
    {"binormal", 6},   {"tangent", 7},    {"texcoord", 8},    {"texcoord0", 9},  {"texcoord1", 10},
    {"texcoord2", 11}, {"texcoord3", 12}, {"texcoord4", 13},  {"texcoord5", 14}, {"texcoord6", 15},
    {"texcoord7", 16}, {"boneindex", 17}, {"boneweight", 18},
};
RV_ENUM(RvPrimitiveSemanticEnum, "RvPrimitiveSemanticEnum", kSemantics);

// When two names share a value, RvEnumGetName returns the earlier one.
static const RvEnumEntry kVertexTypes[] = {
    {"Position2f", 0x01000218}, {"Position3f", 0x01000318},   {"Position4f", 0x01000418},
    {"Normal3f", 0x05000318},   {"Binormal3f", 0x06000318},   {"Tangent3f", 0x07000418},
    {"Tangent4f", 0x07000418},  {"TexCoord1f", 0x08000118},   {"TexCoord2f", 0x08000218},
    {"TexCoord3f", 0x08000318}, {"TexCoord4f", 0x08000418},   {"Color4f", 0x02000418},
    {"Color4ub", 0x02010410},   {"BoneIndex4ub", 0x11000410}, {"BoneWeight4f", 0x12000418},
};
RV_ENUM(RvVertexTypeEnum, "RvVertexTypeEnum", kVertexTypes);

// "Unspecified" is a named entry, so RvEnumGetName for value 0 returns it rather than null.
static const RvEnumEntry kPixelTypes[] = {
    {"Unspecified", 0},           {"X8", 0x08101002},           {"RGB8", 0x18300003},
    {"BGR8", 0x18300004},         {"RGBA8", 0x20401005},        {"BGRA8", 0x20401006},
    {"PREMUL_RGBA8", 0x20402005}, {"PREMUL_BGRA8", 0x20402006}, {"PVRTC_RGB2", 0x02310007},
    {"PVRTC_RGBA2", 0x02411008},  {"PVRTC_RGB4", 0x04310009},   {"PVRTC_RGBA4", 0x0441100A},
    {"DXT1", 0x0432000B},         {"DXT2", 0x0842100C},         {"DXT3", 0x0842100D},
    {"DXT4", 0x0842100E},         {"DXT5", 0x0842100F},
};
RV_ENUM(RvPixelTypeEnum, "RvPixelTypeEnum", kPixelTypes);
