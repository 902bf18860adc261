/*
 * Names each room's journal and index in the library's Autosave folder by a hash of the room's
 * resolved path. It writes the journal and then the index, and removes both together. A journal is
 * offered back only when its index names the same resolved path and the journal's modification
 * time is strictly later than the room's. Interval timing goes through a replaceable clock
 * function pointer, so tests can drive it.
 */
#include "Autosave.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KuDictionary.h"
#include "KuFile.h"
#include "KuLog.h"

namespace {

// Only differences between two calls mean anything, since the steady clock's epoch is unspecified.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Swapped by setClock and read only through now().
double (*autosaveClock)() = steadySeconds;

// The folder, created when missing; empty without a library folder.
std::string autosaveFolder() {
    KuString* library = KuLibraryFolder();
    if (!library) return "";
    std::string folder = std::string(library->c_str()) + "Autosave";
    // The result is ignored: an existing folder makes mkdir fail harmlessly, and other failures
    // show up later as a failed save.
    mkdir(folder.c_str(), 0755);
    return folder;
}

// Null for a null or empty path or without a library folder. The folder text is the library text
// with "Autosave" appended directly.
KuString* pathBeside(KuString* roomPath, const char* extension) {
    if (!roomPath || !roomPath->length) return nullptr;
    std::string folder = autosaveFolder();
    if (folder.empty()) return nullptr;
    std::string name = Autosave::hashOfPath(Autosave::resolvedPath(roomPath));
    return KuString::stringWithFormat("%s/%s%s", folder.c_str(), name.c_str(), extension);
}

bool modificationTime(const char* path, struct timespec* at) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    *at = st.st_mtim;
    return true;
}

// Seconds decide first, and nanoseconds only on a tie. Equal times give false, so a journal
// stamped with the room's own time does not count as newer.
bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

uint64_t Autosave::hash(const char* bytes, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string Autosave::hashOfPath(const std::string& path) {
    char text[17];
    // %016llx zero-pads, so a hash of 0xabc gives "0000000000000abc": 16 digits plus the
    // terminator exactly fill the 17 bytes.
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash(path.data(), path.size())));
    return text;
}

std::string Autosave::resolvedPath(KuString* roomPath) {
    if (!roomPath) return "";
    char resolved[PATH_MAX];
    // realpath needs the file to exist. Otherwise the text as given is hashed, so an unsaved
    // room's journal follows the path as typed.
    if (realpath(roomPath->c_str(), resolved)) return resolved;
    return roomPath->c_str();
}

KuString* Autosave::journalPath(KuString* roomPath) {
    return pathBeside(roomPath, ".tansy");
}

KuString* Autosave::indexPath(KuString* roomPath) {
    return pathBeside(roomPath, ".json");
}

bool Autosave::write(KuString* roomPath, KuString* text) {
    KuString* journal = journalPath(roomPath);
    KuString* index = indexPath(roomPath);
    if (!journal || !index || !text) return false;
    // A failed journal save returns before the index is touched. The result is then that of the
    // index save alone.
    if (!KuSaveStringToFile(journal, text)) return false;
    // The index follows the journal: one without the other is never offered.
    char stamp[64];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Local time with its UTC offset.
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z", &local);
    KuDictionary* entry = KuDictionary::dictionary();
    entry->addKeyString(KuString::stringWithString("path"),
                        KuString::stringWithString(resolvedPath(roomPath).c_str()));
    entry->addKeyString(KuString::stringWithString("time"), KuString::stringWithString(stamp));
    return KuSaveDictionaryToFile(index, entry);
}

void Autosave::remove(KuString* roomPath) {
    KuString* journal = journalPath(roomPath);
    KuString* index = indexPath(roomPath);
    // A missing file makes std::remove fail, and the failure is ignored.
    if (journal) std::remove(journal->c_str());
    if (index) std::remove(index->c_str());
}

KuString* Autosave::newerJournal(KuString* roomPath, time_t* writtenAt) {
    KuString* journal = journalPath(roomPath);
    KuString* index = indexPath(roomPath);
    if (!journal || !index || !KuDoesFileExistAtPath(journal)) return nullptr;
    // Another room whose path has the same hash keeps its journal to itself.
    KuDictionary* entry = KuDoesFileExistAtPath(index) ? KuLoadDictionaryFromFile(index) : nullptr;
    KuString* named = entry ? entry->stringForKey("path") : nullptr;
    // A missing or unreadable index, or one naming another path, hides the journal.
    if (!named || !KuStreq(named, resolvedPath(roomPath).c_str())) return nullptr;
    struct timespec journalTime, roomTime;
    // If the room itself cannot be stat'ed, for example when it is not on disk, there is no
    // comparison and no journal is offered.
    if (!modificationTime(journal->c_str(), &journalTime) ||
        !modificationTime(roomPath->c_str(), &roomTime) || !later(journalTime, roomTime))
        return nullptr;
    KuString* text = KuLoadFileAsString(journal);
    if (!text) return nullptr;
    // writtenAt is set only when text is returned, and then to whole seconds.
    if (writtenAt) *writtenAt = journalTime.tv_sec;
    return text;
}

double Autosave::now() {
    return autosaveClock();
}

void Autosave::setClock(double (*clock)()) {
    autosaveClock = clock ? clock : steadySeconds;
}
