// Every built-in program compiles on a core context and draws the colour its table promises:
// tint, vertex colour, texture, mask, blend mode and the post-process programs.
#include <cstring>
#include <set>

#include "GraphicsTestSupport.h"
#include "RvShader.h"
#include "RvTexture.h"

namespace {

class ShaderTest : public FacadeTest {};

// Linear search of the live program list. It returns the first program of that type, or null when
// none is registered.
KuShader* programOfType(int type) {
    for (KuShader* s : KuShader::shaderList)
        if (s->type == type) return s;
    return nullptr;
}

// A 1 × 1 texture of one colour, owned by the caller and released with KuRelease.
KuGraphicsTexture* newSolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto* t = new KuGraphicsTexture;
    const uint8_t pixel[4] = {r, g, b, a};
    t->createWithRGBA8(pixel, 1, 1, false);
    return t;
}

TEST_F(ShaderTest, TheBuiltInListGivesEveryProgramItsOwnGlobal) {
    // Made by the test binary's start-up through KuCreateBuiltInShaders.
    std::set<int> types;
    std::set<KuShader*> programs;
    // Each entry pairs a type number with the address of the global that holds its program, so the
    // loop checks both that the global is set and that it carries its own type.
    for (const KuBuiltInShader& b : kKuBuiltInShaders) {
        ASSERT_NE(*b.global, nullptr) << b.type;
        EXPECT_EQ((*b.global)->type, b.type);
        types.insert(b.type);
        programs.insert(*b.global);
    }
    // Types 9 and 10 are not in the table.
    EXPECT_EQ(types, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    // As many distinct pointers as entries means no two globals share one program.
    EXPECT_EQ(programs.size(), static_cast<size_t>(kKuBuiltInShaderCount));
    EXPECT_EQ(KuShader::shaderList.size(), static_cast<size_t>(kKuBuiltInShaderCount));
    EXPECT_EQ(textureShaderProgram->type, 1);
    EXPECT_EQ(textureMaskShaderProgram->type, 18);
    EXPECT_EQ(tintedVerbShaderProgram->type, 20);

    // Making them again replaces every one; destroying clears every global.
    KuCreateBuiltInShaders();
    EXPECT_EQ(KuShader::shaderList.size(), static_cast<size_t>(kKuBuiltInShaderCount));
    ASSERT_NE(solidShaderProgram, nullptr);
    EXPECT_EQ(solidShaderProgram->type, 2);
    KuDestroyBuiltInShaders();
    for (const KuBuiltInShader& b : kKuBuiltInShaders)
        EXPECT_EQ(*b.global, nullptr) << b.type;
    EXPECT_TRUE(KuShader::shaderList.empty());
    KuCreateBuiltInShaders();  // for the tests that follow
}

TEST_F(ShaderTest, EveryBuiltInProgramDrawsItsTintedColour) {
    // Drawn over opaque black with the tint (1, 0.5, 0.25, 0.5) on a white texture (or the mask's
    // red coverage) and white vertex colours. Alpha blending (source alpha, one minus source alpha,
    // alpha included) halves the tint and gives alpha 0.5 × 0.5 + 1 × 0.5; opaque writes the tint.
    const KuColor tint{1, 0.5f, 0.25f, 0.5f};
    // Worked values: red 1 × 0.5 = 0.5 → 128, green 0.5 × 0.5 = 0.25 → 64, blue 0.125 → 32, alpha
    // 0.25 + 0.5 = 0.75 → 191. For opaque, the tint is written as is: 255, 128, 64, 128.
    const Pixel blended = rgba(128, 64, 32, 191);
    const Pixel opaque = rgba(255, 128, 64, 128);
    struct Row {
        int type;
        int blend;
        Pixel expected;
    } rows[] = {
        {1, kKuBlendAlpha, blended},  {2, kKuBlendAlpha, blended},  {3, kKuBlendAlpha, blended},
        {4, kKuBlendOpaque, opaque},  {5, kKuBlendAlpha, blended},  {8, kKuBlendAlpha, blended},
        {11, kKuBlendAlpha, blended}, {12, kKuBlendAlpha, blended}, {13, kKuBlendAlpha, blended},
        {14, kKuBlendAlpha, blended}, {15, kKuBlendAlpha, blended}, {16, kKuBlendAlpha, blended},
        {17, kKuBlendAlpha, blended}, {18, kKuBlendAlpha, blended}, {19, kKuBlendAlpha, blended},
        {20, kKuBlendAlpha, blended},
    };
    KuGraphicsTexture* target = newTargetTexture(8, 8);
    KuGraphicsTexture* white = newSolidTexture(255, 255, 255, 255);
    KuGraphicsTexture* coverage = newSolidTexture(255, 0, 0, 0);  // red is the mask's coverage
    for (const Row& r : rows) {
        KuShader* program = programOfType(r.type);
        ASSERT_NE(program, nullptr) << r.type;
        // The blend mode is checked against the row before drawing, so a wrong mode is reported by
        // type rather than as a wrong colour.
        EXPECT_EQ(RvShaderGetBlendMode(program->shader.shader), r.blend) << r.type;
        auto* d = new KuGraphicsDrawable;
        d->initWithShader(program->shader, 0);
        // Vertex colours reach programs that read them; the others ignore the stream.
        KuPoint vertices[4] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
        KuPoint texcoords[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        // Two triangles, 0-1-2 and 3-2-1, covering the 8 × 8 target.
        uint16_t indices[6] = {0, 1, 2, 3, 2, 1};
        KuColor colors[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        VTIStruct vti{1, vertices, texcoords, indices, nullptr, colors};
        // Type 8 gets an unindexed mesh filled through the writer below. Every other type gets an
        // indexed mesh from the VTI data.
        d->initWithShader(program->shader, r.type == 8 ? 0 : kKuMeshIndexed);
        if (r.type == 8) {
            // The debug-lines program places unit coordinates between vertex_min and vertex_max.
            KuGraphicsDrawable::MeshWriter w = d->beginVertices(6);
            // Six corners of the unit square as two triangles. The program scales them between
            // vertex_min and vertex_max, here the whole 8 × 8 target.
            const float unit[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
            for (unsigned i = 0; i < 6; i++)
                w.setVertex(i, unit[i][0], unit[i][1]);
            d->end(w);
            d->setShaderVector2("vertex_min", KuPoint{0, 0});
            d->setShaderVector2("vertex_max", KuPoint{8, 8});
        } else {
            d->writeVTIStruct(&vti, 1);
        }
        // The mask program samples a texture whose red is full and alpha zero. The others sample
        // opaque white, so the tint alone decides the colour.
        d->setTextureSampler("colorMap", r.type == 18 ? coverage : white);
        d->setShaderColor("color", tint);
        ASSERT_TRUE(drawFrameInto(target, KuColor{0, 0, 0, 1}, [&] { drawProjected(d); })) << r.type;
        Pixel got = pixelOf(target, 4, 4);
        EXPECT_TRUE(near(got, r.expected)) << "type " << r.type << ": " << describe(got);
        // All 64 pixels equal to the centre pixel shows the quad covers the target evenly.
        EXPECT_EQ(countPixels(target, got), 64) << "type " << r.type << " covers the target";
        KuRelease(d);
    }
    // Nothing any program did in the loop may report an engine error.
    EXPECT_TRUE(capturedErrors().empty());
    KuRelease(coverage);
    KuRelease(white);
    KuRelease(target);
}

// Traced: cyan vertex colours (0, 1, 1) times the default white tint give (0, 255, 255). With a
// magenta tint (1, 0, 1) the product is (0, 0, 1), so (0, 0, 255).
TEST_F(ShaderTest, DefaultTintIsWhiteAndVertexColoursMultiply) {
    KuGraphicsTexture* target = newTargetTexture(8, 8);
    auto* d = new KuGraphicsDrawable;
    d->initWithShader(colorShaderProgram->shader, kKuMeshIndexed);
    KuPoint vertices[4] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    KuPoint texcoords[4] = {};
    uint16_t indices[6] = {0, 1, 2, 3, 2, 1};
    KuColor colors[4] = {{0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}};
    VTIStruct vti{1, vertices, texcoords, indices, nullptr, colors};
    d->writeVTIStruct(&vti, 1);
    ASSERT_TRUE(drawFrameInto(target, KuColor{0, 0, 0, 1}, [&] { drawProjected(d); }));
    EXPECT_EQ(pixelOf(target, 4, 4), rgba(0, 255, 255, 255)) << "colour defaults to white";
    d->setShaderColor("color", KuColor{1, 0, 1, 1});
    ASSERT_TRUE(drawFrameInto(target, KuColor{0, 0, 0, 1}, [&] { drawProjected(d); }));
    EXPECT_EQ(pixelOf(target, 4, 4), rgba(0, 0, 255, 255));
    KuRelease(d);
    KuRelease(target);
}

TEST_F(ShaderTest, TextureMatrixDefaultsToIdentityAndMovesTheLookup) {
    KuGraphicsTexture* target = newTargetTexture(8, 8);
    auto* texture = new KuGraphicsTexture;
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};  // 2 × 1: red, green
    ASSERT_TRUE(texture->createWithRGBA8(texels, 2, 1, false));
    // With filtering off each lookup takes the nearest texel, so the two halves stay pure red and
    // pure green.
    texture->setFilter(false, false);
    KuGraphicsDrawable* d = newQuad(textureShaderProgram, 0, 0, 8, 8);
    d->setTextureSampler("colorMap", texture);
    ASSERT_TRUE(drawFrameInto(target, KuColor{0, 0, 0, 1}, [&] { drawProjected(d); }));
    // Pixel 1 samples u ≈ 0.19, in the red texel. Pixel 6 samples u ≈ 0.81, in the green one.
    EXPECT_EQ(pixelOf(target, 1, 4), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixelOf(target, 6, 4), rgba(0, 255, 0, 255));
    // u × 0.5 + 0.5: every lookup lands in the right texel.
    KuMatrix half = KuMatrixIdentity();
    half.m[0] = 0.5f;
    half.m[12] = 0.5f;
    d->setShaderMatrix("textureMatrix", half);
    ASSERT_TRUE(drawFrameInto(target, KuColor{0, 0, 0, 1}, [&] { drawProjected(d); }));
    EXPECT_EQ(countPixels(target, rgba(0, 255, 0, 255)), 64);
    KuRelease(d);
    KuRelease(texture);
    KuRelease(target);
}

TEST_F(ShaderTest, LightingProgramMixesShadowsAndMidtonesByTheLightMap) {
    // Ambient 0 and dynamic 1: the light is the light map. Shadows tinted black, midtones white.
    KuGraphicsTexture* target = newTargetTexture(8, 8);
    KuGraphicsTexture* scene = newSolidTexture(255, 128, 0, 255);
    struct Row {
        uint8_t light;
        Pixel expected;
    } rows[] = {{0, rgba(0, 0, 0, 255)}, {255, rgba(255, 128, 0, 255)}};
    for (const Row& r : rows) {
        KuGraphicsTexture* light = newSolidTexture(r.light, r.light, r.light, 255);
        auto* d = newQuad(postProcessLightingShaderProgram, 0, 0, 8, 8);
        d->setTextureSampler("colorMap", scene);
        d->setTextureSampler("lightMap", light);
        d->setShaderColor("ambientFactor", KuColor{0, 0, 0, 0});
        d->setShaderColor("dynamicFactor", KuColor{1, 1, 1, 1});
        d->setShaderColor("shadowColor", KuColor{0, 0, 0, 1});
        // The clear is blue, so a pixel the quad missed would show blue and fail the check.
        ASSERT_TRUE(drawFrameInto(target, KuColor{0, 0, 1, 1}, [&] { drawProjected(d); }));
        Pixel got = pixelOf(target, 4, 4);
        EXPECT_TRUE(near(got, r.expected)) << "light " << int(r.light) << ": " << describe(got);
        KuRelease(d);
        KuRelease(light);
    }
    KuRelease(scene);
    KuRelease(target);
}

TEST_F(ShaderTest, DistortionProgramOffsetsTheLookupByTheNormalMap) {
    // A flat normal map (0.5, 0.5) leaves the lookup in place; a tilted one moves it one texel.
    KuGraphicsTexture* target = newTargetTexture(8, 8);
    auto* scene = new KuGraphicsTexture;
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};  // 2 × 1: red, green
    ASSERT_TRUE(scene->createWithRGBA8(texels, 2, 1, false));
    scene->setFilter(false, false);
    struct Row {
        uint8_t normalX;
        float amount;
        Pixel leftHalf;
    } rows[] = {{127, 10, rgba(255, 0, 0, 255)}, {255, 0.5f, rgba(0, 255, 0, 255)}};
    for (const Row& r : rows) {
        KuGraphicsTexture* normals = newSolidTexture(r.normalX, 127, 0, 255);
        auto* d = newQuad(postProcessDistortionShaderProgram, 0, 0, 8, 8);
        d->setTextureSampler("colorMap", scene);
        d->setTextureSampler("normalMap", normals);
        d->setShaderVector2("screenPitch", KuPoint{1, 1});
        d->setShaderFloat("distortionAmount", r.amount);
        ASSERT_TRUE(drawFrameInto(target, KuColor{0, 0, 0, 1}, [&] { drawProjected(d); }));
        EXPECT_EQ(pixelOf(target, 1, 4), r.leftHalf) << "normal x " << int(r.normalX);
        KuRelease(d);
        KuRelease(normals);
    }
    KuRelease(scene);
    KuRelease(target);
}

TEST_F(ShaderTest, DefaultValuesOfEveryKind) {
    auto* texture = newSolidTexture(1, 2, 3, 4);
    KuGraphicsShader shader;
    const KuColor c{0.25f, 0.5f, 0.75f, 1};
    const KuPoint p{3, 4};
    KuMatrix m = KuMatrixIdentity();
    m.m[12] = 7;
    // Each default is given as a kind number, a name and a value, and 0 ends the list. This call
    // passes one default of each of six kinds.
    shader.setShader(KuShaderSource::SolidColorVertex, KuShaderSource::FillColorFragment, kKuBlendAdd, 1, "f",
                     2.5, 2, "c", &c, 3, "p", &p, 4, "m", &m, 5, "s", "$ViewProjectionMatrix", 6, "t",
                     texture, 0);
    RvDictionary* values = RvShaderGetDefaultValues(shader.shader);
    ASSERT_NE(values, nullptr);
    // Six defaults in, six entries out: one per name, none lost or duplicated.
    EXPECT_EQ(RvDictionaryGetCount(values), 6);
    auto floats = [&](const char* key) {
        return static_cast<const float*>(
            RvNumberGetBytes(dynamic_cast<RvNumber*>(RvDictionaryGetValue(values, key))));
    };
    EXPECT_EQ(floats("f")[0], 2.5f);
    EXPECT_EQ(floats("c")[2], 0.75f);
    EXPECT_EQ(floats("p")[1], 4.0f);
    // m[12] holds the translation of 7 set above, so the matrix is stored whole and in column
    // order.
    EXPECT_EQ(floats("m")[12], 7.0f);
    EXPECT_EQ(RvNumberGetEncoding(dynamic_cast<RvNumber*>(RvDictionaryGetValue(values, "m"))),
              kRvEncodingMat4);
    EXPECT_STREQ(dynamic_cast<RvString*>(RvDictionaryGetValue(values, "s"))->c_str(),
                 "$ViewProjectionMatrix");
    // The texture default is stored as the engine texture object inside the wrapper, compared by
    // pointer.
    EXPECT_EQ(RvDictionaryGetValue(values, "t"), static_cast<KuObject*>(texture->texture));
    EXPECT_EQ(RvShaderGetBlendMode(shader.shader), kKuBlendAdd);
    KuRelease(texture);
}

}  // namespace
