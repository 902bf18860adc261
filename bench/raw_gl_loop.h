// The hand-written OpenGL loop the frame benchmarks measure against (Frame/rawgl/N): N textured
// 1×1-pixel quads into a 128 × 128 texture, each its own vertex array with its own matrix, the
// program's three uniforms set per draw, the blend state and the texture set once, then glFinish.
// Also the shader texts, quad and matrices the renderer layer's side of the comparison draws with.
// Every call needs the OpenGL 3.2 core context current (the caller holds it).
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raw_gl_window.h"

namespace raw_gl {

const char* const kVertex = R"(
in vec4 position;
in vec2 texcoord;
uniform mat4 modelViewProj;
uniform mat4 textureMatrix;
uniform vec4 color;
out vec4 varyingColor;
out vec2 varyingTexcoord;
void main() {
    gl_Position = modelViewProj * vec4(position.xyz, 1);
    varyingColor = color;
    varyingTexcoord = (textureMatrix * vec4(texcoord.xy, 0, 1)).xy;
}
)";

constexpr int kTargetSize = 128;

// Column-major matrix placing a unit quad at pixel (x, y) of the target.
inline void quadMatrix(int index, float out[16]) {
    float x = static_cast<float>(index % kTargetSize),
          y = static_cast<float>((index / kTargetSize) % kTargetSize);
    for (int i = 0; i < 16; i++)
        out[i] = 0;
    out[0] = 2.0f / kTargetSize;
    out[5] = 2.0f / kTargetSize;
    out[10] = 1;
    out[12] = -1 + 2 * x / kTargetSize;
    out[13] = -1 + 2 * y / kTargetSize;
    out[15] = 1;
}

const float kQuad[16] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};  // x, y, u, v × 4 (strip)
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kColor[4] = {1, 0.5f, 0.25f, 1};

class Loop {
public:
    // The program, the target and the sampled texture on first use; vertex arrays and matrices
    // for at least `quads` quads.
    void setUp(size_t quads) {
        if (!program_) makeProgramAndTextures();
        while (arrays_.size() < quads) {
            GLuint array = 0, buffer = 0;
            glGenVertexArrays(1, &array);
            glBindVertexArray(array);
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_DYNAMIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
            arrays_.push_back(array);
            buffers_.push_back(buffer);
        }
        glBindVertexArray(0);
        while (matrices_.size() < quads * 16) {
            float m[16];
            quadMatrix(static_cast<int>(matrices_.size() / 16), m);
            matrices_.insert(matrices_.end(), m, m + 16);
        }
    }

    // The same work per frame as the renderer layer does: bind the framebuffer, clear, set the
    // blend state once, the texture once (as the layer's texture-unit cache does), then per quad
    // its vertex array, its three uniforms and the draw.
    void draw(size_t quads) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, kTargetSize, kTargetSize);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glUseProgram(program_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, sampleTexture_);
        glUniform1i(samplerLocation_, 0);
        for (size_t i = 0; i < quads; i++) {
            glBindVertexArray(arrays_[i]);
            glUniformMatrix4fv(mvpLocation_, 1, GL_FALSE, &matrices_[i * 16]);
            glUniformMatrix4fv(textureMatrixLocation_, 1, GL_FALSE, kIdentity);
            glUniform4fv(colorLocation_, 1, kColor);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glBindVertexArray(0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    }

private:
    GLuint program_ = 0, framebuffer_ = 0, colorTexture_ = 0, sampleTexture_ = 0;
    GLint mvpLocation_ = -1, textureMatrixLocation_ = -1, colorLocation_ = -1, samplerLocation_ = -1;
    std::vector<GLuint> arrays_, buffers_;
    std::vector<float> matrices_;  // 16 per quad

    void makeProgramAndTextures() {
        program_ = linkProgram("#version 150\n", kVertex, kFragment, {"position", "texcoord"});
        mvpLocation_ = glGetUniformLocation(program_, "modelViewProj");
        textureMatrixLocation_ = glGetUniformLocation(program_, "textureMatrix");
        colorLocation_ = glGetUniformLocation(program_, "color");
        samplerLocation_ = glGetUniformLocation(program_, "colorMap");
        glGenTextures(1, &colorTexture_);
        glBindTexture(GL_TEXTURE_2D, colorTexture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTargetSize, kTargetSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        uint8_t white[4 * 16];
        for (uint8_t& b : white)
            b = 255;
        sampleTexture_ = newTexture(4, 4, white, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

}  // namespace raw_gl
