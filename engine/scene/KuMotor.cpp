// Motors and the render-node conveniences that make them.
//
// Sections: >>easing  >>lifecycle  >>creation  >>loops and chains  >>running  >>node conveniences
#include "KuMotor.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "KuEventManager.h"
#include "KuLayout.h"
#include "KuLineObject.h"
#include "KuLog.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Progress per second of a motor without a usable duration: past the end at any real time step,
// and still finite so that no update turns progress into infinity or NaN.
constexpr float kInstantSpeed = 1e30f;

float speedFor(float duration) {
    const float s = 1.0f / duration;
    return duration > 0 && std::isfinite(s) ? s : kInstantSpeed;
}

float easeOutQuad(float t) {
    return 1 - (1 - t) * (1 - t);
}

KuPoint lerp(KuPoint a, KuPoint b, float f) {
    return KuPoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// A float that can be converted to int without undefined behaviour: NaN gives 0, the rest is
// clamped to the int range.
int saturatedInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

}  // namespace

// >>easing

namespace {

// An easing curve evaluated once for a progress value as the weights of the start and end values
// (value = start x a + end x b), then applied to every component alike. The ends are exact: the
// start value alone at (1, 0), the end value alone at (0, 1).
struct EaseWeights {
    float start, end;
};

constexpr EaseWeights kAtStart{1, 0};
constexpr EaseWeights kAtEnd{0, 1};

__attribute__((always_inline)) inline EaseWeights between(float f) {
    if (f <= 0) return kAtStart;
    if (f >= 1) return kAtEnd;
    return {1 - f, f};
}

// The fraction of the way from the start value to the end value, unclamped, for the curves that
// are one (all but the pop, the triangle and the overshoots) and 0 < t < 1.
__attribute__((always_inline)) inline float curveFraction(int easing, float t) {
    switch (easing) {
    case kKuEaseOutQuad:
        return easeOutQuad(t);
    case kKuEaseInQuad:
        return t * t;
    case kKuEaseSinePulse:
        return std::sin(kPi * t);
    case kKuEaseSineDip:
        return 1 - std::sin(kPi * t);
    case kKuEaseInOutCubic:
        return t < 0.5f ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
    case kKuEaseOutQuart: {
        const float u = (1 - t) * (1 - t);
        return 1 - u * u;
    }
    case kKuEaseInQuart:
        return t * t * t * t;
    case kKuEaseSpring:
        return 1 - std::fabs(std::cos(3 * kPi * t) / std::exp(6 * t));
    default:  // linear
        return t;
    }
}

// Whether the curve's fraction stays within [0, 1] for 0 < t < 1 by its arithmetic alone (each
// step keeps a value of [0, 1] there), so that clamping it changes nothing.
constexpr bool fractionNeedsNoClamp(int easing) {
    return easing == kKuEaseLinear || easing == kKuEaseOutQuad || easing == kKuEaseInQuad ||
           easing == kKuEaseInOutCubic || easing == kKuEaseOutQuart || easing == kKuEaseInQuart;
}

__attribute__((always_inline)) inline EaseWeights easeWeights(int easing, float t) {
    // Every curve starts at the start value; all but the pop and the triangle end at the end value.
    if (t <= 0) return kAtStart;
    if (t >= 1) return easing == kKuEasePop || easing == kKuEaseTriangle ? kAtStart : kAtEnd;
    switch (easing) {
    case kKuEaseLinear:
    case kKuEaseOutQuad:
    case kKuEaseInQuad:
    case kKuEaseSinePulse:
    case kKuEaseSineDip:
    case kKuEaseInOutCubic:
    case kKuEaseOutQuart:
    case kKuEaseInQuart:
    case kKuEaseSpring:
        return between(curveFraction(easing, t));
    case kKuEasePop: {  // a + 4t (b - a), then b + (t - 0.25)(a - b)
        const float f = t < 0.25f ? 4 * t : 1.25f - t;
        return {1 - f, f};
    }
    case kKuEaseTriangle: {
        const float f = t < 0.5f ? t : 1 - t;
        return {1 - f, f};
    }
    case kKuEaseOvershoot:
    case kKuEaseOvershootSmall: {
        // Eased out to peak x b in the first half, from there to b in the second.
        const float peak = easing == kKuEaseOvershoot ? 1.25f : 1.1f;
        if (t < 0.5f) {
            const float h = easeOutQuad(2 * t);
            return {1 - h, peak * h};
        }
        const float h = easeOutQuad(2 * t - 1);
        return {0, peak + (1 - peak) * h};
    }
    default:
        KuLog("Unknown motor type: %d", easing);
        return between(t);
    }
}

inline float eased(EaseWeights w, float a, float b) {
    return w.start * a + w.end * b;
}

inline KuPoint eased(EaseWeights w, KuPoint a, KuPoint b) {
    return KuPoint{w.start * a.x + w.end * b.x, w.start * a.y + w.end * b.y};
}

inline KuColor eased(EaseWeights w, const KuColor& a, const KuColor& b) {
    return KuColor{eased(w, a.red, b.red), eased(w, a.green, b.green), eased(w, a.blue, b.blue),
                   eased(w, a.alpha, b.alpha)};
}

}  // namespace

float KuEase(int easing, float t, float a, float b) {
    return eased(easeWeights(easing, t), a, b);
}

KuPoint KuEase(int easing, float t, KuPoint a, KuPoint b) {
    return eased(easeWeights(easing, t), a, b);
}

KuColor KuEase(int easing, float t, KuColor a, KuColor b) {
    return eased(easeWeights(easing, t), a, b);
}

// >>lifecycle

static_assert(sizeof(KuMotorState) == 64, "a motor's update state is one cache line");

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KU_MOTOR_STATES_FROM_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KU_MOTOR_STATES_FROM_HEAP 1
#endif

#ifdef KU_MOTOR_STATES_FROM_HEAP
// Under the address checker each state is its own allocation, so that a use after its motor is
// gone is caught.
KuMotorState* newMotorState() {
    return new KuMotorState;
}
void freeMotorState(KuMotorState* state) {
    delete state;
}
#else
// Slabs of states handed out in turn, freed ones first. Motors made one after another get
// adjacent states, which a walk then reads as one stream. Main thread only, like motors; never
// released, so that motors outliving static destruction still have somewhere to return to.
struct MotorStatePool {
    static constexpr size_t kSlab = 256;
    std::vector<KuMotorState*> freed;
    KuMotorState* slab = nullptr;
    size_t used = kSlab;
};

MotorStatePool& statePool() {
    static MotorStatePool* pool = new MotorStatePool;
    return *pool;
}

KuMotorState* newMotorState() {
    MotorStatePool& pool = statePool();
    if (!pool.freed.empty()) {
        KuMotorState* state = pool.freed.back();
        pool.freed.pop_back();
        return new (state) KuMotorState;
    }
    if (pool.used == MotorStatePool::kSlab) {
        pool.slab = static_cast<KuMotorState*>(::operator new (sizeof(KuMotorState) * MotorStatePool::kSlab,
                                                               std::align_val_t{alignof(KuMotorState)}));
        pool.used = 0;
    }
    return new (pool.slab + pool.used++) KuMotorState;
}

void freeMotorState(KuMotorState* state) {
    statePool().freed.push_back(state);
}
#endif

}  // namespace

KuMotor::KuMotor() : state_(newMotorState()) {
    state_->motor = this;
}

KuMotor::~KuMotor() {
    if (holdsRenderEntry && eventManager && target) eventManager->_removeRender(target);
    KuRelease(nextMotor);
    KuRelease(target);
    freeMotorState(state_);
}

// >>creation

void KuMotor::fill(int easingCode, float duration, KuRenderNode* node, int propertyCode) {
    easing = easingCode;
    property = propertyCode;
    setTarget(node);
    speed = speedFor(duration);
    progress = 0;
    delay = 0;
    isLooping = false;
    direction = 0;
    loopsLeft = 0;
    finished = false;
}

KuMotor* KuMotor::added(KuMotor* motor) {
    if (motor->target) motor->apply();
    if (eventManager) eventManager->addMotor(motor);
    return KuAutorelease(motor);
}

KuMotor* KuMotor::initWithPosition(int easingCode, float duration, KuRenderNode* node, KuPoint start,
                                   KuPoint end) {
    fill(easingCode, duration, node, kKuMotorPosition);
    from = start;
    to = easingCode == kKuEaseWiggle ? KuPoint{start.x + end.x, start.y + end.y} : end;
    if (!node) progress = 1.1f;
    return this;
}

KuMotor* KuMotor::initWithAlpha(int easingCode, float duration, KuRenderNode* node, float start, float end) {
    fill(easingCode, duration, node, kKuMotorAlpha);
    scalarFrom = start;
    scalarTo = end;
    if (!node) progress = 1.1f;
    return this;
}

KuMotor* KuMotor::initWithScale(int easingCode, float duration, KuRenderNode* node, float start, float end) {
    initWithAlpha(easingCode, duration, node, start, end);
    property = kKuMotorScale;
    return this;
}

KuMotor* KuMotor::initWithRotation(int easingCode, float duration, KuRenderNode* node, float start,
                                   float end) {
    initWithAlpha(easingCode, duration, node, start, end);
    property = kKuMotorRotation;
    return this;
}

KuMotor* KuMotor::initWithColor(int easingCode, float duration, KuRenderNode* node, KuColor start,
                                KuColor end) {
    fill(easingCode, duration, node, kKuMotorColor);
    colorFrom = start;
    colorTo = end;
    if (!node) progress = 1.1f;
    return this;
}

KuMotor* KuMotor::initWithBounce(int amount, float duration, KuRenderNode* node, KuPoint start, KuPoint end) {
    fill(kKuEaseBounce, duration, node, kKuMotorPosition);
    from = start;
    to = end;
    const float push = static_cast<float>(amount);
    if (start.x != end.x)
        control1 = KuPoint{end.x > start.x ? end.x + push : end.x - push, end.y};
    else
        control1 = KuPoint{end.x, end.y > start.y ? end.y + push : end.y - push};
    if (!node) progress = 1.1f;
    return this;
}

KuMotor* KuMotor::initWithCurve(float duration, KuRenderNode* node, KuPoint p0, KuPoint p1, KuPoint p2) {
    fill(kKuEaseCurve, duration, node, kKuMotorNothing);
    from = p0;
    to = p2;
    const KuPoint g{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
    const KuPoint l{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    const KuPoint m{(g.x + l.x) / 2, (g.y + l.y) / 2};
    const KuPoint h{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3};
    control1 = KuPoint{p1.x - 2 * h.x + m.x + g.x, p1.y - 2 * h.y + m.y + g.y};
    control2 = KuPoint{p1.x - 2 * h.x + m.x + l.x, p1.y - 2 * h.y + m.y + l.y};
    if (!node) progress = 1.1f;
    return this;
}

KuMotor* KuMotor::initWithBlock(int easingCode, float duration, float start, float end,
                                std::function<void(float)> value, std::function<void()> completion) {
    fill(easingCode, duration, nullptr, kKuMotorFloatValue);
    scalarFrom = start;
    scalarTo = end;
    valueCallback = std::move(value);
    completionCallback = std::move(completion);
    return this;
}

KuMotor* KuMotor::initWithPosition(int easingCode, float duration, KuPoint start, KuPoint end,
                                   std::function<void(KuPoint)> value) {
    fill(easingCode, duration, nullptr, kKuMotorPointValue);
    from = start;
    to = easingCode == kKuEaseWiggle ? KuPoint{start.x + end.x, start.y + end.y} : end;
    pointCallback = std::move(value);
    return this;
}

KuMotor* KuMotor::initWithColor(int easingCode, float duration, KuColor start, KuColor end,
                                std::function<void(KuColor)> value) {
    fill(easingCode, duration, nullptr, kKuMotorColorValue);
    colorFrom = start;
    colorTo = end;
    colorCallback = std::move(value);
    return this;
}

KuMotor* KuMotor::addWithPosition(int easingCode, float duration, KuRenderNode* node, KuPoint start,
                                  KuPoint end) {
    return added((new KuMotor)->initWithPosition(easingCode, duration, node, start, end));
}

KuMotor* KuMotor::addWithAlpha(int easingCode, float duration, KuRenderNode* node, float start, float end) {
    return added((new KuMotor)->initWithAlpha(easingCode, duration, node, start, end));
}

KuMotor* KuMotor::addWithScale(int easingCode, float duration, KuRenderNode* node, float start, float end) {
    return added((new KuMotor)->initWithScale(easingCode, duration, node, start, end));
}

KuMotor* KuMotor::addWithRotation(int easingCode, float duration, KuRenderNode* node, float start,
                                  float end) {
    return added((new KuMotor)->initWithRotation(easingCode, duration, node, start, end));
}

KuMotor* KuMotor::addWithColor(int easingCode, float duration, KuRenderNode* node, KuColor start,
                               KuColor end) {
    return added((new KuMotor)->initWithColor(easingCode, duration, node, start, end));
}

KuMotor* KuMotor::addWithBounce(int amount, float duration, KuRenderNode* node, KuPoint start, KuPoint end) {
    return added((new KuMotor)->initWithBounce(amount, duration, node, start, end));
}

KuMotor* KuMotor::addWithCurve(float duration, KuRenderNode* node, KuPoint p0, KuPoint p1, KuPoint p2) {
    return added((new KuMotor)->initWithCurve(duration, node, p0, p1, p2));
}

KuMotor* KuMotor::addWithBlock(int easingCode, float duration, float start, float end,
                               std::function<void(float)> value, std::function<void()> completion) {
    return added(
        (new KuMotor)
            ->initWithBlock(easingCode, duration, start, end, std::move(value), std::move(completion)));
}

KuMotor* KuMotor::addWithPosition(int easingCode, float duration, KuPoint start, KuPoint end,
                                  std::function<void(KuPoint)> value) {
    return added((new KuMotor)->initWithPosition(easingCode, duration, start, end, std::move(value)));
}

KuMotor* KuMotor::addWithColor(int easingCode, float duration, KuColor start, KuColor end,
                               std::function<void(KuColor)> value) {
    return added((new KuMotor)->initWithColor(easingCode, duration, start, end, std::move(value)));
}

KuMotor* KuMotor::addWithFollowLine(int easingCode, float duration, KuRenderNode* node, KuLineObject* line) {
    if (!line || line->count() == 0) return nullptr;
    const std::vector<KuPoint>& points = line->points;
    if (node) node->position(points[0]);
    if (points.size() == 1) return nullptr;

    // The head does nothing but start the chain: it ends at its first update.
    auto* head = new KuMotor;
    head->fill(kKuEaseLinear, 0, node, kKuMotorNothing);
    head->progress = 1;
    const float total = line->distance();
    const size_t segments = points.size() - 1;
    KuMotor* last = head;
    for (size_t i = 0; i < segments; i++) {
        const KuPoint a = points[i], b = points[i + 1];
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        // A line whose points all coincide shares the time out evenly.
        const float share = total > 0 ? length / total : 1.0f / static_cast<float>(segments);
        auto* segment = (new KuMotor)->initWithPosition(easingCode, duration * share, node, a, b);
        last->next(segment);
        KuRelease(segment);  // the chain holds it
        last = segment;
    }
    if (eventManager) eventManager->addMotor(head);
    return KuAutorelease(head);
}

KuMotor* KuMotor::addWithRenderLifetime(float duration, KuRenderNode* node, int order, int pass) {
    auto* motor = new KuMotor;
    motor->fill(kKuEaseRenderLifetime, duration, node, kKuMotorNothing);
    if (!node) motor->progress = 1.1f;
    // A null node is reported by the manager and gets no entry.
    if (eventManager && eventManager->_addRenderOrderPass(node, order, pass)) motor->holdsRenderEntry = true;
    if (eventManager) eventManager->addMotor(motor);
    return KuAutorelease(motor);
}

// >>loops and chains

void KuMotor::looping(bool on) {
    isLooping = on;
    direction = 0;
}

void KuMotor::pingPong(int d) {
    isLooping = d != 0;
    direction = d;
}

void KuMotor::loopCount(int n) {
    loopsLeft = n > 0 ? n : 0;
    isLooping = n > 0;
    direction = 0;
}

bool KuMotor::next(KuMotor* motor) {
    // Chains are kept free of cycles by this check alone, so the walk ends.
    for (KuMotor* m = motor; m; m = m->nextMotor) {
        if (m == this) {
            KuWarning("Motor chain leads back to itself: the next motor is not set.");
            return false;
        }
    }
    KuSetRetained(nextMotor, motor);
    return true;
}

// >>running

KuPoint KuMotor::curvePointAt(float t) const {
    const float u = 1 - t;
    const float k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
    return KuPoint{k0 * from.x + k1 * control1.x + k2 * control2.x + k3 * to.x + 0.5f,
                   k0 * from.y + k1 * control1.y + k2 * control2.y + k3 * to.y + 0.5f};
}

namespace {

// The point value of a motor at progress t: bounce and wiggle by their own rules, the rest eased.
inline KuPoint motorPoint(int easing, float t, KuPoint from, KuPoint to, KuPoint bouncePoint) {
    if (easing == kKuEaseBounce) {
        if (t <= 0) return from;
        if (t >= 1) return to;
        if (t < 0.5f) return lerp(from, bouncePoint, easeOutQuad(2 * t));
        return lerp(bouncePoint, to, easeOutQuad(2 * t - 1));
    }
    if (easing == kKuEaseWiggle) {
        if (t <= 0 || t >= 1) return from;
        return KuPoint{from.x + std::sin(2 * kPi * t) * (to.x - from.x),
                       from.y + std::sin(4 * kPi * t) * (to.y - from.y)};
    }
    return eased(easeWeights(easing, t), from, to);
}

}  // namespace

KuPoint KuMotor::pointAt(float t) const {
    return motorPoint(easing, t, from, to, control1);
}

float KuMotor::valueAt(float t) const {
    return eased(easeWeights(easing, t), scalarFrom, scalarTo);
}

KuColor KuMotor::colorAt(float t) const {
    return eased(easeWeights(easing, t), colorFrom, colorTo);
}

inline void KuMotor::turnOrWrap() {
    if (direction != 0) {
        const bool forwardTurn = direction > 0 && progress >= 1;
        const bool backwardTurn = direction < 0 && progress <= 0;
        if (!forwardTurn && !backwardTurn) return;
        progress = forwardTurn ? 1.0f : 0.0f;
        direction = forwardTurn ? -1 : 1;
        if (loopsLeft != 0 && loopsLeft-- <= 1) {
            // The last turn: a stop on the way back runs on as one more forward pass.
            direction = 0;
            isLooping = false;
        }
        return;
    }
    if (!isLooping || !(progress >= 1)) return;
    if (loopsLeft != 0 && loopsLeft-- <= 1) {
        isLooping = false;
        progress = 1;
        return;
    }
    // Whole passes at once: subtracting 1 repeatedly would never finish once a large step leaves
    // progress where adding -1 no longer changes a float.
    progress -= std::floor(progress);
}

namespace {

// The motor's node property (position ... rotation, the target set) at the weighted value.
// Positions come from the state alone; the other values from the rest of the motor.
__attribute__((always_inline)) inline void setNodeValue(const KuMotorState& s, EaseWeights w) {
    const KuMotor& m = *s.motor;
    switch (s.property) {
    case kKuMotorPosition:
        s.target->position(eased(w, s.from, s.to));
        break;
    case kKuMotorColor:
        s.target->color(eased(w, m.colorFrom, m.colorTo));
        break;
    case kKuMotorAlpha:
        s.target->alpha(eased(w, m.scalarFrom, m.scalarTo));
        break;
    case kKuMotorScale:
        s.target->scale(eased(w, m.scalarFrom, m.scalarTo));
        break;
    default:
        s.target->rotation(eased(w, m.scalarFrom, m.scalarTo));
        break;
    }
}

// Whether a motor of this property and easing sets a node value through setNodeValue.
inline bool setsNodeValue(int32_t property, int32_t easing, const KuRenderNode* target) {
    return property >= kKuMotorPosition && property <= kKuMotorRotation && target && easing != kKuEaseCurve &&
           easing != kKuEaseBounce && easing != kKuEaseWiggle;
}

}  // namespace

// The common case, kept small enough to run inline: a node property along a curve of plain
// weights. False for everything else, which apply() handles.
__attribute__((always_inline)) inline bool KuMotor::applyToNode() {
    if (!setsNodeValue(property, easing, target)) return false;
    setNodeValue(*state_, easeWeights(easing, progress));
    return true;
}

inline void KuMotor::apply() {
    const float t = progress;
    if (easing == kKuEaseCurve && target) target->position(curvePointAt(t));
    // Who receives the value; bounces and wiggles of points take their own rules.
    switch (property) {
    case kKuMotorNothing:
        return;
    case kKuMotorPosition:
    case kKuMotorColor:
    case kKuMotorAlpha:
    case kKuMotorScale:
    case kKuMotorRotation:
        if (!target) return;
        break;
    case kKuMotorFloatValue:
        if (!valueCallback) return;
        break;
    case kKuMotorPointValue:
        if (!pointCallback) return;
        break;
    case kKuMotorColorValue:
        if (!colorCallback) return;
        break;
    default:
        KuLog("Motor: unknown motorProperty:%d\n", property);
        return;
    }
    if ((property == kKuMotorPosition || property == kKuMotorPointValue) &&
        (easing == kKuEaseBounce || easing == kKuEaseWiggle)) {
        const KuPoint p = motorPoint(easing, t, from, to, control1);
        if (property == kKuMotorPosition)
            target->position(p);
        else
            pointCallback(p);
        return;
    }
    // One evaluation of the curve serves every component.
    const EaseWeights step = easeWeights(easing, t);
    switch (property) {
    case kKuMotorPosition:
    case kKuMotorColor:
    case kKuMotorAlpha:
    case kKuMotorScale:
    case kKuMotorRotation:
        setNodeValue(*state_, step);
        break;
    case kKuMotorFloatValue:
        valueCallback(eased(step, scalarFrom, scalarTo));
        break;
    case kKuMotorPointValue:
        pointCallback(eased(step, from, to));
        break;
    default:  // kKuMotorColorValue
        colorCallback(eased(step, colorFrom, colorTo));
        break;
    }
}

void KuMotor::removedFrom(KuEventManager* manager) {
    if (!holdsRenderEntry) return;
    holdsRenderEntry = false;
    if (manager) manager->_removeRender(target);
}

void KuMotor::end() {
    KuRetain(this);  // the completion callback may let go of the last other reference
    if (KuMotor* chained = nextMotor) {
        nextMotor = nullptr;
        // A motor that already ran would sit in the list for ever: its update no longer reports.
        if (!chained->finished && eventManager) eventManager->addMotor(chained);
        KuRelease(chained);
    }
    if (holdsRenderEntry) {
        holdsRenderEntry = false;
        if (eventManager) eventManager->_removeRender(target);
    }
    KuRenderNode* node = target;
    target = nullptr;
    KuRelease(node);
    // Marked before the callback, so that an update reached from inside it does nothing.
    finished = true;
    if (completionCallback) {
        std::function<void()> done = completionCallback;  // the callback may replace itself
        done();
    }
    KuRelease(this);
}

bool KuMotor::update(float dt) {
    if (pauseCount > 0 || finished) return false;
    if (dt != dt) dt = 0;
    if (delay > 0) {
        delay -= dt;
        if (delay > 0) return false;
        progress = -delay * speed;
        delay = 0;
    } else {
        const float step = dt * speed;
        progress += direction != 0 ? step * static_cast<float>(direction) : step;
    }
    if (!isLooping && progress > 1) progress = 1;
    turnOrWrap();
    if (!applyToNode()) apply();
    if (!isLooping && progress >= 1) {
        end();  // may free this motor when nothing else holds it
        return true;
    }
    return false;
}

namespace {

// Two adjacent members of a state read as one word, so that a run tests both with one comparison.
// The word is compared with the same members of a state made to match, whatever the byte order.
constexpr size_t kCurveAndProperty = offsetof(KuMotorState, easing);
constexpr size_t kPlainAndFinished = offsetof(KuMotorState, plainUpdate);
static_assert(offsetof(KuMotorState, property) == kCurveAndProperty + 4,
              "the curve and the property side by side");
static_assert(offsetof(KuMotorState, finished) == kPlainAndFinished + 1,
              "plainUpdate and finished side by side");

template <typename Word, size_t Offset>
__attribute__((always_inline)) inline Word pairAt(const KuMotorState& s) {
    Word w;
    std::memcpy(&w, reinterpret_cast<const char*>(&s) + Offset, sizeof w);
    return w;
}

inline uint64_t curvePropertyPair(int32_t easing, int32_t property) {
    KuMotorState s;
    s.easing = easing;
    s.property = property;
    return pairAt<uint64_t, kCurveAndProperty>(s);
}

inline uint16_t plainUnfinished() {
    KuMotorState s;
    s.plainUpdate = true;
    s.finished = false;
    return pairAt<uint16_t, kPlainAndFinished>(s);
}

// The commonest motors of all, a one-way position motor short of its end, in runs of one curve:
// with the curve fixed, its weights need no dispatch, and most need no clamping. Returns where the
// run stops: at the first motor that is not of the kind, or just past one whose node's setter
// changed the manager's lists.
template <int32_t Easing>
size_t stepPositionRun(KuMotorState* const* order, size_t i, size_t count, float dt, const uint64_t* changes,
                       uint64_t seen) {
    for (; i < count; i++) {
        KuMotorState& s = *order[i];
        if (pairAt<uint64_t, kCurveAndProperty>(s) != curvePropertyPair(Easing, kKuMotorPosition) ||
            pairAt<uint16_t, kPlainAndFinished>(s) != plainUnfinished() || s.direction != 0 ||
            s.pauseCount > 0 || s.delay > 0 || !s.target)
            break;
        const float t = s.progress + dt * s.speed;
        if (!(t > 0 && t < 1)) break;
        s.progress = t;
        EaseWeights w;
        if constexpr (fractionNeedsNoClamp(Easing)) {
            const float f = curveFraction(Easing, t);
            w = {1 - f, f};  // what between(f) gives for an f of [0, 1]
        } else {
            w = easeWeights(Easing, t);
        }
        s.target->position(eased(w, s.from, s.to));
        if (*changes != seen) return i + 1;
    }
    return i;
}

size_t stepPositionRun(int32_t easing, KuMotorState* const* order, size_t i, size_t count, float dt,
                       const uint64_t* changes, uint64_t seen) {
    switch (easing) {
    case kKuEaseLinear:
        return stepPositionRun<kKuEaseLinear>(order, i, count, dt, changes, seen);
    case kKuEaseSinePulse:
        return stepPositionRun<kKuEaseSinePulse>(order, i, count, dt, changes, seen);
    case kKuEaseSineDip:
        return stepPositionRun<kKuEaseSineDip>(order, i, count, dt, changes, seen);
    case kKuEaseOutQuad:
        return stepPositionRun<kKuEaseOutQuad>(order, i, count, dt, changes, seen);
    case kKuEaseInQuad:
        return stepPositionRun<kKuEaseInQuad>(order, i, count, dt, changes, seen);
    case kKuEaseInOutCubic:
        return stepPositionRun<kKuEaseInOutCubic>(order, i, count, dt, changes, seen);
    case kKuEaseOutQuart:
        return stepPositionRun<kKuEaseOutQuart>(order, i, count, dt, changes, seen);
    case kKuEaseInQuart:
        return stepPositionRun<kKuEaseInQuart>(order, i, count, dt, changes, seen);
    case kKuEasePop:
        return stepPositionRun<kKuEasePop>(order, i, count, dt, changes, seen);
    case kKuEaseTriangle:
        return stepPositionRun<kKuEaseTriangle>(order, i, count, dt, changes, seen);
    case kKuEaseOvershoot:
        return stepPositionRun<kKuEaseOvershoot>(order, i, count, dt, changes, seen);
    case kKuEaseOvershootSmall:
        return stepPositionRun<kKuEaseOvershootSmall>(order, i, count, dt, changes, seen);
    case kKuEaseSpring:
        return stepPositionRun<kKuEaseSpring>(order, i, count, dt, changes, seen);
    default:
        return i;
    }
}

}  // namespace

size_t KuMotor::_stepPlainRun(KuMotorState* const* order, size_t first, size_t count, float dt,
                              const uint64_t* changes, uint64_t seen) {
    // update() for the motors whose step changes nothing but their progress and their node's
    // value, with the same arithmetic; anything else is left to it.
    if (dt != dt) dt = 0;
    size_t i = first;
    while (i < count) {
        i = stepPositionRun(order[i]->easing, order, i, count, dt, changes, seen);
        if (i == count || *changes != seen) break;
        // The motor that ended the run: paused, delayed, wrapping, turning, or some other value.
        KuMotorState& s = *order[i];
        if (!s.plainUpdate) break;
        if (s.pauseCount > 0 || s.finished) {
            i++;
            continue;
        }
        if (s.delay > 0) {
            if (!(s.delay - dt > 0)) break;  // starts in this step
            s.delay -= dt;
            i++;
            continue;
        }
        if (!setsNodeValue(s.property, s.easing, s.target)) break;
        const float step = dt * s.speed;
        float t = s.progress + (s.direction != 0 ? step * static_cast<float>(s.direction) : step);
        if (!(t < 1)) {
            // Only the wrap of an endless loop is done here; a turn, a counted loop, the end and a
            // progress that is not a number take the whole update.
            if (s.direction != 0 || !s.isLooping || !(t >= 1) || s.motor->loopsLeft != 0) break;
            t -= std::floor(t);
        } else if (s.direction < 0 && !(t > 0)) {
            break;  // a turn
        }
        // Short of the end, limiting a one-way motor's progress to 1 changes nothing.
        s.progress = t;
        setNodeValue(s, easeWeights(s.easing, t));
        i++;
        if (*changes != seen) break;
    }
    return i;
}

// >>node conveniences

namespace {

void removePositionMotors(KuRenderNode* node) {
    if (eventManager) eventManager->removeAllMotorsUsingObjectAndProperty(node, kKuMotorPosition);
}

// The point mirrored across a screen edge, so that a node slides in from (or out to) as far
// beyond the edge as it stands inside it; false for an unknown edge.
bool mirroredAcrossEdge(int edge, KuPoint p, KuPoint* out) {
    const KuPoint screen = KuScreenSize(kKuLayoutPoints);
    switch (edge) {
    case kKuEdgeLeft:
        *out = KuPoint{-p.x, p.y};
        return true;
    case kKuEdgeRight:
        *out = KuPoint{2 * screen.x - p.x, p.y};
        return true;
    case kKuEdgeTop:
        *out = KuPoint{p.x, 2 * screen.y - p.y};
        return true;
    case kKuEdgeBottom:
        *out = KuPoint{p.x, -p.y};
        return true;
    default:
        return false;
    }
}

KuMotor* delayed(KuMotor* motor, float delay) {
    if (motor && delay > 0) motor->delay = delay;
    return motor;
}

}  // namespace

KuMotor* KuRenderNode::positionTo(KuPoint to, float duration, float delay) {
    removePositionMotors(this);
    return delayed(KuMotor::addWithPosition(kKuEaseOutQuad, duration, this, position(), to), delay);
}

KuMotor* KuRenderNode::quickPopToScale(float scale, float duration) {
    return KuMotor::addWithScale(kKuEasePop, duration, this, 1, scale);
}

KuMotor* KuRenderNode::fadeInOver(float duration) {
    return KuMotor::addWithAlpha(kKuEaseLinear, duration, this, 0, 1);
}

KuMotor* KuRenderNode::fadeOutOver(float duration) {
    return KuMotor::addWithAlpha(kKuEaseLinear, duration, this, 1, 0);
}

KuMotor* KuRenderNode::pulseEvery(float period, float scale) {
    KuMotor* motor = KuMotor::addWithScale(kKuEaseSinePulse, period, this, scale, 1);
    motor->looping(true);
    return motor;
}

KuMotor* KuRenderNode::wiggleAngleEvery(float angle, float period) {
    KuMotor* motor = KuMotor::addWithRotation(kKuEaseLinear, period, this, -angle, angle);
    motor->pingPong(1);
    return motor;
}

KuMotor* KuRenderNode::wiggle(float amplitude, float duration) {
    return KuMotor::addWithPosition(kKuEaseWiggle, duration, this, position(), KuPoint{amplitude, amplitude});
}

KuMotor* KuRenderNode::slideOnScreenFrom(int edge, float duration, float delay) {
    const KuPoint here = position();
    KuPoint start;
    if (!mirroredAcrossEdge(edge, here, &start)) return nullptr;
    removePositionMotors(this);
    return delayed(KuMotor::addWithPosition(kKuEaseOutQuad, duration, this, start, here), delay);
}

KuMotor* KuRenderNode::slideOffScreenTo(int edge, float duration, float delay) {
    const KuPoint here = position();
    KuPoint end;
    if (!mirroredAcrossEdge(edge, here, &end)) return nullptr;
    removePositionMotors(this);
    return delayed(KuMotor::addWithPosition(kKuEaseOutQuad, duration, this, here, end), delay);
}

KuMotor* KuRenderNode::bounceOnScreenFrom(int edge, float duration, float amount, float delay) {
    const KuPoint here = position();
    KuPoint start;
    if (!mirroredAcrossEdge(edge, here, &start)) return nullptr;
    removePositionMotors(this);
    return delayed(KuMotor::addWithBounce(saturatedInt(amount), duration, this, start, here), delay);
}
