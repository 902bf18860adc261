// Things that move, each beside a plain loop doing the same work on the same data:
//   Update/motors/<N>           one event-manager update of N looping position motors on N nodes;
//   Update/plain/<N>            a plain loop advancing N progress values and applying the same
//                               eased positions to the same nodes;
//   Update/emitter/<N>          one update of an emitter holding N live particles (gravity with
//                               radial and tangential acceleration, colour phases, spin, quads);
//   Update/plain-particles/<N>  the same arithmetic over a flat array of the same particles;
//   Draw/emitter/<N>            one frame drawing that emitter (quads marked changed, uploaded,
//                               drawn, presented) into the window;
//   Draw/rawgl-particles/<N>    the same quads uploaded and drawn by a plain OpenGL loop.
// The draws finish every frame (glFinish). Headless: SDL's offscreen driver unless
// SDL_VIDEODRIVER says otherwise.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KuEmitterTemplate.h"
#include "KuEventManager.h"
#include "KuGraphics.h"
#include "KuMotor.h"
#include "KuParticleEmitter.h"
#include "KuRenderNode.h"
#include "KuSDLApp.h"
#include "RvImageCodec.h"
#include "RvOpenGL.h"
#include "engine_frame.h"
#include "raw_gl_window.h"

namespace {

// Both windows use this size. The projection is built from it, and emitters are centred at its
// middle, (320, 240).
constexpr int kWidth = 640, kHeight = 480;
// Each update advances by one sixtieth of a second, so a motor lasting 1 s wraps after 60 updates.
constexpr float kStep = 1.0f / 60;

// >>motors

struct MotorScene {
    std::vector<KuRenderNode*> nodes;  // owned
    // Node i starts at (i % 640, i / 640) and heads for ((i * 7) % 640, 480 - i / 640). For
    // example, i = 641 goes from (1, 1) to (7, 479).
    std::vector<KuPoint> from, to;
    explicit MotorScene(int n) {
        for (int i = 0; i < n; i++) {
            nodes.push_back(new KuRenderNode);
            from.push_back(KuPoint{static_cast<float>(i % 640), static_cast<float>(i / 640)});
            to.push_back(KuPoint{static_cast<float>((i * 7) % 640), static_cast<float>(480 - i / 640)});
        }
    }
    ~MotorScene() {
        // In UpdateMotors the manager is released before this runs, so the nodes outlive the
        // motors that drive them.
        for (KuRenderNode* n : nodes)
            KuRelease(n);
    }
    // Durations spread over 1 ... 3 s so that the motors are at different points of their curve.
    static float duration(int i) { return 1 + static_cast<float>(i % 17) / 8; }
};

// The global eventManager points at the new manager while the motors are added and updated. It is
// cleared again before the manager is released.
void UpdateMotors(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MotorScene scene(n);
    auto* manager = new KuEventManager;
    eventManager = manager;
    for (int i = 0; i < n; i++)
        KuMotor::addWithPosition(kKuEaseOutQuad, MotorScene::duration(i), scene.nodes[i], scene.from[i],
                                 scene.to[i])
            ->looping(true);
    // Objects autoreleased while the motors were set up are freed here, outside the timed loop.
    KuAutoreleasePool::drainCurrentPool();
    for (auto _ : state)
        manager->update(kStep);
    // Reading one node's position after the loop gives the updates a result that cannot be
    // optimised away.
    benchmark::DoNotOptimize(scene.nodes[n / 2]->position());
    eventManager = nullptr;
    KuRelease(manager);
    // Items are counted per motor, so the reported rate compares directly with Update/plain.
    state.SetItemsProcessed(state.iterations() * n);
}

void UpdatePlain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MotorScene scene(n);
    // Progress starts at 0 for every node, and speed is 1 / duration. A 2 s motor therefore gains
    // kStep / 2 of its curve per update.
    std::vector<float> progress(static_cast<size_t>(n), 0), speed(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        speed[static_cast<size_t>(i)] = 1 / MotorScene::duration(i);
    for (auto _ : state) {
        for (int i = 0; i < n; i++) {
            float& t = progress[static_cast<size_t>(i)];
            t += kStep * speed[static_cast<size_t>(i)];
            // Wraps t back into [0, 1) as a looping motor restarts. For example, t = 1.01 becomes
            // 0.01.
            if (t >= 1) t -= std::floor(t);
            // Ease-out quad: f = 1 - (1 - t)², so t = 0.5 gives f = 0.75, three quarters of the
            // way from a to b.
            const float f = 1 - (1 - t) * (1 - t);
            const KuPoint a = scene.from[static_cast<size_t>(i)], b = scene.to[static_cast<size_t>(i)];
            scene.nodes[static_cast<size_t>(i)]->position(
                KuPoint{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
        }
    }
    benchmark::DoNotOptimize(scene.nodes[n / 2]->position());
    state.SetItemsProcessed(state.iterations() * n);
}

// >>particles

// A particle-designer template for an emitter that holds `n` particles for the whole run.
std::string emitterTemplate(int n) {
    // An endless duration, a lifespan of 100 000 s and maxParticles of n keep n particles alive
    // for a whole run. UpdateEmitter checks this afterwards. The texture named here is the one
    // ParticleWorld writes.
    return "{\"emitterType\": 0, \"maxParticles\": " + std::to_string(n) +
           ", \"duration\": -1, \"particleLifespan\": 100000, \"angle\": 90, \"angleVariance\": 180,"
           " \"speed\": 40, \"speedVariance\": 20, \"gravityx\": 0, \"gravityy\": -10,"
           " \"radialAcceleration\": 5, \"radialAccelVariance\": 5, \"tangentialAcceleration\": 3,"
           " \"tangentialAccelVariance\": 3, \"sourcePositionVariancex\": 200, \"sourcePositionVariancey\": "
           "150,"
           " \"startParticleSize\": 4, \"startParticleSizeVariance\": 2, \"finishParticleSize\": 2,"
           " \"colorInOutPercents\": \"{0.000001,0.5}\", \"startColor\": \"{1,0.6,0.2,1}\","
           " \"middleColor\": \"{1,0.4,0.1,0.8}\", \"endColor\": \"{0.4,0,0,0}\","
           " \"rotationStart\": 10, \"rotationStartVariance\": 5, \"rotationEnd\": 720,"
           " \"textureFileName\": \"benchdot.png\"}";
}

struct ParticleWorld {
    SDL_Window* window = nullptr;
    std::string folder;
    bool ready = false;

    ParticleWorld() {
        // If no window opens, ready stays false and every particle benchmark skips.
        window = openEngineWindow("particles", kWidth, kHeight);
        if (!window) return;
        // The folder is named after the process id, inside the system's temporary directory.
        folder = (std::filesystem::temp_directory_path() / ("tansy-bench-motion-" + std::to_string(getpid())))
                     .string();
        std::filesystem::create_directories(folder);
        // A 4 × 4 opaque white picture is encoded to PNG and written as benchdot.png.
        std::vector<uint8_t> rgba(4 * 4 * 4, 255), png;
        if (!RvImageEncodePNG(rgba.data(), 4, 4, 16, 4, &png, nullptr)) return;
        FILE* out = fopen((folder + "/benchdot.png").c_str(), "wb");
        if (!out) return;
        fwrite(png.data(), 1, png.size(), out);
        fclose(out);
        // Registers the folder as a resource path. newFullEmitter writes its template files into
        // it and then loads them by name.
        KuAddResourcePath(folder.c_str());
        ready = true;
    }
    ~ParticleWorld() {
        std::error_code ec;
        // Removal errors are swallowed into ec, so a failed cleanup does not throw from the
        // destructor.
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    // An owned emitter at the window's centre, filled to n particles that then live on.
    KuParticleEmitter* newFullEmitter(int n) const {
        // Each count gets its own template file, bench<n>.json, rewritten on every call.
        const std::string name = "bench" + std::to_string(n);
        FILE* out = fopen((folder + "/" + name + ".json").c_str(), "wb");
        const std::string text = emitterTemplate(n);
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
        KuEmitterTemplate* made = KuEmitterTemplate::newWithFile(KuString::stringWithString(name.c_str()));
        if (!made) return nullptr;
        auto* e = new KuParticleEmitter;
        e->initWithTemplate(made);
        // The local template reference is dropped once the emitter has been initialised from it.
        KuRelease(made);
        e->position(KuPoint{kWidth / 2.0f, kHeight / 2.0f});
        // A fixed seed means every fill of n particles starts from the same rand() sequence.
        srand(7);
        // Adds particles until addParticle refuses, which is expected once maxParticles (n) is
        // reached.
        while (e->addParticle()) {
        }
        e->active = false;
        e->updateParticle(kStep);  // quads written once
        KuAutoreleasePool::drainCurrentPool();
        return e;
    }
};

// Created in main before any benchmark runs and deleted after all of them, which removes its
// folder.
ParticleWorld* particleWorld = nullptr;

void UpdateEmitter(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Skips when the window or folder is missing, or when the template does not load.
    KuParticleEmitter* e = particleWorld->ready ? particleWorld->newFullEmitter(n) : nullptr;
    if (!e) {
        state.SkipWithError("no emitter (graphics or template unavailable)");
        return;
    }
    for (auto _ : state)
        e->updateParticle(kStep);
    // If any particle expired, fewer than n were updated and the timing would not match its label.
    if (e->particleCount != n) state.SkipWithError("particles died during the run");
    KuRelease(e);
    state.SetItemsProcessed(state.iterations() * n);
}

inline float clampUnit(float v) {
    // Returns 0 for negatives, 1 above 1, otherwise v. A NaN fails both tests and becomes 0.
    return v >= 0 ? (v <= 1 ? v : 1) : 0;
}

// The emitter's update written as a plain loop over a flat array (no node, no drawable).
void plainParticleStep(std::vector<KuParticle>& particles, std::vector<KuQuadSprite>& quads, KuPoint gravity,
                       float dt) {
    const float toRadians = 3.14159265358979f / 180.0f;
    KuParticle* all = particles.data();
    const size_t count = particles.size();
    for (size_t i = 0; i < count; i++) {
        KuParticle& p = all[i];
        // The offset from the particle's start point gives the radial direction. At the start
        // point the length is 0, so neither radial nor tangential acceleration pushes.
        const float dx = p.position.x - p.startPosition.x, dy = p.position.y - p.startPosition.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        const float nx = length > 0 ? dx / length : 0, ny = length > 0 ? dy / length : 0;
        // Radial acceleration acts along (nx, ny), and tangential acceleration along the
        // perpendicular (-ny, nx), added to gravity.
        p.direction.x += (gravity.x + nx * p.radialAcceleration - ny * p.tangentialAcceleration) * dt;
        p.direction.y += (gravity.y + ny * p.radialAcceleration + nx * p.tangentialAcceleration) * dt;
        // Start plus offset is the old position, so this moves the particle by one velocity step.
        p.position.x = p.startPosition.x + dx + p.direction.x * dt;
        p.position.y = p.startPosition.y + dy + p.direction.y * dt;
        // The in-phase step applies before inTime, the end step after outTime, and the colour
        // holds still in between.
        const KuColor& step = p.timeAlive < p.inTime ? p.deltaColor : p.deltaColorEnd;
        if (p.timeAlive < p.inTime || p.timeAlive > p.outTime) {
            p.color.red += step.red * dt;
            p.color.green += step.green * dt;
            p.color.blue += step.blue * dt;
            p.color.alpha += step.alpha * dt;
        }
        p.color.red = clampUnit(p.color.red);
        p.color.green = clampUnit(p.color.green);
        p.color.blue = clampUnit(p.color.blue);
        p.color.alpha = clampUnit(p.color.alpha);
        p.timeAlive += dt;
        p.timeToLive -= dt;
        p.size += p.sizeDelta * dt;
        p.rotation += p.rotationDelta * dt;
        KuQuadVertex* q = quads[i].vertices;
        // The channels were clamped just above, so each byte lies in 0 … 255.
        const uint8_t r = static_cast<uint8_t>(p.color.red * 255),
                      g = static_cast<uint8_t>(p.color.green * 255),
                      b = static_cast<uint8_t>(p.color.blue * 255),
                      a = static_cast<uint8_t>(p.color.alpha * 255);
        // A shrinking particle whose size has gone negative draws as a point rather than an
        // inverted quad.
        const float half = p.size / 2 > 0 ? p.size / 2 : 0;
        const float theta = -p.rotation * toRadians;
        const float hc = half * std::cos(theta), hs = half * std::sin(theta);
        const float x = p.position.x, y = p.position.y;
        // The corners are the offsets (±half, ±half) rotated by theta. With theta = 0 and half = 2
        // they are (x-2, y-2), (x+2, y-2), (x-2, y+2), (x+2, y+2), the order RawWorld's index
        // pattern expects.
        const float corners[4][2] = {{x - hc + hs, y - hs - hc},
                                     {x + hc + hs, y + hs - hc},
                                     {x - hc - hs, y - hs + hc},
                                     {x + hc - hs, y + hs + hc}};
        for (int k = 0; k < 4; k++) {
            q[k].x = corners[k][0];
            q[k].y = corners[k][1];
            q[k].r = r;
            q[k].g = g;
            q[k].b = b;
            q[k].a = a;
        }
    }
}

void UpdatePlainParticles(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KuParticleEmitter* e = particleWorld->ready ? particleWorld->newFullEmitter(n) : nullptr;
    if (!e) {
        state.SkipWithError("no emitter (graphics or template unavailable)");
        return;
    }
    // Particles and quads are copied out of a freshly filled emitter before it is released. The
    // plain loop therefore starts from the same state that UpdateEmitter updates.
    std::vector<KuParticle> particles(e->particles(), e->particles() + e->particleCount);
    std::vector<KuQuadSprite> quads(e->quads(), e->quads() + e->particleCount);
    const KuPoint gravity = e->values.gravity;
    KuRelease(e);
    for (auto _ : state)
        plainParticleStep(particles, quads, gravity, kStep);
    benchmark::DoNotOptimize(quads[static_cast<size_t>(n) / 2].vertices[0].x);
    state.SetItemsProcessed(state.iterations() * n);
}

void DrawEmitter(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KuParticleEmitter* e = particleWorld->ready ? particleWorld->newFullEmitter(n) : nullptr;
    if (!e) {
        state.SkipWithError("no emitter (graphics or template unavailable)");
        return;
    }
    for (auto _ : state) {
        e->drawable->updateParticles(0, static_cast<unsigned>(e->particleCount));  // as every update does
        // One complete frame through the engine, rendering only this emitter, in the window's
        // projection.
        engineFrame(windowProjection(kWidth, kHeight), [e] { e->render(); });
    }
    KuRelease(e);
    state.SetItemsProcessed(state.iterations() * n);
}

// >>raw OpenGL

const char* const kVertex = R"(
in vec4 position;
in vec4 vtxcolor;
in vec2 texcoord;
out vec4 varyingColor;
out vec2 varyingTexcoord;
uniform mat4 modelViewProj;
uniform vec4 color;
void main() {
    gl_Position = modelViewProj * vec4(position.xyz, 1);
    varyingColor = color * vtxcolor;
    varyingTexcoord = texcoord.xy;
})";

// Has its own window and context, apart from the engine's, with its own program, texture and
// buffers.
struct RawWorld {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0, texture = 0, array = 0, vertices = 0, indices = 0;
    GLint mvpAt = -1, colorAt = -1;
    bool ready = false;

    RawWorld() {
        if (!raw_gl::openWindow(kWidth, kHeight, &window, &context)) return;
        // The attribute names are listed in the order of the indices 0, 1 and 2 that setUp points
        // at.
        program = raw_gl::linkProgram("#version 150\n", kVertex, raw_gl::kFragment,
                                      {"position", "vtxcolor", "texcoord"});
        if (!program) return;
        mvpAt = glGetUniformLocation(program, "modelViewProj");
        colorAt = glGetUniformLocation(program, "color");
        const std::vector<uint8_t> white(4 * 4 * 4, 255);
        // A white texture, so the vertex colours alone decide what is drawn.
        texture = raw_gl::newTexture(4, 4, white.data(), GL_LINEAR);
        ready = true;
    }
    void setUp(const std::vector<KuQuadSprite>& quads) {
        const GLsizei n = static_cast<GLsizei>(quads.size());
        // Six indices per quad: triangles (0, 1, 2) and (3, 2, 1), offset by 4q. Quad 2 uses 8, 9,
        // 10, 11, 10, 9. With 16-bit indices at most 16 384 quads fit; 10 000 quads reach index 39
        // 999.
        std::vector<uint16_t> index(static_cast<size_t>(n) * 6);
        static const uint16_t pattern[6] = {0, 1, 2, 3, 2, 1};
        for (GLsizei q = 0; q < n; q++)
            for (int k = 0; k < 6; k++)
                index[static_cast<size_t>(q) * 6 + k] = static_cast<uint16_t>(pattern[k] + 4 * q);
        glGenVertexArrays(1, &array);
        glBindVertexArray(array);
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        // Dynamic, because frame rewrites the whole buffer every time.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(KuQuadSprite)), quads.data(),
                     GL_DYNAMIC_DRAW);
        glGenBuffers(1, &indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        // Two bytes per 16-bit index.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index.size() * 2), index.data(),
                     GL_STATIC_DRAW);
        // The offsets 0, 8 and 12 assume each KuQuadVertex holds two position floats, then four
        // colour bytes normalised to 0 … 1, then two texture-coordinate floats.
        const GLsizei stride = sizeof(KuQuadVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(8));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
        glBindVertexArray(0);
    }
    // Only the per-run buffers and vertex array go. The program and texture stay for later runs.
    void tearDown() {
        glDeleteVertexArrays(1, &array);
        glDeleteBuffers(1, &vertices);
        glDeleteBuffers(1, &indices);
    }
    void frame(const std::vector<KuQuadSprite>& quads) const {
        // Made current on every frame so the calls reach this window's context and not the
        // engine's.
        SDL_GL_MakeCurrent(window, context);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The same projection as the engine draw, so both paths cover the same pixels.
        const KuMatrix mvp = windowProjection(kWidth, kHeight);
        const float white[4] = {1, 1, 1, 1};
        glUniformMatrix4fv(mvpAt, 1, GL_FALSE, mvp.m);
        glUniform4fv(colorAt, 1, white);
        glBindVertexArray(array);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        // Re-uploads every quad each frame, as the engine path does through updateParticles.
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(quads.size() * sizeof(KuQuadSprite)),
                        quads.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads.size() * 6), GL_UNSIGNED_SHORT, nullptr);
        glBindVertexArray(0);
        SDL_GL_SwapWindow(window);
        // Waits until the GPU has finished, so each iteration's time includes the drawing itself.
        glFinish();
    }
};

RawWorld* rawWorld = nullptr;

void DrawRawParticles(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KuParticleEmitter* e = particleWorld->ready ? particleWorld->newFullEmitter(n) : nullptr;
    // The emitter is needed only as a source of quads. Without it, or without the raw context, the
    // run is skipped.
    if (!e || !rawWorld->ready) {
        state.SkipWithError("no OpenGL context for the raw loop");
        KuRelease(e);
        return;
    }
    std::vector<KuQuadSprite> quads(e->quads(), e->quads() + e->particleCount);
    KuRelease(e);
    // The raw context must be current before setUp, so the buffers are created in it.
    SDL_GL_MakeCurrent(rawWorld->window, rawWorld->context);
    rawWorld->setUp(quads);
    for (auto _ : state)
        rawWorld->frame(quads);
    rawWorld->tearDown();
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps any SDL_VIDEODRIVER already set and falls back to the offscreen
    // driver otherwise.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    // Both worlds are built once, before registration, and are shared by every run and argument.
    rawWorld = new RawWorld;
    particleWorld = new ParticleWorld;
    // Names end in the count: Update/motors/10000 and so on. The motors run at 1 000 as well, where
    // all of their data stays in the caches.
    benchmark::RegisterBenchmark("Update/motors", UpdateMotors)->Arg(1000)->Arg(10000);
    benchmark::RegisterBenchmark("Update/plain", UpdatePlain)->Arg(1000)->Arg(10000);
    benchmark::RegisterBenchmark("Update/emitter", UpdateEmitter)->Arg(10000);
    benchmark::RegisterBenchmark("Update/plain-particles", UpdatePlainParticles)->Arg(10000);
    // Frames take milliseconds, so both draw benchmarks report in that unit.
    benchmark::RegisterBenchmark("Draw/emitter", DrawEmitter)->Arg(10000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Draw/rawgl-particles", DrawRawParticles)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond);
    // Parses the command-line flags, such as filters, after the benchmarks have been registered.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deleting the particle world removes its temporary folder.
    delete particleWorld;
    return 0;
}
