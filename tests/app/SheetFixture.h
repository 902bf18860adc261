// Sprite-sheet control files for the editor's test fixtures: untrimmed frames of one atlas.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct SheetFrame {
    const char* name;
    int x, y, w, h;
};

// The control file (JSON hash form) of an atlas image of that size holding the frames.
inline std::string sheetControlFile(const std::string& image, int width, int height,
                                    const std::vector<SheetFrame>& frames) {
    std::string text = "{\"frames\": {";
    for (size_t i = 0; i < frames.size(); i++) {
        const SheetFrame& f = frames[i];
        char entry[512];
        snprintf(entry, sizeof entry,
                 "%s\"%s\": {\"frame\": {\"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d}, \"rotated\": false, "
                 "\"trimmed\": false, \"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": %d, \"h\": %d}, "
                 "\"sourceSize\": {\"w\": %d, \"h\": %d}}",
                 i ? ", " : "", f.name, f.x, f.y, f.w, f.h, f.w, f.h, f.w, f.h);
        text += entry;
    }
    char meta[256];
    snprintf(meta, sizeof meta,
             "}, \"meta\": {\"version\": \"1.0\", \"image\": \"%s\", \"size\": {\"w\": %d, \"h\": %d}, "
             "\"scale\": \"1\"}}",
             image.c_str(), width, height);
    return text + meta;
}
