// Autosave and recovery through the editor's own main loop: unsaved changes are journaled in the
// library folder every "autosaveSeconds" (measured on a clock the tests move), never over the
// room; a clean save or a discard removes the journal; a journal newer than the room is offered at
// opening, and "Recover" brings its text back as unsaved changes, also after the editor was killed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Autosave.h"
#include "ChildProcess.h"
#include "EditorDriver.h"
#include "KuFile.h"
#include "KuUserPrefs.h"
#include "Object.h"

namespace fs = std::filesystem;

namespace {

// The fixture room has two objects. dockRope sits at (20,20) with a hotspot of ±4, so its hotspot
// covers room (16,16) to (24,24) and its corner at (16,16) is pos + (-4,-4). anchor sits at
// (40,20). The tests find edits by searching for text such as "pos: (21,20)".
const char* const kRoom = R"room(sheet: "Room"
background: "background"
objects: [
    { name: "dockRope", image: "box", pos: (20,20), zsort: 20, hotspot: ((-4,-4),(4,4)) }
    { name: "anchor", pos: (40,20), hotspot: ((-3,-3),(3,3)) }
]
)room";

// This is the clock handed to Autosave through setClock. SetUp resets it to 1000, and steps add
// seconds inside act(). The value is global because setClock takes a plain function, which cannot
// capture a test member.
double fakeNow = 1000;
double fakeClock() {
    return fakeNow;
}

// Turns a point into text so that EXPECT_EQ compares both coordinates at once and prints them
// readably when they differ.
std::string shown(KuPoint p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

class EditorAutosave : public EditorTest {
protected:
    // The order matters. Clearing the Autosave folder first means journalExists() starts false
    // even after an earlier test left a journal. The clock is reset before it is installed. The
    // room's bytes are kept in `original` so tests can prove the room itself was never written.
    void SetUp() override {
        EditorTest::SetUp();
        fs::remove_all(std::string(KuLibraryFolder()->c_str()) + "Autosave");
        fakeNow = 1000;
        Autosave::setClock(fakeClock);
        room = writeFixtureProject(kRoom);
        original = readFile(room);
    }
    // Puts the real clock back (nullptr) before the base class tears down, so a later test does
    // not read this test's clock.
    void TearDown() override {
        Autosave::setClock(nullptr);
        EditorTest::TearDown();
    }
    // Both paths come from Autosave applied to the room path, so these helpers follow whatever
    // naming Autosave uses.
    std::string journal() const { return str(Autosave::journalPath(S(room.c_str()))); }
    std::string index() const { return str(Autosave::indexPath(S(room.c_str()))); }
    bool journalExists() const { return fs::exists(journal()); }
    // A journal of the room holding `text`, written after the room was last changed.
    void writeNewerJournal(const std::string& text) {
        // Sets the room's times 100 s in the past, so the journal written next is newer than the
        // room. An ASSERT failing here only returns from this helper, not from the test.
        struct utimbuf old {};
        old.actime = old.modtime = time(nullptr) - 100;
        ASSERT_EQ(utime(room.c_str(), &old), 0) << strerror(errno);
        ASSERT_TRUE(Autosave::write(S(room.c_str()), S(text.c_str())));
    }
    // Selects dockRope, presses the lower-left corner of its hotspot and holds it at `to`, two
    // frames on (the change seen by an update).
    static EditorTestApp& holdCornerAt(EditorTestApp& app, KuPoint to) {
        // Selects dockRope in one step, then presses at (16,16), its hotspot corner, and moves to
        // `to` while holding the button. The two final frames let an update see the held position.
        app.frames(2).act([](EditorTestApp& a) { a.scene()->selectObject(named("dockRope"), false); });
        return app.moveToRoom(P(16, 16)).press().moveToRoom(to).frames(2);
    }
    // Shift+Right nudges the selected object one room pixel: a real edit through the keys.
    static void nudge(EditorTestApp& app, const char* object) {
        // The selection happens in an act() step so that it lands before the key reaches the
        // editor's own event handling.
        app.act([object](EditorTestApp& a) { a.scene()->selectObject(named(object), false); })
            .key(SDLK_RIGHT, KMOD_LSHIFT);
    }
    // `original` is read once in SetUp. Tests that expect the room untouched compare against it.
    std::string room, original;
};

// The journal and index names come from the hash of the resolved room path, with .tansy for the
// journal and .json for the index, in the library's Autosave folder.
TEST_F(EditorAutosave, JournalNamesAreAStableHashOfTheResolvedPath) {
    // FNV-1a, 64 bits: the published values, so a journal keeps its name across runs and builds.
    EXPECT_EQ(Autosave::hashOfPath(""), "cbf29ce484222325");
    EXPECT_EQ(Autosave::hashOfPath("a"), "af63dc4c8601ec8c");
    // Builds the expected paths by hand, so a change in folder name or extension shows up here.
    std::string library = KuLibraryFolder()->c_str();
    EXPECT_EQ(journal(), library + "Autosave/" +
                             Autosave::hashOfPath(Autosave::resolvedPath(S(room.c_str()))) + ".tansy");
    EXPECT_EQ(index(), library + "Autosave/" + Autosave::hashOfPath(Autosave::resolvedPath(S(room.c_str()))) +
                           ".json");

    // A relative path and a link to the room name the same journal as the room's full path.
    std::string link = folder / "link.tansy";
    // A symlink to the room must resolve to the same journal as the room itself.
    fs::create_symlink(room, link);
    std::string here = fs::current_path();
    // From the temporary folder, "Tansy/room.tansy" names the room. The old working directory is
    // restored before any check runs, so the later path checks use absolute paths.
    fs::current_path(folder.path());
    std::string relative = str(Autosave::journalPath(S("Tansy/room.tansy")));
    fs::current_path(here);
    EXPECT_EQ(relative, journal());
    EXPECT_EQ(str(Autosave::journalPath(S(link.c_str()))), journal());
    // A different file in the same folder gets a different journal.
    EXPECT_NE(str(Autosave::journalPath(S((folder / "Tansy/other.tansy").c_str()))), journal());
    // A null path yields no journal path rather than a name.
    EXPECT_EQ(Autosave::journalPath(nullptr), nullptr);
}

// The nudge happens at clock 1000. At 1029 there is still no journal; at 1030.5 there is one. The
// frames(3) after each clock move give the main loop time to run its autosave check.
TEST_F(EditorAutosave, UnsavedChangesAreJournaledEveryIntervalAndACleanSaveRemovesTheJournal) {
    EditorTestApp app;
    app.frames(2);
    nudge(app, "dockRope");
    app.act([&](EditorTestApp& a) {
           ASSERT_TRUE(a.scene()->dirty());
           fakeNow += 29;
       })
        .frames(3)
        .act([&](EditorTestApp&) {
            EXPECT_FALSE(journalExists()) << "29 s after the change: not yet";
            fakeNow += 1.5;
        })
        .frames(3)
        .act([&](EditorTestApp& a) {
            ASSERT_TRUE(journalExists()) << "30 s after the change";
            EXPECT_EQ(readFile(journal()), str(a.scene()->documentText()));
            // One Shift+Right nudge moves dockRope from x 20 to 21.
            EXPECT_NE(readFile(journal()).find("pos: (21,20)"), std::string::npos) << readFile(journal());
            std::string entry = readFile(index());
            EXPECT_NE(entry.find("path: \"" + room + "\""), std::string::npos) << entry;
            EXPECT_NE(entry.find("time: \""), std::string::npos) << entry;
            // Autosave writes only into the Autosave folder, so the room still holds the bytes
            // read in SetUp.
            EXPECT_EQ(readFile(room), original) << "never over the room itself";
            EXPECT_EQ(fs::path(journal()).parent_path().filename(), "Autosave");
        });
    // The anchor goes from 40 to 41. Fifteen seconds after the first write the journal still lacks
    // it; 30.5 s after that write it has it. So the next interval counts from the previous write.
    nudge(app, "anchor");
    app.act([&](EditorTestApp&) { fakeNow += 15; })
        .frames(3)
        .act([&](EditorTestApp&) {
            EXPECT_EQ(readFile(journal()).find("pos: (41,20)"), std::string::npos)
                << "the next interval has not passed";
            fakeNow += 15.5;
        })
        .frames(3)
        .act([&](EditorTestApp&) {
            EXPECT_NE(readFile(journal()).find("pos: (41,20)"), std::string::npos) << readFile(journal());
        })
        .key(SDLK_s, KMOD_LCTRL)
        .frames(2)
        .act([&](EditorTestApp& a) {
            // Ctrl+S saves. After a clean save both the journal and its index are gone.
            EXPECT_FALSE(a.scene()->dirty());
            EXPECT_NE(readFile(room).find("pos: (41,20)"), std::string::npos);
            EXPECT_FALSE(journalExists()) << "a clean save removes the journal";
            EXPECT_FALSE(fs::exists(index())) << "and its index";
            // The clock jumps 100 s while the document is clean, and still no journal appears.
            fakeNow += 100;
        })
        .frames(3)
        .act([&](EditorTestApp&) { EXPECT_FALSE(journalExists()) << "nothing to journal while clean"; });
    // run() starts the editor on the room and returns its exit status. scriptEnded tells whether
    // every queued step ran.
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorAutosave, AJournalFallingDueDuringADragIsWrittenWhenTheDragEnds) {
    // Writing the text tidies crossed hotspot corners; done while a corner is held, the drag would
    // go on with the other corner.
    EditorTestApp app;
    // The corner pressed at (16,16) is hotspot offset (-4,-4). The clock passes the interval while
    // the corner is held at (30,30), and no journal may be written yet.
    holdCornerAt(app, P(30, 30))
        .act([&](EditorTestApp& a) {
            ASSERT_TRUE(a.scene()->dirty());
            fakeNow += 31;
        })
        .frames(3)
        .act([&](EditorTestApp&) { EXPECT_FALSE(journalExists()) << "not while the corner is held"; })
        .moveToRoom(P(32, 32))
        .frames(1)
        .release()
        .frames(3)
        .act([&](EditorTestApp& a) {
            std::string text = str(a.scene()->documentText());
            // Releasing at (32,32) leaves the corner at offset (12,12), crossed with the other
            // corner at (4,4). Tidying turns ((12,12),(4,4)) into ((4,4),(12,12)).
            EXPECT_NE(text.find("hotspot: ((4,4),(12,12))"), std::string::npos) << text;
            ASSERT_TRUE(journalExists()) << "written once the drag ended";
            EXPECT_EQ(readFile(journal()), text);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorAutosave, ADragCutShortByLosingTheFocusEndsThereAndIsJournaled) {
    // The release may never come; the journal must not wait for it.
    EditorTestApp app;
    holdCornerAt(app, P(12, 13))
        .act([](EditorTestApp& a) {
            // A synthetic focus-lost event carries the editor's window id, so the editor takes it
            // as its own window losing focus.
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
            e.window.windowID = SDL_GetWindowID(a.windowHandle());
            SDL_PushEvent(&e);
        })
        .frames(2)
        .act([&](EditorTestApp& a) {
            // The drag has ended and left one undoable step, with no release event. That step must
            // be journaled like any other edit.
            EXPECT_FALSE(a.scene()->dragUnderway());
            EXPECT_EQ(a.scene()->history.count(), 1);
            EXPECT_TRUE(a.scene()->dirty());
            fakeNow += 31;
        })
        .frames(3)
        .act([&](EditorTestApp& a) {
            ASSERT_TRUE(journalExists());
            EXPECT_EQ(readFile(journal()), str(a.scene()->documentText()));
            // Held at (12,13), the corner is offset (-8,-7) from pos (20,20); the other corner
            // stays at (4,4).
            EXPECT_NE(readFile(journal()).find("hotspot: ((-8,-7),(4,4))"), std::string::npos)
                << readFile(journal());
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorAutosave, TheJournalIsWrittenFromCopiesAndTidiesNothingInTheRoom) {
    // A save drops an animation list without frames; the journal, written while the designer is
    // still giving the new animation its frames, must not.
    EditorTestApp app;
    // Creates an animation named "jump" through the editor's animation window, leaving it without
    // frames.
    app.frames(2)
        .act([](EditorTestApp&) { Interface::beginEditAnimation(named("dockRope")); })
        .waitForItem("New...")
        .click("New...")
        .waitForItem("##new_anim_name")
        .type("jump")
        .key(SDLK_RETURN)
        .frames(2)
        .act([&](EditorTestApp& a) {
            ASSERT_TRUE(a.scene()->dirty());
            fakeNow += 31;
        })
        .frames(3)
        .act([&](EditorTestApp& a) {
            ASSERT_TRUE(journalExists());
            // The journal leaves out the frameless "jump" as a save would. The object's dictionary
            // still has its animations entry and the window still lists "jump", so writing the
            // journal changed nothing in the room.
            EXPECT_EQ(readFile(journal()).find("jump"), std::string::npos) << "as a save would write it";
            EXPECT_NE(named("dockRope")->dictionary->objectForKey("animations"), nullptr);
            EXPECT_TRUE(a.hasItem("jump")) << "still in the window, waiting for its frames";
            EXPECT_EQ(readFile(journal()), str(a.scene()->documentText()));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorAutosave, AQuitRefusedForUnsavedChangesJournalsThemAtOnce) {
    // Asked to quit in the middle of a drag: the question ends the drag (it takes the mouse), and
    // what is unsaved is journaled now, not an interval later, should a harder stop follow.
    EditorTestApp app;
    // The Ctrl key is held down around Q, as a person would type it, so the editor sees the
    // modifier throughout. The clock never moves in this test, so the journal can only come from
    // the quit question itself.
    holdCornerAt(app, P(12, 13))
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_q, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .waitForItem("Discard!")
        .act([&](EditorTestApp& a) {
            EXPECT_FALSE(a.scene()->dragUnderway());
            EXPECT_EQ(a.scene()->history.count(), 1);
            ASSERT_TRUE(journalExists());
            EXPECT_NE(readFile(journal()).find("hotspot: ((-8,-7),(4,4))"), std::string::npos)
                << readFile(journal());
        })
        .click(" Cancel ")
        .release()
        .frames(1)
        .act([](EditorTestApp& a) { EXPECT_TRUE(a.scene()->dirty()); });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorAutosave, ThePreferenceSetsTheIntervalAndZeroTurnsItOff) {
    struct Row {
        int seconds;
        double wait;
        bool written;
    };
    // With 5 s, waiting 4.5 s writes nothing and waiting exactly 5 s writes, so reaching the
    // interval is enough. Both zero and a negative value turn autosave off even after 10000 s.
    for (Row row : {Row{5, 4.5, false}, Row{5, 5, true}, Row{0, 10000, false}, Row{-3, 10000, false}}) {
        SCOPED_TRACE("autosaveSeconds " + std::to_string(row.seconds) + ", " + std::to_string(row.wait) +
                     " s");
        // The preference is set before EditorTestApp is built, so the editor reads it at start.
        defaultPrefs->setInt("autosaveSeconds", row.seconds);
        EditorTestApp app;
        app.frames(2);
        nudge(app, "dockRope");
        app.act([&](EditorTestApp&) { fakeNow += row.wait; }).frames(3).act([&](EditorTestApp&) {
            EXPECT_EQ(journalExists(), row.written);
        });
        ASSERT_EQ(app.run({room}), 0);
        fs::remove_all(std::string(KuLibraryFolder()->c_str()) + "Autosave");
        // TearDown then SetUp resets the clock, clears the folder and rewrites the room between
        // rows.
        TearDown();
        SetUp();
    }
}

TEST_F(EditorAutosave, DiscardingChangesOnADropRemovesTheJournal) {
    // A second room in the same project, dropped onto the window while the first has unsaved
    // changes.
    std::string otherRoom = folder.write("Tansy/other.tansy", kRoom);
    EditorTestApp app;
    app.frames(2);
    nudge(app, "dockRope");
    app.act([&](EditorTestApp&) { fakeNow += 31; })
        .frames(3)
        .act([&](EditorTestApp&) { ASSERT_TRUE(journalExists()); })
        .dropFile(otherRoom)
        .click("Discard!")
        .frames(2)
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(str(a.scene()->roomPath), otherRoom);
            EXPECT_FALSE(journalExists()) << "the discarded changes' journal goes with them";
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_EQ(readFile(room), original);
}

TEST_F(EditorAutosave, DiscardingChangesOnQuitRemovesTheJournal) {
    // Discard! on quit ends the process, so the session runs in a child. Only the child's printed
    // output and the files it leaves tell the parent what happened.
    ChildOutcome outcome = runInChild([&] {
        EditorTestApp app;
        app.frames(2);
        nudge(app, "dockRope");
        app.act([&](EditorTestApp&) { fakeNow += 31; })
            .frames(3)
            .act([&](EditorTestApp&) {
                // An EXPECT inside the child would not reach the parent's results, so a missing
                // journal is reported as a printed line instead.
                if (!journalExists()) printf("no journal was written\n");
            })
            .closeWindow()
            .click("Discard!")
            .frames(5);
        app.run({room});
        printf("the run returned\n");
    });
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.output.find("no journal"), std::string::npos) << outcome.output;
    // If run() returned, Discard! failed to end the program.
    EXPECT_EQ(outcome.output.find("the run returned"), std::string::npos) << "Discard! quits";
    EXPECT_FALSE(journalExists()) << outcome.output;
    EXPECT_EQ(readFile(room), original);
}

TEST_F(EditorAutosave, AJournalNewerThanTheRoomIsOfferedAndRecoverMakesItTheUnsavedDocument) {
    // The edit replaces the 12 characters of "pos: (20,20)" with "pos: (25,27)". The result is
    // written as a journal newer than the room.
    std::string edited = original;
    edited.replace(edited.find("pos: (20,20)"), 12, "pos: (25,27)");
    writeNewerJournal(edited);
    EditorTestApp app;
    app.waitForItem("Recover")
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(str(Interface::modalTitle()), "Recover?");
            std::string text = str(Interface::modalText());
            std::string start = "Recover unsaved changes to '" + room + "' from ";
            EXPECT_EQ(text.substr(0, start.size()), start) << text;
            // The message ends in the journal's time: a fixed-width timestamp followed by a
            // question mark, so only the length is checked.
            EXPECT_EQ(text.size(), start.size() + strlen("2026-01-01 12:00:00?")) << text;
            EXPECT_EQ(str(Interface::modalButton2()), "Discard");
            // Until the question is answered, the editor shows the room as saved on disk.
            EXPECT_FALSE(a.scene()->dirty()) << "the room as saved until the question is answered";
            EXPECT_EQ(shown(named("dockRope")->pos), shown(KuPoint{20, 20}));
        })
        .click("Recover")
        .frames(2)
        .act([&](EditorTestApp& a) {
            EXPECT_TRUE(a.scene()->dirty()) << "recovered changes are unsaved";
            ASSERT_NE(named("dockRope"), nullptr);
            EXPECT_EQ(shown(named("dockRope")->pos), shown(KuPoint{25, 27}));
            EXPECT_EQ(str(a.scene()->roomPath), room);
            EXPECT_EQ(readFile(room), original) << "recovering writes nothing";
            // After Recover the journal stays on disk until Ctrl+S. The save writes (25,27) to the
            // room and then removes the journal.
            EXPECT_TRUE(journalExists()) << "kept until the changes are saved or discarded";
        })
        .key(SDLK_s, KMOD_LCTRL)
        .frames(2)
        .act([&](EditorTestApp&) {
            EXPECT_NE(readFile(room).find("pos: (25,27)"), std::string::npos);
            EXPECT_FALSE(journalExists());
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorAutosave, AQuestionAskedBeforeTheFirstFrameShowsWithoutEndingTheEditor) {
    // The recovery question, like the warning of a start without a room, is asked before the first
    // frame; the UI library used to stop the program when the menu bar appeared under it.
    EditorTestApp app;
    // Started without a room, the editor shows its warning before the first frame. The menu bar
    // must be drawn beneath it and the editor must keep running.
    app.waitForItem("   OK   ")
        .act([](EditorTestApp&) {
            EXPECT_EQ(str(Interface::modalText()), "Drag a .tansy file to this window. The file must come "
                                                   "from the Tansy directory in the project.");
            EXPECT_TRUE(Interface::itemRect("File", nullptr)) << "the menu bar is drawn under the question";
        })
        .click("   OK   ")
        .frames(2)
        .act([](EditorTestApp&) { EXPECT_EQ(Interface::modalText(), nullptr); });
    ASSERT_EQ(app.run({}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorAutosave, DiscardDeletesTheJournalAndKeepsTheRoomAsSaved) {
    std::string edited = original;
    edited.replace(edited.find("pos: (20,20)"), 12, "pos: (25,27)");
    writeNewerJournal(edited);
    EditorTestApp app;
    // Clicking Discard on the recovery question deletes the journal and its index. The room loads
    // as saved and is never written.
    app.click("Discard").frames(2).act([&](EditorTestApp& a) {
        EXPECT_FALSE(a.scene()->dirty());
        EXPECT_EQ(shown(named("dockRope")->pos), shown(KuPoint{20, 20}));
        EXPECT_FALSE(journalExists());
        EXPECT_FALSE(fs::exists(index()));
    });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
    EXPECT_EQ(readFile(room), original);
}

TEST_F(EditorAutosave, OnlyAJournalOfThisRoomNewerThanItIsOffered) {
    std::string edited = original;
    edited.replace(edited.find("pos: (20,20)"), 12, "pos: (25,27)");
    struct Row {
        const char* label;
        std::function<void()> prepare;
    };
    // Three cases where a journal exists but must not be offered: the room is newer than the
    // journal, the index names another room, or there is no index.
    const Row rows[] = {
        {"the room changed on disk after the journal",
         [&] {
             ASSERT_TRUE(Autosave::write(S(room.c_str()), S(edited.c_str())));
             struct utimbuf later {};
             // The room's times are set 100 s ahead, so the journal is older than the room.
             later.actime = later.modtime = time(nullptr) + 100;
             utime(room.c_str(), &later);
         }},
        {"the index names another room",
         [&] {
             writeNewerJournal(edited);
             // Overwrites the index so that its path points somewhere other than this room.
             std::ofstream(index())
                 << "path: \"/elsewhere/room.tansy\"\ntime: \"2026-01-01 12:00:00 +0000\"\n";
         }},
        {"no index",
         [&] {
             writeNewerJournal(edited);
             fs::remove(index());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        row.prepare();
        EditorTestApp app;
        // Four frames give the editor time to ask a question if it would. Then there must be no
        // modal, and the room must show as saved.
        app.frames(4).act([](EditorTestApp& a) {
            EXPECT_EQ(Interface::modalText(), nullptr) << str(Interface::modalText());
            EXPECT_EQ(shown(named("dockRope")->pos), shown(KuPoint{20, 20}));
            EXPECT_FALSE(a.scene()->dirty());
        });
        ASSERT_EQ(app.run({room}), 0);
        // A journal that is not offered is also not deleted.
        EXPECT_TRUE(journalExists()) << "a journal not offered is left alone";
        TearDown();
        SetUp();
    }
}

TEST_F(EditorAutosave, AKilledEditorsAutosavedChangesAreRecoveredInTheNextRun) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Flushing before fork keeps buffered output from being printed by both processes.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child edits, waits for its autosave, and reports "autosaved" down the pipe. It then runs
    // until it is killed.
    if (child == 0) {
        // The editing session: an edit, an autosave, then on until killed.
        close(fds[0]);
        EditorTestApp app;
        // A high frame limit keeps the run from ending on its own before the parent kills it.
        app.maxFrames = 1000000;
        app.frames(2);
        // Two nudges move dockRope from x 20 to 22.
        nudge(app, "dockRope");
        nudge(app, "dockRope");
        app.act([](EditorTestApp&) { fakeNow += 31; })
            .waitFor("the journal", [&](EditorTestApp&) { return journalExists(); })
            .act([&](EditorTestApp& a) {
                const char line[] = "autosaved\n";
                // If the document is no longer dirty or the write fails, the child exits early.
                // The parent then reads something other than "autosaved\n" and the test fails with
                // that message.
                if (!a.scene()->dirty() || write(fds[1], line, sizeof line - 1) < 0) _exit(3);
            })
            .step([](EditorTestApp&) { return false; });
        app.run({room});
        _exit(2);  // not reached: the parent kills the session first
    }
    close(fds[1]);
    std::string said;
    char c;
    // Reads one byte at a time up to the first newline. If the child exits first, EOF ends the
    // loop, because both write ends are closed.
    while (said.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1)
        said += c;
    close(fds[0]);
    kill(child, SIGKILL);
    int status = 0;
    // Retries waitpid when a signal interrupts it, so that `status` holds the child's real end.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(said, "autosaved\n") << "the session ended before autosaving";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(readFile(room), original) << "the killed session never wrote the room";
    ASSERT_TRUE(journalExists());
    std::string journaled = readFile(journal());

    EditorTestApp app;
    // A new session on the same room is offered the killed session's journal. Recover brings back
    // both nudges and exactly the journaled text.
    app.click("Recover").frames(2).act([&](EditorTestApp& a) {
        EXPECT_TRUE(a.scene()->dirty());
        EXPECT_EQ(shown(named("dockRope")->pos), shown(KuPoint{22, 20}))
            << "both nudges of the killed session";
        EXPECT_EQ(str(a.scene()->documentText()), journaled);
    });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

}  // namespace
