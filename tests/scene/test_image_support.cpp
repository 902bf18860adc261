/*
 * Supports the picture tests. graphicsReady brings up one hidden SDL OpenGL window and the shared
 * graphics object at most once per process. PictureTest's SetUp and TearDown save and restore the
 * image defaults, device scale and resource paths around each test. The free helpers build a
 * pattern atlas, draw one frame into a texture target with drawInto, and read it back with
 * targetPixels or targetPixel. drawInto needs graphicsReady to have returned true first, because
 * it takes the renderer from the shared graphics object.
 */
#include "test_image_support.h"

#include <SDL.h>

#include <cstdio>
#include <fstream>

#include "KuLayout.h"
#include "KuPackfileManager.h"
#include "KuSpriteSheet.h"
#include "KuTextureManager.h"
#include "RvImageCodec.h"
#include "RvMath.h"

namespace {

// >>the window

SDL_Window* window = nullptr;
// Set on the first call of graphicsReady, so a failed start is never retried; ready then holds
// that outcome for every later call.
bool attempted = false;
bool ready = false;

// The window, context and programs stay up until the process ends: tearing the context down
// makes the driver drop the last pointers to a few blocks of its own (reported as leaks), while
// left standing they stay reachable. What the tests made themselves is released here.
class PictureEnvironment : public ::testing::Environment {
public:
    // Runs once after the whole run and releases the caches the tests filled, leaving the window
    // and context standing as described above.
    void TearDown() override {
        KuSpriteSheet::releaseCache();
        textureManager.releaseAllTextures();
        KuAutoreleasePool::drainCurrentPool();
    }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PictureEnvironment);

}  // namespace

bool PictureTest::graphicsReady() {
    if (attempted) return ready;
    attempted = true;
    // When another suite has already made the device and the texture program, nothing is created
    // here and no window is made.
    if (KuSharedRvDevice() && textureShaderProgram) return ready = true;  // someone else made them
    // Each early failure returns false with ready still false, and since attempted is already set,
    // every later call returns false at once.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    KuGraphics::PrepareWindowAttributes();
    // A 64 x 48 hidden window is enough, because drawInto renders into texture targets, never to
    // the window.
    window = SDL_CreateWindow("picture tests", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 48,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    if (!KuGraphics::Initialize("opengl", 0, window, kKuGraphicsSynchronousSurface)) return false;
    KuCreateBuiltInShaders();
    KuGraphics::SharedObject()->renderer->setSynchronousPresentation(true);
    return ready = true;
}

void PictureTest::SetUp() {
    KuPoolTest::SetUp();
    // savedProps is put back in TearDown, so pixel snap and nearest filtering hold only within one
    // test.
    savedProps = defaultImageProps;
    defaultImageProps.pixelSnap = true;
    defaultImageProps.linearMinFilter = false;
    defaultImageProps.linearMagFilter = false;
    KuSetDeviceScale(1);
    // The paths are cleared first, so the test's temporary folder is the only resource path while
    // the test runs.
    KuClearResourcePaths();
    KuAddResourcePath(folder.path().c_str());
}

void PictureTest::TearDown() {
    KuSpriteSheet::releaseCache();
    KuAutoreleasePool::drainCurrentPool();
    textureManager.releaseAllTextures();
    // GPU objects of what was just released are deleted when the next frame executes.
    if (ready) KuGraphics::SharedObject()->renderer->videoBlank(KuColor{0, 0, 0, 0});
    defaultImageProps = savedProps;
    KuSetDeviceScale(1);
    KuClearResourcePaths();
    KuPoolTest::TearDown();
}

bool PictureTest::writePNG(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> file;
    std::string error;
    // The stride is width * 4 with four channels, which matches the tightly packed RGBA rows of
    // patternAtlas; when encoding fails nothing is written.
    if (!RvImageEncodePNG(rgba.data(), width, height, width * 4, 4, &file, &error)) return false;
    // The encoded bytes are copied into a std::string because the folder's write takes text.
    folder.write(name, std::string(file.begin(), file.end()));
    return true;
}

// >>pixels

std::string describePixel(const Pixel& p) {
    char text[64];
    // 64 bytes hold four ints of up to eleven characters each, plus the brackets, separators and
    // terminator.
    snprintf(text, sizeof text, "(%d, %d, %d, %d)", p[0], p[1], p[2], p[3]);
    return text;
}

Pixel patternPixel(int x, int y) {
    // Each channel wraps at 256: (70, 3) gives (280 & 255 = 24, 12, 91, 255).
    return {(x * 4) & 255, (y * 4) & 255, (x + 7 * y) & 255, 255};
}

std::vector<uint8_t> patternAtlas(int width, int height) {
    // The size is computed in size_t so that width * height * 4 cannot overflow int.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const Pixel p = patternPixel(x, y);
            for (int c = 0; c < 4; c++)
                rgba[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<uint8_t>(p[c]);
        }
    return rgba;
}

KuGraphicsTexture* newTarget(int width, int height) {
    auto* texture = new KuGraphicsTexture;
    texture->initWithSize(KuPoint{static_cast<float>(width), static_cast<float>(height)}, true, true);
    return texture;
}

bool drawInto(KuGraphicsTexture* target, float pointsToPixels, const std::function<void()>& draw) {
    KuGraphicsRenderer* r = KuGraphics::SharedObject()->renderer;
    // recorded stays false when beginFrame fails, so a skipped frame counts as failure even if
    // runSyncedToDisplay ran the block.
    bool recorded = false;
    const KuColor clear{0, 0, 0, 0};
    bool ran = r->runSyncedToDisplay([&] {
        if (!r->beginFrame()) return;
        if (r->beginPass(target, &clear, nullptr, nullptr)) {
            const KuPoint size = r->getRenderTargetSize();
            // The projection spans the target in points: a 64-pixel-wide target at pointsToPixels
            // 2 covers x from 0 to 32, so one point fills two pixels.
            RvMatrix4 o = RvMatrix4Ortho(0, size.x / pointsToPixels, 0, size.y / pointsToPixels, -1, 1);
            // The matrix is copied into projectionMatrix before draw is called.
            for (int i = 0; i < 16; i++)
                projectionMatrix.m[i] = o.m[i];
            // The matrix stack is reset so that transforms pushed during an earlier frame do not
            // carry into this one.
            KuMatrixStackReset();
            if (draw) draw();
            r->endPass();
        }
        // endFrame runs even when beginPass failed, so every begun frame is closed.
        r->endFrame();
        recorded = true;
    });
    // Pixels are read back only after a recorded frame, so targetPixels then sees what this frame
    // drew.
    if (ran && recorded) target->readPixelsFromGPU();
    return ran && recorded;
}

std::vector<Pixel> targetPixels(KuGraphicsTexture* target, int* width, int* height) {
    KuGraphicsTexture::PixelFormat format;
    unsigned w = 0, h = 0;
    auto* pixels = static_cast<const uint8_t*>(target->lockPixels(&format, &w, &h, false));
    std::vector<Pixel> out;
    // Any format other than RGBA8, or a null lock, yields an empty vector, though width and height
    // are still reported.
    if (pixels && format == KuGraphicsTexture::kPixelFormatRGBA8) {
        out.resize(static_cast<size_t>(w) * h);
        for (unsigned y = 0; y < h; y++)
            for (unsigned x = 0; x < w; x++) {
                // The read-back stores the top row first.
                const uint8_t* at = pixels + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
                // The rows are flipped so that row 0 of out is the bottom row: with h = 4, out row
                // 0 comes from stored row 3.
                out[static_cast<size_t>(y) * w + x] = {at[0], at[1], at[2], at[3]};
            }
    }
    // The target is unlocked even when the lock returned no pixels.
    target->unlockPixels();
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return out;
}

Pixel targetPixel(KuGraphicsTexture* target, int x, int y) {
    int w = 0, h = 0;
    std::vector<Pixel> all = targetPixels(target, &w, &h);
    // all.empty() covers a non-RGBA8 read-back whose size was still reported; -1 lies outside
    // every real channel value, so it never equals a drawn pixel.
    if (x < 0 || y < 0 || x >= w || y >= h || all.empty()) return {-1, -1, -1, -1};
    return all[static_cast<size_t>(y) * w + x];
}
