// The idle editor: with nothing moving it draws no frames until input comes; a playing animation
// gets a frame when its next picture is due (not every turn of the loop); a focused text field
// gets one when its cursor blinks; unsaved changes wake it when the autosave is due.
#include <algorithm>
#include <chrono>

#include <imgui.h>

#include "Autosave.h"
#include "EditorDriver.h"
#include "KuAnimatedSprite.h"
#include "KuFile.h"
#include "KuUserPrefs.h"
#include "Object.h"

namespace {

// "flag" waves through two frames at 4 frames per second, looped.
const char* const kRoom = R"room(sheet: "Room"
background: "background"
objects: [
    { name: "box", image: "box", pos: (20,20), hotspot: ((-4,-4),(4,4)) }
    { name: "flag", pos: (40,20), animations: [ { name: "wave", fps: 4, loop: 1, frames: ["a1", "a2"] } ] }
]
)room";

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames that began within the last `seconds`.
int framesInLast(const EditorTestApp& app, double seconds) {
    double since = steadyNow() - seconds;
    return static_cast<int>(std::count_if(app.frameTimes.begin(), app.frameTimes.end(),
                                          [since](double t) { return t >= since; }));
}

class EditorIdle : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        room = writeFixtureProject(kRoom);
    }
    std::string room;
};

TEST_F(EditorIdle, NothingMovingDrawsNoFramesAndAPlayingAnimationOnlyItsPictures) {
    EditorTestApp app;
    auto shown = std::make_shared<std::vector<int>>();  // the flag's picture in each frame drawn
    app.frames(10)
        .idleFor(1.0)
        .act([](EditorTestApp& a) {
            // Drawing every turn would give about a hundred.
            EXPECT_LE(framesInLast(a, 0.97), 8) << "a few frames to settle after the last input, then none";
        })
        .act([](EditorTestApp& a) { a.scene()->selectObject(named("flag"), false); })
        .key(SDLK_1)
        .frames(8)
        .idleFor(1.5,
                 [shown](EditorTestApp&) {
                     auto* sprite = static_cast<KuAnimatedSprite*>(named("flag")->image);
                     shown->push_back(
                         sprite->currentAnimation()->layers->objectAtIndex(0)->currentFrameIndex());
                 })
        .act([shown](EditorTestApp&) {
            auto* sprite = static_cast<KuAnimatedSprite*>(named("flag")->image);
            ASSERT_NE(sprite, nullptr);
            EXPECT_TRUE(sprite->isPlaying());
            // A new picture every 0.25 s: about six changes in 1.5 s, each drawn when due (the
            // animation's clock keeps up), and not many more frames than pictures.
            int changes = 0;
            for (size_t i = 1; i < shown->size(); i++)
                changes += (*shown)[i] != (*shown)[i - 1] ? 1 : 0;
            EXPECT_GE(changes, 5);
            EXPECT_LE(changes, 7);
            EXPECT_LE(shown->size(), 14u) << "not every turn of the loop";
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorIdle, AFocusedTextFieldIsDrawnWhenItsCursorBlinks) {
    EditorTestApp app;
    app.frames(1)
        .act([](EditorTestApp&) { Interface::beginEditObject(named("box")); })
        .click("##object_name")
        .frames(2)
        .act([](EditorTestApp&) {
            EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the name field has the focus";
        })
        .idleFor(2.5)
        .act([](EditorTestApp& a) {
            // The cursor shows for 0.8 s of every 1.2 s: a frame at each change, about four in
            // 2.3 s, instead of one every turn of the loop.
            int n = framesInLast(a, 2.3);
            EXPECT_GE(n, 3) << "the blinking is drawn";
            EXPECT_LE(n, 8);
        });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
}

TEST_F(EditorIdle, UnsavedChangesWakeTheIdleEditorWhenTheAutosaveIsDue) {
    defaultPrefs->setFloat("autosaveSeconds", 0.6f);
    EditorTestApp app;
    std::string journal;
    app.act([&](EditorTestApp&) {
           journal = Autosave::journalPath(S(room.c_str()))->c_str();
           std::remove(journal.c_str());
       })
        .act([](EditorTestApp& a) { a.scene()->selectObject(named("box"), false); })
        .key(SDLK_RIGHT, KMOD_LSHIFT)
        .idleFor(1.2)
        .act([&](EditorTestApp& a) {
            EXPECT_TRUE(a.scene()->dirty());
            EXPECT_TRUE(KuDoesFileExistAtPath(journal.c_str())) << "written while the editor slept";
            EXPECT_LE(framesInLast(a, 1.1), 8) << "one frame for the write, not a frame every turn";
        })
        .act([&](EditorTestApp&) { std::remove(journal.c_str()); });
    ASSERT_EQ(app.run({room}), 0);
    EXPECT_TRUE(app.scriptEnded);
    Autosave::remove(S(room.c_str()));
}

}  // namespace
