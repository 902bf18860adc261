// Editing the room by hand through the editor's own main loop: presses, drags, the wheel and keys
// sent as SDL events at the window points where room points show, with the objects, walkboxes,
// room bounds, view and undo history checked afterwards, and pixels read back where the drawing
// order is what changed. Last, the built program edited with real X mouse and key events.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "EditorDriver.h"
#include "EditorProcess.h"
#include "KuAnimatedSprite.h"
#include "KuAnimation.h"
#include "KuSDLApp.h"
#include "Object.h"

namespace {

// The chest's box (room 16..24) lies under the tile's green square (18..22) while its depth is the
// higher one. The walkboxes run clockwise (y up), so triangulation keeps their point order.
const char* const kRoom = R"room(sheet: "Room"
background: "background"
room_scale: 3
room_bounds: ((4,4),(60,36))
objects: [
    { name: "chest", image: "box", pos: (20,20), zsort: 30, hotspot: ((-4,-4),(4,4)), usepos: (0,-10), usepos2: (8,-10), usedir: "DIR_LEFT" }
    { name: "tile", image: "a1", pos: (20,20), zsort: 25, hotspot: ((-2,-2),(2,2)), usepos: (0,-30) }
    { name: "lamp", prop: 1, image: "box", pos: (44,24), zsort: 24, hotspot: ((-8,-8),(8,8)), usepos: (0,-12) }
    { name: "barrel", image: "box", pos: (6,30), zsort: 12 }
    { name: "sack", image: "box", pos: (56,8), zsort: 8, hotspot: ((-3,-3),(3,3)), usepos: (0,-5) }
    { name: "flag", pos: (12,34), zsort: 34, animations: [ { name: "wave", frames: ["a1", "a2"] } { name: "still", frames: ["a2"] } ] }
    { name: "gate", trigger: 1, pos: (50,30), hotspot: ((-3,-5),(3,7)) }
    { name: "mark", spot: 1, pos: (40,36), usepos: (2,-4) }
]
walkboxes: [
    { name: "floor", polygon: "(2,2);(2,10);(30,10);(30,2)" }
    { name: "dock", polygon: "(34,2);(34,10);(60,10);(60,2)" }
]
)room";

// The colour the box image shows. The chest, lamp, barrel and sack all use that image, so kBox
// seen at room (20, 20) means the chest is drawn over the tile.
const Pixel kBox = kFixtureBox;
// Opaque green of the tile's square. With the chest at depth 30 drawn before the tile at 25, this
// is the colour seen at room (20, 20).
const Pixel kTile{10, 200, 10, 255};

// Points as "(x,y)" joined, for comparing whole values in one check.
std::string text(KuPoint p) {
    // %g drops trailing zeros, so whole coordinates read "(20,20)". A fractional value such as a
    // camera at 16.83 would print its decimals and fail a check that expects a whole number. 64
    // bytes hold any two floats printed this way.
    char t[64];
    snprintf(t, sizeof t, "(%g,%g)", p.x, p.y);
    return t;
}

// Minimum corner then maximum, never reordered, so a crossed hotspot reads as it is stored, e.g.
// "(10,10)-(4,4)".
std::string hotspot(Object* o) {
    return text(o->hotspotMin) + "-" + text(o->hotspotMax);
}

// A null walkbox gives "(none)", which fails the comparison instead of being dereferenced.
// Otherwise the points come in the polygon's stored order.
std::string polygon(WalkBox* box) {
    return box ? str(box->polygon->stringFromPoints()) : "(none)";
}

// The drawing order, by name.
std::vector<std::string> drawingOrder(GameScene* s) {
    // Walks the render list from its head along the next links. The orders checked below show that
    // higher depths come first and that each later entry is drawn over the earlier ones.
    std::vector<std::string> names;
    for (auto* n = s->sortedRenderList.list()->begin(); n; n = n->next)
        names.push_back(str(static_cast<Object*>(n->object)->name));
    return names;
}

// Whether the triangles cover exactly the outline's area: stale triangles do not.
double outlineArea(KuPolygonObject* polygon) {
    // Shoelace formula, in doubles so the products of float coordinates keep their precision. fabs
    // makes either winding give the same value. The floor (2,2);(2,10);(30,10);(30,2) sums to
    // -448, giving 224 = 28 x 8.
    double sum = 0;
    int n = polygon->count();
    // (i + 1) % n closes the outline by pairing the last point with the first. With no points the
    // loop never runs and the area is 0.
    for (int i = 0; i < n; i++) {
        KuPoint a = polygon->pointAtIndex(i), b = polygon->pointAtIndex((i + 1) % n);
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return std::fabs(sum) / 2;
}

double triangleArea(KuPolygonObject* polygon) {
    double sum = 0;
    // Half of each triangle's cross product, made absolute per triangle so each triangle's winding
    // does not matter. Triangles left over from an earlier outline sum to that outline's area, so
    // they differ from outlineArea.
    for (const _KuTriangle& t : polygon->triangleVector())
        sum += std::fabs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) / 2;
    return sum;
}

// Fixture for every test here: each test gets a fresh project holding kRoom.
class EditorEditing : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // room is the path each run opens. original holds the text first written, so a test can
        // check that nothing was saved.
        room = writeFixtureProject(kRoom);
        original = readFile(room);
    }
    // The colour shown at the middle of a room pixel.
    static Pixel shown(EditorTestApp& a, float x, float y) {
        // Adding 0.5 aims at the centre of the room pixel. The window point then falls inside the
        // block that pixel fills at any zoom, not on an edge where a neighbour's colour could be
        // read.
        SDL_Point p = a.windowPointOfRoom(KuPoint{x + 0.5f, y + 0.5f});
        return a.pixel(p.x, p.y);
    }
    // The action replaces the whole selection with the named object. Tests that pass true instead
    // add to the extra selection.
    static std::function<void(EditorTestApp&)> select(const char* name) {
        return [name](EditorTestApp& a) { a.scene()->selectObject(named(name), false); };
    }
    std::string room, original;
};

// >>object handles

TEST_F(EditorEditing, AUsePositionDragsByTheRoomDistanceAndUndoesWithCommandOrCtrlZ) {
    // The chest's use position is pos + usepos = (20, 20) + (0, -10) = room (20, 10). The drag
    // keeps the press's offset, so a mouse move of (5, 3) gives usepos (5, -7).
    EditorTestApp app;
    const std::string moved = "(5,-7)", before = "(0,-10)";
    // Builds a check of the chest's use position, labelled with the key chord just sent, so a
    // failure names the chord.
    auto usepos = [](const std::string& expected, const char* what) {
        return [=](EditorTestApp&) { EXPECT_EQ(text(named("chest")->usepos), expected) << what; };
    };
    // The chords in order: Command+Z undoes and Command+Shift+Z redoes, then the same with Ctrl. A
    // second redo finds nothing. Right Command undoes even with Caps Lock in the modifiers. A
    // further Ctrl+Z finds nothing, and z with no modifier changes nothing.
    app.frames(1)
        .act(select("chest"))
        // The use position is at room (20, 10); the press is 1.4 room pixels off it.
        .dragRoom(P(21, 11), P(26, 14))
        .act([&](EditorTestApp& a) {
            // The press at (21, 11) lies outside the hotspot (16..24 on both axes), so only the
            // use position moved.
            Object* chest = named("chest");
            EXPECT_EQ(text(chest->usepos), moved) << "moved by the 5 and 3 room pixels the mouse went";
            EXPECT_EQ(text(chest->pos), "(20,20)");
            EXPECT_EQ(text(chest->usepos2), "(8,-10)");
            EXPECT_EQ(hotspot(chest), "(-4,-4)-(4,4)");
            EXPECT_TRUE(a.scene()->dirty());
            // One drag makes one history step, and the step is named after the handle that moved.
            EXPECT_EQ(a.scene()->history.count(), 1);
            EXPECT_EQ(a.scene()->history.undoName(), "Move Use Position");
        })
        .keyDown(SDLK_LGUI, KMOD_LGUI)
        .key(SDLK_z, KMOD_LGUI)
        .keyUp(SDLK_LGUI)
        .act(usepos(before, "Command+Z"))
        .act([](EditorTestApp& a) { EXPECT_FALSE(a.scene()->dirty()) << "back at the state opened"; })
        .keyDown(SDLK_LGUI, KMOD_LGUI)
        .keyDown(SDLK_LSHIFT, KMOD_LGUI | KMOD_LSHIFT)
        .key(SDLK_z, KMOD_LGUI | KMOD_LSHIFT)
        .keyUp(SDLK_LSHIFT, KMOD_LGUI)
        .keyUp(SDLK_LGUI)
        .act(usepos(moved, "Command+Shift+Z"))
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_z, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .act(usepos(before, "Ctrl+Z"))
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .keyDown(SDLK_LSHIFT, KMOD_LCTRL | KMOD_LSHIFT)
        .key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)
        .act(usepos(moved, "Ctrl+Shift+Z"))
        .key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)
        .act(usepos(moved, "nothing further to redo"))
        .keyUp(SDLK_LSHIFT, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        // The right Command key and Caps Lock: Caps Lock is no Shift for undo.
        .keyDown(SDLK_RGUI, KMOD_RGUI)
        .key(SDLK_z, KMOD_RGUI | KMOD_CAPS)
        .keyUp(SDLK_RGUI)
        .act(usepos(before, "right Command+Z with Caps Lock on"))
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_z, KMOD_LCTRL | KMOD_CAPS)
        .keyUp(SDLK_LCTRL)
        .act(usepos(before, "nothing further to undo"))
        .key(SDLK_z)
        .act(usepos(before, "z alone"));
    // run comes back once the script is done. Status 0 with scriptEnded shows every step above was
    // reached.
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
    // Undo alone brought the state back, and the file on disk was never written.
    EXPECT_EQ(readFile(room), original) << "nothing was saved";
}

TEST_F(EditorEditing, UndoTakesTheNewestStepOfTheRoomWhicheverObjectIsSelected) {
    EditorTestApp app;
    // Returns the app so the checks after it can chain on.
    auto ctrlZ = [](EditorTestApp& a) -> EditorTestApp& {
        return a.keyDown(SDLK_LCTRL, KMOD_LCTRL).key(SDLK_z, KMOD_LCTRL).keyUp(SDLK_LCTRL);
    };
    app.frames(1).act(select("chest"));
    // Ctrl+Z on an empty history changes nothing and leaves the room clean.
    ctrlZ(app).act([](EditorTestApp& a) {
        Object* chest = named("chest");
        EXPECT_EQ(text(chest->pos), "(20,20)");
        EXPECT_EQ(text(chest->usepos), "(0,-10)");
        EXPECT_EQ(hotspot(chest), "(-4,-4)-(4,4)");
        EXPECT_EQ(chest->zSort(), 30);
        EXPECT_EQ(a.scene()->history.count(), 0);
        EXPECT_FALSE(a.scene()->dirty());
    });
    // The chest's use position, then the sack's (room (56, 3)).
    app.dragRoom(P(20, 10), P(22, 12))
        .act(select("sack"))
        .dragRoom(P(56, 3), P(50, 3))
        .act([](EditorTestApp& a) {
            // Chest: (0, -10) + (2, 2) = (2, -8). Sack: its use position at (56, 8) + (0, -5) =
            // room (56, 3) is dragged by (-6, 0), giving (-6, -5).
            EXPECT_EQ(text(named("chest")->usepos), "(2,-8)");
            EXPECT_EQ(text(named("sack")->usepos), "(-6,-5)");
            EXPECT_EQ(a.scene()->history.count(), 2) << "one history for the room";
        });
    // The chest selected: the sack's step is still the newest.
    app.act(select("chest"));
    // Selection does not scope undo. The first Ctrl+Z restores only the sack. The second reaches
    // the chest's step, and with both steps undone the room is clean again.
    ctrlZ(app).act([](EditorTestApp&) {
        EXPECT_EQ(text(named("sack")->usepos), "(0,-5)");
        EXPECT_EQ(text(named("chest")->usepos), "(2,-8)");
    });
    ctrlZ(app).act([](EditorTestApp& a) {
        EXPECT_EQ(text(named("chest")->usepos), "(0,-10)");
        EXPECT_FALSE(a.scene()->dirty());
    });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, ShiftDragMovesTheSelectedObjectFromAnywhereAndTheExtraSelectionFollowsAtAnyZoom) {
    EditorTestApp app;
    app.frames(1);
    // One run covers three zooms. Each round reselects chest, barrel and sack, records every start
    // position (the lamp's as a control) and drags the group once more.
    for (float zoom : {0.5f, 1.0f, 2.0f}) {
        // Shared, because the action that records the starts and the later check both run inside
        // app.run, after this loop has ended. Both need to see the same live vector.
        auto start = std::make_shared<std::vector<KuPoint>>();
        // 12 and 6 room pixels at this zoom, as whole window pixels, in three motions.
        int k = static_cast<int>(3 * zoom * 2);  // window pixels per 2 room pixels
        app.act([zoom, start](EditorTestApp& a) {
               GameScene* s = a.scene();
               s->zoom = zoom;
               s->selectObject(named("chest"), false);
               s->selectObject(named("barrel"), true);
               s->selectObject(named("sack"), true);
               start->clear();
               for (const char* n : {"chest", "barrel", "sack", "lamp"})
                   start->push_back(named(n)->pos);
           })
            .frames(1)
            .keyDown(SDLK_LSHIFT, KMOD_LSHIFT)
            // Far from all the chest's handles.
            .moveToRoom(P(30, 5))
            .frames(1)
            .press()
            .frames(1);
        // Three motions a frame apart add up to 12 room pixels right and 6 up, the offsets checked
        // below.
        for (int i = 0; i < 3; i++)
            app.moveBy(2 * k, -k).frames(1);
        // Shift is released only after the button and two frames, so Shift was held for the whole
        // drag.
        app.release().frames(2).keyUp(SDLK_LSHIFT).act([zoom, start](EditorTestApp& a) {
            SCOPED_TRACE("zoom " + std::to_string(zoom));
            const char* names[] = {"chest", "barrel", "sack"};
            for (int i = 0; i < 3; i++) {
                KuPoint was = (*start)[i];
                EXPECT_EQ(text(named(names[i])->pos), text(P(was.x + 12, was.y + 6))) << names[i];
            }
            EXPECT_EQ(text(named("lamp")->pos), text((*start)[3])) << "not selected";
            EXPECT_EQ(a.scene()->history.undoName(), "Move Objects");
        });
    }
    // The group's move is one step: undo takes every object back.
    app.keyDown(SDLK_LCTRL, KMOD_LCTRL).key(SDLK_z, KMOD_LCTRL).keyUp(SDLK_LCTRL).act([](EditorTestApp&) {
        // After three rounds the chest is at (56, 38), and undoing one group step gives (44, 32).
        // The barrel is at (6, 30) + 2 x (12, 6) = (30, 42) and the sack at (56, 8) + 2 x (12, 6)
        // = (80, 20).
        EXPECT_EQ(text(named("chest")->pos), "(44,32)");
        EXPECT_EQ(text(named("barrel")->pos), "(30,42)");
        EXPECT_EQ(text(named("sack")->pos), "(80,20)");
    });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, APropIsGrabbedOnlyWithinThreeRoomPixelsOfItsPosition) {
    EditorTestApp app;
    app.frames(1)
        .act(select("lamp"))
        // 2 room pixels from the position (44, 24): the position moves.
        .dragRoom(P(46, 24), P(50, 20))
        .act([](EditorTestApp& a) {
            Object* lamp = named("lamp");
            // The press is 2 pixels from the lamp's position (44, 24) and the drag is (4, -4). The
            // position moves with the offset kept, and the hotspot, stored relative to it, goes
            // along unchanged.
            EXPECT_EQ(text(lamp->pos), "(48,20)");
            EXPECT_EQ(hotspot(lamp), "(-8,-8)-(8,8)");
            EXPECT_EQ(lamp->zSort(), 24) << "its depth stays";
            EXPECT_EQ(a.scene()->history.count(), 1);
        })
        // Exactly 3 room pixels away: inside the hotspot, which moves instead.
        .dragRoom(P(51, 20), P(54, 22))
        .act([](EditorTestApp&) {
            // The press at (51, 20) is exactly 3 from the new position (48, 20), so the position
            // is not grabbed. The press is inside the hotspot (40..56, 12..28), so the hotspot
            // moves by (3, 2) instead.
            Object* lamp = named("lamp");
            EXPECT_EQ(text(lamp->pos), "(48,20)");
            EXPECT_EQ(hotspot(lamp), "(-5,-6)-(11,10)");
        })
        // The hidden use position at (48, 8).
        .dragRoom(P(49, 9), P(45, 9))
        .act([](EditorTestApp& a) {
            // The use position is now at (48, 20) + (0, -12) = (48, 8). A drag of (-4, 0) gives
            // (-4, -12). Three drags make three steps.
            Object* lamp = named("lamp");
            EXPECT_EQ(text(lamp->pos), "(48,20)");
            EXPECT_EQ(text(lamp->usepos), "(-4,-12)");
            EXPECT_EQ(a.scene()->history.count(), 3);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, HotspotCornersStayCrossedUntilSavedAndTheWholeHotspotNormalisesAtOnce) {
    EditorTestApp app;
    app.frames(1)
        .act(select("chest"))
        // The corner (min x, min y) at room (16, 16), dragged past the opposite corner (24, 24).
        .dragRoom(P(16, 16), P(30, 30))
        .frames(2)
        .act([](EditorTestApp& a) {
            // The min corner is dragged by (14, 14), from (-4, -4) to (10, 10), past max (4, 4).
            // Both corners are left as dragged.
            EXPECT_EQ(hotspot(named("chest")), "(10,10)-(4,4)") << "crossed";
            EXPECT_TRUE(a.scene()->dirty());
        })
        // The middle (27, 27) of the crossed hotspot, more than 3 from each corner.
        .dragRoom(P(27, 27), P(29, 26))
        .act([](EditorTestApp&) { EXPECT_EQ(hotspot(named("chest")), "(6,3)-(12,9)") << "normalised"; })
        // The corner (min x, max y) at (26, 29), across to the right and below.
        .dragRoom(P(26, 29), P(36, 25))
        .act([](EditorTestApp&) { EXPECT_EQ(hotspot(named("chest")), "(16,3)-(12,5)"); })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_s, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .act([&](EditorTestApp& a) {
            EXPECT_FALSE(a.scene()->dirty());
            // Ctrl+S swaps the crossed values before writing, and the room is clean afterwards.
            EXPECT_EQ(hotspot(named("chest")), "(12,3)-(16,5)") << "saving normalises";
            EXPECT_NE(readFile(room).find("hotspot: ((12,3),(16,5))"), std::string::npos) << readFile(room);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, TheDepthLineDragsTheDepthAndUndoRedrawsAtTheRestoredDepth) {
    EditorTestApp app;
    // Order as opened: the chest (30) is drawn before the tile (25), so the tile covers it at (20,
    // 20).
    const std::vector<std::string> stored{"mark", "flag", "chest", "gate", "tile", "lamp", "barrel", "sack"};
    // After the undo the chest goes back among the depth-30 objects, behind the gate, not to its
    // place as opened.
    const std::vector<std::string> restored{"mark", "flag", "gate",   "chest",
                                            "tile", "lamp", "barrel", "sack"};
    // At depth 5 the chest is drawn last, in front of everything.
    const std::vector<std::string> lowered{"mark", "flag", "gate", "tile", "lamp", "barrel", "sack", "chest"};
    app.frames(1)
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(drawingOrder(a.scene()), stored);
            EXPECT_TRUE(samePixel(shown(a, 20, 20), kTile)) << describePixel(shown(a, 20, 20));
        })
        .act(select("chest"))
        // A snapshot first: the use position moved by one pixel and back.
        .dragRoom(P(20, 10), P(21, 10))
        .dragRoom(P(21, 10), P(20, 10))
        // The depth line at y 30, far from the chest's other handles.
        .dragRoom(P(40, 31), P(40, 5))
        .act([&](EditorTestApp& a) {
            // The press is 1 off the line at y 30 and the release is at y 5, so the depth is 5:
            // the depth takes the mouse's y, with no offset. The two use-position steps before it
            // bring the count to 3.
            EXPECT_EQ(named("chest")->zSort(), 5);
            EXPECT_EQ(drawingOrder(a.scene()), lowered);
            EXPECT_EQ(a.scene()->history.count(), 3) << "the depth is a step of its own";
            EXPECT_EQ(a.scene()->history.undoName(), "Change Depth");
            EXPECT_TRUE(samePixel(shown(a, 20, 20), kBox)) << "the chest is in front now";
        })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_z, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .frames(1)
        .act([&](EditorTestApp& a) {
            // The frame after the undo lets the editor redraw before the pixel is read.
            EXPECT_EQ(named("chest")->zSort(), 30);
            // Back among the depths of 30, after the gate that kept its place.
            EXPECT_EQ(drawingOrder(a.scene()), restored);
            EXPECT_TRUE(samePixel(shown(a, 20, 20), kTile)) << describePixel(shown(a, 20, 20));
        })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)
        .keyUp(SDLK_LCTRL)
        .frames(1)
        .act([&](EditorTestApp& a) {
            // Redo was asked with Shift only in the z event's modifiers, with no Shift key held,
            // and it still happened.
            EXPECT_EQ(named("chest")->zSort(), 5);
            EXPECT_EQ(drawingOrder(a.scene()), lowered);
            EXPECT_TRUE(samePixel(shown(a, 20, 20), kBox)) << describePixel(shown(a, 20, 20));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, PlainObjectRulesGoInOrderAndAPressOnNothingMovesNothing) {
    // Each press on the chest (pos (20, 20)) and a 2-pixel drag to the right; what it moved.
    struct Row {
        // press is the room point pressed and then dragged 2 right. The other fields are what the
        // chest should show afterwards.
        KuPoint press;
        const char* what;
        const char* usepos;
        const char* usepos2;
        const char* hotspot;
        int zsort;
        // History steps expected: one for a drag that moved something, none for a press on
        // nothing.
        int snapshots;
    };
    // Traces: (22, 9) is 2.2 from the use position (20, 10) and (27, 11) is 1.4 from the second
    // one at (28, 10). (17, 23) is 1.4 from the corner (16, 24) and (20, 20) is inside the
    // hotspot. (5, 32) is 2 above the depth line at y 30, and (5, 36) is 6 above it and away from
    // every handle.
    const Row rows[] = {
        {{22, 9}, "use position", "(2,-10)", "(8,-10)", "(-4,-4)-(4,4)", 30, 1},
        {{27, 11}, "second use position", "(0,-10)", "(10,-10)", "(-4,-4)-(4,4)", 30, 1},
        {{17, 23}, "corner (min x, max y)", "(0,-10)", "(8,-10)", "(-2,-4)-(4,4)", 30, 1},
        {{20, 20}, "inside", "(0,-10)", "(8,-10)", "(-2,-4)-(6,4)", 30, 1},
        {{5, 32}, "depth line: it jumps to the mouse", "(0,-10)", "(8,-10)", "(-4,-4)-(4,4)", 32, 1},
        {{5, 36}, "nothing", "(0,-10)", "(8,-10)", "(-4,-4)-(4,4)", 30, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh app per row reloads the unsaved room, so every row starts from the chest as
        // opened.
        EditorTestApp app;
        app.frames(1)
            .act(select("chest"))
            .dragRoom(row.press, P(row.press.x + 2, row.press.y))
            .act([&](EditorTestApp& a) {
                Object* chest = named("chest");
                // No row moves the position. The press on it, in the "inside" row, moves the
                // hotspot instead, unlike the lamp, which is a prop.
                EXPECT_EQ(text(chest->pos), "(20,20)");
                EXPECT_EQ(text(chest->usepos), row.usepos);
                EXPECT_EQ(text(chest->usepos2), row.usepos2);
                EXPECT_EQ(hotspot(chest), row.hotspot);
                EXPECT_EQ(chest->zSort(), row.zsort);
                EXPECT_EQ(a.scene()->history.count(), row.snapshots);
                // Only the press on nothing leaves the room clean.
                EXPECT_EQ(a.scene()->dirty(), std::string(row.what) != "nothing");
            });
        // row is captured by reference in the action. That holds because run executes the whole
        // script inside this same iteration.
        ASSERT_EQ(app.run({room}), 0);
        EXPECT_TRUE(app.scriptEnded);
    }
}

// >>walkboxes

TEST_F(EditorEditing, RightClicksDeleteNearAPointInsertNearAnEdgeAndIgnoreTheRest) {
    EditorTestApp app;
    app.frames(1)
        .key(SDLK_w)
        .act([](EditorTestApp& a) {
            // Plain w turns walkbox editing on. The dock is selected so that the insert below has
            // to pick the floor by itself.
            ASSERT_TRUE(a.scene()->walkboxEditMode);
            EXPECT_EQ(polygon(a.scene()->walkBoxes.walkBoxAtIndex(0)), "(2,2);(2,10);(30,10);(30,2)");
            a.scene()->walkBoxes.selectWalkBox(a.scene()->walkBoxes.walkBoxAtIndex(1));
        })
        // 1 room pixel above the floor's top edge, far from its points.
        .moveToRoom(P(16, 11))
        .frames(1)
        .press(SDL_BUTTON_RIGHT)
        .frames(1)
        .release(SDL_BUTTON_RIGHT)
        .frames(1)
        .act([](EditorTestApp& a) {
            WalkBoxSet& w = a.scene()->walkBoxes;
            // The right press 1 above the edge (2,10)-(30,10) inserts a point at the mouse itself,
            // (16, 11), between the edge's ends. It also selects the floor, and the triangles are
            // rebuilt to match.
            EXPECT_EQ(polygon(w.walkBoxAtIndex(0)), "(2,2);(2,10);(16,11);(30,10);(30,2)");
            EXPECT_EQ(w.selectedWalkBox(), w.walkBoxAtIndex(0));
            EXPECT_DOUBLE_EQ(triangleArea(w.walkBoxAtIndex(0)->polygon),
                             outlineArea(w.walkBoxAtIndex(0)->polygon));
            EXPECT_TRUE(a.scene()->dirty());
        })
        // Near the floor's corner (30, 2); the dock's (34, 2) is 3 away, but the floor's is nearer.
        .moveToRoom(P(31, 3))
        .frames(1)
        .press(SDL_BUTTON_RIGHT)
        .frames(1)
        .release(SDL_BUTTON_RIGHT)
        .frames(1)
        .act([](EditorTestApp& a) {
            // (31, 3) is 1.4 from the floor's (30, 2) and 3.2 from the dock's (34, 2). The nearer
            // point is deleted.
            WalkBoxSet& w = a.scene()->walkBoxes;
            EXPECT_EQ(polygon(w.walkBoxAtIndex(0)), "(2,2);(2,10);(16,11);(30,10)");
            EXPECT_EQ(polygon(w.walkBoxAtIndex(1)), "(34,2);(34,10);(60,10);(60,2)");
        })
        // Far from every point and edge.
        .moveToRoom(P(20, 25))
        .frames(1)
        .press(SDL_BUTTON_RIGHT)
        .frames(1)
        .release(SDL_BUTTON_RIGHT)
        .frames(1)
        .act([](EditorTestApp& a) {
            // Nothing is near (20, 25), so both outlines are unchanged.
            WalkBoxSet& w = a.scene()->walkBoxes;
            EXPECT_EQ(polygon(w.walkBoxAtIndex(0)), "(2,2);(2,10);(16,11);(30,10)");
            EXPECT_EQ(polygon(w.walkBoxAtIndex(1)), "(34,2);(34,10);(60,10);(60,2)");
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, ALeftPressPicksTheSelectedWalkboxFirstThenContainmentThenTheNearestPoint) {
    EditorTestApp app;
    app.frames(1)
        .key(SDLK_w)
        .act([](EditorTestApp& a) {
            WalkBoxSet& w = a.scene()->walkBoxes;
            EXPECT_EQ(w.selectedWalkBox(), w.walkBoxAtIndex(0)) << "the first walkbox after opening";
            w.selectWalkBox(w.walkBoxAtIndex(1));
        })
        // Between the floor's (30, 10) (1 away) and the dock's (34, 10) (3 away): the dock is
        // selected, so its point is dragged, keeping its offset from the mouse.
        .dragRoom(P(31, 11), P(31, 13))
        .act([](EditorTestApp& a) {
            // The floor's (30, 10) is nearer (1.4) than the dock's (34, 10) (3.2). Yet the
            // selected dock's point moved, by the drag's (0, 2), to (34, 12).
            WalkBoxSet& w = a.scene()->walkBoxes;
            EXPECT_EQ(polygon(w.walkBoxAtIndex(0)), "(2,2);(2,10);(30,10);(30,2)");
            EXPECT_EQ(polygon(w.walkBoxAtIndex(1)), "(34,2);(34,12);(60,10);(60,2)");
        })
        // Inside the floor, far from its points: the floor becomes the selected walkbox, nothing moves.
        .dragRoom(P(15, 6), P(18, 8))
        .act([](EditorTestApp& a) {
            // A press inside the floor, away from its points, selects the floor and moves nothing.
            WalkBoxSet& w = a.scene()->walkBoxes;
            EXPECT_EQ(w.selectedWalkBox(), w.walkBoxAtIndex(0));
            EXPECT_EQ(polygon(w.walkBoxAtIndex(0)), "(2,2);(2,10);(30,10);(30,2)");
            EXPECT_EQ(polygon(w.walkBoxAtIndex(1)), "(34,2);(34,12);(60,10);(60,2)");
        })
        // Outside both, near the dock's corner (60, 2): the nearest point of any walkbox.
        .dragRoom(P(62, 1), P(64, 1))
        .act([](EditorTestApp& a) {
            // (62, 1) is inside neither walkbox. The nearest point over all walkboxes is the
            // dock's (60, 2), 2.2 away. It moves by (2, 0), and the dock becomes selected again.
            WalkBoxSet& w = a.scene()->walkBoxes;
            EXPECT_EQ(w.selectedWalkBox(), w.walkBoxAtIndex(1));
            EXPECT_EQ(polygon(w.walkBoxAtIndex(1)), "(34,2);(34,12);(60,10);(62,2)");
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, DraggingAWalkboxPointRetriangulatesAsItMoves) {
    EditorTestApp app;
    // Checks the dock's points, that its triangles have area, and that they cover exactly the
    // current outline. The area > 0 check rules out both sides being zero.
    auto checkDock = [](EditorTestApp& a, const char* expected) {
        KuPolygonObject* dock = a.scene()->walkBoxes.walkBoxAtIndex(1)->polygon;
        EXPECT_EQ(str(dock->stringFromPoints()), expected);
        EXPECT_GT(triangleArea(dock), 0);
        EXPECT_DOUBLE_EQ(triangleArea(dock), outlineArea(dock)) << "triangles of the outline as it is now";
    };
    app.frames(1)
        .key(SDLK_w)
        .moveToRoom(P(60, 10))
        .frames(1)
        .press()
        .frames(1)
        .moveToRoom(P(64, 20))
        .frames(1)
        .act([&](EditorTestApp& a) {
            // Checked while the button is still down. The point follows the mouse with no offset,
            // since the press was exactly on (60, 10). The triangles are rebuilt on each move, not
            // only on release.
            checkDock(a, "(34,2);(34,10);(64,20);(60,2)");
            EXPECT_TRUE(a.scene()->dirty());
        })
        .moveToRoom(P(66, 18))
        .frames(1)
        .act([&](EditorTestApp& a) { checkDock(a, "(34,2);(34,10);(66,18);(60,2)"); })
        .release()
        .frames(1)
        .act([&](EditorTestApp& a) { checkDock(a, "(34,2);(34,10);(66,18);(60,2)"); })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_s, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL);
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
    // The saved outline is the dragged one, with its points in the same order.
    EXPECT_NE(readFile(room).find("polygon: \"(34,2);(34,10);(66,18);(60,2)\""), std::string::npos)
        << readFile(room);
}

TEST_F(EditorEditing, ShiftDragsUpToFiveWalkboxCornersOnOnePointAndLeavesTheSixth) {
    // Six walkboxes meet at (30, 20).
    room = writeFixtureProject(R"room(sheet: "Room"
background: "background"
walkboxes: [
    { polygon: "(30,20);(30,26);(36,26);(36,20)" }
    { polygon: "(24,20);(24,26);(30,26);(30,20)" }
    { polygon: "(24,14);(24,20);(30,20);(30,14)" }
    { polygon: "(30,14);(30,20);(36,20);(36,14)" }
    { polygon: "(30,20);(27,30);(33,30)" }
    { polygon: "(30,20);(42,12);(40,8)" }
]
)room");
    // Lists, walkbox by walkbox and in point order, every point at one of the three places the
    // drags can leave the shared corner. Each walkbox has exactly one such point, so the list has
    // six entries.
    auto corners = [](EditorTestApp& a) {
        std::vector<std::string> found;
        for (int i = 0; i < 6; i++) {
            KuPolygonObject* p = a.scene()->walkBoxes.walkBoxAtIndex(i)->polygon;
            for (int j = 0; j < p->count(); j++) {
                KuPoint q = p->pointAtIndex(j);
                if ((q.x == 30 && q.y == 20) || (q.x == 33 && q.y == 22) || (q.x == 28 && q.y == 19))
                    found.push_back(text(q));
            }
        }
        return found;
    };
    EditorTestApp app;
    app.frames(1)
        .key(SDLK_w)
        .keyDown(SDLK_LSHIFT, KMOD_LSHIFT)
        // 1 pixel off the corner: the points jump to the mouse.
        .dragRoom(P(31, 21), P(33, 22))
        .keyUp(SDLK_LSHIFT)
        .act([&](EditorTestApp& a) {
            // With Shift and the press 1.4 off the shared corner, the first five walkboxes' copies
            // went straight to the mouse at (33, 22), with no offset. The sixth keeps (30, 20).
            EXPECT_EQ(corners(a), (std::vector<std::string>{"(33,22)", "(33,22)", "(33,22)", "(33,22)",
                                                            "(33,22)", "(30,20)"}));
            for (int i = 0; i < 6; i++) {
                KuPolygonObject* p = a.scene()->walkBoxes.walkBoxAtIndex(i)->polygon;
                EXPECT_DOUBLE_EQ(triangleArea(p), outlineArea(p)) << "walkbox " << i;
            }
        })
        // Without Shift only the selected (first) walkbox's corner goes, keeping its offset.
        .dragRoom(P(33, 21), P(28, 18))
        .act([&](EditorTestApp& a) {
            // Without Shift, the press at (33, 21), 1 off the moved corner, takes only the
            // selected first walkbox's point, offset kept: (33, 22) + (-5, -3) = (28, 19).
            EXPECT_EQ(corners(a), (std::vector<std::string>{"(28,19)", "(33,22)", "(33,22)", "(33,22)",
                                                            "(33,22)", "(30,20)"}));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, ShiftPressAwayFromTheSelectedWalkboxDragsTheNearestPointAlone) {
    EditorTestApp app;
    app.frames(1)
        .key(SDLK_w)
        .keyDown(SDLK_LSHIFT, KMOD_LSHIFT)
        // The floor is selected; the dock's corner (60, 10) is the only point near.
        .dragRoom(P(61, 11), P(63, 15))
        .keyUp(SDLK_LSHIFT)
        .act([](EditorTestApp& a) {
            // Shift is held with the floor selected and no floor point near. The dock's (60, 10),
            // 1.4 from the press, moves alone by (2, 4) to (62, 14), and the dock becomes
            // selected.
            WalkBoxSet& w = a.scene()->walkBoxes;
            EXPECT_EQ(w.selectedWalkBox(), w.walkBoxAtIndex(1));
            EXPECT_EQ(polygon(w.walkBoxAtIndex(1)), "(34,2);(34,10);(62,14);(60,2)") << "with its offset";
            EXPECT_EQ(polygon(w.walkBoxAtIndex(0)), "(2,2);(2,10);(30,10);(30,2)");
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// >>room bounds

TEST_F(EditorEditing, RoomBoundsCornersDragAndTheLaterOfTwoNearCornersWins) {
    EditorTestApp app;
    // Bounds as stored, first corner then second, with no reordering.
    auto bounds = [](EditorTestApp& a) {
        return text(a.scene()->roomBounds.first) + "-" + text(a.scene()->roomBounds.second);
    };
    app.frames(1)
        .act(select("chest"))
        .click("Edit")
        .click(" Edit Room Bounds...")
        .act([&](EditorTestApp& a) {
            // The menu item turns bounds editing on, and the bounds read as the file's
            // (4,4),(60,36).
            EXPECT_TRUE(a.scene()->roomBoundsEditMode);
            EXPECT_EQ(bounds(a), "(4,4)-(60,36)");
        })
        // Near (x2, y2) = (60, 36), with its offset.
        .dragRoom(P(61, 35), P(55, 30))
        .act([&](EditorTestApp& a) {
            // The press is 1.4 from (60, 36) and the move is (-6, -5), so x2 and y2 become 54 and
            // 31.
            EXPECT_EQ(bounds(a), "(4,4)-(54,31)");
            EXPECT_TRUE(a.scene()->dirty());
        })
        // Far from every corner, on the chest's use position: nothing moves.
        .dragRoom(P(20, 10), P(25, 12))
        .act([&](EditorTestApp& a) {
            // While the bounds are being edited, a press on the chest's use position moves neither
            // the bounds nor the object.
            EXPECT_EQ(bounds(a), "(4,4)-(54,31)");
            EXPECT_EQ(text(named("chest")->usepos), "(0,-10)") << "objects are not edited meanwhile";
        })
        // (x1, y1) to (6, 30): now (x1, y2) = (6, 31) is near too, and it is tested later.
        .dragRoom(P(4, 4), P(6, 30))
        .act([&](EditorTestApp& a) { EXPECT_EQ(bounds(a), "(6,30)-(54,31)"); })
        .dragRoom(P(6, 30), P(10, 20))
        .act([&](EditorTestApp& a) { EXPECT_EQ(bounds(a), "(10,30)-(54,21)") << "x1 and y2 moved"; })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_s, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL);
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
    // The press at (6, 30) was on (x1, y1) and 1 from (x1, y2) = (6, 31). The later corner took
    // the drag of (4, -10), making x1 10 and y2 21. The crossed bounds are saved as they stand.
    EXPECT_NE(readFile(room).find("room_bounds: ((10,30),(54,21))"), std::string::npos) << readFile(room);
}

// >>view

TEST_F(EditorEditing, SpaceDragPansAndTheCameraMovesOnRelease) {
    EditorTestApp app;
    app.frames(1)
        .act(select("chest"))
        .keyDown(SDLK_SPACE)
        .frames(1)
        .act([](EditorTestApp&) { EXPECT_EQ(KuSDLApp::currentCursorID(), 2) << "the hand"; })
        // From the chest's use position: panning wins over every handle.
        .moveToRoom(P(20, 10))
        .frames(1)
        .press()
        .frames(1)
        .moveBy(30, 30)
        .frames(1)
        .act([](EditorTestApp& a) {
            // The press began on a use position, yet with Space held it became a pan and no handle
            // was taken.
            GameScene* s = a.scene();
            EXPECT_TRUE(s->panning);
            EXPECT_EQ(text(s->panOffset), "(30,-30)") << "screen points, y up";
            EXPECT_EQ(text(s->camera), "(32,20)") << "the camera waits for the release";
        })
        .release()
        .frames(1)
        .act([](EditorTestApp& a) {
            // At scale 3 and zoom 1, 30 window pixels are 10 room pixels. The camera moves against
            // the hand: x 32 - 10 = 22, y 20 + 10 = 30. Nothing was edited.
            GameScene* s = a.scene();
            EXPECT_FALSE(s->panning);
            EXPECT_EQ(text(s->panOffset), "(0,0)");
            EXPECT_EQ(text(s->camera), "(22,30)");
            EXPECT_EQ(text(named("chest")->usepos), "(0,-10)");
            EXPECT_FALSE(s->dirty());
            // Zoom 2 gives 6 window pixels per room pixel for the next pan.
            s->zoom = 2;
        })
        // At zoom 2, 31 window pixels are 5.17 room pixels: the camera lands on 16.83, truncated.
        .moveToRoom(P(22, 30))
        .frames(1)
        .press()
        .frames(1)
        .moveBy(31, 0)
        .frames(1)
        .release()
        .frames(1)
        .act([](EditorTestApp& a) { EXPECT_EQ(text(a.scene()->camera), "(16,30)"); })
        .keyUp(SDLK_SPACE)
        .frames(1)
        .act([](EditorTestApp&) { EXPECT_EQ(KuSDLApp::currentCursorID(), 1) << "the arrow"; })
        // Hovering reports the room point under the mouse.
        .moveToRoom(P(10, 5))
        .frames(1)
        .act([](EditorTestApp& a) { EXPECT_EQ(text(a.scene()->cursorPosition), "(10,5)"); });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, ShiftWheelZoomsByATenthBetweenATenthAndFive) {
    // from is the zoom before; dx and dy are the wheel amounts; to is the zoom expected.
    struct Row {
        float from;
        int dx, dy;
        SDL_Keycode shift;  // 0: none held
        float to;
    };
    // Each wheel step with left Shift changes the zoom by 0.1. 4.95 + 0.1 stops at 5, and 0.15 -
    // 0.1 stops at 0.1. Three steps down from 1 give 0.7. No Shift, or the right Shift, leaves the
    // zoom alone. A vertical step with left Shift still zooms.
    const Row rows[] = {
        {1, 1, 0, SDLK_LSHIFT, 1.1f},
        {4.95f, 1, 0, SDLK_LSHIFT, 5},
        {0.15f, -1, 0, SDLK_LSHIFT, 0.1f},
        {1, -3, 0, SDLK_LSHIFT, 0.7f},
        {1, 1, 0, 0, 1},
        {1, 1, 0, SDLK_RSHIFT, 1},
        {1, 0, 1, SDLK_LSHIFT, 1.1f},  // Shift+wheel arriving vertically
    };
    // One app serves every row; each row sets its starting zoom directly before wheeling.
    EditorTestApp app;
    app.frames(1);
    for (const Row& row : rows) {
        // Over the room, wherever the zoom puts its pixels.
        app.act([row](EditorTestApp& a) { a.scene()->zoom = row.from; }).moveTo(640, 400).frames(1);
        // The held key's matching modifier flag goes with its key-down.
        if (row.shift) app.keyDown(row.shift, row.shift == SDLK_LSHIFT ? KMOD_LSHIFT : KMOD_RSHIFT);
        app.wheel(row.dx, row.dy).frames(1);
        if (row.shift) app.keyUp(row.shift);
        app.frames(1).act([row](EditorTestApp& a) {
            // Compared with float tolerance, as tenths are not exact in binary.
            EXPECT_FLOAT_EQ(a.scene()->zoom, row.to)
                << "from " << row.from << " by (" << row.dx << ", " << row.dy << ") with key " << row.shift;
        });
    }
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// >>keys

TEST_F(EditorEditing, ShiftArrowsNudgeWithASnapshotAndCtrlArrowsTurn) {
    struct Row {
        SDL_Keycode key;
        uint16_t modifiers;
        const char* pos;
        int usedir;
    };
    // From pos (20, 20), facing left (2).
    const Row rows[] = {
        {SDLK_RIGHT, KMOD_LSHIFT, "(21,20)", 2},
        {SDLK_LEFT, KMOD_RSHIFT, "(20,20)", 2},
        {SDLK_DOWN, KMOD_CAPS, "(20,19)", 2},
        {SDLK_UP, KMOD_LSHIFT, "(20,20)", 2},
        {SDLK_RIGHT, 0, "(20,20)", 2},
        {SDLK_RIGHT, KMOD_LCTRL, "(20,20)", 1},
        {SDLK_DOWN, KMOD_RCTRL, "(20,20)", 4},
        {SDLK_UP, KMOD_LCTRL, "(20,20)", 8},
        {SDLK_LEFT, KMOD_LCTRL | KMOD_LSHIFT, "(19,20)", 2},
    };
    // Before anything is selected, Shift+Right and Ctrl+Up reach no object. Afterwards, Shift
    // (either side, or Caps Lock) moves the chest one pixel with y up. Ctrl turns it: Right gives
    // 1, Down 4, Up 8. A bare arrow does nothing, and Ctrl+Shift+Left both moves it and turns it
    // back to 2.
    EditorTestApp app;
    app.frames(1)
        .key(SDLK_RIGHT, KMOD_LSHIFT)
        .key(SDLK_UP, KMOD_LCTRL)
        .act([](EditorTestApp& a) {
            EXPECT_EQ(text(named("chest")->pos), "(20,20)");
            EXPECT_FALSE(a.scene()->dirty()) << "nothing selected";
        })
        .act(select("chest"));
    // Each key goes through the event loop, and its check runs right after it.
    for (const Row& row : rows)
        app.key(row.key, row.modifiers).act([row](EditorTestApp&) {
            SCOPED_TRACE("key " + std::to_string(row.key) + " modifiers " + std::to_string(row.modifiers));
            EXPECT_EQ(text(named("chest")->pos), row.pos);
            EXPECT_EQ(named("chest")->usedir, row.usedir);
        });
    app.act([](EditorTestApp& a) {
           // Four nudges, three turns and the Ctrl+Shift key's combined step make 8; the bare
           // Right made none.
           EXPECT_EQ(a.scene()->history.count(), 8) << "one step per nudge or turn";
           EXPECT_TRUE(a.scene()->dirty());
       })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_z, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL)
        .act([](EditorTestApp&) {
            // The last step was a single move-and-turn, so one undo restores the position and the
            // facing before it.
            EXPECT_EQ(text(named("chest")->pos), "(20,20)") << "before the last nudge";
            EXPECT_EQ(named("chest")->usedir, 8) << "the move and turn of the last key undone together";
        })
        .keyDown(SDLK_LCTRL, KMOD_LCTRL)
        .key(SDLK_s, KMOD_LCTRL)
        .keyUp(SDLK_LCTRL);
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
    std::string saved = readFile(room);
    // The facing left after the undo, 8, is written to the file as DIR_BACK.
    EXPECT_NE(saved.find("usedir: \"DIR_BACK\""), std::string::npos) << saved;
}

TEST_F(EditorEditing, TheOKeyStepsThroughInfoModesAndTheObjectsWindow) {
    // shiftHeld sends a Shift key-down and key-up around the o key. modifiers go on the o event
    // alone. walkboxMode enters walkbox editing with w first.
    struct Row {
        bool shiftHeld;
        uint16_t modifiers;
        bool walkboxMode;  // before the key
        int infoMode;
        bool window;
        const char* what;
    };
    // After opening: info mode 1, the Objects window closed.
    const Row rows[] = {
        {false, 0, false, 1, true, "window closed: only opened"},
        {false, 0, false, 0, false, "mode 1, open: both off"},
        {false, 0, false, 1, true, "mode 0: mode 1 and the window"},
        {true, KMOD_LSHIFT, false, 2, true, "Shift: 1 becomes 2"},
        {false, 0, false, 1, true, "mode 2, open: 1, the window stays"},
        {false, KMOD_CAPS, false, 0, false, "Caps Lock is not Shift held"},
        {true, KMOD_RSHIFT, false, 2, false, "Shift: 0 becomes 2"},
        {true, KMOD_LSHIFT, false, 0, false, "Shift: 2 becomes 0"},
        {false, 0, true, 0, false, "walkbox mode left, mode 0: window stays closed"},
        {true, KMOD_LSHIFT, false, 2, false, "Shift: 0 becomes 2"},
        {false, 0, true, 2, true, "walkbox mode left, mode 2: window opened"},
    };
    EditorTestApp app;
    // As opened: info mode 1 and the Objects window closed.
    app.frames(1).act([](EditorTestApp& a) {
        EXPECT_EQ(a.scene()->infoMode, 1);
        EXPECT_FALSE(Interface::showObjectList());
    });
    for (const Row& row : rows) {
        // The o key leaves walkbox mode every time, as checked below for each row.
        if (row.walkboxMode)
            app.key(SDLK_w).act([](EditorTestApp& a) { EXPECT_TRUE(a.scene()->walkboxEditMode); });
        // Holds the right Shift key when the row's flags name it, else the left.
        SDL_Keycode shift = row.modifiers & KMOD_RSHIFT ? SDLK_RSHIFT : SDLK_LSHIFT;
        if (row.shiftHeld) app.keyDown(shift, row.modifiers);
        app.key(SDLK_o, row.modifiers);
        if (row.shiftHeld) app.keyUp(shift);
        app.act([row](EditorTestApp& a) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(a.scene()->infoMode, row.infoMode);
            EXPECT_EQ(Interface::showObjectList(), row.window);
            EXPECT_FALSE(a.scene()->walkboxEditMode);
        });
    }
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, LetterKeysSwitchViewsHideCentreOpenEditorsAndAddThings) {
    EditorTestApp app;
    // One character per object in list order, H for hidden. The barrel is fourth, so hiding it
    // alone reads "...H....".
    auto hiddenFlags = [](EditorTestApp& a) {
        std::string flags;
        for (Object* o : *a.scene()->objects)
            flags += o->hidden() ? 'H' : '.';
        return flags;
    };
    app.frames(1)
        // Without a selection these do nothing to objects or the camera.
        .key(SDLK_c)
        .key(SDLK_h)
        .key(SDLK_e)
        .key(SDLK_a)
        .act([&](EditorTestApp& a) {
            EXPECT_EQ(text(a.scene()->camera), "(32,20)");
            EXPECT_EQ(hiddenFlags(a), "........");
            EXPECT_EQ(Interface::editPropertiesObject(), nullptr);
            EXPECT_EQ(Interface::editAnimationObject(), nullptr);
        })
        .act(select("barrel"))
        .frames(1)
        .act([](EditorTestApp& a) {
            // The frame after selecting means the barrel's pixel at (6, 30) is read from a drawn
            // frame.
            EXPECT_TRUE(samePixel(shown(a, 6, 30), kBox)) << describePixel(shown(a, 6, 30));
        })
        .key(SDLK_h)
        .act([&](EditorTestApp& a) {
            // h hides only the selected barrel, and the ground shows through at its pixel.
            EXPECT_EQ(hiddenFlags(a), "...H....");
            EXPECT_TRUE(samePixel(shown(a, 6, 30), kFixtureGround)) << describePixel(shown(a, 6, 30));
        })
        .key(SDLK_h)
        .act([&](EditorTestApp& a) { EXPECT_EQ(hiddenFlags(a), "........"); })
        .key(SDLK_h, KMOD_LSHIFT)
        .act([&](EditorTestApp& a) {
            // Shift+h hides every object, so the ground shows even where the chest and tile
            // overlap.
            EXPECT_EQ(hiddenFlags(a), "HHHHHHHH");
            EXPECT_TRUE(samePixel(shown(a, 20, 20), kFixtureGround)) << describePixel(shown(a, 20, 20));
        })
        .key(SDLK_h)
        .key(SDLK_h, KMOD_CAPS)  // Caps Lock counts as Shift here: all shown again
        .act([&](EditorTestApp& a) {
            // Along with every object shown again, the allHidden flag is cleared.
            EXPECT_EQ(hiddenFlags(a), "........");
            EXPECT_FALSE(a.scene()->allHidden);
        })
        // The camera to each kind's focus point.
        .key(SDLK_c)
        .act([](EditorTestApp& a) { EXPECT_EQ(text(a.scene()->camera), "(6,30)"); })
        .act(select("gate"))
        .key(SDLK_c)
        .act(
            [](EditorTestApp& a) { EXPECT_EQ(text(a.scene()->camera), "(50,31)") << "the hotspot's middle"; })
        .act(select("mark"))
        .key(SDLK_c)
        .act([](EditorTestApp& a) { EXPECT_EQ(text(a.scene()->camera), "(42,32)") << "the use position"; })
        // Foreground and parallax only with Shift.
        .key(SDLK_l)
        .key(SDLK_p)
        .act([](EditorTestApp& a) {
            // Plain l and p leave the foreground and parallax as opened.
            EXPECT_EQ(a.scene()->foregroundHidden, 0);
            EXPECT_TRUE(a.scene()->parallax);
        })
        .key(SDLK_l, KMOD_LSHIFT)
        .key(SDLK_p, KMOD_RSHIFT)
        .act([](EditorTestApp& a) {
            // With Shift on either side, both toggle.
            EXPECT_NE(a.scene()->foregroundHidden, 0);
            EXPECT_FALSE(a.scene()->parallax);
        })
        .key(SDLK_l, KMOD_CAPS)
        .key(SDLK_p, KMOD_CAPS)
        .act([](EditorTestApp& a) {
            // Caps Lock counts as Shift for l and p too, toggling them back.
            EXPECT_EQ(a.scene()->foregroundHidden, 0);
            EXPECT_TRUE(a.scene()->parallax);
        })
        // The editors.
        .act(select("flag"))
        .key(SDLK_e)
        .act([](EditorTestApp&) { EXPECT_EQ(Interface::editPropertiesObject(), named("flag")); })
        .key(SDLK_a)
        .act([](EditorTestApp&) { EXPECT_EQ(Interface::editAnimationObject(), named("flag")); })
        .act([](EditorTestApp& a) { a.scene()->selectObject(nullptr, false); })
        .key(SDLK_e)
        .act([](EditorTestApp&) { EXPECT_EQ(Interface::editPropertiesObject(), nullptr) << "closed"; })
        // Walkbox mode, and new walkboxes only in it.
        .key(SDLK_w, KMOD_LSHIFT)
        .act([](EditorTestApp& a) {
            // Shift+w outside walkbox mode neither enters the mode nor adds a walkbox.
            EXPECT_FALSE(a.scene()->walkboxEditMode);
            EXPECT_EQ(a.scene()->walkBoxes.count(), 2);
        })
        .key(SDLK_w)
        .key(SDLK_w, KMOD_LSHIFT)
        .act([](EditorTestApp& a) {
            // Inside walkbox mode Shift+w appends a third walkbox. Its centre (42, 42) is 10 above
            // the camera at (42, 32), half of the 20 height.
            EXPECT_TRUE(a.scene()->walkboxEditMode);
            ASSERT_EQ(a.scene()->walkBoxes.count(), 3);
            // 40 x 20 above the view's middle, the camera (42, 32).
            KuPolygonObject* made = a.scene()->walkBoxes.walkBoxAtIndex(2)->polygon;
            EXPECT_EQ(made->count(), 4);
            EXPECT_EQ(text(made->center()), "(42,42)");
            EXPECT_DOUBLE_EQ(outlineArea(made), 800);
        })
        .key(SDLK_w)
        .act([](EditorTestApp& a) { EXPECT_FALSE(a.scene()->walkboxEditMode); })
        // A new object, selected, at the view's middle.
        .key(SDLK_n)
        .act([](EditorTestApp& a) {
            // n appends a ninth object, selects it, places it at the camera and opens its property
            // editor.
            GameScene* s = a.scene();
            ASSERT_EQ(s->objects->count(), 9);
            Object* made = s->objects->objectAtIndex(8);
            EXPECT_EQ(str(made->name), "newObject");
            EXPECT_EQ(s->selectedObject, made);
            EXPECT_EQ(text(made->pos), "(42,32)");
            EXPECT_EQ(Interface::editPropertiesObject(), made);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, DigitsPlayTheSelectedObjectsStatesAndNarrowTheSelection) {
    // Name of the animation the object's sprite is playing, or "(none)" when it has no image or
    // nothing playing.
    auto playing = [](Object* o) {
        auto* sprite = static_cast<KuAnimatedSprite*>(o->image);
        return sprite && sprite->currentAnimation() ? str(sprite->currentAnimation()->name) : "(none)";
    };
    EditorTestApp app;
    app.frames(1)
        .key(SDLK_2)
        .act([&](EditorTestApp&) { EXPECT_EQ(named("flag")->state(), 0) << "nothing selected"; })
        .act([](EditorTestApp& a) {
            // The flag is selected with the barrel in the extra selection, so the digit below has
            // a selection to narrow.
            a.scene()->selectObject(named("flag"), false);
            a.scene()->selectObject(named("barrel"), true);
        })
        .key(SDLK_2)
        .act([&](EditorTestApp& a) {
            // Digit 2 sets state 1, starts the flag's second animation, "still", and leaves the
            // flag as the only selected object.
            Object* flag = named("flag");
            EXPECT_EQ(flag->state(), 1);
            EXPECT_EQ(playing(flag), "still");
            EXPECT_EQ(a.scene()->selectedObject, flag);
            EXPECT_EQ(a.scene()->extraSelection->count(), 0);
            EXPECT_FALSE(named("barrel")->selected);
            EXPECT_TRUE(flag->selected);
        })
        .key(SDLK_1)
        .act([&](EditorTestApp&) {
            // Digit 1 gives state 0 and the first animation, "wave".
            EXPECT_EQ(named("flag")->state(), 0);
            EXPECT_EQ(playing(named("flag")), "wave");
        })
        .key(SDLK_9)
        .act([&](EditorTestApp&) {
            // Digit 9 gives state 8. The flag has only two animations, so the one already playing
            // goes on.
            EXPECT_EQ(named("flag")->state(), 8) << "a state without an animation";
            EXPECT_EQ(playing(named("flag")), "wave");
        })
        .key(SDLK_0)
        .act([&](EditorTestApp&) { EXPECT_EQ(named("flag")->state(), 8) << "0 is no state key"; });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, LeftCommandOrCtrlWithSSavesAndTheRightCommandAloneDoesNot) {
    struct Row {
        SDL_Keycode held;
        uint16_t modifiers;
        bool saves;
    };
    // Right Command alone and no modifier do not save; left Command, left Ctrl and right Ctrl do.
    const Row rows[] = {
        {SDLK_RGUI, KMOD_RGUI, false},  {0, 0, false},
        {SDLK_LGUI, KMOD_LGUI, true},   {SDLK_LCTRL, KMOD_LCTRL, true},
        {SDLK_RCTRL, KMOD_RCTRL, true},
    };
    EditorTestApp app;
    app.frames(1).act(select("chest"));
    // Each row first nudges the chest one pixel right, so the room is dirty before s and row i's
    // position is (21 + i, 20). The file shows that x only when that row saved.
    int x = 21;
    for (const Row& row : rows) {
        app.key(SDLK_RIGHT, KMOD_LSHIFT);
        if (row.held) app.keyDown(row.held, row.modifiers);
        app.key(SDLK_s, row.modifiers);
        if (row.held) app.keyUp(row.held);
        std::string pos = "pos: (" + std::to_string(x) + ",20)";
        // this is captured for room, read when the action runs inside app.run.
        app.act([this, row, pos](EditorTestApp& a) {
            SCOPED_TRACE("held " + std::to_string(row.held));
            EXPECT_EQ(a.scene()->dirty(), !row.saves);
            EXPECT_EQ(readFile(room).find(pos) != std::string::npos, row.saves) << readFile(room);
        });
        x++;
    }
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorEditing, CtrlQAsksAboutUnsavedChangesAndQuitsACleanEditor) {
    // Quitting ends the process, so each run goes in a child. What it prints is how the parent
    // learns what happened.
    ChildOutcome dirty = runInChild([&] {
        EditorTestApp app;
        app.frames(1)
            .act(select("chest"))
            .key(SDLK_RIGHT, KMOD_LSHIFT)
            .keyDown(SDLK_LCTRL, KMOD_LCTRL)
            .key(SDLK_q, KMOD_LCTRL)
            .keyUp(SDLK_LCTRL)
            .waitForItem("Discard!")
            .act([&](EditorTestApp&) {
                // Records the dialog's title and text for the parent to check.
                printf("modal: %s / %s\n", str(Interface::modalTitle()).c_str(),
                       str(Interface::modalText()).c_str());
            })
            .click(" Cancel ")
            .frames(2)
            .act([](EditorTestApp& a) {
                // After Cancel the editor is still running, with its unsaved change.
                if (a.scene() && a.scene()->dirty()) printf("cancel kept the editor\n");
            })
            .keyDown(SDLK_LCTRL, KMOD_LCTRL)
            .key(SDLK_q, KMOD_LCTRL)
            .keyUp(SDLK_LCTRL)
            .click("Discard!")
            .frames(5)
            .act([](EditorTestApp&) { printf("still running after Discard!\n"); });
        // Discard! ends the process from inside the run. The last action and the print after run
        // never happen, and the parent checks that both are absent.
        app.run({room});
        printf("the run returned\n");
    });
    // A normal exit with status 0, and dialog text that names the room's path.
    EXPECT_TRUE(dirty.exited) << dirty.output;
    EXPECT_EQ(dirty.exitCode, 0) << dirty.output;
    EXPECT_NE(dirty.output.find("modal: Quit! / Discard changes to '" + room + "'?"), std::string::npos)
        << dirty.output;
    EXPECT_NE(dirty.output.find("cancel kept the editor"), std::string::npos) << dirty.output;
    EXPECT_EQ(dirty.output.find("still running"), std::string::npos) << dirty.output;
    EXPECT_EQ(dirty.output.find("the run returned"), std::string::npos) << dirty.output;
    // Discarding left the file as first written.
    EXPECT_EQ(readFile(room), original);

    ChildOutcome clean = runInChild([&] {
        EditorTestApp app;
        // With the room clean, q alone keeps the editor, and Ctrl+Q ends it at once, with no
        // dialog and before any key-up.
        app.frames(1)
            .key(SDLK_q)
            .act([](EditorTestApp&) { printf("q alone kept the editor\n"); })
            .keyDown(SDLK_LCTRL, KMOD_LCTRL)
            .key(SDLK_q, KMOD_LCTRL)
            .frames(5)
            .act([](EditorTestApp&) { printf("still running after Ctrl+Q\n"); });
        app.run({room});
        printf("the run returned\n");
    });
    EXPECT_TRUE(clean.exited) << clean.output;
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
    EXPECT_NE(clean.output.find("q alone kept the editor"), std::string::npos) << clean.output;
    EXPECT_EQ(clean.output.find("still running"), std::string::npos) << clean.output;
    EXPECT_EQ(clean.output.find("the run returned"), std::string::npos) << clean.output;
}

TEST_F(EditorEditing, KeysTypedIntoAFieldLeaveTheRoomAlone) {
    EditorTestApp app;
    app.frames(1)
        .act(select("chest"))
        .act([](EditorTestApp&) { Interface::showObjectList() = true; })
        .click("Filter")
        .key(SDLK_RIGHT, KMOD_LSHIFT)
        .key(SDLK_UP, KMOD_LCTRL)
        .key(SDLK_h)
        .type("h")
        .key(SDLK_o)
        .type("o")
        .keyDown(SDLK_SPACE)
        .type(" ")
        .frames(1)
        .act([](EditorTestApp& a) {
            // With the Filter field focused, the nudge, turn, hide, info-mode and Space keys all
            // went to the field. The chest, the info mode, the Objects window and the cursor are
            // as before, and nothing is dirty.
            Object* chest = named("chest");
            EXPECT_EQ(text(chest->pos), "(20,20)");
            EXPECT_EQ(chest->usedir, kObjectDirLeft);
            EXPECT_FALSE(chest->hidden());
            EXPECT_EQ(a.scene()->infoMode, 1);
            EXPECT_TRUE(Interface::showObjectList());
            EXPECT_FALSE(a.scene()->dirty());
            EXPECT_NE(KuSDLApp::currentCursorID(), 2);
        })
        .keyUp(SDLK_SPACE)
        .frames(1);
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// >>the program itself

// Replaces the one occurrence of `from` in text; a missing or repeated one fails the test.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    // An ASSERT in a void helper returns from the helper only, but the failure still marks the
    // test.
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    // Searching again from one past the match also catches overlapping repeats.
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not unique";
    text.replace(at, from.size(), to);
}

TEST_F(EditorEditing, TheProgramSavesARoomEditedWithTheRealMouseAndKeys) {
    // Needs a virtual X server and xdotool. If one is missing the test skips, or fails when OpenGL
    // is required.
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!programAvailable(tool)) {
            if (openGLRequired()) GTEST_FAIL() << tool << " is missing (scripts/install-deps installs it)";
            GTEST_SKIP() << tool << " is missing";
        }
    std::string project = copySampleProject();
    std::string dock = project + "/Tansy/Harbour/Dock.tansy";
    // The room's text before editing; the expected file is built from it.
    std::string before = readFile(dock);
    // A data folder under the test's folder, passed to the editor as XDG_DATA_HOME.
    std::string home = folder / "home";
    std::filesystem::create_directories(home);

    VirtualDisplay display;
    std::string why;
    // A 1280 x 720 screen, whose middle (640, 360) is where the mapping below puts the room's
    // centre.
    ASSERT_TRUE(display.start(1280, 720, &why)) << why;
    EditorProcess editor;
    std::string log = folder / "editor.log";
    ASSERT_TRUE(editor.start(display, {dock}, {{"XDG_DATA_HOME", home}}, log));
    // Waits up to 120 for a window whose title names the room's path. An empty result means no
    // such window, and the editor's log is printed.
    ASSERT_FALSE(display.waitForWindow("Tansy 2.0.1 - " + dock, 120).empty())
        << "no editor window; it said:\n"
        << readFile(log);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // its first frames

    // Press, move in steps a few frames apart, release: as a hand drags.
    auto drag = [&](int x0, int y0, int x1, int y1) {
        // xdotool arguments: move to the start, pause, press button 1, then four moves at quarters
        // of the way, then release.
        std::vector<std::string> args{
            "mousemove", std::to_string(x0), std::to_string(y0), "sleep", "0.2", "mousedown", "1", "sleep",
            "0.1"};
        // Integer division truncates toward zero. From (389, 587) to (419, 572) the steps are
        // (396, 584), (404, 580), (411, 576) and (419, 572).
        for (int i = 1; i <= 4; i++)
            for (const std::string& a :
                 {std::string("mousemove"), std::to_string(x0 + (x1 - x0) * i / 4),
                  std::to_string(y0 + (y1 - y0) * i / 4), std::string("sleep"), std::string("0.1")})
                args.push_back(a);
        args.insert(args.end(), {"mouseup", "1"});
        bool ok = false;
        display.xdotool(args, &ok);
        // A pause after each drag so the editor handles it before the next command.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ok;
    };

    // The room (800 x 240 at scale 3) opens with room (400, 120) at the window's middle: room x
    // shows at window x 640 + (x - 400) * 3, room y at window y 360 - (y - 120) * 3.
    // The Objects window opens at the top left; the lamp is its first entry.
    EXPECT_TRUE(display.key("o"));
    EXPECT_TRUE(display.click(71, 89));
    // For the drag after this key: the use position (316, 44) shows at window (640 - 84 x 3, 360 +
    // 76 x 3) = (388, 588). The press is a pixel right and up of it, and the move of (30, -15)
    // window pixels is 10 right and 5 up in room pixels.
    EXPECT_TRUE(display.key("o"));  // closes the window again, which covers the lamp's use position
    // The lamp's use position: room (316, 44), dragged 10 right and 5 up.
    EXPECT_TRUE(drag(389, 587, 419, 572));
    // Walkboxes: the pier's corner (536, 116), dragged 10 right and 10 up.
    EXPECT_TRUE(display.key("w"));
    // The pier corner (536, 116) shows at window (640 + 136 x 3, 360 + 4 x 3) = (1048, 372).
    // Pressed a pixel right and up of it and moved (30, -30), the corner goes to (546, 126).
    EXPECT_TRUE(drag(1049, 371, 1079, 341));
    EXPECT_TRUE(display.key("ctrl+s"));
    EXPECT_TRUE(display.key("ctrl+q"));  // saved, so it quits without asking

    int status = -1;
    // Waits up to 60 for the process to end, showing the log if it does not.
    ASSERT_TRUE(editor.waitForExit(60, &status)) << "Ctrl+Q did not end the editor; it said:\n"
                                                 << readFile(log);
    EXPECT_EQ(status, 0) << readFile(log);

    // The two changed values, and each walkbox outline turned clockwise (y up) by the triangulation
    // that editing runs; every other byte as it was.
    std::string expected = before;
    // (16, -44) + (10, 5) = (26, -39).
    replaceOnce(expected, "usepos: (16,-44)", "usepos: (26,-39)");
    // The two large walkboxes keep every point; only the order is reversed.
    replaceOnce(expected, "\"(10,4);(400,4);(400,62);(144,62);(118,62);(10,62)\"",
                "\"(10,62);(118,62);(144,62);(400,62);(400,4);(10,4)\"");
    replaceOnce(expected, "\"(400,4);(790,4);(790,62);(566,62);(474,62);(400,62)\"",
                "\"(400,62);(474,62);(566,62);(790,62);(790,4);(400,4)\"");
    // The pier is reversed, with its dragged corner now at (546, 126).
    replaceOnce(expected, "\"(474,62);(566,62);(536,116);(508,116)\"",
                "\"(508,116);(546,126);(566,62);(474,62)\"");
    replaceOnce(expected, "\"(118,62);(144,62);(58,190);(36,190)\"",
                "\"(36,190);(58,190);(144,62);(118,62)\"");
    // Whole-file equality, so a change to any other byte fails the test.
    EXPECT_EQ(readFile(dock), expected);
}

}  // namespace
