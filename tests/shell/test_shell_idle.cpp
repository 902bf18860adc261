// The idle main loop: once the frames after the last event have passed and nothing moves, it waits
// for the next event instead of drawing the same frame again; an event wakes it at once, a timed
// callback when it is due, and a motor, an emitter or the "continuousRedraw" preference keep every
// frame coming.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "KuEventManager.h"
#include "KuUserPrefs.h"
#include "ShellTestSupport.h"

namespace {

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pushes an event from SDL's timer thread, as input arriving while the loop waits would.
Uint32 pushLater(Uint32, void* type) {
    push(plainEvent(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type))));
    return 0;
}

// Frames whose start lies in [from, to) seconds after the first frame.
int framesBetween(const std::vector<double>& times, double from, double to) {
    int n = 0;
    for (double t : times)
        if (t - times.front() >= from && t - times.front() < to) n++;
    return n;
}

class NeverEndingMotor : public KuMotor {
public:
    bool update(float) override { return false; }
};

// Its particles keep moving.
class EndlessEmitter : public KuParticleEmitter {
public:
    bool updateParticle(float) override { return false; }
};

class ShellIdle : public ShellTest {
protected:
    void TearDown() override {
        defaultPrefs->remove("continuousRedraw");
        ShellTest::TearDown();
    }
};

TEST_F(ShellIdle, ASettledLoopSleepsUntilAnEventWakesIt) {
    ShellTestApp app;
    app.letIdle = true;
    std::vector<double> frames;
    app.script = [&](ShellTestApp&, int frame) {
        frames.push_back(steadyNow());
        if (frame == 1) {
            SDL_AddTimer(500, pushLater, reinterpret_cast<void*>(static_cast<uintptr_t>(SDL_USEREVENT)));
            SDL_AddTimer(1000, pushLater, reinterpret_cast<void*>(static_cast<uintptr_t>(SDL_QUIT)));
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(frames.empty());
    std::string all;
    for (double t : frames)
        all += std::to_string(static_cast<int>((t - frames.front()) * 1000)) + " ";
    // Drawing every turn would give about fifty frames before the first event.
    EXPECT_LE(framesBetween(frames, 0, 0.49), 8) << "a few frames to settle, then none: " << all;
    // Woken by the event, not by the next one at 1 s; a loaded machine may take a tenth of a second.
    EXPECT_GE(framesBetween(frames, 0.5, 0.9), 1) << "the event is drawn at once: " << all;
    EXPECT_LE(framesBetween(frames, 0.5, 0.99), 9) << "and the loop settles again: " << all;
}

TEST_F(ShellIdle, ATimedCallbackWakesTheLoopWhenDue) {
    ShellTestApp app;
    app.letIdle = true;
    std::vector<double> frames;
    double firedAt = 0;
    app.script = [&](ShellTestApp& a, int frame) {
        frames.push_back(steadyNow());
        if (frame == 1)
            eventManager->addCallback(0.6f, [&] {
                firedAt = steadyNow();
                a.quitRequested = true;
            });
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_GT(firedAt, 0) << "the callback never fired";
    // An update counts at most a quarter of a second, so a frame comes at least that often while
    // something is due: the callback's countdown keeps up with the clock.
    EXPECT_GE(firedAt - frames.front(), 0.59);
    EXPECT_LT(firedAt - frames.front(), 0.75);
    // Those wakes and the settling frames after start-up (which a loaded machine stretches into
    // this span); drawing every turn would give dozens.
    EXPECT_LE(framesBetween(frames, 0.12, 0.55), 10) << "asleep but for those frames";
}

TEST_F(ShellIdle, AnythingMovingKeepsEveryFrameComing) {
    struct Row {
        const char* label;
        std::function<void()> set;
    };
    const Row rows[] = {
        {"a motor", [] { eventManager->addMotor(KuAutorelease(new NeverEndingMotor)); }},
        {"an emitter", [] { eventManager->addEmitter(KuAutorelease(new EndlessEmitter), false); }},
        {"the continuousRedraw preference", [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        bool continuous = std::string(row.label).find("continuous") != std::string::npos;
        if (continuous) defaultPrefs->setBool("continuousRedraw", true);
        ShellTestApp app;
        app.letIdle = true;
        std::vector<double> frames;
        app.script = [&](ShellTestApp& a, int frame) {
            frames.push_back(steadyNow());
            if (frame == 1) row.set();
            if (frames.back() - frames.front() > 0.5) a.quitRequested = true;
        };
        EXPECT_EQ(app.run(), 0);
        EXPECT_EQ(app.continuousRedraw, continuous);
        // Paced by the 10 ms frame delay: about fifty.
        EXPECT_GE(framesBetween(frames, 0.1, 0.5), 20);
        defaultPrefs->remove("continuousRedraw");
        ShellTest::TearDown();
        ShellTest::SetUp();
    }
}

}  // namespace
