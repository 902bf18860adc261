// The frame loop of the real application: quitting through isAppQuitOK, frame pacing by
// "frameDelay", the clamped time step and the clock, a hidden window that neither updates nor
// jumps, the pool drained every frame, and timed callbacks firing in the right update.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KuEventManager.h"
#include "KuUserPrefs.h"
#include "ShellTestSupport.h"

namespace {

// Only ShellTest's shared start-up and teardown.
class ShellFrames : public ShellTest {};

TEST_F(ShellFrames, AQuitEventAsksTheSceneAndARefusalKeepsTheLoopRunning) {
    ShellTestApp app;
    int framesAfterRefusal = 0;
    app.script = [&](ShellTestApp& a, int frame) {
        RecordingScene* scene = a.scene();
        if (frame == 1) {
            // The refusal is set before the first quit is pushed, so that quit is asked about and
            // turned down.
            scene->quitAnswer = false;
            push(plainEvent(SDL_QUIT));
        }
        // Counts frames 2 to 5: the first quit is answered before frame 2's script, and quitAnswer
        // turns true only after this check in frame 5.
        if (frame > 1 && scene->quitQuestions == 1 && !scene->quitAnswer) framesAfterRefusal++;
        if (frame == 5) {
            scene->quitAnswer = true;
            push(plainEvent(SDL_QUIT));
        }
    };
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(framesAfterRefusal, 4) << "frames 2 to 5 ran after the refusal";
    EXPECT_EQ(app.frame, 6) << "the accepted quit ends the loop after the frame that follows it";
    std::vector<std::string> questions;
    for (const std::string& line : app.journal)
        if (line.rfind("isAppQuitOK", 0) == 0) questions.push_back(line);
    EXPECT_EQ(questions, (std::vector<std::string>{"isAppQuitOK no", "isAppQuitOK yes"}));
}

TEST_F(ShellFrames, QuitEventsAreNotEvenAskedAboutWhenIgnored) {
    ShellTestApp app;
    app.canvasFlags = kKuCanvasIgnoreQuit;
    int asked = -1;
    app.script = [&](ShellTestApp& a, int frame) {
        if (frame == 1) push(plainEvent(SDL_QUIT));
        if (frame == 3) {
            // Read two frames after the push, giving the loop turns to handle the quit if it were
            // going to ask.
            asked = a.scene()->quitQuestions;
            a.quitRequested = true;
        }
    };
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(asked, 0);
}

TEST_F(ShellFrames, FramesArePacedByTheFrameDelayAndTheTimeStepIsClamped) {
    defaultPrefs->setInt("frameDelay", 30);
    ShellTestApp app;
    std::vector<double> clock;
    app.script = [&](ShellTestApp& a, int frame) {
        clock.push_back(_globalTime);
        // Moves lastFrameTime back, so frame 7's step measures a three-second stall and is
        // clamped.
        if (frame == 6) a.lastFrameTime -= static_cast<uint64_t>(3e9);  // a three-second stall
        if (frame == 7) a.quitRequested = true;
    };
    EXPECT_EQ(app.run(), 0);
    // Removed after the run so later tests in the binary do not start with this delay.
    defaultPrefs->remove("frameDelay");
    ASSERT_EQ(app.timeSteps.size(), 7u);
    EXPECT_EQ(app.frameDelay, 30);
    // Skips the first step; frames 2 to 6 are paced at 30 ms, with 1.5 ms of slack below.
    for (size_t i = 1; i < 6; i++) {
        EXPECT_GE(app.timeSteps[i], 0.0285f) << "frame " << i + 1;
        EXPECT_LT(app.timeSteps[i], 0.25f) << "frame " << i + 1;
    }
    EXPECT_EQ(app.timeSteps[6], 0.25f) << "a stall counts as a quarter of a second";
    for (size_t i = 1; i < clock.size(); i++)
        EXPECT_NEAR(clock[i] - clock[i - 1], app.timeSteps[i], 1e-5) << "the clock advances by each step";
    // 1 / 0.25 = 4, so framesPerSecond follows the last, clamped step.
    EXPECT_NEAR(app.framesPerSecond, 4.0, 1e-6);
    EXPECT_GT(app.smoothedFramesPerSecond, 0);
}

TEST_F(ShellFrames, AHiddenWindowNeitherUpdatesNorCountsTheHiddenTime) {
    defaultPrefs->setInt("frameDelay", 5);
    ShellTestApp app;
    int framesAtHide = -1, framesAtShow = -1;
    auto hiddenFor = std::chrono::milliseconds(300);
    // Runs from the main loop when the low-memory event arrives; showing the window there lets
    // updates resume.
    app.onLowMemory = [&] {
        framesAtShow = app.frame;
        SDL_ShowWindow(app.sdlWindow);
    };
    app.script = [&](ShellTestApp& a, int frame) {
        if (frame == 3) {
            framesAtHide = frame;
            SDL_HideWindow(a.sdlWindow);
            // Another thread brings the window back; the main loop turns that into appLowMemory.
            SDL_AddTimer(
                static_cast<Uint32>(hiddenFor.count()),
                [](Uint32, void*) -> Uint32 {
                    SDL_Event e = plainEvent(SDL_APP_LOWMEMORY);
                    SDL_PushEvent(&e);
                    return 0;
                },
                nullptr);
        }
        if (frame == 5) a.quitRequested = true;
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.run(), 0);
    defaultPrefs->remove("frameDelay");
    EXPECT_GE(std::chrono::steady_clock::now() - start, hiddenFor);
    // Equal values mean the frame counter did not move between hiding the window and showing it
    // again.
    EXPECT_EQ(framesAtShow, framesAtHide) << "no update ran while hidden";
    ASSERT_EQ(app.timeSteps.size(), 5u);
    // Counting the hidden 300 ms would give the quarter-second cap; anything below it is the time
    // since the window came back (which a loaded machine can stretch well past a normal frame).
    EXPECT_LT(app.timeSteps[3], 0.25f) << "the first frame back has its own step, not the hidden time";
}

// Set by its destructor.
class Tracer : public KuObject {
public:
    // Points at a flag owned by the test, which must outlive the Tracer.
    bool* gone;
    explicit Tracer(bool* g) : gone(g) {}
    ~Tracer() override { *gone = true; }
};

TEST_F(ShellFrames, TheAutoreleasePoolIsDrainedEveryFrame) {
    ShellTestApp app;
    // Index 0 is unused; indices 1 to 3 are the frames that make tracers.
    std::vector<bool> goneAtFrame(4, false);
    bool gone[3] = {false, false, false};
    app.script = [&](ShellTestApp& a, int frame) {
        if (frame <= 3) {
            KuAutorelease(new Tracer(&gone[frame - 1]));
            // Sampled right after autoreleasing, before any drain can run.
            goneAtFrame[frame] = gone[frame - 1];
        }
        if (frame >= 2) {
            // Each tracer must be gone by the next frame's script, so the pool drained between the
            // two.
            EXPECT_TRUE(gone[frame - 2]) << "made in frame " << frame - 1 << ", seen in frame " << frame;
        }
        if (frame == 4) a.quitRequested = true;
    };
    EXPECT_EQ(app.run(), 0);
    for (int f = 1; f <= 3; f++)
        EXPECT_FALSE(goneAtFrame[f]) << "alive through the frame that made it";
}

TEST_F(ShellFrames, TimedCallbacksFireInTheUpdateWhereTheirDelayRunsOut) {
    defaultPrefs->setInt("frameDelay", 20);
    ShellTestApp app;
    int firedNow = 0, firedLater = 0, firedPaused = 0;
    app.script = [&](ShellTestApp& a, int frame) {
        if (frame == 1) {
            // Added after this frame's update: counted from the next one.
            eventManager->addCallback(0, [&] { firedNow = a.frame; });
            eventManager->addCallback(0.1f, [&] { firedLater = a.frame; });
            eventManager->addCallbackWithGUID(42, 0, [&] { firedPaused = a.frame; });
            // Finds the callback with ID 42 in the manager's list and pauses it, so it never
            // fires.
            for (KuListIterator<KuCallbackObject*> it = eventManager->callbacks->begin(); it; it = it->next)
                if (it->object->callbackID == 42) it->object->pauseCount = 1;
        }
        if (frame == 12) a.quitRequested = true;
    };
    EXPECT_EQ(app.run(), 0);
    defaultPrefs->remove("frameDelay");
    // Added in frame 1 after that frame's update, the zero-delay callback fires in frame 2's
    // update.
    EXPECT_EQ(firedNow, 2);
    EXPECT_EQ(firedPaused, 0);
    int expected = 0;
    float left = 0.1f;
    // Replays the countdown from frame 2's step on. The callback fires in the first frame whose
    // step takes the remainder to zero or below. With steps of 0.021 s, the remainder reaches
    // −0.005 at i = 5, so frame 6 is expected.
    for (size_t i = 1; i < app.timeSteps.size() && !expected; i++) {
        left -= app.timeSteps[i];
        if (left <= 0) expected = static_cast<int>(i) + 1;
    }
    ASSERT_NE(expected, 0) << "the steps never added up to 0.1 s";
    EXPECT_EQ(firedLater, expected);
}

}  // namespace
