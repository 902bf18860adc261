// Drawing through the OpenGL back end on a real headless context, checked pixel by pixel.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "HalTestSupport.h"

namespace {

// Opaque black, the clear colour of most tests.
const KuColor kBlack{0, 0, 0, 1};

// The GLTest fixture supplies device and renderer and skips or fails when OpenGL is unavailable.
class DrawTest : public GLTest {};

TEST_F(DrawTest, ClearFillsTheWholeTextureTarget) {
    TextureTarget tt(device, 8, 6);
    // Multiples of 1/255 land exactly on byte values, so the comparison below can be exact.
    KuColor clear{51 / 255.0f, 1.0f, 204 / 255.0f, 1.0f};
    // Without a draw callback, the frame only clears.
    drawFrame(renderer, tt.target, clear, nullptr);
    // pixelAt comes first because it does the read-back. The two storedPixel calls then read the
    // CPU storage it refreshed, one at the far corner (7, 5) and one inside.
    for (Pixel p :
         {pixelAt(renderer, tt.texture, 0, 0), storedPixel(tt.texture, 7, 5), storedPixel(tt.texture, 3, 2)})
        EXPECT_EQ(p, rgba(51, 255, 204, 255)) << describe(p);
    EXPECT_EQ(RvTextureGetWidth(tt.texture), 8);
    EXPECT_EQ(RvTextureGetHeight(tt.texture), 6);
    EXPECT_EQ(glErrorOf(renderer), 0u);
}

TEST_F(DrawTest, ClearOfTheWindowTargetReachesTheDrawable) {
    // A render target without a texture stands for the window's drawable. Its 64 × 64 layout
    // matches the window the renderer was made with.
    RvRenderTarget* screen = RvNewRenderTarget(device);
    {
        // The write lock is scoped so that it is released before the renderer uses the target.
        RvResourceLock lock(screen, kRvLockWrite);
        RvRenderTargetSetLayout(screen, 64, 64, 1);
    }
    RvVideoBlank(renderer, screen, KuColor{0, 102 / 255.0f, 1, 1});
    ASSERT_TRUE(RvRendererRenderFrame(renderer));
    uint8_t pixel[4] = {};
    // Raw GL calls need the renderer's context current on this thread, so they are bracketed by
    // lock and unlock.
    RvOpenGLRendererLock(renderer);
    // Framebuffer 0 is the default framebuffer, that is, the window's drawable.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(10, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    RvOpenGLRendererUnlock(renderer);
    EXPECT_EQ(rgba(pixel[0], pixel[1], pixel[2], pixel[3]), rgba(0, 102, 255, 255));
    KuRelease(screen);
}

TEST_F(DrawTest, PresentingTheDrawableSwapsWithoutDisturbingTheContext) {
    RvRenderTarget* screen = RvNewRenderTarget(device);
    {
        RvResourceLock lock(screen, kRvLockWrite);
        RvRenderTargetSetLayout(screen, 64, 64, 1);
    }
    RvVideoBlank(renderer, screen, KuColor{1, 0, 0, 1});
    ASSERT_TRUE(RvRendererRenderFrame(renderer));
    // From another thread, as the presentation side does: the call takes the context itself. An SDL
    // thread, so that SDL frees what it keeps per thread (the current context) at its end.
    struct Calls {
        RvRenderer* renderer;
        // Written by the presenter thread and read only after SDL_WaitThread has joined it.
        bool presented, synced;
    } calls{renderer, false, false};
    SDL_Thread* presenter = SDL_CreateThread(
        [](void* data) -> int {
            auto* c = static_cast<Calls*>(data);
            c->presented = RvRendererPresentDrawable(c->renderer);
            c->synced = RvRendererSetVSync(c->renderer, true);
            return 0;
        },
        "presenter", &calls);
    ASSERT_NE(presenter, nullptr);
    // Joining before the checks makes the thread's writes to calls visible here.
    SDL_WaitThread(presenter, nullptr);
    EXPECT_TRUE(calls.presented);
    EXPECT_TRUE(calls.synced);
    EXPECT_EQ(glErrorOf(renderer), 0u);
    // The next frame still draws into the window's drawable.
    RvVideoBlank(renderer, screen, KuColor{0, 1, 0, 1});
    ASSERT_TRUE(RvRendererRenderFrame(renderer));
    uint8_t pixel[4] = {};
    RvOpenGLRendererLock(renderer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    RvOpenGLRendererUnlock(renderer);
    EXPECT_EQ(rgba(pixel[0], pixel[1], pixel[2], pixel[3]), rgba(0, 255, 0, 255));
    // Both calls must refuse a null renderer with false.
    EXPECT_FALSE(RvRendererPresentDrawable(nullptr));
    EXPECT_FALSE(RvRendererSetVSync(nullptr, true));
    KuRelease(screen);
}

TEST_F(DrawTest, ColouredTriangleCoversItsHalfOnly) {
    TextureTarget tt(device, 16, 16);
    RvShader* shader = newSolidShader(device, kRvBlendOpaque);
    // Lower-left half of the target: (0, 0), (16, 0), (0, 16).
    RvVertexBuffer* vb = RvNewVertexBuffer(device, 0);
    {
        RvResourceLock lock(vb, kRvLockWrite);
        // One stream of three vertices. The stream has no type yet.
        RvVertexBufferSetStreams(vb, 1, 3);
        auto* p = static_cast<float*>(RvVertexBufferGetMutableStreamDataPtr(vb, 0));
        ASSERT_EQ(p, nullptr) << "a stream without a type has no data size";
        // Typing the stream as two floats per vertex gives it storage, so the pointer becomes
        // non-null and holds 3 × 2 floats.
        RvVertexBufferSetStreamData(vb, 0, "position", kRvVertexPosition2f, nullptr);
        p = static_cast<float*>(RvVertexBufferGetMutableStreamDataPtr(vb, 0));
        ASSERT_NE(p, nullptr);
        float corners[6] = {0, 0, 16, 0, 0, 16};
        memcpy(p, corners, sizeof corners);
    }
    RvMesh* mesh = RvNewMesh(device, 4, vb, nullptr, shader);
    RvMeshInstance* instance = newInstance(mesh, KuColor{1, 0, 0, 1});
    // Each pixel is tested at its centre (x + 0.5, y + 0.5) and lies inside when x + y + 1 < 16.
    // For example, (12, 2) gives 15, which is red, while (9, 9) gives 19 and (15, 1) gives 17,
    // which stay black.
    drawFrame(renderer, tt.target, kBlack, [&] { RvRenderInstanceDraw(instance, renderer); });
    struct Row {
        int x, y;
        Pixel expected;
    } rows[] = {
        {1, 1, rgba(255, 0, 0, 255)}, {12, 2, rgba(255, 0, 0, 255)}, {2, 12, rgba(255, 0, 0, 255)},
        {14, 14, rgba(0, 0, 0, 255)}, {9, 9, rgba(0, 0, 0, 255)},    {15, 1, rgba(0, 0, 0, 255)},
    };
    // One read-back refreshes the texture's CPU copy for all the storedPixel checks below.
    RvRendererReadPixels(renderer, tt.texture);
    for (const Row& row : rows)
        EXPECT_EQ(storedPixel(tt.texture, row.x, row.y), row.expected) << "at " << row.x << ", " << row.y;
    EXPECT_EQ(glErrorOf(renderer), 0u);
    KuRelease(instance);
    KuRelease(mesh);
    KuRelease(vb);
    KuRelease(shader);
}

// A texture of `width` × `height` RGBA pixels given row by row from the top, sampled per `options`.
RvTexture* newPixelTexture(RvGraphicsDevice* device, int width, int height,
                           const std::vector<uint8_t>& pixels, uint32_t options,
                           int accessMode = kRvAccessDynamic) {
    RvTexture* texture = RvNewTexture(device, accessMode);
    RvBitmap bitmap;
    bitmap.pixelType = kRvPixelRGBA8;
    bitmap.width = width;
    bitmap.height = height;
    // Rows are tightly packed at 4 bytes per pixel.
    bitmap.bytesPerRow = width * 4;
    // The lock lasts until the function returns, covering both the layout and the pixels.
    RvResourceLock lock(texture, kRvLockWrite);
    // The layout must be set before pixels can be given for level 0.
    EXPECT_EQ(RvTextureSetLayoutFromBitmap(texture, bitmap, options), kRvTextureDone);
    EXPECT_EQ(RvTextureSetPixelsFromBitmap(texture, 0, bitmap, pixels.data()), kRvTextureDone);
    return texture;
}

void setTexture(RvMeshInstance* instance, const char* name, RvTexture* texture) {
    // Binds the texture to the named uniform of the instance's shader instance.
    RvShaderInstanceSetValue(RvMeshInstanceGetShaderInstance(instance), name, texture);
}

bool near(const Pixel& a, const Pixel& b, int tolerance) {
    // Every channel, alpha included, must lie within the tolerance.
    for (int i = 0; i < 4; i++)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

TEST_F(DrawTest, TexturedQuadSamplesNearestOrLinearAsItsOptionsSay) {
    // One red and one blue texel stretched over 8 × 4 pixels.
    std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 0, 255, 255};
    struct Row {
        const char* name;
        uint32_t options;
        Pixel expected[8];
        int tolerance;
    } rows[] = {
        {"nearest",
         0,
         {rgba(255, 0, 0, 255), rgba(255, 0, 0, 255), rgba(255, 0, 0, 255), rgba(255, 0, 0, 255),
          rgba(0, 0, 255, 255), rgba(0, 0, 255, 255), rgba(0, 0, 255, 255), rgba(0, 0, 255, 255)},
         0},
        // Pixel centres at u = (x + 0.5) / 8 meet texel centres at 0.25 and 0.75; the edges clamp.
        {"linear",
         kRvTextureLinearMin | kRvTextureLinearMag,
         {rgba(255, 0, 0, 255), rgba(255, 0, 0, 255), rgba(223, 0, 32, 255), rgba(159, 0, 96, 255),
          rgba(96, 0, 159, 255), rgba(32, 0, 223, 255), rgba(0, 0, 255, 255), rgba(0, 0, 255, 255)},
         2},
    };
    // Each mode gets fresh objects, so one row's sampler state cannot carry over to the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextureTarget tt(device, 8, 4);
        RvTexture* texture = newPixelTexture(device, 2, 1, texels, row.options);
        RvShader* shader = newTexturedShader(device, kRvBlendOpaque);
        RvMesh* mesh = newQuadMesh(device, shader, 0, 0, 8, 4);
        RvMeshInstance* instance = newInstance(mesh, KuColor{1, 1, 1, 1});
        setTexture(instance, "colorMap", texture);
        // For x = 2, u = 2.5 / 8 = 0.3125 lies 0.0625 past the red centre, so blue weighs 0.0625 /
        // 0.5 = 0.125, giving 223 red and 32 blue. x = 3 gives a weight of 0.375, so 159 and 96.
        drawFrame(renderer, tt.target, kBlack, [&] { RvRenderInstanceDraw(instance, renderer); });
        RvRendererReadPixels(renderer, tt.texture);
        for (int x = 0; x < 8; x++) {
            // The texture has a single row, so the bottom and top rows of the target must be the
            // same.
            for (int y : {0, 3}) {
                Pixel got = storedPixel(tt.texture, x, y);
                EXPECT_TRUE(near(got, row.expected[x], row.tolerance))
                    << "x " << x << " y " << y << ": " << describe(got) << " expected "
                    << describe(row.expected[x]);
            }
        }
        KuRelease(instance);
        KuRelease(mesh);
        KuRelease(shader);
        KuRelease(texture);
    }
    // One check after all modes is enough: GL errors stay pending until they are read.
    EXPECT_EQ(glErrorOf(renderer), 0u);
}

TEST_F(DrawTest, BlendModesCombineSourceAndDestinationByTheirEquations) {
    const float d[4] = {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f};  // cleared destination
    const float s[4] = {0.8f, 0.2f, 0.4f, 0.6f};                         // drawn colour
    // Mirrors the framebuffer's saturation: results outside 0..1 are stored as 0 or 1.
    auto clamp = [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
    struct Row {
        const char* name;
        int mode;
        float (*blend)(float s, float d, float sa);
    } rows[] = {
        {"Opaque", kRvBlendOpaque, [](float s, float, float) { return s; }},
        {"Alpha", kRvBlendAlpha, [](float s, float d, float sa) { return s * sa + d * (1 - sa); }},
        {"Add", kRvBlendAdd, [](float s, float d, float sa) { return s * sa + d; }},
        {"Multiply", kRvBlendMultiply, [](float s, float d, float) { return s * d; }},
        {"Subtract", kRvBlendSubtract, [](float s, float d, float sa) { return d - s * sa; }},
        {"PremultipliedAlpha", kRvBlendPremultipliedAlpha,
         [](float s, float d, float sa) { return s + d * (1 - sa); }},
        {"PremultipliedAdd", kRvBlendPremultipliedAdd, [](float s, float d, float) { return s + d; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextureTarget tt(device, 4, 4);
        RvShader* shader = newSolidShader(device, row.mode);
        RvMesh* mesh = newQuadMesh(device, shader, 0, 0, 4, 4);
        RvMeshInstance* instance = newInstance(mesh, KuColor{s[0], s[1], s[2], s[3]});
        // The clear colour is the destination each equation reads.
        drawFrame(renderer, tt.target, KuColor{d[0], d[1], d[2], d[3]},
                  [&] { RvRenderInstanceDraw(instance, renderer); });
        Pixel expected;
        for (int i = 0; i < 4; i++)
            expected[i] = static_cast<int>(std::lround(clamp(row.blend(s[i], d[i], s[3])) * 255));
        // The quad covers the whole 4 × 4 target, so any pixel shows the blend.
        Pixel got = pixelAt(renderer, tt.texture, 1, 2);
        EXPECT_TRUE(near(got, expected, 1)) << describe(got) << " expected " << describe(expected);
        KuRelease(instance);
        KuRelease(mesh);
        KuRelease(shader);
    }
}

TEST_F(DrawTest, ScissorKeepsDrawingInsideItsRectangle) {
    TextureTarget tt(device, 8, 8);
    RvShader* shader = newSolidShader(device, kRvBlendOpaque);
    RvMesh* mesh = newQuadMesh(device, shader, 0, 0, 8, 8);
    RvMeshInstance* instance = newInstance(mesh, KuColor{1, 0, 0, 1});
    drawFrame(renderer, tt.target, kBlack, [&] {
        // The rectangle is x, y, width, height with y from the bottom, as the check below shows: x
        // 2..5 and y 3..4 are the only pixels drawn.
        RvRendererSetScissor(renderer, true, RvRect{2, 3, 4, 2});
        RvRenderInstanceDraw(instance, renderer);
    });
    RvRendererReadPixels(renderer, tt.texture);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // The quad covers the whole target, so only the scissor decides where red appears.
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(storedPixel(tt.texture, x, y), inside ? rgba(255, 0, 0, 255) : rgba(0, 0, 0, 255))
                << x << ", " << y;
        }
    }
    KuRelease(instance);
    KuRelease(mesh);
    KuRelease(shader);
}

TEST_F(DrawTest, RenderedTextureIsSampledUprightByASecondPass) {
    TextureTarget first(device, 8, 8), second(device, 8, 8);
    RvShader* solid = newSolidShader(device, kRvBlendOpaque);
    RvShader* textured = newTexturedShader(device, kRvBlendOpaque);
    // Red over rows 0..3 of the first target. Its pass clears the rest green.
    RvMesh* bottomHalf = newQuadMesh(device, solid, 0, 0, 8, 4);
    // The layer's image box says where the image's top and bottom rows are in the texture.
    RvTexCoordBox box = RvTextureGetCoordsForImage(first.texture);
    EXPECT_TRUE(RvTextureGetFlipVertically(first.texture));
    RvMesh* whole = newQuadMesh(device, textured, 0, 0, 8, 8, box.u0, box.v1, box.u1, box.v0);
    RvMeshInstance* red = newInstance(bottomHalf, KuColor{1, 0, 0, 1});
    RvMeshInstance* copy = newInstance(whole, KuColor{1, 1, 1, 1});
    setTexture(copy, "colorMap", first.texture);

    // One frame holds both passes. The first renders into first.target, and only after it ends
    // does the second sample that texture.
    ASSERT_TRUE(RvRendererBeginFrame(renderer, second.target));
    ASSERT_TRUE(RvRendererBeginPass(renderer, first.target, kRvClearColor, KuColor{0, 1, 0, 1}, 0, 1));
    RvRendererSetCamera(renderer, first.target);
    RvRenderInstanceDraw(red, renderer);
    RvRendererEndPass(renderer);
    ASSERT_TRUE(RvRendererBeginPass(renderer, second.target, kRvClearColor, kBlack, 0, 1));
    RvRendererSetCamera(renderer, second.target);
    RvRenderInstanceDraw(copy, renderer);
    RvRendererEndPass(renderer);
    RvRendererEndFrame(renderer);
    ASSERT_TRUE(RvRendererRenderFrame(renderer));

    RvRendererReadPixels(renderer, second.texture);
    // Rows 0 and 3 red and rows 4 and 7 green at both edges show the copy upright; a flip would
    // swap them.
    for (int x : {0, 7}) {
        EXPECT_EQ(storedPixel(second.texture, x, 0), rgba(255, 0, 0, 255));
        EXPECT_EQ(storedPixel(second.texture, x, 3), rgba(255, 0, 0, 255));
        EXPECT_EQ(storedPixel(second.texture, x, 4), rgba(0, 255, 0, 255));
        EXPECT_EQ(storedPixel(second.texture, x, 7), rgba(0, 255, 0, 255));
    }
    EXPECT_EQ(glErrorOf(renderer), 0u);
    for (KuObject* o : std::initializer_list<KuObject*>{red, copy, bottomHalf, whole, solid, textured})
        KuRelease(o);
}

TEST_F(DrawTest, TextureEditedAfterFirstUseIsRebuiltOnceForTheNextFrame) {
    TextureTarget tt(device, 4, 4);
    std::vector<uint8_t> red(2 * 2 * 4), green(2 * 2 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
        green[i + 1] = 255;
        green[i + 3] = 255;
    }
    RvTexture* texture = newPixelTexture(device, 2, 2, red, 0);
    RvShader* shader = newTexturedShader(device, kRvBlendOpaque);
    RvMesh* mesh = newQuadMesh(device, shader, 0, 0, 4, 4);
    RvMeshInstance* instance = newInstance(mesh, KuColor{1, 1, 1, 1});
    setTexture(instance, "colorMap", texture);
    auto frame = [&] {
        drawFrame(renderer, tt.target, kBlack, [&] { RvRenderInstanceDraw(instance, renderer); });
    };

    // The first use builds the texture once.
    frame();
    EXPECT_EQ(pixelAt(renderer, tt.texture, 2, 2), rgba(255, 0, 0, 255));
    EXPECT_EQ(RvGraphicsResourceGetBuildCount(texture), 1u);
    frame();
    EXPECT_EQ(RvGraphicsResourceGetBuildCount(texture), 1u) << "an unchanged texture is not rebuilt";

    {
        RvResourceLock lock(texture, kRvLockWrite);
        // The bytes-per-row field is 8, two pixels of 4 bytes.
        RvBitmap bitmap{kRvPixelRGBA8, 2, 2, 8, false, false};
        ASSERT_EQ(RvTextureSetPixelsFromBitmap(texture, 0, bitmap, green.data()), kRvTextureDone);
    }
    // Editing under the write lock marks the texture for one rebuild, which happens in this frame.
    frame();
    EXPECT_EQ(pixelAt(renderer, tt.texture, 2, 2), rgba(0, 255, 0, 255));
    EXPECT_EQ(RvGraphicsResourceGetBuildCount(texture), 2u);
    frame();
    // Later frames with no edit leave the count at 2.
    frame();
    EXPECT_EQ(RvGraphicsResourceGetBuildCount(texture), 2u);
    EXPECT_EQ(pixelAt(renderer, tt.texture, 0, 0), rgba(0, 255, 0, 255));
    KuRelease(instance);
    KuRelease(mesh);
    KuRelease(shader);
    KuRelease(texture);
}

TEST_F(DrawTest, InvalidatedResourcesAreAllRebuiltAndStillDraw) {
    TextureTarget tt(device, 4, 4);
    std::vector<uint8_t> blue = {0, 0, 255, 255};
    RvTexture* texture = newPixelTexture(device, 1, 1, blue, 0);
    RvShader* shader = newTexturedShader(device, kRvBlendOpaque);
    RvMesh* strip = newQuadMesh(device, shader, 0, 0, 4, 4);
    // The same quad drawn as indexed triangles.
    RvIndexBuffer* ib = RvNewIndexBuffer(device, kRvAccessDynamic);
    {
        RvResourceLock lock(ib, kRvLockWrite);
        // Triangles (0, 1, 2) and (2, 1, 3) cover the same quad as the 4-vertex strip.
        uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        RvData* data = RvNewData(indices, sizeof indices);
        RvIndexBufferSetData(ib, kRvIndex16, 0, data);
        // The test drops its own reference as soon as the data has been handed to the buffer.
        KuRelease(data);
    }
    // The indexed mesh shares the strip mesh's vertex buffer, so both meshes count on the same
    // resource.
    RvMesh* mesh = RvNewMesh(device, 4, RvMeshGetVertexBuffer(strip), ib, shader);
    RvMeshInstance* instance = newInstance(mesh, KuColor{1, 1, 1, 1});
    setTexture(instance, "colorMap", texture);
    auto frame = [&] {
        drawFrame(renderer, tt.target, kBlack, [&] { RvRenderInstanceDraw(instance, renderer); });
    };
    frame();
    ASSERT_EQ(pixelAt(renderer, tt.texture, 3, 3), rgba(0, 0, 255, 255));

    RvGraphicsResource* resources[] = {texture, shader, RvMeshGetVertexBuffer(mesh), ib, tt.target};
    const char* names[] = {"texture", "shader", "vertex buffer", "index buffer", "target"};
    uint32_t before[5];
    // Counts are taken after the first frame, when every resource has been built.
    for (int i = 0; i < 5; i++)
        before[i] = RvGraphicsResourceGetBuildCount(resources[i]);
    uint32_t shaderBuild = RvShaderGetBuildNumber(shader);
    // A frame with nothing changed must rebuild nothing.
    frame();
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(RvGraphicsResourceGetBuildCount(resources[i]), before[i]) << names[i];

    // Invalidation must cost each of the five resources exactly one rebuild in the next frame. The
    // shader also gets a new build number.
    RvGraphicsDeviceInvalidateResources(device);
    frame();
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(RvGraphicsResourceGetBuildCount(resources[i]), before[i] + 1) << names[i];
    EXPECT_NE(RvShaderGetBuildNumber(shader), shaderBuild);
    EXPECT_EQ(pixelAt(renderer, tt.texture, 3, 3), rgba(0, 0, 255, 255));
    // Opposite corners both blue show the whole indexed quad drew after the rebuild.
    EXPECT_EQ(pixelAt(renderer, tt.texture, 0, 0), rgba(0, 0, 255, 255));
    EXPECT_EQ(glErrorOf(renderer), 0u);
    for (KuObject* o : std::initializer_list<KuObject*>{instance, mesh, ib, strip, shader, texture})
        KuRelease(o);
}

// A mesh keeps the vertex array it was bound with only while its buffer and the renderer's
// caches stay as they were; a frame meeting several new meshes builds them all before drawing.
TEST_F(DrawTest, MeshesFollowTheirBuffersAcrossFramesAndCacheInvalidation) {
    TextureTarget tt(device, 8, 8);
    RvShader* shader = newSolidShader(device, kRvBlendOpaque);
    RvMesh* mesh = newQuadMesh(device, shader, 0, 0, 4, 8);  // the left half
    RvMeshInstance* instance = newInstance(mesh, KuColor{1, 0, 0, 1});
    RvVertexBuffer* vb = RvMeshGetVertexBuffer(mesh);
    // The layout is remade only when the vertex count changes; otherwise the data is rewritten in
    // place under the same layout.
    auto setPositions = [&](int vertices, std::vector<float> corners) {
        RvResourceLock lock(vb, kRvLockWrite);
        if (RvVertexBufferGetVertexCount(vb) != vertices) {
            RvVertexBufferSetStreams(vb, 1, vertices);
            RvVertexBufferSetStreamData(vb, 0, "position", kRvVertexPosition2f, nullptr);
        }
        memcpy(RvVertexBufferGetMutableStreamDataPtr(vb, 0), corners.data(), corners.size() * sizeof(float));
    };
    const Pixel red = rgba(255, 0, 0, 255), black = rgba(0, 0, 0, 255);
    struct Row {
        const char* name;
        std::function<void()> change;
        Pixel left, right;
    } rows[] = {
        {"first frame", [] {}, red, black},
        {"unchanged", [] {}, red, black},
        {"data rewritten in place",
         [&] {
             // The same four vertices moved over to the right half.
             setPositions(4, {4, 0, 8, 0, 4, 8, 8, 8});
         },
         black, red},
        {"layout remade (one triangle over the whole target)",
         [&] {
             // The 16-point triangle covers the whole 8 × 8 target. At (6, 6) the centre sum is
             // 13, still under 16.
             setPositions(3, {0, 0, 16, 0, 0, 16});
         },
         red, red},
        {"renderer caches invalidated", [&] { RvRendererInvalidateCaches(renderer); }, red, red},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        drawFrame(renderer, tt.target, kBlack, [&] { RvRenderInstanceDraw(instance, renderer); });
        RvRendererReadPixels(renderer, tt.texture);
        // Rows 1 and 6 at x = 1 and x = 6 sample both halves low and high.
        for (int y : {1, 6}) {
            EXPECT_EQ(storedPixel(tt.texture, 1, y), row.left) << "left at y " << y;
            EXPECT_EQ(storedPixel(tt.texture, 6, y), row.right) << "right at y " << y;
        }
        EXPECT_EQ(glErrorOf(renderer), 0u);
    }

    // Two meshes the renderer has not met, drawn over the known one in one frame.
    RvMesh* left = newQuadMesh(device, shader, 0, 0, 4, 8);
    RvMesh* right = newQuadMesh(device, shader, 4, 0, 8, 8);
    RvMeshInstance* green = newInstance(left, KuColor{0, 1, 0, 1});
    RvMeshInstance* blue = newInstance(right, KuColor{0, 0, 1, 1});
    // The red instance now covers everything and is drawn first. The opaque green and blue halves
    // then overwrite it, so each new mesh must be built before its draw.
    drawFrame(renderer, tt.target, kBlack, [&] {
        for (RvMeshInstance* i : {instance, green, blue})
            RvRenderInstanceDraw(i, renderer);
    });
    EXPECT_EQ(pixelAt(renderer, tt.texture, 1, 3), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixelAt(renderer, tt.texture, 6, 3), rgba(0, 0, 255, 255));
    EXPECT_EQ(glErrorOf(renderer), 0u);
    for (KuObject* o : std::initializer_list<KuObject*>{green, blue, left, right, instance, mesh, shader})
        KuRelease(o);
}

}  // namespace
