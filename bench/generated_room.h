// The benchmarks' generated project: one sprite sheet (a 512 × 256 picture and its frames) and a
// room document of 2 000 objects of every kind (unknown keys included, so that a save has
// everything to do a real room asks of it) and 100 walkboxes, in a temporary folder that goes
// with the process. Sets the preferences folder there too, so a benchmark touches none of the
// user's.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameScene.h"
#include "KuFile.h"
#include "KuJson.h"
#include "RvImageCodec.h"

namespace generated_room {

constexpr int kObjects = 2000;
constexpr int kWalkboxes = 100;

struct Frame {
    std::string name;
    int x, y, w, h;
};

inline std::vector<Frame> sheetFrames() {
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

inline std::string controlText(const std::vector<Frame>& frames) {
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

// Walkbox i of the grid of ten by ten that covers the room's floor. With 6 points: a flat hexagon.
// With more: the same cell's outline with a one-pixel zigzag along its bottom and top edges (half
// the points each), so that a triangulation has real ears to clip.
inline std::string walkboxPolygon(int i, int points) {
    const int x = (i % 10) * 50, y = (i / 10) * 12;
    char text[64];
    std::string polygon;
    auto add = [&](int px, int py) {
        snprintf(text, sizeof text, "%s(%d,%d)", polygon.empty() ? "" : ";", px, py);
        polygon += text;
    };
    if (points <= 6) {
        add(x, y);
        add(x + 25, y - 2);
        add(x + 50, y);
        add(x + 50, y + 12);
        add(x + 25, y + 14);
        add(x, y + 12);
        return polygon;
    }
    const int half = points / 2;
    const int step = 48 / (half - 1) > 0 ? 48 / (half - 1) : 1;
    for (int k = 0; k < half; k++)
        add(x + k * step, y + (k % 2));
    for (int k = 0; k < points - half; k++)
        add(x + (points - half - 1 - k) * step, y + 11 - (k % 2));
    return polygon;
}

// The document as the editor writes it: every kind of object, unknown keys included.
inline std::string roomText(int walkboxPoints = 6) {
    std::string s =
        "sheet: \"Bench\"\nbackground: [\"bg_west\", \"bg_east\"]\nroom_scale: 3\nmusic: \"theme\"\n";
    s += "layers: [ {name: \"far\", zsort: 3, parallax: 0.5}, {name: \"near\", zsort: -1, parallax: (1.2,1)} "
         "]\n";
    s += "objects: [\n";
    uint32_t noise = 2024;
    auto next = [&noise](int range) {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<int>((noise >> 8) % static_cast<uint32_t>(range));
    };
    for (int i = 0; i < kObjects; i++) {
        char entry[1024];
        const int x = next(500), y = next(120);
        switch (i % 4) {
        case 0:
            snprintf(
                entry, sizeof entry,
                "{ name: \"animated_%d\", pos: (%d,%d), zsort: %d, hotspot: ((-8,-8),(8,8)), usepos: "
                "(0,-20), "
                "usedir: DIR_LEFT, animations: [ { name: \"idle\", fps: 4, loop: 1, frames: [\"anim_0\", "
                "\"anim_1\", \"anim_2\"] }, { name: \"use\", frames: [\"anim_3\", \"anim_4\", \"anim_5\"] } "
                "] }\n",
                i, x, y, y);
            break;
        case 1:
            snprintf(
                entry, sizeof entry,
                "{ name: \"thing_%d\", image: \"thing_%d\", pos: (%d,%d), zsort: %d, hotspot: "
                "((-8,-8),(8,8)), "
                "usepos: (4,-12), usedir: DIR_BACK, usepos2: (-4,-12), usedir2: DIR_FRONT, verb_look: \"A "
                "thing.\" }\n",
                i, i % 32, x, y, y);
            break;
        case 2:
            snprintf(
                entry, sizeof entry,
                "{ name: \"prop_%d\", image: \"thing_%d\", prop: 1, layer: 2, pos: (%d,%d), zsort: %d }\n", i,
                (i + 7) % 32, x, y, y);
            break;
        default:
            if (i % 8 == 3)
                snprintf(entry, sizeof entry,
                         "{ name: \"spot_%d\", spot: 1, usedir: DIR_RIGHT, pos: (%d,%d) }\n", i, x, y);
            else
                snprintf(
                    entry, sizeof entry,
                    "{ name: \"trigger_%d\", trigger: 1, pos: (%d,%d), hotspot: ((-20,-10),(20,10)), usepos: "
                    "(0,0), usedir: DIR_FRONT, zsort: %d }\n",
                    i, x, y, y);
        }
        s += entry;
    }
    s += "]\nwalkboxes: [\n";
    for (int i = 0; i < kWalkboxes; i++)
        s += "{ name: \"floor_" + std::to_string(i) + "\", polygon: \"" + walkboxPolygon(i, walkboxPoints) +
             "\" }\n";
    return s + "]\n";
}

// A project in a temporary folder: the sheet, the rooms added to it, a preferences folder.
struct Project {
    std::string root;

    Project() {
        char pattern[] = "/tmp/tansy-bench-rooms-XXXXXX";
        if (!mkdtemp(pattern)) return;
        std::filesystem::create_directories(std::string(pattern) + "/SpriteSheets");
        std::filesystem::create_directories(std::string(pattern) + "/Tansy");
        std::filesystem::create_directories(std::string(pattern) + "/prefs");
        std::vector<uint8_t> pixels(512 * 256 * 4);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 13) % 251);
        std::vector<uint8_t> png;
        std::string error;
        if (!RvImageEncodePNG(pixels.data(), 512, 256, 512 * 4, 4, &png, &error)) return;
        std::ofstream(std::string(pattern) + "/SpriteSheets/Bench.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        std::ofstream(std::string(pattern) + "/SpriteSheets/Bench.json") << controlText(sheetFrames());
        root = pattern;
        setenv("XDG_DATA_HOME", (root + "/prefs").c_str(), 1);
    }
    ~Project() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    bool ready() const { return !root.empty(); }

    // Writes the document under Tansy/ in the writer's own layout, as every save leaves it, and
    // returns its path; empty when it cannot be parsed or written.
    std::string addRoom(const std::string& fileName, const std::string& text) const {
        if (root.empty()) return {};
        KuObject* parsed = quickParseKuJsonWithSymbolDict(KuString::stringWithString(text.c_str()),
                                                          roomSymbolDictionary(), false);
        if (!parsed || parsed->kindCode() != kKuTypeDictionary) return {};
        std::string path = root + "/Tansy/" + fileName;
        if (!KuSaveStringToFile(KuString::stringWithString(path.c_str()),
                                KuJson::stringFromDict(static_cast<KuDictionary*>(parsed))))
            return {};
        return path;
    }
};

}  // namespace generated_room
