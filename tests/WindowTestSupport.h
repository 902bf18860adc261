// Helpers of the tests that open real windows: keeping the OpenGL driver mapped across SDL restarts,
// and reading back what a window shows. For test binaries that link the OpenGL back end and epoxy.
#pragma once

#include <dlfcn.h>
#include <epoxy/gl.h>
#include <link.h>

#include <cstring>
#include <vector>

#include "KuGraphics.h"
#include "RvOpenGL.h"

// SDL unloads the OpenGL driver at SDL_Quit and loads it again at the next start. Memory the driver
// keeps for the process would then be reported from an unknown module, past the leak checker's
// driver suppressions; pinned, the driver stays mapped and its allocations keep their names.
inline void pinGraphicsDrivers() {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name &&
                (std::strstr(name, "_dri.so") || std::strstr(name, "gallium") || std::strstr(name, "mesa")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// RGBA rows (bottom first, as OpenGL counts) of a rectangle of what the window's own framebuffer
// shows now: after a swap the back buffer is undefined, so a double-buffered window is read from its
// front buffer. False when there is no renderer or the read fails.
inline bool readWindowPixels(int x, int y, int width, int height, std::vector<unsigned char>* rgba) {
    RvRenderer* renderer = KuSharedRvRenderer();
    if (!renderer || width <= 0 || height <= 0) return false;
    rgba->assign(static_cast<size_t>(width) * height * 4, 0);
    RvOpenGLRendererLock(renderer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    glReadBuffer(doubleBuffered ? GL_FRONT : GL_BACK);
    if (glGetError() != GL_NO_ERROR) glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    bool ok = glGetError() == GL_NO_ERROR;
    RvOpenGLRendererUnlock(renderer);
    return ok;
}
