// The Objects window over a room of many objects: only the rows in view are laid out, yet the list
// scrolls to every object, keeps them in their columns and answers a click on any of them, filtered
// or not.
#include <cstdio>
#include <string>

#include "EditorDriver.h"
#include "Object.h"

namespace {

// Plain objects "row_000", "row_001", … in document order.
std::string roomWithObjects(int count) {
    std::string text = "sheet: \"Room\"\nbackground: \"background\"\nroom_scale: 3\nobjects: [\n";
    for (int i = 0; i < count; i++) {
        char entry[96];
        snprintf(entry, sizeof entry, "    { name: \"row_%03d\", pos: (%d,%d), zsort: %d }\n", i, 4 + i % 56,
                 4 + i % 32, i % 32);
        text += entry;
    }
    return text + "]\n";
}

std::string selectedName(EditorTestApp& app) {
    Object* o = app.scene() ? app.scene()->selectedObject : nullptr;
    return o && o->name ? o->name->c_str() : "(none)";
}

class EditorObjectList : public EditorTest {};

TEST_F(EditorObjectList, ALongListScrollsToItsLastObjectAndBackAndEveryRowAnswersClicks) {
    const std::string room = writeFixtureProject(roomWithObjects(300));
    EditorTestApp app;
    app.frames(1).click("View").click(" Show Objects...").waitForItem("row_000").act([](EditorTestApp& a) {
        EXPECT_TRUE(a.hasItem("row_001"));
        EXPECT_TRUE(a.hasItem("row_002"));
        EXPECT_FALSE(a.hasItem("row_150")) << "rows far out of view are not laid out";
        EXPECT_FALSE(a.hasItem("row_299"));
    });
    // The mouse rests over the list while the wheel turns.
    app.click("row_000").act([](EditorTestApp& a) { EXPECT_EQ(selectedName(a), "row_000"); });
    for (int notch = 0; notch < 60; notch++)
        app.wheel(0, -1).frames(1);
    app.waitForItem("row_299").act([](EditorTestApp& a) {
        EXPECT_FALSE(a.hasItem("row_150")) << "the middle rows scrolled out of view";
        // 300 objects in three columns: the last row holds 297, 298 and 299 side by side.
        SDL_Point p297 = a.itemCentre("row_297"), p298 = a.itemCentre("row_298"),
                  p299 = a.itemCentre("row_299");
        EXPECT_EQ(p297.y, p299.y);
        EXPECT_EQ(p298.y, p299.y);
        EXPECT_LT(p297.x, p298.x);
        EXPECT_LT(p298.x, p299.x);
        SDL_Point p296 = a.itemCentre("row_296");
        EXPECT_GT(p299.y, p296.y) << "row_296 is one row up, in the third column";
        EXPECT_GT(p296.x, p298.x);
    });
    app.click("row_299").act([](EditorTestApp& a) { EXPECT_EQ(selectedName(a), "row_299"); });
    for (int notch = 0; notch < 60; notch++)
        app.wheel(0, 1).frames(1);
    app.waitForItem("row_000").click("row_001").act([](EditorTestApp& a) {
        EXPECT_EQ(selectedName(a), "row_001");
        EXPECT_FALSE(a.hasItem("row_299"));
    });
    // A filter that leaves one object: a lone row that does not fill its columns.
    app.click("Filter").type("w_123").frames(2).act([](EditorTestApp& a) {
        EXPECT_TRUE(a.hasItem("row_123"));
        EXPECT_FALSE(a.hasItem("row_001"));
        EXPECT_FALSE(a.hasItem("row_124"));
    });
    app.click("row_123").act([](EditorTestApp& a) { EXPECT_EQ(selectedName(a), "row_123"); });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

}  // namespace
