// Particle emitters: a render node that spawns textured square particles at its position from a
// template's values, moves them under gravity (with radial and tangential acceleration) or on a
// shrinking orbit, fades them through three colours, spins and scales them, and draws them all as
// one buffer of quads. The event manager updates and draws emitters and drops them once they
// report that they have finished. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "KuEmitterTemplate.h"
#include "KuGraphics.h"
#include "KuRenderNode.h"

// One particle: 32 floats.
struct KuParticle {
    KuPoint position;
    KuPoint direction;      // velocity in gravity mode
    KuPoint startPosition;  // the emitter's position at birth
    KuColor color;
    KuColor deltaColor;     // per second, towards the middle colour
    KuColor deltaColorEnd;  // per second, towards the end colour
    float radialAcceleration;
    float tangentialAcceleration;
    float radius;       // radial mode
    float radiusDelta;  // per second
    float angle;        // radians, radial mode
    float angleDelta;   // radians per second
    float size;
    float sizeDelta;
    float rotation;  // degrees
    float rotationDelta;
    float timeToLive;
    float timeAlive;
    float inTime;   // the middle-colour phase starts ...
    float outTime;  // ... and ends
};
static_assert(sizeof(KuParticle) == 32 * sizeof(float), "a particle is 32 floats");

// The quick generator that picks a quadrant of a 2 x 2 texture per quad: seeded from the clock at
// first use; KuFastRandSeed makes its sequence repeatable.
extern uint32_t _fast_seed;
uint32_t KuFastRand();  // steps the seed and returns it
void KuFastRandSeed(uint32_t seed);

class KuParticleEmitter : public KuRenderNode {
public:
    int32_t pauseCount = 0;  // raised and lowered by the event manager's pause and resume
    float duration = -1;     // seconds of emission; -1 endless (the event manager's lifetimes set it)

    KuEmitterTemplate* emitterTemplate = nullptr;  // retained
    KuEmitterValues values;                        // copied from the template
    int32_t maxParticles = 0;
    float emissionRate = 0;  // particles per second
    float emitCounter = 0;   // seconds owed to emission
    float elapsedTime = 0;   // seconds since set-up
    int32_t particleCount = 0;
    bool active = false;
    bool texture2x2 = false;

    KuParticleEmitter();  // owned (count 1), without a template: emits nothing
    ~KuParticleEmitter() override;
    const char* typeStr() const override { return "KuParticleEmitter"; }

    // An autoreleased emitter of the cached template of that name; null when the template cannot
    // be had.
    static KuParticleEmitter* emitterWithName(KuString* name);
    // An emitter (at the point, when given) handed to the event manager with addEmitter(emitter,
    // true); null when the template cannot be had. Borrowed: the manager holds it.
    static KuParticleEmitter* addWithName(KuString* name);
    static KuParticleEmitter* addWithName(KuString* name, KuPoint at);
    static KuParticleEmitter* addWithName(KuEmitterTemplate* from);
    static KuParticleEmitter* addWithName(KuEmitterTemplate* from, KuPoint at);
    static KuParticleEmitter* addWithNameAndRender(KuString* name, bool render);
    // Emits for `seconds` (the emitter's duration), then finishes once its particles have died.
    static KuParticleEmitter* addWithNameAndLifetime(KuString* name, float seconds);

    // Set-up from a template: 0, or -1 for a null template.
    int initWithTemplate(KuEmitterTemplate* from) { return loadTemplate(from); }
    int loadTemplate(KuEmitterTemplate* from);
    // Particle and quad arrays for maxParticles, texture coordinates, the drawable pointed at the
    // quads; starts emitting.
    void setupArrays();
    bool addParticle();  // one more particle at the end of the live ones; false when full
    void initParticle(KuParticle* particle);
    // Emits, moves, ages and removes particles and rewrites their quads; true once the emitter has
    // finished (its duration is over and its last particle gone). A paused emitter does nothing.
    virtual bool updateParticle(float dt);
    using KuRenderNode::render;
    void render() override;  // when the render mode is 0
    void render(int mode);   // when the render mode equals mode
    // Texture coordinates of every quad from a rectangle of the texture in pixels (t downwards);
    // with texture2x2 each quad gets one quadrant of it.
    void initQuadTexCoordsWithRect(KuRect rect);

    const KuParticle* particles() const { return particles_.data(); }
    const KuQuadSprite* quads() const { return quads_.data(); }

private:
    std::vector<KuParticle> particles_;
    std::vector<KuQuadSprite> quads_;           // the drawable reads these in place
    KuGraphicsMatrix* modelViewProj = nullptr;  // owned; bound to the drawable
    KuGraphicsColor* tint = nullptr;            // owned; bound to the drawable
    void releaseDrawable();
};
