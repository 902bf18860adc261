// The window and the frame of the benchmarks that draw through the graphics facade.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include "KuGraphics.h"
#include "KuRenderNode.h"
#include "RvOpenGL.h"

// A w × h OpenGL window with the shared graphics object and the built-in programs on it; null when
// either cannot be made.
inline SDL_Window* openEngineWindow(const char* title, int w, int h) {
    KuAutoreleasePool::initThreadPool();
    KuGraphics::PrepareWindowAttributes();
    SDL_Window* window = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL);
    if (!window) return nullptr;
    KuGraphics::Initialize(nullptr, 0, window, kKuGraphicsSynchronousSurface);
    if (!KuSharedRvRenderer()) return nullptr;
    KuCreateBuiltInShaders();
    return window;
}

// Window pixels from the bottom-left corner onto clip space.
inline KuMatrix windowProjection(int w, int h) {
    KuMatrix m = KuMatrixIdentity();
    m.m[0] = 2.0f / static_cast<float>(w);
    m.m[5] = 2.0f / static_cast<float>(h);
    m.m[12] = -1;
    m.m[13] = -1;
    return m;
}

// A black pass under the given projection with draw() inside it, finished on the GPU (glFinish)
// before returning, then the pool drained.
template <class Draw>
void engineFrame(const KuMatrix& projection, Draw draw) {
    KuGraphicsRenderer* renderer = KuGraphics::SharedObject()->renderer;
    renderer->runSyncedToDisplay([&] {
        if (!renderer->beginFrame()) return;
        if (renderer->beginPass(KuColor{0, 0, 0, 1})) {
            KuMatrixStackReset();
            projectionMatrix = projection;
            draw();
            renderer->endPass();
        }
        renderer->endFrame();
    });
    RvOpenGLRendererLock(KuSharedRvRenderer());
    glFinish();
    RvOpenGLRendererUnlock(KuSharedRvRenderer());
    KuAutoreleasePool::drainCurrentPool();
}
