// Rooms, measured side by side on one generated document of 2 000 objects and 100 walkboxes:
//   Parse/tansy/room2000  the bare parse of the document's text with the room symbols;
//   Open/room2000         GameScene::openSceneWithObject on the same file: reading, parsing,
//                         background, layers, every object's picture and the walkboxes (the
//                         sheet's texture already cached, as after the first room of a session);
//   Write/tansy/room2000  the bare writer: the parsed dictionary as text, saved to a file;
//   Save/room2000         GameScene::save of the open room: objects and walkboxes written back
//                         into the dictionary, then the same text and file save.
// Run with SDL_VIDEODRIVER=offscreen when there is no display.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>

#include "GameApp.h"
#include "GameScene.h"
#include "Interface.h"
#include "KuFile.h"
#include "KuGraphics.h"
#include "KuJson.h"
#include "KuSpriteSheet.h"
#include "KuTextureManager.h"
#include "generated_room.h"
#include "headless_graphics.h"

namespace {

// >>the project

struct Rooms {
    generated_room::Project project;
    std::string room, bareCopy;
    Rooms() {
        if (!project.ready()) return;
        room = project.addRoom("room2000.tansy", generated_room::roomText());
        bareCopy = project.root + "/Tansy/bare.tansy";
        KuSetCompanyAndProjectName(KuString::stringWithString("Mossbank"),
                                   KuString::stringWithString("Tansy"));
        GameApp::setSearchPaths(KuString::stringWithString(room.c_str()));
        KuAutoreleasePool::drainCurrentPool();
    }
    bool ready() const { return !room.empty(); }
};

Rooms& project() {
    static Rooms p;
    return p;
}

bool ready(benchmark::State& state) {
    if (!headlessGraphicsUp()) {
        state.SkipWithError("no OpenGL context");
        return false;
    }
    if (!project().ready()) {
        state.SkipWithError("the generated project could not be written");
        return false;
    }
    return true;
}

KuString* roomText(const std::string& path) {
    return KuLoadFileAsString(KuString::stringWithString(path.c_str()));
}

// >>benchmarks

void parseRoom(benchmark::State& state) {
    if (!ready(state)) return;
    KuString* text = roomText(project().room);
    KuRetain(text);
    size_t bytes = text ? static_cast<size_t>(text->length) : 0;
    for (auto _ : state) {
        KuObject* root = quickParseKuJsonWithSymbolDict(text, roomSymbolDictionary(), false);
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        KuAutoreleasePool::drainCurrentPool();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    KuRelease(text);
}

// One scene opened and closed, so that the sheet is cached before timing starts.
GameScene* openRoom() {
    auto* scene = new GameScene();
    scene->openSceneWithObject(KuString::stringWithString(project().room.c_str()));
    return scene;
}

void closeRoom(GameScene* scene) {
    scene->closeScene();
    KuRelease(scene);
    KuAutoreleasePool::drainCurrentPool();
}

void openRoomBench(benchmark::State& state) {
    if (!ready(state)) return;
    closeRoom(openRoom());
    int objects = 0;
    for (auto _ : state) {
        GameScene* scene = openRoom();
        state.PauseTiming();
        objects = scene->objects->count();
        if (!scene->isOpen()) state.SkipWithError("the room did not open");
        closeRoom(scene);
        state.ResumeTiming();
    }
    state.counters["objects"] = objects;
}

void writeRoom(benchmark::State& state) {
    if (!ready(state)) return;
    auto* dict = static_cast<KuDictionary*>(
        quickParseKuJsonWithSymbolDict(roomText(project().room), roomSymbolDictionary(), false));
    KuRetain(dict);
    KuString* path = KuString::newWithString(project().bareCopy.c_str());
    for (auto _ : state) {
        if (!KuSaveStringToFile(path, KuJson::stringFromDict(dict))) state.SkipWithError("the write failed");
        state.PauseTiming();
        KuAutoreleasePool::drainCurrentPool();
        state.ResumeTiming();
    }
    KuRelease(path);
    KuRelease(dict);
}

void saveRoom(benchmark::State& state) {
    if (!ready(state)) return;
    GameScene* scene = openRoom();
    KuAutoreleasePool::drainCurrentPool();
    for (auto _ : state) {
        scene->dirty(true, false);
        if (!scene->save()) state.SkipWithError("the save failed");
        state.PauseTiming();
        KuAutoreleasePool::drainCurrentPool();
        state.ResumeTiming();
    }
    closeRoom(scene);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Parse/tansy/room2000", parseRoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Open/room2000", openRoomBench)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Write/tansy/room2000", writeRoom)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Save/room2000", saveRoom)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Interface::reset();
    KuSpriteSheet::releaseCache();
    textureManager.releaseAllTextures();
    KuAutoreleasePool::drainCurrentPool();
    return 0;
}
