// The emitter fuzz target's body: an arbitrary JSON dictionary read as a particle template, an
// emitter set up from it and run for 60 updates (alone, then through an event manager), with the
// capacity and refusal rules checked. Header-only so that the libFuzzer binary and the corpus
// replay test compile the same code. Without a graphics device a CPU-only one stands in, so that
// textures decode and the particle mesh fills without a GPU. The target returns an empty text when
// the input behaved, else a description of the fault.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "KuEmitterTemplate.h"
#include "KuEventManager.h"
#include "KuJson.h"
#include "KuLog.h"
#include "KuParticleEmitter.h"
#include "RvGraphicsDevice.h"
#include "RvImageCodec.h"
#include "json_targets.h"

namespace emitter_fuzz {

using Target = std::string (*)(const uint8_t*, size_t);

// The texture file the seeds name: a 4 x 4 soft dot, written once into a folder of its own that is
// put on the resource search list whenever the name does not resolve.
constexpr const char* kTextureName = "fuzzspark.png";

inline bool textureReachable() {
    if (KuPathForResource(kTextureName, nullptr)) return true;
    static std::string folder;
    if (folder.empty()) {
        std::error_code ec;
        folder =
            (std::filesystem::temp_directory_path(ec) / ("tansy-emitter-fuzz-" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(folder, ec);
        std::vector<uint8_t> rgba(4 * 4 * 4, 255), file;
        for (int i = 0; i < 16; i++)
            if (i % 4 == 0 || i % 4 == 3 || i < 4 || i >= 12) rgba[static_cast<size_t>(i) * 4 + 3] = 96;
        if (!RvImageEncodePNG(rgba.data(), 4, 4, 16, 4, &file, nullptr)) return false;
        FILE* out = fopen((folder + "/" + kTextureName).c_str(), "wb");
        if (!out) return false;
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
        static struct Cleanup {
            ~Cleanup() {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        } cleanup;
    }
    KuAddResourcePath(folder.c_str());
    return KuPathForResource(kTextureName, nullptr) != nullptr;
}

// What a reader must refuse: the emitter's arrays and emission rate depend on these two keys.
inline bool usable(KuDictionary* dict) {
    const int most = dict->intForKey("maxParticles", 0);
    const float life = dict->floatForKey("particleLifespan", 0);
    return most >= 1 && most <= kKuMaxParticles && life > 0 && std::isfinite(life);
}

inline std::string runEmitter(KuParticleEmitter* e, int most, uint8_t seed) {
    // Time steps from a sixtieth of a second to a quarter (the longest the shell allows).
    const float dt = (seed & 8) ? 0.25f * static_cast<float>(seed & 7) / 7 : 1.0f / 60;
    for (int i = 0; i < 60; i++) {
        e->updateParticle(i == 30 && (seed & 16) ? 0 : dt);
        if (e->particleCount < 0 || e->particleCount > most) return "particle count outside the capacity";
    }
    e->active = false;
    while (e->addParticle()) {
        if (e->particleCount > most) return "addParticle went past the capacity";
    }
    if (e->particleCount != most) return "addParticle stopped short of the capacity";
    e->updateParticle(dt);
    e->initQuadTexCoordsWithRect(KuRect{{0, 0}, {static_cast<float>(seed), 7}});
    return "";
}

inline std::string emitterTarget(const uint8_t* data, size_t size) {
    KuObject* root = quickParseKuJson(kujson_fuzz::textOf(data, size));
    if (!root || root->kindCode() != kKuTypeDictionary) return "";
    auto* dict = static_cast<KuDictionary*>(root);
    const uint8_t seed = size > 0 ? data[size - 1] : 0;
    srand(seed);
    KuFastRandSeed(seed);

    auto* made = new KuEmitterTemplate;
    const int read = made->initWithDictionary(dict, KuString::stringWithString("fuzz"));
    std::string fault;
    if (read == 0 && !usable(dict))
        fault = "a template with an unusable capacity or lifespan was accepted";
    else if (read == 0 && !made->texture)
        fault = "a template was accepted without a texture";
    if (read != 0 || !fault.empty()) {
        KuRelease(made);
        return fault;
    }
    const int most = made->values.maxParticles;

    auto* alone = new KuParticleEmitter;
    alone->loadTemplate(made);
    alone->position(KuPoint{static_cast<float>(seed), 40});
    if (alone->maxParticles != most) fault = "the emitter's capacity differs from its template's";
    if (fault.empty()) fault = runEmitter(alone, most, seed);
    KuRelease(alone);

    // Through an event manager, as the scene runs them, until finished or 60 updates have passed.
    KuEventManager* previous = eventManager;
    auto* manager = new KuEventManager;
    eventManager = manager;
    KuParticleEmitter* managed = KuParticleEmitter::addWithName(made);
    if (seed & 32) manager->addEmitterWithLifetime(KuParticleEmitter::addWithName(made), 0.5f);
    for (int i = 0; i < 60 && manager->emitters->count() > 0; i++) {
        if (i == 20 && (seed & 64)) manager->pauseEverything();
        if (i == 25 && (seed & 64)) manager->unpauseEverything();
        manager->update(1.0f / 30);
    }
    if (fault.empty() && managed && manager->emitters->count() > 0 && managed->particleCount > most)
        fault = "a managed emitter went past its capacity";
    manager->removeEverything();
    eventManager = previous;
    KuRelease(manager);
    KuRelease(made);
    return fault;
}

// Every report is handled: a rejected input must not end the run.
class QuietHooks : public KuLogHooks {
public:
    int appReceivesWarning(const char*) override { return 1; }
    int appReceivesError(const char*) override { return 1; }
};

// One input inside its own pool with every report handled, on the graphics device standing or a
// CPU-only one made for the run, with the particle program made when missing (both removed again).
inline std::string runOnce(Target target, const uint8_t* data, size_t size) {
    static QuietHooks hooks;
    KuLogHooks* previousHooks = KuGetLogHooks();
    KuSetLogHooks(&hooks);
    KuAutoreleasePool::currentPool();
    KuAutoreleasePool::pushPool();

    KuGraphicsDevice* facade = KuGraphics::SharedObject()->device;
    const bool ownDevice = !facade->device;
    if (ownDevice) facade->device = RvNewGraphicsDevice(nullptr);
    const bool ownProgram = !particleShaderProgram;
    if (ownProgram) particleShaderProgram = new KuShader(5);
    std::string result = textureReachable() ? target(data, size) : "the fixture texture cannot be written";
    KuEmitterTemplate::releaseCache();
    if (ownProgram) {
        delete particleShaderProgram;
        particleShaderProgram = nullptr;
    }
    if (ownDevice) {
        KuRelease(facade->device);
        facade->device = nullptr;
    }

    KuAutoreleasePool::popPool();
    releaseKuStringCache(nullptr);
    KuSetLogHooks(previousHooks);
    return result;
}

}  // namespace emitter_fuzz
