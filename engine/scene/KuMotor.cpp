// Motors and the render-node conveniences that make them.
//
// Sections: >>easing  >>lifecycle  >>creation  >>loops and chains  >>running  >>node conveniences
#include "KuMotor.h"

#include <cfloat>
#include <cmath>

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

float KuEase(int easing, float t, float a, float b) {
    switch (easing) {
    case kKuEasePop:
        if (t <= 0 || t >= 1) return a;
        return t < 0.25f ? a + 4 * t * (b - a) : b + (t - 0.25f) * (a - b);
    case kKuEaseTriangle:
        if (t <= 0 || t >= 1) return a;
        return t < 0.5f ? a + t * (b - a) : a + (1 - t) * (b - a);
    case kKuEaseOvershoot:
    case kKuEaseOvershootSmall: {
        if (t <= 0) return a;
        if (t >= 1) return b;
        const float peak = b * (easing == kKuEaseOvershoot ? 1.25f : 1.1f);
        if (t < 0.5f) return a + (peak - a) * easeOutQuad(2 * t);
        return peak + (b - peak) * easeOutQuad(2 * t - 1);
    }
    default:
        break;
    }
    if (t <= 0) return a;
    if (t >= 1) return b;
    float f;
    switch (easing) {
    case kKuEaseLinear:
        f = t;
        break;
    case kKuEaseSinePulse:
        f = std::sin(kPi * t);
        break;
    case kKuEaseSineDip:
        f = 1 - std::sin(kPi * t);
        break;
    case kKuEaseOutQuad:
        f = easeOutQuad(t);
        break;
    case kKuEaseInQuad:
        f = t * t;
        break;
    case kKuEaseInOutCubic:
        f = t < 0.5f ? 4 * t * t * t : 1 - 4 * (1 - t) * (1 - t) * (1 - t);
        break;
    case kKuEaseOutQuart: {
        const float u = (1 - t) * (1 - t);
        f = 1 - u * u;
        break;
    }
    case kKuEaseInQuart:
        f = t * t * t * t;
        break;
    case kKuEaseSpring:
        f = 1 - std::fabs(std::cos(3 * kPi * t) / std::exp(6 * t));
        break;
    default:
        KuLog("Unknown motor type: %d", easing);
        f = t;
        break;
    }
    if (f <= 0) return a;
    if (f >= 1) return b;
    return a + (b - a) * f;
}

KuPoint KuEase(int easing, float t, KuPoint a, KuPoint b) {
    return KuPoint{KuEase(easing, t, a.x, b.x), KuEase(easing, t, a.y, b.y)};
}

KuColor KuEase(int easing, float t, KuColor a, KuColor b) {
    return KuColor{KuEase(easing, t, a.red, b.red), KuEase(easing, t, a.green, b.green),
                   KuEase(easing, t, a.blue, b.blue), KuEase(easing, t, a.alpha, b.alpha)};
}

// >>lifecycle

KuMotor::~KuMotor() {
    if (holdsRenderEntry && eventManager && target) eventManager->_removeRender(target);
    KuRelease(nextMotor);
    KuRelease(target);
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

KuPoint KuMotor::pointAt(float t) const {
    if (easing == kKuEaseBounce) {
        if (t <= 0) return from;
        if (t >= 1) return to;
        if (t < 0.5f) return lerp(from, control1, easeOutQuad(2 * t));
        return lerp(control1, to, easeOutQuad(2 * t - 1));
    }
    if (easing == kKuEaseWiggle) {
        if (t <= 0 || t >= 1) return from;
        return KuPoint{from.x + std::sin(2 * kPi * t) * (to.x - from.x),
                       from.y + std::sin(4 * kPi * t) * (to.y - from.y)};
    }
    return KuEase(easing, t, from, to);
}

float KuMotor::valueAt(float t) const {
    return KuEase(easing, t, scalarFrom, scalarTo);
}

KuColor KuMotor::colorAt(float t) const {
    return KuEase(easing, t, colorFrom, colorTo);
}

void KuMotor::turnOrWrap() {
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

void KuMotor::apply() {
    const float t = progress;
    if (easing == kKuEaseCurve && target) target->position(curvePointAt(t));
    switch (property) {
    case kKuMotorNothing:
        break;
    case kKuMotorPosition:
        if (target) target->position(pointAt(t));
        break;
    case kKuMotorColor:
        if (target) target->color(colorAt(t));
        break;
    case kKuMotorAlpha:
        if (target) target->alpha(valueAt(t));
        break;
    case kKuMotorScale:
        if (target) target->scale(valueAt(t));
        break;
    case kKuMotorRotation:
        if (target) target->rotation(valueAt(t));
        break;
    case kKuMotorFloatValue:
        if (valueCallback) valueCallback(valueAt(t));
        break;
    case kKuMotorPointValue:
        if (pointCallback) pointCallback(pointAt(t));
        break;
    case kKuMotorColorValue:
        if (colorCallback) colorCallback(colorAt(t));
        break;
    default:
        KuLog("Motor: unknown motorProperty:%d\n", property);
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
    if (std::isnan(dt)) dt = 0;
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
    apply();
    if (!isLooping && progress >= 1) {
        end();  // may free this motor when nothing else holds it
        return true;
    }
    return false;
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
