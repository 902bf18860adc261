// Motors: timed animations of one property of a render node (position, colour, alpha, scale,
// rotation), of a value handed to a callback, of a cubic curve or of a render lifetime, along a
// fixed set of easing curves, with a delay, loops, back-and-forth turns and a next motor started
// when one ends. The event manager holds and updates them; the render-node conveniences
// (positionTo, fadeInOver, ...) make them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "KuRenderNode.h"
#include "KuTypes.h"

class KuEventManager;
class KuLineObject;

// What a motor drives.
enum : int32_t {
    kKuMotorNothing = 0,  // curves and render lifetimes act on their own
    kKuMotorPosition = 1,
    kKuMotorColor = 2,
    kKuMotorAlpha = 3,
    kKuMotorScale = 4,
    kKuMotorRotation = 5,
    kKuMotorFloatValue = 7,  // value callback
    kKuMotorPointValue = 8,  // point callback
    kKuMotorColorValue = 9,  // colour callback
};

// Easing codes.
enum : int32_t {
    kKuEaseLinear = 1,
    kKuEaseSinePulse = 2,  // sin(pi t): out to the end value at the half and back
    kKuEaseSineDip = 3,    // 1 - sin(pi t)
    kKuEaseCurve = 4,      // cubic curve through three points (curve motors only)
    kKuEaseBounce = 5,     // past the end and back (point values only)
    kKuEaseWiggle = 6,     // figure eight around the start (point values only)
    kKuEaseOutQuad = 7,
    kKuEaseInQuad = 8,
    kKuEaseInOutCubic = 9,
    kKuEaseOutQuart = 10,
    kKuEaseInQuart = 11,
    kKuEasePop = 12,       // to the end value in the first quarter, then back; the start value at both ends
    kKuEaseTriangle = 13,  // the start value at both ends
    kKuEaseRenderLifetime = 14,
    kKuEaseOvershoot = 16,       // via 1.25 x the end value
    kKuEaseOvershootSmall = 17,  // via 1.1 x the end value
    kKuEaseSpring = 18,          // damped spring
};

// Screen edges of the slide and bounce conveniences.
enum : int {
    kKuEdgeLeft = 1,
    kKuEdgeRight = 2,
    kKuEdgeTop = 4,
    kKuEdgeBottom = 5,
};

// The eased value between a (t <= 0) and b (t >= 1) for an easing code. Codes without a value curve
// of their own (unknown codes, 15, and the curve, bounce, wiggle and render-lifetime codes) log
// "Unknown motor type: %d" and act as linear. Points and colours ease component by component.
float KuEase(int easing, float t, float a, float b);
KuPoint KuEase(int easing, float t, KuPoint a, KuPoint b);
KuColor KuEase(int easing, float t, KuColor a, KuColor b);

class KuMotor;

// What one update of a motor reads, kept apart from the rest of the motor in dense slabs: a walk
// over thousands of motors then reads one cache line of each, in the order they were made. The
// motor's members of the same names are references into it.
struct alignas(64) KuMotorState {
    KuMotor* motor = nullptr;
    KuRenderNode* target = nullptr;
    float progress = 1.1f;
    float speed = 0;
    float delay = 0;
    // easing and property, like plainUpdate and finished, side by side: the walk reads each pair as
    // one word
    int32_t easing = kKuEaseLinear;
    int32_t property = kKuMotorNothing;
    int32_t direction = 0;
    int32_t pauseCount = 0;
    KuPoint from{0, 0}, to{0, 0};
    bool plainUpdate = false;  // the event manager's: the motor has KuMotor's own update
    bool finished = false;
    bool isLooping = false;
    bool unpausable = false;
};

class KuMotor : public KuObject {
    KuMotorState* const state_;  // owned; first, so that the references below can bind to it

public:
    int32_t& property = state_->property;      // read by the event manager
    KuRenderNode*& target = state_->target;    // retained until the motor ends; read by the event manager
    int32_t& pauseCount = state_->pauseCount;  // paused while above 0; read by the event manager
    // 0 at the start, 1 at the end; a bare motor ends at its first update
    float& progress = state_->progress;
    float& speed = state_->speed;  // progress per second
    float& delay = state_->delay;  // seconds before starting
    int32_t& easing = state_->easing;
    int32_t& direction = state_->direction;  // 0 one-way; +1 or -1 while turning back and forth
    bool& isLooping = state_->isLooping;     // repeats (one way or back and forth)
    bool& finished = state_->finished;
    bool& unpausable = state_->unpausable;  // read by the event manager
    KuPoint& from = state_->from;
    KuPoint& to = state_->to;
    uint32_t walkStamp = 0;  // the event manager's: the update walk that last reached this motor
    float scalarFrom = 0, scalarTo = 0;
    KuColor colorFrom{0, 0, 0, 0}, colorTo{0, 0, 0, 0};
    int32_t loopsLeft = 0;  // remaining turns; 0: no limit
    int32_t motorID = 0;    // for removeMotorsWithID and firstMotorWithID; nothing here sets it
    KuPoint control1{0, 0}, control2{0, 0};  // bounce point (first) or the curve's inner points
    std::function<void(float)> valueCallback;
    std::function<void(KuPoint)> pointCallback;
    std::function<void(KuColor)> colorCallback;
    std::function<void()> completionCallback;

    KuMotor();            // owned (count 1)
    ~KuMotor() override;  // releases the target and the next motor; drops a held render entry
    const char* typeStr() const override { return "KuMotor"; }
    // Motors keep no retain hooks, so that the event manager can hold each one around its update
    // with plain count changes (hold / letGo) instead of two virtual calls per motor per frame.
    void onRetain() final {}
    void onRelease() final {}
    void hold() { refCount++; }
    void letGo() {
        if (refCount > 1)
            refCount--;
        else
            KuRelease(this);
    }
    void setTarget(KuRenderNode* node) { KuSetRetained(target, node); }

    // >>creation
    // Each add form fills a new motor as its init form does, applies the start value to the target
    // at once, hands the motor to the event manager and returns it autoreleased (the manager keeps
    // its own reference). A motor made for a null target does nothing and ends at its first update.
    // A duration of 0 or less (or not a number) ends the motor at its first running update.
    // Position motors with easing 6 take `to` as the wiggle's amplitude.
    static KuMotor* addWithPosition(int easing, float duration, KuRenderNode* node, KuPoint from, KuPoint to);
    static KuMotor* addWithAlpha(int easing, float duration, KuRenderNode* node, float from, float to);
    static KuMotor* addWithScale(int easing, float duration, KuRenderNode* node, float from, float to);
    static KuMotor* addWithRotation(int easing, float duration, KuRenderNode* node, float from, float to);
    static KuMotor* addWithColor(int easing, float duration, KuRenderNode* node, KuColor from, KuColor to);
    // Out past `to` by `amount` along the axis of travel, then back to `to`.
    static KuMotor* addWithBounce(int amount, float duration, KuRenderNode* node, KuPoint from, KuPoint to);
    // The cubic curve that passes near p1 from p0 to p2 (easing 4, property 0).
    static KuMotor* addWithCurve(float duration, KuRenderNode* node, KuPoint p0, KuPoint p1, KuPoint p2);
    // Puts the node on the line's first point and returns a motor that ends at its first update,
    // starting a chain of one position motor per segment whose durations share `duration` in
    // proportion to the segments' lengths. A line of one point only places the node; a line without
    // points (or null) does nothing; both return null.
    static KuMotor* addWithFollowLine(int easing, float duration, KuRenderNode* node, KuLineObject* line);
    // Keeps the node in the event manager's render entries (order, pass) for `duration` seconds.
    static KuMotor* addWithRenderLifetime(float duration, KuRenderNode* node, int order, int pass);
    // Values handed to callbacks instead of a node.
    static KuMotor* addWithBlock(int easing, float duration, float from, float to,
                                 std::function<void(float)> value, std::function<void()> completion);
    static KuMotor* addWithPosition(int easing, float duration, KuPoint from, KuPoint to,
                                    std::function<void(KuPoint)> value);
    static KuMotor* addWithColor(int easing, float duration, KuColor from, KuColor to,
                                 std::function<void(KuColor)> value);

    // The init forms fill this motor only (nothing applied, nothing added) and return it.
    KuMotor* initWithPosition(int easing, float duration, KuRenderNode* node, KuPoint from, KuPoint to);
    KuMotor* initWithAlpha(int easing, float duration, KuRenderNode* node, float from, float to);
    KuMotor* initWithScale(int easing, float duration, KuRenderNode* node, float from, float to);
    KuMotor* initWithRotation(int easing, float duration, KuRenderNode* node, float from, float to);
    KuMotor* initWithColor(int easing, float duration, KuRenderNode* node, KuColor from, KuColor to);
    KuMotor* initWithBounce(int amount, float duration, KuRenderNode* node, KuPoint from, KuPoint to);
    KuMotor* initWithCurve(float duration, KuRenderNode* node, KuPoint p0, KuPoint p1, KuPoint p2);
    KuMotor* initWithBlock(int easing, float duration, float from, float to, std::function<void(float)> value,
                           std::function<void()> completion);
    KuMotor* initWithPosition(int easing, float duration, KuPoint from, KuPoint to,
                              std::function<void(KuPoint)> value);
    KuMotor* initWithColor(int easing, float duration, KuColor from, KuColor to,
                           std::function<void(KuColor)> value);

    // >>loops and chains
    void looping(bool on);  // repeat one way (direction 0)
    void pingPong(int d);   // back and forth starting in direction d; 0 stops turning
    void loopCount(int n);  // n passes (or turns), n <= 0 meaning none; one way
    int loopCount() const { return loopsLeft; }
    // The motor started (added to the event manager) when this one ends; retained. A motor whose
    // chain leads back to this one is refused with a warning (false), so a chain never runs for
    // ever nor keeps itself alive. Null clears.
    bool next(KuMotor* motor);
    KuMotor* next() const { return nextMotor; }  // borrowed

    // >>running
    // Advances by dt seconds and applies the value; true once the motor has ended (the event
    // manager then drops it). A paused or finished motor does nothing and returns false.
    virtual bool update(float dt);
    // The value the motor gives at progress t (for its property's kind), without applying it.
    KuPoint pointAt(float t) const;
    float valueAt(float t) const;
    KuColor colorAt(float t) const;
    KuPoint curvePointAt(float t) const;  // the cubic curve, including its half-pixel offset
    // Called by the event manager when it takes the motor out before its end: a render lifetime's
    // node leaves the render entries with it.
    void removedFrom(KuEventManager* manager);

    // The event manager's: the motor's update state (stays with the motor for its whole life).
    KuMotorState* _state() const { return state_; }
    // Updates order[first], order[first + 1], ... for as long as each one's update is a plain step
    // of a node property (no delay running out, no turn, counted loop or end, no other kind of
    // motor, no update of a derived class) and returns the index of the first that needs its whole
    // update, or count. Paused and finished motors are passed over, as their update would. Stops
    // just past a motor whose node's setter moved *changes away from seen.
    static size_t _stepPlainRun(KuMotorState* const* order, size_t first, size_t count, float dt,
                                const uint64_t* changes, uint64_t seen);

private:
    KuMotor* nextMotor = nullptr;   // retained
    bool holdsRenderEntry = false;  // a render lifetime whose node's entry is still in the manager

    void fill(int easingCode, float duration, KuRenderNode* node, int propertyCode);
    void turnOrWrap();
    bool applyToNode();
    void apply();
    void end();
    static KuMotor* added(KuMotor* motor);  // applies the start value, adds, autoreleases
};
