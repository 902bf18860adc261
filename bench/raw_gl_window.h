// A window of its own and programs built by hand, for the plain OpenGL loops the benchmarks
// measure the engine against.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <initializer_list>

namespace raw_gl {

// A double-buffered OpenGL 3.2 core window of w × h with its context current and no vsync; false
// when either cannot be made.
inline bool openWindow(int w, int h, SDL_Window** window, SDL_GLContext* context) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    *window = SDL_CreateWindow("raw", 0, 0, w, h, SDL_WINDOW_OPENGL);
    if (!*window) return false;
    *context = SDL_GL_CreateContext(*window);
    if (!*context) return false;
    SDL_GL_MakeCurrent(*window, *context);
    SDL_GL_SetSwapInterval(0);
    return true;
}

// A program from the two shader texts, each preceded by header, with the attributes bound to
// locations 0, 1, … in their order; 0 when it does not link.
inline GLuint linkProgram(const char* header, const char* vertex, const char* fragment,
                          std::initializer_list<const char*> attributes) {
    GLuint program = glCreateProgram();
    for (auto [stage, body] :
         {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}) {
        const char* parts[2] = {header, body};
        GLuint shader = glCreateShader(stage);
        glShaderSource(shader, 2, parts, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    GLuint location = 0;
    for (const char* name : attributes)
        glBindAttribLocation(program, location++, name);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;
    glDeleteProgram(program);
    return 0;
}

// The fragment stage every raw loop draws with, after a "#version 150" header: the vertex
// stage's colour times the texture.
const char* const kFragment = R"(
in vec4 varyingColor;
in vec2 varyingTexcoord;
uniform sampler2D colorMap;
out vec4 fragColor;
void main() { fragColor = varyingColor * texture(colorMap, varyingTexcoord); }
)";

// A w × h RGBA texture of the given texels (null leaves them undefined) sampled with filter, left
// bound to GL_TEXTURE_2D.
inline GLuint newTexture(int w, int h, const void* texels, GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return texture;
}

}  // namespace raw_gl
