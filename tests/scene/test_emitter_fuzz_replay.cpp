// The committed seed corpus of the emitter fuzz target, replayed through the same target body:
// fire, radial and quartered templates, embedded images plain, compressed and broken, refused
// capacities and lifespans, extreme values, colours written every way, the text dialect.
#include <string>
#include <vector>

#include "../../fuzz/emitter_targets.h"
#include "TestSupport.h"

namespace {

using EmitterFuzzReplay = KuPoolTest;

TEST_F(EmitterFuzzReplay, CommittedCorpusReplaysCleanly) {
    RvGraphicsDevice* standing = KuSharedRvDevice();
    const std::vector<std::string> files = corpusFiles("emitter");
    EXPECT_GE(files.size(), 20u);
    for (const std::string& path : files) {
        const std::vector<uint8_t> bytes = fileBytes(path);
        EXPECT_EQ(emitter_fuzz::runOnce(emitter_fuzz::emitterTarget, bytes.data(), bytes.size()), "") << path;
        // The last byte picks the time steps and the manager's pausing: the other choices too.
        for (uint8_t flip : {0x18, 0x6F}) {
            std::vector<uint8_t> flipped = bytes;
            if (!flipped.empty()) flipped.back() ^= flip;
            EXPECT_EQ(emitter_fuzz::runOnce(emitter_fuzz::emitterTarget, flipped.data(), flipped.size()), "")
                << path << " (last byte ^ " << int(flip) << ")";
        }
    }
    EXPECT_EQ(emitterTemplateCache, nullptr);
    EXPECT_EQ(KuSharedRvDevice(), standing) << "a stand-in device goes with the run";
}

// The seeds reach the emitter: usable templates load their texture, refused ones are refused.
TEST_F(EmitterFuzzReplay, SeedsLoadOrAreRefusedAsTheyShould) {
    struct Row {
        const char* file;
        bool loads;
    } rows[] = {{"fire.json", true},
                {"radial.json", true},
                {"embedded_png.json", true},
                {"dialect.json", true},
                {"capacity_limit.json", true},
                {"embedded_gzip.json", false},
                {"embedded_zlib.json", false},
                {"zero_lifespan.json", false},
                {"huge_particles.json", false},
                {"missing_texture.json", false},
                {"embedded_garbage.json", false}};
    for (const Row& r : rows) {
        const std::vector<uint8_t> bytes =
            fileBytes(std::string(TANSY_SOURCE_DIR) + "/fuzz/corpus/emitter/" + r.file);
        ASSERT_FALSE(bytes.empty()) << r.file;
        bool loaded = false;
        auto probe = [](const uint8_t* data, size_t size) -> std::string {
            KuObject* root = quickParseKuJson(kujson_fuzz::textOf(data, size));
            if (!root || root->kindCode() != kKuTypeDictionary) return "not a dictionary";
            auto* t = new KuEmitterTemplate;
            const int read =
                t->initWithDictionary(static_cast<KuDictionary*>(root), KuString::stringWithString("seed"));
            KuRelease(t);
            return read == 0 ? "loaded" : "refused";
        };
        loaded = emitter_fuzz::runOnce(probe, bytes.data(), bytes.size()) == "loaded";
        EXPECT_EQ(loaded, r.loads) << r.file;
    }
}

// A fault the target describes is reported, so the replay can fail.
TEST_F(EmitterFuzzReplay, TargetChecksTheRefusalRule) {
    KuDictionary* dict = KuDictionary::dictionary();
    dict->addKeyInt(KuString::stringWithString("maxParticles"), 5);
    dict->addKeyFloat(KuString::stringWithString("particleLifespan"), 1);
    EXPECT_TRUE(emitter_fuzz::usable(dict));
    dict->addKeyInt(KuString::stringWithString("maxParticles"), kKuMaxParticles + 1);
    EXPECT_FALSE(emitter_fuzz::usable(dict));
    dict->addKeyInt(KuString::stringWithString("maxParticles"), 5);
    dict->addKeyFloat(KuString::stringWithString("particleLifespan"), 0);
    EXPECT_FALSE(emitter_fuzz::usable(dict));
}

}  // namespace
