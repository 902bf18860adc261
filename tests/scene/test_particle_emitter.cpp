// Particle emitters and their templates: the template file's keys, defaults and colour readings,
// embedded and named textures, refused templates, the cache; emission rate and counter, duration,
// colour phases, size and rotation, removal of dead particles, texture quarters, both update modes,
// pausing, determinism under a seeded generator; and what an emitter draws, read back from a
// headless frame.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../examples/motion/fire_template.h"
#include "KuEmitterTemplate.h"
#include "KuEventManager.h"
#include "KuLayout.h"
#include "KuParticleEmitter.h"
#include "RvImageCodec.h"
#include "test_image_support.h"

namespace {

using Keys = std::map<std::string, std::string>;  // key → JSON value text

// A particle-designer template: one white particle per 0.1 s, nothing moving, unless overridden.
// A value of "" leaves the key out.
std::string templateText(const Keys& overrides) {
    // The defaults give an emission rate of maxParticles / particleLifespan = 20 / 2 = 10 per
    // second, hence one particle per 0.1 s, and speed, speed spread and gravity of 0 keep each
    // particle at its source. Keys is a std::map, so the keys are written in alphabetical order,
    // not in the order listed here.
    Keys keys = {
        {"emitterType", "0"},
        {"maxParticles", "20"},
        {"duration", "-1"},
        {"particleLifespan", "2"},
        {"particleLifespanVariance", "0"},
        {"angle", "90"},
        {"angleVariance", "0"},
        {"speed", "0"},
        {"speedVariance", "0"},
        {"sourcePositionx", "160"},
        {"sourcePositiony", "120"},
        {"sourcePositionVariancex", "0"},
        {"sourcePositionVariancey", "0"},
        {"gravityx", "0"},
        {"gravityy", "0"},
        {"startParticleSize", "8"},
        {"startParticleSizeVariance", "0"},
        {"finishParticleSize", "8"},
        {"finishParticleSizeVariance", "0"},
        {"startColorRed", "1"},
        {"startColorGreen", "1"},
        {"startColorBlue", "1"},
        {"startColorAlpha", "1"},
        {"finishColorRed", "1"},
        {"finishColorGreen", "1"},
        {"finishColorBlue", "1"},
        {"finishColorAlpha", "1"},
        {"blendFuncSource", "770"},
        {"blendFuncDestination", "1"},
        {"rotationStart", "0"},
        {"rotationEnd", "0"},
        {"textureFileName", "\"dot.png\""},
    };
    // An override replaces a default or, for a key such as renderMode that has no default, adds
    // it. An empty value is kept here and dropped only when the text is written.
    for (const auto& [key, value] : overrides)
        keys[key] = value;
    // Values are pasted in as raw JSON text, so a string value must bring its own quotes, as
    // "\"dot.png\"" does.
    std::string text = "{\n";
    bool first = true;
    // The separator goes before every entry but the first, so no trailing comma appears whichever
    // keys are dropped. With every value empty the result is an empty object.
    for (const auto& [key, value] : keys) {
        if (value.empty()) continue;
        text += (first ? "  \"" : ",\n  \"") + key + "\": " + value;
        first = false;
    }
    return text + "\n}\n";
}

// Encodes tightly packed RGBA with a row stride of width * 4 bytes and 4 channels, so rgba must
// hold width * height * 4 bytes.
std::vector<uint8_t> pngOf(int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> file;
    RvImageEncodePNG(rgba.data(), width, height, width * 4, 4, &file, nullptr);
    return file;
}

// Widens to size_t before multiplying, so the byte count is not computed in int. Every byte 255
// means opaque white.
std::vector<uint8_t> white(int width, int height) {
    return std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255);
}

// With gzip set, the bytes are deflated before encoding, which gives the compressed embedded image
// that a template must refuse.
std::string base64(const std::vector<uint8_t>& bytes, bool gzip) {
    KuData* data = KuData::dataWithBytes(bytes.data(), static_cast<int>(bytes.size()));
    if (gzip) data = data->gzipDeflate();
    return data->base64EncodedString()->c_str();
}

// Wraps a name for the template and emitter calls, which take names without the ".json" extension.
KuString* str(const std::string& text) {
    return KuString::stringWithString(text.c_str());
}

class EmitterTest : public PictureTest {
protected:
    KuEventManager* manager = nullptr;

    void SetUp() override {
        PictureTest::SetUp();
        REQUIRE_GRAPHICS();
        // The particle shader is made only while the global is null, so one shader is kept across
        // tests.
        if (!particleShaderProgram) particleShaderProgram = new KuShader(5);
        manager = new KuEventManager;
        // Publishing the manager globally lets addWithName and the other static constructors
        // register their emitters and render entries where the tests count them.
        eventManager = manager;
        ASSERT_TRUE(writePNG("dot.png", 4, 4, white(4, 4)));
        // Emitters draw their variances from rand, as the determinism test shows by reseeding with
        // srand, so a fixed seed keeps every test's random spread repeatable.
        srand(1234);
    }
    void TearDown() override {
        // The global is cleared before the manager is released, so no code can reach a released
        // manager through it.
        eventManager = nullptr;
        KuRelease(manager);
        // Dropping the cached templates makes the next test read its JSON files afresh instead of
        // finding a template cached under the same name.
        KuEmitterTemplate::releaseCache();
        PictureTest::TearDown();
    }
    // Writes "<name>.json" and returns a new template read from it (owned), or null.
    KuEmitterTemplate* load(const std::string& name, const Keys& overrides) {
        // The name goes without an extension; the loader adds ".json", as the "absent.json"
        // warning in the refusal test shows.
        writeText(name + ".json", templateText(overrides));
        return KuEmitterTemplate::newWithFile(str(name));
    }
    // An autoreleased emitter of a template written with the overrides, at `at`.
    KuParticleEmitter* emitter(const Keys& overrides, KuPoint at = {32, 32}) {
        // Every emitter made this way shares the file name "fixture", so each call overwrites the
        // previous fixture.json before reading it.
        KuEmitterTemplate* t = load("fixture", overrides);
        EXPECT_NE(t, nullptr);
        // EXPECT_NE only records the failure, so the null return lets the caller stop at its own
        // ASSERT.
        if (!t) return nullptr;
        auto* e = KuAutorelease(new KuParticleEmitter);
        // initWithTemplate returns 0 on success. The loader's reference is released right after,
        // because the emitter keeps its template alive by itself, as the cache test counts.
        EXPECT_EQ(e->initWithTemplate(t), 0);
        KuRelease(t);
        // Set after init; the tests expect particles at this point, not at the template's
        // sourcePosition of (160, 120).
        e->position(at);
        return e;
    }
};

// >>templates

TEST_F(EmitterTest, TemplateReadsTheDesignerKeysWithColoursAndDeviceScale) {
    // Set before loading, because the scaling is applied as the template is read.
    KuSetDeviceScale(2);
    KuEmitterTemplate* t = load("full", {{"emitterType", "1"},
                                         {"maxParticles", "40"},
                                         {"duration", "3.5"},
                                         {"renderMode", "2"},
                                         {"particleLifespan", "4"},
                                         {"particleLifespanVariance", "0.5"},
                                         {"speed", "10"},
                                         {"speedVariance", "3"},
                                         {"sourcePositionVariancex", "5"},
                                         {"sourcePositionVariancey", "6"},
                                         {"gravityx", "1.5"},
                                         {"gravityy", "-9"},
                                         {"startColor", "\"#FF8000\""},
                                         {"startColorVarianceRed", "0.5"},
                                         {"endColor", "\"{0.25,0.5,0.75,0.5}\""},
                                         {"finishColorVarianceBlue", "0.5"},
                                         {"colorInOutPercents", "\"{0.2,0.6}\""},
                                         {"startParticleSize", "8"},
                                         {"startParticleSizeVariance", "1"},
                                         {"finishParticleSize", "2"},
                                         {"finishParticleSizeVariance", "0.5"},
                                         {"maxRadius", "30"},
                                         {"minRadius", "5"},
                                         {"rotatePerSecond", "45"},
                                         {"radialAcceleration", "7"},
                                         {"tangentialAccelVariance", "2"},
                                         {"rotationStart", "-30"},
                                         {"rotationEndVariance", "10"},
                                         {"texture2x2", "1"}});
    ASSERT_NE(t, nullptr);
    const KuEmitterValues& v = t->values;
    EXPECT_EQ(v.emitterType, 1);
    EXPECT_EQ(v.maxParticles, 40);
    EXPECT_EQ(v.duration, 3.5f);
    EXPECT_EQ(v.renderMode, 2);
    EXPECT_EQ(v.particleLifespanVariance, 0.5f);
    // 40 particles over a 4 s lifespan give 40 / 4 = 10 per second; the lifespan variance of 0.5
    // plays no part.
    EXPECT_EQ(t->emissionRate, 10) << "maxParticles / particleLifespan";
    EXPECT_TRUE(t->texture2x2);
    // Scaled by the device scale: speeds, sizes and the position spread; nothing else.
    EXPECT_EQ(v.speed, 20);
    EXPECT_EQ(v.speedVariance, 6);
    EXPECT_EQ(v.startParticleSize, 16);
    EXPECT_EQ(v.startParticleSizeVariance, 2);
    EXPECT_EQ(v.finishParticleSize, 4);
    EXPECT_EQ(v.finishParticleSizeVariance, 1);
    EXPECT_EQ(v.sourcePositionVariance.x, 10);
    EXPECT_EQ(v.sourcePositionVariance.y, 12);
    // Gravity, radii, rotation speed, accelerations and rotation angles keep their written values
    // under the device scale.
    EXPECT_EQ(v.gravity.y, -9);
    EXPECT_EQ(v.maxRadius, 30);
    EXPECT_EQ(v.rotatePerSecond, 45);
    EXPECT_EQ(v.radialAcceleration, 7);
    EXPECT_EQ(v.tangentialAccelVariance, 2);
    EXPECT_EQ(v.rotationStart, -30);
    EXPECT_EQ(v.rotationEndVariance, 10);
    EXPECT_EQ(v.blendFuncSource, 770);
    // "startColor" and "endColor" by the dictionary reading, their variances then 0; the middle
    // colour follows the start colour when absent.
    EXPECT_EQ(v.startColor.red, 1);
    // "#FF8000" reads as hex channels out of 255: FF gives 1, 80 is 128, so green is 128/255, 00
    // gives 0, and alpha is 1 when not written.
    EXPECT_NEAR(v.startColor.green, 128.0f / 255, 1e-6);
    EXPECT_EQ(v.startColor.alpha, 1);
    // startColorVarianceRed was written as 0.5 but reads 0, because the dictionary reading of
    // startColor sets the variances; the same holds for finishColorVarianceBlue below.
    EXPECT_EQ(v.startColorVariance.red, 0);
    EXPECT_EQ(v.finishColor.blue, 0.75f);
    EXPECT_EQ(v.finishColor.alpha, 0.5f);
    EXPECT_EQ(v.finishColorVariance.blue, 0);
    EXPECT_TRUE(v.middleColor == v.startColor);
    EXPECT_TRUE(v.middleColorVariance == v.startColorVariance);
    // Compared with a tolerance because the two fractions are parsed from the string "{0.2,0.6}".
    EXPECT_NEAR(v.colorInOut.x, 0.2f, 1e-6);
    EXPECT_NEAR(v.colorInOut.y, 0.6f, 1e-6);
    // The dot file is 4 pixels wide; the device scale leaves the texture size alone.
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->texture->width(), 4);
    KuRelease(t);
}

TEST_F(EmitterTest, ChannelColoursVariancesAndMiddleColourAndMissingKeysReadAsZero) {
    // An empty override drops the key from the file, so startColorGreen, angle and gravityy are
    // read as absent.
    KuEmitterTemplate* t = load("channels", {{"startColorRed", "0.5"},
                                             {"startColorGreen", ""},
                                             {"startColorVarianceAlpha", "0.25"},
                                             {"finishColorVarianceGreen", "0.125"},
                                             {"middleColor", "\"{0,1,0,1}\""},
                                             {"angle", ""},
                                             {"gravityy", ""}});
    ASSERT_NE(t, nullptr);
    const KuEmitterValues& v = t->values;
    EXPECT_EQ(v.startColor.red, 0.5f);
    // A channel key that is left out reads as 0, not as the white default the other channels have.
    EXPECT_EQ(v.startColor.green, 0);
    EXPECT_EQ(v.startColorVariance.alpha, 0.25f);
    EXPECT_EQ(v.finishColorVariance.green, 0.125f);
    // middleColor is given in the "{r,g,b,a}" string form while the start and finish colours use
    // channel keys; both readings mix within one template.
    EXPECT_EQ(v.middleColor.green, 1);
    EXPECT_EQ(v.middleColor.red, 0);
    EXPECT_TRUE(v.middleColorVariance == (KuColor{0, 0, 0, 0})) << "no middleColorVariance reads as 0";
    EXPECT_EQ(v.angle, 0);
    EXPECT_EQ(v.gravity.y, 0);
    // With no colorInOutPercents, the in and out fractions read as 0.
    EXPECT_EQ(v.colorInOut.x, 0);
    KuRelease(t);
}

TEST_F(EmitterTest, EmbeddedBase64ImageIsDecodedKeptAndMadeAgainOnReload) {
    std::vector<uint8_t> pixels = white(6, 2);
    pixels[0] = 0;  // not all alike
    // Removing textureFileName leaves the embedded PNG as the only image source.
    KuEmitterTemplate* t =
        load("embedded", {{"textureFileName", ""},
                          {"textureImageData", "\"" + base64(pngOf(6, 2, pixels), false) + "\""}});
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->texture->width(), 6);
    EXPECT_EQ(t->texture->height(), 2);
    ASSERT_NE(t->imageData, nullptr);
    // imageData keeps the decoded file bytes, not the base64 text, as the PNG signature at its
    // start shows.
    EXPECT_EQ(memcmp(t->imageData->bytes, "\x89PNG", 4), 0);
    t->unloadTexture();
    EXPECT_EQ(t->texture, nullptr);
    // The texture is made again from the kept imageData, so an embedded image needs no file on
    // disk.
    t->reloadTexture();
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->texture->width(), 6);

    // An empty embedded image falls back to the texture file.
    KuEmitterTemplate* named = load("emptyEmbedded", {{"textureImageData", "\"\""}});
    ASSERT_NE(named, nullptr);
    // The empty string leaves imageData null and takes textureName from the default
    // textureFileName.
    EXPECT_EQ(named->imageData, nullptr);
    EXPECT_STREQ(named->textureName->c_str(), "dot.png");
    KuRelease(named);
    KuRelease(t);
    // Neither the embedded load nor the fallback raised a warning.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(EmitterTest, UnusableTemplatesFailWithAWarningAndMakeNoEmitter) {
    // The name also serves as the JSON file name. reported() matches the warning text, so part of
    // a message is enough, as "can't be decoded" shows.
    struct Row {
        const char* name;
        Keys keys;
        std::string warning;
    } rows[] = {
        {"gzipped",
         {{"textureFileName", ""},
          {"textureImageData", "\"" + base64(pngOf(4, 4, white(4, 4)), true) + "\""}},
         "Embedded particle images can't be compressed."},
        {"noTexture", {{"textureFileName", ""}}, "Missing textureFileName from noTexture"},
        {"missingTexture", {{"textureFileName", "\"gone.png\""}}, "Particle missing texture gone.png"},
        {"notAnImage",
         {{"textureFileName", ""}, {"textureImageData", "\"bm90IGEgcGljdHVyZQ==\""}},
         "can't be decoded"},
        {"noParticles", {{"maxParticles", "0"}}, "maxParticles is 0"},
        {"negativeParticles", {{"maxParticles", "-5"}}, "maxParticles is -5"},
        {"tooManyParticles", {{"maxParticles", "2000000000"}}, "maxParticles is 2000000000"},
        {"noLifespan", {{"particleLifespan", ""}}, "particleLifespan is 0"},
        {"negativeLifespan", {{"particleLifespan", "-1"}}, "particleLifespan is -1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared for each row, so reported() sees only that row's warnings.
        clearReports();
        writeText(std::string(r.name) + ".json", templateText(r.keys));
        // Each refused file gives null from every entry point in turn: direct load, cache, emitter
        // lookup and the two add calls.
        EXPECT_EQ(KuEmitterTemplate::newWithFile(str(r.name)), nullptr);
        // When the expected text is missing, the first recorded warning, or "no warning", is
        // printed to show what came instead.
        EXPECT_TRUE(reported(r.warning)) << (warnings().empty() ? "no warning" : warnings()[0]);
        EXPECT_EQ(KuEmitterTemplate::cacheWithName(str(r.name)), nullptr);
        EXPECT_EQ(KuParticleEmitter::emitterWithName(str(r.name)), nullptr);
        EXPECT_EQ(KuParticleEmitter::addWithName(str(r.name)), nullptr);
        EXPECT_EQ(KuParticleEmitter::addWithNameAndLifetime(str(r.name), 2), nullptr);
    }
    // Refused templates leave no cache entry, and the cache may not exist at all yet.
    EXPECT_TRUE(!emitterTemplateCache || emitterTemplateCache->count() == 0);
    // No failed add left an emitter or a render entry in the manager.
    EXPECT_EQ(manager->emitters->count(), 0);
    EXPECT_EQ(manager->renders->count(), 0);

    clearReports();
    // A name with no file on disk warns with the full file name, extension included.
    EXPECT_EQ(KuEmitterTemplate::newWithFile(str("absent")), nullptr);
    EXPECT_TRUE(reported("Emitter Template absent.json does not exist."));
    // A null name gives null, and loadTemplate with null returns -1 as its failure code.
    EXPECT_EQ(KuEmitterTemplate::newWithFile(nullptr), nullptr);
    auto* bare = KuAutorelease(new KuParticleEmitter);
    EXPECT_EQ(bare->loadTemplate(nullptr), -1);
}

TEST_F(EmitterTest, TemplatesAreCachedByNameUntilTheManagerRemovesEverything) {
    // An empty override list writes the defaults: the 4 x 4 dot.png texture and 10 particles a
    // second.
    writeText("fire.json", templateText({}));
    KuEmitterTemplate* t = KuEmitterTemplate::cacheWithName(str("fire"));
    ASSERT_NE(t, nullptr);
    // The second lookup returns the same object rather than loading again.
    EXPECT_EQ(KuEmitterTemplate::cacheWithName(str("fire")), t);
    // The caller gets no reference of its own, so t has to be retained to outlive the cache, as it
    // is below.
    EXPECT_EQ(t->refCount, 1) << "the cache holds the only reference";
    // Adding by name goes through the cache and registers one emitter entry and one render entry.
    KuParticleEmitter* e = KuParticleEmitter::addWithName(str("fire"), KuPoint{7, 9});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->emitterTemplate, t);
    EXPECT_EQ(e->position().x, 7);
    EXPECT_EQ(manager->emitters->count(), 1);
    EXPECT_EQ(manager->renders->count(), 1);
    KuParticleEmitter* timed = KuParticleEmitter::addWithNameAndLifetime(str("fire"), 1.5f);
    // The lifetime argument replaces the template's duration of -1.
    EXPECT_EQ(timed->duration, 1.5f);
    // The timed emitter added the last render entry, and its order is 10000.
    EXPECT_EQ(manager->renders->last()->object->order, 10000);
    // With render false the emitter gets no render entry, so the count stays at the 2 made by the
    // first two adds.
    KuParticleEmitter* hidden = KuParticleEmitter::addWithNameAndRender(str("fire"), false);
    EXPECT_NE(hidden, nullptr);
    EXPECT_EQ(manager->renders->count(), 2);
    // The overload taking a template pointer uses that template as given.
    KuParticleEmitter* direct = KuParticleEmitter::addWithName(t, KuPoint{1, 2});
    EXPECT_EQ(direct->emitterTemplate, t);

    // Every cached template's texture goes and comes back (named ones from their file again).
    KuEmitterTemplate::unloadAllTextures();
    EXPECT_EQ(t->texture, nullptr);
    KuEmitterTemplate::reloadAllTextures();
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->texture->width(), 4);

    // The extra reference keeps t alive through removeEverything, which empties the cache and sets
    // it to null.
    KuRetain(t);
    manager->removeEverything();
    EXPECT_EQ(emitterTemplateCache, nullptr);
    // 1 + 4 is our retain plus e, timed, hidden and direct, which are autoreleased and still in
    // the pool.
    EXPECT_EQ(t->refCount, 1 + 4) << "the emitters still alive in the pool keep their template";
    // Draining the pool frees the four emitters and their references to t; the final release then
    // frees t.
    KuAutoreleasePool::drainCurrentPool();
    EXPECT_EQ(t->refCount, 1);
    KuRelease(t);
}

// The example program's fire: its template reads and burns.
TEST_F(EmitterTest, ExampleFireTemplateLoadsAndEmits) {
    writeText("fire.json", kFireTemplate);
    ASSERT_TRUE(writePNG("spark.png", 32, 32, sparkPixels(32)));
    KuParticleEmitter* fire = KuParticleEmitter::addWithName(str("fire"), KuPoint{320, 70});
    ASSERT_NE(fire, nullptr);
    // 60 manager updates of 1/60 s make one second of emission for the emitter the manager holds.
    EXPECT_GT(fire->emissionRate, 100);
    for (int i = 0; i < 60; i++)
        manager->update(1.0f / 60);
    EXPECT_GT(fire->particleCount, 100);
    EXPECT_TRUE(warnings().empty());
}

// >>emission

TEST_F(EmitterTest, FiftyPerSecondEmitsExactlyOneOnTheFirstSixtiethOfASecond) {
    // 100 particles over a 2 s lifespan: 100 / 2 = 50 per second.
    KuParticleEmitter* e = emitter({{"maxParticles", "100"}, {"particleLifespan", "2"}});
    EXPECT_EQ(e->emissionRate, 50);
    EXPECT_EQ(e->particleCount, 0);
    // false means the emitter goes on. 50 x 1/60 is about 0.83 of a particle, yet the first step
    // already gives one.
    EXPECT_FALSE(e->updateParticle(1.0f / 60));
    EXPECT_EQ(e->particleCount, 1);
    for (int i = 1; i < 60; i++)
        e->updateParticle(1.0f / 60);
    // Sixty steps make one second, so about 50 births, give or take one for rounding in the
    // counter.
    EXPECT_NEAR(e->particleCount, 50, 1);
    // 600 more steps make 11 s in all. At 50 per second and 2 s each, the steady state is 50 x 2 =
    // 100 alive, which meets the cap.
    for (int i = 0; i < 600; i++)
        e->updateParticle(1.0f / 60);
    EXPECT_LE(e->particleCount, 100) << "never more than the capacity";
    EXPECT_GE(e->particleCount, 99);
}

TEST_F(EmitterTest, DurationStopsBirthsAndTheEmitterFinishesAfterItsLastParticle) {
    // 10 particles over 0.5 s give 20 per second. The duration of 1 s stops births after ten 0.1 s
    // steps.
    KuParticleEmitter* e =
        emitter({{"maxParticles", "10"}, {"particleLifespan", "0.5"}, {"duration", "1"}});  // one per 0.05 s
    // births sums only rises in the count, so deaths in the same step can hide births; the test
    // needs only that some happened.
    int births = 0, previous = 0;
    float time = 0;
    int finishedAt = -1;
    bool sawEmpty = false;
    // The 40-step limit allows 4 s, well past the last particle's death at about 1.5 s.
    for (int step = 0; step < 40 && finishedAt < 0; step++) {
        const bool finished = e->updateParticle(0.1f);
        time += 0.1f;
        if (finished) {
            finishedAt = step;
            EXPECT_TRUE(sawEmpty) << "finished only once the particles are gone";
            break;
        }
        // Ten additions of 0.1f do not land exactly on 1, hence the small tolerance at the end of
        // the duration.
        if (time <= 1.0001f) {
            births += std::max(0, e->particleCount - previous);
        } else {
            EXPECT_LE(e->particleCount, previous) << "no births after the duration, step " << step;
        }
        // sawEmpty marks the first update after the duration that ends with no particles.
        // Finishing is expected at the next update, never while particles remain.
        if (time > 1 && e->particleCount == 0) {
            EXPECT_FALSE(sawEmpty) << "finishes at the first update after the count reached 0";
            sawEmpty = true;
        }
        previous = e->particleCount;
    }
    EXPECT_GT(births, 0);
    // The duration ends at step 9 (time 1.0) and the last particles live 0.5 s longer, so
    // finishing comes well after step 10.
    EXPECT_GT(finishedAt, 10);
    EXPECT_EQ(e->particleCount, 0);
}

TEST_F(EmitterTest, EventManagerDropsAFinishedEmitterWithItsRenderEntry) {
    // 4 particles over 0.2 s is 20 per second, emitted for only 0.1 s: a short burst whose
    // particles are gone within about 0.3 s.
    writeText("burst.json",
              templateText({{"maxParticles", "4"}, {"particleLifespan", "0.2"}, {"duration", "0.1"}}));
    KuParticleEmitter* e = KuParticleEmitter::addWithName(str("burst"));
    ASSERT_NE(e, nullptr);
    int updates = 0;
    // The cap of 100 updates keeps a stuck emitter from looping forever. Fewer than 20 updates of
    // 0.05 s means the emitter finished within a second.
    while (manager->emitters->count() > 0 && updates < 100) {
        manager->update(0.05f);
        updates++;
    }
    EXPECT_LT(updates, 20);
    // Removing the finished emitter also removed its render entry.
    EXPECT_EQ(manager->renders->count(), 0);

    // No fire2.json is written yet, so the add fails and returns null.
    KuParticleEmitter* endless = KuParticleEmitter::addWithName(str("fire2"));
    EXPECT_EQ(endless, nullptr);
    writeText("fire2.json", templateText({}));
    endless = KuParticleEmitter::addWithName(str("fire2"));
    // A whole second while paused births nothing; the same second after resuming does.
    manager->pauseAllEmitters();
    manager->update(1);
    EXPECT_EQ(endless->particleCount, 0) << "paused";
    manager->resumeAllEmitters();
    manager->update(1);
    EXPECT_GT(endless->particleCount, 0);
    // Ten more seconds with the default duration of -1 leave the emitter in place.
    for (int i = 0; i < 100; i++)
        manager->update(0.1f);
    EXPECT_EQ(manager->emitters->count(), 1) << "an endless emitter never finishes by itself";
}

// >>particles

TEST_F(EmitterTest, ColourRunsFromTheMiddleToTheEndWithoutFractions) {
    // One particle living 1 s, going from opaque red to half-transparent blue. With no
    // colorInOutPercents, the in and out fractions are 0.
    KuParticleEmitter* e = emitter({{"maxParticles", "1"},
                                    {"particleLifespan", "1"},
                                    {"startColorRed", "1"},
                                    {"startColorGreen", "0"},
                                    {"startColorBlue", "0"},
                                    {"startColorAlpha", "1"},
                                    {"finishColorRed", "0"},
                                    {"finishColorGreen", "0"},
                                    {"finishColorBlue", "1"},
                                    {"finishColorAlpha", "0.5"}});
    e->updateParticle(0.125f);
    ASSERT_EQ(e->particleCount, 1);
    const KuParticle& p = e->particles()[0];
    EXPECT_EQ(p.color.red, 1) << "the middle colour (the start colour) first";
    // Deltas per second over the 1 s lifespan: red 0 - 1 = -1 and alpha 0.5 - 1 = -0.5.
    EXPECT_EQ(p.deltaColorEnd.red, -1);
    EXPECT_EQ(p.deltaColorEnd.alpha, -0.5f);
    // Four more steps of 0.125 s are half a second of change: red 1 - 0.5 = 0.5, blue 0 + 0.5 =
    // 0.5 and alpha 1 - 0.25 = 0.75.
    for (int i = 0; i < 4; i++)
        e->updateParticle(0.125f);
    EXPECT_NEAR(p.color.red, 0.5f, 1e-5);
    EXPECT_NEAR(p.color.blue, 0.5f, 1e-5);
    EXPECT_NEAR(p.color.alpha, 0.75f, 1e-5);
    // Vertex colours are bytes: 0.5 x 255 = 127.5 is stored as 127.
    EXPECT_EQ(e->quads()[0].vertices[2].r, 127) << "colour x 255 as bytes";
    EXPECT_EQ(e->quads()[0].vertices[3].b, 127);
}

TEST_F(EmitterTest, ColourFractionsBoundTheMiddlePhase) {
    // The start is (0,1,1,1), the middle white and the finish (1,0,1,1), so red changes only in
    // the first phase and green only in the last.
    KuParticleEmitter* e = emitter({{"maxParticles", "1"},
                                    {"particleLifespan", "1"},
                                    {"colorInOutPercents", "\"{0.25,0.75}\""},
                                    {"startColorRed", "0"},
                                    {"middleColor", "\"{1,1,1,1}\""},
                                    {"finishColorGreen", "0"}});
    e->updateParticle(0.0625f);  // born at the start colour, then a step towards the middle
    const KuParticle& p = e->particles()[0];
    // With a 1 s lifespan, the in and out times equal the fractions 0.25 and 0.75.
    EXPECT_NEAR(p.inTime, 0.25f, 1e-6);
    EXPECT_NEAR(p.outTime, 0.75f, 1e-6);
    // Red climbs from 0 to 1 over the 0.25 s in-phase, 4 per second, so one 0.0625 s step gives
    // 0.25.
    EXPECT_NEAR(p.color.red, 0.25f, 1e-5);
    for (int i = 0; i < 3; i++)
        e->updateParticle(0.0625f);
    // Three more steps bring the total to 0.25 s, the in-time.
    EXPECT_NEAR(p.color.red, 1, 1e-5) << "the middle colour at the in-time";
    for (int i = 0; i < 8; i++)
        e->updateParticle(0.0625f);
    // Eight more steps reach 0.75 s, the out-time, and green still holds the middle colour's 1.
    EXPECT_NEAR(p.color.green, 1, 1e-5) << "held through the middle phase";
    for (int i = 0; i < 2; i++)
        e->updateParticle(0.0625f);
    // Two steps past the out-time, green has moved a quarter of the way towards the end colour's
    // 0.
    EXPECT_NEAR(p.color.green, 0.75f, 1e-5) << "towards the end colour after the out-time";
}

TEST_F(EmitterTest, DeadParticlesGoAtTheNextUpdateAndTheLastOneTakesTheirPlace) {
    // Three slots, each particle with the default size 8.
    KuParticleEmitter* e = emitter({{"maxParticles", "3"}, {"particleLifespan", "1"}});
    e->active = false;  // births by hand only
    // A lifespan that comes out negative (here the base itself) gives time to live 0.
    e->values.particleLifespan = -1;
    ASSERT_TRUE(e->addParticle());
    // The negative lifespan is clamped to 0, so this particle goes at the first update.
    EXPECT_EQ(e->particles()[0].timeToLive, 0);
    e->values.particleLifespan = 5;
    ASSERT_TRUE(e->addParticle());
    // The third particle is 3 wide so it can be told apart from the second's default 8.
    e->values.startParticleSize = e->values.finishParticleSize = 3;
    ASSERT_TRUE(e->addParticle());
    // The fourth birth fails because all three slots are taken.
    EXPECT_FALSE(e->addParticle()) << "full";
    EXPECT_EQ(e->particleCount, 3);

    // The update removes particle 0 and moves the last one (size 3) into slot 0 before updating
    // it, so that particle still gets its 0.1 s in the same pass.
    e->updateParticle(0.1f);
    ASSERT_EQ(e->particleCount, 2);
    EXPECT_EQ(e->particles()[0].size, 3) << "the last particle moved into the dead one's place";
    EXPECT_EQ(e->particles()[1].size, 8);
    EXPECT_NEAR(e->particles()[0].timeAlive, 0.1f, 1e-6) << "and was updated in the same pass";
    const KuQuadVertex* q = e->quads()[0].vertices;
    // Corner 1 lies right of corner 0 by the particle's full width, so a width of 3 shows the quad
    // was rebuilt for the moved particle.
    EXPECT_NEAR(q[1].x - q[0].x, 3, 1e-5) << "its quad was written at its new index";
}

TEST_F(EmitterTest, NegativeRotationStartIsClampedAtBirthButNotInTheStep) {
    // Negative starting rotation and size both become 0 at birth, while the per-second deltas use
    // the written values over the 2 s lifespan.
    KuParticleEmitter* e = emitter({{"maxParticles", "1"},
                                    {"particleLifespan", "2"},
                                    {"rotationStart", "-30"},
                                    {"rotationEnd", "30"},
                                    {"startParticleSize", "-4"},
                                    {"finishParticleSize", "6"}});
    e->active = false;
    ASSERT_TRUE(e->addParticle());
    const KuParticle& p = e->particles()[0];
    EXPECT_EQ(p.rotation, 0);
    EXPECT_EQ(p.rotationDelta, 30) << "(30 - (-30)) / 2";
    EXPECT_EQ(p.size, 0);
    EXPECT_EQ(p.sizeDelta, 5) << "(6 - (-4)) / 2";
    // The clamped start shifts the whole run: at half its life the particle is at 30 degrees and
    // size 5, not at the halfway values 0 and 1.
    e->updateParticle(1);
    EXPECT_EQ(p.rotation, 30);
    EXPECT_EQ(p.size, 5);
}

TEST_F(EmitterTest, QuadsAreSquaresTurnedAboutTheirCentre) {
    struct Row {
        float rotation;
    } rows[] = {{0}, {45}, {90}, {-30}, {200}};
    for (const Row& r : rows) {
        SCOPED_TRACE("rotation " + std::to_string(r.rotation));
        // std::to_string writes for example "45.000000", which the template reads as a plain JSON
        // number.
        const std::string angle = std::to_string(r.rotation);
        KuParticleEmitter* e = emitter({{"maxParticles", "1"},
                                        {"particleLifespan", "10"},
                                        {"rotationStart", angle},
                                        {"rotationEnd", angle},
                                        {"startParticleSize", "10"},
                                        {"finishParticleSize", "10"}},
                                       KuPoint{20, 30});
        // A short step births the particle; start and end rotation are equal, so it does not turn.
        e->updateParticle(0.01f);
        ASSERT_EQ(e->particleCount, 1);
        const KuQuadVertex* q = e->quads()[0].vertices;
        const float rotation = r.rotation > 0 ? r.rotation : 0;  // clamped at birth
        // Corner k of the unturned square, turned by -rotation degrees about (20, 30).
        const float theta = -rotation * 3.14159265f / 180;
        // Corners in vertex order: 0 and 1 at y - 5, 2 and 3 at y + 5, half the size of 10 to each
        // side.
        const float offsets[4][2] = {{-5, -5}, {5, -5}, {-5, 5}, {5, 5}};
        for (int k = 0; k < 4; k++) {
            const float ox = offsets[k][0], oy = offsets[k][1];
            // The plane rotation of each offset by theta; the tolerance covers float sine and
            // cosine.
            EXPECT_NEAR(q[k].x, 20 + ox * std::cos(theta) - oy * std::sin(theta), 1e-4) << "corner " << k;
            EXPECT_NEAR(q[k].y, 30 + ox * std::sin(theta) + oy * std::cos(theta), 1e-4) << "corner " << k;
        }
    }
}

TEST_F(EmitterTest, Texture2x2GivesEveryQuadExactlyOneQuarter) {
    // An 8 x 8 texture, so each quarter is 4 x 4.
    ASSERT_TRUE(writePNG("quads.png", 8, 8, white(8, 8)));
    // Seeds the generator that picks each quad's quarter, so the spread over the 64 quads is
    // repeatable.
    KuFastRandSeed(99);
    KuParticleEmitter* e =
        emitter({{"maxParticles", "64"}, {"texture2x2", "1"}, {"textureFileName", "\"quads.png\""}});
    bool seen[4] = {};
    for (int i = 0; i < 64; i++) {
        const KuQuadVertex* q = e->quads()[i].vertices;
        // u grows from vertex 0 to vertex 1. v is larger at vertex 0 than at vertex 2, so bottom
        // minus top is positive.
        const float left = q[0].u, right = q[1].u, bottom = q[0].v, top = q[2].v;
        EXPECT_EQ(right - left, 0.5f) << "quad " << i;
        EXPECT_EQ(bottom - top, 0.5f) << "quad " << i;
        EXPECT_TRUE(left == 0 || left == 0.5f) << left;
        EXPECT_TRUE(top == 0 || top == 0.5f) << top;
        EXPECT_EQ(q[2].u, left);
        EXPECT_EQ(q[3].u, right);
        EXPECT_EQ(q[1].v, bottom);
        EXPECT_EQ(q[3].v, top);
        // The index is 1 for u starting at 0.5 plus 2 for v starting at 0.5; over 64 quads, all
        // four quarters are expected.
        seen[(left == 0.5f ? 1 : 0) + (top == 0.5f ? 2 : 0)] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);

    // Without texture2x2 each quad spans the whole texture. Quad 1 is read before any particle
    // fills it.
    KuParticleEmitter* whole = emitter({{"maxParticles", "2"}});
    const KuQuadVertex* q = whole->quads()[1].vertices;
    EXPECT_EQ(q[0].u, 0);
    EXPECT_EQ(q[0].v, 1) << "vertex 0 is the bottom left: t grows downwards in the texture";
    EXPECT_EQ(q[3].u, 1);
    EXPECT_EQ(q[3].v, 0);
}

TEST_F(EmitterTest, RadialModeKeepsParticlesOnAShrinkingOrbit) {
    // The particle starts at maxRadius 40 and angle 0, shrinks towards 10 over its 2 s life and
    // turns 90 degrees a second.
    KuParticleEmitter* e = emitter({{"emitterType", "1"},
                                    {"maxParticles", "1"},
                                    {"particleLifespan", "2"},
                                    {"angle", "0"},
                                    {"maxRadius", "40"},
                                    {"minRadius", "10"},
                                    {"rotatePerSecond", "90"}},
                                   KuPoint{100, 100});
    e->updateParticle(0.01f);
    const KuParticle& p = e->particles()[0];
    // Start values that any real first measurement beats.
    float lastRadius = 1e9f, lastAngle = -1e9f;
    // Each pass measures before its update, so 19 updates of 0.1 s follow the first 0.01 s, 1.91 s
    // in all.
    for (int step = 0; step < 19; step++) {
        const float r = std::hypot(p.position.x - 100, p.position.y - 100);
        EXPECT_LT(r, lastRadius) << "step " << step;
        EXPECT_GT(p.angle, lastAngle);
        // The position stays on the orbit: its distance from the source (100, 100) equals the
        // particle's radius.
        EXPECT_NEAR(r, p.radius, 1e-3);
        lastRadius = r;
        lastAngle = p.angle;
        e->updateParticle(0.1f);
    }
    // (40 - 10) / 2 s = 15 per second, so 40 - 15 x 1.91 = 11.35.
    EXPECT_NEAR(p.radius, 40 - 15 * (0.01f + 1.9f), 1e-3)
        << "from maxRadius towards minRadius over the lifespan";
    // 90 degrees a second is pi/2 radians, and the angle is kept in radians: 1.91 x pi/2 is about
    // 3.0.
    EXPECT_NEAR(p.angle, (0.01f + 1.9f) * 3.14159265f / 2, 1e-4);
}

TEST_F(EmitterTest, GravityModeAcceleratesAlongGravityAndAroundTheSource) {
    // Speed 0 and gravity (0, -100), run for one second in 60 steps.
    KuParticleEmitter* falling =
        emitter({{"gravityy", "-100"}, {"maxParticles", "1"}, {"particleLifespan", "5"}});
    for (int i = 0; i < 60; i++)
        falling->updateParticle(1.0f / 60);
    const KuParticle& f = falling->particles()[0];
    EXPECT_NEAR(f.direction.y, -100, 1e-2);
    // 0.5 x 100 x 1 squared = 50 below y 32. Stepping in 1/60 s slices misses the exact curve by
    // less than a pixel.
    EXPECT_NEAR(f.position.y, 32 - 50, 1.0) << "half a g t squared";
    EXPECT_EQ(f.position.x, 32);

    // Moving out along +x: radial acceleration pushes along x, tangential turns towards +y.
    KuParticleEmitter* swirling = emitter({{"speed", "10"},
                                           {"angle", "0"},
                                           {"radialAcceleration", "20"},
                                           {"tangentialAcceleration", "30"},
                                           {"maxParticles", "1"},
                                           {"particleLifespan", "5"}});
    // At the first step the particle is born at the source, where there is no radial direction
    // yet.
    swirling->updateParticle(0.1f);
    const KuParticle& s = swirling->particles()[0];
    EXPECT_NEAR(s.direction.x, 10, 1e-4) << "no acceleration while still at the source";
    swirling->updateParticle(0.1f);
    // At the second step the particle is 1 to the right: radial 20 x 0.1 = 2 adds to x (10 becomes
    // 12), and tangential 30 x 0.1 = 3 adds to y.
    EXPECT_NEAR(s.direction.x, 12, 1e-4);
    EXPECT_NEAR(s.direction.y, 3, 1e-4);
}

TEST_F(EmitterTest, SameTemplateAndSeedGiveIdenticalParticlesAfterThreeHundredSteps) {
    // Almost every variance is non-zero, so the random draws reach most fields of the particle.
    const Keys lively = {{"maxParticles", "200"},
                         {"particleLifespan", "1.5"},
                         {"particleLifespanVariance", "1"},
                         {"speed", "60"},
                         {"speedVariance", "30"},
                         {"angleVariance", "180"},
                         {"sourcePositionVariancex", "10"},
                         {"gravityy", "-40"},
                         {"radialAccelVariance", "10"},
                         {"tangentialAccelVariance", "10"},
                         {"startColorVarianceRed", "0.5"},
                         {"finishColorVarianceAlpha", "0.5"},
                         {"startParticleSizeVariance", "3"},
                         {"rotationEndVariance", "90"}};
    // Seeding just before the emitter is made means every draw of the run comes from the same
    // sequence.
    auto run = [&](unsigned seed) {
        srand(seed);
        KuParticleEmitter* e = emitter(lively);
        for (int i = 0; i < 300; i++)
            e->updateParticle(1.0f / 60);
        // 300 steps of 1/60 s make 5 s. The live particles are copied out so the three runs can be
        // compared afterwards.
        return std::vector<KuParticle>(e->particles(), e->particles() + e->particleCount);
    };
    const std::vector<KuParticle> a = run(42), b = run(42), c = run(43);
    // More than 50 live particles make the comparison cover many particles.
    ASSERT_GT(a.size(), 50u);
    ASSERT_EQ(a.size(), b.size());
    // The whole particle array must match byte for byte.
    EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(KuParticle)), 0);
    // Seed 43 must differ either in the number of live particles or in some byte.
    EXPECT_TRUE(a.size() != c.size() || memcmp(a.data(), c.data(), a.size() * sizeof(KuParticle)) != 0)
        << "another seed gives other particles";
}

// >>drawing

// One particle of the given rotation and size, white texture, red vertex colour, at (32, 32).
Keys singleRedParticle(float rotation, float size) {
    // A lifespan of 100 keeps the particle alive for the whole test. Both colours are red in the
    // dictionary form, which reads the variances as 0, so the white texture tinted red gives pure
    // red pixels.
    const std::string r = std::to_string(rotation), s = std::to_string(size);
    return {{"maxParticles", "1"},
            {"particleLifespan", "100"},
            {"rotationStart", r},
            {"rotationEnd", r},
            {"startParticleSize", s},
            {"finishParticleSize", s},
            {"startColor", "\"{1,0,0,1}\""},
            {"endColor", "\"{1,0,0,1}\""}};
}

TEST_F(EmitterTest, SingleParticleLandsOnItsPixels) {
    const Pixel red{255, 0, 0, 255}, clear{0, 0, 0, 0};
    struct Row {
        float rotation;
        std::vector<std::array<int, 2>> inside, outside;
    } rows[] = {
        // A 16-pixel square over 24 ... 40 on both axes.
        {0, {{25, 25}, {38, 38}, {32, 39}, {24, 32}}, {{23, 32}, {40, 32}, {32, 41}, {20, 20}}},
        // The same square turned 45 degrees: a diamond reaching 11.3 pixels from the centre.
        {45, {{32, 42}, {42, 32}, {32, 22}, {21, 32}}, {{38, 38}, {25, 25}, {32, 45}, {45, 32}}},
    };
    // One 64 x 64 target serves both rows. The second row expects (38, 38), red in the first row,
    // to be clear, so each drawInto starts from an empty target.
    KuGraphicsTexture* target = newTarget(64, 64);
    for (const Row& r : rows) {
        SCOPED_TRACE("rotation " + std::to_string(r.rotation));
        KuParticleEmitter* e = emitter(singleRedParticle(r.rotation, 16));
        e->position(KuPoint{32, 32});
        // One short step births the particle. With its rotation fixed, it does not turn.
        e->updateParticle(1.0f / 60);
        ASSERT_EQ(e->particleCount, 1);
        ASSERT_TRUE(drawInto(target, 1, [&] { e->render(); }));
        for (const auto& at : r.inside)
            EXPECT_EQ(describePixel(targetPixel(target, at[0], at[1])), describePixel(red))
                << at[0] << ", " << at[1];
        for (const auto& at : r.outside)
            EXPECT_EQ(describePixel(targetPixel(target, at[0], at[1])), describePixel(clear))
                << at[0] << ", " << at[1];
    }
    KuRelease(target);
}

TEST_F(EmitterTest, RenderModesEntriesAndTheEnclosingTransform) {
    const Pixel red{255, 0, 0, 255}, clear{0, 0, 0, 0};
    KuGraphicsTexture* target = newTarget(64, 64);
    Keys keys = singleRedParticle(0, 8);
    // An added key, since the default template has no renderMode.
    keys["renderMode"] = "2";
    KuParticleEmitter* e = emitter(keys, KuPoint{16, 16});
    e->updateParticle(0.1f);
    // Nothing lands at the centre, because the plain render() does not draw mode 2.
    ASSERT_TRUE(drawInto(target, 1, [&] { e->render(); }));
    EXPECT_EQ(describePixel(targetPixel(target, 16, 16)), describePixel(clear))
        << "render() draws mode 0 only";
    // render(2) draws the mode the emitter was given.
    ASSERT_TRUE(drawInto(target, 1, [&] { e->render(2); }));
    EXPECT_EQ(describePixel(targetPixel(target, 16, 16)), describePixel(red));

    // Through the event manager's entries, under an enclosing translation; the emitter's own
    // position is in its particles already and is not applied again.
    KuParticleEmitter* drawn = emitter(singleRedParticle(0, 8), KuPoint{16, 16});
    // This gives the manager a render entry for the emitter, which manager->render() draws.
    manager->addEmitter(drawn, true);
    // The particle is born through the manager's update, not by a direct call to updateParticle.
    manager->update(0.1f);
    ASSERT_TRUE(drawInto(target, 1, [&] {
        KuMatrixPush();
        // The translation by (20, 10) moves the particle from (16, 16) to (36, 26); if the
        // emitter's position were applied again, it would land at (52, 42).
        KuMatrixApply(KuMatrixTranslation(20, 10));
        manager->render();
        KuMatrixPop();
    }));
    EXPECT_EQ(describePixel(targetPixel(target, 36, 26)), describePixel(red));
    // Nothing is left at the untranslated spot.
    EXPECT_EQ(describePixel(targetPixel(target, 16, 16)), describePixel(clear));
    // A hidden emitter keeps its entry but draws nothing.
    drawn->hidden(true);
    ASSERT_TRUE(drawInto(target, 1, [&] { manager->render(); }));
    EXPECT_EQ(describePixel(targetPixel(target, 36, 26)), describePixel(clear));
    KuRelease(target);
}

TEST_F(EmitterTest, RadialParticleIsDrawnCloserToTheCentreAsItsOrbitShrinks) {
    // The radius shrinks from 24 to 0 over 2 s, 12 per second, while the particle turns 90 degrees
    // a second. It is white, so the red channel marks lit pixels.
    KuParticleEmitter* e = emitter({{"emitterType", "1"},
                                    {"maxParticles", "1"},
                                    {"particleLifespan", "2"},
                                    {"angle", "0"},
                                    {"maxRadius", "24"},
                                    {"minRadius", "0"},
                                    {"rotatePerSecond", "90"},
                                    {"startParticleSize", "4"},
                                    {"finishParticleSize", "4"},
                                    {"startColor", "\"{1,1,1,1}\""},
                                    {"endColor", "\"{1,1,1,1}\""}},
                                   KuPoint{32, 32});
    KuGraphicsTexture* target = newTarget(64, 64);
    // The lit pixels' centre, measured from the emitter.
    auto litDistance = [&]() {
        int w = 0, h = 0;
        std::vector<Pixel> pixels = targetPixels(target, &w, &h);
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (pixels[static_cast<size_t>(y) * w + x][0] > 128) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    n++;
                }
        EXPECT_GT(n, 4);
        // Gives -1 when nothing is lit, which the EXPECT_GT above already reports.
        return n ? std::hypot(sx / n - 32, sy / n - 32) : -1.0;
    };
    std::vector<double> distances;
    for (int frame = 0; frame < 4; frame++) {
        // Frames at 0.01, 0.41, 0.81 and 1.21 s give radii 23.88, 19.08, 14.28 and 9.48, each 4.8
        // pixels inside the last.
        e->updateParticle(frame == 0 ? 0.01f : 0.4f);
        ASSERT_TRUE(drawInto(target, 1, [&] { e->render(); }));
        distances.push_back(litDistance());
    }
    // The 4-pixel particle is centred 23.88 from the middle, so its lit centroid lies within a
    // pixel of 24.
    EXPECT_NEAR(distances[0], 24, 1.0);
    for (size_t i = 1; i < distances.size(); i++)
        EXPECT_LT(distances[i], distances[i - 1] - 3) << "frame " << i;
    KuRelease(target);
}

}  // namespace
