// The editor's own speed, on the generated room of 2 000 objects and 100 walkboxes, beside the
// hand-written OpenGL loop on the editor's own context:
//   Frame/rawgl/2000             the loop of bench/render (raw_gl_loop.h) at N = 2 000;
//   Frame/editor/room2000/info1  one whole editor frame as the main loop runs it (update, the room
//                                drawn, the UI pass with the Objects window open over every object,
//                                the frame executed in OpenGL and presented, glFinish), one object
//                                selected (info mode 1);
//   Frame/editor/room2000/info2  the same with every object's markers (info mode 2);
//   Drag/room2000                one whole drag of the selected prop's position: the press, one
//                                touchMoved (re-sorted in the drawing order), the release that
//                                records the step in the undo history, plus one frame, as info1;
//   Drag/room2000/nohistory      the same with the undo history off;
//   Drag/walkbox/room2000x50     the same room with 100 walkboxes of 50 points each, in walkbox-edit
//                                mode: one touchMoved of a point (every walkbox re-triangulated) plus
//                                one frame with every walkbox's lines and handles.
// The editor frames report the process's resident memory with the room open (rss_MiB).
// `scripts/bench editor` runs this and prints the ratios. Headless: SDL's offscreen driver unless
// SDL_VIDEODRIVER says otherwise.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "GameApp.h"
#include "GameScene.h"
#include "Interface.h"
#include "KuGraphics.h"
#include "KuLayout.h"
#include "KuSpriteSheet.h"
#include "KuTextureManager.h"
#include "KuUserPrefs.h"
#include "RvOpenGL.h"
#include "generated_room.h"
#include "raw_gl_loop.h"

namespace {

constexpr int kRawQuads = 2000;
constexpr int kWalkboxPoints = 50;

// >>the room's pictures by hand

// The quads the room drawing puts on screen (the two layers, the background and every object's
// picture, each at its place and size on screen, sampled from one texture the size of the sheet)
// drawn by a plain OpenGL loop into the editor's window: clear, one vertex array and three
// uniforms per quad, the buffer swap, glFinish. What the pictures alone cost the rasteriser, with
// no overlays and no interface.
class RawRoom {
public:
    bool setUp(GameScene* scene) {
        if (!program_ && !makeProgramAndTexture()) return false;
        rects_.clear();
        const float k = scene->roomScale * scene->zoom;
        auto add = [&](KuPoint centre, KuPoint size) {
            rects_.push_back(
                Rect{centre.x - size.x * k / 2, centre.y - size.y * k / 2, size.x * k, size.y * k});
        };
        KuPoint screen = KuScreenSize(kKuLayoutPoints);
        KuPoint middle{screen.x / 2, screen.y / 2};
        add(middle, KuPoint{128, 64});  // the far layer
        add(scene->roomToScreenPos(KuPoint{scene->roomSize.x / 2, scene->roomSize.y / 2}), scene->roomSize);
        for (auto* n = scene->sortedRenderList.list()->begin(); n; n = n->next) {
            auto* object = static_cast<Object*>(n->object);
            if (object->image && !object->hidden()) add(scene->roomToScreenPos(object->pos), KuPoint{16, 16});
        }
        add(middle, KuPoint{128, 64});  // the near layer
        while (arrays_.size() < rects_.size()) {
            GLuint array = 0, buffer = 0;
            glGenVertexArrays(1, &array);
            glBindVertexArray(array);
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, sizeof raw_gl::kQuad, raw_gl::kQuad, GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
            arrays_.push_back(array);
        }
        glBindVertexArray(0);
        return true;
    }

    void draw(SDL_Window* window) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        KuPoint screen = KuScreenSize(kKuLayoutPoints);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.25f, 0.25f, 0.25f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glUseProgram(program_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glUniform1i(samplerLocation_, 0);
        // One 16 × 16 frame of the sheet.
        const float frame[16] = {16.0f / 512, 0, 0, 0, 0, 16.0f / 256, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        for (size_t i = 0; i < rects_.size(); i++) {
            const Rect& r = rects_[i];
            float mvp[16] = {2 * r.w / screen.x,
                             0,
                             0,
                             0,
                             0,
                             2 * r.h / screen.y,
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             -1 + 2 * r.x / screen.x,
                             -1 + 2 * r.y / screen.y,
                             0,
                             1};
            glBindVertexArray(arrays_[i]);
            glUniformMatrix4fv(mvpLocation_, 1, GL_FALSE, mvp);
            glUniformMatrix4fv(textureMatrixLocation_, 1, GL_FALSE, frame);
            glUniform4fv(colorLocation_, 1, kWhite);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glBindVertexArray(0);
        glUseProgram(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        SDL_GL_SwapWindow(window);
        glFinish();
    }

    size_t quads() const { return rects_.size(); }

private:
    struct Rect {
        float x, y, w, h;  // screen pixels, from the bottom left
    };
    static constexpr float kWhite[4] = {1, 1, 1, 1};
    std::vector<Rect> rects_;
    std::vector<GLuint> arrays_;
    GLuint program_ = 0, texture_ = 0;
    GLint mvpLocation_ = -1, textureMatrixLocation_ = -1, colorLocation_ = -1, samplerLocation_ = -1;

    bool makeProgramAndTexture() {
        program_ = raw_gl::linkProgram("#version 150\n", raw_gl::kVertex, raw_gl::kFragment,
                                       {"position", "texcoord"});
        if (!program_) return false;
        mvpLocation_ = glGetUniformLocation(program_, "modelViewProj");
        textureMatrixLocation_ = glGetUniformLocation(program_, "textureMatrix");
        colorLocation_ = glGetUniformLocation(program_, "color");
        samplerLocation_ = glGetUniformLocation(program_, "colorMap");
        std::vector<uint8_t> pixels(512 * 256 * 4);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 13) % 251);
        texture_ = raw_gl::newTexture(512, 256, pixels.data(), GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return true;
    }
};

// >>the editor

// The editor as it starts from the command line, without the main loop: the benchmarks run its
// frame step themselves. frameDelay stays 0 (the main loop's start-up would read the preference),
// so the step does not sleep.
class BenchEditor : public GameApp {};

struct World {
    generated_room::Project project;
    std::string room, walkboxRoom;
    BenchEditor* editor = nullptr;
    raw_gl::Loop raw;
    RawRoom rawRoom;
    std::string failure;

    World() {
        KuAutoreleasePool::initThreadPool();
        if (!project.ready()) {
            failure = "the generated project could not be written";
            return;
        }
        room = project.addRoom("room2000.tansy", generated_room::roomText());
        walkboxRoom = project.addRoom("room2000x50.tansy", generated_room::roomText(kWalkboxPoints));
        if (room.empty() || walkboxRoom.empty()) {
            failure = "the generated rooms could not be written";
            return;
        }
        KuSetCompanyAndProjectName(KuString::stringWithString("Mossbank"),
                                   KuString::stringWithString("Tansy"));
        // Every frame executed and presented on this thread, inside the measured step.
        defaultPrefs->setBool("useSynchronousOpenGL", true);
        editor = new BenchEditor;
        if (!editor->initOnce()) {
            failure = "SDL could not start";
            return;
        }
        KuArray<KuString*>* args = KuArray<KuString*>::array();
        args->addObject(KuString::stringWithString(room.c_str()));
        KuDictionary* options = KuDictionary::dictionary();
        options->addKeyObject("args", args);
        if (!editor->initWithOptions(options) || !KuSharedRvRenderer()) {
            failure = "no OpenGL window for the editor";
            return;
        }
        KuAutoreleasePool::drainCurrentPool();
    }
};

World& world() {
    static World w;
    return w;
}

KuGraphicsRenderer* renderer() {
    return KuGraphics::SharedObject()->renderer;
}

int presents() {
    KuGraphicsRenderer* r = renderer();
    return r && r->surface ? r->surface->presentCount() : 0;
}

// One frame step as the main loop runs it, then the GPU's work waited for.
void editorFrame() {
    renderer()->runSyncedToDisplay([] { app->updateFrame(); });
    RvOpenGLRendererLock(KuSharedRvRenderer());
    glFinish();
    RvOpenGLRendererUnlock(KuSharedRvRenderer());
}

// The CPU time of every thread of the process, the software rasteriser's included, per step.
class ProcessClock {
public:
    ProcessClock() : start_(now()) {}
    void report(benchmark::State& state) const {
        state.counters["cpu_ms_all_threads"] =
            benchmark::Counter((now() - start_) * 1000, benchmark::Counter::kAvgIterations);
    }

private:
    double start_;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
};

double residentMiB() {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kib = 0;
    while (fgets(line, sizeof line, status))
        if (strncmp(line, "VmRSS:", 6) == 0) kib = atof(line + 6);
    fclose(status);
    return kib / 1024;
}

Object* objectNamed(GameScene* scene, const char* name) {
    for (Object* o : *scene->objects)
        if (o->name && strcmp(o->name->c_str(), name) == 0) return o;
    return nullptr;
}

// The room at path open (reopened only when another one is), the Objects window open, nothing
// being dragged, the named object selected alone.
GameScene* prepareRoom(benchmark::State& state, const std::string& path, const char* selected, int infoMode,
                       bool walkboxEditMode) {
    World& w = world();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return nullptr;
    }
    GameScene* scene = gameScene();
    if (!scene || !scene->roomPath || path != scene->roomPath->c_str()) {
        w.editor->openRoom(KuString::stringWithString(path.c_str()));
        scene = gameScene();
    }
    if (!scene || !scene->isOpen() || scene->objects->count() != generated_room::kObjects) {
        state.SkipWithError("the generated room did not open");
        return nullptr;
    }
    Object* object = objectNamed(scene, selected);
    if (!object) {
        state.SkipWithError("the object to select is missing");
        return nullptr;
    }
    scene->clearDragState();
    scene->infoMode = infoMode;
    scene->walkboxEditMode = walkboxEditMode;
    scene->updateWalkBoxes();
    scene->selectObject(object, false);
    Interface::showObjectList() = true;
    KuAutoreleasePool::drainCurrentPool();
    // The UI's windows laid out and the room's pictures and programs on the GPU before timing.
    for (int i = 0; i < 5; i++)
        editorFrame();
    return scene;
}

// Fails the run unless every timed step recorded, executed and presented a frame.
void checkPresented(benchmark::State& state, int before) {
    int shown = presents() - before;
    if (shown != static_cast<int>(state.iterations()))
        state.SkipWithError(("presented " + std::to_string(shown) + " frames for " +
                             std::to_string(state.iterations()) + " steps")
                                .c_str());
}

// >>benchmarks

void frameRawGL(benchmark::State& state, size_t quads) {
    World& w = world();
    if (!w.failure.empty()) {
        state.SkipWithError(w.failure.c_str());
        return;
    }
    RvOpenGLRendererLock(KuSharedRvRenderer());
    w.raw.setUp(quads);
    for (int warmUp = 0; warmUp < 3; warmUp++)
        w.raw.draw(quads);
    ProcessClock clock;
    for (auto _ : state)
        w.raw.draw(quads);
    clock.report(state);
    RvOpenGLRendererUnlock(KuSharedRvRenderer());
}

void frameRawRoom(benchmark::State& state) {
    GameScene* scene = prepareRoom(state, world().room, "thing_1", 1, false);
    if (!scene) return;
    RawRoom& raw = world().rawRoom;
    RvOpenGLRendererLock(KuSharedRvRenderer());
    if (!raw.setUp(scene)) {
        RvOpenGLRendererUnlock(KuSharedRvRenderer());
        state.SkipWithError("the raw loop's program did not link");
        return;
    }
    for (int warmUp = 0; warmUp < 3; warmUp++)
        raw.draw(app->windowHandle());
    ProcessClock clock;
    for (auto _ : state)
        raw.draw(app->windowHandle());
    clock.report(state);
    RvOpenGLRendererUnlock(KuSharedRvRenderer());
    state.counters["quads"] = static_cast<double>(raw.quads());
}

void frameEditor(benchmark::State& state, int infoMode) {
    GameScene* scene = prepareRoom(state, world().room, "thing_1", infoMode, false);
    if (!scene) return;
    int before = presents();
    ProcessClock clock;
    for (auto _ : state)
        editorFrame();
    clock.report(state);
    checkPresented(state, before);
    state.counters["rss_MiB"] = residentMiB();
}

// The screen point in the middle of a room pixel, which maps back to exactly that pixel.
KuPoint screenPointOf(GameScene* scene, KuPoint room) {
    return scene->roomToScreenPos(KuPoint{room.x + 0.5f, room.y + 0.5f});
}

// Drags the selected prop's position 4 room pixels to the right and back, one whole drag per step.
void dragObject(benchmark::State& state, bool history) {
    GameScene* scene = prepareRoom(state, world().room, "prop_2", 1, false);
    if (!scene) return;
    scene->history.clear(true);
    scene->history.enabled = history;
    Object* prop = scene->selectedObject;
    KuPoint start = prop->pos;
    int before = presents(), step = 0, missed = 0;
    ProcessClock clock;
    for (auto _ : state) {
        // Every drag starts where the last one ended: 4 room pixels to the right, then back.
        KuPoint from = prop->pos;
        KuPoint to{start.x + static_cast<float>(++step % 2 ? 4 : 0), start.y};
        scene->touchBegan(screenPointOf(scene, from), 1);
        missed += scene->pointHandleTarget != &prop->pos;
        scene->touchMoved(screenPointOf(scene, to), 1);
        scene->touchEnded(screenPointOf(scene, to), 1);
        missed += prop->pos.x != to.x || prop->pos.y != to.y;
        editorFrame();
    }
    clock.report(state);
    int recorded = scene->history.count();
    // Back where it was, so that every run starts from the same room.
    prop->pos = start;
    scene->updateSortedRenderNode(prop);
    scene->history.clear(true);
    scene->history.enabled = true;
    checkPresented(state, before);
    if (missed) state.SkipWithError("the prop did not follow the drag");
    if (history && recorded != static_cast<int>(state.iterations()))
        state.SkipWithError(("recorded " + std::to_string(recorded) + " steps for " +
                             std::to_string(state.iterations()) + " drags")
                                .c_str());
    state.counters["rss_MiB"] = residentMiB();
}

// Presses on a point of a walkbox in the middle of the view (its bottom edge, a quarter along)
// and moves it down by one room pixel and back.
void dragWalkboxPoint(benchmark::State& state) {
    GameScene* scene = prepareRoom(state, world().walkboxRoom, "thing_1", 1, true);
    if (!scene) return;
    WalkBox* box = scene->walkBoxes.walkBoxAtIndex(45);
    if (!box || !box->polygon || box->polygon->count() != kWalkboxPoints) {
        state.SkipWithError("the walkbox to edit is missing");
        return;
    }
    scene->walkBoxes.selectWalkBox(box);
    KuPointObject* point = box->polygon->points()->objectAtIndex(kWalkboxPoints / 4);
    KuPoint start = point->point;
    scene->touchBegan(screenPointOf(scene, start), 1);
    if (scene->walkBoxPointTarget != point) {
        state.SkipWithError("the press did not grab the walkbox point");
        return;
    }
    int before = presents(), step = 0, missed = 0;
    ProcessClock clock;
    for (auto _ : state) {
        KuPoint to{start.x, start.y - static_cast<float>(++step % 2)};
        scene->touchMoved(screenPointOf(scene, to), 1);
        missed += point->point.x != to.x || point->point.y != to.y;
        editorFrame();
    }
    clock.report(state);
    scene->touchMoved(screenPointOf(scene, start), 1);
    scene->touchEnded(screenPointOf(scene, start), 1);
    checkPresented(state, before);
    if (missed) state.SkipWithError("the point did not follow the drag");
    state.counters["rss_MiB"] = residentMiB();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Frame/rawgl/2000", frameRawGL, kRawQuads)->Unit(ms);
    benchmark::RegisterBenchmark("Frame/rawgl/room2000", frameRawRoom)->Unit(ms);
    benchmark::RegisterBenchmark("Frame/editor/room2000/info1", frameEditor, 1)->Unit(ms);
    benchmark::RegisterBenchmark("Frame/editor/room2000/info2", frameEditor, 2)->Unit(ms);
    benchmark::RegisterBenchmark("Drag/room2000", dragObject, true)->Unit(ms);
    benchmark::RegisterBenchmark("Drag/room2000/nohistory", dragObject, false)->Unit(ms);
    benchmark::RegisterBenchmark("Drag/walkbox/room2000x50", dragWalkboxPoint)->Unit(ms);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (world().editor) {
        // The room's pictures go while the graphics layer still stands.
        KuBaseScene::newScene(nullptr, nullptr);
        Interface::reset();
        KuSpriteSheet::releaseCache();
        KuAutoreleasePool::drainCurrentPool();
        textureManager.releaseAllTextures();
    }
    return 0;
}
