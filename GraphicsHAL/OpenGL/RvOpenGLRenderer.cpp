// Sections: >>lifecycle >>context lock (and presenting) >>state records >>execution >>vertex arrays >>command
// names
#include <SDL.h>

#include <algorithm>

#include "RvOpenGLInternal.h"

// >>lifecycle

uint32_t RvOpenGLNextRendererSerial() {
    // Renderer serials and vertex-array tags both draw from this one counter, so the first call
    // returns 1 and each later call returns a value no earlier call returned until the 32-bit
    // counter wraps.
    static std::atomic<uint32_t> next{0};
    return ++next;
}

// The serial and the array tag come from the shared counter, so they always differ. When the
// window or context cannot be made, context stays null and valid() is false. The renderer is still
// registered with the device, which matches the unconditional unregister in the destructor.
RvOpenGLRenderer::RvOpenGLRenderer(RvOpenGLGraphicsDevice* d, int o)
    : RvRenderer(d, o), serial(RvOpenGLNextRendererSerial()), arrayTag(RvOpenGLNextRendererSerial()) {
    // Its own hidden window until the application gives it one: a drawable surface cannot be
    // current on two threads, so it cannot borrow the device's.
    RvOpenGLPixelFormat format;
    format.colorBits = 32;
    format.depthBits = 24;
    format.stencilBits = 8;
    // The attributes must be set before SDL_CreateWindow, because the window is created with
    // whatever GL attributes are current at that moment.
    RvOpenGLPixelFormatApply(format);
    window = SDL_CreateWindow("Tansy renderer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // Only a window made here is destroyed by the destructor. A window handed over by the
    // application is left alone.
    ownsWindow = window != nullptr;
    if (window) context = RvOpenGLCreateSharedContext(d, window);
    RvOpenGLRendererRegister(d);
}

RvOpenGLRenderer::~RvOpenGLRenderer() {
    // Objects held by the buffers may queue framebuffers for this context: release them while it lives.
    waitForLastFrame();
    // After the buffers drop their objects, the cached vertex arrays are deleted while the context
    // still exists. invalidateCaches needs the context current to delete their names.
    recording->reset();
    execution->reset();
    invalidateCaches();
    if (context) {
        RvOpenGLRendererLock(this);
        // This runs with the renderer's own context current, so objects queued for it (including
        // its unshared framebuffers) are deleted in the context that made them.
        RvOpenGLDeletePendingObjects(this);
        RvOpenGLRendererUnlock(this);
        // The context is released first, so the calling thread is not left with a deleted context
        // current.
        if (SDL_GL_GetCurrentContext() == context) SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context);
    }
    auto* d = static_cast<RvOpenGLGraphicsDevice*>(device);
    // Once the context is gone, framebuffers still queued under this serial can no longer be
    // deleted in any context, so the device drops those entries.
    RvOpenGLForgetPendingFramebuffers(d, serial);
    RvOpenGLRendererUnregister(d);
    if (ownsWindow && window) SDL_DestroyWindow(window);
}

// >>context lock

void RvOpenGLRendererLock(RvRenderer* renderer) {
    // The mutex is recursive, so a thread can nest locks. Only the outermost lock records what was
    // current and switches. Example: Lock, Lock, Unlock, Unlock moves the depth 0→1 (switch), 1→2,
    // 2→1, 1→0 (restore).
    auto* r = static_cast<RvOpenGLRenderer*>(renderer);
    r->contextMutex.lock();
    if (r->lockDepth++ == 0) {
        r->previousWindow = SDL_GL_GetCurrentWindow();
        r->previousContext = SDL_GL_GetCurrentContext();
        // If this context is already current, the switch is skipped. The matching unlock then
        // skips the restore as well.
        if (r->previousContext != r->context) SDL_GL_MakeCurrent(r->window, r->context);
    }
}

void RvOpenGLRendererUnlock(RvRenderer* renderer) {
    auto* r = static_cast<RvOpenGLRenderer*>(renderer);
    // An unlock with no matching lock returns here without touching the mutex.
    if (r->lockDepth <= 0) return;
    // When nothing was current before the lock, the restore makes no context current, passing a
    // null window.
    if (--r->lockDepth == 0 && r->previousContext != r->context)
        SDL_GL_MakeCurrent(r->previousContext ? r->previousWindow : nullptr, r->previousContext);
    r->contextMutex.unlock();
}

// Returns false when there is no context or no window. The swap runs under the lock so the context
// is current on the calling thread.
bool RvOpenGLRenderer::presentDrawable() {
    if (!context || !window) return false;
    RvOpenGLRendererLock(this);
    SDL_GL_SwapWindow(window);
    RvOpenGLRendererUnlock(this);
    return true;
}

bool RvOpenGLRenderer::setVSync(bool on) {
    if (!context) return false;
    RvOpenGLRendererLock(this);
    // SDL sets the interval of the current context and returns 0 on success. That is why the call
    // is made under the lock.
    bool set = SDL_GL_SetSwapInterval(on ? 1 : 0) == 0;
    RvOpenGLRendererUnlock(this);
    return set;
}

// >>state records

namespace {
// Each record is already translated to GL values when it is recorded, so executing it is just the
// GL calls.
struct ClearRecord {
    GLbitfield mask;
    float color[4];
    float depth;
    GLint stencil;
};
struct RectRecord {
    GLint x, y;
    GLsizei width, height;
};
struct EnableRecord {
    GLenum capability;
    int value;
};
struct EnumRecord {
    GLenum value;
};
struct IntRecord {
    int value;
};
struct PairRecord {
    GLenum first, second;
};

// When the bound framebuffer is incomplete, nothing is cleared. A clear value is set only for the
// buffers named in the mask, so clear state for the other buffers keeps its earlier value.
void executeClear(RvRenderer* r, const void* p) {
    if (!static_cast<RvOpenGLRenderer*>(r)->framebufferComplete) return;
    auto* c = static_cast<const ClearRecord*>(p);
    if (c->mask & GL_COLOR_BUFFER_BIT) glClearColor(c->color[0], c->color[1], c->color[2], c->color[3]);
    if (c->mask & GL_DEPTH_BUFFER_BIT) glClearDepth(c->depth);
    if (c->mask & GL_STENCIL_BUFFER_BIT) glClearStencil(c->stencil);
    glClear(c->mask);
}

void executeViewport(RvRenderer*, const void* p) {
    auto* r = static_cast<const RectRecord*>(p);
    glViewport(r->x, r->y, r->width, r->height);
}

void executeScissor(RvRenderer*, const void* p) {
    auto* r = static_cast<const RectRecord*>(p);
    glScissor(r->x, r->y, r->width, r->height);
}

// A value of 1 enables the capability. Any other value disables it; recordBlendMode passes 2 for
// "off".
void executeEnable(RvRenderer*, const void* p) {
    auto* e = static_cast<const EnableRecord*>(p);
    if (e->value == 1)
        glEnable(e->capability);
    else
        glDisable(e->capability);
}

void executeCullFace(RvRenderer*, const void* p) {
    glCullFace(static_cast<const EnumRecord*>(p)->value);
}
void executeFrontFace(RvRenderer*, const void* p) {
    glFrontFace(static_cast<const EnumRecord*>(p)->value);
}

// Any mode other than the three named ones writes all four channels.
void executeColorMode(RvRenderer*, const void* p) {
    switch (static_cast<const IntRecord*>(p)->value) {
    case kRvColorOnly:
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        break;
    case kRvAlphaOnly:
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        break;
    case kRvColorDisabled:
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        break;
    default:
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        break;
    }
}

void executeDepthMask(RvRenderer*, const void* p) {
    glDepthMask(static_cast<const IntRecord*>(p)->value ? GL_TRUE : GL_FALSE);
}
void executeDepthFunction(RvRenderer*, const void* p) {
    glDepthFunc(static_cast<const EnumRecord*>(p)->value);
}

struct StencilMode {
    GLenum function;
    GLint reference;
    GLenum operation;
};

// Modes it does not know map to a test that always passes and keeps the stencil values.
StencilMode stencilMode(int mode) {
    switch (mode) {
    case kRvStencilWriteOne:
        // GL_ALWAYS with one operation for fail, depth-fail and pass writes the reference 1 under
        // every drawn fragment, even one that fails the depth test.
        return {GL_ALWAYS, 1, GL_REPLACE};
    case kRvStencilWriteZero:
        // GL_ZERO writes 0 whatever the reference is.
        return {GL_ALWAYS, 0, GL_ZERO};
    case kRvStencilPassNotZero:
        return {GL_NOTEQUAL, 0, GL_KEEP};
    case kRvStencilPassZero:
        return {GL_EQUAL, 0, GL_KEEP};
    default:
        return {GL_ALWAYS, 0, GL_KEEP};
    }
}

void executeStencil(RvRenderer*, const void* p) {
    auto* s = static_cast<const PairRecord*>(p);
    int front = static_cast<int>(s->first), back = static_cast<int>(s->second);
    // Negative modes were raised to 0 when recorded, so this also covers them. If either face has
    // a mode of 2 or more, the test is enabled for both faces.
    if (front < 2 && back < 2) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    StencilMode f = stencilMode(front), b = stencilMode(back);
    // The mask of all ones compares every stencil bit against the reference.
    glStencilFuncSeparate(GL_FRONT, f.function, f.reference, 0xFFFFFFFFu);
    glStencilOpSeparate(GL_FRONT, f.operation, f.operation, f.operation);
    glStencilFuncSeparate(GL_BACK, b.function, b.reference, 0xFFFFFFFFu);
    glStencilOpSeparate(GL_BACK, b.operation, b.operation, b.operation);
}

void executeBlendFunction(RvRenderer*, const void* p) {
    auto* b = static_cast<const PairRecord*>(p);
    glBlendFunc(b->first, b->second);
}

void executeBlendEquation(RvRenderer*, const void* p) {
    glBlendEquation(static_cast<const EnumRecord*>(p)->value);
}

// One row of kBlendTable gives whether blending is on, plus the factors and equation recorded when
// it is.
struct BlendEntry {
    bool enable;
    GLenum source, destination, equation;
};

// By blend mode & 0xFFFF.
const BlendEntry kBlendTable[] = {
    {false, GL_ONE, GL_ZERO, GL_FUNC_ADD},
    {false, GL_ONE, GL_ZERO, GL_FUNC_ADD},
    {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {true, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD},
    {true, GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD},
    {true, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
    {true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD},
    {true, GL_ONE, GL_ONE, GL_FUNC_ADD},
    {true, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT},
};

// This table is indexed by compare mode 0 to 8. recordDepthCompare sends any other value to
// GL_NEVER.
const GLenum kCompareTable[] = {GL_NEVER,   GL_NEVER,  GL_ALWAYS, GL_LESS,    GL_LEQUAL,
                                GL_GREATER, GL_GEQUAL, GL_EQUAL,  GL_NOTEQUAL};
}  // namespace

// Only the target pointer is stored. The target is looked at when the buffer runs, not at record
// time.
void RvOpenGLRenderer::recordBindRenderTarget(RvRenderTarget* target) {
    recording->append<RvOpenGLObjectRecord>(RvOpenGLExecuteBindRenderTarget)->object = target;
}

void RvOpenGLRenderer::recordPresent(RvRenderTarget* target) {
    recording->append<RvOpenGLObjectRecord>(RvOpenGLExecutePresent)->object = target;
}

// Flags become GL bits at record time. For example, kRvClearColor|kRvClearDepth is stored as
// GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT, and the stencil value is stored but not applied.
void RvOpenGLRenderer::recordClear(int flags, const KuColor& color, float depth, int stencil) {
    auto* c = recording->append<ClearRecord>(executeClear);
    c->mask = ((flags & kRvClearColor) ? GL_COLOR_BUFFER_BIT : 0) |
              ((flags & kRvClearDepth) ? GL_DEPTH_BUFFER_BIT : 0) |
              ((flags & kRvClearStencil) ? GL_STENCIL_BUFFER_BIT : 0);
    c->color[0] = color.red;
    c->color[1] = color.green;
    c->color[2] = color.blue;
    c->color[3] = color.alpha;
    c->depth = depth;
    c->stencil = stencil;
}

// Negative sizes are clamped to 0, because glViewport and glScissor reject negative widths and
// heights with GL_INVALID_VALUE.
void RvOpenGLRenderer::recordViewport(const RvRect& rect) {
    *recording->append<RectRecord>(executeViewport) = {rect.x, rect.y, std::max(rect.width, 0),
                                                       std::max(rect.height, 0)};
}

void RvOpenGLRenderer::recordScissorRect(const RvRect& rect) {
    *recording->append<RectRecord>(executeScissor) = {rect.x, rect.y, std::max(rect.width, 0),
                                                      std::max(rect.height, 0)};
}

void RvOpenGLRenderer::recordEnable(RvCapability capability, int value) {
    // This table is indexed directly by the capability value, so its order follows RvCapability.
    static const GLenum kCapabilities[] = {GL_SCISSOR_TEST, GL_CULL_FACE, GL_DEPTH_TEST, GL_DEPTH_CLAMP,
                                           GL_BLEND};
    *recording->append<EnableRecord>(executeEnable) = {kCapabilities[capability], value};
}

void RvOpenGLRenderer::recordCullMode(int mode) {
    // GL_CCW is always recorded next to the cull face, so counter-clockwise triangles are front
    // faces. Every mode other than kRvCullFront culls back faces.
    recording->append<EnumRecord>(executeCullFace)->value = mode == kRvCullFront ? GL_FRONT : GL_BACK;
    recording->append<EnumRecord>(executeFrontFace)->value = GL_CCW;
}

void RvOpenGLRenderer::recordColorMode(int mode) {
    recording->append<IntRecord>(executeColorMode)->value = mode;
}
void RvOpenGLRenderer::recordDepthMask(bool write) {
    recording->append<IntRecord>(executeDepthMask)->value = write;
}

void RvOpenGLRenderer::recordDepthCompare(int compare) {
    // For example, compare 4 records GL_LEQUAL, while 9 or -1 records GL_NEVER.
    recording->append<EnumRecord>(executeDepthFunction)->value =
        compare >= 0 && compare <= 8 ? kCompareTable[compare] : GL_NEVER;
}

// Both modes travel in the GLenum fields of a PairRecord. executeStencil casts them back to int.
void RvOpenGLRenderer::recordStencil(int front, int back) {
    *recording->append<PairRecord>(executeStencil) = {static_cast<GLenum>(front < 0 ? 0 : front),
                                                      static_cast<GLenum>(back < 0 ? 0 : back)};
}

void RvOpenGLRenderer::recordBlendMode(int mode) {
    // Only the low 16 bits pick the row, so 0x10002 uses row 2 (source alpha over one minus source
    // alpha). Any negative mode, or a low part above 8, uses row 0.
    int index = mode & 0xFFFF;
    if (index > 8 || mode < 0) index = 0;  // unknown modes draw unblended
    const BlendEntry& e = kBlendTable[index];
    // Blending is turned off by passing 2. For unblended rows, no function or equation is
    // recorded, so earlier blend settings stay in the context but have no effect.
    recordEnable(kRvCapabilityBlend, e.enable ? 1 : 2);
    if (!e.enable) return;
    *recording->append<PairRecord>(executeBlendFunction) = {e.source, e.destination};
    recording->append<EnumRecord>(executeBlendEquation)->value = e.equation;
}

void RvOpenGLRenderer::recordReadPixels(RvTexture* texture) {
    recording->append<RvOpenGLObjectRecord>(RvOpenGLExecuteReadPixels)->object = texture;
}

// >>execution

void RvOpenGLRenderer::executeBuffer(RvCommandBuffer* buffer) {
    RvOpenGLRendererExecuteRenderBuffer(this, buffer);
}

// Reading happens right away instead of through a record, so the lock is taken here to make this
// renderer's context current on the calling thread.
void RvOpenGLRenderer::readPixelsNow(RvTexture* texture) {
    RvOpenGLRendererLock(this);
    RvOpenGLReadTexturePixels(texture);
    RvOpenGLRendererUnlock(this);
}

// Bumped whenever a mesh lets go of a vertex array, so a frame in which none did skips the walk.
static std::atomic<uint32_t> vertexArrayReleases{0};

// The release counter is global, so a release in any renderer makes every renderer walk its cache
// at its next execution. The exchange from 1 to 0 fails if a mesh retained the array since, and
// then the array stays cached.
static void collectVertexArrays(RvOpenGLRenderer* r) {
    uint32_t releases = vertexArrayReleases.load();
    if (releases == r->collectedReleases) return;
    // The count is noted before the walk, so releases that happen during the walk cause another
    // walk next time.
    r->collectedReleases = releases;
    for (auto it = r->vertexArrays.begin(); it != r->vertexArrays.end();) {
        RvOpenGLVertexArray* array = it->second;
        int expected = 1;
        // Only the cache still holds it: no mesh will bind it again.
        if (array->references.compare_exchange_strong(expected, 0)) {
            if (array->name) glDeleteVertexArrays(1, &array->name);
            delete array;
            it = r->vertexArrays.erase(it);
        } else {
            ++it;
        }
    }
}

// With no renderer, buffer or context, the call returns without running anything. The draw
// framebuffer bound on entry (for example, the window's) is kept as the default for targets that
// draw into the window.
void RvOpenGLRendererExecuteRenderBuffer(RvRenderer* renderer, RvCommandBuffer* buffer) {
    auto* r = static_cast<RvOpenGLRenderer*>(renderer);
    if (!r || !buffer || !r->context) return;
    RvOpenGLRendererLock(r);
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    r->defaultFramebuffer = framebuffer;
    r->currentProgram = 0;
    r->framebufferComplete = true;
    // Vertex arrays first: they may still refer to buffers queued for deletion.
    collectVertexArrays(r);
    RvOpenGLDeletePendingObjects(r);
    r->executing = buffer;
    r->builtAhead = false;
    // While the buffer runs, executing points at it, so commands can reach the buffer they belong
    // to. It is cleared as soon as the run ends.
    buffer->execute(r);
    r->executing = nullptr;
    // Texture units are unbound from the highest down, so unit 0 is left active. The count is the
    // device's sampler count after clamping.
    int units = RvGraphicsMaxTextureSamplers(r->device);
    for (int unit = units - 1; unit >= 0; unit--) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    r->currentProgram = 0;
    RvOpenGLRendererUnlock(r);
}

// >>vertex arrays

void RvOpenGLVertexArrayRetain(RvOpenGLVertexArray* array) {
    if (array) array->references.fetch_add(1);
}

void RvOpenGLVertexArrayRelease(RvOpenGLVertexArray* array) {
    // The last reference is never the cache's (the cache deletes its entries itself), so the
    // GL name is already gone when this frees the record.
    if (!array) return;
    // A previous count of 1 means this was the last reference, and only then is the record freed.
    // A previous count of 2 leaves one holder, possibly the cache, so the counter is bumped to
    // make the next collection walk.
    int before = array->references.fetch_sub(1);
    if (before == 1)
        delete array;
    else if (before == 2)
        vertexArrayReleases.fetch_add(1);  // perhaps only the cache holds it now
}

// Without a context this does nothing. Otherwise every cached GL name is deleted now and the
// cache's reference is dropped. Arrays that meshes still hold outlive this with name 0.
void RvOpenGLRenderer::invalidateCaches() {
    if (!context) return;
    RvOpenGLRendererLock(this);
    for (auto& entry : vertexArrays) {
        RvOpenGLVertexArray* array = entry.second;
        if (array->name) glDeleteVertexArrays(1, &array->name);
        array->name = 0;  // meshes still holding it will make a new one
        RvOpenGLVertexArrayRelease(array);
    }
    vertexArrays.clear();
    arrayTag = RvOpenGLNextRendererSerial();  // what meshes noted is gone
    RvOpenGLRendererUnlock(this);
}

// >>command names

const char* RvOpenGLCommandName(RvCommandFunction f) {
    // Lookup is a linear search by function pointer. Any function not in the table gives null.
    static const struct {
        RvCommandFunction function;
        const char* name;
    } kNames[] = {
        {executeClear, "Clear"},
        {executeViewport, "Viewport"},
        {executeScissor, "Scissor"},
        {executeEnable, "Enable"},
        {executeCullFace, "CullFace"},
        {executeFrontFace, "FrontFace"},
        {executeColorMode, "ColorMode"},
        {executeDepthMask, "DepthMask"},
        {executeDepthFunction, "DepthFunction"},
        {executeStencil, "Stencil"},
        {executeBlendFunction, "BlendFunction"},
        {executeBlendEquation, "BlendEquation"},
        {RvOpenGLExecuteBindRenderTarget, "BindRenderTarget"},
        {RvOpenGLExecutePresent, "Present"},
        {RvOpenGLExecuteBindShader, "BindShader"},
        {RvOpenGLExecuteWriteConstant, "WriteConstant"},
        {RvOpenGLExecuteBindTexture, "BindTexture"},
        {RvOpenGLExecuteBindMesh, "BindMesh"},
        {RvOpenGLExecuteDrawArrays, "DrawArrays"},
        {RvOpenGLExecuteDrawElements, "DrawElements"},
        {RvOpenGLExecuteReadPixels, "ReadPixels"},
    };
    for (const auto& entry : kNames)
        if (entry.function == f) return entry.name;
    return nullptr;
}
