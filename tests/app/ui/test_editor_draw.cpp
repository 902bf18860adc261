// The room as the editor draws it, read back from the window of the real editor: room points on
// screen, parallax, hidden layers, object markers per info mode, handles, walkboxes, room bounds
// and the device frame.
#include <algorithm>

#include "EditorDriver.h"
#include "KuImage.h"
#include "KuUserPrefs.h"
#include "RvImageCodec.h"

namespace {

// The room scale is 3, so one room pixel is 3 × 3 screen pixels. The crate's hotspot spans (16,16)
// to (24,24). The gate's hotspot left edge is at x 41 (44 - 3). The floor walkbox spans x 2 to 30
// and the dock spans x 34 to 60, both from y 2 to 10.
const char* const kRoom = R"room(sheet: "Room"
background: "background"
room_scale: 3
layers: [
    { name: "sky", zsort: 3, parallax: (0.25,1) }
    { name: "front", zsort: -2, parallax: (0.5,1) }
]
objects: [
    { name: "crate", image: "box", pos: (20,20), zsort: 20, hotspot: ((-4,-4),(4,4)), usepos: (0,-6), usedir: "DIR_FRONT" }
    { name: "gate", trigger: 1, pos: (44,12), zsort: 12, hotspot: ((-3,-5),(3,5)), usepos: (0,-7) }
    { name: "mark", spot: 1, pos: (40,30), usedir: "DIR_LEFT" }
]
walkboxes: [
    { name: "floor", polygon: "(2,2);(30,2);(30,10);(2,10)" }
    { name: "dock", polygon: "(34,2);(60,2);(60,10);(34,10)" }
]
)room";

// These are the colours the editor is expected to draw markers in. Tests compare pixels against
// them, in some places with a tolerance.
const Pixel kRed{255, 0, 0, 255};
const Pixel kOrange{255, 128, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kDarkGreen{0, 128, 0, 255};
const Pixel kCyan{0, 255, 255, 255};
const Pixel kClear{64, 64, 64, 255};  // the default background colour behind the room

class EditorDrawing : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        room = writeFixtureProject(kRoom);
    }
    // The window point where the room pixel at p shows (its middle).
    static SDL_Point at(EditorTestApp& app, float x, float y) {
        return app.windowPointOfRoom(KuPoint{x + 0.5f, y + 0.5f});
    }
    std::string room;
};

// The fixture opens with the camera at (32,20). Room y grows upward, so a point below the camera
// shows lower in the window.
TEST_F(EditorDrawing, RoomPointsLandAtTheScreenCentrePlusTheirDistanceFromTheCamera) {
    EditorTestApp app;
    app.frames(2)
        .act([](EditorTestApp& a) {
            GameScene* s = a.scene();
            ASSERT_TRUE(s && s->isOpen());
            EXPECT_EQ(s->camera.x, 32);
            EXPECT_EQ(s->camera.y, 20);
            EXPECT_EQ(s->roomScale, 3);
            // Room (10, 5) is 22 and 15 room pixels left of and below the camera: 66 and 45
            // screen pixels from the middle of the 1280 x 720 window.
            EXPECT_TRUE(samePixel(a.pixel(640 - 66 + 1, 360 + 45 - 2), kFixtureMagenta))
                << describePixel(a.pixel(640 - 66 + 1, 360 + 45 - 2));
            // Room (50,30) lies 18 room pixels right of and 10 above the camera: +54 and -30
            // screen pixels.
            EXPECT_TRUE(samePixel(a.pixel(640 + 54 + 1, 360 - 30 - 2), kFixtureYellow))
                << describePixel(a.pixel(640 + 54 + 1, 360 - 30 - 2));
            // One room pixel further is ground.
            EXPECT_TRUE(samePixel(a.pixel(640 - 66 + 4, 360 + 45 - 2), kFixtureGround));
            // The mapping both ways.
            KuPoint screen = s->roomToScreenPos(KuPoint{10, 5});
            // roomToScreenPos measures y from the window's bottom. 360 - 45 = 315 from the bottom
            // is the same row as 360 + 45 = 405 from the top.
            EXPECT_FLOAT_EQ(screen.x, 640 - 66);
            EXPECT_FLOAT_EQ(screen.y, 360 - 45);
            // One screen pixel inside the block still maps back to the whole room pixel (10,5).
            KuPoint back = s->screenToRoomPos(KuPoint{screen.x + 1, screen.y + 1});
            EXPECT_EQ(back.x, 10);
            EXPECT_EQ(back.y, 5);
            // A fractional position leaves the camera at whole room pixels: (20.7,10.2) becomes
            // (20,10).
            s->setCameraAt(KuPoint{20.7f, 10.2f});
        })
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_EQ(a.scene()->camera.x, 20);
            EXPECT_EQ(a.scene()->camera.y, 10);
            // Now 10 and 5 room pixels away.
            EXPECT_TRUE(samePixel(a.pixel(640 - 30 + 1, 360 + 15 - 2), kFixtureMagenta))
                << describePixel(a.pixel(640 - 30 + 1, 360 + 15 - 2));
            // Zoom 2 at scale 3 gives 6 screen pixels per room pixel, so the block starts 60 left
            // and 30 below the centre. One pixel further left is ground.
            a.scene()->zoom = 2;
        })
        .frames(1)
        .act([](EditorTestApp& a) {
            // Six screen pixels per room pixel.
            EXPECT_TRUE(samePixel(a.pixel(640 - 60 + 3, 360 + 30 - 3), kFixtureMagenta));
            EXPECT_TRUE(samePixel(a.pixel(640 - 60 - 1, 360 + 30 - 3), kFixtureGround));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorDrawing, ParallaxMovesALayerByItsFactorOfTheBackgroundsMovement) {
    EditorTestApp app;
    // The positions found in the first step are shared with the later steps through this pointer.
    auto before = std::make_shared<std::vector<SDL_Point>>();
    app.frames(2)
        .act([before](EditorTestApp& a) {
            *before = {a.find(kFixtureMagenta).at(0), a.find(kFixtureFront).at(0)};
            a.scene()->setCameraAt(KuPoint{42, 20});  // 10 room pixels to the right
        })
        .frames(1)
        .act([before](EditorTestApp& a) {
            SDL_Point ground = a.find(kFixtureMagenta).at(0), front = a.find(kFixtureFront).at(0);
            EXPECT_EQ(ground.x - (*before)[0].x, -30);  // the background: 10 room pixels at scale 3
            EXPECT_EQ(front.x - (*before)[1].x, -15);   // parallax 0.5
            EXPECT_EQ(front.y, (*before)[1].y);         // vertical factor 1, camera moved sideways only
            a.scene()->parallax = false;
        })
        .frames(1)
        .act([before](EditorTestApp& a) {
            SDL_Point front = a.find(kFixtureFront).at(0);
            EXPECT_EQ(front.x - (*before)[1].x, -30);  // without parallax it moves with the background
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Hiding slot 5 removes the magenta ground and reveals the sky, so slot 5 holds the opaque
// background.
TEST_F(EditorDrawing, HiddenLayersAndTheHiddenBackgroundAreSkipped) {
    EditorTestApp app;
    app.frames(2)
        .act([](EditorTestApp& a) {
            EXPECT_TRUE(a.find(kFixtureSky).empty()) << "the sky lies behind the opaque background";
            EXPECT_EQ(a.find(kFixtureFront).size(), 9u);  // one room pixel: 3 x 3 screen pixels
            // A slot with no layer reports false and is not drawn.
            EXPECT_FALSE(a.scene()->isLayer(10));         // an empty slot: nothing to draw
            a.scene()->setLayerHidden(5, true);
        })
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_TRUE(a.find(kFixtureMagenta).empty());
            EXPECT_EQ(a.find(kFixtureSky).size(), 9u) << "seen once the background is hidden";
            SDL_Point p = at(a, 10, 5);
            // With the background hidden, a pixel that no remaining layer covers shows the clear
            // colour.
            EXPECT_TRUE(samePixel(a.pixel(p.x, p.y), kClear)) << describePixel(a.pixel(p.x, p.y));
            a.scene()->setLayerHidden(8, true);
            a.scene()->setLayerHidden(3, true);
        })
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_TRUE(a.find(kFixtureSky).empty());
            EXPECT_TRUE(a.find(kFixtureFront).empty());
            a.scene()->setLayerHidden(3, false);
            // The last step shows slot 3 again and sets foregroundHidden. It expects no front
            // pixels, so that flag alone must keep the front layer out.
            a.scene()->foregroundHidden = 1;
        })
        .frames(1)
        .act([](EditorTestApp& a) {
            EXPECT_TRUE(a.find(kFixtureFront).empty()) << "all front layers skipped";
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorDrawing, InfoModesMarkTheSelectedOrEveryObject) {
    // The crate's hotspot runs from room (16, 16) to (24, 24); its left edge is a red line.
    auto leftEdge = [](EditorTestApp& a) { return a.windowPointOfRoom(KuPoint{16, 20}); };
    auto gateEdge = [](EditorTestApp& a) { return a.windowPointOfRoom(KuPoint{41, 12}); };
    auto markCross = [](EditorTestApp& a) { return a.windowPointOfRoom(KuPoint{43, 30}); };
    struct Row {
        int infoMode;
        bool selectCrate;
        bool crateMarked, gateMarked, spotMarked;
    };
    // Mode 0 draws no marks even for a selection. Mode 1 marks only the selected object. Mode 2
    // marks the crate, the gate and the spot with nothing selected.
    const Row rows[] = {
        {0, true, false, false, false},
        {1, false, false, false, false},
        {1, true, true, false, false},
        {2, false, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("info mode " + std::to_string(row.infoMode) +
                     (row.selectCrate ? ", crate selected" : ""));
        // Each row starts a new editor, so no mode or selection carries over from the row before.
        EditorTestApp app;
        app.frames(1)
            .act([&](EditorTestApp& a) {
                GameScene* s = a.scene();
                if (row.selectCrate) s->selectObject(Object::findObjectWithKey(S("crate")), false);
                s->infoMode = row.infoMode;
            })
            .frames(1)
            .act([&](EditorTestApp& a) {
                SDL_Point p = leftEdge(a), g = gateEdge(a), m = markCross(a);
                EXPECT_EQ(a.showsNear(p.x, p.y, kRed), row.crateMarked) << describePixel(a.pixel(p.x, p.y));
                EXPECT_EQ(a.showsNear(g.x, g.y, kOrange), row.gateMarked) << describePixel(a.pixel(g.x, g.y));
                EXPECT_EQ(a.showsNear(m.x, m.y, kGreen), row.spotMarked) << describePixel(a.pixel(m.x, m.y));
            });
        ASSERT_EQ(app.run({room}), 0);
        EXPECT_TRUE(app.scriptEnded);
    }
}

TEST_F(EditorDrawing, TheSelectedObjectsHandlesAreLeftOutWhileWalkboxesAreEdited) {
    EditorTestApp app;
    // Just outside the crate's top-right corner, where only the corner's handle reaches.
    auto beside = [](EditorTestApp& a) { return a.windowPointOfRoom(KuPoint{24.6f, 24.6f}); };
    app.frames(1)
        .act([](EditorTestApp& a) { a.scene()->selectObject(Object::findObjectWithKey(S("crate")), false); })
        .frames(1)
        .act([&](EditorTestApp& a) {
            SDL_Point p = beside(a);
            // With the crate selected, the handle makes this pixel differ from ground by more than
            // a tolerance of 40.
            EXPECT_FALSE(samePixel(a.pixel(p.x, p.y), kFixtureGround, 40))
                << describePixel(a.pixel(p.x, p.y));
            a.scene()->walkboxEditMode = true;
        })
        .frames(1)
        .act([&](EditorTestApp& a) {
            SDL_Point p = beside(a);
            EXPECT_TRUE(samePixel(a.pixel(p.x, p.y), kFixtureGround)) << describePixel(a.pixel(p.x, p.y));
            // The rectangle itself stays.
            SDL_Point edge = a.windowPointOfRoom(KuPoint{16, 20});
            EXPECT_TRUE(a.showsNear(edge.x, edge.y, kRed));
            // Walkboxes: the selected one (the first) green, the other dark green.
            SDL_Point floor = a.windowPointOfRoom(KuPoint{16, 2});
            SDL_Point dock = a.windowPointOfRoom(KuPoint{47, 2});
            EXPECT_TRUE(a.showsNear(floor.x, floor.y, kGreen)) << describePixel(a.pixel(floor.x, floor.y));
            EXPECT_TRUE(a.showsNear(dock.x, dock.y, kDarkGreen)) << describePixel(a.pixel(dock.x, dock.y));
            // Every walkbox point has its green handle, reaching out past the box's corner.
            for (KuPoint corner : {KuPoint{1.2f, 1.2f}, KuPoint{33.2f, 1.2f}, KuPoint{60.8f, 10.8f}}) {
                SDL_Point h = a.windowPointOfRoom(corner);
                const Pixel c = a.pixel(h.x, h.y);
                // The check asks for green well above red and blue, not an exact colour, so
                // blending at a handle's edge still passes.
                EXPECT_TRUE(c[1] > c[0] + 60 && c[1] > c[2] + 60)
                    << "(" << corner.x << ", " << corner.y << ") " << describePixel(c);
            }
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorDrawing, HandlesNeverShowLargerThanTheirPicture) {
    // All three rows fit the formula min(0.25, 1 / (zoom × room scale 3)): at zoom 2 that is 1/6,
    // and at zooms 1 and 0.5 it is capped at 0.25.
    const struct { float zoom, scale; } rows[] = {{0.5f, 0.25f}, {1, 0.25f}, {2, 1.0f / 6}};
    EditorTestApp app;
    // One editor runs every row: the loop queues the steps and run() plays them in order.
    for (const auto& row : rows) {
        app.act([row](EditorTestApp& a) { a.scene()->zoom = row.zoom; })
            .frames(1)
            .act([row](EditorTestApp& a) {
                for (KuImage* handle : a.scene()->handleImages)
                    EXPECT_FLOAT_EQ(handle->scale(), row.scale) << "zoom " << row.zoom;
            });
    }
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorDrawing, RoomBoundsAndTheDeviceFrame) {
    // A 1.5 window scale gives a 1920 x 1080 window, which shows the whole 1280 x 720 frame.
    defaultPrefs->setFloat("windowScale", 1.5f);
    defaultPrefs->sync();
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp& a) {
            int w = 0, h = 0;
            SDL_GetWindowSize(a.windowHandle(), &w, &h);
            EXPECT_EQ(w, 1920);
            EXPECT_EQ(h, 1080);
            // The window size the editor stored in the preferences.
            KuPoint stored = defaultPrefs->getPoint("windowSize", KuPoint{0, 0});
            EXPECT_EQ(stored.x, 1920);
            EXPECT_EQ(stored.y, 1080);
            a.scene()->deviceBoundsMode = 1;
            a.scene()->roomBoundsEditMode = true;
            a.scene()->roomBounds = KuRect{KuPoint{4, 4}, KuPoint{60, 36}};
        })
        .frames(1)
        .act([](EditorTestApp& a) {
            // The frame's corners: the screen centre (960, 540) plus or minus (640, 360).
            EXPECT_TRUE(a.showsNear(320, 300, kCyan)) << describePixel(a.pixel(320, 300));
            EXPECT_TRUE(a.showsNear(1600, 300, kCyan)) << describePixel(a.pixel(1600, 300));
            EXPECT_TRUE(a.showsNear(700, 180, kCyan)) << describePixel(a.pixel(700, 180));
            EXPECT_TRUE(a.showsNear(700, 900, kCyan)) << describePixel(a.pixel(700, 900));
            // Room bounds: red lines between the corners.
            SDL_Point left = a.windowPointOfRoom(KuPoint{4, 20}), top = a.windowPointOfRoom(KuPoint{30, 36});
            EXPECT_TRUE(a.showsNear(left.x, left.y, kRed)) << describePixel(a.pixel(left.x, left.y));
            EXPECT_TRUE(a.showsNear(top.x, top.y, kRed)) << describePixel(a.pixel(top.x, top.y));
            a.scene()->deviceBoundsMode = 0;
            a.scene()->roomBoundsEditMode = false;
        })
        .frames(1)
        .act([](EditorTestApp& a) {
            // With both modes off, neither the frame nor the bounds lines are drawn.
            EXPECT_FALSE(a.showsNear(320, 300, kCyan));
            SDL_Point left = a.windowPointOfRoom(KuPoint{4, 20});
            EXPECT_FALSE(a.showsNear(left.x, left.y, kRed));
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

// Two projects may each have a sheet "Room": the room opened second shows its own project's pictures.
TEST_F(EditorDrawing, ASheetOfTheSameNameInAnotherProjectShowsThatProjectsPictures) {
    const Pixel kOtherGround{180, 60, 30, 255};
    // The other project's sheet is a 128 × 64 RGBA picture filled with one colour. Whatever part
    // of the sheet the room draws then shows that colour.
    std::vector<uint8_t> atlas(128 * 64 * 4);
    for (size_t i = 0; i < atlas.size(); i += 4)
        std::copy(kOtherGround.begin(), kOtherGround.end(), atlas.begin() + static_cast<long>(i));
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(RvImageEncodePNG(atlas.data(), 128, 64, 128 * 4, 4, &png, &error)) << error;
    folder.write("Other/SpriteSheets/Room.png", std::string(png.begin(), png.end()));
    // The sheet description is copied from the first project, so both sheets have the same layout
    // and only their pixels differ.
    folder.write("Other/SpriteSheets/Room.json", readFile(folder / "SpriteSheets/Room.json"));
    const std::string other = folder.write("Other/Tansy/room.tansy", kRoom);

    // The room pixel (12, 5) shows the ground of the project whose room is open.
    auto showsGround = [](const Pixel& ground) {
        // Builds a step that checks room pixel (12,5) against the given ground colour.
        return [ground](EditorTestApp& a) {
            SDL_Point p = at(a, 12, 5);
            EXPECT_TRUE(samePixel(a.pixel(p.x, p.y), ground)) << describePixel(a.pixel(p.x, p.y));
        };
    };
    // Builds a waitFor condition that holds once the editor's open room is `path`.
    auto opened = [](const std::string& path) {
        return [path](EditorTestApp& a) { return a.scene() && str(a.scene()->roomPath) == path; };
    };
    EditorTestApp app;
    // Dropping the first room again checks that its pictures come back instead of the other
    // project's staying in place.
    app.frames(2)
        .act(showsGround(kFixtureGround))
        .dropFile(other)
        .waitFor("the other project's room", opened(other))
        .frames(2)
        .act(showsGround(kOtherGround))
        .dropFile(room)
        .waitFor("the first room again", opened(room))
        .frames(2)
        .act(showsGround(kFixtureGround));
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

}  // namespace
