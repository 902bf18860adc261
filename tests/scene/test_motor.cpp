// Motors: every easing curve against its formula for floats, points and colours; timing, delays,
// loops, back-and-forth turns, chains (including refused cycles), bounces, wiggles, curves, line
// following, render lifetimes, value callbacks, pausing; and the render-node conveniences with the
// mirrored screen edges. Everything runs through the real event manager.
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KuEventManager.h"
#include "KuLayout.h"
#include "KuLineObject.h"
#include "KuLog.h"
#include "KuMotor.h"
#include "TestSupport.h"

namespace {

// Records each warning text passed to the log hooks, so tests can count the warnings and search
// them for fragments.
class WarningCatcher : public KuLogHooks {
public:
    std::vector<std::string> warnings;
    int appReceivesWarning(const char* text) override {
        warnings.emplace_back(text);
        return 1;
    }
};

// Each test gets its own event manager installed as the global eventManager, warnings routed to
// catcher, and a 320 x 240 layout that the edge slides mirror across.
class MotorTest : public KuPoolTest {
protected:
    KuEventManager* manager = nullptr;
    WarningCatcher catcher;

    void SetUp() override {
        KuPoolTest::SetUp();
        manager = new KuEventManager;
        // The add... forms list their motors in the global eventManager, so it has to point at
        // this test's manager before any motor is made.
        eventManager = manager;
        KuSetLogHooks(&catcher);
        KuSetLayout({320, 240}, {}, {320, 240});
    }
    void TearDown() override {
        // The hooks and the global pointer are cleared before the manager is released, so nothing
        // reaches the manager while it goes.
        KuSetLogHooks(nullptr);
        eventManager = nullptr;
        KuRelease(manager);
        KuPoolTest::TearDown();
    }
    KuRenderNode* node(KuPoint at = {0, 0}) {
        KuRenderNode* n = KuRenderNode::renderNode();
        n->position(at);
        return n;
    }
    // Counts the motors still listed; a motor that ended is already gone from the list after the
    // update that ended it.
    int motorCount() const { return manager->motors->count(); }
};

std::string describe(KuPoint p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// Evaluates actual once, compares both coordinates within 1e-3, and prints the point when either
// check fails.
#define EXPECT_POINT_NEAR(actual, ex, ey)                                                                    \
    do {                                                                                                     \
        const KuPoint got_ = (actual);                                                                       \
        EXPECT_NEAR(got_.x, (ex), 1e-3) << describe(got_);                                                   \
        EXPECT_NEAR(got_.y, (ey), 1e-3) << describe(got_);                                                   \
    } while (0)

// >>easing curves

// The curves as written, in double precision.
double referenceEase(int code, double t, double a, double b) {
    const double pi = 3.14159265358979323846;
    auto outQuad = [](double u) { return 1 - (1 - u) * (1 - u); };
    // Codes 12, 13, 16 and 17 are handled before the common clamp because 12 and 13 return a at
    // both ends, and 16 and 17 pass b on the way.
    switch (code) {
    case 12:
        if (t <= 0 || t >= 1) return a;
        // With a = 0 and b = 1, the value reaches b at t = 0.25 and then falls linearly, so t =
        // 0.5 gives 1 + 0.25 * (0 - 1) = 0.75.
        return t < 0.25 ? a + 4 * t * (b - a) : b + (t - 0.25) * (a - b);
    case 13:
        if (t <= 0 || t >= 1) return a;
        // Rises linearly to b at t = 0.5 and falls back symmetrically, so t = 0.25 and t = 0.75
        // both give a + 0.25 * (b - a).
        return t < 0.5 ? a + t * (b - a) : a + (1 - t) * (b - a);
    case 16:
    case 17: {
        if (t <= 0) return a;
        if (t >= 1) return b;
        // The peak is scaled from b, not from the span: with b = 10, code 16 peaks at 12.5 and
        // code 17 at 11, whatever a is.
        const double peak = b * (code == 16 ? 1.25 : 1.1);
        // Each half eases out over its own half of t: at t = 0.25 with a = 0 and b = 1, code 16
        // gives 1.25 * outQuad(0.5) = 1.25 * 0.75 = 0.9375.
        return t < 0.5 ? a + (peak - a) * outQuad(2 * t) : peak + (b - peak) * outQuad(2 * t - 1);
    }
    default:
        break;
    }
    // For every other code, t outside (0, 1) clamps to the end values, and f is clamped again
    // below, so a curve that leaves [0, 1] inside the range also stops at a or b.
    if (t <= 0) return a;
    if (t >= 1) return b;
    double f = t;
    switch (code) {
    case 2:
        // sin(pi t) reaches 1 at t = 0.5, where the clamp below returns b exactly.
        f = std::sin(pi * t);
        break;
    case 3:
        // 1 - sin(pi t) is 0 at t = 0.5, so the middle returns a.
        f = 1 - std::sin(pi * t);
        break;
    case 7:
        f = outQuad(t);
        break;
    case 8:
        f = t * t;
        break;
    case 9:
        // The two cubic halves meet at 0.5: t = 0.25 gives 4 * 0.015625 = 0.0625, and t = 0.75
        // gives 1 - 0.0625 = 0.9375.
        f = t < 0.5 ? 4 * t * t * t : 1 - 4 * std::pow(1 - t, 3);
        break;
    case 10:
        f = 1 - std::pow(1 - t, 4);
        break;
    case 11:
        f = std::pow(t, 4);
        break;
    case 18:
        // A decaying oscillation: at t = 1/6, cos(pi / 2) = 0, so f = 1 and the result is b.
        f = 1 - std::fabs(std::cos(3 * pi * t) / std::exp(6 * t));
        break;
    default:  // 1 and every code without a curve of its own: linear
        break;
    }
    if (f <= 0) return a;
    if (f >= 1) return b;
    return a + (b - a) * f;
}

// Each code is checked on all three value types against the double-precision reference, which
// includes the codes expected to fall through to the linear curve.
TEST_F(MotorTest, EveryEasingCurveFollowsItsFormulaForFloatsPointsAndColours) {
    const int codes[] = {1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18,
                         // without a value curve of their own: linear
                         4, 5, 6, 14, 15, 0, 99};
    // -0.5 and 1.5 lie outside [0, 1] and check that every curve clamps there.
    const float samples[] = {-0.5f, 0, 0.25f, 0.5f, 0.75f, 1, 1.5f};
    const KuPoint pa{2, -4}, pb{10, 6};
    const KuColor ca{0.1f, 0.9f, 0.5f, 0}, cb{0.7f, 0.3f, 0.5f, 1};
    for (int code : codes) {
        for (float t : samples) {
            SCOPED_TRACE("easing " + std::to_string(code) + " at t = " + std::to_string(t));
            // Floats and points are allowed 1e-4, and colour channels, which stay within [0, 1],
            // are held to 1e-5.
            EXPECT_NEAR(KuEase(code, t, 2.0f, 10.0f), referenceEase(code, t, 2, 10), 1e-4);
            const KuPoint p = KuEase(code, t, pa, pb);
            EXPECT_NEAR(p.x, referenceEase(code, t, pa.x, pb.x), 1e-4);
            EXPECT_NEAR(p.y, referenceEase(code, t, pa.y, pb.y), 1e-4);
            const KuColor c = KuEase(code, t, ca, cb);
            EXPECT_NEAR(c.red, referenceEase(code, t, ca.red, cb.red), 1e-5);
            EXPECT_NEAR(c.green, referenceEase(code, t, ca.green, cb.green), 1e-5);
            EXPECT_NEAR(c.blue, referenceEase(code, t, ca.blue, cb.blue), 1e-5);
            EXPECT_NEAR(c.alpha, referenceEase(code, t, ca.alpha, cb.alpha), 1e-5);
        }
    }
}

// Values that can be read off the formulas: code 7 at 0.5 is 1 - 0.25 = 0.75, code 10 at 0.5 is 1
// - 0.0625 = 0.9375, and code 16 at 0.25 is 0.9375 as traced in the reference.
TEST_F(MotorTest, EasingLandmarksFromZeroToOne) {
    struct Row {
        int code;
        float t, expected;
    } rows[] = {
        {7, 0.5f, 0.75f},     {8, 0.5f, 0.25f},    {9, 0.25f, 0.0625f}, {9, 0.75f, 0.9375f},
        {10, 0.5f, 0.9375f},  {11, 0.5f, 0.0625f}, {2, 0.5f, 1},        {2, 1, 1},
        {3, 0.5f, 0},         {3, 0, 0},           {12, 0.25f, 1},      {12, 1, 0},
        {12, 0.5f, 0.75f},    {13, 0.5f, 0.5f},    {13, 1, 0},          {16, 0.5f, 1.25f},
        {16, 0.25f, 0.9375f}, {17, 0.5f, 1.1f},    {18, 1.0f / 6, 1},   {18, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(KuEase(r.code, r.t, 0.0f, 1.0f), r.expected, 1e-5)
            << "easing " << r.code << " at " << r.t;
}

// >>timing

TEST_F(MotorTest, TwoSecondAlphaMotorIsHalfWayAfterOneSecondAndEndsAfterTwo) {
    KuRenderNode* n = node();
    n->alpha(0.3f);
    // The node's alpha of 0.3 is replaced by the start value 0 when the motor is added, before any
    // update.
    KuMotor* m = KuMotor::addWithAlpha(kKuEaseLinear, 2, n, 0, 1);
    EXPECT_EQ(n->alpha(), 0) << "the start value is applied at once";
    EXPECT_EQ(motorCount(), 1);
    EXPECT_EQ(m->target, n);
    // Linear over 2 s, so after 1 s the progress is 0.5 and the alpha is 0.5.
    manager->update(1);
    EXPECT_NEAR(n->alpha(), 0.5f, 1e-6);
    EXPECT_EQ(motorCount(), 1);
    manager->update(1);
    EXPECT_EQ(n->alpha(), 1);
    // The motor leaves the list in the same update that brings it to its end value.
    EXPECT_EQ(motorCount(), 0);
}

TEST_F(MotorTest, DelayedMotorStartsWithTheTimeLeftOverFromItsDelay) {
    KuRenderNode* n = node();
    KuMotor* m = KuMotor::addWithAlpha(kKuEaseLinear, 1, n, 0, 1);
    // The delay is set after the add, so the start value is already applied and the delay only
    // holds progress at 0.
    m->delay = 1;
    manager->update(0.75f);
    EXPECT_EQ(n->alpha(), 0);
    EXPECT_EQ(m->progress, 0);
    // 0.75 + 0.75 = 1.5 s: the delay takes 1 s, and the 0.5 s left over moves progress to 0.5 in
    // this same update.
    manager->update(0.75f);
    EXPECT_NEAR(m->progress, 0.5f, 1e-6);
    EXPECT_NEAR(n->alpha(), 0.5f, 1e-6);
}

TEST_F(MotorTest, LoopCountWithPingPongGoesForwardBackAndForwardAgain) {
    struct Row {
        int loops;
        std::vector<float> xs;  // after each 0.25 s step; the motor ends with the last
    } rows[] = {
        {2, {2.5f, 5, 7.5f, 10, 7.5f, 5, 2.5f, 0, 2.5f, 5, 7.5f, 10}},
        {1, {2.5f, 5, 7.5f, 10}},
    };
    // With pingPong(1), loop count 2 gives three 1 s passes (forward, back, forward) and loop
    // count 1 gives a single forward pass; both end at 10.
    for (const Row& row : rows) {
        SCOPED_TRACE("loopCount(" + std::to_string(row.loops) + ")");
        // Clears the previous row's motor so that motorCount checks only this row's motor.
        manager->removeAllMotors();
        KuRenderNode* n = node();
        KuMotor* m = KuMotor::addWithPosition(kKuEaseLinear, 1, n, {0, 0}, {10, 0});
        m->loopCount(row.loops);
        m->pingPong(1);
        for (size_t i = 0; i < row.xs.size(); i++) {
            EXPECT_EQ(motorCount(), 1) << "before step " << i;
            manager->update(0.25f);
            EXPECT_NEAR(n->position().x, row.xs[i], 1e-5) << "step " << i;
        }
        EXPECT_EQ(motorCount(), 0);
        EXPECT_EQ(n->position().x, 10) << "ends at its end value";
    }
}

TEST_F(MotorTest, PlainLoopCountRunsThatManyPassesAndUnlimitedLoopsNeverEnd) {
    KuRenderNode* n = node();
    KuMotor* counted = KuMotor::addWithAlpha(kKuEaseLinear, 1, n, 0, 1);
    counted->loopCount(3);
    int steps = 0;
    // The cap of 100 steps stops the loop if the motor never ends.
    while (motorCount() > 0 && steps < 100) {
        manager->update(0.5f);
        steps++;
    }
    // Three 1 s passes at 0.5 s a step take 6 updates and end on alpha 1.
    EXPECT_EQ(steps, 6) << "three passes of two steps";
    EXPECT_EQ(n->alpha(), 1);

    KuMotor* endless = KuMotor::addWithAlpha(kKuEaseLinear, 1, n, 0, 1);
    endless->looping(true);
    for (int i = 0; i < 10; i++)
        manager->update(0.3f);
    EXPECT_EQ(motorCount(), 1);
    // Ten steps of 0.3 s add up to 3 s, a whole number of 1 s loops, so the looping motor is back
    // at its start value 0.
    EXPECT_NEAR(n->alpha(), 0.0f, 1e-5) << "3.0 s of a 1 s loop";
}

TEST_F(MotorTest, HugeStepsAndDurationsWithoutTimeNeitherHangNorLoseTheValue) {
    // A tiny loop duration makes one step worth hundreds of millions of passes: wrapping must not
    // subtract them one by one (a float that large no longer changes when 1 is taken away).
    KuRenderNode* looping = node();
    // A loop of 1e-9 s makes one 0.25 s step worth 2.5e8 loops, yet progress must still come out
    // in [0, 1).
    KuMotor* fast = KuMotor::addWithScale(kKuEaseLinear, 1e-9f, looping, 1, 2);
    fast->looping(true);
    manager->update(0.25f);
    EXPECT_GE(fast->progress, 0);
    EXPECT_LT(fast->progress, 1);

    struct Row {
        float duration;
    } rows[] = {{0}, {-1}, {NAN}, {1e-45f}};
    for (const Row& r : rows) {
        SCOPED_TRACE("duration " + std::to_string(r.duration));
        KuRenderNode* n = node();
        KuMotor* m = KuMotor::addWithAlpha(kKuEaseLinear, r.duration, n, 0, 1);
        // A zero step comes first, to check that progress is not NaN even before any time has
        // passed.
        manager->update(0);
        EXPECT_FALSE(std::isnan(m->progress));
        manager->update(1.0f / 60);
        EXPECT_EQ(n->alpha(), 1);
        EXPECT_TRUE(m->finished);
    }
}

TEST_F(MotorTest, MotorsWithoutATargetEndAtTheirFirstUpdate) {
    KuMotor* alpha = KuMotor::addWithAlpha(kKuEaseLinear, 10, nullptr, 0, 1);
    KuMotor* bounce = KuMotor::addWithBounce(5, 10, nullptr, {0, 0}, {10, 0});
    // Without a target the progress is already past 1 right after the add, so both motors leave at
    // the first update whatever their duration.
    EXPECT_NEAR(alpha->progress, 1.1f, 1e-6);
    EXPECT_EQ(motorCount(), 2);
    manager->update(0.01f);
    EXPECT_EQ(motorCount(), 0);
    EXPECT_TRUE(bounce->finished);
}

TEST_F(MotorTest, PausedMotorsWaitAndUnpausableOnesRunOn) {
    KuRenderNode* a = node();
    KuRenderNode* b = node();
    KuMotor* paused = KuMotor::addWithAlpha(kKuEaseLinear, 1, a, 0, 1);
    KuMotor* unstoppable = KuMotor::addWithAlpha(kKuEaseLinear, 1, b, 0, 1);
    // pauseAllMotors does not hold this motor, so it reaches 0.5 while the other one stays at 0.
    unstoppable->unpausable = true;
    manager->pauseAllMotors();
    manager->update(0.5f);
    EXPECT_EQ(a->alpha(), 0);
    EXPECT_NEAR(b->alpha(), 0.5f, 1e-6);
    manager->resumeAllMotors();
    manager->update(0.5f);
    EXPECT_NEAR(a->alpha(), 0.5f, 1e-6);
    // Resuming brings the pause count back to 0; the 0.5 s that passed during the pause is lost,
    // so the paused motor is only half way now.
    EXPECT_EQ(paused->pauseCount, 0);
}

TEST_F(MotorTest, UnknownPropertyIsOnlyLoggedAndTheMotorStillEnds) {
    KuRenderNode* n = node({3, 4});
    KuMotor* m = KuMotor::addWithPosition(kKuEaseLinear, 1, n, {3, 4}, {9, 9});
    // 6 is not a property the motor drives: the node keeps its position, yet the motor still
    // counts its 1 s and leaves the list.
    m->property = 6;
    manager->update(0.5f);
    EXPECT_EQ(motorCount(), 1);
    manager->update(0.5f);
    EXPECT_EQ(motorCount(), 0);
    EXPECT_POINT_NEAR(n->position(), 3, 4);
}

TEST_F(MotorTest, MotorsRemovedDuringAnUpdateAreSkippedAndTheOthersRunOnce) {
    KuRenderNode* b = node();
    KuRenderNode* c = node();
    KuRenderNode* d = node();
    KuMotor* first = KuMotor::addWithAlpha(kKuEaseLinear, 1, b, 0, 1);
    KuMotor* remover = nullptr;
    int calls = 0;
    // remover is captured by reference so that the block can remove its own motor; it is assigned
    // before the first update calls the block.
    remover = KuMotor::addWithBlock(
        kKuEaseLinear, 1, 0, 1,
        [&](float) {
            calls++;
            manager->removeAllMotorsUsingObject(c);
            manager->removeMotor(remover);  // itself, in the middle of its own update
            KuMotor::addWithScale(kKuEaseLinear, 1, d, 1, 2);
        },
        nullptr);
    KuMotor::addWithAlpha(kKuEaseLinear, 1, c, 0, 1);
    KuMotor::addWithAlpha(kKuEaseLinear, 1, d, 0, 1);
    // The walk goes in list order: b's motor steps, the block removes c's motor and itself and
    // adds a scale motor for d, then d's alpha motor steps, and the added motor steps once.
    manager->update(0.25f);
    EXPECT_EQ(calls, 1);
    EXPECT_NEAR(b->alpha(), 0.25f, 1e-6);
    EXPECT_EQ(c->alpha(), 0) << "removed before its turn";
    EXPECT_NEAR(d->alpha(), 0.25f, 1e-6) << "reached after the removals, once";
    EXPECT_NEAR(d->scale(), 1.25f, 1e-6) << "added during the update, run once in it";
    // Left are first, d's alpha motor and the scale motor added during the walk; the block and c's
    // motor are gone.
    EXPECT_EQ(motorCount(), 3);
    // The first motor added stays at the head of the list.
    EXPECT_EQ(manager->motors->begin()->object, first);
}

TEST_F(MotorTest, MotorAddedAfterAnUpdateCalledFromInsideAnUpdateRunsOnce) {
    // A value callback that runs the manager again (which does nothing there), then adds a motor
    // and takes another out, so that the walk goes on over the rest of the list.
    KuRenderNode* added = node();
    KuRenderNode* removed = node();
    int calls = 0;
    KuMotor::addWithBlock(
        kKuEaseLinear, 1, 0, 1,
        [&](float) {
            // Only the first call acts; calls counts every run of the block.
            if (calls++ > 0) return;
            // The nested update is expected to walk nothing, because a walk is already under way.
            manager->update(0.25f);
            KuMotor::addWithScale(kKuEaseLinear, 1, added, 1, 2);
            manager->removeAllMotorsUsingObject(removed);
        },
        nullptr);
    KuMotor::addWithAlpha(kKuEaseLinear, 1, removed, 0, 1);
    KuMotor::addWithAlpha(kKuEaseLinear, 1, node(), 0, 1);
    manager->update(0.25f);
    EXPECT_EQ(calls, 1) << "the inner update walked nothing";
    // One 0.25 s step from 1 to 2 gives 1.25, so the added motor ran exactly once.
    EXPECT_NEAR(added->scale(), 1.25f, 1e-6) << "run once, after the walk";
    EXPECT_EQ(removed->alpha(), 0);
}

// >>the manager's walk

// The manager steps the commonest motors by a shortcut; each must end every step exactly where its
// own update() would have put it. Twins are made alike: one in the manager, one stepped by hand.
TEST_F(MotorTest, ManagersWalkLeavesEveryMotorWhereItsOwnUpdateWould) {
    struct Row {
        std::string name;
        std::function<KuMotor*(KuRenderNode*)> make;  // a motor added through the add... forms
        std::function<void(KuMotor*)> setUp;
    };
    // Looping makes these twins run for the whole 240 steps unless their paths differ.
    const auto endless = [](KuMotor* m) { m->looping(true); };
    std::vector<Row> rows;
    // Fourteen codes, each a looping 0.7 s position motor over the same start and end points.
    for (int easing : {1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 99})
        rows.push_back({"endless position, easing " + std::to_string(easing),
                        [easing](KuRenderNode* n) {
                            return KuMotor::addWithPosition(easing, 0.7f, n, {-3, 5}, {40, -20});
                        },
                        endless});
    rows.push_back({"one-way position",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithPosition(kKuEaseOutQuad, 0.4f, n, {0, 0}, {9, 9});
                    },
                    nullptr});
    rows.push_back({"counted loops",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithPosition(kKuEaseInQuad, 0.3f, n, {1, 2}, {3, 4});
                    },
                    [](KuMotor* m) { m->loopCount(3); }});
    rows.push_back({"ping-pong",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithPosition(kKuEaseLinear, 0.25f, n, {0, 0}, {10, 0});
                    },
                    [](KuMotor* m) { m->pingPong(1); }});
    rows.push_back({"ping-pong starting back",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithPosition(kKuEaseOutQuad, 0.5f, n, {0, 0}, {10, 0});
                    },
                    [](KuMotor* m) {
                        m->loopCount(4);
                        m->pingPong(-1);
                    }});
    rows.push_back({"delayed",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithPosition(kKuEaseOutQuad, 0.5f, n, {0, 0}, {10, 6});
                    },
                    [](KuMotor* m) {
                        m->delay = 0.3f;
                        m->looping(true);
                    }});
    // Both twins get pauseCount 1, so the walk has to treat a paused motor exactly as update()
    // does.
    rows.push_back({"paused",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithPosition(kKuEaseOutQuad, 0.5f, n, {0, 0}, {10, 6});
                    },
                    [](KuMotor* m) { m->pauseCount = 1; }});
    rows.push_back({"alpha",
                    [](KuRenderNode* n) { return KuMotor::addWithAlpha(kKuEaseSineDip, 0.6f, n, 0.2f, 1); },
                    endless});
    rows.push_back({"scale",
                    [](KuRenderNode* n) { return KuMotor::addWithScale(kKuEaseOutQuart, 0.9f, n, 1, 3); },
                    endless});
    rows.push_back(
        {"rotation",
         [](KuRenderNode* n) { return KuMotor::addWithRotation(kKuEaseInOutCubic, 1.3f, n, 0, 270); },
         endless});
    rows.push_back(
        {"colour",
         [](KuRenderNode* n) {
             return KuMotor::addWithColor(kKuEaseLinear, 0.8f, n, {1, 0, 0, 1}, {0, 0.5f, 1, 0.25f});
         },
         endless});
    rows.push_back({"bounce",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithBounce(5, 0.5f, n, {0, 0}, {20, 0});
                    },
                    endless});
    rows.push_back({"curve",
                    [](KuRenderNode* n) {
                        return KuMotor::addWithCurve(0.5f, n, {0, 0}, {10, 20}, {30, 0});
                    },
                    endless});

    struct Twin {
        std::string name;
        KuRenderNode* walkedNode;
        KuRenderNode* ownNode;
        KuMotor* own;  // held here
        bool ownEnded = false;
    };
    std::vector<Twin> twins;
    // Rows repeat in runs and interleaved, so that runs of one kind start, stop and restart.
    for (int round = 0; round < 3; round++) {
        for (const Row& row : rows) {
            // Round 0 makes three copies of each row in a run and rounds 1 and 2 one each, so that
            // motor kinds both run together and alternate.
            for (int copy = 0; copy < (round == 0 ? 3 : 1); copy++) {
                Twin t{row.name, node(), node(), nullptr};
                KuMotor* walked = row.make(t.walkedNode);
                // The global manager is cleared while the own twin is made, so the add... form
                // creates the motor without listing it.
                KuEventManager* const listed = eventManager;
                eventManager = nullptr;
                t.own = row.make(t.ownNode);
                eventManager = listed;
                // Retained because no manager holds this twin; it is released at the end of the
                // test.
                KuRetain(t.own);
                if (row.setUp) {
                    row.setUp(walked);
                    row.setUp(t.own);
                }
                twins.push_back(t);
            }
        }
    }
    // The steps include a zero and a NaN, which both paths must handle identically.
    const float steps[] = {1.0f / 60, 1.0f / 60, 0.05f, 0, 1.0f / 30, NAN, 0.2f, 1.0f / 60};
    for (int i = 0; i < 240; i++) {
        // The eight step sizes cycle over the 240 steps, 30 times each.
        const float dt = steps[i % (sizeof steps / sizeof *steps)];
        manager->update(dt);
        for (Twin& t : twins) {
            // Once update() returns true, the twin has ended and is no longer stepped, matching
            // the manager, which drops an ended motor.
            if (!t.ownEnded) t.ownEnded = t.own->update(dt);
        }
        for (const Twin& t : twins) {
            const std::string where = t.name + ", step " + std::to_string(i);
            // Exact equality, not a tolerance: the shortcut must give the same values as update().
            ASSERT_EQ(t.walkedNode->position(), t.ownNode->position()) << where;
            const KuColor a = t.walkedNode->color(), b = t.ownNode->color();
            ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha)
                << where;
            ASSERT_EQ(t.walkedNode->scale(), t.ownNode->scale()) << where;
            ASSERT_EQ(t.walkedNode->rotation(), t.ownNode->rotation()) << where;
        }
    }
    int walkedLeft = 0, ownLeft = 0;
    for (const Twin& t : twins) {
        ownLeft += t.ownEnded ? 0 : 1;
        // A walked motor counts as still running while the manager still lists a motor on its
        // node.
        if (manager->firstMotorUsingObject(t.walkedNode)) walkedLeft++;
        KuRelease(t.own);
    }
    EXPECT_EQ(walkedLeft, ownLeft) << "the same motors ended";
    // Some motors ended and some did not, so both outcomes were compared.
    EXPECT_GT(ownLeft, 0);
    EXPECT_LT(ownLeft, static_cast<int>(twins.size()));
}

// A node whose position setter takes another node's motors out of the manager, as a game's node
// may; the walk must notice it at once, even among the motors it steps by its shortcut.
class MeddlingNode : public KuRenderNode {
public:
    using KuRenderNode::position;
    KuRenderNode* victim = nullptr;
    void position(KuPoint p) override {
        KuRenderNode::position(p);
        // std::exchange clears victim as it is used, so the removal happens once.
        if (victim && eventManager) eventManager->removeAllMotorsUsingObject(std::exchange(victim, nullptr));
    }
};

TEST_F(MotorTest, NodeSetterRemovingMotorsMidWalkSkipsThemAndRunsTheRestOnce) {
    KuRenderNode* a = node();
    auto* meddler = KuAutorelease(new MeddlingNode);
    KuRenderNode* c = node();
    KuRenderNode* d = node();
    for (KuRenderNode* n : {a, static_cast<KuRenderNode*>(meddler), c, d})
        KuMotor::addWithPosition(kKuEaseLinear, 1, n, {0, 0}, {8, 0})->looping(true);
    manager->update(0.25f);  // a plain walk first, so that the next one runs from the walk's array
    meddler->victim = c;
    // Each looping 1 s motor from 0 to 8 moves 2 per 0.25 s step: a, the meddler and d reach 4,
    // while c, removed during the meddler's step, stays at 2.
    manager->update(0.25f);
    EXPECT_EQ(a->position().x, 4);
    EXPECT_EQ(meddler->position().x, 4);
    EXPECT_EQ(c->position().x, 2) << "taken out before its turn";
    EXPECT_EQ(d->position().x, 4) << "stepped once after the removal";
    // c's motor is out of the list; the other three remain.
    EXPECT_EQ(motorCount(), 3);
    manager->update(0.25f);
    // d keeps stepping once per update, reaching 6 after the third.
    EXPECT_EQ(d->position().x, 6);
}

// A node that only its motor holds, whose setter takes that motor out (by node, or every motor):
// it must outlive its own setter, though the walk stepped the motor without holding it.
bool selfStopperGone = false;
// Set inside the setter right after the removal; it records whether the destructor had already run
// by then.
bool selfStopperAliveAfterRemoval = false;

class SelfStopper : public KuRenderNode {
public:
    using KuRenderNode::position;
    std::function<void(KuRenderNode*)> takeOut;
    ~SelfStopper() override { selfStopperGone = true; }
    void position(KuPoint p) override {
        // The removal fires once x passes 5: for the 1 s motor from 0 to 10, that is the update
        // that brings the total to 0.6 s (x = 6), not the first one (x = 2.5).
        if (p.x > 5 && eventManager) {
            takeOut(this);
            selfStopperAliveAfterRemoval = !selfStopperGone;
        }
        // The base setter runs after the removal, so the node must still be alive at this point.
        KuRenderNode::position(p);
    }
};

TEST_F(MotorTest, NodeSetterTakingOutItsOwnMotorOutlivesTheSetter) {
    struct Row {
        const char* name;
        std::function<void(KuRenderNode*)> takeOut;
    } rows[] = {
        {"the node's motors", [](KuRenderNode* n) { eventManager->removeAllMotorsUsingObject(n); }},
        {"every motor", [](KuRenderNode*) { eventManager->removeAllMotors(); }},
        {"everything", [](KuRenderNode*) { eventManager->removeEverything(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        selfStopperGone = selfStopperAliveAfterRemoval = false;
        auto* n = new SelfStopper;
        n->takeOut = row.takeOut;
        KuMotor::addWithPosition(kKuEaseLinear, 1, n, {0, 0}, {10, 0})->looping(true);
        // Drops the test's own reference.
        KuRelease(n);
        KuAutoreleasePool::drainCurrentPool();  // the listed motor is all that holds the node
        manager->update(0.25f);
        EXPECT_FALSE(selfStopperGone);
        manager->update(0.35f);
        EXPECT_TRUE(selfStopperAliveAfterRemoval);
        EXPECT_TRUE(selfStopperGone) << "let go once the walk is over";
        EXPECT_EQ(motorCount(), 0);
    }
}

// >>chains

TEST_F(MotorTest, NextMotorStartsInTheUpdateInWhichItsPredecessorEnds) {
    KuRenderNode* n = node();
    KuMotor* first = KuMotor::addWithPosition(kKuEaseLinear, 0.5f, n, {0, 0}, {10, 0});
    // Made without being added, so it is not listed until next() links it behind first.
    auto* second = (new KuMotor)->initWithAlpha(kKuEaseLinear, 1, n, 0, 1);
    EXPECT_TRUE(first->next(second));
    // The count is 2: the test's reference plus the one next() takes.
    EXPECT_EQ(second->refCount, 2);
    // After this release, only first holds second.
    KuRelease(second);
    int completions = 0;
    first->completionCallback = [&completions] { completions++; };

    // 0.5 s ends first exactly; second is then listed and updated in the same call with the same
    // 0.5 s step, reaching progress 0.5.
    manager->update(0.5f);
    EXPECT_EQ(n->position().x, 10);
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(motorCount(), 1);
    EXPECT_EQ(manager->motors->begin()->object, second);
    EXPECT_NEAR(second->progress, 0.5f, 1e-6) << "its first update came in the same call";
    EXPECT_NEAR(n->alpha(), 0.5f, 1e-6);
    // After ending, the motor has dropped both its target and its next link.
    EXPECT_EQ(first->target, nullptr) << "an ended motor lets go of its node";
    EXPECT_EQ(first->next(), nullptr);
}

TEST_F(MotorTest, ChainIntoAMotorAlreadyRunningStepsItOnceAnUpdate) {
    KuRenderNode* a = node();
    KuRenderNode* b = node();
    KuMotor* first = KuMotor::addWithAlpha(kKuEaseLinear, 0.25f, a, 0, 1);
    KuMotor* running = KuMotor::addWithPosition(kKuEaseLinear, 1, b, {0, 0}, {8, 0});
    running->looping(true);
    ASSERT_TRUE(first->next(running));
    manager->update(0.25f);  // the first ends and lists the running one again
    // running moves 2 per 0.25 s; being listed again through the chain must not step it twice in
    // one update, so it reads 2 and then 4.
    EXPECT_EQ(b->position().x, 2);
    manager->update(0.25f);
    EXPECT_EQ(b->position().x, 4);
}

TEST_F(MotorTest, ChainsThatLeadBackAreRefusedAndTheChainRunsEachLinkOnce) {
    KuRenderNode* n = node();
    KuMotor* a = KuMotor::addWithAlpha(kKuEaseLinear, 0.1f, n, 0, 1);
    auto* b = (new KuMotor)->initWithAlpha(kKuEaseLinear, 0.1f, n, 1, 0);
    auto* c = (new KuMotor)->initWithAlpha(kKuEaseLinear, 0.1f, n, 0, 0.5f);
    // A motor cannot be its own successor.
    EXPECT_FALSE(a->next(a));
    EXPECT_TRUE(a->next(b));
    EXPECT_TRUE(b->next(c));
    // Linking c to a would close the cycle a, b, c, a.
    EXPECT_FALSE(c->next(a)) << "c leads back to a";
    // c to b leads back in the same way.
    EXPECT_FALSE(c->next(b));
    EXPECT_EQ(c->next(), nullptr);
    // There is one warning per refused link: a to a, c to a and c to b.
    EXPECT_EQ(catcher.warnings.size(), 3u);
    if (!catcher.warnings.empty()) {
        EXPECT_NE(catcher.warnings[0].find("leads back"), std::string::npos);
    }

    int updates = 0;
    while (motorCount() > 0 && updates < 100) {
        // At most one motor is listed at a time, because each link is added only when the previous
        // one ends.
        EXPECT_LE(motorCount(), 1);
        manager->update(0.1f);
        updates++;
    }
    EXPECT_EQ(updates, 2) << "a and b in the first update, c (added by b's end) in the second";
    // The last link c ran from 0 to 0.5.
    EXPECT_NEAR(n->alpha(), 0.5f, 1e-6);
    EXPECT_EQ(b->refCount, 1) << "only the test holds the chain's motors now";
    EXPECT_EQ(c->refCount, 1);
    KuRelease(b);
    KuRelease(c);
}

TEST_F(MotorTest, FinishedMotorGivenAsNextIsNotStartedAgain) {
    KuRenderNode* n = node();
    KuMotor* done = KuMotor::addWithAlpha(kKuEaseLinear, 0.1f, n, 0, 1);
    // Retained so that the finished motor outlives its removal from the list.
    KuRetain(done);
    manager->update(0.2f);
    ASSERT_TRUE(done->finished);
    KuMotor* later = KuMotor::addWithScale(kKuEaseLinear, 0.1f, n, 1, 2);
    // The return value is ignored; the finished motor must not be listed again when later ends.
    later->next(done);
    manager->update(0.2f);
    EXPECT_EQ(motorCount(), 0) << "a finished motor would never report its end again";
    KuRelease(done);
}

// >>shapes of motion

TEST_F(MotorTest, BounceOvershootsAlongTheAxisOfTravelAndComesBack) {
    struct Row {
        KuPoint from, to;
        // The expected control1 lies 20 units past the end along the direction of travel.
        KuPoint bouncePoint;
    } rows[] = {
        {{0, 0}, {100, 0}, {120, 0}},
        {{100, 5}, {0, 5}, {-20, 5}},
        {{3, 0}, {3, 50}, {3, 70}},
        {{3, 50}, {3, 0}, {3, -20}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(describe(r.from) + " to " + describe(r.to));
        KuRenderNode* n = node();
        // Overshoot 20 over 1 s; the start position is applied at once.
        KuMotor* m = KuMotor::addWithBounce(20, 1, n, r.from, r.to);
        EXPECT_POINT_NEAR(n->position(), r.from.x, r.from.y);
        EXPECT_POINT_NEAR(m->control1, r.bouncePoint.x, r.bouncePoint.y);
        manager->update(0.25f);  // first half eased out with 2t = 0.5: three quarters of the way
        EXPECT_POINT_NEAR(n->position(), r.from.x + (r.bouncePoint.x - r.from.x) * 0.75f,
                          r.from.y + (r.bouncePoint.y - r.from.y) * 0.75f);
        // At half time the first half is complete, so the node sits exactly on the bounce point.
        manager->update(0.25f);
        EXPECT_POINT_NEAR(n->position(), r.bouncePoint.x, r.bouncePoint.y);
        // The second half runs from the bounce point back to the end.
        manager->update(0.5f);
        EXPECT_POINT_NEAR(n->position(), r.to.x, r.to.y);
    }
    EXPECT_EQ(motorCount(), 0);
}

TEST_F(MotorTest, WiggleDrawsAFigureEightAroundTheStartAndEndsThere) {
    KuRenderNode* n = node({50, 60});
    // The motor's end point is the start plus (8, 8); at the quarters x visits 58, 50, 42 and 50
    // while y is back at 60 each time.
    KuMotor* m = n->wiggle(8, 1);
    EXPECT_POINT_NEAR(m->to, 58, 68);
    const struct { float x, y; } expected[] = {{58, 60}, {50, 60}, {42, 60}, {50, 60}};
    for (const auto& e : expected) {
        manager->update(0.25f);
        EXPECT_POINT_NEAR(n->position(), e.x, e.y);
    }
    manager->update(0.125f);
    EXPECT_EQ(motorCount(), 0);
    // Between the quarters the second axis moves at twice the rate.
    KuMotor* again = KuMotor::addWithPosition(kKuEaseWiggle, 1, n, {0, 0}, {8, 8});
    manager->update(0.125f);
    // At t = 0.125, x is 8 sin(pi / 4), and y, moving at twice the rate, is at its full 8.
    EXPECT_POINT_NEAR(n->position(), 8 * std::sin(3.14159265f / 4), 8);
    EXPECT_EQ(again->property, kKuMotorPosition);
}

TEST_F(MotorTest, CurvePassesThroughItsMiddlePointHalfWay) {
    KuRenderNode* n = node();
    // The control points put the cubic's midpoint, (start + 3 c1 + 3 c2 + end) / 8, at (0 + 15 +
    // 45 + 20) / 8 = 10 in x and (0 + 40 + 40 + 0) / 8 = 10 in y, the middle point; every observed
    // position, the start included, is that point plus 0.5 on both axes.
    KuMotor* m = KuMotor::addWithCurve(1, n, {0, 0}, {10, 10}, {20, 0});
    EXPECT_EQ(m->property, kKuMotorNothing);
    EXPECT_POINT_NEAR(n->position(), 0.5f, 0.5f);
    EXPECT_POINT_NEAR(m->control1, 5, 40.0f / 3);
    EXPECT_POINT_NEAR(m->control2, 15, 40.0f / 3);
    manager->update(0.5f);
    EXPECT_POINT_NEAR(n->position(), 10.5f, 10.5f);
    manager->update(0.5f);
    EXPECT_POINT_NEAR(n->position(), 20.5f, 0.5f);
    EXPECT_EQ(motorCount(), 0);
}

TEST_F(MotorTest, FollowLineRunsOneMotorPerSegmentInProportionToTheirLengths) {
    KuRenderNode* n = node({99, 99});
    KuLineObject* line = KuLineObject::line();
    for (KuPoint p : {KuPoint{0, 0}, KuPoint{30, 0}, KuPoint{30, 10}})
        line->addPoint(p);
    // Segments of 30 and 10 share the 4 s in proportion to their lengths, 3 s and 1 s.
    KuMotor* head = KuMotor::addWithFollowLine(kKuEaseLinear, 4, n, line);
    ASSERT_NE(head, nullptr);
    EXPECT_POINT_NEAR(n->position(), 0, 0);
    manager->update(0.5f);  // the head ends; the first segment (3 s) runs in the same update
    // 0.5 s into the 3 s first segment: 30 * 0.5 / 3 = 5.
    EXPECT_POINT_NEAR(n->position(), 5, 0);
    EXPECT_TRUE(head->finished);
    // Five more steps bring the first segment to 3 s; the second one then takes its first 0.5 s in
    // that same update.
    for (int i = 0; i < 5; i++)
        manager->update(0.5f);
    // The second segment (1 s) began in the update in which the first ended.
    EXPECT_POINT_NEAR(n->position(), 30, 5);
    manager->update(0.5f);
    // The last step finishes the 1 s segment on the final point.
    EXPECT_POINT_NEAR(n->position(), 30, 10);
    EXPECT_EQ(motorCount(), 0);

    KuLineObject* single = KuLineObject::line();
    single->addPoint(KuPoint{7, 8});
    // A single point gives no segment and no motor, but the node is still moved onto that point.
    EXPECT_EQ(KuMotor::addWithFollowLine(kKuEaseLinear, 1, n, single), nullptr);
    EXPECT_POINT_NEAR(n->position(), 7, 8);
    // An empty line or a null line gives nullptr and leaves the node where it was.
    EXPECT_EQ(KuMotor::addWithFollowLine(kKuEaseLinear, 1, n, KuLineObject::line()), nullptr);
    EXPECT_EQ(KuMotor::addWithFollowLine(kKuEaseLinear, 1, n, nullptr), nullptr);
    EXPECT_POINT_NEAR(n->position(), 7, 8);
    EXPECT_EQ(motorCount(), 0);

    // Points that all coincide share the time evenly instead of dividing by a zero length.
    KuLineObject* still = KuLineObject::line();
    for (int i = 0; i < 3; i++)
        still->addPoint(KuPoint{1, 1});
    // Two zero-length segments get 1 s each; the head ends in the first update, so the walk takes
    // 3 updates of 0.5 s.
    KuMotor::addWithFollowLine(kKuEaseLinear, 2, n, still);
    int updates = 0;
    while (motorCount() > 0 && updates < 10) {
        manager->update(0.5f);
        updates++;
    }
    EXPECT_EQ(updates, 3);
    EXPECT_POINT_NEAR(n->position(), 1, 1);
}

TEST_F(MotorTest, RenderLifetimeKeepsARenderEntryUntilItEndsOrIsRemoved) {
    KuRenderNode* n = node();
    // Duration 1 s, order 5 and pass 2, as checked in the entry below.
    KuMotor::addWithRenderLifetime(1, n, 5, 2);
    ASSERT_EQ(manager->renders->count(), 1);
    EXPECT_EQ(manager->renders->begin()->object->node, n);
    EXPECT_EQ(manager->renders->begin()->object->order, 5);
    EXPECT_EQ(manager->renders->begin()->object->pass, 2);
    manager->update(0.6f);
    EXPECT_EQ(manager->renders->count(), 1);
    // 1.2 s passes the 1 s lifetime, and the entry goes with the motor.
    manager->update(0.6f);
    EXPECT_EQ(manager->renders->count(), 0);
    EXPECT_EQ(motorCount(), 0);

    KuMotor* removed = KuMotor::addWithRenderLifetime(10, n, 1, 1);
    KuMotor::addWithRenderLifetime(10, node(), 1, 1);
    // Added straight to the manager, so no motor owns it and removing motors leaves it.
    manager->_addRenderOrderPass(n, 3, 1);  // an entry of the node's own, not the motor's
    EXPECT_EQ(manager->renders->count(), 3);
    manager->removeMotor(removed);
    EXPECT_EQ(manager->renders->count(), 2) << "the motor's entry went with it";
    // removeAllMotors takes the other motor's entry but not the node's own.
    manager->removeAllMotors();
    ASSERT_EQ(manager->renders->count(), 1);
    EXPECT_EQ(manager->renders->begin()->object->order, 3);

    // A null node still yields a motor, but adds no render entry and logs one warning.
    EXPECT_NE(KuMotor::addWithRenderLifetime(1, nullptr, 1, 1), nullptr);
    EXPECT_EQ(manager->renders->count(), 1);
    ASSERT_EQ(catcher.warnings.size(), 1u);
    EXPECT_EQ(catcher.warnings[0], "KuEventManager::addRenderPassOrderPass() render is NULL");
}

TEST_F(MotorTest, CallbackMotorsHandOverTheirValuesAndReportTheirEnd) {
    std::vector<float> values;
    int ends = 0;
    // Without a target, each update hands the eased value to the block, and the end block runs
    // once.
    KuMotor::addWithBlock(
        kKuEaseLinear, 1, 0, 10, [&values](float v) { values.push_back(v); }, [&ends] { ends++; });
    std::vector<KuPoint> points;
    // InQuad at half time covers 0.25 of the way to (4, 8), giving (1, 2).
    KuMotor::addWithPosition(kKuEaseInQuad, 1, {0, 0}, {4, 8}, [&points](KuPoint p) { points.push_back(p); });
    std::vector<KuColor> colors;
    auto* colorMotor = (new KuMotor)
                           ->initWithColor(kKuEaseLinear, 1, KuColor{0, 0, 0, 0}, KuColor{1, 0.5f, 0, 1},
                                           [&colors](KuColor c) { colors.push_back(c); });
    manager->addMotor(colorMotor);
    KuRelease(colorMotor);
    EXPECT_TRUE(values.empty()) << "a value motor has no target to set at once";

    manager->update(0.5f);
    manager->update(0.5f);
    EXPECT_EQ(values, (std::vector<float>{5, 10}));
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_POINT_NEAR(points[0], 1, 2);
    EXPECT_POINT_NEAR(points[1], 4, 8);
    ASSERT_EQ(colors.size(), 2u);
    // Linear at 0.5 with green running from 0 to 0.5 gives 0.25.
    EXPECT_NEAR(colors[0].green, 0.25f, 1e-6);
    EXPECT_EQ(colors[1].red, 1);
    EXPECT_EQ(motorCount(), 0);
}

TEST_F(MotorTest, ColourScaleAndRotationMotorsDriveTheirProperty) {
    KuRenderNode* n = node();
    KuRenderNode* child = n->addRender(KuRenderNode::renderNode());
    KuMotor::addWithColor(kKuEaseLinear, 1, n, KuColor{0, 0, 0, 1}, KuColor{1, 1, 0, 1});
    KuMotor::addWithScale(kKuEaseInQuad, 1, n, 1, 3);
    KuMotor::addWithRotation(kKuEaseLinear, 1, n, 0, 90);
    KuMotor::addWithAlpha(kKuEaseLinear, 1, child, 1, 0);
    manager->update(0.5f);
    EXPECT_NEAR(n->color().red, 0.5f, 1e-6);
    EXPECT_EQ(n->color().blue, 0);
    // InQuad from 1 to 3 at 0.5 gives 1 + 2 * 0.25 = 1.5 on both axes.
    EXPECT_NEAR(n->xScale(), 1.5f, 1e-6);
    EXPECT_NEAR(n->yScale(), 1.5f, 1e-6);
    // Linear from 0 to 90 at half time gives 45.
    EXPECT_NEAR(n->rotation(), 45, 1e-4);
    EXPECT_NEAR(child->alpha(), 0.5f, 1e-6);
    // Removing the child takes its alpha motor, and the parent's three motors remain.
    n->removeAllRenders();
    EXPECT_EQ(motorCount(), 3) << "the child's motor went with it";
}

// >>node conveniences

TEST_F(MotorTest, PositionToReplacesEarlierPositionMotorsAndEasesOut) {
    KuRenderNode* n = node({0, 0});
    // The fade must survive positionTo, which replaces only position motors.
    n->fadeInOver(1);
    n->positionTo({100, 0}, 1, 0);
    // Replaces the motor heading for (100, 0); only this one runs, after its 0.5 s delay.
    KuMotor* last = n->positionTo({0, 40}, 1, 0.5f);
    EXPECT_EQ(motorCount(), 2) << "one position motor and the fade";
    // The motor found under ID 0 is the fade, not a position motor.
    EXPECT_EQ(manager->firstMotorWithID(0)->property, kKuMotorAlpha);
    EXPECT_EQ(last->delay, 0.5f);
    manager->update(0.5f);
    // Still inside the delay, so the node has not moved.
    EXPECT_POINT_NEAR(n->position(), 0, 0);
    manager->update(0.5f);
    EXPECT_POINT_NEAR(n->position(), 0, 30);  // eased out: three quarters at half time
    manager->update(0.5f);
    EXPECT_POINT_NEAR(n->position(), 0, 40);
}

TEST_F(MotorTest, FadesPopsPulsesAndAngleWiggles) {
    KuRenderNode* fadeIn = node();
    KuRenderNode* fadeOut = node();
    KuRenderNode* pop = node();
    KuRenderNode* pulse = node();
    KuRenderNode* tilt = node();
    fadeIn->fadeInOver(2);
    fadeOut->fadeOutOver(2);
    // The pop reaches scale 2 at a quarter of its 1 s and ends back at its starting scale.
    pop->quickPopToScale(2, 1);
    // The pulse starts at 1.5, reads 1 after 0.5 s and is back at 1.5 after 1.5 s.
    pulse->pulseEvery(1, 1.5f);
    // The angle wiggle starts at -10, crosses 0 at 0.5 s, reaches 10 at 1 s and is back at -10 at
    // 2 s.
    tilt->wiggleAngleEvery(10, 1);
    EXPECT_EQ(fadeIn->alpha(), 0);
    EXPECT_EQ(fadeOut->alpha(), 1);
    EXPECT_EQ(pulse->scale(), 1.5f);
    EXPECT_EQ(tilt->rotation(), -10);

    manager->update(0.25f);
    EXPECT_EQ(pop->scale(), 2) << "the pop peaks at a quarter";
    manager->update(0.25f);
    EXPECT_NEAR(fadeIn->alpha(), 0.25f, 1e-6);
    EXPECT_NEAR(fadeOut->alpha(), 0.75f, 1e-6);
    EXPECT_NEAR(pulse->scale(), 1, 1e-6);
    EXPECT_NEAR(tilt->rotation(), 0, 1e-4);
    manager->update(0.5f);
    EXPECT_EQ(pop->scale(), 1) << "the pop ends where it started";
    EXPECT_NEAR(tilt->rotation(), 10, 1e-4);
    manager->update(1);
    EXPECT_NEAR(tilt->rotation(), -10, 1e-4);
    EXPECT_NEAR(pulse->scale(), 1.5f, 1e-5);
    for (int i = 0; i < 20; i++)
        manager->update(0.5f);
    EXPECT_EQ(motorCount(), 2) << "the pulse and the angle wiggle run for ever";
}

TEST_F(MotorTest, SlidesStartOrEndAtThePositionMirroredAcrossTheEdge) {
    struct Row {
        int edge;
        KuPoint mirrored;  // of (100, 50) on a 320 x 240 screen
    } rows[] = {{kKuEdgeLeft, {-100, 50}},
                {kKuEdgeRight, {540, 50}},
                {kKuEdgeTop, {100, 430}},
                {kKuEdgeBottom, {100, -50}}};
    // Mirroring (100, 50) across each edge of the 320 x 240 screen: left gives -100, right 2 * 320
    // - 100 = 540, top 2 * 240 - 50 = 430, bottom -50.
    for (const Row& r : rows) {
        SCOPED_TRACE("edge " + std::to_string(r.edge));
        KuRenderNode* in = node({100, 50});
        KuRenderNode* out = node({100, 50});
        KuRenderNode* bounce = node({100, 50});
        ASSERT_NE(in->slideOnScreenFrom(r.edge, 1, 0), nullptr);
        ASSERT_NE(out->slideOffScreenTo(r.edge, 1, 0), nullptr);
        // Duration 1 s with a bounce of 10 and a 0.5 s delay, which the check after the first
        // update relies on.
        ASSERT_NE(bounce->bounceOnScreenFrom(r.edge, 1, 10, 0.5f), nullptr);
        EXPECT_POINT_NEAR(in->position(), r.mirrored.x, r.mirrored.y);
        EXPECT_POINT_NEAR(out->position(), 100, 50);
        EXPECT_POINT_NEAR(bounce->position(), r.mirrored.x, r.mirrored.y);
        manager->update(1);
        EXPECT_POINT_NEAR(in->position(), 100, 50);
        EXPECT_POINT_NEAR(out->position(), r.mirrored.x, r.mirrored.y);
        // The bounce waited half a second, so it is half way: at its bounce point, past the end.
        const KuPoint p = bounce->position();
        // 10 from the final position and farther from the mirrored start than the end is, so the
        // overshoot lies beyond the end.
        EXPECT_NEAR(std::hypot(p.x - 100, p.y - 50), 10, 1e-3) << describe(p);
        EXPECT_GT(std::hypot(p.x - r.mirrored.x, p.y - r.mirrored.y),
                  std::hypot(100 - r.mirrored.x, 50 - r.mirrored.y));
        manager->update(0.5f);
        EXPECT_POINT_NEAR(bounce->position(), 100, 50);
        EXPECT_EQ(motorCount(), 0);
    }
}

TEST_F(MotorTest, UnknownEdgeMakesNoMotorAndMovesNothing) {
    // None of these values is an edge the slides accept: each slide returns nullptr and the
    // earlier positionTo motor stays listed.
    for (int edge : {0, 3, 6, -1}) {
        KuRenderNode* n = node({100, 50});
        KuMotor* earlier = n->positionTo({120, 50}, 1, 0);
        EXPECT_EQ(n->slideOnScreenFrom(edge, 1, 0), nullptr) << edge;
        EXPECT_EQ(n->slideOffScreenTo(edge, 1, 0), nullptr) << edge;
        EXPECT_EQ(n->bounceOnScreenFrom(edge, 1, 5, 0), nullptr) << edge;
        EXPECT_POINT_NEAR(n->position(), 100, 50);
        EXPECT_EQ(manager->firstMotorUsingObject(n), earlier) << "earlier motors stay";
        manager->removeAllMotors();
    }
}

}  // namespace
