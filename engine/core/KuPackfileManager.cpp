// Sections: >>state >>lookup >>scaled variants >>handles
#include "KuPackfileManager.h"

#include <cstring>
#include <string>

#include "KuFile.h"
#include "KuJson.h"
#include "KuLog.h"

// >>state

namespace {
// The retained hotload folder; while it is set, dataFromFilename and doesFileExists look for a
// file there before searching the resource list.
KuString* hotloadFolder = nullptr;
bool verboseFlag = false;
// bestScaledFilename compares this against its thresholds: 3 tries "@4x", "@2x", "@1x"; 1.5 tries
// "@2x", "@1x"; 1 tries only "@1x".
float displayScale = 1;
KuString* gameLanguage = nullptr;  // null means the default "en"

KuString* defaultLanguage() {
    // Built once, on the first call, and made immortal so that it is never freed.
    static KuString* en = [] {
        KuString* s = new KuString("en");
        s->makeImmortal();
        return s;
    }();
    return en;
}

bool isAbsoluteName(const KuString* name) {
    const char* text = name->c_str();
    // "/x" and "C:..." count as absolute; a name of one character never does.
    return name->length > 1 && (text[0] == '/' || text[1] == ':');
}

KuString* inHotloadFolder(const KuString* name) {
    if (!hotloadFolder) return nullptr;
    // The joined path is autoreleased and is returned only when a file exists there.
    KuString* path = KuString::stringWithFormat("%@/%@", hotloadFolder, name);
    return KuDoesFileExistAtPath(path) ? path : nullptr;
}

// "_en." replaced by "_<language>."; null when the name has no "_en." or the variant is the name.
KuString* languageVariant(KuString* name) {
    KuString* language = KuGameLanguageName();
    if (!language || !language->length || name->findString("_en.") < 0) return nullptr;
    // English has no variant, because "_en." would be replaced by itself.
    if (strcmp(language->c_str(), "en") == 0) return nullptr;
    KuMutableString* variant = KuMutableString::stringWithString(name);
    // For example, with "fr", "menu_en.json" becomes "menu_fr.json"; every "_en." in the name is
    // replaced.
    std::string replacement = std::string("_") + language->c_str() + ".";
    variant->replaceOccurrencesOfString("_en.", replacement.c_str());
    return variant;
}
}  // namespace

KuString* KuGameLanguageName() {
    return gameLanguage ? gameLanguage : defaultLanguage();
}
void KuSetGameLanguageName(KuString* language) {
    // Setting null makes KuGameLanguageName give "en" again.
    KuSetRetained(gameLanguage, language);
}

void KuPackfileManager::setHotloadFolder(KuString* folder) {
    KuSetRetained(hotloadFolder, folder);
}
KuString* KuPackfileManager::getHotloadFolder() {
    return hotloadFolder;
}
void KuPackfileManager::setVerbose(bool on) {
    verboseFlag = on;
}
void KuPackfileManager::setDeviceScale(float scale) {
    displayScale = scale;
}
float KuPackfileManager::deviceScale() {
    return displayScale;
}

// >>lookup

KuData* KuPackfileManager::dataFromFilename(KuString* name, bool exact) {
    if (!name) return nullptr;
    // The recursive call passes exact as true, so a variant is never itself re-varied.
    if (!exact) {
        KuString* variant = languageVariant(name);
        // Only an existing variant is read, so a missing one does not warn.
        if (variant && doesFileExists(variant)) {
            KuData* data = dataFromFilename(variant, true);
            if (data) return data;
        }
    }
    // Absolute names skip both the hotload folder and the search list.
    if (isAbsoluteName(name)) return KuLoadDataFromFile(name);
    // The hotload copy wins; if it exists but fails to load, lookup falls through to the search
    // list.
    if (KuString* hot = inHotloadFolder(name)) {
        KuData* data = KuLoadDataFromFile(hot);
        if (data) return data;
    }
    // KuPathForResource tries the bare name first, then each listed folder.
    KuString* path = KuPathForResource(name, nullptr);
    return path ? KuLoadDataFromFile(path) : nullptr;
}

KuString* KuPackfileManager::stringFromFilename(KuString* name) {
    KuData* data = dataFromFilename(name);
    // The file name is passed so that text errors can be reported against it.
    return data ? KuJsonTextFromData(data, name, nullptr) : nullptr;
}

KuArray<KuString*>* KuPackfileManager::stringArrayFromFilename(KuString* name) {
    KuString* text = stringFromFilename(name);
    return text ? text->arraySeparatedByNewlines() : nullptr;
}

KuDictionary* KuPackfileManager::dictionaryFromJSONFilename(KuString* name, KuDictionary* symbols) {
    KuData* data = dataFromFilename(name);
    if (!data) return nullptr;
    // As quickParseKuJson reads data, but a NUL byte in the text is reported with the file's name.
    KuObject* root = nullptr;
    // Binary JSON is recognised from the data itself; empty text data leaves root null and takes
    // the error path.
    if (KuIsBinaryJsonData(data))
        root = quickParseKuBJsonWithSymbolDict(data, symbols);
    else if (data->length > 0)
        root = quickParseKuJsonWithSymbolDict(KuJsonTextFromData(data, name, nullptr), symbols, false);
    // A root that is not a dictionary, such as an array, is also logged as a failure.
    if (root && root->kindCode() == kKuTypeDictionary) return static_cast<KuDictionary*>(root);
    KuString* error = KuBJsonError();
    KuError("Failed to create KuDictionary from packed file %s (%s)", name->c_str(),
            error ? error->c_str() : "");
    return nullptr;
}

bool KuPackfileManager::doesFileExists(KuString* name) {
    if (!name) return false;
    // Absolute names are covered by KuPathForResource, which checks the bare name before any
    // folder.
    if (inHotloadFolder(name)) return true;
    return KuPathForResource(name, nullptr) != nullptr;
}

// >>scaled variants

KuString* KuPackfileManager::bestScaledFilename(KuString* name, KuString* extension, float* scale) {
    if (!name) return nullptr;
    // The extension carries its own dot: "hero.png" with ".webp" gives "hero.webp".
    return bestScaledFilename(extension ? KuReplaceFileExtension(name, extension) : name, scale);
}

KuString* KuPackfileManager::bestScaledFilename(KuString* name, float* scale) {
    if (!name) return nullptr;
    // A name already carrying "@" is not scaled again; the result is null with scale 1, even if
    // the file exists.
    if (name->findCharacter('@') >= 0) {
        if (scale) *scale = 1;
        return nullptr;
    }
    struct Choice {
        float above;  // the device scale must exceed this
        const char* suffix;
        float scale;
    } choices[] = {{2, "@4x", 4}, {1, "@2x", 2}, {-1, "@1x", 1}};
    for (const Choice& choice : choices) {
        // Written as a negated test, so a NaN device scale skips every variant.
        if (!(displayScale > choice.above)) continue;
        KuString* variant = KuScaledFilename(name, choice.suffix);
        if (doesFileExists(variant)) {
            if (scale) *scale = choice.scale;
            return variant;
        }
    }
    // The unsuffixed name is the last resort, at scale 1.
    if (doesFileExists(name)) {
        if (scale) *scale = 1;
        return name;
    }
    return nullptr;
}

// >>handles

int KuPackfileManager::fileOpen(const char* name, unsigned* size, FILE** handle, void*) {
    // The handle is cleared first, so every failure leaves it null.
    if (handle) *handle = nullptr;
    // The result is -101 for a missing argument or resource, -1 when the open fails and 0 on
    // success; the last argument is ignored.
    if (!name || !handle) return -101;
    KuString* path = KuPathForResource(name, nullptr);
    if (!path) return -101;
    FILE* f = KuFileOpen(path, size);
    if (!f) return -1;
    *handle = f;
    return 0;
}

int KuPackfileManager::fileRead(FILE* handle, void* buffer, unsigned n, unsigned* count) {
    return KuFileRead(handle, buffer, n, count);
}

int KuPackfileManager::fileSeek(FILE* handle, unsigned offset) {
    return KuFileSeek(handle, offset);
}
void KuPackfileManager::fileClose(FILE* handle) {
    KuFileClose(handle);
}
