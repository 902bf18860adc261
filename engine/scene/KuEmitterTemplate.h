// Particle emitter templates: one particle-designer JSON description (read from "<name>.json")
// with its texture, and the process-wide cache of templates by name. Emitters copy a template's
// values (KuParticleEmitter). Main thread only.
#pragma once

#include <cstdint>

#include "KuData.h"
#include "KuDictionary.h"
#include "KuObject.h"
#include "KuString.h"
#include "KuTextureManager.h"
#include "KuTypes.h"

// The most particles one emitter may hold: its quads are drawn through 16-bit indices.
constexpr int32_t kKuMaxParticles = 0x3FFF;

// The values of a template file. Keys missing from the file read as 0.
struct KuEmitterValues {
    int32_t emitterType = 0;  // 0 gravity mode, 1 radial mode
    int32_t maxParticles = 0;
    float duration = 0;      // seconds of emission; -1 emits until removed
    int32_t renderMode = 0;  // 0 drawn by render(); n drawn only by render(n)
    KuPoint sourcePosition;  // read, not used: particles start at the emitter node
    KuPoint sourcePositionVariance;
    float speed = 0, speedVariance = 0;
    float particleLifespan = 0, particleLifespanVariance = 0;
    float angle = 0, angleVariance = 0;  // degrees
    KuPoint gravity;
    KuColor startColor, startColorVariance;
    KuColor middleColor, middleColorVariance;
    KuColor finishColor, finishColorVariance;
    KuPoint colorInOut;  // fractions of a life that bound the middle-colour phase
    float startParticleSize = 0, startParticleSizeVariance = 0;
    float finishParticleSize = 0, finishParticleSizeVariance = 0;
    int32_t blendFuncSource = 0, blendFuncDestination = 0;  // kept; the particle program blends
    float maxRadius = 0, maxRadiusVariance = 0, minRadius = 0, minRadiusVariance = 0;
    float rotatePerSecond = 0, rotatePerSecondVariance = 0;  // degrees per second
    float radialAcceleration = 0, radialAccelVariance = 0;
    float tangentialAcceleration = 0, tangentialAccelVariance = 0;
    float rotationStart = 0, rotationStartVariance = 0, rotationEnd = 0, rotationEndVariance = 0;
};

class KuEmitterTemplate : public KuObject {
public:
    KuEmitterValues values;
    KuTexture2D* texture = nullptr;   // retained
    float emissionRate = 0;           // particles per second: maxParticles / particleLifespan
    KuData* imageData = nullptr;      // retained: the decoded embedded image, or null
    bool texture2x2 = false;          // the texture holds four pictures, one per particle
    KuString* name = nullptr;         // retained: the template's name
    KuString* textureName = nullptr;  // retained: "textureFileName" when the texture comes from a file

    KuEmitterTemplate() = default;  // owned (count 1), empty
    ~KuEmitterTemplate() override;
    const char* typeStr() const override { return "KuEmitterTemplate"; }

    // Owned, or null when the file is missing or unusable (with a warning saying why).
    static KuEmitterTemplate* newWithFile(KuString* name);
    // Reads "<name>.json" through the resource lookup: 0, or -1 with a warning.
    int initWithFile(KuString* name);
    // Reads the template's keys from a parsed file, checks them and makes the texture: 0, or -1
    // with a warning. A template whose maxParticles is not from 1 to kKuMaxParticles, or whose
    // particleLifespan is not above 0 (its emission rate would divide by it), is refused with a
    // warning naming the key. `name` names the template in the messages.
    int initWithDictionary(KuDictionary* dict, KuString* name);

    // The cached template of that name, loaded and cached on first use; null when it cannot be
    // loaded (nothing is cached then). Borrowed: the cache holds it until releaseCache().
    static KuEmitterTemplate* cacheWithName(KuString* name);
    static void releaseCache();  // releases every cached template (emitters keep theirs)
    static void unloadAllTextures();
    static void reloadAllTextures();
    void unloadTexture();
    void reloadTexture();  // from the kept image bytes, or the texture file again

private:
    bool loadTexture();
};

// Template name to template; created on first use, one reference per template.
extern KuDictionary* emitterTemplateCache;
