// The headless room check beside the editor's own opening of the same rooms, on a generated
// project of 50 rooms of 200 objects each (every kind of object, animations, two background
// frames, layers, walkboxes, a script with code for every object):
//   Check/rooms50x200         RoomCheck::checkPaths on the project folder, in this process, with
//                             no graphics device made beforehand (as the command runs it);
//   CheckCommand/rooms50x200  the program itself, `tansy --check <project>`, start to exit;
//   Open/rooms50x200          GameScene::openSceneWithObject on each room in turn, then closing
//                             it, on a hidden window's OpenGL context (the editor's start-up);
//   Build/rooms50x200         the same without what opening does besides building the room
//                             (preferences written twice per room, handle pictures, the title).
// Prints the ratios of the checks to the opening at the end. Check runs before Open: once the
// OpenGL device exists the in-process check would use it. Run with SDL_VIDEODRIVER=offscreen
// when there is no display.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "GameApp.h"
#include "GameScene.h"
#include "Interface.h"
#include "KuFile.h"
#include "KuJson.h"
#include "KuSpriteSheet.h"
#include "KuTextureManager.h"
#include "RoomCheck.h"
#include "RvImageCodec.h"
#include "headless_graphics.h"

namespace {

// Sizes of the generated project; checkRooms expects exactly kRooms rooms checked, and
// Project::ready expects kRooms room documents written.
constexpr int kRooms = 50;
constexpr int kObjects = 200;
constexpr int kWalkboxes = 10;

// >>the project

struct Frame {
    // A named rectangle of the sheet picture, in pixels.
    std::string name;
    int x, y, w, h;
};

// Two 256 x 128 background halves side by side, two layer pictures below them, 32 things of 16 x
// 16 in two rows of 16 from x 256, and 6 animation frames on a third row: thing_17 sits at (272,
// 144).
std::vector<Frame> sheetFrames() {
    std::vector<Frame> frames = {{"bg_west", 0, 0, 256, 128},
                                 {"bg_east", 256, 0, 256, 128},
                                 {"far", 0, 128, 128, 64},
                                 {"near", 128, 128, 128, 64}};
    for (int i = 0; i < 32; i++)
        frames.push_back({"thing_" + std::to_string(i), 256 + (i % 16) * 16, 128 + (i / 16) * 16, 16, 16});
    for (int i = 0; i < 6; i++)
        frames.push_back({"anim_" + std::to_string(i), 256 + i * 16, 160, 16, 16});
    return frames;
}

// Builds the sheet's JSON control text: every frame neither rotated nor trimmed, its source size
// equal to its frame size, and a meta block naming Bench.png at 512 x 256.
std::string controlText(const std::vector<Frame>& frames) {
    std::string text = "{\"frames\": {";
    for (size_t i = 0; i < frames.size(); i++) {
        const Frame& f = frames[i];
        char entry[512];
        snprintf(entry, sizeof entry,
                 "%s\"%s\": {\"frame\": {\"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d}, \"rotated\": false, "
                 "\"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": %d, \"h\": %d}, "
                 "\"sourceSize\": {\"w\": %d, \"h\": %d}}",
                 i ? ", " : "", f.name.c_str(), f.x, f.y, f.w, f.h, f.w, f.h, f.w, f.h);
        text += entry;
    }
    return text + "}, \"meta\": {\"version\": \"1.0\", \"image\": \"Bench.png\", \"size\": {\"w\": 512, "
                  "\"h\": 256}}}";
}

// One room and its script, with code for every object that needs it.
void roomText(int room, std::string* document, std::string* script) {
    // The two background frames side by side span 512 x 128, the room_bounds given here.
    std::string s = "sheet: \"Bench\"\nbackground: [\"bg_west\", \"bg_east\"]\nroom_scale: 3\n"
                    "room_bounds: ((0,0),(512,128))\n";
    s += "layers: [ {name: \"far\", zsort: 3, parallax: 0.5}, {name: \"near\", zsort: -1, parallax: (1.2,1)} "
         "]\n";
    s += "objects: [\n";
    std::string code = "room_" + std::to_string(room) + " =\n{\n    enter = function()\n    {\n    }\n}\n\n";
    // A linear congruential step seeded by the room number, so object positions differ between
    // rooms but are the same on every run; next(range) drops the lowest 8 bits and reduces the
    // rest modulo range.
    uint32_t noise = 2024u + static_cast<uint32_t>(room);
    auto next = [&noise](int range) {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<int>((noise >> 8) % static_cast<uint32_t>(range));
    };
    for (int i = 0; i < kObjects; i++) {
        char entry[1024];
        // x runs over 0..499 and y over 0..119, y serving also as the zsort.
        const int x = next(500), y = next(120);
        std::string name;
        // Kinds cycle by i % 4: animated, a thing with an image and two use positions, a prop on
        // layer 2, and for the rest a spot when i % 8 is 3 (i = 3, 11, 19...) or a trigger
        // otherwise (i = 7, 15...).
        switch (i % 4) {
        case 0:
            name = "animated_" + std::to_string(i);
            snprintf(
                entry, sizeof entry,
                "{ name: \"%s\", pos: (%d,%d), zsort: %d, hotspot: ((-8,-8),(8,8)), usepos: (0,-20), "
                "usedir: DIR_LEFT, animations: [ { name: \"idle\", fps: 4, loop: 1, frames: [\"anim_0\", "
                "\"anim_1\", \"anim_2\"] }, { name: \"use\", frames: [\"anim_3\", \"anim_4\", \"anim_5\"] } "
                "] }\n",
                name.c_str(), x, y, y);
            break;
        case 1:
            name = "thing_" + std::to_string(i);
            snprintf(
                entry, sizeof entry,
                "{ name: \"%s\", image: \"thing_%d\", pos: (%d,%d), zsort: %d, hotspot: ((-8,-8),(8,8)), "
                "usepos: (4,-12), usedir: DIR_BACK, usepos2: (-4,-12), usedir2: DIR_FRONT }\n",
                name.c_str(), i % 32, x, y, y);
            break;
        case 2:
            name = "prop_" + std::to_string(i);
            snprintf(entry, sizeof entry,
                     "{ name: \"%s\", image: \"thing_%d\", prop: 1, layer: 2, pos: (%d,%d), zsort: %d }\n",
                     name.c_str(), (i + 7) % 32, x, y, y);
            break;
        default:
            if (i % 8 == 3) {
                name = "spot_" + std::to_string(i);
                snprintf(entry, sizeof entry, "{ name: \"%s\", spot: 1, usedir: DIR_RIGHT, pos: (%d,%d) }\n",
                         name.c_str(), x, y);
            } else {
                name = "trigger_" + std::to_string(i);
                snprintf(
                    entry, sizeof entry,
                    "{ name: \"%s\", trigger: 1, pos: (%d,%d), hotspot: ((-20,-10),(20,10)), usepos: (0,0), "
                    "usedir: DIR_FRONT, zsort: %d }\n",
                    name.c_str(), x, y, y);
            }
        }
        s += entry;
        // Spots get no script code; every other object gets a top-level block named after it with
        // a lookAt function.
        if (name.compare(0, 5, "spot_") != 0)
            code += name + " =\n{\n    lookAt = function()\n    {\n        sayLine(\"A " + name +
                    ".\")\n    }\n}\n\n";
    }
    s += "]\nwalkboxes: [\n";
    for (int i = 0; i < kWalkboxes; i++) {
        // Walkbox i starts at x = (i % 10) * 50, y = 4 + (i / 10) * 12, a hexagon 50 wide reaching
        // 2 above and 14 below y: walkbox 3 runs (150,4), (175,2), (200,4), (200,16), (175,18),
        // (150,16).
        const int x = (i % 10) * 50, y = 4 + (i / 10) * 12;
        char entry[256];
        snprintf(entry, sizeof entry,
                 "{ name: \"floor_%d\", polygon: \"(%d,%d);(%d,%d);(%d,%d);(%d,%d);(%d,%d);(%d,%d)\" }\n", i,
                 x, y, x + 25, y - 2, x + 50, y, x + 50, y + 12, x + 25, y + 14, x, y + 12);
        s += entry;
    }
    *document = s + "]\n";
    *script = code + "// NEW_OBJECT_HERE\n";
}

// The project in a temporary folder, with a preferences folder of its own for the editor.
struct Project {
    std::string root;
    std::vector<std::string> rooms;
    Project() {
        // mkdtemp fills in the X's and makes the folder; on failure root stays empty, so ready()
        // is false and the destructor removes nothing.
        char pattern[] = "/tmp/tansy-bench-check-XXXXXX";
        if (!mkdtemp(pattern)) return;
        root = pattern;
        for (const char* folder : {"/SpriteSheets", "/Tansy", "/Scripts/Rooms", "/Templates", "/prefs"})
            std::filesystem::create_directories(root + folder);
        // A 512 x 256 picture of 4 bytes per pixel: every fourth byte, alpha, is 255, and the
        // others vary with their position.
        std::vector<uint8_t> pixels(512 * 256 * 4);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 13) % 251);
        std::vector<uint8_t> png;
        std::string error;
        // A failed encoding leaves rooms empty, so ready() is false and every benchmark skips.
        if (!RvImageEncodePNG(pixels.data(), 512, 256, 512 * 4, 4, &png, &error)) return;
        std::ofstream(root + "/SpriteSheets/Bench.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        std::ofstream(root + "/SpriteSheets/Bench.json") << controlText(sheetFrames());
        // Each room's document goes under Tansy and its script under Scripts/Rooms with the same
        // base name; rooms lists the document paths in creation order.
        for (int i = 0; i < kRooms; i++) {
            std::string document, script, name = "room_" + std::to_string(i);
            roomText(i, &document, &script);
            std::ofstream(root + "/Tansy/" + name + ".tansy") << document;
            std::ofstream(root + "/Scripts/Rooms/" + name + ".yarrow") << script;
            rooms.push_back(root + "/Tansy/" + name + ".tansy");
        }
        // XDG_DATA_HOME points into the project, so preferences the editor writes while Open runs
        // land in the temporary folder and go with it.
        setenv("XDG_DATA_HOME", (root + "/prefs").c_str(), 1);
        KuSetCompanyAndProjectName(KuString::stringWithString("Mossbank"),
                                   KuString::stringWithString("Tansy"));
        KuAutoreleasePool::drainCurrentPool();
    }
    ~Project() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    // Only the room count is checked; the file writes above are not.
    bool ready() const { return static_cast<int>(rooms.size()) == kRooms; }
};

// Built once, on first use, shared by every benchmark and removed when the program exits.
Project& project() {
    static Project p;
    return p;
}

// >>benchmarks

// Each pass opens the rooms as a new session does: the sheet is decoded again with the first room,
// as the check decodes it once per run. (The editor itself drops its sheets with every scene.)
void freshSession(benchmark::State& state) {
    // Paused so dropping the sheet cache, textures and autoreleased objects is not timed; the
    // first room of the pass then decodes the sheet again inside the timing.
    state.PauseTiming();
    KuSpriteSheet::releaseCache();
    textureManager.releaseAllTextures();
    KuAutoreleasePool::drainCurrentPool();
    state.ResumeTiming();
}

void checkRooms(benchmark::State& state) {
    if (!project().ready()) {
        state.SkipWithError("the generated project could not be written");
        return;
    }
    int rooms = 0;
    for (auto _ : state) {
        // Given the project folder, the check finds the rooms under its Tansy folder.
        RoomCheckResult result = RoomCheck::checkPaths({project().root});
        // Paused while the result is examined, so only the check itself is timed.
        state.PauseTiming();
        rooms = result.rooms;
        // The generated project must give exactly kRooms rooms, no findings and no errors;
        // anything else skips the benchmark, quoting the first finding if any.
        if (rooms != kRooms || !result.findings.empty() || !result.errors.empty()) {
            std::string first =
                result.findings.empty() ? "" : RoomCheck::findingLine(result.findings.front());
            state.SkipWithError(("the check did not pass the generated project clean: " + first).c_str());
        }
        // Draining here keeps autoreleased objects of one pass from piling into the next.
        KuAutoreleasePool::drainCurrentPool();
        state.ResumeTiming();
    }
    state.counters["rooms"] = rooms;
}

void checkCommand(benchmark::State& state) {
    if (!project().ready()) {
        state.SkipWithError("the generated project could not be written");
        return;
    }
    for (auto _ : state) {
        // Each iteration runs the program as a child process; both its outputs go to /dev/null, so
        // findings do not reach the benchmark's output.
        pid_t pid = fork();
        if (pid == 0) {
            int nothing = open("/dev/null", O_WRONLY);
            dup2(nothing, STDOUT_FILENO);
            dup2(nothing, STDERR_FILENO);
            // TANSY_PROGRAM comes from the build; if execl fails the child ends with status 127,
            // which the parent then reports as a failure.
            execl(TANSY_PROGRAM, TANSY_PROGRAM, "--check", project().root.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        // Retries waitpid when a signal interrupts it; a failed fork (pid < 0) skips the wait.
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Only exit status 0, the command's clean result, passes; 1 (findings), 2 (could not run),
        // 127 or an end by signal skip the benchmark.
        if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("tansy --check did not pass the generated project clean");
    }
}

void openRooms(benchmark::State& state) {
    if (!project().ready()) {
        state.SkipWithError("the generated project could not be written");
        return;
    }
    // Open needs an OpenGL context; without one the benchmark skips instead of failing.
    if (!headlessGraphicsUp()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    int objects = 0;
    for (auto _ : state) {
        freshSession(state);
        objects = 0;
        for (const std::string& room : project().rooms) {
            KuString* path = KuString::stringWithString(room.c_str());
            // The resource search list is set from the room's path before the scene opens it.
            GameApp::setSearchPaths(path);
            auto* scene = new GameScene();
            scene->openSceneWithObject(path);
            // Paused to check the room opened and count its objects; objects is reset each pass,
            // so it ends as the count of the last pass.
            state.PauseTiming();
            if (!scene->isOpen()) state.SkipWithError("a room did not open");
            objects += scene->objects->count();
            state.ResumeTiming();
            // Closing and releasing stay inside the timing, as part of each room's turn.
            scene->closeScene();
            KuRelease(scene);
            KuAutoreleasePool::drainCurrentPool();
        }
    }
    state.counters["objects"] = objects;
}

// The building steps of opening alone, on the same OpenGL context: the document read and parsed,
// then background and layers, objects and walkboxes; no preferences written, no window title.
void buildRooms(benchmark::State& state) {
    if (!project().ready()) {
        state.SkipWithError("the generated project could not be written");
        return;
    }
    if (!headlessGraphicsUp()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state) {
        freshSession(state);
        for (const std::string& room : project().rooms) {
            KuString* path = KuString::stringWithString(room.c_str());
            GameApp::setSearchPaths(path);
            auto* scene = new GameScene();
            // The scene is handed to gameScene before its building steps run.
            gameScene(scene);
            // Reads and parses the room document with the room symbol dictionary; with path and
            // dictionary set on the scene, the building steps follow in the order room, objects,
            // walkboxes.
            KuObject* root =
                quickParseKuJsonWithSymbolDict(KuLoadFileAsString(path), roomSymbolDictionary(), false);
            KuSetRetained(scene->roomPath, path);
            KuSetRetained(scene->roomDictionary, static_cast<KuDictionary*>(root));
            scene->createRoom();
            scene->createObjects();
            scene->createWalkBoxes();
            state.PauseTiming();
            if (!scene->isOpen()) state.SkipWithError("a room did not open");
            state.ResumeTiming();
            scene->closeScene();
            KuRelease(scene);
            KuAutoreleasePool::drainCurrentPool();
        }
    }
}

// Keeps each benchmark's time (the median when repeated) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Takes the first plain iteration run of each name, and lets a median aggregate replace it, so
    // repeated runs report their median.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration && !times.count(run.run_name.str())) || median)
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Real time per run name, adjusted to each benchmark's unit (milliseconds for all four).
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Registration order is run order, which keeps Check ahead of Open and Build.
    benchmark::RegisterBenchmark("Check/rooms50x200", checkRooms)->Unit(benchmark::kMillisecond);
    // Real time, because the work happens in a child process whose CPU time the parent's timer
    // would not see.
    benchmark::RegisterBenchmark("CheckCommand/rooms50x200", checkCommand)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Open/rooms50x200", openRooms)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Build/rooms50x200", buildRooms)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Run names carry suffixes such as "/real_time": a benchmark is found by its name's start.
    auto timeOf = [&reporter](const std::string& name) {
        for (const auto& [run, time] : reporter.times)
            if (run.compare(0, name.size(), name) == 0) return time;
        return 0.0;
    };
    printf("\ntime ratios (check / the editor opening the same rooms; lower is better)\n");
    // Prints up to four ratios, each check against each base, only where both times are positive:
    // 120 ms for Check against 400 ms for Open prints 0.30x.
    for (const char* base : {"Open/rooms50x200", "Build/rooms50x200"})
        for (const char* check : {"Check/rooms50x200", "CheckCommand/rooms50x200"})
            if (timeOf(check) > 0 && timeOf(base) > 0)
                printf("  %-26s %.2fx %s\n", check, timeOf(check) / timeOf(base), base);
    // Tears down interface state, the sheet cache, textures and autoreleased objects after the
    // reporter is done.
    Interface::reset();
    KuSpriteSheet::releaseCache();
    textureManager.releaseAllTextures();
    KuAutoreleasePool::drainCurrentPool();
    return 0;
}
