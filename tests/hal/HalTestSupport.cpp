/*
 * Supports the OpenGL HAL tests. Engine warnings and errors are captured into one locked list
 * while a CapturedReports is alive. glWorld builds, once per process, a hidden SDL window with a
 * graphics device, renderer and context, and a global test environment releases them after the
 * last test. GLTest fixtures take the device and renderer from that world, or skip without OpenGL.
 * Drawing helpers build texture render targets, flat and textured shaders, quad meshes and
 * instances, run one frame through the renderer with drawFrame, and then read a pixel back with
 * pixelAt.
 */
#include "HalTestSupport.h"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <link.h>

#include <algorithm>
#include <cstdio>

// >>reports

namespace {
// Every access to reports, from the capture callback or from a reader, takes this lock.
std::mutex reportMutex;
std::vector<std::string> reports;

void capture(const char* text) {
    std::lock_guard<std::mutex> lock(reportMutex);
    reports.emplace_back(text);
}
}  // namespace

// The previous callbacks are saved so the destructor can restore them. The list is shared by every
// instance, and construction empties it so each capture starts fresh.
CapturedReports::CapturedReports() : previous(RvGetLogCallbacks()) {
    clear();
    RvLogCallbacks callbacks;
    callbacks.warning = capture;
    callbacks.error = capture;
    RvSetLogCallbacks(&callbacks);
}

CapturedReports::~CapturedReports() {
    RvSetLogCallbacks(&previous);
}

std::vector<std::string> CapturedReports::all() const {
    std::lock_guard<std::mutex> lock(reportMutex);
    return reports;
}

// True when any captured report contains the fragment as a substring.
bool CapturedReports::contains(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(reportMutex);
    for (const std::string& r : reports)
        if (r.find(fragment) != std::string::npos) return true;
    return false;
}

void CapturedReports::clear() {
    std::lock_guard<std::mutex> lock(reportMutex);
    reports.clear();
}

// >>world

namespace {
class GLEnvironment : public ::testing::Environment {
public:
    // Runs once after all tests. The renderer is released before the device it was made from.
    void TearDown() override {
        GLWorld& w = glWorld();
        KuRelease(w.renderer);
        KuRelease(w.device);
        if (w.window) SDL_DestroyWindow(w.window);
        // The world is emptied, but glWorld's tried flag stays set, so a later call returns this
        // empty world instead of building a new one.
        w = GLWorld{};
        // SDL stays initialised: quitting unloads the GL driver, whose own process-lifetime
        // allocations would then be reported as leaks of an unknown module.
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment);
}  // namespace

// The GL loader unloads its driver libraries at exit, before the leak checker runs: their own
// process-lifetime allocations would then belong to unknown modules, and their thread-local blocks
// to nothing. Every library loaded so far is made undeletable.
static int pinLibrary(struct dl_phdr_info* info, size_t, void*) {
    // The main program's entry has an empty name and is skipped. RTLD_NOLOAD only reopens
    // libraries already loaded, and RTLD_NODELETE keeps them in memory. Returning 0 continues the
    // iteration.
    if (info->dlpi_name && info->dlpi_name[0])
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

static void pinLoadedLibraries() {
    dl_iterate_phdr(pinLibrary, nullptr);
}

GLWorld& glWorld() {
    // Built on the first call only. tried is set before any step, so a failed step is never
    // retried and each later call returns the partly filled world, with null in the fields that
    // were not made.
    static GLWorld world;
    static bool tried = false;
    if (tried) return world;
    tried = true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return world;
    world.device = RvNewOpenGLGraphicsDevice();
    if (!world.device) return world;
    RvOpenGLPixelFormat format;
    std::string error;
    if (!RvOpenGLRendererCreatePixelFormat(world.device, 1, 3, 5, 0, &format, &error)) return world;
    RvOpenGLPixelFormatApply(format);
    world.window = SDL_CreateWindow("hal tests", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    world.renderer = RvNewRenderer(world.device, kRvOpenGLRendererOptions, nullptr);
    // Pinned only after the device and renderer have pulled in the driver libraries.
    pinLoadedLibraries();
    // A failed context is only printed: device and renderer stay set, so GLTest does not skip, and
    // later GL calls show the failure.
    if (world.renderer && world.window &&
        !RvOpenGLRendererCreateOpenGLContext(world.renderer, format, world.window, &error)) {
        fprintf(stderr, "window context: %s\n", error.c_str());
    }
    return world;
}

void GLTest::SetUp() {
    KuPoolTest::SetUp();
    GLWorld& w = glWorld();
    // A missing device or renderer means there is no OpenGL for this run.
    if (!w.device || !w.renderer) TANSY_WITHOUT_OPENGL();
    device = w.device;
    renderer = w.renderer;
}

// >>drawing

TextureTarget::TextureTarget(RvGraphicsDevice* device, int width, int height) {
    // The texture becomes the target's colour buffer, so a frame drawn into the target lands in
    // the texture. The write lock covers the layout and format setup until the constructor ends.
    texture = RvNewTexture(device, kRvAccessDynamic);
    target = RvNewRenderTarget(device);
    RvResourceLock lock(target, kRvLockWrite);
    RvRenderTargetSetLayout(target, width, height, 1);
    RvRenderTargetSetColorFormat(target, kRvBufferFormatRGBA8, texture);
}

TextureTarget::~TextureTarget() {
    // The target is released before the texture it draws into.
    KuRelease(target);
    KuRelease(texture);
}

RvShader* newShader(RvGraphicsDevice* device, const char* vertex, const char* fragment, int blendMode) {
    // The caller owns the returned shader. The write lock is held while the sources and blend mode
    // are set and ends when the function returns.
    RvShader* s = RvNewShader(device);
    RvResourceLock lock(s, kRvLockWrite);
    RvShaderSetVertexShaderSource(s, vertex);
    RvShaderSetFragmentShaderSource(s, fragment);
    RvShaderSetBlendMode(s, blendMode);
    return s;
}

// Only position.xy is used: z is forced to 0 and w to 1, so the meshes are flat.
static const char* kSolidVertex = R"(
in vec4 position;
uniform mat4 modelViewProj;
void main() { gl_Position = modelViewProj * vec4(position.xy, 0.0, 1.0); }
)";

static const char* kSolidFragment = R"(
uniform vec4 color;
out vec4 fragColor;
void main() { fragColor = color; }
)";

static const char* kTexturedVertex = R"(
in vec4 position;
in vec2 texcoord;
uniform mat4 modelViewProj;
out vec2 varyingTexcoord;
void main() {
    gl_Position = modelViewProj * vec4(position.xy, 0.0, 1.0);
    varyingTexcoord = texcoord;
}
)";

static const char* kTexturedFragment = R"(
uniform vec4 color;
uniform sampler2D colorMap;
in vec2 varyingTexcoord;
out vec4 fragColor;
void main() { fragColor = color * texture(colorMap, varyingTexcoord); }
)";

RvShader* newSolidShader(RvGraphicsDevice* device, int blendMode) {
    return newShader(device, kSolidVertex, kSolidFragment, blendMode);
}

RvShader* newTexturedShader(RvGraphicsDevice* device, int blendMode) {
    return newShader(device, kTexturedVertex, kTexturedFragment, blendMode);
}

RvMesh* newQuadMesh(RvGraphicsDevice* device, RvShader* shader, float x0, float y0, float x1, float y1,
                    float u0, float v0, float u1, float v1) {
    // Two streams of four vertices each: positions and texture coordinates, in the order (x0, y0),
    // (x1, y0), (x0, y1), (x1, y1).
    RvVertexBuffer* vb = RvNewVertexBuffer(device, kRvAccessDynamic);
    {
        RvResourceLock lock(vb, kRvLockWrite);
        RvVertexBufferSetStreams(vb, 2, 4);
        float positions[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        float texcoords[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
        RvData* p = RvNewData(positions, sizeof positions);
        RvData* t = RvNewData(texcoords, sizeof texcoords);
        RvVertexBufferSetStreamData(vb, 0, "position", kRvVertexPosition2f, p);
        RvVertexBufferSetStreamData(vb, 1, "texcoord", kRvVertexTexCoord2f, t);
        KuRelease(p);
        KuRelease(t);
    }
    RvMesh* mesh = RvNewMesh(device, 5, vb, nullptr, shader);
    KuRelease(vb);
    return mesh;
}

void setColor(RvMeshInstance* instance, const char* name, const KuColor& color) {
    // The colour is packed into four floats and written as a vec4.
    float c[4] = {color.red, color.green, color.blue, color.alpha};
    RvShaderInstanceSetNumber(RvMeshInstanceGetShaderInstance(instance), name, RvShaderWriteNumber, c,
                              kRvEncodingVec4);
}

RvMeshInstance* newInstance(RvMesh* mesh, const KuColor& color) {
    RvMeshInstance* instance = RvNewRenderInstance(mesh, nullptr);
    // modelViewProj is given the string "$ViewProjectionMatrix" instead of a matrix value.
    RvString* symbol = RvNewString("$ViewProjectionMatrix");
    RvShaderInstanceSetValue(RvMeshInstanceGetShaderInstance(instance), "modelViewProj", symbol);
    KuRelease(symbol);
    setColor(instance, "color", color);
    return instance;
}

void drawFrame(RvRenderer* renderer, RvRenderTarget* target, const KuColor& clear,
               const std::function<void()>& draw) {
    // A failed ASSERT here returns from drawFrame alone, not from the calling test.
    ASSERT_TRUE(RvRendererBeginFrame(renderer, target));
    ASSERT_TRUE(
        RvRendererBeginPass(renderer, target, kRvClearColor | kRvClearDepth | kRvClearStencil, clear, 0, 1));
    RvRendererSetCamera(renderer, target);
    if (draw) draw();
    RvRendererEndPass(renderer);
    RvRendererEndFrame(renderer);
    ASSERT_TRUE(RvRendererRenderFrame(renderer));
}

// Returns (−1, −1, −1, −1) when there are no pixels or (x, y) lies outside the storage. y counts
// from the bottom: with height 64, y 0 reads storage row 63.
Pixel storedPixel(RvTexture* texture, int x, int y) {
    int height = RvTextureGetStorageHeight(texture, 0);
    auto* pixels = static_cast<const uint8_t*>(RvTextureGetPixels(texture, 0));
    if (!pixels || x < 0 || y < 0 || x >= RvTextureGetStorageWidth(texture, 0) || y >= height)
        return {-1, -1, -1, -1};
    // The read-back flips a drawn texture so that storage row 0 is the top of the image.
    const uint8_t* p = pixels +
                       static_cast<size_t>(height - 1 - y) * RvTextureGetStorageBytesPerRow(texture, 0) +
                       static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

Pixel pixelAt(RvRenderer* renderer, RvTexture* texture, int x, int y) {
    // Reads the drawn texture back first, so storedPixel sees this frame's pixels.
    RvRendererReadPixels(renderer, texture);
    return storedPixel(texture, x, y);
}

unsigned glErrorOf(RvRenderer* renderer) {
    // Returns the first pending GL error and drains the rest under the renderer's lock, so the
    // next call starts from a clean error state.
    RvOpenGLRendererLock(renderer);
    GLenum first = glGetError();
    while (glGetError() != GL_NO_ERROR) {
    }
    RvOpenGLRendererUnlock(renderer);
    return first;
}

Pixel rgba(int r, int g, int b, int a) {
    return {r, g, b, a};
}

// Formats a pixel as "(r, g, b, a)" for failure messages.
std::string describe(const Pixel& p) {
    char text[64];
    snprintf(text, sizeof text, "(%d, %d, %d, %d)", p[0], p[1], p[2], p[3]);
    return text;
}
