// Particle emitter templates and their cache.
//
// Sections: >>reading  >>texture  >>cache
#include "KuEmitterTemplate.h"

#include <cmath>
#include <cstring>
#include <string>

#include "KuLayout.h"
#include "KuLog.h"
#include "KuPackfileManager.h"

// Null until the first template loads, and again after releaseCache.
KuDictionary* emitterTemplateCache = nullptr;

namespace {

// The colour under key as a whole (its variance then none), else from the channel keys
// <prefix>Red ... <prefix>Alpha and <prefix>VarianceRed ... <prefix>VarianceAlpha.
void readColor(const KuDictionary* dict, const char* key, const std::string& prefix, KuColor* color,
               KuColor* variance) {
    // When the whole-colour key is present, the variance is zero and the channel keys are not
    // read.
    const KuColor none{0, 0, 0, 0};
    if (dict->containsKey(key)) {
        *color = dict->colorForKey(key, none);
        *variance = none;
        return;
    }
    // Reads stem+"Red" through stem+"Alpha", each missing key giving 0. For example, stem
    // "finishColorVariance" reads "finishColorVarianceRed".
    auto channels = [&](const std::string& stem) {
        return KuColor{
            dict->floatForKey((stem + "Red").c_str(), 0), dict->floatForKey((stem + "Green").c_str(), 0),
            dict->floatForKey((stem + "Blue").c_str(), 0), dict->floatForKey((stem + "Alpha").c_str(), 0)};
    };
    *color = channels(prefix);
    *variance = channels(prefix + "Variance");
}

// Whether the bytes open a gzip or zlib stream: nothing else can inflate, so the far costlier
// inflation is only tried on these.
bool looksCompressed(const KuData* data) {
    // Null or one-byte data is never tried.
    if (!data || data->length < 2) return false;
    const uint8_t b0 = data->bytes[0], b1 = data->bytes[1];
    if (b0 == 0x1F && b1 == 0x8B) return true;
    return (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && (b0 * 256 + b1) % 31 == 0;
}

// Used only to pick the image name's suffix in loadTexture.
bool isJPEG(const KuData* data) {
    return data && data->length >= 3 && data->bytes[0] == 0xFF && data->bytes[1] == 0xD8 &&
           data->bytes[2] == 0xFF;
}

}  // namespace

KuEmitterTemplate::~KuEmitterTemplate() {
    KuRelease(texture);
    KuRelease(imageData);
    KuRelease(name);
    KuRelease(textureName);
}

// >>reading

KuEmitterTemplate* KuEmitterTemplate::newWithFile(KuString* templateName) {
    // A failed init releases the half-made template, so the caller gets null rather than an empty
    // object.
    auto* made = new KuEmitterTemplate;
    if (made->initWithFile(templateName) == 0) return made;
    KuRelease(made);
    return nullptr;
}

int KuEmitterTemplate::initWithFile(KuString* templateName) {
    if (!templateName) return -1;
    // A template named "spark" reads "spark.json".
    KuString* fileName = KuString::stringWithFormat("%@.json", templateName);
    KuDictionary* dict = KuPackfileManager::dictionaryFromJSONFilename(fileName);
    if (!dict) {
        // A file that exists but does not read has been reported by the reader already.
        if (!KuPackfileManager::doesFileExists(fileName))
            KuWarning("Emitter Template %@ does not exist.", fileName);
        return -1;
    }
    return initWithDictionary(dict, templateName);
}

int KuEmitterTemplate::initWithDictionary(KuDictionary* dict, KuString* templateName) {
    if (!dict) return -1;
    // Retained first, so every warning below can name the template even when init fails.
    KuSetRetained(name, templateName);
    KuEmitterValues v;
    v.emitterType = dict->intForKey("emitterType", 0);
    v.maxParticles = dict->intForKey("maxParticles", 0);
    v.duration = dict->floatForKey("duration", 0);
    v.renderMode = dict->intForKey("renderMode", 0);
    v.sourcePosition =
        KuPoint{dict->floatForKey("sourcePositionx", 0), dict->floatForKey("sourcePositiony", 0)};
    v.sourcePositionVariance = KuPoint{dict->floatForKey("sourcePositionVariancex", 0),
                                       dict->floatForKey("sourcePositionVariancey", 0)};
    v.speed = dict->floatForKey("speed", 0);
    v.speedVariance = dict->floatForKey("speedVariance", 0);
    v.particleLifespan = dict->floatForKey("particleLifespan", 0);
    v.particleLifespanVariance = dict->floatForKey("particleLifespanVariance", 0);
    v.angle = dict->floatForKey("angle", 0);
    v.angleVariance = dict->floatForKey("angleVariance", 0);
    v.gravity = KuPoint{dict->floatForKey("gravityx", 0), dict->floatForKey("gravityy", 0)};

    readColor(dict, "startColor", "startColor", &v.startColor, &v.startColorVariance);
    // The end colour is read from "endColor" as a whole, or else from the "finishColor…" channel
    // keys.
    readColor(dict, "endColor", "finishColor", &v.finishColor, &v.finishColorVariance);
    v.colorInOut = dict->pointForKey("colorInOutPercents", KuPoint{0, 0});
    // Without a middle colour, the middle phase repeats the start colour and its variance.
    if (dict->containsKey("middleColor")) {
        const KuColor none{0, 0, 0, 0};
        v.middleColor = dict->colorForKey("middleColor", none);
        v.middleColorVariance = dict->colorForKey("middleColorVariance", none);
    } else {
        v.middleColor = v.startColor;
        v.middleColorVariance = v.startColorVariance;
    }

    v.startParticleSize = dict->floatForKey("startParticleSize", 0);
    v.startParticleSizeVariance = dict->floatForKey("startParticleSizeVariance", 0);
    v.finishParticleSize = dict->floatForKey("finishParticleSize", 0);
    v.finishParticleSizeVariance = dict->floatForKey("finishParticleSizeVariance", 0);
    v.blendFuncSource = dict->intForKey("blendFuncSource", 0);
    v.blendFuncDestination = dict->intForKey("blendFuncDestination", 0);
    v.maxRadius = dict->floatForKey("maxRadius", 0);
    v.maxRadiusVariance = dict->floatForKey("maxRadiusVariance", 0);
    v.minRadius = dict->floatForKey("minRadius", 0);
    v.minRadiusVariance = dict->floatForKey("minRadiusVariance", 0);
    v.rotatePerSecond = dict->floatForKey("rotatePerSecond", 0);
    v.rotatePerSecondVariance = dict->floatForKey("rotatePerSecondVariance", 0);
    v.radialAcceleration = dict->floatForKey("radialAcceleration", 0);
    v.radialAccelVariance = dict->floatForKey("radialAccelVariance", 0);
    v.tangentialAcceleration = dict->floatForKey("tangentialAcceleration", 0);
    v.tangentialAccelVariance = dict->floatForKey("tangentialAccelVariance", 0);
    v.rotationStart = dict->floatForKey("rotationStart", 0);
    v.rotationStartVariance = dict->floatForKey("rotationStartVariance", 0);
    v.rotationEnd = dict->floatForKey("rotationEnd", 0);
    v.rotationEndVariance = dict->floatForKey("rotationEndVariance", 0);

    // The particle and quad arrays are sized by maxParticles and the emission rate divides by the
    // lifespan: values that would break either are refused before anything is made.
    if (v.maxParticles <= 0 || v.maxParticles > kKuMaxParticles) {
        KuWarning("Emitter Template %@: maxParticles is %d, it must be from 1 to %d.", templateName,
                  v.maxParticles, kKuMaxParticles);
        return -1;
    }
    // Written as !(x > 0) so that NaN fails along with zero and negatives; infinity fails the
    // second test.
    if (!(v.particleLifespan > 0) || !std::isfinite(v.particleLifespan)) {
        KuWarning("Emitter Template %@: particleLifespan is %g, it must be above 0.", templateName,
                  static_cast<double>(v.particleLifespan));
        return -1;
    }

    // Clears the earlier source, so a re-init cannot mix old bytes with a new file name.
    KuSetRetained(imageData, static_cast<KuData*>(nullptr));
    KuSetRetained(textureName, static_cast<KuString*>(nullptr));
    KuString* embedded = dict->stringForKey("textureImageData");
    // Embedded bytes win when both the bytes and a file name are present.
    if (embedded && embedded->length > 0) {
        auto* bytes = new KuData;
        bytes->initWithBase64EncodedString(embedded);
        KuSetRetained(imageData, bytes);
        // Drops the reference from new; KuSetRetained took its own.
        KuRelease(bytes);
        // Bytes that look compressed and do inflate are refused. Bytes that only look compressed
        // go on to decoding unchanged.
        if (looksCompressed(imageData) && imageData->gzipInflate()) {
            KuWarning("Embedded particle images can't be compressed.");
            return -1;
        }
    } else {
        KuString* file = dict->stringForKey("textureFileName");
        if (!file || file->length == 0) {
            KuWarning("Missing textureFileName from %@", templateName);
            return -1;
        }
        KuSetRetained(textureName, file);
    }
    // On failure values and emissionRate are left as they were; loadTexture has already warned.
    if (!loadTexture()) return -1;

    texture2x2 = dict->intForKey("texture2x2", 0) != 0;
    // maxParticles 500 with a lifespan of 2 gives 250 per second; the lifespan was checked above
    // 0.
    emissionRate = static_cast<float>(v.maxParticles) / v.particleLifespan;
    // Only speeds, sizes and the source spread take the device scale. Angles, gravity, radii and
    // accelerations do not.
    const float scale = KuDeviceScale();
    v.speed *= scale;
    v.speedVariance *= scale;
    v.startParticleSize *= scale;
    v.startParticleSizeVariance *= scale;
    v.finishParticleSize *= scale;
    v.finishParticleSizeVariance *= scale;
    v.sourcePositionVariance.x *= scale;
    v.sourcePositionVariance.y *= scale;
    // values is written only after every check passes.
    values = v;
    return 0;
}

// >>texture

bool KuEmitterTemplate::loadTexture() {
    KuRelease(texture);
    // Cleared first, so a failed load leaves texture null rather than stale.
    texture = nullptr;
    auto* made = new KuTexture2D;
    if (imageData) {
        // The decoder is picked by the name's suffix.
        KuString* imageName = KuString::stringWithFormat(
            isJPEG(imageData) ? "Particle-%p.jpg" : "Particle-%p.png", static_cast<void*>(this));
        if (!made->createImageWithData(imageData, imageName, 1, false)) {
            KuWarning("Embedded particle image of %@ can't be decoded.", name);
            KuRelease(made);
            return false;
        }
    } else if (!made->initWithName(textureName)) {
        KuWarning("Particle missing texture %@", textureName);
        KuRelease(made);
        return false;
    }
    texture = made;
    return true;
}

void KuEmitterTemplate::unloadTexture() {
    KuRelease(texture);
    texture = nullptr;
}

void KuEmitterTemplate::reloadTexture() {
    // A template with neither source is left alone. A failed reload leaves texture null.
    if (imageData || textureName) loadTexture();
}

// >>cache

KuEmitterTemplate* KuEmitterTemplate::cacheWithName(KuString* templateName) {
    if (!templateName) return nullptr;
    if (emitterTemplateCache) {
        KuObject* cached = emitterTemplateCache->objectForKey(templateName);
        // Returned without a retain; the caller must retain it to keep it past releaseCache.
        if (cached) return static_cast<KuEmitterTemplate*>(cached);
    }
    KuEmitterTemplate* made = newWithFile(templateName);
    // A failed load caches nothing, so the next call reads the file again.
    if (!made) return nullptr;
    if (!emitterTemplateCache) emitterTemplateCache = KuDictionary::newDictionary();
    emitterTemplateCache->addKeyObject(templateName, made, true);  // the cache takes our reference
    return made;
}

void KuEmitterTemplate::releaseCache() {
    KuDictionary* cache = emitterTemplateCache;
    // The global is cleared before the release, so code run while templates are destroyed finds no
    // cache.
    emitterTemplateCache = nullptr;
    KuRelease(cache);
}

void KuEmitterTemplate::unloadAllTextures() {
    if (!emitterTemplateCache) return;
    // Templates stay cached with their bytes and names, so reloadAllTextures can rebuild each
    // texture.
    for (int i = 0; i < emitterTemplateCache->count(); i++)
        static_cast<KuEmitterTemplate*>(emitterTemplateCache->valueAtIndex(i))->unloadTexture();
}

void KuEmitterTemplate::reloadAllTextures() {
    if (!emitterTemplateCache) return;
    // Each reload uses the template's kept bytes or file name; a failure only warns.
    for (int i = 0; i < emitterTemplateCache->count(); i++)
        static_cast<KuEmitterTemplate*>(emitterTemplateCache->valueAtIndex(i))->reloadTexture();
}
