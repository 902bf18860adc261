// The room's undo history through the editor's own main loop: every kind of edit done with the
// mouse, the keys and the tool windows, then undone and redone from the Edit menu, with the whole
// document text, the walkbox list and the drawing order compared; the menu's names and greying,
// the saved state, the memory cap, a new edit after undo and a newly opened room.
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EditorDriver.h"
#include "Object.h"

namespace {

// Builds scripted runs of the editor against this room, written fresh to the project before each
// test: the chained calls on an EditorTestApp queue frames, keys, clicks and act checks, which
// app.run then plays on the room file. Because the checks run later, values one check hands to
// another go through shared_ptr rather than locals. roomState turns a room into one comparable
// string. editRows pairs each named edit with the steps that set it up, and the parameterised test
// plays every row. The fixture's positions fix the room pixels the drags aim at.
const char* const kRoom = R"room(sheet: "Room"
background: "background"
room_scale: 3
room_bounds: ((4,4),(60,36))
layers: [
    { name: "sky", zsort: 3, parallax: (0.25,1) }
]
objects: [
    { name: "chest", image: "box", pos: (20,20), zsort: 30, hotspot: ((-4,-4),(4,4)), usepos: (0,-10), usepos2: (8,-10), usedir: "DIR_LEFT" }
    { name: "lamp", prop: 1, image: "box", pos: (44,24), zsort: 24, hotspot: ((-8,-8),(8,8)), usepos: (0,-12) }
    { name: "flag", pos: (12,34), zsort: 34, animations: [ { name: "wave", frames: ["a1", "a2"] } { name: "still", frames: ["a2"] } ] }
]
walkboxes: [
    { name: "floor", polygon: "(2,2);(2,10);(30,10);(30,2)" }
    { name: "dock", polygon: "(34,2);(34,10);(60,10);(60,2)" }
]
)room";

// What the room is: the document as a save would write it, the walkboxes listed (emptied ones
// included) and the drawing order.
std::string roomState(EditorTestApp& a) {
    // Joins the saved text, the walkbox count and the object names in drawing order, so one string
    // comparison checks all three at once.
    GameScene* s = a.scene();
    std::string t = str(s->documentText());
    t += "\nwalkboxes listed: " + std::to_string(s->walkBoxes.count());
    t += "\ndrawn:";
    // Walks the sorted render list from its head along next until null; each node's object is cast
    // to Object to read its name.
    for (auto* n = s->sortedRenderList.list()->begin(); n; n = n->next)
        t += " " + str(static_cast<Object*>(n->object)->name);
    return t;
}

// Presses Ctrl and optionally Shift, sends the key with the matching modifier mask, then releases
// in reverse order. Ctrl+Z undoes and Ctrl+Shift+Z redoes, as the tests below rely on.
EditorTestApp& ctrlKey(EditorTestApp& a, SDL_Keycode key, bool shift = false) {
    a.keyDown(SDLK_LCTRL, KMOD_LCTRL);
    if (shift) a.keyDown(SDLK_LSHIFT, KMOD_LCTRL | KMOD_LSHIFT);
    a.key(key, KMOD_LCTRL | (shift ? KMOD_LSHIFT : 0));
    if (shift) a.keyUp(SDLK_LSHIFT, KMOD_LCTRL);
    return a.keyUp(SDLK_LCTRL);
}

// Writes the fixture room into a project before each test; room holds the path that run opens and
// readFile checks.
class EditorUndo : public EditorTest {
protected:
    // The base SetUp runs first, before the fixture file is written.
    void SetUp() override {
        EditorTest::SetUp();
        room = writeFixtureProject(kRoom);
    }
    // Path of the room file; one test overwrites it with a changed fixture before running.
    std::string room;
};

// >>every kind of edit

struct EditRow {
    // Must equal history.undoName() after the edit, and it is pasted after " Undo " and " Redo "
    // to find the menu items.
    const char* what;                             // the step's name
    // Runs before the before snapshot, which must show an unchanged room and an empty history.
    std::function<void(EditorTestApp&)> prepare;  // not an edit
    // Must leave exactly one history step whose name is what.
    std::function<void(EditorTestApp&)> edit;
};

// Built once into a function-local static, so the test body and the name generator both index the
// same rows.
const std::vector<EditRow>& editRows() {
    // Returns an action rather than running one, so each row can queue its own selection of the
    // named object.
    auto select = [](const char* name) {
        return [name](EditorTestApp& a) { a.scene()->selectObject(named(name), false); };
    };
    // Selects the chest, presses E and waits until the name field is present, so the property rows
    // can click in that window.
    auto properties = [](EditorTestApp& a) {
        a.act([](EditorTestApp& b) { b.scene()->selectObject(named("chest"), false); })
            .key(SDLK_e)
            .waitForItem("##object_name");
    };
    // Opens the flag's animation editor and waits for the "null" item the frame rows drag from.
    auto animations = [](EditorTestApp& a) {
        a.act([](EditorTestApp&) { Interface::beginEditAnimation(named("flag")); }).waitForItem("null");
    };
    // Opens the walkbox list from the View menu and waits until the floor walkbox is listed.
    auto walkboxWindow = [](EditorTestApp& a) {
        a.click("View").click(" Show walkbox Info...").waitForItem("floor");
    };
    // The check fails the test at once if W did not switch the scene into walkbox mode.
    auto walkboxMode = [](EditorTestApp& a) {
        a.key(SDLK_w).act([](EditorTestApp& b) { ASSERT_TRUE(b.scene()->walkboxEditMode); });
    };
    // The chest sits at (20,20), so its use position (0,-10) is drawn at (20,10), its second use
    // position (8,-10) at (28,10), and its hotspot ((-4,-4),(4,4)) spans (16,16) to (24,24); the
    // drags below start on those handles.
    static const std::vector<EditRow> rows = {
        {"Move Object", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) {
             // Shift is held through the drag and released after it, so the drag moves the whole
             // object instead of a handle.
             a.keyDown(SDLK_LSHIFT, KMOD_LSHIFT).dragRoom(P(30, 5), P(36, 8)).keyUp(SDLK_LSHIFT);
         }},
        {"Move Use Position", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) { a.dragRoom(P(20, 10), P(25, 13)); }},
        {"Move Second Use Position", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) { a.dragRoom(P(28, 10), P(31, 12)); }},
        {"Move Hotspot Corner", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) { a.dragRoom(P(16, 16), P(13, 15)); }},
        {"Move Hotspot", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) { a.dragRoom(P(20, 20), P(23, 21)); }},
        {"Change Depth", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) { a.dragRoom(P(40, 31), P(40, 5)); }},
        {"Move Object", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) { a.key(SDLK_RIGHT, KMOD_LSHIFT); }},
        {"Turn Object", [=](EditorTestApp& a) { a.act(select("chest")); },
         [](EditorTestApp& a) { a.key(SDLK_UP, KMOD_LCTRL); }},
        {"Rename Object", properties,
         [](EditorTestApp& a) { a.click("##object_name").type("Box").frames(1); }},
        {"Change Kind", properties, [](EditorTestApp& a) { a.click("Spot"); }},
        {"Change Direction", properties, [](EditorTestApp& a) { a.click("Back##dir1"); }},
        {"Change Secondary Use Position", properties, [](EditorTestApp& a) { a.click("Secondary UsePos"); }},
        {"Change Layer", properties, [](EditorTestApp& a) { a.click("Layer").click("Background  3"); }},
        {"New Object", [](EditorTestApp&) {}, [](EditorTestApp& a) { a.key(SDLK_n); }},
        {"Delete Object", [](EditorTestApp&) {},
         [](EditorTestApp& a) {
             // The delete dialog is opened directly for the chest, and the step counts only once
             // DELETE is clicked.
             a.act([](EditorTestApp&) { Interface::beginDeleteObject(named("chest")); }).click("DELETE");
         }},
        {"Move Walkbox Point", walkboxMode, [](EditorTestApp& a) { a.dragRoom(P(30, 10), P(33, 12)); }},
        {"Insert Walkbox Point", walkboxMode,
         [](EditorTestApp& a) { a.moveToRoom(P(16, 11)).clickHere(SDL_BUTTON_RIGHT); }},
        {"Delete Walkbox Point", walkboxMode,
         [](EditorTestApp& a) { a.moveToRoom(P(30, 3)).clickHere(SDL_BUTTON_RIGHT); }},
        {"New Walkbox", walkboxMode,
         [](EditorTestApp& a) {
             // Shift+W while in walkbox mode, with Shift held around the key as in the object
             // move.
             a.keyDown(SDLK_LSHIFT, KMOD_LSHIFT).key(SDLK_w, KMOD_LSHIFT).keyUp(SDLK_LSHIFT);
         }},
        {"Rename Walkbox", walkboxWindow,
         [](EditorTestApp& a) {
             // The trailing frame lets the Return in the rename popup take effect before the row's
             // checks run.
             a.click("floor", SDL_BUTTON_RIGHT)
                 .click("Rename...")
                 .waitForItem("##walkbox_name")
                 .type("quay")
                 .key(SDLK_RETURN)
                 .frames(1);
         }},
        {"Delete Walkbox", walkboxWindow,
         [](EditorTestApp& a) { a.click("dock", SDL_BUTTON_RIGHT).click("Delete").frames(1); }},
        {"Move Room Bounds Corner", [](EditorTestApp& a) { a.click("Edit").click(" Edit Room Bounds..."); },
         [](EditorTestApp& a) { a.dragRoom(P(60, 36), P(57, 33)); }},
        {"New Animation", animations,
         [](EditorTestApp& a) {
             // Types the new animation's name into the popup and confirms it with Return.
             a.click("New...").waitForItem("##new_anim_name").type("jump").key(SDLK_RETURN).frames(1);
         }},
        {"Rename Animation", animations,
         [](EditorTestApp& a) {
             // Right-click on the still animation opens its menu, then the new name is typed and
             // confirmed.
             a.click("still", SDL_BUTTON_RIGHT).click("##anim_rename").type("x").key(SDLK_RETURN).frames(1);
         }},
        {"Delete Animation", animations,
         [](EditorTestApp& a) { a.click("still", SDL_BUTTON_RIGHT).click("Delete animation!").frames(1); }},
        {"Add Frame", animations,
         [](EditorTestApp& a) { a.click("wave").waitForItem("a1##wave/0").dragItem("null", "a1##wave/0"); }},
        {"Move Frame", animations,
         [](EditorTestApp& a) {
             // Dragging the second frame of wave onto the first swaps their order; the wait
             // ensures the frame list is shown first.
             a.click("wave").waitForItem("a2##wave/1").dragItem("a2##wave/1", "a1##wave/0");
         }},
        {"Delete Frame", animations,
         [](EditorTestApp& a) {
             // Deletes a2 from wave through the frame's right-click menu.
             a.click("wave")
                 .waitForItem("a2##wave/1")
                 .click("a2##wave/1", SDL_BUTTON_RIGHT)
                 .click("Delete frame!")
                 .frames(1);
         }},
        {"Change Loop", animations, [](EditorTestApp& a) { a.click("wave").click("loop"); }},
        {"Change Frame Rate", animations,
         [](EditorTestApp& a) { a.click("wave").click("fps").type("12").key(SDLK_RETURN).frames(1); }},
    };
    // The rows include "Move Object" twice, once by shift-drag and once by arrow key, which is why
    // test names also carry the row index.
    return rows;
}

// Each edit done, undone and redone from the Edit menu, then undone with the keys.
class EditorUndoEach : public EditorUndo, public ::testing::WithParamInterface<size_t> {};

// A fresh app and room for each row, so every row starts from an empty history and an unchanged
// room.
TEST_P(EditorUndoEach, IsOneStepThatUndoesToTheStateBeforeAndRedoesToTheStateAfter) {
    // GetParam is an index into editRows; the Range below covers every row.
    const EditRow& row = editRows()[GetParam()];
    {
        // Scoped to this block, so the app is destroyed before the test ends.
        EditorTestApp app;
        // Shared pointers keep the snapshots alive for the queued checks, which run only inside
        // app.run.
        auto before = std::make_shared<std::string>(), after = std::make_shared<std::string>();
        // One frame first, so the room is loaded before prepare acts on it.
        app.frames(1);
        // Setup only: the check below requires zero steps and a clean room afterwards.
        row.prepare(app);
        // The frame lets the preparation settle before the before snapshot is taken.
        app.frames(1).act([before](EditorTestApp& a) {
            *before = roomState(a);
            // Preparing must leave the room clean.
            EXPECT_FALSE(a.scene()->dirty());
            EXPECT_EQ(a.scene()->history.count(), 0) << "preparing is no edit";
        });
        // Queues the row's edit, which the next check expects to leave exactly one step.
        row.edit(app);
        // Records the state after, then undoes and redoes from the Edit menu, comparing each
        // result with the matching snapshot.
        app.frames(1)
            .act([&row, before, after](EditorTestApp& a) {
                *after = roomState(a);
                // An edit that changed nothing would make the undo and redo comparisons prove
                // nothing.
                EXPECT_NE(*after, *before) << "the edit changed the room";
                EXPECT_TRUE(a.scene()->dirty());
                EXPECT_EQ(a.scene()->history.count(), 1) << "one step";
                EXPECT_EQ(a.scene()->history.undoName(), row.what);
            })
            .click("Edit")
            .click(std::string(" Undo ") + row.what)
            .frames(1)
            .act([before](EditorTestApp& a) {
                // Undo must restore the whole room exactly, walkbox count and drawing order
                // included.
                EXPECT_EQ(roomState(a), *before);
                // The room was clean when opened, so undoing its only step clears dirty again.
                EXPECT_FALSE(a.scene()->dirty()) << "back at the state opened";
            })
            .click("Edit")
            .click(std::string(" Redo ") + row.what)
            .frames(1)
            .act([after](EditorTestApp& a) {
                // Redo must give back exactly the state after the edit.
                EXPECT_EQ(roomState(a), *after);
                // Redone past the opened state, the room is dirty again.
                EXPECT_TRUE(a.scene()->dirty());
            });
        // The keys take the same step back again.
        ctrlKey(app, SDLK_z).frames(1).act([before](EditorTestApp& a) { EXPECT_EQ(roomState(a), *before); });
        // Runs the whole queued script on the fixture; zero means the run succeeded, and
        // scriptEnded shows every step was reached.
        ASSERT_EQ(app.run({room}), 0);
        // Fails if the run ended before every queued step had played.
        EXPECT_TRUE(app.scriptEnded);
    }
}

// Range covers every row index; editRows() is built here, when the suite is instantiated.
INSTANTIATE_TEST_SUITE_P(EveryKindOfEdit, EditorUndoEach, ::testing::Range<size_t>(0, editRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // The index prefix keeps the two "Move Object" rows apart, for
                             // example 0_MoveObject and 6_MoveObject.
                             std::string name = std::to_string(info.param) + "_";
                             // Keeps only letters and digits, since gtest names allow no spaces;
                             // row 3 gives "3_MoveHotspotCorner".
                             for (const char* c = editRows()[info.param].what; *c; c++)
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             // Returns the built name for gtest to use.
                             return name;
                         });

// >>the Edit menu

TEST_F(EditorUndo, TheEditMenuNamesTheStepsAndGreysWhatThereIsNone) {
    // Checks the item labels, greying and whether the menu stays open with an empty history, then
    // after one step, then after undoing it.
    EditorTestApp app;
    // With no steps, plain " Undo" and " Redo" items exist; the second click on Edit closes the
    // menu.
    app.frames(1)
        .act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); })
        .click("Edit")
        .waitForItem(" Undo")
        .act([](EditorTestApp& a) { EXPECT_TRUE(a.hasItem(" Redo")); })
        .click(" Undo")  // greyed: nothing happens and the menu stays open
        .act([](EditorTestApp& a) { EXPECT_TRUE(a.hasItem(" Redo")) << "still open"; })
        .click("Edit")
        // A click on the room away from every handle, as a person would to be sure the menu is gone.
        .moveToRoom(P(50, 36))
        .clickHere()
        .dragRoom(P(20, 10), P(25, 13))
        .act([](EditorTestApp& a) { ASSERT_EQ(a.scene()->history.count(), 1); })
        .click("Edit")
        .waitForItem(" Undo Move Use Position")
        .act([](EditorTestApp& a) { EXPECT_TRUE(a.hasItem(" Redo")); })
        .click(" Redo")
        .act([](EditorTestApp& a) {
            // The greyed Redo left the step position at 1, so redo did nothing.
            EXPECT_EQ(a.scene()->history.position(), 1) << "greyed redo does nothing";
            // The drag from (20,10) to (25,13) moved the use position by 5 in x, from 0 to 5.
            EXPECT_EQ(named("chest")->usepos.x, 5);
        })
        .click(" Undo Move Use Position")
        .frames(1)
        .act([](EditorTestApp& a) {
            // Clicking the named Undo item put the use position back to 0 and closed the menu.
            EXPECT_EQ(named("chest")->usepos.x, 0);
            // The menu closed after the undo, so the item is gone.
            EXPECT_FALSE(a.hasItem(" Undo Move Use Position")) << "the menu closed";
        })
        .click("Edit")
        .waitForItem(" Redo Move Use Position")
        .act([](EditorTestApp& a) { EXPECT_TRUE(a.hasItem(" Undo")); })
        .click("Edit");
    // Runs the queued menu script; the test passes only if the run returns zero and ends.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped before its last step.
    EXPECT_TRUE(app.scriptEnded);
}

// A name typed letter by letter continues one step, which keeps one before snapshot of the object
// however many letters it takes: a second snapshot would cost about as much as the whole step.
TEST_F(EditorUndo, ATypedNameIsOneStepWithOneSnapshotOfTheObject) {
    // Types one letter, records the history size, then ten more letters must grow it by under a
    // quarter of that size.
    EditorTestApp app;
    // Byte size of the history after the first letter, shared with the later check.
    auto oneLetter = std::make_shared<size_t>(0);
    // The click puts the cursor at the end of "chest", so letters are appended.
    app.frames(1)
        .act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); })
        .key(SDLK_e)
        .waitForItem("##object_name")
        .click("##object_name")
        .type("B")
        .frames(1)
        .act([oneLetter](EditorTestApp& a) {
            // The check stops here if the first letter did not make exactly one step.
            ASSERT_EQ(a.scene()->history.count(), 1);
            *oneLetter = a.scene()->history.bytes();
        })
        .type("oxwoodcase")
        .frames(1)
        .act([oneLetter](EditorTestApp& a) {
            // The click in the field put the cursor at the end of "chest", so the eleven letters
            // were appended after it.
            EXPECT_NE(named("chestBoxwoodcase"), nullptr);
            // All eleven letters still form a single Rename Object step.
            EXPECT_EQ(a.scene()->history.count(), 1) << "one step for the whole name";
            // Example: with 400 bytes after one letter, the ten further letters must add fewer
            // than 100.
            EXPECT_LT(a.scene()->history.bytes() - *oneLetter, *oneLetter / 4)
                << "ten more letters grew the step by " << a.scene()->history.bytes() - *oneLetter
                << " bytes from " << *oneLetter;
        });
    // From the menu: the keys belong to the field while it has the focus.
    app.click("Edit").click(" Undo Rename Object").frames(1).act([](EditorTestApp&) {
        // A single undo restores the name to "chest".
        EXPECT_NE(named("chest"), nullptr) << "the name as it was before the first letter";
    });
    // Runs the typing script; zero and scriptEnded mean every check was reached.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script did not reach its end.
    EXPECT_TRUE(app.scriptEnded);
}

// >>the saved state

TEST_F(EditorUndo, UndoingBackToTheSavedStateClearsTheDirtyFlagAndRedoingPastItSetsIt) {
    // Saves after one nudge and walks undo and redo around that save, checking dirty and the
    // chest's x at each stop.
    EditorTestApp app;
    // Makes a check that the dirty flag equals expected, labelled with what.
    auto dirty = [](bool expected, const char* what) {
        return [=](EditorTestApp& a) { EXPECT_EQ(a.scene()->dirty(), expected) << what; };
    };
    // Every nudge below acts on the chest, which starts at x 20.
    app.frames(1).act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); });
    // Shift+Right moves the chest one pixel: x goes from 20 to 21.
    app.key(SDLK_RIGHT, KMOD_LSHIFT).act(dirty(true, "after the first nudge"));
    // Ctrl+S saves with x at 21, which becomes the clean state.
    ctrlKey(app, SDLK_s).act(dirty(false, "saved"));
    // A second nudge takes x to 22, past the saved state.
    app.key(SDLK_RIGHT, KMOD_LSHIFT).act(dirty(true, "after the second nudge"));
    // Undo returns to x 21, the state saved, so dirty clears.
    ctrlKey(app, SDLK_z).act([](EditorTestApp& a) {
        // Reaching the saved state by undo must clear dirty.
        EXPECT_FALSE(a.scene()->dirty()) << "back at the saved state";
        // Back at the saved x of 21.
        EXPECT_EQ(named("chest")->pos.x, 21);
    });
    // One more undo, to x 20, goes before the saved state and sets dirty again.
    ctrlKey(app, SDLK_z).act([](EditorTestApp& a) {
        // Before the save, the room is dirty again.
        EXPECT_TRUE(a.scene()->dirty()) << "before the saved state";
        // At the state opened, x 20, older than the save.
        EXPECT_EQ(named("chest")->pos.x, 20);
    });
    // Ctrl+Shift+Z redoes to x 21, the saved state, so clean.
    ctrlKey(app, SDLK_z, true).act(dirty(false, "redone to the saved state"));
    // Redoing to x 22 passes the save.
    ctrlKey(app, SDLK_z, true).act([](EditorTestApp& a) {
        // Redone past the save, the room is dirty again.
        EXPECT_TRUE(a.scene()->dirty()) << "past the saved state";
        // The second nudge redone, x back at 22.
        EXPECT_EQ(named("chest")->pos.x, 22);
    });
    // Undo to the saved state, then a new edit: the saved state's own future is gone, but the
    // state itself is still one undo away.
    ctrlKey(app, SDLK_z).key(SDLK_UP, KMOD_LCTRL).act(dirty(true, "a new edit"));
    // Undoing the turn lands on the saved state again.
    ctrlKey(app, SDLK_z).act(dirty(false, "the saved state again"));
    // Runs the saved-state script; success is a zero result and a finished script.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped early.
    EXPECT_TRUE(app.scriptEnded);
}

// Saves while a use-position drag is still held and checks that the file matches the editor
// whenever the room is clean.
TEST_F(EditorUndo, ASaveInTheMiddleOfADragEndsTheDragSoThatCleanAlwaysMeansSaved) {
    // Whenever the room is not marked unsaved, the file holds what the editor shows.
    auto cleanMeansSaved = [this](const char* when) {
        // The check is skipped while the room is dirty, since then the file may differ.
        return [this, when](EditorTestApp& a) {
            // A dirty room may differ from the file, so only clean states are compared.
            if (!a.scene()->dirty()) {
                // The file must hold exactly the text the editor would save.
                EXPECT_EQ(readFile(room), str(a.scene()->documentText())) << when;
            }
        };
    };
    // Holds a use-position drag open across a Ctrl+S, then releases it farther on.
    EditorTestApp app;
    // The chest is selected so its use-position handle can be pressed.
    app.frames(1).act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); });
    // The mouse is held down on the use position at (20,10) and moved to (23,12) without release.
    app.moveToRoom(P(20, 10)).press().moveToRoom(P(23, 12)).frames(1);
    // The save ends the drag there, so the file holds usepos (3,-8): (0,-10) plus the move (3,2).
    ctrlKey(app, SDLK_s).act([this](EditorTestApp& a) {
        // The save marks the room clean.
        EXPECT_FALSE(a.scene()->dirty());
        // The saved text must hold the use position at the moment of the save.
        EXPECT_NE(readFile(room).find("usepos: (3,-8)"), std::string::npos) << readFile(room);
    });
    // Moving to (26,14) and releasing must not silently change a room that still reads clean.
    app.moveToRoom(P(26, 14)).frames(1).release().frames(1).act(cleanMeansSaved("after the release"));
    // A nudge after the release makes the room dirty.
    app.key(SDLK_RIGHT, KMOD_LSHIFT).act([](EditorTestApp& a) { EXPECT_TRUE(a.scene()->dirty()); });
    // Undo back to the save must give a clean room whose file still matches.
    ctrlKey(app, SDLK_z).act(cleanMeansSaved("undone to the save")).act([](EditorTestApp& a) {
        // Undoing the nudge returns to the saved state.
        EXPECT_FALSE(a.scene()->dirty());
    });
    // Runs the save-during-drag script and requires it to finish.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script did not reach its end.
    EXPECT_TRUE(app.scriptEnded);
}

// Each edit below ends where it started, so it must leave no step and no dirty flag.
TEST_F(EditorUndo, EditsThatEndWhereTheyBeganLeaveACleanRoomClean) {
    // Covers a trembling click, a drag away and back, and a letter typed then erased.
    EditorTestApp app;
    // Makes a check that the room is clean and its history holds no steps.
    auto clean = [](const char* what) {
        // Checks dirty and the step count together.
        return [what](EditorTestApp& a) {
            // An edit that ends where it began must not mark the room unsaved.
            EXPECT_FALSE(a.scene()->dirty()) << what;
            // Nor may it leave a step in the history.
            EXPECT_EQ(a.scene()->history.count(), 0) << what;
        };
    };
    // The chest is selected so its handles and property window can be used.
    app.frames(1).act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); });
    // A handle pressed and let go with the mouse trembling inside one room pixel.
    app.moveToRoom(P(20, 10)).press().moveBy(1, 0).frames(1).moveBy(-1, 1).frames(1).release().frames(1);
    // A trembling click leaves no step.
    app.act(clean("a handle clicked"));
    // Dragged away and back.
    app.moveToRoom(P(20, 10)).press().moveToRoom(P(26, 14)).frames(1).moveToRoom(P(20, 10)).frames(1);
    // While held away the room is dirty; after the release back at the start, no step remains.
    app.act([](EditorTestApp& a) { EXPECT_TRUE(a.scene()->dirty()) << "while away"; })
        .release()
        .frames(1)
        .act(clean("dragged back"));
    // A name typed and typed away again, letter by letter.
    app.key(SDLK_e).waitForItem("##object_name").click("##object_name").type("x").frames(1);
    // The typed x was appended, giving "chestx".
    app.act([](EditorTestApp&) { EXPECT_NE(named("chestx"), nullptr); })
        .key(SDLK_BACKSPACE)
        .frames(1)
        .act([](EditorTestApp&) { EXPECT_NE(named("chest"), nullptr); })
        .act(clean("a name typed back"));
    // Runs the script of edits that end where they began.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped early.
    EXPECT_TRUE(app.scriptEnded);
}

// Drags the chest's hotspot, presses N mid-drag, then moves on and releases.
TEST_F(EditorUndo, ANewObjectMadeDuringADragEndsTheDragFirst) {
    // The new object is selected at once: the drag must not go on with it.
    EditorTestApp app;
    // The chest is selected so its hotspot can be dragged.
    app.frames(1).act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); });
    // The drag from (20,20) to (23,21) moves the hotspot by (3,1) before N makes the new object.
    app.moveToRoom(P(20, 20)).press().moveToRoom(P(23, 21)).frames(1).key(SDLK_n).frames(1);
    // The later move to (30,28) and the release must change neither object.
    app.moveToRoom(P(30, 28)).frames(1).release().frames(1).act([](EditorTestApp& a) {
        // (-4,-4) plus (3,1) gives (-1,-3): only the part before N moved the chest's hotspot.
        EXPECT_EQ(named("chest")->hotspotMin, (KuPoint{-1, -3}));
        // The new object is the last one in the scene's object list.
        Object* made = a.scene()->objects->objectAtIndex(a.scene()->objects->count() - 1);
        // The made object carries the name newObject.
        EXPECT_EQ(str(made->name), "newObject");
        // The new object's hotspot still starts at (-20,-20), so the drag did not carry on with
        // it.
        EXPECT_EQ(made->hotspotMin, (KuPoint{-20, -20}));
        // Two steps: the ended hotspot drag and the new object.
        EXPECT_EQ(a.scene()->history.count(), 2);
        // The newest step is the new object.
        EXPECT_EQ(a.scene()->history.undoName(), "New Object");
    });
    // Runs the script and requires it to finish.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped early.
    EXPECT_TRUE(app.scriptEnded);
}

// Gives the dock walkbox a number for a name, then drags one of its points and undoes and redoes.
TEST_F(EditorUndo, UndoingAWalkboxEditKeepsANameThatIsNotText) {
    // Copies the fixture so its dock name can be replaced.
    std::string text = kRoom;
    // The 12 characters of name: "dock" become name: 7, so dock's name is a number.
    text.replace(text.find("name: \"dock\""), 12, "name: 7");
    // Writes the changed fixture over the room path for this test.
    room = writeFixtureProject(text);
    // Edits a walkbox whose name is the number 7.
    EditorTestApp app;
    // The snapshot taken before the walkbox edit.
    auto before = std::make_shared<std::string>();
    // Snapshot first, then W enters walkbox mode.
    app.frames(1).act([before](EditorTestApp& a) { *before = roomState(a); }).key(SDLK_w);
    // (60,10) is a corner of dock; dragging it to (57,12) makes the edit.
    app.dragRoom(P(60, 10), P(57, 12)).act([](EditorTestApp& a) { EXPECT_TRUE(a.scene()->dirty()); });
    // Undo must restore the text exactly, with the name still written as the number 7.
    ctrlKey(app, SDLK_z).frames(1).act([before](EditorTestApp& a) {
        // Undo restores the room exactly, numeric name included.
        EXPECT_EQ(roomState(a), *before);
        // The name is still written as the number 7.
        EXPECT_NE(roomState(a).find("name: 7"), std::string::npos) << roomState(a);
    });
    // Redo must keep the name as the number 7 too.
    ctrlKey(app, SDLK_z, true).frames(1).act([](EditorTestApp& a) {
        // After redo the name is still the number 7.
        EXPECT_NE(roomState(a).find("name: 7"), std::string::npos) << "redone: " << roomState(a);
    });
    // Runs the script on the changed fixture.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped early.
    EXPECT_TRUE(app.scriptEnded);
}

// >>redo steps and the cap

TEST_F(EditorUndo, ANewEditAfterUndoDiscardsTheStepsThatCouldBeRedone) {
    // Makes three nudges, undoes two, then turns the chest as a new edit.
    EditorTestApp app;
    // The nudges and turn act on the chest.
    app.frames(1).act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); });
    // Three nudges take x from 20 to 23, one step each.
    for (int i = 0; i < 3; i++)
        app.key(SDLK_RIGHT, KMOD_LSHIFT);
    // Two undos bring x back to 21 with two steps still redoable.
    ctrlKey(app, SDLK_z);
    // Second undo: x back at 21.
    ctrlKey(app, SDLK_z).act([](EditorTestApp& a) {
        // One nudge kept after the two undos.
        EXPECT_EQ(named("chest")->pos.x, 21);
        // The two undone nudges are still redoable.
        EXPECT_TRUE(a.scene()->history.canRedo());
        // Undone steps still count in the history.
        EXPECT_EQ(a.scene()->history.count(), 3);
    });
    // The turn replaces both redoable nudges: one nudge plus the turn is 2 steps.
    app.key(SDLK_UP, KMOD_LCTRL).act([](EditorTestApp& a) {
        // The two undone nudges were dropped.
        EXPECT_EQ(a.scene()->history.count(), 2);
        // Nothing remains to redo.
        EXPECT_FALSE(a.scene()->history.canRedo());
        // The turn is the newest step.
        EXPECT_EQ(a.scene()->history.undoName(), "Turn Object");
    });
    // Redo has nothing left, so x stays 21 and the turn remains.
    ctrlKey(app, SDLK_z, true).act([](EditorTestApp&) {
        // The redo left x at 21.
        EXPECT_EQ(named("chest")->pos.x, 21) << "nothing to redo";
        // The turn set the direction to back.
        EXPECT_EQ(named("chest")->usedir, kObjectDirBack);
    });
    // Two undos remove the turn, then the first nudge.
    ctrlKey(app, SDLK_z);
    // Second undo: both steps undone.
    ctrlKey(app, SDLK_z).act([](EditorTestApp&) {
        // The first nudge undone, x back to 20.
        EXPECT_EQ(named("chest")->pos.x, 20);
        // The turn undone, direction back to the fixture's DIR_LEFT.
        EXPECT_EQ(named("chest")->usedir, kObjectDirLeft);
    });
    // Runs the script and requires it to finish.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped early.
    EXPECT_TRUE(app.scriptEnded);
}

// Measures one nudge's size and shrinks the cap to fit only three such steps.
TEST_F(EditorUndo, TheMemoryCapDropsTheOldestStepsFirst) {
    // Sets a small cap and overfills it with nudges.
    EditorTestApp app;
    // Byte size of a single nudge step.
    auto oneStep = std::make_shared<size_t>(0);
    // The cap starts at its default before any change.
    app.frames(1)
        .act([](EditorTestApp& a) {
            // A fresh room's history uses the default cap.
            EXPECT_EQ(a.scene()->history.cap(), kEditHistoryDefaultCap);
            // The nudges act on the chest.
            a.scene()->selectObject(named("chest"), false);
        })
        .key(SDLK_RIGHT, KMOD_LSHIFT)
        .act([oneStep](EditorTestApp& a) {
            *oneStep = a.scene()->history.bytes();
            // Stops here if a step costs no bytes, since the cap below would then be zero.
            ASSERT_GT(*oneStep, 0u);
            // Room for three nudges of the chest, not four.
            a.scene()->history.cap(*oneStep * 3 + *oneStep / 2);
        });
    // Five more nudges take x from 21 to 26, six steps in all, of which only three fit.
    for (int i = 0; i < 5; i++)
        app.key(SDLK_RIGHT, KMOD_LSHIFT);
    // Checks x, the number of steps kept and their total size against the cap.
    app.act([oneStep](EditorTestApp& a) {
        // Six nudges in all from x 20.
        EXPECT_EQ(named("chest")->pos.x, 26);
        // Only the three newest nudges fit under the cap.
        EXPECT_EQ(a.scene()->history.count(), 3);
        // The history never holds more bytes than the cap.
        EXPECT_LE(a.scene()->history.bytes(), a.scene()->history.cap());
    });
    // Five undos, but only three steps remain to undo.
    for (int i = 0; i < 5; i++)
        ctrlKey(app, SDLK_z);
    // Three undos from x 26 give 23; the older nudges, 21 to 23, cannot be undone.
    app.act([](EditorTestApp& a) {
        // Three steps undone.
        EXPECT_EQ(named("chest")->pos.x, 23) << "the three newest nudges undone, the older ones kept";
        // The oldest steps were dropped, so nothing is left to undo.
        EXPECT_FALSE(a.scene()->history.canUndo());
        // The opened state was dropped, so the room cannot be clean again.
        EXPECT_TRUE(a.scene()->dirty()) << "the state opened is no longer in the history";
    });
    // One redo, x 23 to 24.
    ctrlKey(app, SDLK_z, true).act([](EditorTestApp&) { EXPECT_EQ(named("chest")->pos.x, 24); });
    // Runs the cap script and requires it to finish.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped early.
    EXPECT_TRUE(app.scriptEnded);
}

// >>another room

TEST_F(EditorUndo, OpeningAnotherRoomStartsAFreshHistory) {
    // The second room is a copy of the same fixture at another path.
    std::string other = folder.write("Tansy/other.tansy", kRoom);
    // Opens the second room while the first still has a redo step.
    EditorTestApp app;
    // The nudges act on the first room's chest.
    app.frames(1).act([](EditorTestApp& a) { a.scene()->selectObject(named("chest"), false); });
    // Two nudges take the chest to x 22; one undo brings it back to 21 with a redo step left.
    app.key(SDLK_RIGHT, KMOD_LSHIFT).key(SDLK_RIGHT, KMOD_LSHIFT);
    // Two steps kept, one of them redoable.
    ctrlKey(app, SDLK_z).act([](EditorTestApp& a) {
        // Both nudges remain in the history.
        EXPECT_EQ(a.scene()->history.count(), 2);
        // The undone nudge can still be redone.
        EXPECT_TRUE(a.scene()->history.canRedo());
    });
    // Saves the first room with the chest at x 21 before the other room is opened.
    ctrlKey(app, SDLK_s);
    // Dropping the file opens the other room; waitFor holds the script until the scene's room path
    // equals it.
    app.dropFile(other)
        .waitFor("the other room",
                 [other](EditorTestApp& a) {
                     // Checks the scene and its path exist before comparing, since they may be
                     // missing while the room loads.
                     return a.scene() && a.scene()->roomPath && str(a.scene()->roomPath) == other;
                 })
        .act([](EditorTestApp& a) {
            // The other room's history holds no steps.
            EXPECT_EQ(a.scene()->history.count(), 0);
            // Nothing of the first room can be undone.
            EXPECT_FALSE(a.scene()->history.canUndo());
            // Nor redone.
            EXPECT_FALSE(a.scene()->history.canRedo());
            // Selects the other room's chest for the undo below.
            a.scene()->selectObject(named("chest"), false);
        });
    // Undo in the new room has nothing to act on, so its chest stays at 20 and the room stays
    // clean.
    ctrlKey(app, SDLK_z).act([](EditorTestApp& a) {
        // The undo found no history, so x stays at 20.
        EXPECT_EQ(named("chest")->pos.x, 20) << "nothing of the first room's history";
        // The room stays clean.
        EXPECT_FALSE(a.scene()->dirty());
    });
    // Runs with the first room, which the drop replaces.
    ASSERT_EQ(app.run({room}), 0);
    // Fails if the script stopped early.
    EXPECT_TRUE(app.scriptEnded);
    // The first room's file keeps the saved x of 21.
    EXPECT_NE(readFile(room).find("pos: (21,20)"), std::string::npos) << readFile(room);
}

}  // namespace
