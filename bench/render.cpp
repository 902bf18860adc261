// One frame of N textured 1×1-pixel quads, each its own mesh instance with its own matrix as the
// facade draws images, through the renderer layer (Frame/rv/N) beside a hand-written OpenGL loop
// making the same draws, state changes and uniform uploads (Frame/rawgl/N). Record/rv/N times the
// recording alone. Headless: SDL's offscreen driver, the same context for both.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "RvOpenGL.h"
#include "raw_gl_loop.h"

namespace {

using raw_gl::kColor;
using raw_gl::kFragment;
using raw_gl::kIdentity;
using raw_gl::kQuad;
using raw_gl::kTargetSize;
using raw_gl::kVertex;
using raw_gl::quadMatrix;

// One static World is shared by every benchmark in the run. Its meshes, instances and matrices
// only grow, so a later run with fewer quads reuses the first N.
struct World {
    RvGraphicsDevice* device = nullptr;
    RvRenderer* renderer = nullptr;
    RvTexture* texture = nullptr;
    RvTexture* targetTexture = nullptr;
    RvRenderTarget* target = nullptr;
    RvShader* shader = nullptr;
    std::vector<RvMesh*> meshes;
    std::vector<RvMeshInstance*> instances;
    std::vector<float> matrices;  // 16 per quad

    raw_gl::Loop raw;  // the hand-written side
};

World& world() {
    static World w;
    return w;
}

// The device, renderer, target and shader are made on the first call only. That call fails when
// SDL video or the OpenGL device cannot be made. Every call then adds meshes until there are at
// least quads of them, so quads of 0 builds only the shared objects.
bool setUpLayer(World& w, size_t quads) {
    if (!w.device) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        w.device = RvNewOpenGLGraphicsDevice();
        if (!w.device) return false;
        w.renderer = RvNewRenderer(w.device, kRvOpenGLRendererOptions, nullptr);
        w.texture = RvNewTexture(w.device, kRvAccessDynamic);
        RvTextureSetSolidColor(w.texture, KuColor{1, 1, 1, 1});
        w.targetTexture = RvNewTexture(w.device, 0);
        w.target = RvNewRenderTarget(w.device);
        RvRenderTargetSetLayout(w.target, kTargetSize, kTargetSize, 1);
        RvRenderTargetSetColorFormat(w.target, kRvBufferFormatRGBA8, w.targetTexture);
        w.shader = RvNewShader(w.device);
        RvShaderSetVertexShaderSource(w.shader, kVertex);
        RvShaderSetFragmentShaderSource(w.shader, kFragment);
        RvShaderSetBlendMode(w.shader, kRvBlendAlpha);
    }
    while (w.meshes.size() < quads) {
        RvVertexBuffer* vb = RvNewVertexBuffer(w.device, kRvAccessDynamic);
        RvVertexBufferSetStreams(vb, 2, 4);
        RvData* data = RvNewData(kQuad, sizeof kQuad);
        // Both streams read the one kQuad block with a 16-byte stride: x, y at byte 0 and u, v at
        // byte 8 of each vertex. This is the layout the raw loop's vertex arrays use.
        RvVertexBufferSetInterleavedStreamData(vb, 0, "position", kRvVertexPosition2f, data, 0, 16);
        RvVertexBufferSetInterleavedStreamData(vb, 1, "texcoord", kRvVertexTexCoord2f, data, 8, 16);
        KuRelease(data);
        RvMesh* mesh = RvNewMesh(w.device, 5, vb, nullptr, w.shader);
        KuRelease(vb);
        RvMeshInstance* instance = RvNewRenderInstance(mesh, nullptr);
        RvShaderInstance* values = RvMeshInstanceGetShaderInstance(instance);
        // The texture matrix, colour and sampler never change, so they are set once per instance.
        // Only modelViewProj is rewritten each frame.
        RvShaderInstanceSetNumber(values, "textureMatrix", RvShaderWriteNumber, kIdentity, kRvEncodingMat4);
        RvShaderInstanceSetNumber(values, "color", RvShaderWriteNumber, kColor, kRvEncodingVec4);
        RvShaderInstanceSetValue(values, "colorMap", w.texture);
        w.meshes.push_back(mesh);
        w.instances.push_back(instance);
        float m[16];
        // The matrix count over 16 is this quad's index i, placed at pixel (i mod 128, (i / 128)
        // mod 128). Quad 1000 lands at (104, 7), an x translation of −1 + 2·104/128 = 0.625, with
        // scale 2/128 so the unit quad covers one pixel.
        quadMatrix(static_cast<int>(w.matrices.size() / 16), m);
        w.matrices.insert(w.matrices.end(), m, m + 16);
    }
    return true;
}

// Only records a pass cleared to opaque black, then per quad its matrix write, update and draw.
// The benchmarks run it afterwards with RvRendererRenderFrame.
void recordLayerFrame(World& w, size_t quads) {
    RvRenderer* r = w.renderer;
    RvRendererBeginFrame(r, w.target);
    RvRendererBeginPass(r, w.target, kRvClearColor, KuColor{0, 0, 0, 1}, 0, 1);
    for (size_t i = 0; i < quads; i++) {
        RvMeshInstance* instance = w.instances[i];
        // Each image writes its own matrix every frame, in place.
        RvShaderInstanceSetNumber(RvMeshInstanceGetShaderInstance(instance), "modelViewProj",
                                  RvShaderWriteNumber, &w.matrices[i * 16], kRvEncodingMat4);
        RvRenderInstanceUpdate(instance, r);
        RvRenderInstanceDraw(instance, r);
    }
    RvRendererEndPass(r);
    RvRendererEndFrame(r);
}

// glFinish runs between the renderer's lock and unlock, as the raw loop's calls do.
void finishGPU(World& w) {
    RvOpenGLRendererLock(w.renderer);
    glFinish();
    RvOpenGLRendererUnlock(w.renderer);
}

void FrameLayer(benchmark::State& state) {
    World& w = world();
    auto quads = static_cast<size_t>(state.range(0));
    if (!setUpLayer(w, quads)) {
        state.SkipWithError("no OpenGL 3.2 core context");
        return;
    }
    // Three untimed frames and a finish keep setup and the first frames' GPU work out of the
    // timing.
    for (int warmUp = 0; warmUp < 3; warmUp++) {
        recordLayerFrame(w, quads);
        RvRendererRenderFrame(w.renderer);
    }
    finishGPU(w);
    for (auto _ : state) {
        recordLayerFrame(w, quads);
        RvRendererRenderFrame(w.renderer);
        finishGPU(w);
    }
    // Quads per iteration as an inverted rate give time per draw. For example, 10 000 quads at 5
    // ms an iteration is 0.5 µs per draw.
    state.counters["ns/draw"] =
        benchmark::Counter(static_cast<double>(quads),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RecordLayer(benchmark::State& state) {
    World& w = world();
    auto quads = static_cast<size_t>(state.range(0));
    if (!setUpLayer(w, quads)) {
        state.SkipWithError("no OpenGL 3.2 core context");
        return;
    }
    for (auto _ : state) {
        recordLayerFrame(w, quads);
        // Rendering is paused out of the timing, leaving only the recording measured.
        state.PauseTiming();
        RvRendererRenderFrame(w.renderer);
        state.ResumeTiming();
    }
    // Waits out the GPU work the untimed renders queued.
    finishGPU(w);
    state.counters["ns/draw"] =
        benchmark::Counter(static_cast<double>(quads),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

bool setUpRaw(World& w, size_t quads) {
    // With zero quads only the device and renderer are built; their lock then serves the raw loop.
    if (!setUpLayer(w, 0)) return false;
    RvOpenGLRendererLock(w.renderer);
    w.raw.setUp(quads);
    RvOpenGLRendererUnlock(w.renderer);
    return true;
}

void FrameRaw(benchmark::State& state) {
    World& w = world();
    auto quads = static_cast<size_t>(state.range(0));
    if (!setUpRaw(w, quads)) {
        state.SkipWithError("no OpenGL 3.2 core context");
        return;
    }
    // The lock is held across warm-up and every timed frame. Each draw ends in glFinish, so an
    // iteration covers CPU and GPU work.
    RvOpenGLRendererLock(w.renderer);
    for (int warmUp = 0; warmUp < 3; warmUp++)
        w.raw.draw(quads);
    for (auto _ : state)
        w.raw.draw(quads);
    RvOpenGLRendererUnlock(w.renderer);
    state.counters["ns/draw"] =
        benchmark::Counter(static_cast<double>(quads),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Each Arg adds a run named by its count, such as Frame/rv/1000.
BENCHMARK(FrameLayer)->Name("Frame/rv")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameRaw)->Name("Frame/rawgl")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordLayer)->Name("Record/rv")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
