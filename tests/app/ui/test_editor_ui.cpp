// The editor's menus, windows and dialogs used the way a person uses them: clicks and keys sent as
// SDL events at the items found by their labels, through the editor's own main loop, with the
// document, the script and the preferences checked on disk.
#include <sys/stat.h>

#include <filesystem>

#include "ChildProcess.h"
#include "EditorDriver.h"
#include "KuFile.h"
#include "KuGraphics.h"
#include "KuLog.h"
#include "KuUserPrefs.h"
#include "Object.h"

namespace {

// Fixture room used by every test here. Its two layers sit at zsort 3 and -5. It has five objects,
// which later counts rely on. The anchor sits on layer -5, the number the Layer combo tests read
// back. ropeEnd is a prop and post a spot. The flag has a three-frame "wave" and a one-frame
// "still" animation. The second walkbox has no name, so the walkbox window lists it as "unnamed".
const char* const kRoom = R"room(sheet: "Room"
background: "background"
room_scale: 3
layers: [
    { name: "sky", zsort: 3, parallax: (0.25,1) }
    { name: "front", zsort: -5 }
]
objects: [
    { name: "dockRope", image: "box", pos: (20,20), zsort: 20, hotspot: ((-4,-4),(4,4)), usepos: (0,-6) }
    { name: "ropeEnd", prop: 1, pos: (30,20), zsort: 20 }
    { name: "anchor", pos: (40,20), hotspot: ((-3,-3),(3,3)), layer: -5 }
    { name: "post", spot: 1, pos: (50,10) }
    { name: "flag", pos: (12,30), animations: [ { name: "wave", frames: ["a1", "a2", "box"] } { name: "still", frames: ["a2"] } ] }
]
walkboxes: [
    { name: "floor", polygon: "(2,2);(30,2);(30,10);(2,10)" }
    { polygon: "(34,2);(60,2);(60,10);(34,10)" }
]
)room";

// Each test gets a fresh project holding kRoom. `original` lets a test prove that a flow which
// should not save left the room file byte for byte as it was.
class EditorWindows : public EditorTest {
protected:
    void SetUp() override {
        // The base setup runs first; the room is written only after it.
        EditorTest::SetUp();
        room = writeFixtureProject(kRoom);
        // Read back from disk rather than copied from kRoom, so the comparisons match whatever
        // bytes the file really holds.
        original = readFile(room);
    }
    // Tests that write a variant of kRoom reassign `room` to the new file. `original` still holds
    // the first file's text.
    std::string room, original;
};

// The menu bar's colour at a point of it that shows no text.
Pixel barPixel(EditorTestApp& a) {
    return a.pixel(700, 8);
}

// Save does nothing while the document is clean. Marking the document dirty tints the menu bar,
// and a real save writes the file and brings the bar's colour back.
TEST_F(EditorWindows, SaveIsGreyedWhileCleanAndTheBarTurnsWhenDirty) {
    EditorTestApp app;
    // A shared_ptr is captured by value so that later steps see the colour the first step sampled.
    auto clean = std::make_shared<Pixel>();
    // The chained calls only queue steps. They run in this order inside app.run below, one after
    // another through the editor's loop.
    app.frames(2)
        .act([clean](EditorTestApp& a) { *clean = barPixel(a); })
        .click("File")
        .click("Save")
        .act([&](EditorTestApp& a) {
            // Equality with the text read in SetUp shows the greyed Save item wrote nothing.
            EXPECT_EQ(readFile(room), original) << "a clean document is not written";
            EXPECT_FALSE(a.scene()->dirty());
        })
        .click("File")  // closes the menu the greyed item left open
        .act([](EditorTestApp& a) {
            // The object is moved directly and the scene flagged dirty, without going through the
            // UI.
            named("dockRope")->pos = KuPoint{22, 21};
            a.scene()->dirty(true, false);
        })
        .frames(2)
        .act([clean](EditorTestApp& a) {
            // Sampled two frames after the change, so the tinted bar has been drawn.
            Pixel dirty = barPixel(a);
            // Half-transparent (255, 64, 0) over the room's top.
            EXPECT_GT(dirty[0], 120) << describePixel(dirty);
            EXPECT_GT(dirty[0], dirty[1] + 60) << describePixel(dirty);
            // The tinted colour must also fall outside samePixel's allowance of 20 from the clean
            // sample.
            EXPECT_FALSE(samePixel(dirty, *clean, 20))
                << describePixel(dirty) << " vs " << describePixel(*clean);
        })
        .click("File")
        .click("Save")
        .frames(2)
        .act([&](EditorTestApp& a) {
            EXPECT_FALSE(a.scene()->dirty());
            // The moved position (22,21) shows the second Save really wrote the document.
            EXPECT_NE(readFile(room).find("pos: (22,21)"), std::string::npos) << readFile(room);
            // Compared with the default allowance, the bar after saving matches the clean sample
            // again.
            EXPECT_TRUE(samePixel(barPixel(a), *clean)) << describePixel(barPixel(a));
        });
    // A zero return together with scriptEnded means every queued step ran before the editor
    // stopped.
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// The recent-rooms list comes from the preferences, opening one of its entries replaces the room,
// and the list is reordered.
TEST_F(EditorWindows, OpenRecentOpensTheChosenRoom) {
    std::string project = copySampleProject();
    std::string dock = project + "/Tansy/Harbour/Dock.tansy";
    std::string lighthouse = project + "/Tansy/Lighthouse.tansy";
    // Before start-up the list holds only the Dock room. The editor itself opens the Lighthouse
    // room given on its command line.
    KuArray<KuString*>* recent = KuArray<KuString*>::array();
    recent->addObject(S(dock));
    defaultPrefs->setStringArray("recentRooms", recent);
    // Synced before the app is built, so the editor sees the seeded list when it starts.
    defaultPrefs->sync();
    EditorTestApp app;
    app.frames(1)
        .act([&](EditorTestApp& a) { EXPECT_EQ(str(a.scene()->roomPath), lighthouse); })
        .click("File")
        .click("Open Recent")
        .click(dock)
        .frames(2)
        .act([&](EditorTestApp& a) {
            ASSERT_NE(a.scene(), nullptr);
            EXPECT_EQ(str(a.scene()->roomPath), dock);
            EXPECT_TRUE(a.scene()->isOpen());
            // Worked order: the seed was [dock], start-up opened lighthouse, and choosing dock
            // gives [dock, lighthouse]. Dock is first and is not repeated at index 1.
            EXPECT_EQ(str(static_cast<KuString*>(GameScene::recentRooms()->objectAtIndex(0))), dock);
            EXPECT_EQ(str(static_cast<KuString*>(GameScene::recentRooms()->objectAtIndex(1))), lighthouse);
            // The last-room preference follows the room that was just opened.
            EXPECT_EQ(str(defaultPrefs->getString("lastRoomFilename")), dock);
        });
    ASSERT_EQ(app.run({lighthouse}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// A dropped room replaces a clean document at once. While unsaved changes exist, the drop first
// asks, and Cancel and Discard! each have their own outcome.
TEST_F(EditorWindows, ADroppedRoomOpensAtOnceOrAfterTheDiscardQuestion) {
    std::string project = copySampleProject();
    std::string dock = project + "/Tansy/Harbour/Dock.tansy";
    // Kept so the end can show that discarding wrote nothing to the Dock room.
    std::string dockText = readFile(dock);
    EditorTestApp app;
    app.frames(1)
        .dropFile(dock)
        .frames(2)
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(str(a.scene()->roomPath), dock) << "a clean document is replaced at once";
            EXPECT_EQ(Interface::modalText(), nullptr) << str(Interface::modalText());
            // "crate" is looked up in the Dock room that has just opened. Nudging it by 5 and
            // flagging the scene dirty gives the next drop something to discard.
            Object::findObjectWithKey(S("crate"))->pos.x += 5;
            a.scene()->dirty(true, false);
        })
        .dropFile(room)
        .waitForItem(" Cancel ")
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(str(Interface::modalTitle()), "Warning!");
            EXPECT_EQ(str(Interface::modalText()), "Discard changes to '" + dock + "'?");
            // While the question is open, the old room stays loaded.
            EXPECT_EQ(str(a.scene()->roomPath), dock);
        })
        .click(" Cancel ")
        .frames(1)
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(str(a.scene()->roomPath), dock);
            // Cancel keeps the edits as well as the room.
            EXPECT_TRUE(a.scene()->dirty());
            EXPECT_EQ(Interface::modalText(), nullptr);
        })
        .dropFile(room)
        .click("Discard!")
        .frames(2)
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(str(a.scene()->roomPath), room);
            EXPECT_FALSE(a.scene()->dirty());
            // Equality with dockText proves the nudge was dropped and not saved on the way.
            EXPECT_EQ(readFile(dock), dockText) << "discarded changes are not written";
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Windows opened on one room, and a pending delete confirmation, must be gone once another room
// opens.
TEST_F(EditorWindows, ARoomOpenedOverTheToolWindowsLeavesNothingOfTheOneBefore) {
    // The windows, and a deletion still to be confirmed, belong to the room they were opened on.
    std::string other = folder.write("Tansy/other.tansy", kRoom);
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp&) {
            Interface::beginEditObject(named("anchor"));
            // Both tool windows are opened directly on objects of the first room.
            Interface::beginEditAnimation(named("flag"));
        })
        .waitForItem("##object_name")
        .dropFile(other)
        .frames(2)
        .act([other](EditorTestApp& a) {
            EXPECT_EQ(str(a.scene()->roomPath), other);
            // The properties and animation editors hold no object once the room changes.
            EXPECT_EQ(Interface::editPropertiesObject(), nullptr);
            EXPECT_EQ(Interface::editAnimationObject(), nullptr);
            EXPECT_FALSE(a.hasItem("##object_name"));
            EXPECT_FALSE(a.hasItem("Animation States"));
        })
        .act([](EditorTestApp&) { Interface::beginDeleteObject(named("anchor")); })
        .waitForItem("DELETE")
        .dropFile(room)
        .frames(2)
        .click("DELETE")
        .frames(1)
        .act([this](EditorTestApp& a) {
            EXPECT_EQ(str(a.scene()->roomPath), room);
            EXPECT_NE(named("anchor"), nullptr) << "the question was about the other room's anchor";
            // Five objects, no dirty flag and an empty history together show that nothing was
            // deleted or recorded for undo.
            EXPECT_EQ(a.scene()->objects->count(), 5);
            EXPECT_FALSE(a.scene()->dirty());
            EXPECT_EQ(a.scene()->history.count(), 0);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Started with no room argument: an "   OK   " message appears first. Then keys, a menu item and
// closing the window are tried against the empty scene.
TEST_F(EditorWindows, WithoutARoomNothingCanBeMadeAndQuittingAsksNothing) {
    EditorTestApp app;
    app.waitForItem("   OK   ")
        .click("   OK   ")
        .frames(1)
        .key(SDLK_n)
        .keyDown(SDLK_LSHIFT, KMOD_LSHIFT)
        .key(SDLK_w, KMOD_LSHIFT)
        .keyUp(SDLK_LSHIFT)
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_FALSE(a.scene()->isOpen());
            // After the n and Shift+W presses, the empty scene still has no objects and no
            // walkboxes.
            EXPECT_EQ(a.scene()->objects->count(), 0);
            EXPECT_EQ(a.scene()->walkBoxes.count(), 0);
            EXPECT_FALSE(a.scene()->dirty());
        })
        .click("Edit")
        .act([](EditorTestApp& a) { EXPECT_TRUE(a.hasItem(" New Object...")); })
        .click(" New Object...")
        .frames(1)
        .act([](EditorTestApp& a) { EXPECT_EQ(a.scene()->objects->count(), 0) << "greyed"; })
        .closeWindow()
        .frames(5)
        .act([](EditorTestApp&) { ADD_FAILURE() << "still running: " << str(Interface::modalText()); });
    ASSERT_EQ(app.run({}), 0);
    // False here confirms the run stopped before the last queued step.
    EXPECT_FALSE(app.scriptEnded);
}

// The error window comes up for a file that is not a room, and a room dropped while it shows does
// not open behind it.
TEST_F(EditorWindows, AfterTheErrorWindowADroppedRoomDoesNotOpenBehindIt) {
    // A JSON-style array is not a room document, so opening it reports an error.
    std::string broken = folder.write("Tansy/broken.tansy", "[1, 2, 3]");
    EditorTestApp app;
    app.frames(1)
        .dropFile(broken)
        .frames(2)
        .act([](EditorTestApp&) { ASSERT_NE(Interface::errorMessage(), nullptr); })
        .dropFile(room)
        .frames(2)
        .act([broken](EditorTestApp& a) {
            // The scene still names the broken file and is not open. The later drop was not acted
            // on.
            EXPECT_EQ(str(a.scene()->roomPath), broken);
            EXPECT_FALSE(a.scene()->isOpen());
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// The last step would fail if reached. Closing a clean window must end the run first, and the room
// file stays as it was.
TEST_F(EditorWindows, ClosingACleanWindowQuitsAtOnce) {
    EditorTestApp app;
    app.frames(1).closeWindow().frames(5).act([](EditorTestApp&) { ADD_FAILURE() << "still running"; });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_FALSE(app.scriptEnded);
    EXPECT_EQ(readFile(room), original);
}

// Run in a child process because Discard! ends the whole program. The child reports through
// printed lines, which the parent then searches in the child's output.
TEST_F(EditorWindows, ClosingWithUnsavedChangesAsksAndDiscardQuits) {
    ChildOutcome outcome = runInChild([&] {
        EditorTestApp app;
        app.frames(1)
            .act([](EditorTestApp& a) {
                named("dockRope")->pos.x = 33;
                a.scene()->dirty(true, false);
            })
            .closeWindow()
            .waitForItem("Discard!")
            .act([&](EditorTestApp& a) {
                // A wrong title or text is printed rather than asserted, so the parent can find it
                // in the captured output.
                if (str(Interface::modalTitle()) != "Quit!" ||
                    str(Interface::modalText()) != "Discard changes to '" + room + "'?")
                    printf("unexpected modal: %s / %s\n", str(Interface::modalTitle()).c_str(),
                           str(Interface::modalText()).c_str());
                if (!a.scene()) printf("the editor quit without asking\n");
            })
            .click(" Cancel ")
            .frames(2)
            .act([](EditorTestApp& a) {
                if (!a.scene() || !a.scene()->dirty()) printf("cancel lost the document\n");
                // Printed whenever this step is reached, so the parent can tell the Cancel step
                // ran.
                printf("cancel kept the editor\n");
            })
            .closeWindow()
            .click("Discard!")
            .frames(5)
            .act([](EditorTestApp&) { printf("still running after Discard!\n"); });
        app.run({room});
        // This line runs only if app.run returns. Its absence in the output shows that Discard!
        // exited the process from inside the loop.
        printf("the run returned\n");
    });
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("cancel kept the editor"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("unexpected modal"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("still running"), std::string::npos) << outcome.output;
    // With the exit code checked as 0 above, this shows the program ended cleanly from inside the
    // run.
    EXPECT_EQ(outcome.output.find("the run returned"), std::string::npos) << "Discard! quits the program";
    EXPECT_EQ(readFile(room), original) << "discarded changes are not written";
}

// An engine error ends the process with code 1, saves the unsaved room into a recovery folder, and
// says where in its alert.
TEST_F(EditorWindows, AnEngineErrorKeepsUnsavedChangesInARecoveryCopy) {
    std::string recovered = std::string(KuLibraryFolder()->c_str()) + "Recovered";
    // Emptied first, so the single copy counted below must come from this run.
    std::filesystem::remove_all(recovered);
    ChildOutcome outcome = runInChild([&] {
        EditorTestApp app;
        app.frames(1)
            .act([](EditorTestApp& a) {
                named("dockRope")->pos = KuPoint{31, 17};
                a.scene()->dirty(true, false);
                // Raised right after the edit. The step queued next must never run.
                KuError("The renderer lost its device.");
            })
            .act([](EditorTestApp&) { printf("still running after the error\n"); });
        app.run({room});
        printf("the run returned\n");
    });
    EXPECT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_EQ(outcome.output.find("still running"), std::string::npos) << outcome.output;
    // Only the recovery copy is written; the room file keeps its original text.
    EXPECT_EQ(readFile(room), original) << "the document itself is never written on the way out";

    std::vector<std::string> copies;
    std::error_code ec;
    // The error_code form leaves `copies` empty when the folder is missing. The size assertion
    // then reports the problem rather than throwing.
    for (const auto& entry : std::filesystem::directory_iterator(recovered, ec))
        copies.push_back(entry.path().string());
    ASSERT_EQ(copies.size(), 1u) << recovered << "\n" << outcome.output;
    // A zero rfind at position 0 means the file name starts with "room-".
    EXPECT_EQ(std::filesystem::path(copies[0]).filename().string().rfind("room-", 0), 0u) << copies[0];
    // The recovered text carries the unsaved position (31,17).
    EXPECT_NE(readFile(copies[0]).find("pos: (31,17)"), std::string::npos) << readFile(copies[0]);
    // The alert says what went wrong and where the work is.
    EXPECT_NE(outcome.output.find("alert: The renderer lost its device."), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("were saved to '" + copies[0] + "'"), std::string::npos) << outcome.output;
    std::filesystem::remove_all(recovered);
}

// The name field strips blanks while typing, refuses an empty name, and OK closes the properties
// window.
TEST_F(EditorWindows, NameFieldDropsBlanksAndAClearedFieldKeepsTheName) {
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp&) { Interface::showObjectList() = true; })
        .doubleClick("dockRope")
        .waitForItem("##object_name")
        .act([](EditorTestApp&) { EXPECT_EQ(Interface::editPropertiesObject(), named("dockRope")); })
        .click("##object_name")
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_a, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .type("quay rope")
        .frames(1)
        .act([](EditorTestApp& a) {
            // "quay rope" typed in comes out as "quayrope": the blank is dropped and the change
            // marks the document dirty.
            EXPECT_EQ(str(Interface::editPropertiesObject()->name), "quayrope");
            EXPECT_TRUE(a.scene()->dirty());
        })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_a, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .key(SDLK_BACKSPACE)
        .frames(1)
        .act([](EditorTestApp&) {
            // After select-all and Backspace the field is empty, yet the object keeps its last
            // name.
            EXPECT_EQ(str(Interface::editPropertiesObject()->name), "quayrope")
                << "an empty name is not taken";
        })
        .click("    OK    ")
        .act([](EditorTestApp&) {
            EXPECT_FALSE(Interface::objectPropertiesOpen());
            EXPECT_EQ(Interface::editPropertiesObject(), nullptr);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// The Objects window's filter matches names without regard to case. Opening the window is also
// stored in the preferences.
TEST_F(EditorWindows, TheFilterListsMatchingNamesWhateverTheirCase) {
    EditorTestApp app;
    app.frames(1)
        .click("View")
        .click(" Show Objects...")
        .waitForItem("Filter")
        .act([](EditorTestApp& a) {
            for (const char* name : {"dockRope", "ropeEnd", "anchor", "post", "flag"})
                EXPECT_TRUE(a.hasItem(name)) << name;
            // The window being shown is stored under "showObjects"; false is the fallback when the
            // key is absent.
            EXPECT_TRUE(defaultPrefs->getBool("showObjects", false));
        })
        .click("Filter")
        .type("ROPE")
        .frames(2)
        .act([](EditorTestApp& a) {
            EXPECT_TRUE(a.hasItem("dockRope"));
            EXPECT_TRUE(a.hasItem("ropeEnd"));
            EXPECT_FALSE(a.hasItem("anchor"));
            EXPECT_FALSE(a.hasItem("flag"));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// The prop, spot and trigger kinds exclude one another. An object made plain gets a 20 by 20
// hotspot around its position, and the direction buttons set its use directions.
TEST_F(EditorWindows, KindsExcludeEachOtherAndAPlainObjectGetsTheDefaultHotspot) {
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp&) { Interface::beginEditObject(named("ropeEnd")); })
        .click("Spot")
        .frames(1)
        .act([](EditorTestApp& a) {
            Object* o = named("ropeEnd");
            EXPECT_TRUE(o->spot);
            EXPECT_FALSE(o->prop);
            EXPECT_TRUE(a.scene()->dirty());
            // Turning the hotspot-less prop into a spot gives it no hotspot either.
            EXPECT_EQ(o->hotspotMax.x, 0) << "a prop has no hotspot";
        })
        .click("Spot")
        .frames(1)
        .act([](EditorTestApp&) {
            Object* o = named("ropeEnd");
            // A second click on Spot clears it, leaving no kind set at all.
            EXPECT_FALSE(o->spot || o->prop || o->trigger);
            // The default hotspot spans from (-10,-10) to (10,10).
            EXPECT_EQ(o->hotspotMin.x, -10);
            EXPECT_EQ(o->hotspotMin.y, -10);
            EXPECT_EQ(o->hotspotMax.x, 10);
            EXPECT_EQ(o->hotspotMax.y, 10);
        })
        .click("Left##dir1")
        .click("Secondary UsePos")
        .click("Back##dir2")
        .frames(1)
        .act([](EditorTestApp&) {
            Object* o = named("ropeEnd");
            EXPECT_EQ(o->usedir, kObjectDirLeft);
            EXPECT_TRUE(o->hasUsepos2);
            EXPECT_EQ(o->usedir2, kObjectDirBack);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Opens Object Properties for the anchor and checks what its Layer combo shows.
EditorTestApp& showAnchorsLayer(EditorTestApp& app, const std::string& shown) {
    // Only queues steps. The caller chains more and runs the app. The returned reference allows
    // `showAnchorsLayer(app, ...).click(...)`.
    return app.frames(1)
        .act([](EditorTestApp&) { Interface::beginEditObject(named("anchor")); })
        .waitForItem("Layer")
        .act([shown](EditorTestApp&) {
            // itemRect reports the drawn combo, and `shown` holds the text in its closed box.
            InterfaceItemRect combo;
            ASSERT_TRUE(Interface::itemRect("Layer", &combo));
            EXPECT_EQ(combo.shown, shown);
        });
}

// The anchor's layer -5 is shown as "Foreground -5", yet the open list never offers that slot.
// Choosing the room's sky layer sets it.
TEST_F(EditorWindows, TheLayerComboShowsForegroundMinus5ButNeverOffersIt) {
    EditorTestApp app;
    showAnchorsLayer(app, "Foreground -5")
        .click("Layer")
        .waitForItem("Background  3")
        .act([](EditorTestApp& a) {
            EXPECT_TRUE(a.hasItem("Background"));
            EXPECT_FALSE(a.hasItem("Foreground -5")) << "the nearest foreground slot is not offered";
            // Only layers the room declares are offered, and it has none at zsort 5.
            EXPECT_FALSE(a.hasItem("Background  5")) << "no such layer in this room";
        })
        .click("Background  3")
        .frames(1)
        .act([](EditorTestApp& a) {
            // Picking "Background  3" stores layer 3, the sky layer's zsort.
            EXPECT_EQ(named("anchor")->layer, 3);
            EXPECT_TRUE(a.scene()->dirty());
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Deleting from a row's context menu asks first. Cancel leaves the object and the dirty flag
// alone, and confirming removes the object, its row and the selection.
TEST_F(EditorWindows, DeleteAsksFirstAndCancelKeepsTheObject) {
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp&) { Interface::showObjectList() = true; })
        .click("dockRope", SDL_BUTTON_RIGHT)
        .click("Delete Object...")
        .waitForItem("DELETE")
        .act([](EditorTestApp&) {
            EXPECT_EQ(str(Interface::modalTitle()), "Delete?");
            EXPECT_EQ(str(Interface::modalText()), "Are you sure you want to delete dockRope?");
        })
        .click("Cancel")
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_NE(named("dockRope"), nullptr);
            EXPECT_EQ(a.scene()->objects->count(), 5);
            EXPECT_FALSE(a.scene()->dirty());
        })
        .click("dockRope", SDL_BUTTON_RIGHT)
        .click("Delete Object...")
        .click("DELETE")
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_EQ(named("dockRope"), nullptr);
            EXPECT_EQ(a.scene()->objects->count(), 4);
            // The deleted object's selection is cleared as well.
            EXPECT_EQ(a.scene()->selectedObject, nullptr);
            EXPECT_TRUE(a.scene()->dirty());
            EXPECT_FALSE(a.hasItem("dockRope"));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// The walkbox window renames, hides, empties and adds walkboxes without saving anything.
TEST_F(EditorWindows, WalkboxesAreRenamedHiddenAndDeletedFromTheirWindow) {
    EditorTestApp app;
    app.frames(1)
        .click("View")
        .click(" Show walkbox Info...")
        .waitForItem("floor")
        .act([](EditorTestApp& a) {
            EXPECT_TRUE(a.scene()->walkboxEditMode) << "showing the window edits walkboxes";
            // The second walkbox has no name, so its row shows "unnamed".
            EXPECT_TRUE(a.hasItem("unnamed"));
        })
        .click("floor", SDL_BUTTON_RIGHT)
        .click("Rename...")
        .waitForItem("##walkbox_name")
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_a, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .type("quay side")
        .key(SDLK_RETURN)
        .frames(1)
        .act([](EditorTestApp& a) {
            WalkBox* first = a.scene()->walkBoxes.walkBoxAtIndex(0);
            // The name "quay side" is stored as "quayside", with the blank dropped as in the
            // object name field.
            EXPECT_EQ(str(first->name()), "quayside");
            EXPECT_TRUE(a.scene()->dirty());
        })
        .click("##2")  // the second walkbox's visibility
        .frames(1)
        .act([](EditorTestApp& a) { EXPECT_FALSE(a.scene()->walkBoxes.walkBoxAtIndex(1)->visible); })
        .click("quayside", SDL_BUTTON_RIGHT)
        .click("Delete")
        .frames(1)
        .act([](EditorTestApp& a) {
            // Delete empties the first walkbox's polygon but keeps the walkbox. The count stays 2
            // and only its row vanishes.
            EXPECT_EQ(a.scene()->walkBoxes.walkBoxAtIndex(0)->polygon->count(), 0);
            EXPECT_FALSE(a.hasItem("quayside"));
            EXPECT_EQ(a.scene()->walkBoxes.count(), 2) << "an emptied walkbox stays listed until saved";
        })
        .click("New Walkbox")
        .frames(1)
        .act([](EditorTestApp& a) { EXPECT_EQ(a.scene()->walkBoxes.count(), 3); });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
    std::string saved = readFile(room);
    // Everything above only marked the scene dirty. The file on disk still equals the text read in
    // SetUp.
    EXPECT_EQ(saved, original) << "nothing was saved";
}

// While a text field has the focus, its keys do not reach the room. Clicking into the room hands
// the keys back.
TEST_F(EditorWindows, KeysTypedIntoAFieldDoNotReachTheRoom) {
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp&) { Interface::showObjectList() = true; })
        .click("Filter")
        .key(SDLK_w)
        .type("w")
        .key(SDLK_n)
        .type("n")
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_FALSE(a.scene()->walkboxEditMode);
            EXPECT_EQ(a.scene()->objects->count(), 5);
            // The room does not see w as held down while the field has it.
            EXPECT_FALSE(a.isKeyDown('w'));
        })
        .clickAt(640, 600)  // into the room: the field lets go
        .key(SDLK_w)
        .frames(1)
        .act([](EditorTestApp& a) {
            // The same w, now reaching the room, switches walkbox editing on.
            EXPECT_TRUE(a.scene()->walkboxEditMode) << "the room has the keys again";
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// A hidden window records no frames and starts recording again once shown.
TEST_F(EditorWindows, AHiddenWindowRecordsNoFrames) {
    EditorTestApp app;
    auto recorded = std::make_shared<uint32_t>(0);
    app.frames(2)
        .act([recorded](EditorTestApp& a) {
            *recorded = KuGraphics::SharedObject()->statistics.framesRecorded;
            EXPECT_GT(*recorded, 0u);
            SDL_HideWindow(a.windowHandle());
        })
        .frames(5)
        .act([recorded](EditorTestApp& a) {
            // One extra frame is allowed, for the frame under way when the window was hidden. Over
            // five loop turns the count may rise by at most 1.
            EXPECT_LE(KuGraphics::SharedObject()->statistics.framesRecorded, *recorded + 1);
            *recorded = KuGraphics::SharedObject()->statistics.framesRecorded;
            SDL_ShowWindow(a.windowHandle());
        })
        .frames(3)
        .act([recorded](EditorTestApp&) {
            // After showing the window again, three turns must record at least one new frame.
            EXPECT_GT(KuGraphics::SharedObject()->statistics.framesRecorded, *recorded);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Frames are reordered by dragging within an animation, copied between animations, taken from the
// frame list, and added to an empty new animation.
TEST_F(EditorWindows, AnimationFramesAreDraggedIntoPlaceAndAcrossAnimations) {
    EditorTestApp app;
    // The lambda reads the saved frame names of the named animation from the flag's dictionary, in
    // order. An unknown name gives an empty list.
    auto frames = [](const char* animation) {
        std::vector<std::string> names;
        KuArray<KuObject*>* list = named("flag")->dictionary->arrayForKey("animations");
        for (KuObject* entry : *list) {
            auto* a = static_cast<KuDictionary*>(entry);
            if (str(a->stringForKey("name")) != animation) continue;
            for (KuObject* f : *a->arrayForKey("frames"))
                names.push_back(str(static_cast<KuString*>(f)));
        }
        return names;
    };
    app.frames(1)
        .act([](EditorTestApp&) { Interface::showObjectList() = true; })
        .click("flag", SDL_BUTTON_RIGHT)
        .click("Edit Animations...")
        .waitForItem("null")
        .act([](EditorTestApp& a) {
            // The frame list starts with "null" and leaves out the room's background image.
            KuArray<KuString*>* names = Interface::frameNames();
            ASSERT_GT(names->count(), 0);
            EXPECT_EQ(str(names->objectAtIndex(0)), "null");
            for (KuString* n : *names)
                EXPECT_NE(str(n), "background");
            EXPECT_FALSE(a.hasItem("background"));
            EXPECT_TRUE(a.hasItem("a1"));
        })
        .click("wave")  // opens its frames
        .waitForItem("box##wave/2")
        .dragItem("box##wave/2", "a1##wave/0")
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(frames("wave"), (std::vector<std::string>{"box", "a1", "a2"}));
            EXPECT_TRUE(a.scene()->dirty());
        })
        .click("still")
        .waitForItem("a2##still/0")
        .dragItem("a1##wave/1", "a2##still/0")
        .act([&](EditorTestApp&) {
            EXPECT_EQ(frames("still"), (std::vector<std::string>{"a1", "a2"})) << "copied before the target";
            EXPECT_EQ(frames("wave"), (std::vector<std::string>{"box", "a1", "a2"})) << "the source keeps it";
        })
        .dragItem("null", "a2##still/1")
        .act([&](EditorTestApp&) {
            EXPECT_EQ(frames("still"), (std::vector<std::string>{"a1", "null", "a2"}));
        })
        .click("New...")
        .waitForItem("##new_anim_name")
        .type("jump")
        .key(SDLK_RETURN)
        .frames(1)
        .act([&](EditorTestApp&) { EXPECT_TRUE(frames("jump").empty()); })
        .click("jump")
        .frames(1)
        .dragItem("a2", "jump")
        .act([&](EditorTestApp&) {
            EXPECT_EQ(frames("jump"), (std::vector<std::string>{"a2"}))
                << "an empty open animation takes a frame";
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// A layer at the int maximum matches no slot. The combo shows empty text, and the stored layer is
// not changed.
TEST_F(EditorWindows, ALayerBeyondEverySlotShowsNoChoice) {
    std::string text = kRoom;
    // 9 is the length of "layer: -5", so exactly that text is replaced.
    text.replace(text.find("layer: -5"), 9, "layer: 2147483647");
    room = writeFixtureProject(text);
    EditorTestApp app;
    showAnchorsLayer(app, "").act([](EditorTestApp&) { EXPECT_EQ(named("anchor")->layer, 2147483647); });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// The name is none of the sheet's frames either: rebuilding the picture after the move leaves the
// flag without one, as opening does, and must not end the editor.
TEST_F(EditorWindows, AFrameMovesWithItsWholeNameHoweverLong) {
    // 300 characters, long enough to test that the frame moves with its whole name.
    const std::string longName(300, 'w');
    std::string text = kRoom;
    const std::string still = "{ name: \"still\", frames: [\"a2\"] }";
    // still's frames become [a2, long], with the long name at index 1.
    text.replace(text.find(still), still.size(),
                 "{ name: \"still\", frames: [\"a2\", \"" + longName + "\"] }");
    room = writeFixtureProject(text);
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp&) { Interface::beginEditAnimation(named("flag")); })
        .waitForItem("still")
        .click("still")
        .waitForItem(longName + "##still/1")
        .dragItem(longName + "##still/1", "a2##still/0")
        .act([longName](EditorTestApp&) {
            std::vector<std::string> names;
            for (KuObject* entry : *named("flag")->dictionary->arrayForKey("animations")) {
                auto* a = static_cast<KuDictionary*>(entry);
                if (str(a->stringForKey("name")) != "still") continue;
                for (KuObject* f : *a->arrayForKey("frames"))
                    names.push_back(str(static_cast<KuString*>(f)));
            }
            EXPECT_EQ(names, (std::vector<std::string>{longName, "a2"}));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Opening a frameless animation leaves the document unchanged. Delete removes the right-clicked
// animation even after its rename field was edited.
TEST_F(EditorWindows, OpeningAnAnimationChangesNothingAndDeleteTakesTheOneRightClicked) {
    std::string text = kRoom;
    const std::string still = "{ name: \"still\", frames: [\"a2\"] }";
    // "idle" is added after "still" with an fps but no frames list.
    text.replace(text.find(still), still.size(), still + " { name: \"idle\", fps: 2 }");
    room = writeFixtureProject(text);
    auto opened = std::make_shared<std::string>();
    // The lambda joins animation names in document order, each followed by one blank.
    auto names = []() {
        std::string listed;
        for (KuObject* entry : *named("flag")->dictionary->arrayForKey("animations"))
            listed += str(static_cast<KuDictionary*>(entry)->stringForKey("name")) + " ";
        return listed;
    };
    EditorTestApp app;
    app.frames(1)
        .act([opened](EditorTestApp& a) { *opened = str(a.scene()->documentText()); })
        .act([](EditorTestApp&) { Interface::beginEditAnimation(named("flag")); })
        .waitForItem("idle")
        .click("idle")  // an animation without frames, opened
        .frames(2)
        .act([opened](EditorTestApp& a) {
            EXPECT_FALSE(a.scene()->dirty());
            // The document text after opening "idle" is compared with the earlier capture, not
            // only the dirty flag.
            EXPECT_EQ(str(a.scene()->documentText()), *opened) << "looking is no edit";
        })
        .click("still", SDL_BUTTON_RIGHT)
        .click("##anim_rename")
        .type("x")  // the field now names no animation
        .click("Delete animation!")
        .frames(1)
        .act([names](EditorTestApp& a) {
            // After the delete, still is gone and wave and idle remain in order.
            EXPECT_EQ(names(), "wave idle ");
            EXPECT_TRUE(a.scene()->dirty());
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Scenes built on EditorWindows, adding code for objects to the room's script file.
class EditorScriptCode : public EditorWindows {
protected:
    // Reads the script file back from disk, so each check sees what was really written.
    std::string script() { return readFile(folder / "Scripts/Rooms/room.yarrow"); }
    // Opens the object's menu in the Objects window and picks "Add code...", then the modal's
    // OK; leaves the modal's text in *said.
    static void addCode(EditorTestApp& app, const char* name, std::shared_ptr<std::string> said) {
        // Only queues steps. The modal's text is stored in *said before OK closes it, so a later
        // step can check it.
        app.click(name, SDL_BUTTON_RIGHT)
            .click("Add code...")
            .waitForItem("   OK   ")
            .act([said](EditorTestApp&) { *said = str(Interface::modalText()); })
            .click("   OK   ");
    }
};

// Each object gets one line just above the marker, typed by its kind, and a second attempt is
// refused. Spots get no code, and the room document stays clean.
TEST_F(EditorScriptCode, AddingCodeTwiceAndForTwoObjectsInARow) {
    auto said = std::make_shared<std::string>();
    EditorTestApp app;
    app.frames(1).act([](EditorTestApp&) { Interface::showObjectList() = true; });
    addCode(app, "dockRope", said);
    app.act([&](EditorTestApp&) {
        EXPECT_EQ(*said, "Code for dockRope added!");
        // The line "dockRope = { kind: object }" lands directly above the marker.
        EXPECT_EQ(script(), "// the room's script\ndockRope = { kind: object }\n// NEW_OBJECT_HERE\n");
    });
    addCode(app, "dockRope", said);
    app.act([&](EditorTestApp&) { EXPECT_EQ(*said, "Code for object dockRope already exists."); });
    addCode(app, "ropeEnd", said);
    app.act([&](EditorTestApp& a) {
        EXPECT_EQ(*said, "Code for ropeEnd added!");
        // ropeEnd, a prop, gets "kind: prop" and is placed after dockRope's line, again just above
        // the marker.
        EXPECT_EQ(script(), "// the room's script\ndockRope = { kind: object }\nropeEnd = { kind: prop }\n// "
                            "NEW_OBJECT_HERE\n");
        EXPECT_FALSE(a.scene()->dirty()) << "the script is written at once; the room is untouched";
    });
    app.click("post", SDL_BUTTON_RIGHT).waitForItem("Delete Object...").act([](EditorTestApp& a) {
        EXPECT_FALSE(a.hasItem("Add code...")) << "spots are not offered code";
        // Called directly, since the menu does not offer the item for a spot.
        a.scene()->addCodeFor(named("post"));
        EXPECT_EQ(str(Interface::modalText()), "Code is not needed for spots.");
    });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Script texts are run through addCodeFor one by one, checking the message and the file
// afterwards. A read-only script is left as it was, and the failure is reported.
TEST_F(EditorScriptCode, EveryMarkerReceivesTheCodeAndAFailedWriteIsReported) {
    struct Row {
        const char* script;
        // Null means the script must be left exactly as written.
        const char* expected;  // null: unchanged
        const char* message;
    } rows[] = {
        {"a\n// NEW_OBJECT_HERE\nb\n// NEW_OBJECT_HERE\n",
         "a\nanchor = { kind: object }\n// NEW_OBJECT_HERE\nb\nanchor = { kind: object }\n// "
         "NEW_OBJECT_HERE\n",
         "Code for anchor added!"},
        // The marker as the last line, without a line break: the code still lands before it.
        {"a\n// NEW_OBJECT_HERE", "a\nanchor = { kind: object }\n// NEW_OBJECT_HERE",
         "Code for anchor added!"},
        {"a\nno marker here\n", nullptr, "Missing replacement tokens while adding code for anchor."},
        {"anchor = 1\n// NEW_OBJECT_HERE\n", nullptr, "Code for object anchor already exists."},
    };
    // Each row writes its own script and runs a fresh app on the room.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        folder.write("Scripts/Rooms/room.yarrow", row.script);
        EditorTestApp app;
        app.frames(1).act([&](EditorTestApp& a) {
            // Called directly rather than through the menu, so only the script handling is
            // exercised.
            a.scene()->addCodeFor(named("anchor"));
            EXPECT_EQ(str(Interface::modalText()), row.message);
            EXPECT_EQ(script(), row.expected ? row.expected : row.script);
        });
        ASSERT_EQ(app.run({room}), 0);
        EXPECT_TRUE(app.scriptEnded);
    }

    // A script marked read-only is left alone, and the user is told.
    std::string path = folder / "Scripts/Rooms/room.yarrow";
    folder.write("Scripts/Rooms/room.yarrow", "a\n// NEW_OBJECT_HERE\n");
    // The script is made read-only so the write fails, and its permissions are restored after the
    // run.
    chmod(path.c_str(), 0444);
    EditorTestApp app;
    app.frames(1).act([&](EditorTestApp& a) {
        a.scene()->addCodeFor(named("anchor"));
        EXPECT_EQ(str(Interface::modalText()), "Can't save room.yarrow.");
        EXPECT_EQ(script(), "a\n// NEW_OBJECT_HERE\n");
    });
    ASSERT_EQ(app.run({room}), 0);
    chmod(path.c_str(), 0644);
}

}  // namespace
