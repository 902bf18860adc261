// Project folders from a room document's path, the start-up room choice and the recent list.
#include <string>
#include <vector>

#include "GameApp.h"
#include "GameScene.h"
#include "TestSupport.h"

namespace {

// Copies the resource search list into plain strings, keeping its order; a null list gives an
// empty vector.
std::vector<std::string> searchList() {
    std::vector<std::string> out;
    KuArray<KuString*>* list = KuResourcePathArray();
    if (list)
        for (KuString* s : *list)
            out.push_back(s->c_str());
    return out;
}

// The list without the application's own folder, which always sits at the back.
std::vector<std::string> projectFolders() {
    std::vector<std::string> all = searchList();
    // Guarded so that an empty search list stays empty instead of popping from nothing.
    if (!all.empty()) all.pop_back();
    return all;
}

// Every test starts from a cleared search list, so the folders it counts come only from its own
// setSearchPaths calls.
class ProjectPathsTest : public KuPoolTest {
protected:
    void SetUp() override {
        KuPoolTest::SetUp();
        KuClearResourcePaths();
    }
};

// A room in a sub-folder of Tansy yields five project folders: the three shared ones under the
// project root, two levels above the room's folder, then the room's own folder and the Scripts
// folder of the same sub-folder name.
TEST_F(ProjectPathsTest, RoomInSubFolderAddsThatFoldersScriptsAndRooms) {
    GameApp::setSearchPaths(KuStrf("/Games/Quest/Tansy/Harbour/Dock.tansy"));
    EXPECT_EQ(projectFolders(), (std::vector<std::string>{
                                    "/Games/Quest/Templates/",
                                    "/Games/Quest/SpriteSheets/",
                                    "/Games/Quest/_SpriteSheets/",
                                    "/Games/Quest/Tansy/Harbour",
                                    "/Games/Quest/Scripts/Harbour",
                                }));
}

// With no sub-folder between Tansy and the room there are six folders: Tansy itself, then
// Scripts/Rooms, which takes the place of a sub-folder's scripts, then Scripts itself.
TEST_F(ProjectPathsTest, RoomDirectlyInTansyAddsScriptsRoomsAndTansy) {
    GameApp::setSearchPaths(KuStrf("/Games/Quest/Tansy/Dock.tansy"));
    EXPECT_EQ(projectFolders(), (std::vector<std::string>{
                                    "/Games/Quest/Templates/",
                                    "/Games/Quest/SpriteSheets/",
                                    "/Games/Quest/_SpriteSheets/",
                                    "/Games/Quest/Tansy/",
                                    "/Games/Quest/Scripts/Rooms",
                                    "/Games/Quest/Scripts/",
                                }));
}

// The match on the Tansy folder is case-sensitive: "tansy" one level lower counts as an ordinary
// sub-folder, so the usual five folders appear, ending with Scripts/tansy.
TEST_F(ProjectPathsTest, LowerCaseTansyFolderIsARoomSubFolder) {
    GameApp::setSearchPaths(KuStrf("/Games/Quest/Tansy/tansy/Dock.tansy"));
    std::vector<std::string> folders = projectFolders();
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_EQ(folders[3], "/Games/Quest/Tansy/tansy");
    EXPECT_EQ(folders[4], "/Games/Quest/Scripts/tansy");
}

// A null document gives an empty project root, so each folder begins at "/", and the list has the
// shape of a room placed directly in Tansy, minus Scripts/Rooms.
TEST_F(ProjectPathsTest, NoDocumentUsesAnEmptyProjectFolder) {
    GameApp::setSearchPaths(nullptr);
    EXPECT_EQ(projectFolders(), (std::vector<std::string>{
                                    "/Templates/",
                                    "/SpriteSheets/",
                                    "/_SpriteSheets/",
                                    "/Tansy/",
                                    "/Scripts/",
                                }));
}

// The project root keeps its backslashes while the added parts use forward slashes; the six
// folders match those of a room placed directly in Tansy.
TEST_F(ProjectPathsTest, BackslashSeparatorsCountAsFolders) {
    GameApp::setSearchPaths(KuStrf("C:\\Games\\Quest\\Tansy\\Dock.tansy"));
    std::vector<std::string> folders = projectFolders();
    ASSERT_EQ(folders.size(), 6u);
    EXPECT_EQ(folders[0], "C:\\Games\\Quest/Templates/");
    EXPECT_EQ(folders[4], "C:\\Games\\Quest/Scripts/Rooms");
}

// Rooms in the same sub-folder share the same folders, so the second call leaves the count at
// five.
TEST_F(ProjectPathsTest, SecondRoomOfSameProjectAddsNothingTwice) {
    GameApp::setSearchPaths(KuStrf("/Games/Quest/Tansy/Harbour/Dock.tansy"));
    GameApp::setSearchPaths(KuStrf("/Games/Quest/Tansy/Harbour/Pier.tansy"));
    EXPECT_EQ(projectFolders().size(), 5u);

    // A room of another sub-folder adds only that sub-folder's two folders, ahead of the other
    // sub-folder's; the project's shared folders stay first.
    GameApp::setSearchPaths(KuStrf("/Games/Quest/Tansy/Town/Square.tansy"));
    std::vector<std::string> folders = projectFolders();
    ASSERT_EQ(folders.size(), 7u);
    EXPECT_EQ(folders[0], "/Games/Quest/Templates/");
    EXPECT_EQ(folders[3], "/Games/Quest/Tansy/Town");
    EXPECT_EQ(folders[4], "/Games/Quest/Scripts/Town");
    EXPECT_EQ(folders[5], "/Games/Quest/Tansy/Harbour");
}

// Six folders from the first project plus five from the second make eleven; the newer project's
// five take places 0 to 4.
TEST_F(ProjectPathsTest, AnotherProjectGoesInFrontOfTheFirst) {
    GameApp::setSearchPaths(KuStrf("/Games/Quest/Tansy/Dock.tansy"));
    GameApp::setSearchPaths(KuStrf("/Games/Other/Tansy/Cave/Entry.tansy"));
    std::vector<std::string> folders = projectFolders();
    ASSERT_EQ(folders.size(), 11u);
    EXPECT_EQ(folders[0], "/Games/Other/Templates/");
    EXPECT_EQ(folders[4], "/Games/Other/Scripts/Cave");
    EXPECT_EQ(folders[5], "/Games/Quest/Templates/");
    EXPECT_EQ(folders[10], "/Games/Quest/Scripts/");
}

// Two projects hold a script with the same relative path, so only the order of the search list
// decides which of the two is found.
TEST_F(ProjectPathsTest, BackOnARoomOpenedBeforeItsOwnFoldersComeFirstAgain) {
    TempFolder games;
    games.write("Beach/Scripts/Harbour/Dock.yarrow", "beach");
    std::string beach = games.write("Beach/Tansy/Harbour/Dock.tansy", "");
    games.write("Quest/Scripts/Harbour/Dock.yarrow", "quest");
    std::string quest = games.write("Quest/Tansy/Harbour/Dock.tansy", "");
    // Reports "(none)" instead of crashing when no script is found, so a failed lookup shows up in
    // the comparison.
    auto script = []() {
        KuString* found = KuPathForResource("Dock", "yarrow");
        return found ? readFile(found->c_str()) : std::string("(none)");
    };

    GameApp::setSearchPaths(KuStrf("%s", beach.c_str()));
    EXPECT_EQ(script(), "beach");
    GameApp::setSearchPaths(KuStrf("%s", quest.c_str()));
    EXPECT_EQ(script(), "quest");
    GameApp::setSearchPaths(KuStrf("%s", beach.c_str()));
    EXPECT_EQ(script(), "beach") << "the same room's script, not the other project's";
    std::vector<std::string> folders = projectFolders();
    // Five folders for each project: returning to the beach room moves its folders rather than
    // adding them again.
    ASSERT_EQ(folders.size(), 10u) << "moved, not listed twice";
    EXPECT_EQ(folders[0], games.path() + "/Beach/Templates/");
    EXPECT_EQ(folders[5], games.path() + "/Quest/Templates/");
}

TEST_F(ProjectPathsTest, FilesAreFoundInTheProjectFoldersTemplatesFirst) {
    TempFolder project;
    project.write("Templates/PROPNAME.yarrow", "template");
    project.write("SpriteSheets/room.json", "{}");
    project.write("Scripts/Harbour/Dock.yarrow", "script");
    std::string room = project.write("Tansy/Harbour/Dock.tansy", "name = Dock");

    GameApp::setSearchPaths(KuStrf("%s", room.c_str()));
    KuString* found = KuPathForResource("PROPNAME.yarrow", nullptr);
    ASSERT_NE(found, nullptr);
    // The Templates entry ends in "/" and the lookup adds another, so the expected path has a
    // double slash.
    EXPECT_STREQ(found->c_str(), (project.path() + "/Templates//PROPNAME.yarrow").c_str());
    found = KuPathForResource("Dock", "yarrow");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->c_str(), (project.path() + "/Scripts/Harbour/Dock.yarrow").c_str());
    // room.json exists only in SpriteSheets, so finding it shows that folder is searched; a name
    // that is in no folder gives null.
    EXPECT_NE(KuPathForResource("room.json", nullptr), nullptr);
    EXPECT_EQ(KuPathForResource("missing.json", nullptr), nullptr);
}

class RoomChoiceTest : public KuPoolTest {
protected:
    TempFolder folder;
    // Wraps each value as a string object, the form in which command-line arguments reach
    // chooseRoomDocument.
    KuArray<KuObject*>* args(std::vector<std::string> values) {
        KuArray<KuObject*>* a = KuArray<KuObject*>::array();
        for (auto& v : values)
            a->addObject(KuStrf("%s", v.c_str()));
        return a;
    }
};

// In these rows, an existing first argument wins over the last room, and a missing argument falls
// back to the last room if that file exists; forget is set exactly in the rows where nothing is
// chosen.
TEST_F(RoomChoiceTest, Cases) {
    std::string named = folder.write("Tansy/Named.tansy", "x");
    std::string last = folder.write("Tansy/Last.tansy", "x");
    std::string missing = folder / "Tansy/Missing.tansy";

    struct Row {
        std::vector<std::string> args;
        const char* lastRoom;  // null: preference unset
        const char* expected;  // null: no document
        bool forget;
    } rows[] = {
        {{named}, last.c_str(), named.c_str(), false},
        {{named, last}, nullptr, named.c_str(), false},
        {{missing}, last.c_str(), last.c_str(), false},
        {{}, last.c_str(), last.c_str(), false},
        {{missing}, missing.c_str(), nullptr, true},
        {{}, nullptr, nullptr, true},
        {{missing}, nullptr, nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "args " << row.args.size() << " last " << (row.lastRoom ? row.lastRoom : "(unset)"));
        // Starts false, so a row that expects true passes only if the call itself sets it.
        bool forget = false;
        KuString* lastRoom = row.lastRoom ? KuStrf("%s", row.lastRoom) : nullptr;
        KuString* chosen = GameApp::chooseRoomDocument(args(row.args), lastRoom, &forget);
        if (row.expected) {
            ASSERT_NE(chosen, nullptr);
            EXPECT_STREQ(chosen->c_str(), row.expected);
        } else {
            EXPECT_EQ(chosen, nullptr);
        }
        EXPECT_EQ(forget, row.forget);
    }
}

// Here forget starts true and must end false, so the call has to clear the flag, not only set it.
TEST_F(RoomChoiceTest, FirstArgumentThatIsNotAStringIsNoCandidate) {
    std::string last = folder.write("Tansy/Last.tansy", "x");
    KuArray<KuObject*>* a = KuArray<KuObject*>::array();
    a->addObject(kKuNullObject);
    bool forget = true;
    KuString* chosen = GameApp::chooseRoomDocument(a, KuStrf("%s", last.c_str()), &forget);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->c_str(), last.c_str());
    EXPECT_FALSE(forget);
}

class RecentRoomsTest : public KuPoolTest {
protected:
    // The recent list is state that GameScene keeps across tests, so it is emptied both before and
    // after each test.
    void SetUp() override {
        KuPoolTest::SetUp();
        GameScene::setRecentRooms(nullptr);
    }
    void TearDown() override {
        GameScene::setRecentRooms(nullptr);
        KuPoolTest::TearDown();
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (KuObject* o : *GameScene::recentRooms())
            out.push_back(o->isString() ? static_cast<KuString*>(o)->c_str() : "<other>");
        return out;
    }
};

// Adding a room puts it at the front and removes any earlier copy; the others keep their relative
// order, newest first.
TEST_F(RecentRoomsTest, OpeningMovesARoomToTheFrontOnce) {
    struct Row {
        std::vector<const char*> opened;
        std::vector<std::string> expected;
    } rows[] = {
        {{"/p/A.tansy"}, {"/p/A.tansy"}},
        {{"/p/A.tansy", "/p/A.tansy"}, {"/p/A.tansy"}},
        {{"/p/A.tansy", "/p/B.tansy", "/p/A.tansy"}, {"/p/A.tansy", "/p/B.tansy"}},
        {{"/p/A.tansy", "/p/B.tansy", "/p/C.tansy"}, {"/p/C.tansy", "/p/B.tansy", "/p/A.tansy"}},
        // Byte comparison: a different case is a different room.
        {{"/p/a.tansy", "/p/A.tansy"}, {"/p/A.tansy", "/p/a.tansy"}},
    };
    for (const Row& row : rows) {
        // Emptied for each row so that rows do not add to one another's lists.
        GameScene::setRecentRooms(nullptr);
        for (const char* path : row.opened)
            GameScene::addRecentRoom(KuStrf("%s", path));
        EXPECT_EQ(texts(), row.expected);
    }
}

// The stored list has two copies of A and a null object: adding A removes both old copies but
// keeps the null entry in its place after B.
TEST_F(RecentRoomsTest, DuplicatesFromPreferencesAllGoAndOtherEntriesStay) {
    KuArray<KuObject*>* stored = KuArray<KuObject*>::array();
    stored->addObject(KuStrf("/p/B.tansy"));
    stored->addObject(KuStrf("/p/A.tansy"));
    stored->addObject(kKuNullObject);
    stored->addObject(KuStrf("/p/A.tansy"));
    GameScene::setRecentRooms(stored);
    GameScene::addRecentRoom(KuStrf("/p/A.tansy"));
    EXPECT_EQ(texts(), (std::vector<std::string>{"/p/A.tansy", "/p/B.tansy", "<other>"}));
}

TEST_F(RecentRoomsTest, ListKeepsItsOwnReferences) {
    KuString* path = KuString::newWithString("/p/A.tansy");
    GameScene::addRecentRoom(path);
    // The count of 2 shows that the list took its own reference on top of the one from
    // newWithString, so the entry still reads after the release and the pool drain.
    EXPECT_EQ(path->refCount, 2);
    KuRelease(path);
    KuAutoreleasePool::drainCurrentPool();
    EXPECT_EQ(texts(), (std::vector<std::string>{"/p/A.tansy"}));
}

}  // namespace
