// Preference stores: lazy loading, the equal-value rules of the setters, what the file holds,
// sync, enciphered stores and the two global stores in the library folder.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KuFile.h"
#include "KuJson.h"
#include "KuLog.h"
#include "KuUserPrefs.h"
#include "TestSupport.h"

namespace {

// What a stored value is: "int 3", "float 0.5", "string x", "point", "absent", ...
std::string storedKind(KuUserPrefs* prefs, const char* key) {
    // Reports the value as it is stored rather than as a getter would convert it, so a test can
    // tell a setter that left the value alone from one that replaced it; a key that getObject
    // cannot find reads as "absent".
    KuObject* o = prefs->getObject(key);
    if (!o) return "absent";
    if (o->isString()) return std::string("string ") + static_cast<KuString*>(o)->c_str();
    // Numbers are split by their kind flag, so an int 2 and a float 2.0 describe differently: a
    // file holding "a = 2" still reads "int 2" after setFloat("a", 2.0f), because that setter made
    // no change.
    if (o->kindCode() == kKuTypeNumber) {
        KuNumber* n = static_cast<KuNumber*>(o);
        return (n->kind == KuNumber::kFloat ? "float " : "int ") + std::string(n->toString()->c_str());
    }
    // Any other object falls back to its type name; a stored point, for example, describes as
    // "KuPointObject".
    return o->typeStr();
}

// Files in folder whose names start with prefix, sorted.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    // The starts-with test below uses compare on the name's first prefix.size() characters. A name
    // shorter than the prefix, such as "store0.json" against "store0.json.", never matches, so
    // only the kept copies are listed and the store's own file is not. The iteration order is
    // unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Each test gets its own temporary folder for its store files, and a log capture that lets a test
// check exactly which warnings a step produced.
class PrefsTest : public KuPoolTest {
protected:
    TempFolder folder;
    KuLogCapture quiet;  // damaged files are reported by the reader; the tests expect them
    // A store on its own file, holding text when given.
    KuUserPrefs* storeWith(const std::string& name, const char* text) {
        // With text null no file is written, so the store starts on a missing file; the tests show
        // this loads as an empty store marked dirty. The store is handed to KuAutorelease, so the
        // test never deletes it itself.
        std::string path = folder / name;
        if (text) folder.write(name, text);
        return KuAutorelease(new KuUserPrefs(S(path), true));
    }
};

// Each row gets its own file, loads it, calls one setter on "a", then checks the dirty flag and
// the stored form. A setter leaves the store clean and the stored form untouched when the current
// value already reads as the new one: "a = \"3\"" with setInt(3) stays "string 3". A point set
// over an equal point is the one listed case that still marks the store dirty.
TEST_F(PrefsTest, SettersChangeNothingWhenTheValueAlreadyReadsTheSame) {
    using Setter = std::function<void(KuUserPrefs*)>;
    // Its alpha of 1 matches the first colour row's text exactly. The second colour row differs
    // only in alpha (0.5), so that row turns dirty and is rewritten to "{1,0.5,0,1}".
    const KuColor orange{1, 0.5f, 0, 1};
    struct Row {
        const char* file;  // the stored value is under "a"
        const char* what;
        Setter set;
        bool dirty;
        const char* stored;
    } rows[] = {
        {"a = 3", "same int", [](KuUserPrefs* p) { p->setInt("a", 3); }, false, "int 3"},
        {"a = 3", "other int", [](KuUserPrefs* p) { p->set("a", 4); }, true, "int 4"},
        {"a = \"3\"", "int read from text", [](KuUserPrefs* p) { p->setInt("a", 3); }, false, "string 3"},
        {"a = { b = 1 }", "int 0 over a dictionary", [](KuUserPrefs* p) { p->setInt("a", 0); }, true,
         "int 0"},
        {"z = 1", "int on absent key", [](KuUserPrefs* p) { p->setInt("a", 0); }, true, "int 0"},
        {"a = 0.5", "same float", [](KuUserPrefs* p) { p->setFloat("a", 0.5f); }, false, "float 0.5"},
        {"a = 0.5", "other float", [](KuUserPrefs* p) { p->setFloat("a", 0.25f); }, true, "float 0.25"},
        {"a = 2", "float equal to an int", [](KuUserPrefs* p) { p->setFloat("a", 2.0f); }, false, "int 2"},
        {"a = 1", "bool true over 1", [](KuUserPrefs* p) { p->setBool("a", true); }, false, "int 1"},
        {"a = 0", "bool false over 0", [](KuUserPrefs* p) { p->setBool("a", false); }, false, "int 0"},
        {"a = YES", "bool true over YES", [](KuUserPrefs* p) { p->setBool("a", true); }, false, "int 1"},
        {"a = 1", "bool false over 1", [](KuUserPrefs* p) { p->setBool("a", false); }, true, "int 0"},
        {"a = \"yes\"", "bool true over \"yes\"", [](KuUserPrefs* p) { p->setBool("a", true); }, true,
         "int 1"},
        {"z = 1", "bool false on absent key", [](KuUserPrefs* p) { p->setBool("a", false); }, true, "int 0"},
        {"a = \"x\"", "same string", [](KuUserPrefs* p) { p->setString("a", S("x")); }, false, "string x"},
        {"a = 5", "string equal to a number's text", [](KuUserPrefs* p) { p->setString("a", S("5")); }, false,
         "int 5"},
        {"a = \"x\"", "other string", [](KuUserPrefs* p) { p->setString("a", S("y")); }, true, "string y"},
        {"a = \"{1,0.5,0,1}\"", "same colour", [&](KuUserPrefs* p) { p->setColor("a", orange); }, false,
         "string {1,0.5,0,1}"},
        {"a = \"{1,0.5,0,0.5}\"", "other colour", [&](KuUserPrefs* p) { p->setColor("a", orange); }, true,
         "string {1,0.5,0,1}"},
        {"a = (1,2)", "same point",
         [](KuUserPrefs* p) {
             p->setPoint("a", KuPoint{1, 2});
         },
         true, "KuPointObject"},
    };
    // The running index gives each row a distinct file (equal0.json, equal1.json, ...), so no row
    // reads another row's file.
    int index = 0;
    for (const Row& row : rows) {
        KuUserPrefs* prefs = storeWith("equal" + std::to_string(index++) + ".json", row.file);
        // Loading before the setter runs means the dirty check afterwards measures the setter
        // alone and not the first lazy load; 0 is the success result.
        ASSERT_EQ(prefs->_lazyInit(), 0);
        // Every row's file parses, so a clean store here proves that any dirty flag seen after the
        // setter came from the setter.
        ASSERT_FALSE(prefs->dirty) << row.what;
        row.set(prefs);
        EXPECT_EQ(prefs->dirty, row.dirty) << row.what;
        EXPECT_EQ(storedKind(prefs, "a"), row.stored) << row.what;
    }
}

TEST_F(PrefsTest, SetIntTwiceWritesOnce) {
    std::string path = folder / "count.json";
    KuUserPrefs* prefs = storeWith("count.json", nullptr);
    EXPECT_EQ(prefs->getInt("a", 5), 5);  // loads: no file, so an empty dirty store
    EXPECT_TRUE(prefs->dirty);
    // The first sync writes the empty store created by the missing file and clears dirty, so the
    // file exists for the steps below.
    ASSERT_TRUE(prefs->sync(false));
    EXPECT_FALSE(prefs->dirty);
    prefs->setInt("a", 3);
    EXPECT_TRUE(prefs->dirty);
    // Setting the same value a second time changes nothing, so the sync that follows writes the
    // file once with a = 3.
    prefs->setInt("a", 3);
    ASSERT_TRUE(prefs->sync(false));
    // With the store clean, sync(false) returns false and does not recreate the deleted file; it
    // writes only when something changed.
    std::filesystem::remove(path);
    EXPECT_FALSE(prefs->sync(false));
    EXPECT_FALSE(std::filesystem::exists(path));
    // sync(true) writes even a clean store, and the file then holds exactly the JSON text of the
    // in-memory dictionary.
    EXPECT_TRUE(prefs->sync(true));
    EXPECT_EQ(readFile(path), KuJson::stringFromDict(prefs->dict)->c_str());

    // A second store on the same file loads the 3 just written and stays clean, because the file
    // read back without change.
    KuUserPrefs* reread = storeWith("count.json", nullptr);
    EXPECT_EQ(reread->getInt("a", 0), 3);
    EXPECT_FALSE(reread->dirty);
}

// Booleans, colours, points, floats and string arrays each have their own stored form; the file
// shows those forms, and a fresh store converts them back into the typed values.
TEST_F(PrefsTest, FileShowsTheStoredRepresentations) {
    std::string path = folder / "shown.json";
    KuUserPrefs* prefs = storeWith("shown.json", nullptr);
    prefs->setBool("b", true);
    prefs->setColor("c", KuColor{1, 0.5f, 0, 1});
    prefs->setPoint("p", KuPoint{3, -4});
    prefs->setFloat("f", 1.5f);
    KuArray<KuString*>* recent = KuArray<KuString*>::array();
    recent->addObject(S("/rooms/a.tansy"));
    prefs->setStringArray("recent", recent);
    ASSERT_TRUE(prefs->sync());
    std::string text = readFile(path);
    EXPECT_EQ(text, KuJson::stringFromDict(prefs->dict)->c_str());
    // A colour is stored as a quoted brace text of its four components, red first.
    EXPECT_NE(text.find("\"{1,0.5,0,1}\""), std::string::npos) << text;
    // A point is stored as a parenthesised pair, x then y.
    EXPECT_NE(text.find("(3,-4)"), std::string::npos) << text;
    EXPECT_NE(text.find("/rooms/a.tansy"), std::string::npos) << text;

    KuUserPrefs* back = storeWith("shown.json", nullptr);
    EXPECT_TRUE(back->getBool("b", false));
    // setBool stores an int, so the value read from the file describes as "int 1" and not as a
    // separate boolean kind.
    EXPECT_EQ(storedKind(back, "b"), "int 1");
    EXPECT_EQ(back->getColor("c", KuColor{}), (KuColor{1, 0.5f, 0, 1}));
    EXPECT_EQ(back->getPoint("p", KuPoint{}), (KuPoint{3, -4}));
    EXPECT_EQ(back->getFloat("f", 0), 1.5f);
    ASSERT_NE(back->getStringArray("recent"), nullptr);
    EXPECT_STREQ(back->getStringArray("recent")->objectAtIndex(0)->c_str(), "/rooms/a.tansy");
}

// getBool takes the value's integer reading: YES and NO count as 1 and 0, a quoted "2" counts as
// true, but a quoted "yes" counts as false. Both the "b: x" and "a = x" forms of line parse. The
// last row lacks "b", so the fallback true is returned.
TEST_F(PrefsTest, BooleansReadByTheirIntegerValue) {
    struct Row {
        const char* file;
        bool expected;
    } rows[] = {{"b: YES", true}, {"b: NO", false},   {"b: \"yes\"", false},
                {"b: 7", true},   {"b: \"2\"", true}, {"c: 1", true}};  // absent: the fallback
    int index = 0;
    for (const Row& row : rows) {
        KuUserPrefs* prefs = storeWith("bool" + std::to_string(index++) + ".json", row.file);
        EXPECT_EQ(prefs->getBool("b", true), row.expected) << row.file;
    }
}

TEST_F(PrefsTest, RemovalRules) {
    struct Row {
        const char* what;
        std::function<KuObject*(KuUserPrefs*)> call;
        // Whether the call marks a store dirty when "k" was never there. Null passed to setObject,
        // setString or setStringArray does, but null passed to setDictionary or setData, and
        // remove, do not.
        bool dirtyWhenAbsent;
    } rows[] = {
        {"setObject null", [](KuUserPrefs* p) { return p->setObject("k", nullptr); }, true},
        {"setString null", [](KuUserPrefs* p) { return static_cast<KuObject*>(p->setString("k", nullptr)); },
         true},
        {"setStringArray null",
         [](KuUserPrefs* p) { return static_cast<KuObject*>(p->setStringArray("k", nullptr)); }, true},
        {"setDictionary null",
         [](KuUserPrefs* p) { return static_cast<KuObject*>(p->setDictionary("k", nullptr)); }, false},
        {"setData null", [](KuUserPrefs* p) { return static_cast<KuObject*>(p->setData("k", nullptr)); },
         false},
        {"remove",
         [](KuUserPrefs* p) {
             p->remove("k");
             return static_cast<KuObject*>(nullptr);
         },
         false},
    };
    int index = 0;
    for (const Row& row : rows) {
        // This store never holds "k"; its only key is "other".
        KuUserPrefs* absent = storeWith("absent" + std::to_string(index) + ".json", "other = 1");
        EXPECT_EQ(row.call(absent), nullptr) << row.what;
        EXPECT_EQ(absent->dirty, row.dirtyWhenAbsent) << row.what;
        // This store holds both keys. Each call must drop "k", mark the store dirty and keep
        // "other". The index is bumped here so both files of a row share one number.
        KuUserPrefs* present = storeWith("present" + std::to_string(index++) + ".json", "k = 1\nother = 1");
        EXPECT_EQ(row.call(present), nullptr) << row.what;
        EXPECT_TRUE(present->dirty) << row.what;
        EXPECT_FALSE(present->contains("k")) << row.what;
        EXPECT_TRUE(present->contains("other")) << row.what;
    }
}

TEST_F(PrefsTest, StringArraysMustHoldOnlyStrings) {
    // "mixed" is an array with a non-string element, "number" is not an array at all, and "words"
    // holds only strings.
    KuUserPrefs* prefs = storeWith("arrays.json", "mixed = [\"a\", 2]\nwords = [\"a\", \"b\"]\nnumber = 4");
    // getStringArray returns null unless the value is an array whose every element is a string.
    EXPECT_EQ(prefs->getStringArray("mixed"), nullptr);
    EXPECT_EQ(prefs->getStringArray("number"), nullptr);
    ASSERT_NE(prefs->getStringArray("words"), nullptr);
    EXPECT_EQ(prefs->getStringArray("words")->count(), 2);
    // Read from the file untyped, then kept typed: later reads give the same array, and edits to it
    // are edits of the store.
    EXPECT_EQ(prefs->getStringArray("words"), prefs->getStringArray("words"));
    EXPECT_EQ(static_cast<KuObject*>(prefs->getStringArray("words")), prefs->getObject("words"));
    EXPECT_FALSE(prefs->dirty) << "reading changes nothing that is saved";

    KuArray<KuString*>* bad = KuArray<KuString*>::array();
    bad->addObject(S("fine"));
    // The cast to the untyped array type adds a number, which the string-typed interface would not
    // accept.
    static_cast<KuArray<KuObject*>*>(bad)->addObject(_KuNewNumber(12345));  // past the typed interface
    // setStringArray checks each element and refuses the whole array when any element is not a
    // string: it returns null, stores nothing and leaves the store clean.
    EXPECT_EQ(prefs->setStringArray("new", bad), nullptr);
    EXPECT_FALSE(prefs->contains("new"));
    EXPECT_FALSE(prefs->dirty);

    KuArray<KuString*>* good = KuArray<KuString*>::array();
    good->addObject(S("x"));
    EXPECT_EQ(prefs->setStringArray("new", good), good);
    EXPECT_EQ(prefs->getStringArray("new"), good);  // stored itself, not a copy
    EXPECT_TRUE(prefs->dirty);
}

TEST_F(PrefsTest, TypedQueriesAndStoredObjects) {
    KuUserPrefs* prefs = storeWith("typed.json", "n = 4\ns = \"four\"\nf = 2.5");
    struct Row {
        const char* key;
        bool number, string;
        const char* text;  // getCString, null when absent
    } rows[] = {{"n", true, false, "4"},
                {"s", false, true, "four"},
                {"f", true, false, "2.5"},
                {"x", false, false, nullptr}};
    // isNumber is true for both the int and the float, and isString only for the quoted value.
    // getCString gives text for either kind; for example, 2.5 gives "2.5", and an absent key gives
    // null.
    for (const Row& row : rows) {
        EXPECT_EQ(prefs->isNumber(row.key), row.number) << row.key;
        EXPECT_EQ(prefs->isString(row.key), row.string) << row.key;
        const char* text = prefs->getCString(row.key);
        if (row.text) {
            ASSERT_NE(text, nullptr) << row.key;
            EXPECT_STREQ(text, row.text);
        } else {
            EXPECT_EQ(text, nullptr) << row.key;
        }
    }
    KuDictionary* d = KuDictionary::dictionary();
    KuData* data = KuData::dataWithBytes("xyz", 3);
    EXPECT_EQ(prefs->setDictionary("d", d), d);
    EXPECT_EQ(prefs->setData("data", data), data);
    EXPECT_EQ(prefs->getDictionary("d"), d);
    EXPECT_EQ(prefs->getData("data"), data);
    EXPECT_EQ(prefs->getDictionary("n", d), d);  // wrong type: the fallback
    // With a string fallback, get returns that fallback for a missing key.
    EXPECT_EQ(prefs->get("missing", S("fb"))->c_str(), std::string("fb"));
    // A null or empty key is the empty key.
    prefs->setInt(static_cast<const char*>(nullptr), 8);
    EXPECT_EQ(prefs->getInt("", 0), 8);
    // A null KuString key also resolves to the empty key, so this int-fallback read finds the 8
    // set through the null C-string key.
    EXPECT_EQ(prefs->get(static_cast<KuString*>(nullptr), 0), 8);
    EXPECT_STREQ(prefs->typeStr(), "KuUserPrefs");
}

TEST_F(PrefsTest, UnreadableFilesAreMovedAsideOnceBeforeTheFirstWriteOverThem) {
    // The two keys differ, so data enciphered with writerKey cannot be read back with readerKey.
    const unsigned char writerKey[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219};
    const unsigned char readerKey[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
    // A valid five-byte store text enciphered with writerKey. The last row stores these bytes and
    // reads them with readerKey, so the content is whole but cannot be read.
    KuData* sealed = KuCryptoBTEAEncryptData(reinterpret_cast<const unsigned char*>("a = 1"), 5, writerKey);
    struct Row {
        const char* what;
        std::string content;
        const unsigned char* key;
    } rows[] = {
        {"garbage", "\x89PNG\r\n\x1a\n\x01\x02 not settings at all {{{", nullptr},
        {"truncated", "lastRoomFilename: \"/games/quest/Tansy/Dock.tansy\"\nrecentRooms: [\n    \"/games/q",
         nullptr},
        {"zero bytes", "", nullptr},
        {"NUL byte", std::string("a: 1\nrecentRooms: [\"x\"]\n\0b: 2\n", 30), nullptr},
        {"not a dictionary", "[1, 2, 3]", nullptr},
        {"enciphered with another key",
         std::string(reinterpret_cast<const char*>(sealed->bytes), static_cast<size_t>(sealed->length)),
         readerKey},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "store" + std::to_string(n++) + ".json";
        // write creates the file in the folder and returns its full path, which the store then
        // opens.
        const std::string path = folder.write(name, row.content);
        KuUserPrefs* prefs = KuAutorelease(new KuUserPrefs(S(path), true));
        if (row.key) prefs->setKey(row.key);
        // On load, an unreadable file gives an empty store flagged unreadable and dirty. Fallbacks
        // are returned, and the file stays where it is.
        EXPECT_EQ(prefs->getInt("a", 9), 9) << "an unreadable store starts empty";
        EXPECT_TRUE(prefs->unreadable);
        EXPECT_TRUE(prefs->dirty);
        EXPECT_EQ(readFile(path), row.content) << "nothing is moved before a write";
        EXPECT_TRUE(filesStartingWith(folder.path(), name + ".").empty());

        // Clears the reader's own report of the damage, so only the warning from the first write
        // is counted.
        quiet.clear();
        prefs->setInt("fresh", 1);
        ASSERT_TRUE(prefs->sync());
        std::vector<std::string> aside = filesStartingWith(folder.path(), name + ".");
        // The first write over an unreadable file first renames it to "<name>.unreadable-"
        // followed by an eight-digit and a six-digit group. Exactly one such copy exists, its
        // bytes are unchanged, and one warning names both paths.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(std::regex_match(aside[0], std::regex(name + "\\.unreadable-[0-9]{8}-[0-9]{6}")))
            << aside[0];
        EXPECT_EQ(readFile(folder / aside[0]), row.content) << "the old file is kept whole";
        EXPECT_EQ(quiet.warnings(), std::vector<std::string>{
                                        "Preferences file '" + path + "' could not be read; it is kept as '" +
                                        (folder / aside[0]) + "' and a new one is written"});
        EXPECT_FALSE(prefs->unreadable);
        KuUserPrefs* again = KuAutorelease(new KuUserPrefs(S(path), true));
        if (row.key) again->setKey(row.key);
        EXPECT_EQ(again->getInt("fresh", 0), 1) << "the new file reads";
        EXPECT_FALSE(again->unreadable);

        // Later writes go over the new file only.
        prefs->setInt("fresh", 2);
        // The move happens only once. After it the store is no longer unreadable, so this forced
        // write replaces the new file and adds neither a copy nor a warning.
        ASSERT_TRUE(prefs->sync(true));
        EXPECT_EQ(filesStartingWith(folder.path(), name + ".").size(), 1u);
        EXPECT_EQ(quiet.warnings().size(), 1u);
    }
}

TEST_F(PrefsTest, ReadableAndMissingFilesAreNeverMovedAside) {
    const std::string sound = "recentRooms: [\n    \"/games/quest/Tansy/Dock.tansy\"\n]\n";
    KuUserPrefs* prefs = storeWith("sound.json", sound.c_str());
    EXPECT_EQ(prefs->getStringArray("recentRooms")->count(), 1);
    EXPECT_FALSE(prefs->unreadable);
    // A clean store on a readable file writes nothing on sync(), and the file keeps its exact
    // bytes.
    EXPECT_FALSE(prefs->sync());
    EXPECT_EQ(readFile(folder / "sound.json"), sound);
    prefs->setInt("a", 1);
    ASSERT_TRUE(prefs->sync());
    EXPECT_NE(readFile(folder / "sound.json"), sound);

    // A missing file is not unreadable: writing it creates the file and keeps no copy.
    KuUserPrefs* fresh = storeWith("new.json", nullptr);
    fresh->setInt("a", 1);
    EXPECT_FALSE(fresh->unreadable);
    ASSERT_TRUE(fresh->sync());
    EXPECT_EQ(filesStartingWith(folder.path(), "sound.json.").size() +
                  filesStartingWith(folder.path(), "new.json.").size(),
              0u);
    EXPECT_TRUE(quiet.warnings().empty()) << quiet.warnings()[0];

    // An unreadable file that is gone by the time of the write leaves nothing to keep.
    KuUserPrefs* vanishing = storeWith("vanishing.json", "a: 1\nb");
    EXPECT_FALSE(vanishing->contains("a"));
    EXPECT_TRUE(vanishing->unreadable);
    // The file is deleted before the sync, so there is nothing to rename. The write still
    // succeeds, creates no kept copy, and writes the empty store as "{}\n".
    std::filesystem::remove(folder / "vanishing.json");
    ASSERT_TRUE(vanishing->sync());
    EXPECT_TRUE(filesStartingWith(folder.path(), "vanishing.json.").empty());
    EXPECT_EQ(readFile(folder / "vanishing.json"), "{}\n");
}

TEST_F(PrefsTest, AnUnreadableFileThatCannotBeMovedAsideIsLeftAndNotWritten) {
    // A name so long that the kept copy's name exceeds what the file system takes.
    const std::string name = std::string(240, 'p') + ".json";
    const std::string path = folder.write(name, "a: 1\nb");
    // With null text the damaged file written just above stays in place for the store to load.
    KuUserPrefs* prefs = storeWith(name, nullptr);
    prefs->setInt("fresh", 1);
    quiet.clear();  // the reader's own report of the damage
    // When the rename fails, the sync returns false and writes nothing. The store stays dirty and
    // unreadable, and the one warning begins with the store path followed by the intended copy
    // path.
    EXPECT_FALSE(prefs->sync());
    EXPECT_TRUE(prefs->dirty) << "a later sync tries again";
    EXPECT_TRUE(prefs->unreadable);
    EXPECT_EQ(readFile(path), "a: 1\nb");
    ASSERT_EQ(quiet.warnings().size(), 1u);
    EXPECT_EQ(quiet.warnings()[0].rfind("Preferences file '" + path +
                                            "' could not be read nor moved aside to '" + path +
                                            ".unreadable-",
                                        0),
              0u)
        << quiet.warnings()[0];
}

TEST_F(PrefsTest, EmptyStoresAreWrittenSoThatTheyReadBack) {
    const unsigned char key[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    // The loop runs once plain, passing a null key to setKey, and once enciphered.
    for (const unsigned char* k : {static_cast<const unsigned char*>(nullptr), key}) {
        SCOPED_TRACE(k ? "enciphered" : "plain");
        // Removes the file left by the plain pass, so each pass starts from a missing file.
        std::filesystem::remove(folder / "empty.json");
        KuUserPrefs* prefs = storeWith("empty.json", nullptr);
        prefs->setKey(k);
        // Setting and then removing the key leaves an empty store that is still dirty, so the sync
        // below writes an empty store.
        prefs->setInt("a", 1);
        prefs->remove("a");
        ASSERT_TRUE(prefs->sync());
        KuUserPrefs* again = storeWith("empty.json", nullptr);
        again->setKey(k);
        EXPECT_FALSE(again->contains("a"));
        EXPECT_FALSE(again->unreadable) << "an empty store's own file reads back";
        EXPECT_FALSE(again->dirty);
    }
}

TEST_F(PrefsTest, FailedWriteKeepsTheStoreDirtyForTheNextSync) {
    std::string sub = folder / "later";
    KuUserPrefs* prefs = KuAutorelease(new KuUserPrefs(S(sub + "/prefs.json"), true));
    prefs->setInt("a", 1);
    // The parent folder does not exist yet, so the write fails, sync(false) returns false, and
    // dirty stays set for the next try.
    EXPECT_FALSE(prefs->sync(false));
    EXPECT_TRUE(prefs->dirty);
    std::filesystem::create_directory(sub);
    // Once the folder exists the same sync succeeds and clears dirty, and the file holds a = 1.
    EXPECT_TRUE(prefs->sync(false));
    EXPECT_FALSE(prefs->dirty);
    EXPECT_EQ(KuLoadDictionaryFromFile(S(sub + "/prefs.json"))->intForKey("a", 0), 1);
}

TEST_F(PrefsTest, EncipheredStoresNeedTheirKey) {
    std::string path = folder / "secret.dat";
    unsigned char ownKey[16] = {5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    struct Row {
        const char* what;
        const unsigned char* writeKey;
        const unsigned char* readKey;
        bool readsBack;
    } rows[] = {
        {"selector 1", reinterpret_cast<const unsigned char*>(1), reinterpret_cast<const unsigned char*>(1),
         true},
        {"selector 2", reinterpret_cast<const unsigned char*>(2), reinterpret_cast<const unsigned char*>(2),
         true},
        {"own key", ownKey, ownKey, true},
        {"selector 1 read with 2", reinterpret_cast<const unsigned char*>(1),
         reinterpret_cast<const unsigned char*>(2), false},
        {"own key read with selector 1", ownKey, reinterpret_cast<const unsigned char*>(1), false},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(path);
        KuUserPrefs* writer = KuAutorelease(new KuUserPrefs(S(path), true));
        writer->setKey(row.writeKey);
        writer->setString("seed", S("ABCDEFGHIJ"));
        ASSERT_TRUE(writer->sync()) << row.what;
        std::string onDisk = readFile(path);
        // An enciphered file's length is a multiple of 8 bytes, and the seed text does not appear
        // in it as plain bytes.
        EXPECT_EQ(onDisk.size() % 8, 0u) << row.what;
        EXPECT_EQ(onDisk.find("ABCDEFGHIJ"), std::string::npos) << row.what;

        KuUserPrefs* reader = KuAutorelease(new KuUserPrefs(S(path), true));
        reader->setKey(row.readKey);
        KuString* seed = reader->getString("seed");
        EXPECT_EQ(seed != nullptr, row.readsBack) << row.what;
        // A reader under the wrong key finds no seed and ends up dirty, as any unreadable store
        // does.
        EXPECT_EQ(reader->dirty, !row.readsBack) << row.what;
    }
    // The store keeps its own copy of the key.
    KuUserPrefs* writer = KuAutorelease(new KuUserPrefs(S(path), true));
    unsigned char scratch[16];
    memcpy(scratch, ownKey, 16);
    writer->setKey(scratch);
    // The caller's buffer is zeroed after setKey, yet the file written below still reads back
    // under ownKey.
    memset(scratch, 0, 16);
    writer->recreateEmpty();
    writer->setInt("v", 2);
    ASSERT_TRUE(writer->sync());
    KuUserPrefs* reader = KuAutorelease(new KuUserPrefs(S(path), true));
    reader->setKey(ownKey);
    EXPECT_EQ(reader->getInt("v", 0), 2);
}

TEST_F(PrefsTest, InitFromDataReplacesTheContents) {
    KuUserPrefs* prefs = storeWith("data.json", "old = 1");
    const char text[] = "fresh = 2";
    unsigned char* bytes = static_cast<unsigned char*>(malloc(sizeof text - 1));
    memcpy(bytes, text, sizeof text - 1);
    // initFromData parses the given bytes in place of the file. On success it returns 0, replaces
    // every key (so "old" is gone) and leaves the store clean.
    EXPECT_EQ(prefs->initFromData(bytes, sizeof text - 1), 0);
    EXPECT_FALSE(prefs->dirty);
    EXPECT_EQ(prefs->getInt("fresh", 0), 2);
    EXPECT_FALSE(prefs->contains("old"));
    // Null bytes, or bytes that parse to something other than a dictionary, return -1 and leave
    // the earlier contents in place.
    EXPECT_EQ(prefs->initFromData(nullptr, 3), -1);
    unsigned char* junk = static_cast<unsigned char*>(malloc(3));
    memcpy(junk, "[1]", 3);
    EXPECT_EQ(prefs->initFromData(junk, 3), -1);
    EXPECT_EQ(prefs->getInt("fresh", 0), 2);
    // asString gives the same JSON text that stringFromDict makes from the dictionary.
    EXPECT_STREQ(prefs->asString()->c_str(), KuJson::stringFromDict(prefs->dict)->c_str());
}

// The global stores live in the library folder, so each run needs a fresh process.
TEST_F(PrefsTest, GlobalStoresWaitForTheLibraryFolderThenLoadLazily) {
    TempFolder root;
    std::string library = root.path() + "/Mossbank/Tansy/";
    // The private store's file is created before the child starts, so the child's privatePrefs
    // finds "slot = 4".
    root.write("Mossbank/Tansy/Save.dat", "slot = 4");
    // runInChild runs the body in a separate process and captures what it prints, so the global
    // stores start fresh there.
    ChildOutcome child = runInChild([&] {
        // Before the library folder is set, the global store keeps nothing: getInt gives the
        // fallback 5, setInt returns the value 6, contains reports 0, and even a forced sync
        // returns 0.
        printf("early %d %d %d %d|", defaultPrefs->getInt("x", 5), defaultPrefs->setInt("x", 6),
               defaultPrefs->contains("x") ? 1 : 0, defaultPrefs->sync(true) ? 1 : 0);
        // XDG_DATA_HOME places the library root in the temporary folder, and the company and
        // project names add two folder levels below it.
        setenv("XDG_DATA_HOME", root.path().c_str(), 1);
        KuSetCompanyAndProjectName(S("Mossbank"), S("Tansy"));
        // This first read after the folder is known loads the store lazily. No file exists yet, so
        // the 6 set earlier is gone, x reads as the fallback 5, and the store is dirty. library
        // ends in "/", so the printed path holds a doubled slash before Prefs.json.
        int x = defaultPrefs->getInt("x", 5);
        printf("late %d %d %s|", x, defaultPrefs->dirty ? 1 : 0, defaultPrefs->path->c_str());
        defaultPrefs->setInt("booted", 1234);
        // The first sync writes the file and clears dirty, so the second returns false.
        bool first = defaultPrefs->sync(false);
        bool second = defaultPrefs->sync(false);
        printf("synced %d %d|", first ? 1 : 0, second ? 1 : 0);
        printf("private %d %d", privatePrefs->getInt("slot", 0), privatePrefs->dirty ? 1 : 0);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, "early 5 6 0 0|late 5 1 " + library + "/Prefs.json|synced 1 0|private 4 0");
    KuDictionary* written = KuLoadDictionaryFromFile(S(library + "Prefs.json"));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->intForKey("booted", 0), 1234);
    // "x" is not in the written file, which confirms that the early setInt was dropped.
    EXPECT_FALSE(written->containsKey("x"));
    EXPECT_STREQ(default_prefs_filename->c_str(), "Prefs.json");
    EXPECT_STREQ(private_prefs_filename->c_str(), "Save.dat");
}

}  // namespace
