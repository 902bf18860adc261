// Sections: >>folders >>read >>dictionary files >>write >>append >>cipher >>string
#include "KuFile.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "KuJson.h"
#include "KuLog.h"

// >>folders

namespace {
// Owned reference set by KuSetCompanyAndProjectName; until that succeeds it stays null, so
// KuLibraryFolder and the KuPathFor functions below all return null.
KuString* _libraryFolder = nullptr;
KuString* _build_version = nullptr;  // "0.0.0" (immortal) until KuBuildVersion sets one
// Set either on its own through KuBuildNumber(int) or together with the version text through
// KuBuildVersion(major, minor, build).
int _build_number = 0;
// Held with a retained reference; KuDeviceIdentifier creates a random one on first request unless
// a caller has set one before.
KuString* _uniqueIdentifier = nullptr;
// Each KuPointer is added with adopt = true, so this dictionary holds its only reference; a handle
// is closed only when keptHandle finds that its name now leads to another file.
KuDictionary* _fileHandleDict = nullptr;  // path -> KuPointer(FILE*); those handles stay open

// Returns a reference the caller owns rather than an autoreleased one, so the file-level globals
// that hold it outlive every pool.
KuString* ownedString(const char* text) {
    return new KuString(text);
}
}  // namespace

// Asks SDL for the per-user preference folder of company and project. Null arguments or an SDL
// failure keep the previous folder. The SDL text is copied into a KuString before SDL_free, and
// the old value is released only once the new one exists.
void KuSetCompanyAndProjectName(KuString* company, KuString* project) {
    if (!company || !project) return;
    char* folder = SDL_GetPrefPath(company->c_str(), project->c_str());
    if (!folder) return;
    KuString* text = ownedString(folder);
    SDL_free(folder);
    KuRelease(_libraryFolder);
    _libraryFolder = text;
}

// The global itself, borrowed; KuPathForLibrary instead returns the result of
// KuString::stringWithString, so callers never hold the global.
KuString* KuLibraryFolder() {
    return _libraryFolder;
}
KuString* KuPathForLibrary() {
    return _libraryFolder ? KuString::stringWithString(_libraryFolder) : nullptr;
}
// Cache and library share one folder, and the AndCreate variants ignore their argument and create
// nothing.
KuString* KuPathForCache() {
    return KuPathForLibrary();
}
KuString* KuPathForLibraryAndCreate(KuString*) {
    return KuPathForLibrary();
}
KuString* KuPathForCacheAndCreate(KuString*) {
    return KuPathForLibrary();
}

// With no version set, the first call stores "0.0.0" marked immortal and returns that same object
// on each later call.
KuString* KuBuildVersion() {
    if (!_build_version) {
        _build_version = ownedString("0.0.0");
        _build_version->makeImmortal();
    }
    return _build_version;
}

// Example: (1, 4, 27) stores build number 27 and the text "1.4.27". The returned object is the
// global itself, borrowed, and is released by the next call.
KuString* KuBuildVersion(int major, int minor, int build) {
    _build_number = build;
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
    KuString* version = ownedString(text.c_str());
    KuRelease(_build_version);
    _build_version = version;
    return _build_version;
}

int KuBuildNumber() {
    return _build_number;
}
void KuBuildNumber(int build) {
    _build_number = build;
}

// The identifier made here is retained and returned unchanged on every later call until
// KuDeviceIdentifier(identifier) replaces it.
KuString* KuDeviceIdentifier() {
    if (!_uniqueIdentifier) KuSetRetained(_uniqueIdentifier, KuString::stringWithRandomIdentifier(1, 20));
    return _uniqueIdentifier;
}

// If this leaves the stored identifier null, the next getter call makes a new random one.
void KuDeviceIdentifier(KuString* identifier) {
    KuSetRetained(_uniqueIdentifier, identifier);
}

// Three outcomes: null for a null name or an unset variable, the shared KUSTR_EMPTY for a variable
// set to an empty value, else a new string from stringWithString.
KuString* KuGetEnvVariable(KuString* name) {
    if (!name) return nullptr;
    const char* value = getenv(name->c_str());
    if (!value) return nullptr;
    if (!*value) return KUSTR_EMPTY;
    return KuString::stringWithString(value);
}

// Only the first preferred locale counts: its language alone ("en") or language and country joined
// by a hyphen ("en-US"); KUSTR_EMPTY when SDL reports none or the language is empty.
KuString* KuGetSystemLanguage() {
    SDL_Locale* locales = SDL_GetPreferredLocales();
    KuString* result = KUSTR_EMPTY;
    if (locales && locales[0].language && locales[0].language[0]) {
        std::string name = locales[0].language;
        if (locales[0].country && locales[0].country[0]) name += std::string("-") + locales[0].country;
        result = KuString::stringWithString(name.c_str());
    }
    SDL_free(locales);
    return result;
}

// remove_all deletes a single file or a whole folder tree. True only when at least one entry went
// without error, so a missing path or an empty path gives false.
bool KuRemoveFileAtPath(KuString* path) {
    if (!path || !path->length) return false;
    std::error_code ec;
    std::uintmax_t removed = std::filesystem::remove_all(path->c_str(), ec);
    return !ec && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

// >>read

FILE* KuFileOpen(const char* path, unsigned* size) {
    // When size is asked for, it comes from fstat on the open descriptor, cast to unsigned; if
    // fstat fails the file is closed again, so a caller never gets a handle without its size.
    if (!path) return nullptr;
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    if (size) {
        struct stat st;
        if (fstat(fileno(f), &st) != 0) {
            fclose(f);
            return nullptr;
        }
        *size = static_cast<unsigned>(st.st_size);
    }
    return f;
}

FILE* KuFileOpen(KuString* path, unsigned* size) {
    return path ? KuFileOpen(path->c_str(), size) : nullptr;
}

void KuFileClose(FILE* handle) {
    if (handle) fclose(handle);
}

int KuFileSeek(FILE* handle, unsigned offset) {
    if (!handle) return -1;
    return fseeko(handle, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1;
}

// Returns 0 for every non-null handle, even when fewer than n bytes arrive; *count is the only
// report of a short read or end of file. A null buffer or n of 0 reads nothing and reports 0.
int KuFileRead(FILE* handle, void* buffer, unsigned n, unsigned* count) {
    if (!handle) return -1;
    size_t got = (buffer && n) ? fread(buffer, 1, n, handle) : 0;
    if (count) *count = static_cast<unsigned>(got);
    return 0;
}

// A kept handle is reused until the name leads to another file: saves replace files by renaming,
// and a handle on the replaced file would go on reading the old bytes.
static FILE* keptHandle(KuString* path) {
    // Created on first use with newDictionary, an owned reference that this file keeps for the
    // life of the program.
    if (!_fileHandleDict) _fileHandleDict = KuDictionary::newDictionary();
    KuObject* held = _fileHandleDict->objectForKey(path);
    if (held) {
        FILE* kept = static_cast<FILE*>(static_cast<KuPointer*>(held)->pointer);
        // Same device and inode means the name still leads to the open file, so the handle is
        // reused. If either stat call fails the kept handle is returned as is.
        struct stat named, open;
        if (stat(path->c_str(), &named) != 0 || fstat(fileno(kept), &open) != 0 ||
            (named.st_dev == open.st_dev && named.st_ino == open.st_ino))
            return kept;
        // The FILE is closed here before its entry is removed from the map.
        fclose(kept);
        _fileHandleDict->removeObjectForKey(path);
    }
    // A failed open adds no entry, so the next call for the same path tries again.
    FILE* f = fopen(path->c_str(), "rb");
    if (f) _fileHandleDict->addKeyObject(path, new KuPointer(f), true);
    return f;
}

// Reads size bytes from offset, or everything after offset when size is negative. With key, the
// bytes are decrypted and the plaintext returned; with kKuFileKeepOpen the handle comes from
// keptHandle and stays open.
KuData* KuLoadDataFromFile(KuString* path, const unsigned char* key, uint64_t offset, int size,
                           unsigned flags) {
    if (!path) return nullptr;
    bool keep = (flags & kKuFileKeepOpen) != 0;
    FILE* f = keep ? keptHandle(path) : fopen(path->c_str(), "rb");
    if (!f) {
        KuWarning("Can't open file '%@'", path);
        return nullptr;
    }
    // Closes a handle that is not kept on each early return; the read path below closes it itself
    // right after fread.
    auto done = [&](KuData* result) {
        if (!keep) fclose(f);
        return result;
    };

    int64_t want = size;
    if (size < 0) {
        // The whole file, or the rest of it after offset.
        struct stat st;
        if (fstat(fileno(f), &st) != 0) {
            KuWarning("Can't stat (%d) file '%@'", errno, path);
            return done(nullptr);
        }
        // Example: a 1000-byte file at offset 200 wants 800 bytes; offset 1200 gives want 0 and an
        // empty result.
        want = static_cast<int64_t>(st.st_size) - static_cast<int64_t>(offset);
        if (want < 0) want = 0;
    }
    // Keeps want within int, since the count is later cast to int for the warning and for
    // dataWithBytesNoCopy.
    if (want > INT32_MAX - 1) {
        KuWarning("Can't stat (%d) file '%@'", EFBIG, path);
        return done(nullptr);
    }
    // A kept handle may sit anywhere after an earlier read, so even a whole read seeks.
    if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
        KuWarning("Can't seek (%d) file '%@'", errno, path);
        return done(nullptr);
    }

    // Allocates at least one byte so that an empty read still has a buffer to free.
    unsigned char* buffer = static_cast<unsigned char*>(malloc(want > 0 ? static_cast<size_t>(want) : 1));
    if (!buffer) return done(nullptr);
    size_t got = want > 0 ? fread(buffer, 1, static_cast<size_t>(want), f) : 0;
    if (!keep) fclose(f);
    // A short read fails the whole load rather than returning partial bytes. Example: size 100 at
    // offset 950 of a 1000-byte file gets 50 bytes and returns null.
    if (static_cast<int64_t>(got) < want) {
        KuWarning("KuLoadDataFromFile(%s) wanted %d bytes, got %d bytes.", path->c_str(),
                  static_cast<int>(want), static_cast<int>(got));
        free(buffer);
        return nullptr;
    }
    // The plaintext comes back as new data from KuCryptoBTEADecryptData, so the raw buffer is
    // freed here; null when the bytes fail its checks, such as a length that is not a multiple of
    // 8.
    if (key) {
        KuData* plain = KuCryptoBTEADecryptData(buffer, static_cast<unsigned>(got), key);
        free(buffer);
        return plain;
    }
    // An empty read returns a new autoreleased KuData instead of the one-byte buffer.
    if (got == 0) {
        free(buffer);
        return KuAutorelease(new KuData);
    }
    // NoCopy hands the malloc'd buffer to the data object, so it is not freed here.
    return KuData::dataWithBytesNoCopy(buffer, static_cast<int>(got));
}

// Reads the path with its extension replaced through KuReplaceFileExtension; a size above
// INT32_MAX becomes -1, which reads from offset to the end of the file.
KuData* KuLoadDataFromFile(KuString* path, KuString* extension, uint64_t offset, uint64_t size) {
    if (!path) return nullptr;
    int wanted = size > static_cast<uint64_t>(INT32_MAX) ? -1 : static_cast<int>(size);
    return KuLoadDataFromFile(KuReplaceFileExtension(path, extension), nullptr, offset, wanted, 0);
}

// nulLine is reset first, so it reads 0 when the file cannot be loaded; otherwise it is handed to
// KuJsonTextFromData with the path.
KuString* KuLoadFileAsString(KuString* path, int* nulLine) {
    if (nulLine) *nulLine = 0;
    KuData* data = KuLoadDataFromFile(path);
    if (!data) return nullptr;
    return KuJsonTextFromData(data, path, nulLine);
}

// Never null: an unreadable file gives an empty array rather than null.
KuArray<KuString*>* KuLoadFileAsStringArray(KuString* path) {
    KuString* text = KuLoadFileAsString(path);
    if (!text) return KuArray<KuString*>::array();
    return text->arraySeparatedByNewlines();
}

// >>dictionary files

// Parses in a pool of its own so the reader's temporaries go at once; the result moves to the
// caller's pool. A NUL byte in the text is reported naming the file (name may be null).
static KuDictionary* dictionaryFromData(KuData* data, KuString* name, int* nulLine) {
    if (nulLine) *nulLine = 0;
    if (!data || data->length <= 0) return nullptr;
    KuAutoreleasePool::currentPool();
    // A private pool is pushed only while the stack has room; at kMaxPools the parse runs in the
    // caller's pool and its temporaries live as long as that pool.
    bool pushed = KuAutoreleasePool::stackDepth() < KuAutoreleasePool::kMaxPools;
    if (pushed) KuAutoreleasePool::pushPool();
    KuDictionary* result = nullptr;
    // KuIsBinaryJsonData picks the binary reader; otherwise the bytes are first turned into text.
    // Neither reader is given a symbol dictionary.
    KuObject* root =
        KuIsBinaryJsonData(data)
            ? quickParseKuBJsonWithSymbolDict(data, nullptr)
            : quickParseKuJsonWithSymbolDict(KuJsonTextFromData(data, name, nulLine), nullptr, false);
    // A root of any other kind yields null. The dictionary is retained before the pool pops so it
    // survives, then autoreleased into the caller's pool.
    if (root && root->kindCode() == kKuTypeDictionary) {
        result = static_cast<KuDictionary*>(root);
        KuRetain(result);
    }
    if (pushed) KuAutoreleasePool::popPool();
    return KuAutorelease(result);
}

// The same private-pool scheme wraps the file read as well, so the raw and decrypted bytes go when
// that pool pops while the retained result moves to the caller's pool.
KuDictionary* KuLoadDictionaryFromFile(KuString* path, const unsigned char* key, int* nulLine) {
    if (nulLine) *nulLine = 0;
    if (!path) return nullptr;
    KuAutoreleasePool::currentPool();
    bool pushed = KuAutoreleasePool::stackDepth() < KuAutoreleasePool::kMaxPools;
    if (pushed) KuAutoreleasePool::pushPool();
    KuDictionary* result = dictionaryFromData(KuLoadDataFromFile(path, key), path, nulLine);
    KuRetain(result);
    if (pushed) KuAutoreleasePool::popPool();
    return KuAutorelease(result);
}

// Takes ownership of bytes: freed here when n is not positive, otherwise wrapped without copying.
// With key the bytes are decrypted first; a failed decryption passes null on and the result is
// null.
KuDictionary* KuLoadDictionaryFromData(unsigned char* bytes, int n, const unsigned char* key, int* nulLine) {
    if (nulLine) *nulLine = 0;
    if (!bytes) return nullptr;
    if (n <= 0) {
        free(bytes);
        return nullptr;
    }
    KuData* data = KuData::dataWithBytesNoCopy(bytes, n);
    if (key) data = KuCryptoBTEADecryptData(data, key);
    return dictionaryFromData(data, nullptr, nulLine);
}

// >>write

namespace {
// Optional hook asked before each save step, named "create", "write", "sync", "close", "rename"
// and "syncfolder"; answering false fails that step with errno EIO.
std::atomic<KuSaveStepHook> saveStepHook{nullptr};
// Atomic sequence number that gives each temporary file of this process a distinct name, also
// across concurrent saves.
std::atomic<unsigned> tempCounter{0};

bool stepAllowed(const char* step) {
    KuSaveStepHook hook = saveStepHook.load();
    if (hook && !hook(step)) {
        errno = EIO;
        return false;
    }
    return true;
}

// Examples: "a/b/c" gives "a/b", "/c" gives "/", "c" gives ".".
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symbolic links on the last component, so the rename replaces the file a link points to
// rather than the link. False when the chain cannot be followed (a loop, an unreadable link).
bool resolveWriteTarget(const std::string& path, std::string& target) {
    // A name that does not exist yet ends the walk with true, so a new file is created under that
    // name. At most 40 links are followed; a relative link is taken from the folder holding the
    // link, e.g. "/d/save" pointing to "../x" becomes "/d/../x".
    target = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> link(PATH_MAX + 1);
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        // A result that fills the whole buffer may be cut short, so it counts as unreadable.
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
        std::string destination(link.data(), static_cast<size_t>(n));
        target = destination[0] == '/' ? destination : folderOf(target) + "/" + destination;
    }
    return false;
}

// The temporary sits in the target's folder so the final rename stays on one file system. Example:
// "/d/save.json" in process 412 with counter 7 gives "/d/.save.json.tmp412-7". O_EXCL never opens
// an existing file; only EEXIST leads to another name, up to 100 tries, and any other error
// returns -1 at once.
int createTemporaryBeside(const std::string& target, std::string& tempPath) {
    std::string folder = folderOf(target);
    size_t slash = target.find_last_of('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 64) base.resize(64);  // keeps the temporary name within NAME_MAX
    for (int attempt = 0; attempt < 100; attempt++) {
        tempPath =
            folder + "/." + base + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(tempCounter++);
        int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes in pieces of at most kKuSaveChunkBytes, asking the hook before each; EINTR retries the
// same piece, and a write of zero bytes is reported as ENOSPC.
bool writeAll(int fd, const char* bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        size_t chunk = n - done < static_cast<size_t>(kKuSaveChunkBytes) ? n - done : kKuSaveChunkBytes;
        if (!stepAllowed("write")) return false;
        ssize_t written = write(fd, bytes + done, chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Syncing the folder makes the rename itself durable; EINVAL is accepted because some file systems
// refuse it.
bool syncFolder(const std::string& folder) {
    if (!stepAllowed("syncfolder")) return false;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    close(fd);
    return ok;
}

// Steps in order: follow links, refuse a folder, create a temporary beside the target, copy the
// old mode and owner, write, fsync, close, rename over the target, sync the folder. Any failure up
// to the rename removes the temporary with errno kept and leaves the old file as it was.
bool replaceFileAtomically(const char* path, const char* bytes, size_t n) {
    std::string target;
    if (!resolveWriteTarget(path, target)) return false;
    struct stat old;
    bool existed = stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return false;

    if (!stepAllowed("create")) return false;
    std::string temp;
    int fd = createTemporaryBeside(target, temp);
    if (fd < 0) return false;
    bool ok = true;
    if (existed) {
        // Only the permission bits (07777) of the old file carry over to the new one.
        ok = fchmod(fd, old.st_mode & 07777) == 0;
        // Only a privileged writer can hand the file back to its owner; others keep their own.
        if (ok && (old.st_uid != geteuid() || old.st_gid != getegid())) {
            // fchown's result is ignored: a writer without the privilege just keeps its own owner
            // and group.
            int ignored = fchown(fd, old.st_uid, old.st_gid);
            (void)ignored;
        }
    }
    ok = ok && writeAll(fd, bytes, n);
    ok = ok && stepAllowed("sync") && fsync(fd) == 0;
    ok = ok && stepAllowed("close");
    // close runs even when an earlier step failed, so the descriptor is always released.
    if (close(fd) != 0) ok = false;
    ok = ok && stepAllowed("rename") && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // After a successful rename the new content is in place, yet a failed folder sync still
    // returns false.
    return syncFolder(folderOf(target));
}
}  // namespace

void KuSetSaveStepHook(KuSaveStepHook hook) {
    saveStepHook.store(hook);
}

// Rejects a null or empty path, null bytes or a negative count. With key, the bytes go into a
// malloc'd encrypted envelope first, which is written and then freed.
bool KuSaveBytesToFile(KuString* path, const char* bytes, int n, const unsigned char* key) {
    if (!path || !path->length || !bytes || n < 0) return false;
    if (!key) return replaceFileAtomically(path->c_str(), bytes, static_cast<size_t>(n));
    unsigned char* envelope = nullptr;
    int length = 0;
    if (!KuCryptoBTEAEncrypt(reinterpret_cast<const unsigned char*>(bytes), static_cast<unsigned>(n),
                             envelope, length, key))
        return false;
    bool ok = replaceFileAtomically(path->c_str(), reinterpret_cast<const char*>(envelope),
                                    static_cast<size_t>(length));
    free(envelope);
    return ok;
}

bool KuSaveDataToFile(KuString* path, KuData* data, const unsigned char* key) {
    if (!data) return false;
    // Data with no bytes still saves an empty file: the static byte keeps the pointer non-null
    // while the length stays 0.
    static const char empty = 0;
    const char* bytes = data->bytes ? reinterpret_cast<const char*>(data->bytes) : &empty;
    return KuSaveBytesToFile(path, bytes, data->length, key);
}

bool KuSaveStringToFile(KuString* path, KuString* text, const unsigned char* key) {
    if (!text) return false;
    // A string whose cstr is null is written as zero bytes.
    return KuSaveBytesToFile(path, text->c_str(), text->cstr ? text->length : 0, key);
}

bool KuSaveDictionaryToFile(KuString* path, KuDictionary* dict, const unsigned char* key, bool binary) {
    if (!path || !dict) return false;
    if (binary) return KuSaveDataToFile(path, KuJson::emitBJson(dict, 500000), key);
    return KuSaveStringToFile(path, KuJson::stringFromDict(dict), key);
}

// >>append

bool KuAppendFileBytes(KuString* path, const char* bytes, int n) {
    // Appends through stdio and is not atomic. fclose's result counts because buffered bytes are
    // only flushed there.
    if (!path || !path->length || !bytes || n < 0) return false;
    FILE* f = fopen(path->c_str(), "ab");
    if (!f) return false;
    size_t written = n > 0 ? fwrite(bytes, 1, static_cast<size_t>(n), f) : 0;
    bool closed = fclose(f) == 0;
    return closed && written == static_cast<size_t>(n);
}

bool KuAppendFileBytes(KuString* path, KuData* data) {
    if (!data) return false;
    static const char empty = 0;
    const char* bytes = data->bytes ? reinterpret_cast<const char*>(data->bytes) : &empty;
    return KuAppendFileBytes(path, bytes, data->length);
}

bool KuAppendFileBytes(KuString* path, KuString* text) {
    if (!text) return false;
    return KuAppendFileBytes(path, text->c_str(), text->cstr ? text->length : 0);
}

// >>cipher

namespace {
// Starting value of the byte-sum checksum stored in each envelope.
constexpr uint32_t kChecksumBase = 0x06583463;
constexpr uint32_t kDelta = 0x9E3779B9;
// Seeded from the clock on the first encryption and raised by one on each call, so each envelope
// carries a different salt word and equal plaintexts under one key encrypt differently.
uint32_t cipherSalt = 0;
bool cipherSaltSeeded = false;

// Words are read and written little-endian, so envelopes are the same on any host byte order.
uint32_t readLE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeLE(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Round function of the cipher; the key word is picked by (p & 3) ^ e, from the word position and
// the running sum.
uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, unsigned p, unsigned e, const uint32_t k[4]) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Corrected Block TEA over bytes (a multiple of 8, at least 8) as little-endian words.
void xxtea(unsigned char* bytes, unsigned n, const unsigned char* key, bool encipher) {
    // Rounds fall as blocks grow: 8 bytes give w = 2 and 32 rounds, 64 bytes give w = 16 and 9
    // rounds.
    unsigned w = n / 4;
    std::vector<uint32_t> v(w);
    for (unsigned i = 0; i < w; i++)
        v[i] = readLE(bytes + 4 * i);
    uint32_t k[4];
    for (int i = 0; i < 4; i++)
        k[i] = readLE(key + 4 * i);
    unsigned rounds = 6 + 52 / w;
    uint32_t y, z, sum;
    unsigned p, e;
    if (encipher) {
        sum = 0;
        z = v[w - 1];
        do {
            sum += kDelta;
            e = (sum >> 2) & 3;
            for (p = 0; p < w - 1; p++) {
                y = v[p + 1];
                z = v[p] += mix(y, z, sum, p, e, k);
            }
            y = v[0];
            z = v[w - 1] += mix(y, z, sum, p, e, k);
        } while (--rounds);
    } else {
        // Decryption starts from the final sum, rounds * kDelta, and undoes each round in reverse
        // word order, subtracting kDelta after each.
        sum = rounds * kDelta;
        y = v[0];
        do {
            e = (sum >> 2) & 3;
            for (p = w - 1; p > 0; p--) {
                z = v[p - 1];
                y = v[p] -= mix(y, z, sum, p, e, k);
            }
            z = v[w - 1];
            y = v[0] -= mix(y, z, sum, p, e, k);
            sum -= kDelta;
        } while (--rounds);
    }
    for (unsigned i = 0; i < w; i++)
        writeLE(bytes + 4 * i, v[i]);
}

// Plain byte sum modulo 2^32 added to kChecksumBase; order of bytes does not change it.
uint32_t payloadChecksum(const unsigned char* bytes, unsigned n) {
    uint32_t sum = kChecksumBase;
    for (unsigned i = 0; i < n; i++)
        sum += bytes[i];
    return sum;
}
}  // namespace

// Envelope layout: payload, 4-byte checksum, 4-byte salt, then p + 1 bytes each holding p, so the
// total is a multiple of 8. Example: n = 10 gives (10 + 9) % 8 = 3, p = 5, total 24 = 10 + 4 + 4 +
// 6. p runs from 1 to 8; n = 7 gives p = 8 and nine padding bytes.
bool KuCryptoBTEAEncrypt(const unsigned char* src, unsigned n, unsigned char*& out, int& length,
                         const unsigned char* key) {
    if (!src || !key || n > static_cast<unsigned>(INT32_MAX) - 32) return false;
    unsigned p = 8 - ((n + 9) % 8);
    unsigned total = n + 9 + p;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(total));
    if (!buffer) return false;
    if (n) memcpy(buffer, src, n);
    if (!cipherSaltSeeded) {
        cipherSalt = static_cast<uint32_t>(time(nullptr));
        cipherSaltSeeded = true;
    }
    cipherSalt++;
    writeLE(buffer + n, payloadChecksum(src, n));
    writeLE(buffer + n + 4, cipherSalt);
    // Because every padding byte holds p, the last decrypted byte always tells the reader how much
    // padding there is.
    memset(buffer + n + 8, static_cast<int>(p), p + 1);
    xxtea(buffer, total, key, true);
    out = buffer;
    length = static_cast<int>(total);
    return true;
}

bool KuCryptoBTEADecrypt(const unsigned char* src, unsigned n, unsigned char*& out, int& length,
                         const unsigned char* key) {
    // The cipher needs whole 8-byte blocks, at least one of them.
    if (!src || !key || n % 8 != 0 || n < 8 || n > static_cast<unsigned>(INT32_MAX) - 1) return false;
    // One spare byte past the ciphertext is zeroed; the cipher never touches it.
    unsigned char* buffer = static_cast<unsigned char*>(malloc(n + 1));
    if (!buffer) return false;
    memcpy(buffer, src, n);
    buffer[n] = 0;
    xxtea(buffer, n, key, false);
    // The last byte gives p and the payload is n - p - 9. Example: 24 bytes ending in 5 give a
    // 10-byte payload with its checksum at offset 10. The salt word is never checked.
    unsigned p = buffer[n - 1];
    int64_t payload = static_cast<int64_t>(n) - p - 9;
    if (p > 8 || payload <= 0 ||
        readLE(buffer + payload) != payloadChecksum(buffer, static_cast<unsigned>(payload))) {
        free(buffer);
        return false;
    }
    out = buffer;
    length = static_cast<int>(payload);
    return true;
}

KuData* KuCryptoBTEAEncryptData(const unsigned char* bytes, unsigned n, const unsigned char* key) {
    unsigned char* out = nullptr;
    int length = 0;
    if (!KuCryptoBTEAEncrypt(bytes, n, out, length, key)) return nullptr;
    return KuData::dataWithBytesNoCopy(out, length);
}

KuData* KuCryptoBTEAEncryptData(KuData* data, const unsigned char* key) {
    if (!data) return nullptr;
    static const unsigned char empty = 0;
    return KuCryptoBTEAEncryptData(data->bytes ? data->bytes : &empty, static_cast<unsigned>(data->length),
                                   key);
}

// The decrypted buffer is copied into a new KuData and then freed.
KuData* KuCryptoBTEADecryptData(const unsigned char* bytes, unsigned n, const unsigned char* key) {
    unsigned char* out = nullptr;
    int length = 0;
    if (!KuCryptoBTEADecrypt(bytes, n, out, length, key)) return nullptr;
    KuData* plain = KuData::dataWithBytes(out, length);
    free(out);
    return plain;
}

KuData* KuCryptoBTEADecryptData(KuData* data, const unsigned char* key) {
    if (!data || !data->bytes) return nullptr;
    return KuCryptoBTEADecryptData(data->bytes, static_cast<unsigned>(data->length), key);
}

// The terminating NUL is encrypted too (length + 1), and KuCryptoBTEADecryptString cuts at the
// first NUL with strnlen, so a text comes back whole unless it holds a NUL inside.
KuData* KuCryptoBTEAEncryptString(KuString* text, const unsigned char* key) {
    if (!text) return nullptr;
    const char* bytes = text->c_str();
    unsigned n = static_cast<unsigned>(text->cstr ? text->length : 0) + 1;
    return KuCryptoBTEAEncryptData(reinterpret_cast<const unsigned char*>(bytes), n, key);
}

KuString* KuCryptoBTEADecryptString(KuData* data, const unsigned char* key) {
    if (!data || !data->bytes) return nullptr;
    unsigned char* out = nullptr;
    int length = 0;
    if (!KuCryptoBTEADecrypt(data->bytes, static_cast<unsigned>(data->length), out, length, key))
        return nullptr;
    std::string text(reinterpret_cast<const char*>(out), strnlen(reinterpret_cast<const char*>(out), length));
    free(out);
    return KuString::stringWithString(text.c_str());
}

// >>string

KuString* KuString::stringWithFile(KuString* path) {
    return KuLoadFileAsString(path);
}
bool KuString::saveToFile(KuString* path) {
    return KuSaveStringToFile(path, this, nullptr);
}
bool KuString::appendToFile(KuString* path) {
    return KuAppendFileBytes(path, this);
}
