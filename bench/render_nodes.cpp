// One frame of N textured quads, each its own drawable, into the window, side by side:
//   Frame/nodes/<N>  a tree of render nodes drawn through the graphics facade and the renderer
//                    layer (recorded into a command buffer, executed in OpenGL, presented);
//   Frame/rawgl/<N>  the same quads drawn by a plain OpenGL loop (a vertex array per quad, one
//                    program, the program's three uniforms per draw, then the buffer swap).
// (render.cpp measures the renderer layer alone the same way, into a texture.)
// Both finish every frame (glFinish), so each measures CPU and GPU work together.
// Headless: SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KuGraphics.h"
#include "KuRenderNode.h"
#include "KuSDLApp.h"
#include "RvOpenGL.h"
#include "engine_frame.h"
#include "raw_gl_window.h"

namespace {

// Each quad is kQuadSide pixels square, laid on a pitch of kQuadSide + 1, which leaves a one-pixel
// gap between quads.
constexpr int kWidth = 640, kHeight = 480;
constexpr float kQuadSide = 4;

// Quad i of a grid filling the window.
KuPoint quadPosition(int i) {
    // 640 / 5 gives 128 quads per row, and 480 / 5 gives 96 rows, so indices wrap to the top after
    // 12 288. Quad 10 000 is column 16, row 78, at (80, 390).
    int perRow = static_cast<int>(kWidth / (kQuadSide + 1));
    return KuPoint{static_cast<float>(i % perRow) * (kQuadSide + 1),
                   static_cast<float>((i / perRow) % static_cast<int>(kHeight / (kQuadSide + 1))) *
                       (kQuadSide + 1)};
}

// Both the facade's texture and the raw loop's texture are made from these 4 × 4 RGBA texels (64
// bytes), so both sides sample the same image.
const unsigned char kTexels[4 * 4 * 4] = {
    255, 255, 255, 255, 200, 200, 255, 255, 255, 255, 255, 255, 200, 200, 255, 255,
    200, 200, 255, 255, 255, 255, 255, 255, 200, 200, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 200, 200, 255, 255, 255, 255, 255, 255, 200, 200, 255, 255,
    200, 200, 255, 255, 255, 255, 255, 255, 200, 200, 255, 255, 255, 255, 255, 255,
};

// >>nodes

class QuadNode : public KuRenderNode {
public:
    // The drawable holds one triangle-strip quad from (0, 0) to (kQuadSide, kQuadSide) with
    // texture coordinates 0 to 1. Its corners are in the same order as the raw loop's vertices,
    // and it samples the shared texture as colorMap.
    explicit QuadNode(KuGraphicsTexture* texture) {
        drawable = new KuGraphicsDrawable;
        drawable->initWithShader(textureShaderProgram->shader, kKuMeshTriangleStrip);
        _Quad2f corners{{{0, 0}, {kQuadSide, 0}, {0, kQuadSide}, {kQuadSide, kQuadSide}}};
        _Quad2f coords{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
        drawable->writeQuads(&corners, &coords, 1, nullptr, 0);
        drawable->setTextureSampler("colorMap", texture);
    }
    // A hidden node draws nothing and skips preRender and postRender too. Otherwise the current
    // top projection matrix and the node's colour are written before update and draw, the
    // counterpart of the raw loop's per-draw uniforms.
    void render() override {
        if (_hidden) return;
        preRender();
        drawable->setShaderMatrix("modelViewProj", *KuProjectTopMatrix());
        drawable->setShaderColor("color", _color);
        drawable->update();
        drawable->draw();
        postRender();
    }
};

struct NodeWorld {
    SDL_Window* window = nullptr;
    KuGraphicsTexture* texture = nullptr;
    bool ready = false;

    // ready stays false when the engine window cannot be opened, and FrameNodes then skips.
    NodeWorld() {
        window = openEngineWindow("nodes", kWidth, kHeight);
        if (!window) return;
        texture = new KuGraphicsTexture;
        texture->createWithRGBA8(kTexels, 4, 4, false);
        ready = true;
    }
    // Builds n nodes under one root at the grid positions, with green set to 1 − (i mod 7) / 10.
    // Quad 3 gets 0.7, the same colour the raw loop gives it.
    KuRenderNode* newScene(int n) const {
        KuRenderNode* root = new KuRenderNode;
        for (int i = 0; i < n; i++) {
            QuadNode* q = new QuadNode(texture);
            q->position(quadPosition(i));
            q->color(KuColor{1, 1 - (i % 7) / 10.0f, 1, 1});
            root->addRender(q);
            KuRelease(q);
        }
        return root;
    }
    void frame(KuRenderNode* root) const {
        engineFrame(windowProjection(kWidth, kHeight), [root] { root->render(); });
    }
};

// >>raw OpenGL

const char* const kVertex = R"(
in vec4 position;
in vec2 texcoord;
out vec4 varyingColor;
out vec2 varyingTexcoord;
uniform mat4 modelViewProj;
uniform mat4 textureMatrix;
uniform vec4 color;
void main() {
    gl_Position = modelViewProj * vec4(position.xyz, 1);
    varyingColor = color;
    varyingTexcoord = (textureMatrix * vec4(texcoord.xy, 0, 1)).xy;
})";

// ready is set only once the window opens and the program links.
struct RawWorld {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0, texture = 0;
    GLint mvpAt = -1, textureMatrixAt = -1, colorAt = -1;
    bool ready = false;

    RawWorld() {
        if (!raw_gl::openWindow(kWidth, kHeight, &window, &context)) return;
        // position and texcoord are bound to locations 0 and 1, the indices newQuads enables its
        // attributes on.
        program = raw_gl::linkProgram("#version 150\n", kVertex, raw_gl::kFragment, {"position", "texcoord"});
        if (!program) return;
        mvpAt = glGetUniformLocation(program, "modelViewProj");
        textureMatrixAt = glGetUniformLocation(program, "textureMatrix");
        colorAt = glGetUniformLocation(program, "color");
        texture = raw_gl::newTexture(4, 4, kTexels, GL_LINEAR);
        ready = true;
    }

    struct Quads {
        std::vector<GLuint> arrays, buffers;
        std::vector<KuPoint> positions;
        std::vector<KuColor> colors;
    };
    // This needs this window's context current, as FrameRawGL makes it, because the vertex arrays
    // are made in it. Each quad gets its own array and buffer of x, y, u, v per vertex, with
    // texcoord at byte 8. Positions and colours use the same formulas as newScene.
    Quads newQuads(int n) const {
        Quads q;
        q.arrays.resize(static_cast<size_t>(n));
        q.buffers.resize(static_cast<size_t>(n));
        glGenVertexArrays(n, q.arrays.data());
        glGenBuffers(n, q.buffers.data());
        const float vertices[] = {0, 0,         0, 0, kQuadSide, 0,         1, 0,
                                  0, kQuadSide, 0, 1, kQuadSide, kQuadSide, 1, 1};
        for (int i = 0; i < n; i++) {
            glBindVertexArray(q.arrays[i]);
            glBindBuffer(GL_ARRAY_BUFFER, q.buffers[i]);
            glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
            q.positions.push_back(quadPosition(i));
            q.colors.push_back(KuColor{1, 1 - (i % 7) / 10.0f, 1, 1});
        }
        glBindVertexArray(0);
        return q;
    }
    void deleteQuads(Quads& q) const {
        glDeleteVertexArrays(static_cast<GLsizei>(q.arrays.size()), q.arrays.data());
        glDeleteBuffers(static_cast<GLsizei>(q.buffers.size()), q.buffers.data());
    }
    // This window's context is made current each frame before any other call, so the calls go to
    // the raw loop's context.
    void frame(const Quads& q) const {
        SDL_GL_MakeCurrent(window, context);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        KuMatrix projection = windowProjection(kWidth, kHeight);
        KuMatrix identity = KuMatrixIdentity();
        for (size_t i = 0; i < q.arrays.size(); i++) {
            KuMatrix mvp = projection;
            // The quad's position, scaled by the projection's x and y scales, is added to the
            // translation. When the projection's other x, y terms are zero, this equals projection
            // times a translation to the quad's grid point.
            mvp.m[12] += projection.m[0] * q.positions[i].x;
            mvp.m[13] += projection.m[5] * q.positions[i].y;
            glUniformMatrix4fv(mvpAt, 1, GL_FALSE, mvp.m);
            glUniformMatrix4fv(textureMatrixAt, 1, GL_FALSE, identity.m);
            glUniform4fv(colorAt, 1, &q.colors[i].red);
            glBindVertexArray(q.arrays[i]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glBindVertexArray(0);
        // Swapping and then finishing keeps each frame's GPU work inside its timed iteration.
        SDL_GL_SwapWindow(window);
        glFinish();
    }
};

// Both are made in main before any benchmark runs, and the benchmark functions rely on that.
NodeWorld* nodeWorld = nullptr;
RawWorld* rawWorld = nullptr;

void FrameNodes(benchmark::State& state) {
    if (!nodeWorld->ready) {
        state.SkipWithError("no OpenGL window for the facade");
        return;
    }
    // The scene is built once per run and released after it, outside the timed loop.
    KuRenderNode* root = nodeWorld->newScene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        nodeWorld->frame(root);
    KuRelease(root);
    // Items are quads, so the rate is quads drawn per second. For example, 1000 quads at 2 ms a
    // frame gives 500 000 items/s.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FrameRawGL(benchmark::State& state) {
    if (!rawWorld->ready) {
        state.SkipWithError("no OpenGL context for the raw loop");
        return;
    }
    SDL_GL_MakeCurrent(rawWorld->window, rawWorld->context);
    // The vertex arrays are created once the raw context is current and deleted when the run ends.
    RawWorld::Quads quads = rawWorld->newQuads(static_cast<int>(state.range(0)));
    for (auto _ : state)
        rawWorld->frame(quads);
    rawWorld->deleteQuads(quads);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument of 0 keeps an SDL_VIDEODRIVER that is already set, so a real display can
    // still be chosen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // If SDL video fails, the program exits with 1 before any benchmark is registered.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    rawWorld = new RawWorld;
    nodeWorld = new NodeWorld;
    // Named by their count through the argument: Frame/nodes/1000, Frame/rawgl/10000 and so on.
    benchmark::RegisterBenchmark("Frame/nodes", FrameNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Frame/rawgl", FrameRawGL)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
    // Initialize reads the benchmark flags from argv before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
