// The glue between SDL, the UI and the room: what the UI takes from the event stream and what
// reaches the scene.
#include <imgui.h>

#include "EditorDriver.h"
#include "KuImGui.h"

namespace {

// One rectangular walkbox with four corners; its corner (2,2) is the point the routing test
// right-clicks.
const char* const kRoom = R"room(sheet: "Room"
background: "background"
walkboxes: [
    { name: "floor", polygon: "(2,2);(30,2);(30,10);(2,10)" }
]
)room";

TEST(EditorGlue, AWheelNotchIsOneStepWhateverItsSize) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Each row holds the SDL wheel deltas and the ImGui wheel values they should give: any nonzero
    // delta becomes its sign, so dy -7 gives -1 and zero stays zero.
    const struct {
        int dx, dy;
        float wheelH, wheel;
    } rows[] = {{0, 3, 0, 1}, {0, -7, 0, -1}, {2, 0, 1, 0}, {-1, 1, -1, 1}, {0, 0, 0, 0}};
    for (const auto& row : rows) {
        // Cleared before each row so a value left by an earlier row cannot make a later check
        // pass, such as the all-zero row.
        io.MouseWheel = io.MouseWheelH = 0;
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.x = row.dx;
        e.wheel.y = row.dy;
        EXPECT_TRUE(ImGui_ImplSdlKuGraphics_ProcessEvent(&e));
        EXPECT_EQ(io.MouseWheelH, row.wheelH) << row.dx << "," << row.dy;
        EXPECT_EQ(io.MouseWheel, row.wheel) << row.dx << "," << row.dy;
    }
    SDL_Event other{};
    other.type = SDL_USEREVENT;
    // An event the UI does not handle reports false.
    EXPECT_FALSE(ImGui_ImplSdlKuGraphics_ProcessEvent(&other));
    ImGui::DestroyContext(context);
}

class EditorRouting : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        room = writeFixtureProject(kRoom);
    }
    std::string room;
};

TEST_F(EditorRouting, TheRoomGetsNoClickMadeOverAWindow) {
    EditorTestApp app;
    // Shared so the corner worked out in one act is seen by the later lambdas, which capture it by
    // value.
    auto corner = std::make_shared<SDL_Point>();
    // Right-clicking at a walkbox point deletes it, unless a window lies over the point.
    auto rightClickCorner = [corner](EditorTestApp& a) {
        a.clickAt(static_cast<float>(corner->x), static_cast<float>(corner->y), SDL_BUTTON_RIGHT);
        return true;
    };
    app.frames(1)
        .act([corner](EditorTestApp& a) {
            a.scene()->walkboxEditMode = true;
            *corner = a.windowPointOfRoom(KuPoint{2, 2});
            Interface::showObjectList() = true;
        })
        .frames(2)
        .act([corner](EditorTestApp&) {
            // Puts the window's top-left 100 pixels up and left of the corner, so the window lies
            // over it.
            ImGui::SetWindowPos(
                "Objects", ImVec2(static_cast<float>(corner->x - 100), static_cast<float>(corner->y - 100)));
        })
        .frames(2)
        .step(rightClickCorner)
        .act([](EditorTestApp& a) {
            // The corner survives and the scene stays clean.
            EXPECT_EQ(a.scene()->walkBoxes.walkBoxAtIndex(0)->polygon->count(), 4)
                << "the window took the click";
            EXPECT_FALSE(a.scene()->dirty());
            // Hiding the list removes the window; the two frames that follow let that take effect
            // before the same click is repeated.
            Interface::showObjectList() = false;
        })
        .frames(2)
        .step(rightClickCorner)
        .act([](EditorTestApp& a) {
            EXPECT_EQ(a.scene()->walkBoxes.walkBoxAtIndex(0)->polygon->count(), 3)
                << "the room took the click";
            EXPECT_TRUE(a.scene()->dirty());
        });
    // scriptEnded confirms every scripted step actually ran.
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

}  // namespace
