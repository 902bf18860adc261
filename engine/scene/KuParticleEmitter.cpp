// Particle emitters.
//
// Sections: >>random  >>lifecycle  >>creation  >>set-up  >>birth  >>update  >>drawing
#include "KuParticleEmitter.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "KuEventManager.h"

// >>random

uint32_t _fast_seed = 0;

namespace {

// Set by the first KuFastRand call or by KuFastRandSeed. Once it is set, the clock never reseeds,
// so a seed given before first use is kept.
bool fastSeeded = false;

// Template angles, spins and quad rotations are in degrees, while std::cos and std::sin take
// radians.
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// A value in [-1, 1] from the C library's generator, fresh for every use.
float spread() {
    return static_cast<float>(rand()) / 1073741824.0f - 1.0f;
}

// The value moved by up to variance either way: varied(10, 2) lies in 8 ... 12. Each call uses one
// number from rand().
float varied(float value, float variance) {
    return value + variance * spread();
}

KuColor variedColor(const KuColor& value, const KuColor& variance) {
    // Drawn in channel order, as births draw every value.
    const float r = varied(value.red, variance.red);
    const float g = varied(value.green, variance.green);
    const float b = varied(value.blue, variance.blue);
    const float a = varied(value.alpha, variance.alpha);
    return KuColor{r, g, b, a};
}

// The per-second change that carries from to to over seconds: red 0 to 1 over 0.5 s gives 2 per
// second.
KuColor colorStep(const KuColor& from, const KuColor& to, float seconds) {
    return KuColor{(to.red - from.red) / seconds, (to.green - from.green) / seconds,
                   (to.blue - from.blue) / seconds, (to.alpha - from.alpha) / seconds};
}

// Clamped to 0 ... 1, NaN to 0, so that the byte conversion below is always defined.
float unit(float v) {
    return v >= 0 ? (v <= 1 ? v : 1) : 0;
}

uint8_t colorByte(float v) {
    return static_cast<uint8_t>(v * 255.0f);  // v is already in 0 ... 1
}

}  // namespace

// A linear congruential step. The unsigned product and sum wrap modulo 2^32 and the whole state is
// returned, so callers take the higher bits (initQuadTexCoordsWithRect uses bits 16 and 17).
uint32_t KuFastRand() {
    if (!fastSeeded) {
        fastSeeded = true;
        _fast_seed = static_cast<uint32_t>(time(nullptr));
    }
    _fast_seed = _fast_seed * 214013u + 2531011u;
    return _fast_seed;
}

// Fixes the seed and turns off clock seeding, so quadrant choices made afterwards repeat from run
// to run.
void KuFastRandSeed(uint32_t seed) {
    fastSeeded = true;
    _fast_seed = seed;
}

// >>lifecycle

KuParticleEmitter::KuParticleEmitter() : KuRenderNode(kKuTypeRenderNodeFlag) {}

// The drawable goes first, so it no longer points at the quads; the template reference is dropped
// last.
KuParticleEmitter::~KuParticleEmitter() {
    releaseDrawable();
    KuRelease(emitterTemplate);
}

void KuParticleEmitter::releaseDrawable() {
    if (drawable) {
        // A recorded frame may still upload from the quads: point the buffer away from them first.
        drawable->writeParticles(nullptr, 0);
        KuRelease(drawable);
        drawable = nullptr;
    }
    // The matrix and colour are deleted even without a drawable, because deleting null does
    // nothing. Both are reset, so a second call has no effect.
    delete modelViewProj;
    delete tint;
    modelViewProj = nullptr;
    tint = nullptr;
}

// >>creation

KuParticleEmitter* KuParticleEmitter::emitterWithName(KuString* name) {
    // An emitter is made only when the cache can provide the template; otherwise null is returned
    // and nothing is allocated.
    KuEmitterTemplate* from = KuEmitterTemplate::cacheWithName(name);
    if (!from) return nullptr;
    auto* emitter = new KuParticleEmitter;
    emitter->initWithTemplate(from);
    return KuAutorelease(emitter);
}

namespace {

// Shared tail of the add functions. A null emitter passes straight through, and the position is
// set before the manager sees the emitter. Without an event manager the emitter is still returned,
// autoreleased and held by nothing.
KuParticleEmitter* handedOver(KuParticleEmitter* emitter, const KuPoint* at, bool render) {
    if (!emitter) return nullptr;
    if (at) emitter->position(*at);
    if (eventManager) eventManager->addEmitter(emitter, render);
    return emitter;
}

KuParticleEmitter* emitterOfTemplate(KuEmitterTemplate* from) {
    if (!from) return nullptr;
    auto* emitter = new KuParticleEmitter;
    emitter->initWithTemplate(from);
    return KuAutorelease(emitter);
}

}  // namespace

KuParticleEmitter* KuParticleEmitter::addWithName(KuString* name) {
    return handedOver(emitterWithName(name), nullptr, true);
}

KuParticleEmitter* KuParticleEmitter::addWithName(KuString* name, KuPoint at) {
    return handedOver(emitterWithName(name), &at, true);
}

// Takes a template directly rather than a name, so the cache is not consulted.
KuParticleEmitter* KuParticleEmitter::addWithName(KuEmitterTemplate* from) {
    return handedOver(emitterOfTemplate(from), nullptr, true);
}

KuParticleEmitter* KuParticleEmitter::addWithName(KuEmitterTemplate* from, KuPoint at) {
    return handedOver(emitterOfTemplate(from), &at, true);
}

KuParticleEmitter* KuParticleEmitter::addWithNameAndRender(KuString* name, bool render) {
    return handedOver(emitterWithName(name), nullptr, render);
}

KuParticleEmitter* KuParticleEmitter::addWithNameAndLifetime(KuString* name, float seconds) {
    KuParticleEmitter* emitter = emitterWithName(name);
    if (!emitter) return nullptr;
    // With a manager, the lifetime goes through it. Without one the duration is set directly, so
    // emission still stops after seconds once something updates the emitter.
    if (eventManager)
        eventManager->addEmitterWithLifetime(emitter, seconds);
    else
        emitter->duration = seconds;
    return emitter;
}

// >>set-up

int KuParticleEmitter::loadTemplate(KuEmitterTemplate* from) {
    if (!from) return -1;
    KuSetRetained(emitterTemplate, from);
    // values is a copy, so later edits to the template do not reach this emitter.
    values = from->values;
    duration = values.duration;
    // Templates check these on reading; a hand-filled one gets the same limits here.
    maxParticles = values.maxParticles;
    if (maxParticles < 0) maxParticles = 0;
    if (maxParticles > kKuMaxParticles) maxParticles = kKuMaxParticles;
    // The rate fills the pool over one lifespan: 200 particles living 4 s gives 50 per second. A
    // lifespan of 0 or less gives rate 0, and updateParticle then never emits.
    emissionRate =
        values.particleLifespan > 0 ? static_cast<float>(values.maxParticles) / values.particleLifespan : 0;
    texture2x2 = from->texture2x2;

    // Any earlier drawable, matrix and tint go before new ones are built, so reloading a template
    // replaces them rather than keeping two.
    releaseDrawable();
    // Without the particle shader no drawable is made: particles are still simulated, but render
    // draws nothing.
    if (particleShaderProgram) {
        drawable = new KuGraphicsDrawable;
        drawable->initWithShader(particleShaderProgram->shader, kKuMeshIndexed);
        drawable->setTextureSampler("colorMap", from->texture);
        modelViewProj = new KuGraphicsMatrix;
        tint = new KuGraphicsColor;
        modelViewProj->bind("modelViewProj", drawable);
        tint->bind("color", drawable);
    }
    // Must follow the drawable's creation so that the new quads are handed to it.
    setupArrays();
    return 0;
}

void KuParticleEmitter::setupArrays() {
    // Value-initialised, so every KuParticle in the new pool starts all zero.
    std::vector<KuParticle> freshParticles(static_cast<size_t>(maxParticles));
    std::vector<KuQuadSprite> freshQuads(static_cast<size_t>(maxParticles));
    particles_.swap(freshParticles);
    quads_.swap(freshQuads);
    KuTexture2D* texture = emitterTemplate ? emitterTemplate->texture : nullptr;
    const float width = texture ? static_cast<float>(texture->width()) : 1;
    const float height = texture ? static_cast<float>(texture->height()) : 1;
    // The rectangle is the whole image in pixels, divided later by the storage size: a 100 x 60
    // image in 128 x 64 storage maps to u 0 ... 0.78125 and t 0 ... 0.9375. Without a texture both
    // are 1, giving 0 ... 1.
    initQuadTexCoordsWithRect(KuRect{{0, 0}, {width, height}});
    if (drawable) {
        // Pointed at the new quads before the old ones go (with this scope).
        drawable->writeParticles(maxParticles ? quads_.data() : nullptr, static_cast<unsigned>(maxParticles));
        // No particles are live yet, so the upload range is empty.
        drawable->updateParticles(0, 0);
        if (texture) drawable->setTextureSampler("colorMap", texture);
    }
    active = true;
    particleCount = 0;
    elapsedTime = 0;
    // The counter starts one full interval in, so the first updateParticle emits at once. A rate
    // of 50 gives 0.02.
    emitCounter = emissionRate > 0 ? 1 / emissionRate : 0;
}

void KuParticleEmitter::initQuadTexCoordsWithRect(KuRect rect) {
    KuTexture2D* texture = emitterTemplate ? emitterTemplate->texture : nullptr;
    // Storage may be larger than the image; a zero or absent size becomes 1, so the divisions stay
    // finite.
    const float storageWidth =
        texture && texture->storageWidth() > 0 ? static_cast<float>(texture->storageWidth()) : 1;
    const float storageHeight =
        texture && texture->storageHeight() > 0 ? static_cast<float>(texture->storageHeight()) : 1;
    const float u0 = rect.first.x / storageWidth, t0 = rect.first.y / storageHeight;
    const float u1 = rect.second.x / storageWidth, t1 = rect.second.y / storageHeight;
    const float um = (u0 + u1) / 2, tm = (t0 + t1) / 2;
    for (KuQuadSprite& quad : quads_) {
        float left = u0, right = u1, top = t0, bottom = t1;
        if (texture2x2) {
            // Bit 0 picks the right half in u and bit 1 the lower half in t: quadrant 3 gives u um
            // ... u1 and t tm ... t1. A quad keeps its quadrant for the emitter's life, whichever
            // particle fills it.
            const uint32_t quadrant = (KuFastRand() >> 16) & 3;
            left = quadrant & 1 ? um : u0;
            right = quadrant & 1 ? u1 : um;
            top = quadrant & 2 ? tm : t0;
            bottom = quadrant & 2 ? t1 : tm;
        }
        // Vertices 0 and 1 form the bottom edge and 2 and 3 the top, matching the corner order
        // that updateParticle writes.
        quad.vertices[0].u = left;
        quad.vertices[0].v = bottom;
        quad.vertices[1].u = right;
        quad.vertices[1].v = bottom;
        quad.vertices[2].u = left;
        quad.vertices[2].v = top;
        quad.vertices[3].u = right;
        quad.vertices[3].v = top;
    }
}

// >>birth

bool KuParticleEmitter::addParticle() {
    // Both limits are checked, so a pool shorter than maxParticles is never overrun.
    if (particleCount >= maxParticles || particleCount >= static_cast<int32_t>(particles_.size()))
        return false;
    // Reuses the slot just past the live ones. It may still hold a dead particle's values, which
    // initParticle overwrites in full.
    initParticle(&particles_[static_cast<size_t>(particleCount)]);
    particleCount++;
    return true;
}

void KuParticleEmitter::initParticle(KuParticle* p) {
    const KuEmitterValues& v = values;
    // The birth point is the emitter's position plus its parent's, one level only.
    KuPoint base = position();
    if (KuRenderNode* up = parent()) {
        const KuPoint offset = up->position();
        base.x += offset.x;
        base.y += offset.y;
    }
    // Every value draws its own random number, in this order, so that a seeded run repeats.
    const float x = varied(base.x, v.sourcePositionVariance.x);
    const float y = varied(base.y, v.sourcePositionVariance.y);
    p->position = KuPoint{x, y};
    // Movement in both modes is measured from this point.
    p->startPosition = position();

    // The heading draws one angle; p->angle below draws a second, independent one.
    const float heading = varied(v.angle, v.angleVariance) * kDegreesToRadians;
    const float speed = varied(v.speed, v.speedVariance);
    p->direction = KuPoint{std::cos(heading) * speed, std::sin(heading) * speed};

    p->radius = varied(v.maxRadius, v.maxRadiusVariance);
    // radiusDelta spreads the change over the template's lifespan, not over this particle's drawn
    // life.
    p->radiusDelta = (varied(v.minRadius, v.minRadiusVariance) - p->radius) / v.particleLifespan;
    p->angle = varied(v.angle, v.angleVariance) * kDegreesToRadians;
    p->angleDelta = varied(v.rotatePerSecond, v.rotatePerSecondVariance) * kDegreesToRadians;

    p->radialAcceleration = varied(v.radialAcceleration, v.radialAccelVariance);
    p->tangentialAcceleration = varied(v.tangentialAcceleration, v.tangentialAccelVariance);

    p->timeAlive = 0;
    const float life = varied(v.particleLifespan, v.particleLifespanVariance);
    p->timeToLive = life > 0 ? life : 0;  // NaN too gives 0: the particle goes at the next update
    // inTime and outTime are fractions of the drawn life: colorInOut (0.2, 0.8) with a 5 s life
    // gives 1 s and 4 s. The middle colour holds between them.
    p->inTime = v.colorInOut.x * p->timeToLive;
    p->outTime = p->timeToLive * v.colorInOut.y;

    const float rotationStart = varied(v.rotationStart, v.rotationStartVariance);
    // The delta uses the unclamped start; only the starting rotation is clamped to 0, and size
    // below works the same way.
    p->rotationDelta = (varied(v.rotationEnd, v.rotationEndVariance) - rotationStart) / p->timeToLive;
    p->rotation = rotationStart > 0 ? rotationStart : 0;

    const float sizeStart = varied(v.startParticleSize, v.startParticleSizeVariance);
    p->sizeDelta = (varied(v.finishParticleSize, v.finishParticleSizeVariance) - sizeStart) / p->timeToLive;
    p->size = sizeStart > 0 ? sizeStart : 0;

    const KuColor start = variedColor(v.startColor, v.startColorVariance);
    const KuColor middle = variedColor(v.middleColor, v.middleColorVariance);
    const KuColor end = variedColor(v.finishColor, v.finishColorVariance);
    // With no in-phase the particle starts at the middle colour. The start colour was still drawn,
    // which keeps the random sequence unchanged.
    if (p->inTime > 0) {
        p->color = start;
        p->deltaColor = colorStep(start, middle, p->inTime);
    } else {
        p->color = middle;
        p->deltaColor = KuColor{0, 0, 0, 0};
    }
    // The end fade runs over the time after outTime: a 5 s life with outTime 4 s fades from middle
    // to end in the last second.
    p->deltaColorEnd = colorStep(middle, end, p->timeToLive - p->outTime);
}

// >>update

bool KuParticleEmitter::updateParticle(float dt) {
    // A paused emitter neither emits nor ages, and returning false keeps the manager from dropping
    // it.
    if (pauseCount > 0) return false;
    if (active && emissionRate != 0) {
        const float interval = 1 / emissionRate;
        // Several births can happen in one update. At interval 0.02, a counter of 0.02 plus dt
        // 0.05 reaches 0.07, emits three and keeps 0.01.
        emitCounter += dt;
        // While the pool is full the counter keeps growing, so slots freed later refill at once in
        // a burst.
        while (emitCounter >= interval && particleCount < maxParticles &&
               (duration == -1 || elapsedTime < duration)) {
            addParticle();
            emitCounter -= interval;
        }
        elapsedTime += dt;
        // Finishes only when emission time has run out and the last particle has died. An endless
        // emitter (-1), an inactive one, or one with rate 0 never finishes here.
        if (particleCount == 0 && duration != -1 && elapsedTime > duration) return true;
    }

    // emitterType 1 orbits the birth point; any other value uses gravity mode.
    const bool radial = values.emitterType == 1;
    const KuPoint gravity = values.gravity;
    KuParticle* all = particles_.data();
    KuQuadSprite* quads = quads_.data();
    int32_t i = 0;
    while (i < particleCount) {
        KuParticle& p = all[i];
        if (p.timeToLive <= 0) {
            // The last one takes the place: nothing shifts.
            p = all[particleCount - 1];
            particleCount--;
            // i is not advanced, so the particle moved into this slot is updated in the same pass.
            continue;
        }
        if (radial) {
            p.angle += p.angleDelta * dt;
            // The step runs from the birth radius to the end one, so the orbit shrinks towards it.
            p.radius += p.radiusDelta * dt;
            p.position.x = p.startPosition.x - std::cos(p.angle) * p.radius;
            p.position.y = p.startPosition.y - std::sin(p.angle) * p.radius;
        } else {
            // The offset from the birth point gives the radial direction. At the birth point
            // itself that direction is zero, and only gravity acts.
            const float dx = p.position.x - p.startPosition.x;
            const float dy = p.position.y - p.startPosition.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            float nx = 0, ny = 0;
            if (length > 0) {
                nx = dx / length;
                ny = dy / length;
            }
            // Tangential acceleration acts along (-ny, nx), which is the radial direction turned a
            // quarter counter-clockwise.
            const float ax = gravity.x + nx * p.radialAcceleration - ny * p.tangentialAcceleration;
            const float ay = gravity.y + ny * p.radialAcceleration + nx * p.tangentialAcceleration;
            p.direction.x += ax * dt;
            p.direction.y += ay * dt;
            // The position is rebuilt from the birth point plus the offset, then advanced by the
            // already updated velocity.
            p.position.x = p.startPosition.x + dx + p.direction.x * dt;
            p.position.y = p.startPosition.y + dy + p.direction.y * dt;
        }

        KuColor& c = p.color;
        // Colour moves towards the middle before inTime and towards the end after outTime, and
        // holds between them. The clamp then keeps any drift within 0 ... 1.
        if (p.timeAlive < p.inTime) {
            c.red += p.deltaColor.red * dt;
            c.green += p.deltaColor.green * dt;
            c.blue += p.deltaColor.blue * dt;
            c.alpha += p.deltaColor.alpha * dt;
        } else if (p.timeAlive > p.outTime) {
            c.red += p.deltaColorEnd.red * dt;
            c.green += p.deltaColorEnd.green * dt;
            c.blue += p.deltaColorEnd.blue * dt;
            c.alpha += p.deltaColorEnd.alpha * dt;
        }
        c.red = unit(c.red);
        c.green = unit(c.green);
        c.blue = unit(c.blue);
        c.alpha = unit(c.alpha);

        // Ageing comes after the colour test, so a particle's first update still sees timeAlive 0.
        p.timeAlive += dt;
        p.timeToLive -= dt;
        p.size += p.sizeDelta * dt;
        p.rotation += p.rotationDelta * dt;

        // quads[i] pairs with particles[i]. After a swap removal, the moved particle rewrites its
        // new slot's quad when it is updated.
        KuQuadVertex* q = quads[i].vertices;
        const uint8_t r = colorByte(c.red), g = colorByte(c.green), b = colorByte(c.blue),
                      a = colorByte(c.alpha);
        for (int k = 0; k < 4; k++) {
            q[k].r = r;
            q[k].g = g;
            q[k].b = b;
            q[k].a = a;
        }
        // A negative size draws as a zero-size quad.
        const float half = p.size / 2 > 0 ? p.size / 2 : 0;
        const float x = p.position.x, y = p.position.y;
        if (p.rotation != 0) {
            // Turned about the particle's centre, clockwise for a positive rotation (y up).
            const float theta = -p.rotation * kDegreesToRadians;
            const float cs = std::cos(theta), sn = std::sin(theta);
            const float hc = half * cs, hs = half * sn;
            // Each corner is the unrotated corner (±half, ±half) turned by theta: vertex 0 from
            // (-half, -half) gives (-hc + hs, -hs - hc).
            q[0].x = x - hc + hs;
            q[0].y = y - hs - hc;
            q[1].x = x + hc + hs;
            q[1].y = y + hs - hc;
            q[2].x = x - hc - hs;
            q[2].y = y - hs + hc;
            q[3].x = x + hc - hs;
            q[3].y = y + hs + hc;
        } else {
            q[0].x = x - half;
            q[0].y = y - half;
            q[1].x = x + half;
            q[1].y = y - half;
            q[2].x = x - half;
            q[2].y = y + half;
            q[3].x = x + half;
            q[3].y = y + half;
        }
        i++;
    }
    // Only the live prefix of the quad buffer is uploaded.
    if (drawable) drawable->updateParticles(0, static_cast<unsigned>(particleCount));
    // Returns false while the emitter runs; finishing is signalled only from the emission block.
    return false;
}

// >>drawing

void KuParticleEmitter::render() {
    // The plain render draws only emitters whose render mode is 0.
    render(0);
}

void KuParticleEmitter::render(int mode) {
    // An emitter draws only in the pass whose mode matches its template's renderMode. Hidden or
    // empty emitters skip the draw work.
    if (_hidden || particleCount <= 0 || !emitterTemplate || !drawable || values.renderMode != mode) return;
    // Particles carry the emitter's position already: only the enclosing transform applies.
    KuMatrix mvp;
    Matrix3DMultiply(projectionMatrix, KuMatrixTop(), mvp);
    modelViewProj->set(mvp);
    // The node's colour tints every particle on top of the particle's own colour.
    tint->set(_color);
    drawable->update();
    drawable->draw();
}
