// One engine frame for the benchmarks that draw through the graphics facade into its window.
#pragma once

#include <epoxy/gl.h>

#include "KuGraphics.h"
#include "KuRenderNode.h"
#include "RvOpenGL.h"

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
