/*
 * Sets up the graphics tests once per test binary. A global test environment installs a hooks
 * object that captures log warnings and errors and counts frame-delta resets and rendering
 * failures. It then tries to open a hidden OpenGL window through SDL, initialise the graphics
 * layer on it and build the built-in shaders; the ready flag records whether every step worked.
 * FacadeTest checks ready before each test, resets the matrix state and the captured reports, and
 * afterwards fails the test if any error was logged. The remaining helpers draw one frame into a
 * target texture, read pixels back and count them, and build textured quads.
 */
#include "GraphicsTestSupport.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "RvMath.h"

// >>captured reports

class GraphicsHooks : public KuLogCapture, public KuGraphicsAppHooks {
public:
    void resetFrameDelta() override { resets++; }
    void appRenderingFailure() override { failures++; }

    std::atomic<int> resets{0};
    std::atomic<int> failures{0};
};

namespace {
std::unique_ptr<GraphicsHooks> hooks;  // from the start of the binary's tests to their end
}

GraphicsHooks& graphicsHooks() {
    // Dereferences the hooks without a check, so this works only between the environment's SetUp
    // and TearDown, while hooks is set.
    return *hooks;
}

std::vector<std::string> capturedWarnings() {
    return graphicsHooks().warnings();
}

std::vector<std::string> capturedErrors() {
    return graphicsHooks().errors();
}

// Clears the captured log lines and also zeroes both counters, so every count starts from 0 for
// the next test.
void clearCaptured() {
    GraphicsHooks& h = graphicsHooks();
    h.clear();
    h.resets = 0;
    h.failures = 0;
}

int renderingFailures() {
    return graphicsHooks().failures;
}
int frameDeltaResets() {
    return graphicsHooks().resets;
}

// >>the window

namespace {
SDL_Window* window = nullptr;
bool ready = false;

class FacadeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The hooks are installed before SDL and the graphics layer start, so reports made during
        // initialisation are captured too.
        hooks = std::make_unique<GraphicsHooks>();
        KuGraphics::SetAppHooks(hooks.get());
        // Each failed step returns early and leaves ready false, so every FacadeTest sees the
        // missing OpenGL setup rather than a half-built one.
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        KuGraphics::PrepareWindowAttributes();
        window = SDL_CreateWindow("facade tests", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return;
        ready = KuGraphics::Initialize("opengl", 0, window, kKuGraphicsSynchronousSurface);
        if (!ready) return;
        KuCreateBuiltInShaders();
    }

    void TearDown() override {
        KuDestroyBuiltInShaders();
        KuGraphics::Terminate();
        // The window and SDL stay until exit: destroying the last OpenGL window unloads the driver,
        // whose per-process blocks the leak checker then reports from an unknown module.
        KuGraphics::SetAppHooks(nullptr);
        hooks.reset();
        KuAutoreleasePool::drainCurrentPool();
    }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new FacadeEnvironment);
}  // namespace

void FacadeTest::SetUp() {
    KuPoolTest::SetUp();
    if (!ready) TANSY_WITHOUT_OPENGL();
    // The renderer is set to present synchronously, and the matrix stack and projection are reset
    // to identity, so no test inherits drawing state from the one before it.
    renderer = KuGraphics::SharedObject()->renderer;
    renderer->setSynchronousPresentation(true);
    matrixStackDepth = 0;
    matrixStack[0] = KuMatrixIdentity();
    projectionMatrix = KuMatrixIdentity();
    clearCaptured();
}

void FacadeTest::TearDown() {
    if (ready) {
        std::vector<std::string> errors = capturedErrors();
        // Any error logged during a test fails it, and the first one is shown. This runs only when
        // the window and renderer were set up.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    KuPoolTest::TearDown();
}

// >>pixels

Pixel rgba(int r, int g, int b, int a) {
    return {r, g, b, a};
}

std::string describe(const Pixel& p) {
    char text[64];
    snprintf(text, sizeof text, "(%d, %d, %d, %d)", p[0], p[1], p[2], p[3]);
    return text;
}

// Two pixels are near when every channel, alpha included, differs by at most tolerance; for
// example, (250,0,0,255) is near (255,0,0,255) for any tolerance of 5 or more.
bool near(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 0; i < 4; i++)
        if (std::abs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]) > tolerance) return false;
    return true;
}

KuGraphicsTexture* newTargetTexture(int width, int height) {
    auto* texture = new KuGraphicsTexture;
    texture->initWithSize(KuPoint{static_cast<float>(width), static_cast<float>(height)}, true, true);
    return texture;
}

KuMatrix orthoMatrix(float width, float height) {
    // Copies the 16 values one by one, so the matrix maps x from 0 to width and y from 0 to
    // height, with y rising upward.
    RvMatrix4 o = RvMatrix4Ortho(0, width, 0, height, -1, 1);
    KuMatrix m;
    for (int i = 0; i < 16; i++)
        m.m[i] = o.m[i];
    return m;
}

// Runs one whole frame inside runSyncedToDisplay: beginFrame, a pass on target cleared to clear,
// draw with a pixel-sized orthographic projection, endPass, endFrame. The result is true only if
// the closure ran and reached the end of the frame. A failed beginPass still counts as recorded,
// but skips draw. Pixels are read back only on success and only when a target is given.
bool drawFrameInto(KuGraphicsTexture* target, const KuColor& clear, const std::function<void()>& draw) {
    KuGraphicsRenderer* r = KuGraphics::SharedObject()->renderer;
    bool recorded = false;
    bool ran = r->runSyncedToDisplay([&] {
        if (!r->beginFrame()) return;
        if (r->beginPass(target, &clear, nullptr, nullptr)) {
            KuPoint size = r->getRenderTargetSize();
            projectionMatrix = orthoMatrix(size.x, size.y);
            if (draw) draw();
            r->endPass();
        }
        r->endFrame();
        recorded = true;
    });
    if (ran && recorded && target) target->readPixelsFromGPU();
    return ran && recorded;
}

Pixel pixelOf(KuGraphicsTexture* texture, int x, int y) {
    KuGraphicsTexture::PixelFormat format;
    unsigned w = 0, h = 0;
    auto* pixels = static_cast<const uint8_t*>(texture->lockPixels(&format, &w, &h, false));
    // (-1,-1,-1,-1) comes back for coordinates outside the texture or any format other than RGBA8,
    // so a caller can tell it from a real pixel.
    Pixel p{-1, -1, -1, -1};
    if (pixels && format == KuGraphicsTexture::kPixelFormatRGBA8 && x >= 0 && y >= 0 &&
        static_cast<unsigned>(x) < w && static_cast<unsigned>(y) < h) {
        // The read-back stores the top row first.
        const uint8_t* at =
            pixels + (static_cast<size_t>(h - 1 - static_cast<unsigned>(y)) * w + static_cast<size_t>(x)) * 4;
        p = {at[0], at[1], at[2], at[3]};
    }
    texture->unlockPixels();
    return p;
}

int countPixels(KuGraphicsTexture* texture, const Pixel& colour) {
    int count = 0;
    // Each pixel is fetched through pixelOf, so the texture is locked and unlocked once per pixel,
    // and colours match within near's default tolerance.
    for (int y = 0; y < texture->storageHeight(); y++)
        for (int x = 0; x < texture->storageWidth(); x++)
            if (near(pixelOf(texture, x, y), colour)) count++;
    return count;
}

KuGraphicsDrawable* newQuad(KuShader* shader, float x0, float y0, float x1, float y1, int flags) {
    auto* d = new KuGraphicsDrawable;
    d->initWithShader(shader->shader, flags);
    // The corners run bottom-left, bottom-right, top-left, top-right, and the texture coordinates
    // follow the same order, so (0,0) lands on (x0,y0) and (1,1) on (x1,y1).
    _Quad2f position{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
    _Quad2f coords{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    d->writeQuads(&position, &coords, 1, nullptr, 0);
    return d;
}

void drawProjected(KuGraphicsDrawable* drawable) {
    // Uses the matrix on top of the projection stack, so the quad's coordinates pass through
    // whatever projection drawFrameInto or the test last set.
    drawable->setShaderMatrix("modelViewProj", *KuProjectTopMatrix());
    drawable->update();
    drawable->draw();
}
