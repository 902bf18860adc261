// Sections: >>order >>create >>add >>lookup >>getters >>describe
//
// Layout: one flat vector of (key, value) pairs kept in ascending byte order of the key texts, so a
// lookup is a binary search with memcmp and iteration is a walk. Readers append unsearched; the
// arrivals are sorted (stably, so the latest of equal keys is last), merged and de-duplicated on
// the first read. Appends that arrive already in order (the writer emits sorted keys) extend the
// sorted part directly and never need the merge.
#include "KuDictionary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// >>order

namespace {

// A key whose text pointer is null counts as zero bytes long, so compareText skips memcmp for it
// and it sorts before every key that has text.
inline int keyLength(const KuString* key) {
    return key->cstr ? key->length : 0;
}

// Orders two texts the way the entries vector is kept. The shared prefix is compared bytewise, and
// if it matches the shorter text comes first. For example, "ab" against "abc" compares two equal
// bytes, then gives (2 > 3) - (2 < 3) = -1. Only the sign of the result is meaningful. The n > 0
// guard keeps memcmp from seeing a null pointer when either length is zero.
inline int compareText(const char* a, int aLength, const char* b, int bLength) {
    int n = aLength < bLength ? aLength : bLength;
    if (n > 0) {
        int c = memcmp(a, b, static_cast<size_t>(n));  // compares as unsigned bytes
        if (c) return c;
    }
    return (aLength > bLength) - (aLength < bLength);
}

inline int compareKeys(const KuString* a, const KuString* b) {
    return compareText(a->cstr, keyLength(a), b->cstr, keyLength(b));
}

}  // namespace

// Settles the pending tail: entries[0, sortedCount) are ordered and unique, the rest are arrivals
// in append order. Both the sort and the merge are stable, so for equal keys the later writer ends
// up last and wins the de-duplication. For example, settled [a, c] with arrivals [c2, b] sorts to
// [b, c2], merges to [a, b, c, c2] and keeps [a, b, c2], releasing c's key and value.
void KuDictionary::mergePending() const {
    auto keyLess = [](const Entry& a, const Entry& b) { return compareKeys(a.key, b.key) < 0; };
    auto first = entries.begin();
    auto arrivals = first + sortedCount;
    auto last = entries.end();

    // Stable, so equal keys keep their arrival order and the latest ends last.
    if (last - arrivals <= 32) {
        // Insertion sort for short tails. The strict keyLess stops at an equal key, which is what
        // keeps this stable.
        for (auto i = arrivals + 1; i < last; ++i) {
            Entry moving = *i;
            auto j = i;
            while (j > arrivals && keyLess(moving, *(j - 1))) {
                *j = *(j - 1);
                --j;
            }
            *j = moving;
        }
    } else if (!std::is_sorted(arrivals, last, keyLess)) {
        // A long tail that is already ordered, such as a sorted document read back, skips the
        // sort.
        std::stable_sort(arrivals, last, keyLess);
    }
    // Stable as well: settled entries (older) come before equal arrivals.
    if (sortedCount > 0 && keyLess(*arrivals, *(arrivals - 1)))
        std::inplace_merge(first, arrivals, last, keyLess);

    // Keep the last of every run of equal keys; the earlier ones are released once the vector is
    // consistent again, in case a destructor looks at this dictionary.
    std::vector<Entry> replaced;
    // kept is the write index. entries[0, kept) is the de-duplicated output, and it never
    // overtakes the read index i.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        // Input is fully sorted here, so equal keys are adjacent. The survivor slot is overwritten
        // by the newer entry and the displaced pair waits in replaced.
        if (kept > 0 && compareKeys(entries[kept - 1].key, entries[i].key) == 0) {
            replaced.push_back(entries[kept - 1]);
            entries[kept - 1] = entries[i];
        } else {
            entries[kept++] = entries[i];
        }
    }
    // After the pass there are no arrivals left, so the whole vector counts as settled.
    entries.resize(kept);
    sortedCount = static_cast<int>(kept);
    // Releasing happens only after entries and sortedCount agree, so a destructor that reads this
    // dictionary sees a consistent table.
    for (const Entry& e : replaced) {
        KuRelease(e.key);
        KuRelease(e.value);
    }
}

// Exact-match binary search over the full vector, which settle has made sorted and unique. The
// length is explicit, so the caller's text need not be terminated at length. For example, keys [a,
// b, c, d] and text "bb": the middle c is greater, so n becomes 2; the middle b is less, so low
// moves to c and n becomes 0, giving null.
const KuDictionary::Entry* KuDictionary::find(const char* text, int length) const {
    settle();
    const Entry* low = entries.data();
    size_t n = entries.size();
    // Branch-light lower bound over the settled entries.
    while (n > 0) {
        size_t half = n / 2;
        const Entry* middle = low + half;
        int c = compareText(middle->key->cstr, keyLength(middle->key), text, length);
        if (c == 0) return middle;
        // The middle key sorts before the text, so the match can only lie to its right.
        if (c < 0) {
            low = middle + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return nullptr;
}

// Takes over one reference each to key and value, which the callers have already taken. After
// settle every entry is settled, so an insertion at the lower-bound position keeps the order, and
// sortedCount grows with it.
void KuDictionary::storeSearched(KuString* key, KuObject* value) {
    settle();
    auto at = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, const KuString* k) { return compareKeys(e.key, k) < 0; });
    // Same key text: the new key object replaces the stored one as well as the value, and the old
    // pair is released only after the slot holds the new one.
    if (at != entries.end() && compareKeys(at->key, key) == 0) {
        Entry old = *at;
        *at = Entry{key, value};
        KuRelease(old.key);
        KuRelease(old.value);
        return;
    }
    entries.insert(at, Entry{key, value});
    sortedCount++;
}

// >>create

KuDictionary::~KuDictionary() {
    // Entries go first, then the symbol dictionary that numericSource consults.
    removeAllObjects();
    KuRelease(symbols);
}

KuDictionary* KuDictionary::dictionary() {
    return KuAutorelease(new KuDictionary);
}

// Arguments alternate key, value and end at the first null key. A pair with a null value is
// skipped by addKeyObject, and values are retained rather than adopted.
KuDictionary* KuDictionary::dictionaryWithArgs(KuString* key, ...) {
    KuDictionary* d = dictionary();
    va_list args;
    va_start(args, key);
    for (KuString* k = key; k; k = va_arg(args, KuString*)) {
        KuObject* value = va_arg(args, KuObject*);
        d->addKeyObject(k, value);
    }
    va_end(args);
    return d;
}

KuDictionary* KuDictionary::dictionaryWithDictionary(const KuDictionary* other) {
    KuDictionary* d = dictionary();
    d->initWithDictionary(other);
    return d;
}

void KuDictionary::initWithDictionary(const KuDictionary* other) {
    if (other == this) return;
    std::vector<Entry> copied;
    if (other) {
        // Settling first means the copy is sorted and unique, which is why sortedCount can be set
        // to the full size.
        other->settle();
        copied = other->entries;
        // A shallow copy: keys and values are shared and gain one reference each from this
        // dictionary.
        for (const Entry& e : copied) {
            KuRetain(e.key);
            KuRetain(e.value);
        }
    }
    // Swap before releasing: other may live only through this dictionary's old content.
    copied.swap(entries);
    sortedCount = static_cast<int>(entries.size());
    for (const Entry& e : copied) {
        KuRelease(e.key);
        KuRelease(e.value);
    }
}

// Retains the new symbol dictionary and gives up the old one. Texts stored as values are then
// resolved through it by the numeric getters.
void KuDictionary::symbolDict(KuDictionary* symbolDictionary) {
    KuSetRetained(symbols, symbolDictionary);
}

// Counting settles first, so pending duplicates are collapsed and each key is counted once.
int KuDictionary::count() const {
    settle();
    return static_cast<int>(entries.size());
}

// The bound check goes through count(), which settles first, so the index runs over keys in
// ascending byte order.
KuString* KuDictionary::keyAtIndex(int i) const {
    return (i < 0 || i >= count()) ? nullptr : entries[static_cast<size_t>(i)].key;
}

KuObject* KuDictionary::valueAtIndex(int i) const {
    return (i < 0 || i >= count()) ? nullptr : entries[static_cast<size_t>(i)].value;
}

void KuDictionary::reserve(int entryCount) {
    if (entryCount > 0) entries.reserve(static_cast<size_t>(entryCount));
}

// >>add

KuObject* KuDictionary::addKeyObject(KuString* key, KuObject* value, bool adopt) {
    // With adopt the caller's reference to value is consumed on every path, including this
    // rejection.
    if (!key || !value) {
        if (adopt) KuRelease(value);
        return nullptr;
    }
    KuRetain(key);
    if (!adopt) KuRetain(value);
    storeSearched(key, value);
    return value;
}

// The dictionary makes and owns a fresh key object; its initial reference is the one storeSearched
// takes over.
KuObject* KuDictionary::addKeyObject(const char* key, KuObject* value, bool adopt) {
    if (!key || !value) {
        if (adopt) KuRelease(value);
        return nullptr;
    }
    if (!adopt) KuRetain(value);
    storeSearched(new KuString(key), value);
    return value;
}

// Takes over both references without a search. A key goes straight into the settled part only when
// nothing is pending and it sorts strictly after the last key. For example, settled [a, b] plus c
// gives sortedCount 3, while a later b waits as an arrival and replaces the old b at the next
// read.
void KuDictionary::addKeyObjectAdopting(KuString* key, KuObject* value) {
    if (!key || !value) {
        KuRelease(key);
        KuRelease(value);
        return;
    }
    // Still in order (the common case for documents this engine wrote): extend the settled part.
    bool inOrder = sortedCount == static_cast<int>(entries.size()) &&
                   (entries.empty() || compareKeys(entries.back().key, key) < 0);
    entries.push_back(Entry{key, value});
    if (inOrder) sortedCount++;
}

// The unsearched counterpart of addKeyObject: it retains the key, and the value unless adoptValue
// is set, then appends for the next mergePending.
void KuDictionary::appendKeyObject(KuString* key, KuObject* value, bool adoptValue) {
    if (!key || !value) {
        if (adoptValue) KuRelease(value);
        return;
    }
    KuRetain(key);
    if (!adoptValue) KuRetain(value);
    addKeyObjectAdopting(key, value);
}

void KuDictionary::addKeyString(KuString* key, KuString* value) {
    addKeyObject(key, value);
}
void KuDictionary::addKeyDictionary(KuString* key, KuDictionary* value) {
    addKeyObject(key, value);
}
void KuDictionary::addKeyData(KuString* key, KuData* value) {
    addKeyObject(key, value);
}

// The new number carries one reference, which is adopted rather than retained again.
void KuDictionary::addKeyInt(KuString* key, int value) {
    if (key) addKeyObject(key, new KuNumber(value), true);
}

void KuDictionary::addKeyUnsignedInt(KuString* key, unsigned value) {
    if (key) addKeyObject(key, new KuNumber(static_cast<int>(value)), true);
}

// Only the low 32 bits are stored. timeForKey widens them back through unsignedIntValue, so a
// value above 32 bits comes back reduced; for example, 0x100000005 comes back as 5.
void KuDictionary::addKeyTime(KuString* key, long value) {
    if (key) addKeyObject(key, new KuNumber(static_cast<int>(static_cast<uint32_t>(value))), true);
}

void KuDictionary::addKeyFloat(KuString* key, float value) {
    if (key) addKeyObject(key, new KuNumber(value), true);
}

void KuDictionary::addKeyPoint(KuString* key, KuPoint value) {
    if (key) addKeyObject(key, new KuPointObject(value), true);
}

void KuDictionary::addKeyRect(KuString* key, KuRect value) {
    if (key) addKeyObject(key, new KuRectObject(value), true);
}

// Writes the same "{r,g,b,a}" shape that colorFromValue parses back, e.g. {1,0.5,0,1}.
void KuDictionary::addKeyColor(KuString* key, KuColor value) {
    if (!key) return;
    char text[160];
    snprintf(text, sizeof text, "{%g,%g,%g,%g}", static_cast<double>(value.red),
             static_cast<double>(value.green), static_cast<double>(value.blue),
             static_cast<double>(value.alpha));
    addKeyObject(key, new KuString(text), true);
}

// e comes from find, which settled the vector, so removing it keeps sortedCount equal to the size.
// The pair is released only after the erase.
void KuDictionary::removeEntry(const Entry* e) {
    if (!e) return;
    Entry old = *e;
    entries.erase(entries.begin() + (e - entries.data()));
    sortedCount--;
    KuRelease(old.key);
    KuRelease(old.value);
}

void KuDictionary::removeObjectForKey(const KuString* key) {
    if (key) removeEntry(find(key->cstr, keyLength(key)));
}

void KuDictionary::removeObjectForKey(const char* key) {
    if (key) removeEntry(find(key, static_cast<int>(strlen(key))));
}

// The vector is swapped out first, so a released value whose destructor looks at this dictionary
// finds it empty.
void KuDictionary::removeAllObjects() {
    std::vector<Entry> old;
    old.swap(entries);
    sortedCount = 0;
    for (const Entry& e : old) {
        KuRelease(e.key);
        KuRelease(e.value);
    }
}

// >>lookup

KuObject* KuDictionary::lookup(const char* key) const {
    if (!key) return nullptr;
    const Entry* e = find(key, static_cast<int>(strlen(key)));
    return e ? e->value : nullptr;
}

KuObject* KuDictionary::lookup(const KuString* key) const {
    // A key object that is not a string finds nothing, even if its text would match.
    if (!key || !key->isString()) return nullptr;
    const Entry* e = find(key->cstr, keyLength(key));
    return e ? e->value : nullptr;
}

KuObject* KuDictionary::objectForKey(const char* key, KuObject* fallback) const {
    KuObject* v = lookup(key);
    return v ? v : fallback;
}

KuObject* KuDictionary::objectForKey(const KuString* key, KuObject* fallback) const {
    KuObject* v = lookup(key);
    return v ? v : fallback;
}

bool KuDictionary::containsKey(const KuString* key) const {
    return lookup(key) != nullptr;
}
bool KuDictionary::containsKey(const char* key) const {
    return lookup(key) != nullptr;
}

// >>getters
// Each getter converts one looked-up value (null when missing); the key overloads only differ in
// how the value is found.

namespace {

inline bool isNumber(const KuObject* v) {
    return v && v->kindCode() == kKuTypeNumber;
}
inline bool isText(const KuObject* v) {
    return v && v->isString();
}
inline bool hasKind(const KuObject* v, int32_t kind) {
    return v && v->kindCode() == kind;
}

KuString* stringFromValue(KuObject* v, KuString* fallback) {
    if (isText(v)) return static_cast<KuString*>(v);
    if (isNumber(v)) return static_cast<KuNumber*>(v)->toString();
    return fallback;
}

// Only the four exact spellings in each list are recognised, so "Yes" matches neither. Any other
// text goes by whether its intValue is nonzero.
bool boolFromValue(const KuObject* v, bool fallback) {
    if (isNumber(v)) return v->intValue() != 0;
    if (!isText(v)) return fallback;
    const char* text = static_cast<const KuString*>(v)->c_str();
    static const char* const yes[] = {"yes", "true", "YES", "TRUE"};
    static const char* const no[] = {"no", "false", "NO", "FALSE"};
    for (const char* word : yes)
        if (strcmp(text, word) == 0) return true;
    for (const char* word : no)
        if (strcmp(text, word) == 0) return false;
    return v->intValue() != 0;
}

KuPoint pointFromValue(const KuObject* v, KuPoint fallback) {
    if (hasKind(v, kKuTypePointObject)) return static_cast<const KuPointObject*>(v)->point;
    if (isText(v)) return v->pointValue(fallback);
    return fallback;
}

// A text beginning with '(' is read as "((x,y),(x,y))" and anything else as "{{x,y},{x,y}}". The
// four numbers are the two corners. Text that does not parse gives an empty rect, not the
// fallback.
KuRect rectFromValue(const KuObject* v, KuRect fallback) {
    if (hasKind(v, kKuTypeRectObject)) return static_cast<const KuRectObject*>(v)->rect;
    if (!isText(v)) return fallback;
    const char* text = static_cast<const KuString*>(v)->cstr;
    if (!text) return KuRect{};
    const char* format = text[0] == '(' ? "((%g,%g),(%g,%g))" : "{{%g,%g},{%g,%g}}";
    KuRect r;
    if (sscanf(text, format, &r.first.x, &r.first.y, &r.second.x, &r.second.y) != 4) return KuRect{};
    return r;
}

// Red comes from bits 16 to 23, green from bits 8 to 15 and blue from the low byte. For example,
// 0xFF8000 gives red 1, green 128/255 ≈ 0.502 and blue 0.
KuColor colorFromBits(uint32_t v, float alpha) {
    return KuColor{static_cast<float>((v >> 16) & 0xFF) / 255, static_cast<float>((v >> 8) & 0xFF) / 255,
                   static_cast<float>(v & 0xFF) / 255, alpha};
}

KuColor colorFromValue(const KuObject* v, KuColor fallback) {
    if (!v) return fallback;
    // A number carries alpha in its top byte: 0x80FF0000 gives red 1 and alpha ≈ 0.502, and
    // 0xFF0000 gives alpha 0.
    if (isNumber(v)) {
        uint32_t bits = static_cast<uint32_t>(v->intValue());
        return colorFromBits(bits, static_cast<float>((bits >> 24) & 0xFF) / 255);
    }
    // Text that is unreadable gives opaque black rather than the fallback; "#RRGGBB" is always
    // opaque.
    if (!isText(v)) return fallback;
    const KuColor black{0, 0, 0, 1};
    const char* text = static_cast<const KuString*>(v)->cstr;
    if (!text) return black;
    if (text[0] == '#') {
        unsigned bits = 0;
        if (sscanf(text, "#%06x", &bits) != 1) return black;
        return colorFromBits(bits, 1);
    }
    KuColor c;
    if (sscanf(text, "{%g,%g,%g,%g}", &c.red, &c.green, &c.blue, &c.alpha) != 4) return black;
    return c;
}

// Matches on the stored kind code, not on the C++ type.
template <typename T>
T* objectOfKind(KuObject* v, int32_t kind, T* fallback) {
    return hasKind(v, kind) ? static_cast<T*>(v) : fallback;
}

// An array of any kind read with element type T (see KuArray::as).
template <typename T>
KuArray<T>* typedArray(KuObject* v, KuArray<T>* fallback) {
    // as<T> may return a new autoreleased copy. If any element is not a T the result is null, and
    // the fallback is returned.
    KuArray<KuObject*>* array = objectOfKind<KuArray<KuObject*>>(v, kKuTypeArray, nullptr);
    KuArray<T>* typed = array ? array->as<T>() : nullptr;
    return typed ? typed : fallback;
}

}  // namespace

// A text stands for its entry in the symbol dictionary when it has one.
const KuObject* KuDictionary::numericSource(const KuObject* value) const {
    // Only texts are resolved. For example, with symbols {fast: 3}, a stored "fast" makes
    // intForKey return 3's intValue.
    if (symbols && isText(value)) {
        KuObject* symbol = symbols->lookup(static_cast<const KuString*>(value));
        if (symbol) return symbol;
    }
    return value;
}

// Expands to both the KuString and the char overloads, and body sees the looked-up v and the
// fallback.
#define KU_DICTIONARY_GETTER(Type, name, body)                                                               \
    Type KuDictionary::name(const KuString* key, Type fallback) const {                                      \
        KuObject* v = lookup(key);                                                                           \
        body;                                                                                                \
    }                                                                                                        \
    Type KuDictionary::name(const char* key, Type fallback) const {                                          \
        KuObject* v = lookup(key);                                                                           \
        body;                                                                                                \
    }

// The int, unsigned, float and time getters accept only numbers and texts; any other kind, or a
// missing key, gives the fallback.
KU_DICTIONARY_GETTER(KuString*, stringForKey, return stringFromValue(v, fallback))
KU_DICTIONARY_GETTER(int, intForKey,
                     return isNumber(v) || isText(v) ? numericSource(v)->intValue() : fallback)
KU_DICTIONARY_GETTER(unsigned, unsignedIntForKey,
                     return isNumber(v) || isText(v) ? numericSource(v)->unsignedIntValue() : fallback)
KU_DICTIONARY_GETTER(float, floatForKey,
                     return isNumber(v) || isText(v) ? numericSource(v)->floatValue() : fallback)
// The stored value widened, so a fallback beyond 32 bits survives a missing entry.
KU_DICTIONARY_GETTER(long, timeForKey,
                     return isNumber(v) || isText(v) ? static_cast<long>(numericSource(v)->unsignedIntValue())
                                                     : fallback)
KU_DICTIONARY_GETTER(bool, boolForKey, return boolFromValue(v, fallback))
KU_DICTIONARY_GETTER(float, percentForKey, return v ? KuPercentNum(v, nullptr, fallback) : fallback)
KU_DICTIONARY_GETTER(KuPoint, pointForKey, return pointFromValue(v, fallback))
KU_DICTIONARY_GETTER(KuRect, rectForKey, return rectFromValue(v, fallback))
KU_DICTIONARY_GETTER(KuColor, colorForKey, return colorFromValue(v, fallback))
KU_DICTIONARY_GETTER(KuDictionary*, dictionaryForKey, return objectOfKind(v, kKuTypeDictionary, fallback))
KU_DICTIONARY_GETTER(KuArray<KuString*>*, stringArrayForKey, return typedArray(v, fallback))
KU_DICTIONARY_GETTER(KuArray<KuPointObject*>*, pointArrayForKey, return typedArray(v, fallback))
KU_DICTIONARY_GETTER(KuData*, dataForKey, return objectOfKind(v, kKuTypeData, fallback))

#undef KU_DICTIONARY_GETTER

KuArray<KuObject*>* KuDictionary::arrayForKey(const char* key, KuArray<KuObject*>* fallback) const {
    // Untyped, and only for char keys, so arrays of any element type are returned as they are.
    return objectOfKind(lookup(key), kKuTypeArray, fallback);
}

// The argument is ignored. Missing "x" or "y" entries read as 0.
KuPoint KuDictionary::pointValue(KuPoint) const {
    return KuPoint{static_cast<float>(intForKey("x", 0)), static_cast<float>(intForKey("y", 0))};
}

KuPoint KuDictionary::sizeValue() const {
    return KuPoint{static_cast<float>(intForKey("w", 0)), static_cast<float>(intForKey("h", 0))};
}

// The second corner is origin plus size, so x=10, y=20, w=30, h=40 gives (10,20) to (40,60).
KuRect KuDictionary::rectValue() const {
    KuPoint origin = pointValue(KuPoint{});
    KuPoint size = sizeValue();
    return KuRect{origin, KuPoint{origin.x + size.x, origin.y + size.y}};
}

// >>describe

void KuDictionary::retainAllObjects() {
    // Settling first means only the surviving entries gain references, not pending duplicates that
    // mergePending would release.
    settle();
    for (const Entry& e : entries) {
        KuRetain(e.key);
        KuRetain(e.value);
        e.value->retainAllObjects();
    }
}

// count() settles, so the number reported is of unique keys.
KuString* KuDictionary::toDebugString() {
    char text[64];
    snprintf(text, sizeof text, "KuDictionary with %d keys.", count());
    return KuString::stringWithString(text);
}

KuString* KuDictionary::dump(int indent) {
    KuMutableString* out = KuMutableString::stringWithString("{\n");
    // Every line gets one tab whatever indent is. indent is only handed on to each value's own
    // dump.
    for (KuDictionaryIterator it = begin(), stop = end(); it != stop; ++it) {
        out->appendChar('\t');
        out->appendString(*it);
        out->appendString(" = ");
        out->appendString(it.value()->dump(indent));
        out->appendChar('\n');
    }
    out->appendString("}\n");
    return out;
}
