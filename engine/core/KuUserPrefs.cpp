// Sections: >>globals >>store >>getters and setters
#include "KuUserPrefs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "KuFile.h"
#include "KuJson.h"
#include "KuLog.h"
#include "KuNumber.h"
#include "KuPointObject.h"

// >>globals

// Fixed keys of the stores the program creates itself; their value only has to stay the same.
const unsigned char kPrivatePrefsDataKey[16] = {0x4d, 0x6f, 0x73, 0x73, 0x62, 0x61, 0x6e, 0x6b,
                                                0x2e, 0x54, 0x61, 0x6e, 0x73, 0x79, 0x2e, 0x31};
const unsigned char kPrivatePrefsDataKey2[16] = {0x9c, 0x21, 0x5e, 0xa7, 0x03, 0xd8, 0x6b, 0xf4,
                                                 0x17, 0xb0, 0x4a, 0xe5, 0x82, 0x39, 0xce, 0x60};

static KuString* immortalString(const char* text) {
    KuString* s = new KuString(text);
    s->makeImmortal();
    return s;
}

KuString* const default_prefs_filename = immortalString("Prefs.json");
KuString* const private_prefs_filename = immortalString("Save.dat");
KuUserPrefs* const defaultPrefs = new KuUserPrefs(default_prefs_filename, false);
KuUserPrefs* const privatePrefs = new KuUserPrefs(private_prefs_filename, false);

// >>store

KuUserPrefs::KuUserPrefs(KuString* name, bool isPath) : KuObject(kKuTypeObject) {
    KuSetRetained(filename, name);
    if (isPath) KuSetRetained(path, name);
}

KuUserPrefs::~KuUserPrefs() {
    KuRelease(dict);
    KuRelease(path);
    KuRelease(filename);
}

// Pointer values 1 and 2 are selectors, not addresses: setKey((const unsigned char*)2) stores
// kPrivatePrefsDataKey2. Any other non-null pointer must reach 16 readable bytes. An already
// loaded dict is not read again with the new key.
void KuUserPrefs::setKey(const unsigned char* newKey) {
    uintptr_t selector = reinterpret_cast<uintptr_t>(newKey);
    if (selector == 1) newKey = kPrivatePrefsDataKey;
    if (selector == 2) newKey = kPrivatePrefsDataKey2;
    if (!newKey) {
        key = nullptr;
        return;
    }
    // The bytes are copied, so the caller's buffer need not outlive the store.
    memmove(keyBytes, newKey, sizeof keyBytes);
    key = keyBytes;
}

int KuUserPrefs::_lazyInit() {
    // Once contents exist this returns at once, so a later setKey or a missing folder affects only
    // saves.
    if (dict) return 0;
    if (!filename) return -1;
    if (!path) {
        KuString* folder = KuLibraryFolder();
        // Nothing is cached on failure, so every call tries the library folder again until it
        // exists.
        if (!folder) return -1;
        std::string full = std::string(folder->c_str()) + "/" + filename->c_str();
        path = new KuString(full.c_str());
    }
    if (KuDoesFileExistAtPath(path)) {
        // A text cut at a NUL byte would lose its end at the next save: the file counts as unreadable.
        int nulLine = 0;
        KuDictionary* loaded = KuLoadDictionaryFromFile(path, key, &nulLine);
        if (loaded && !nulLine) {
            KuSetRetained(dict, loaded);
            dirty = false;
            return 0;
        }
        // The empty store made below is dirty, so a sync follows; unreadable makes that sync move
        // the old file aside first instead of writing over it.
        unreadable = true;
    }
    // A missing file gives the same empty, dirty store, so the first sync creates the file.
    dict = new KuDictionary;
    dirty = true;
    return 0;
}

// The settings in an unreadable file may still be dear to the user (or readable by hand): they go
// beside the new file instead of under it.
bool KuUserPrefs::moveUnreadableFileAside() {
    if (!KuDoesFileExistAtPath(path)) {  // gone meanwhile: nothing to keep
        unreadable = false;
        return true;
    }
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string aside;
    struct stat st;
    // The first name has no counter; after that "-2", "-3" and so on are added until lstat finds
    // no entry. Because lstat is used, a dangling symbolic link also counts as a taken name.
    for (int n = 1;; n++) {
        aside = std::string(path->c_str()) + ".unreadable-" + stamp;
        if (n > 1) aside += "-" + std::to_string(n);
        if (lstat(aside.c_str(), &st) != 0) break;
    }
    if (rename(path->c_str(), aside.c_str()) != 0) {
        KuWarning("Preferences file '%@' could not be read nor moved aside to '%s' (%s); it is left as it is",
                  path, aside.c_str(), strerror(errno));
        // unreadable stays true, so the next sync tries the move again before any write.
        return false;
    }
    KuWarning("Preferences file '%@' could not be read; it is kept as '%s' and a new one is written", path,
              aside.c_str());
    unreadable = false;
    return true;
}

bool KuUserPrefs::sync(bool force) {
    // Loading comes first, so a sync before any other call can still create a missing file,
    // because that load leaves the store dirty.
    if (_lazyInit() != 0) return false;
    if (!dirty && !force) return false;
    // path stays null when the store got its contents from recreateEmpty or initFromData before
    // any load.
    if (!path || !dict) return false;
    // The move comes before the write, so a file that could not be read is never replaced.
    if (unreadable && !moveUnreadableFileAside()) return false;
    // An empty store's text is empty, and an empty file (or an envelope with nothing in it) does not
    // read back: the braces keep it readable.
    bool written = dict->count() == 0 ? KuSaveBytesToFile(path, "{}\n", 3, key)
                                      : KuSaveDictionaryToFile(path, dict, key, false);
    // On failure dirty stays set, so the next sync writes again.
    if (written) dirty = false;
    return written;
}

void KuUserPrefs::recreateEmpty() {
    KuRelease(dict);
    // Any earlier contents are dropped; nothing is read from disk here.
    dict = new KuDictionary;
    dirty = true;
}

int KuUserPrefs::initFromData(unsigned char* bytes, int n) {
    if (!bytes) return -1;
    // Only the store's key is used, and the file is neither read nor written.
    KuDictionary* parsed = KuLoadDictionaryFromData(bytes, n, key);
    if (!parsed) return -1;
    KuSetRetained(dict, parsed);
    dirty = false;
    return 0;
}

KuMutableString* KuUserPrefs::asString() {
    if (_lazyInit() != 0) return nullptr;
    return KuJson::stringFromDict(dict);
}

// Callers run _lazyInit first, so dict is non-null here. addKeyObject replaces any value already
// under the key.
KuObject* KuUserPrefs::storeValue(const char* k, KuObject* value) {
    KuString* keyString = KuString::stringWithString(k);
    dict->addKeyObject(keyString, value);
    dirty = true;
    return value;
}

// This does not touch dirty: each caller decides whether a removal counts as a change.
bool KuUserPrefs::removePresent(const char* k) {
    if (!dict->containsKey(k)) return false;
    dict->removeObjectForKey(k);
    return true;
}

// >>getters and setters

bool KuUserPrefs::contains(KuPrefsKey k) {
    // Because of the short-circuit, dict is never touched while the store is unusable.
    return _lazyInit() == 0 && dict->containsKey(k.text);
}

KuObject* KuUserPrefs::getObject(KuPrefsKey k, KuObject* fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->objectForKey(k.text, fallback);
}

KuObject* KuUserPrefs::setObject(KuPrefsKey k, KuObject* obj) {
    if (_lazyInit() != 0) return obj;
    // There is no equality check: any non-null object is stored and marks the store dirty.
    if (obj) return storeValue(k.text, obj);
    removePresent(k.text);
    // Set even when the key was absent, unlike remove and setDictionary.
    dirty = true;
    return nullptr;
}

void KuUserPrefs::remove(KuPrefsKey k) {
    if (_lazyInit() != 0) return;
    if (removePresent(k.text)) dirty = true;
}

int KuUserPrefs::getInt(KuPrefsKey k, int fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->intForKey(k.text, fallback);
}

// A value that cannot be read as a number never counts as equal: the probe fallback differs from
// the value being set.
int KuUserPrefs::setInt(KuPrefsKey k, int value) {
    if (_lazyInit() != 0) return value;
    // The probe fallback is chosen to differ from value. For 5, a stored text that is not a number
    // reads as 0 and is rewritten. For 0 it reads as 1, so it is rewritten as well. A stored 5
    // leaves the store clean.
    if (dict->containsKey(k.text) && dict->intForKey(k.text, value == 0 ? 1 : 0) == value) return value;
    dict->addKeyInt(KuString::stringWithString(k.text), value);
    dirty = true;
    return value;
}

float KuUserPrefs::getFloat(KuPrefsKey k, float fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->floatForKey(k.text, fallback);
}

float KuUserPrefs::setFloat(KuPrefsKey k, float value) {
    if (_lazyInit() != 0) return value;
    // The same probe as in setInt. A NaN value never compares equal, so it is always stored again.
    if (dict->containsKey(k.text) && dict->floatForKey(k.text, value == 0 ? 1.0f : 0.0f) == value)
        return value;
    dict->addKeyFloat(KuString::stringWithString(k.text), value);
    dirty = true;
    return value;
}

bool KuUserPrefs::getBool(KuPrefsKey k, bool fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->intForKey(k.text, fallback ? 1 : 0) != 0;
}

// Equality is judged by getBool's own integer reading, so that a stored "yes" (which getBool reads
// as false) is replaced by 1 when true is set.
bool KuUserPrefs::setBool(KuPrefsKey k, bool value) {
    if (_lazyInit() != 0) return value;
    // The probe reads the opposite of value. Setting true over a stored "yes" reads intForKey with
    // fallback 0, which gives 0, and 0 != 0 is false, so 1 is written.
    if (dict->containsKey(k.text) && (dict->intForKey(k.text, value ? 0 : 1) != 0) == value) return value;
    dict->addKeyInt(KuString::stringWithString(k.text), value ? 1 : 0);
    dirty = true;
    return value;
}

KuString* KuUserPrefs::getString(KuPrefsKey k, KuString* fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->stringForKey(k.text, fallback);
}

const char* KuUserPrefs::getCString(KuPrefsKey k) {
    KuString* s = getString(k, nullptr);
    // The text belongs to the stored string and stays valid only while that value stays in the
    // store.
    return s ? s->c_str() : nullptr;
}

KuString* KuUserPrefs::setString(KuPrefsKey k, KuString* s) {
    if (_lazyInit() != 0) return s;
    if (!s) {
        removePresent(k.text);
        dirty = true;
        return nullptr;
    }
    if (dict->containsKey(k.text)) {
        // A stored number yields its text here, so setting "3" over the number 3 changes nothing.
        // A value with no string reading yields null and is replaced.
        KuString* stored = dict->stringForKey(k.text, nullptr);
        if (stored && strcmp(stored->c_str(), s->c_str()) == 0) return s;
    }
    storeValue(k.text, s);
    return s;
}

KuColor KuUserPrefs::getColor(KuPrefsKey k, KuColor fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->colorForKey(k.text, fallback);
}

KuColor KuUserPrefs::setColor(KuPrefsKey k, KuColor c) {
    if (_lazyInit() != 0) return c;
    if (dict->containsKey(k.text)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // NaN never equals anything, so a stored value with no colour reading always counts as
        // different and is rewritten. A colour with a NaN component is likewise always stored
        // again.
        KuColor stored = dict->colorForKey(k.text, KuColor{nan, nan, nan, nan});
        if (stored == c) return c;
    }
    storeValue(k.text, KuString::stringWithColor(c));
    return c;
}

KuPoint KuUserPrefs::getPoint(KuPrefsKey k, KuPoint fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->pointForKey(k.text, fallback);
}

KuPoint KuUserPrefs::setPoint(KuPrefsKey k, KuPoint p) {
    if (_lazyInit() != 0) return p;
    storeValue(k.text, KuPointObject::pointWithPoint(p));
    return p;
}

static bool holdsOnlyStrings(KuArray<KuObject*>* array) {
    for (KuObject* element : *array)
        if (!element || !element->isString()) return false;
    return true;
}

KuArray<KuString*>* KuUserPrefs::getStringArray(KuPrefsKey k) {
    if (_lazyInit() != 0) return nullptr;
    KuArray<KuObject*>* array = dict->arrayForKey(k.text, nullptr);
    if (!array || !holdsOnlyStrings(array)) return nullptr;
    KuArray<KuString*>* strings = array->as<KuString*>();
    // An array read from the file is untyped: its typed copy takes its place (the same strings, so
    // nothing changes on disk), so that what callers are given is what is stored.
    if (strings && static_cast<KuObject*>(strings) != array) dict->addKeyObject(k.text, strings);
    return strings;
}

KuArray<KuString*>* KuUserPrefs::setStringArray(KuPrefsKey k, KuArray<KuString*>* array) {
    if (_lazyInit() != 0) return array;
    if (!array) {
        removePresent(k.text);
        dirty = true;
        return nullptr;
    }
    // A rejected array leaves both the contents and dirty as they were.
    if (!holdsOnlyStrings(array)) return nullptr;
    storeValue(k.text, array);
    return array;
}

KuDictionary* KuUserPrefs::getDictionary(KuPrefsKey k, KuDictionary* fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->dictionaryForKey(k.text, fallback);
}

KuData* KuUserPrefs::getData(KuPrefsKey k, KuData* fallback) {
    if (_lazyInit() != 0) return fallback;
    return dict->dataForKey(k.text, fallback);
}

KuDictionary* KuUserPrefs::setDictionary(KuPrefsKey k, KuDictionary* d) {
    if (_lazyInit() != 0) return d;
    if (d) {
        storeValue(k.text, d);
        return d;
    }
    if (removePresent(k.text)) dirty = true;
    return nullptr;
}

KuData* KuUserPrefs::setData(KuPrefsKey k, KuData* d) {
    if (_lazyInit() != 0) return d;
    if (d) {
        storeValue(k.text, d);
        return d;
    }
    if (removePresent(k.text)) dirty = true;
    return nullptr;
}

bool KuUserPrefs::isNumber(KuPrefsKey k) {
    if (_lazyInit() != 0) return false;
    KuObject* value = dict->objectForKey(k.text);
    // Only a value whose kind is a number counts; a numeric text fails this test even though
    // getInt reads it.
    return value && value->kindCode() == kKuTypeNumber;
}

bool KuUserPrefs::isString(KuPrefsKey k) {
    if (_lazyInit() != 0) return false;
    KuObject* value = dict->objectForKey(k.text);
    return value && value->isString();
}
