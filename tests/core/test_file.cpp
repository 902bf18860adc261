// Reading and writing files, dictionary files, the library folder, versions and platform queries.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KuFile.h"
#include "KuJson.h"
#include "KuLog.h"
#include "KuString.h"
#include "TestSupport.h"

namespace {

// Gives "<null>" for a failed read, so it never equals any expected text, not even an empty one.
// It copies exactly length bytes, so NUL bytes inside the data survive the comparison.
std::string bytesOf(KuData* data) {
    if (!data) return "<null>";
    return std::string(reinterpret_cast<const char*>(data->bytes), static_cast<size_t>(data->length));
}

// Each test gets its own log capture and temporary folder. The folder's write returns the full
// path of the file it made, and folder / name builds a path without making the file.
class FileTest : public KuPoolTest {
protected:
    KuLogCapture reports;  // every warning is taken so that the test can check its text
    TempFolder folder;
    // Returns the most recent captured warning, or "" when none came. Rows that expect no warning
    // can then compare against "" directly.
    std::string lastWarning() const {
        std::vector<std::string> warnings = reports.warnings();
        return warnings.empty() ? "" : warnings.back();
    }
};

// Each row reads from the 10-byte file "0123456789". Row {8, 5} finds only 2 bytes left after
// offset 8, so it fails with "wanted 5 bytes, got 2 bytes". Row {20, 1} starts past the end and
// gets 0 bytes. A short read gives null, not the partial bytes.
TEST_F(FileTest, ReadsWholeFilesAndRanges) {
    std::string path = folder.write("digits.txt", "0123456789");
    struct Row {
        uint64_t offset;
        int size;
        const char* expected;  // null: the read fails
        const char* warning;   // expected warning, "" for none
    } rows[] = {
        {0, -1, "0123456789", ""},
        {2, 3, "234", ""},
        {0, 10, "0123456789", ""},
        {0, 0, "", ""},
        {7, -1, "789", ""},  // a negative size reads the rest
        {8, 5, nullptr, "KuLoadDataFromFile(%s) wanted 5 bytes, got 2 bytes."},
        {20, 1, nullptr, "KuLoadDataFromFile(%s) wanted 1 bytes, got 0 bytes."},
    };
    for (const Row& row : rows) {
        // Clearing per row keeps a warning from an earlier failing row from showing up as this
        // row's last warning.
        reports.clear();
        // The arguments are path, no replacement extension, offset, size and no flags.
        KuData* data = KuLoadDataFromFile(S(path), nullptr, row.offset, row.size, 0);
        std::string where = std::to_string(row.offset) + "/" + std::to_string(row.size);
        if (row.expected) {
            ASSERT_NE(data, nullptr) << where;
            EXPECT_EQ(bytesOf(data), row.expected) << where;
        } else {
            EXPECT_EQ(data, nullptr) << where;
        }
        // Expected warnings carry "%s" in place of the path, which changes with each temporary
        // folder. An empty expectation has no mark and stays "", meaning no warning.
        std::string warning = row.warning;
        size_t mark = warning.find("%s");
        if (mark != std::string::npos) warning.replace(mark, 2, path);
        EXPECT_EQ(lastWarning(), warning) << where;
    }
}

// Only the array loader answers a missing file with an empty array rather than null. The
// missing-file warning quotes the path in single quotes.
TEST_F(FileTest, MissingFilesWarnAndGiveNothing) {
    std::string path = folder / "absent.txt";
    EXPECT_EQ(KuLoadDataFromFile(S(path)), nullptr);
    EXPECT_EQ(lastWarning(), "Can't open file '" + path + "'");
    EXPECT_EQ(KuLoadFileAsString(S(path)), nullptr);
    KuArray<KuString*>* lines = KuLoadFileAsStringArray(S(path));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->count(), 0);
    EXPECT_EQ(KuLoadDataFromFile(nullptr), nullptr);
    EXPECT_EQ(KuLoadDictionaryFromFile(S(path)), nullptr);
}

TEST_F(FileTest, KeptHandlesServeLaterReadsFromTheStart) {
    std::string path = folder.write("kept.bin", "abcdefgh");
    // Offset 5 and size 2 on "abcdefgh" give "fg", and kKuFileKeepOpen leaves the handle open for
    // the next calls on the same path.
    EXPECT_EQ(bytesOf(KuLoadDataFromFile(S(path), nullptr, 5, 2, kKuFileKeepOpen)), "fg");
    // The kept handle sits after "g" now; a whole read still starts at the beginning.
    EXPECT_EQ(bytesOf(KuLoadDataFromFile(S(path), nullptr, 0, -1, kKuFileKeepOpen)), "abcdefgh");
    // A save replaces the file: the kept handle follows the name to the new file.
    ASSERT_TRUE(KuSaveStringToFile(S(path), S("ABCDEFGH")));
    // Offset 2 and size 3 on the new content "ABCDEFGH" give "CDE", which shows the new file is
    // read and not the old one.
    EXPECT_EQ(bytesOf(KuLoadDataFromFile(S(path), nullptr, 2, 3, kKuFileKeepOpen)), "CDE");
    // The handle stays open, so the bytes remain readable through it after the name is gone.
    std::filesystem::remove(path);
    EXPECT_EQ(bytesOf(KuLoadDataFromFile(S(path), nullptr, 1, 3, kKuFileKeepOpen)), "BCD");
    // Without kKuFileKeepOpen the name is opened afresh, and the name no longer exists.
    EXPECT_EQ(KuLoadDataFromFile(S(path)), nullptr);
    EXPECT_EQ(lastWarning(), "Can't open file '" + path + "'");
}

TEST_F(FileTest, TextReadsStopAtANulByteWithAWarningNamingFileAndLine) {
    struct Row {
        const char* what;
        std::string content;
        const char* text;
        int nulLine;  // 0: no NUL byte, no warning
    } rows[] = {
        {"middle of the first line", std::string("ab\0cd", 5), "ab", 1},
        {"after LF, CRLF and CR line ends", std::string("a\nb\r\nc\rd\0e\nf", 12), "a\nb\r\nc\rd", 4},
        {"first byte", std::string("\0rest", 5), "", 1},
        {"last byte", std::string("a: 1\n\0", 6), "a: 1\n", 2},
        {"none", "plain\n", "plain\n", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reports.clear();
        std::string path = folder.write("nul.txt", row.content);
        // Starting at -1 proves the loader writes 0 when there is no NUL, instead of leaving the
        // value alone.
        int nulLine = -1;
        KuString* text = KuLoadFileAsString(S(path), &nulLine);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text->c_str(), row.text);
        EXPECT_EQ(nulLine, row.nulLine);
        if (row.nulLine)
            EXPECT_EQ(reports.warnings(),
                      std::vector<std::string>{"File '" + path + "' contains a NUL byte at line " +
                                               std::to_string(row.nulLine) + "; the rest is ignored"});
        else
            EXPECT_TRUE(reports.warnings().empty());
        // The string class's own file loader is expected to truncate at the NUL in the same way.
        EXPECT_STREQ(KuString::stringWithFile(S(path))->c_str(), row.text);
    }
    // Even when the file cannot be opened and null comes back, the NUL line is written as 0.
    int untouched = -1;
    EXPECT_EQ(KuLoadFileAsString(S(folder / "missing.txt"), &untouched), nullptr);
    EXPECT_EQ(untouched, 0);

    // The mix shows that CRLF and LF both end a line, an empty line is kept as "", and a last line
    // without a line end is still kept.
    std::string lines = folder.write("lines.txt", "one\r\ntwo\n\nthree");
    KuArray<KuString*>* array = KuLoadFileAsStringArray(S(lines));
    std::vector<std::string> got;
    for (KuString* s : *array)
        got.emplace_back(s->c_str());
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "", "three"}));
}

TEST_F(FileTest, DictionaryFilesReportANulByteInTheirText) {
    const unsigned char key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const std::string text("a: 1\nb: 2\0c: 3\n", 15);
    std::string plain = folder.write("nul.json", text);
    int nulLine = 0;
    KuDictionary* dict = KuLoadDictionaryFromFile(S(plain), nullptr, &nulLine);
    ASSERT_NE(dict, nullptr) << "the part before the NUL byte";
    EXPECT_EQ(dict->count(), 2);
    EXPECT_FALSE(dict->containsKey("c"));
    EXPECT_EQ(nulLine, 2);
    EXPECT_EQ(lastWarning(), "File '" + plain + "' contains a NUL byte at line 2; the rest is ignored");

    // Enciphered: the deciphered text is what counts.
    std::string sealed = folder / "nul.dat";
    ASSERT_TRUE(KuSaveBytesToFile(S(sealed), text.data(), static_cast<int>(text.size()), key));
    nulLine = 0;
    ASSERT_NE(KuLoadDictionaryFromFile(S(sealed), key, &nulLine), nullptr);
    EXPECT_EQ(nulLine, 2);

    // The binary form is full of NUL bytes by design: nothing to report.
    KuDictionary* whole = KuDictionary::dictionary();
    whole->addKeyString(S("name"), S("Harbour"));
    std::string binary = folder / "binary.dat";
    ASSERT_TRUE(KuSaveDictionaryToFile(S(binary), whole, nullptr, true));
    reports.clear();
    // Starting from -1 again shows that the binary load writes 0, and the cleared capture must
    // stay empty.
    nulLine = -1;
    ASSERT_NE(KuLoadDictionaryFromFile(S(binary), nullptr, &nulLine), nullptr);
    EXPECT_EQ(nulLine, 0);
    EXPECT_TRUE(reports.warnings().empty()) << reports.warnings()[0];

    // Bytes in memory have no file name.
    unsigned char* bytes = static_cast<unsigned char*>(malloc(text.size()));
    memcpy(bytes, text.data(), text.size());
    nulLine = 0;
    ASSERT_NE(KuLoadDictionaryFromData(bytes, static_cast<int>(text.size()), nullptr, &nulLine), nullptr);
    EXPECT_EQ(nulLine, 2);
    // With no file name to report, the warning comes from the JSON parser with the "KuJson:"
    // prefix.
    EXPECT_EQ(lastWarning(), "KuJson: text contains a NUL byte at line 2; the rest is ignored");
}

// The asked name ends in ".txt", but ".bin" replaces that extension before opening. That is why
// both reads find doc.bin.
TEST_F(FileTest, ExtensionFormReplacesTheExtensionBeforeReading) {
    folder.write("doc.bin", "hello");
    std::string asked = folder / "doc.txt";
    EXPECT_EQ(bytesOf(KuLoadDataFromFile(S(asked), S(".bin"), 0, static_cast<uint64_t>(-1))), "hello");
    EXPECT_EQ(bytesOf(KuLoadDataFromFile(S(asked), S(".bin"), 1, 3)), "ell");
}

// KuFileOpen reports the file size through its out parameter. Seeking to 6 and asking for 8 bytes
// yields only 4, with count telling how many are valid. Both calls return 0 on success.
TEST_F(FileTest, PlainHandlesOpenSeekAndRead) {
    std::string path = folder.write("handle.bin", "0123456789");
    unsigned size = 0;
    FILE* f = KuFileOpen(S(path), &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(size, 10u);
    char buffer[8] = {};
    unsigned count = 0;
    EXPECT_EQ(KuFileSeek(f, 6), 0);
    EXPECT_EQ(KuFileRead(f, buffer, 8, &count), 0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, count), "6789");
    KuFileClose(f);

    // A missing file gives null. Seek and read on a null handle return -1, and closing a null
    // handle must not crash.
    EXPECT_EQ(KuFileOpen((folder / "none").c_str(), &size), nullptr);
    EXPECT_EQ(KuFileSeek(nullptr, 0), -1);
    EXPECT_EQ(KuFileRead(nullptr, buffer, 1, &count), -1);
    KuFileClose(nullptr);
}

// "short" must replace the 19-byte text completely, not overwrite its first five bytes. A
// zero-length save still leaves an empty file behind.
TEST_F(FileTest, SavesReplaceAndAppendsExtend) {
    std::string path = folder / "out.txt";
    EXPECT_TRUE(KuSaveBytesToFile(S(path), "a longer first text", 19));
    EXPECT_TRUE(KuSaveStringToFile(S(path), S("short")));
    EXPECT_EQ(readFile(path), "short");
    EXPECT_TRUE(S("via string")->saveToFile(S(path)));
    EXPECT_EQ(readFile(path), "via string");
    EXPECT_TRUE(KuSaveDataToFile(S(path), KuData::dataWithBytes("\0\1\2", 3)));
    EXPECT_EQ(readFile(path), std::string("\0\1\2", 3));
    EXPECT_TRUE(KuSaveBytesToFile(S(path), "", 0));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    std::string log = folder / "log.txt";
    // The pointer, data, string and member-function forms of append all add to the end, so four
    // calls concatenate in order.
    EXPECT_TRUE(KuAppendFileBytes(S(log), "one", 3));
    EXPECT_TRUE(KuAppendFileBytes(S(log), KuData::dataWithBytes("-two", 4)));
    EXPECT_TRUE(KuAppendFileBytes(S(log), S("-three")));
    EXPECT_TRUE(S("-four")->appendToFile(S(log)));
    EXPECT_EQ(readFile(log), "one-two-three-four");
}

TEST_F(FileTest, WritesRefuseMissingArgumentsAndMissingFolders) {
    // None of the folders on this path exist, and the writes must not create them.
    std::string nowhere = folder / "no/such/folder/file.txt";
    struct Row {
        const char* what;
        bool result;
    } rows[] = {
        {"save null path", KuSaveBytesToFile(nullptr, "x", 1)},
        {"save null bytes", KuSaveBytesToFile(S(folder / "a"), nullptr, 1)},
        {"save negative length", KuSaveBytesToFile(S(folder / "a"), "x", -1)},
        {"save null string", KuSaveStringToFile(S(folder / "a"), nullptr)},
        {"save null data", KuSaveDataToFile(S(folder / "a"), nullptr)},
        {"save null dictionary", KuSaveDictionaryToFile(S(folder / "a"), nullptr)},
        {"save into missing folder", KuSaveBytesToFile(S(nowhere), "x", 1)},
        {"append null path", KuAppendFileBytes(nullptr, "x", 1)},
        {"append null bytes", KuAppendFileBytes(S(folder / "a"), static_cast<const char*>(nullptr), 1)},
        {"append into missing folder", KuAppendFileBytes(S(nowhere), "x", 1)},
    };
    // Every call already ran when the array was initialised, so the loop only checks the stored
    // results.
    for (const Row& row : rows)
        EXPECT_FALSE(row.result) << row.what;
    // No refused save may leave a partial file named "a". The refused write into the missing
    // folder must not create "no".
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
}

TEST_F(FileTest, DictionaryFilesRoundTripAsTextBinaryAndEnciphered) {
    KuDictionary* dict = KuDictionary::dictionary();
    dict->addKeyString(S("name"), S("Harbour"));
    dict->addKeyInt(S("count"), 3);
    dict->addKeyFloat(S("scale"), 0.5f);
    KuDictionary* inner = KuDictionary::dictionary();
    inner->addKeyPoint(S("pos"), KuPoint{4, -2});
    dict->addKeyDictionary(S("inner"), inner);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char wrongKey[16];
    memcpy(wrongKey, key, 16);
    // Flipping the top bit of the last byte gives a key that differs from the right one in a
    // single bit.
    wrongKey[15] ^= 0x80;

    struct Row {
        const char* what;
        const unsigned char* key;
        bool binary;
    } rows[] = {{"text", nullptr, false},
                {"binary", nullptr, true},
                {"text key", key, false},
                {"binary key", key, true}};
    for (const Row& row : rows) {
        std::string path = folder / (std::string(row.what) + ".dat");
        ASSERT_TRUE(KuSaveDictionaryToFile(S(path), dict, row.key, row.binary)) << row.what;
        std::string onDisk = readFile(path);
        // The plain text form is exactly the KuJson text of the dictionary.
        if (!row.key && !row.binary) {
            EXPECT_EQ(onDisk, KuJson::stringFromDict(dict)->c_str()) << row.what;
        }
        if (!row.key && row.binary) {
            // The unenciphered binary form is expected to begin with this fixed four-byte marker.
            EXPECT_EQ(onDisk.substr(0, 4), std::string("\1\2\3\4", 4)) << row.what;
        }
        if (row.key) {
            // Enciphered files come out as a whole number of 8-byte blocks, with no readable value
            // inside. A one-bit-wrong key must give null rather than a garbled dictionary.
            EXPECT_EQ(onDisk.size() % 8, 0u) << row.what;
            EXPECT_EQ(onDisk.find("Harbour"), std::string::npos) << row.what;
            EXPECT_EQ(KuLoadDictionaryFromFile(S(path), wrongKey), nullptr) << row.what;
        }
        // All four forms must load back with the same string, int, float and nested point values.
        KuDictionary* back = KuLoadDictionaryFromFile(S(path), row.key);
        ASSERT_NE(back, nullptr) << row.what;
        EXPECT_STREQ(back->stringForKey("name")->c_str(), "Harbour") << row.what;
        EXPECT_EQ(back->intForKey("count", 0), 3) << row.what;
        EXPECT_EQ(back->floatForKey("scale", 0), 0.5f) << row.what;
        ASSERT_NE(back->dictionaryForKey("inner"), nullptr) << row.what;
        EXPECT_EQ(back->dictionaryForKey("inner")->pointForKey("pos", KuPoint{}), (KuPoint{4, -2}))
            << row.what;
    }
}

TEST_F(FileTest, DictionaryFilesThatDoNotHoldADictionaryGiveNothing) {
    struct Row {
        const char* name;
        std::string content;
    } rows[] = {{"empty", ""}, {"array", "[1, 2, 3]"}, {"broken", "a: 1\nb"}};
    for (const Row& row : rows) {
        std::string path = folder.write(row.name, row.content);
        EXPECT_EQ(KuLoadDictionaryFromFile(S(path)), nullptr) << row.name;
    }
}

TEST_F(FileTest, DictionaryFromDataTakesTheBufferAndHonoursTheKey) {
    const char text[] = "size = 7\nname = door";
    // Subtracting 1 from sizeof drops the terminating NUL of the literal, so only the 20 text
    // bytes are passed.
    unsigned char* plain = static_cast<unsigned char*>(malloc(sizeof text - 1));
    memcpy(plain, text, sizeof text - 1);
    KuDictionary* dict = KuLoadDictionaryFromData(plain, sizeof text - 1, nullptr);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->intForKey("size", 0), 7);

    const unsigned char key[16] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6};
    unsigned char* sealed = nullptr;
    // KuCryptoBTEAEncrypt fills sealed and length through its reference arguments.
    int length = 0;
    ASSERT_TRUE(KuCryptoBTEAEncrypt(reinterpret_cast<const unsigned char*>(text), sizeof text - 1, sealed,
                                    length, key));
    // A copy is taken before the next load, because that load takes over sealed.
    unsigned char* copy = static_cast<unsigned char*>(malloc(static_cast<size_t>(length)));
    memcpy(copy, sealed, static_cast<size_t>(length));
    KuDictionary* opened = KuLoadDictionaryFromData(sealed, length, key);
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened->stringForKey("name")->c_str(), "door");
    // Any key other than the one used to encipher must fail to open the copy.
    unsigned char otherKey[16] = {};
    EXPECT_EQ(KuLoadDictionaryFromData(copy, length, otherKey), nullptr);  // taken over and freed too
    // A null buffer gives null whatever length is passed.
    EXPECT_EQ(KuLoadDictionaryFromData(nullptr, 4, nullptr), nullptr);
}

TEST_F(FileTest, RemovesFilesLinksAndFolders) {
    std::string file = folder.write("gone.txt", "x");
    std::string tree = folder.write("tree/a/b.txt", "y");
    std::string target = folder.write("target.txt", "kept");
    std::string link = folder / "link.txt";
    // The link points at target.txt. Removing the link must leave target.txt and its text in
    // place.
    std::filesystem::create_symlink(target, link);

    EXPECT_TRUE(KuRemoveFileAtPath(S(file)));
    EXPECT_FALSE(std::filesystem::exists(file));
    // A folder is removed together with the files and folders inside it.
    EXPECT_TRUE(KuRemoveFileAtPath(S(folder / "tree")));
    EXPECT_FALSE(std::filesystem::exists(folder / "tree"));
    EXPECT_TRUE(KuRemoveFileAtPath(S(link)));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target), "kept");
    // Removing a path that does not exist, or a null path, reports false.
    EXPECT_FALSE(KuRemoveFileAtPath(S(folder / "never")));
    EXPECT_FALSE(KuRemoveFileAtPath(nullptr));
}

TEST_F(FileTest, LibraryFolderComesFromTheCompanyAndProject) {
    TempFolder root;
    // The child process keeps the environment change and the company and project setting away from
    // the other tests. The test reads what the child prints.
    ChildOutcome child = runInChild([&] {
        // Before any company and project are set, there is no library path at all.
        printf("before %s\n", KuPathForLibrary() ? "set" : "null");
        setenv("XDG_DATA_HOME", root.path().c_str(), 1);
        KuSetCompanyAndProjectName(S("Mossbank"), S("Tansy"));
        KuString* first = KuPathForLibrary();
        KuString* second = KuPathForLibrary();
        printf("library %s\n", first->c_str());
        // Each call must return a new string, separate from the one KuLibraryFolder returns.
        printf("copies %s\n", first != second && first != KuLibraryFolder() ? "distinct" : "shared");
        // The cache path and both "AndCreate" variants give the same folder here, so "111" is
        // printed.
        printf("same %d%d%d\n", KuStreq(KuPathForCache(), first),
               KuStreq(KuPathForLibraryAndCreate(S("x")), first),
               KuStreq(KuPathForCacheAndCreate(nullptr), first));
        // A folder that cannot be made leaves the earlier one in place.
        std::string blocker = root / "blocker";
        // A regular file named "blocker" makes any folder below it impossible to create.
        std::ofstream(blocker) << "a file, not a folder";
        setenv("XDG_DATA_HOME", blocker.c_str(), 1);
        KuSetCompanyAndProjectName(S("Mossbank"), S("Other"));
        printf("after failure %s\n", KuPathForLibrary()->c_str());
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    // The path is the data home, then company, then project, ending in a slash. The folder must
    // exist after the child exits.
    std::string expected = root.path() + "/Mossbank/Tansy/";
    EXPECT_EQ(child.output, "before null\nlibrary " + expected +
                                "\ncopies distinct\nsame 111\nafter failure " + expected + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(FileTest, BuildVersionAndNumber) {
    // Before any call sets them, the version is "0.0.0" and the build number 0. KuBuildVersion(2,
    // 0, 1) sets the version and makes the build number 1, its last part.
    ChildOutcome child = runInChild([] {
        printf("%s %d|", KuBuildVersion()->c_str(), KuBuildNumber());
        KuString* made = KuBuildVersion(2, 0, 1);
        printf("%s %s %d|", made->c_str(), KuBuildVersion()->c_str(), KuBuildNumber());
        // Setting the number afterwards overrides what the version call set, giving 77.
        KuBuildNumber(77);
        printf("%d|", KuBuildNumber());
        // A negative last part is printed as is, "10.12.-3", and becomes the build number -3.
        KuString* negative = KuBuildVersion(10, 12, -3);
        printf("%s %d", negative->c_str(), KuBuildNumber());
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.output, "0.0.0 0|2.0.1 2.0.1 1|77|10.12.-3 -3");
}

// The identifier is made on the first call of the process, so that call runs in a fresh child.
TEST_F(FileTest, DeviceIdentifierIsMadeOnceAndCanBeReplaced) {
    ChildOutcome child = runInChild([] {
        std::string first = KuDeviceIdentifier()->c_str();
        // Draining the pool shows that the second call's result does not depend on the first
        // call's autoreleased string.
        KuAutoreleasePool::drainCurrentPool();  // the kept identifier must not depend on the pool
        printf("%s %s|", first.c_str(), KuDeviceIdentifier()->c_str());
        // A given identifier replaces the made one and also survives a pool drain.
        KuDeviceIdentifier(S("SEEDFROMSTORE"));
        KuAutoreleasePool::drainCurrentPool();
        printf("%s", KuDeviceIdentifier()->c_str());
    });
    ASSERT_TRUE(child.exited);
    // The first 20 characters must all be capital letters. The whole output then has to match, so
    // both calls printed the same identifier.
    std::string first = child.output.substr(0, 20);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << child.output;
    EXPECT_EQ(child.output, first + " " + first + "|SEEDFROMSTORE");
}

// This runs in the test process itself, so the variables it sets are removed at the end.
TEST_F(FileTest, EnvironmentVariables) {
    setenv("TANSY_TEST_SET", "value 1", 1);
    setenv("TANSY_TEST_EMPTY", "", 1);
    unsetenv("TANSY_TEST_UNSET");
    EXPECT_STREQ(KuGetEnvVariable(S("TANSY_TEST_SET"))->c_str(), "value 1");
    // An empty variable gives the shared empty-string constant itself, compared by pointer, and
    // not a new string.
    EXPECT_EQ(KuGetEnvVariable(S("TANSY_TEST_EMPTY")), KUSTR_EMPTY);
    // An unset variable gives null, and a null name also gives null.
    EXPECT_EQ(KuGetEnvVariable(S("TANSY_TEST_UNSET")), nullptr);
    EXPECT_EQ(KuGetEnvVariable(nullptr), nullptr);
    unsetenv("TANSY_TEST_SET");
    unsetenv("TANSY_TEST_EMPTY");
}

TEST_F(FileTest, SystemLanguageFollowsTheUsersLocale) {
    struct Row {
        const char* lang;  // null: unset
        const char* expected;
    } rows[] = {{"fr_CA.UTF-8", "fr-CA"}, {"de", "de"}, {nullptr, ""}};
    // With LANGUAGE, LC_ALL and LC_MESSAGES unset, LANG alone decides the result. "fr_CA.UTF-8"
    // loses its encoding suffix and its underscore becomes a hyphen, giving "fr-CA".
    ChildOutcome child = runInChild([&] {
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        for (const Row& row : rows) {
            if (row.lang)
                setenv("LANG", row.lang, 1);
            else
                unsetenv("LANG");
            KuString* language = KuGetSystemLanguage();
            // With LANG unset, the expected "[]" means an empty string comes back rather than
            // null.
            printf("[%s]", language ? language->c_str() : "null");
        }
    });
    std::string expected;
    for (const Row& row : rows)
        expected += std::string("[") + row.expected + "]";
    EXPECT_EQ(child.output, expected);
}

}  // namespace
