// The font fuzz targets' bodies: text font control files through their reader (glyphs clipped to
// the atlas), and the text layout of arbitrary UTF-8 with arbitrary flags, tab stops and font
// settings. No graphics: the fonts have no atlas image. Header-only so that the libFuzzer binaries
// and the corpus replay test compile the same code. Each target returns an empty text when the
// input behaved, else a description of the fault.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KuBitmapFont.h"
#include "KuLog.h"
#include "KuString.h"

namespace font_fuzz {

using Target = std::string (*)(const uint8_t*, size_t);

class QuietHooks : public KuLogHooks {
public:
    int appReceivesWarning(const char*) override { return 1; }
    int appReceivesError(const char*) override { return 1; }
};

// Bytes up to the first NUL as a string.
inline KuString* textOf(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(strlen(text.c_str()));
    return KuString::stringWithString(text.c_str());
}

// Lays the text out into fresh arrays and into arrays left from another text, and checks what
// came out: one slot per counted character, finite sizes, nothing past the arrays (the sanitizer's
// part), and the same result both times.
inline std::string checkLayout(KuBitmapFont* font, const char* text, float scale, int flags,
                               const int* tabs) {
    VTIStruct fresh, reused;
    const KuColor colour{0.5f, 1, 0.25f, 0.75f};
    font->calculateVtiStruct(&reused, "seed text #{FF00FF}of another\nlength", scale, flags, tabs, colour);
    const KuPoint a = font->calculateVtiStruct(&fresh, text, scale, flags, tabs, colour);
    const KuPoint b = font->calculateVtiStruct(&reused, text, scale, flags, tabs, colour);
    const KuPoint measured = font->calculateVtiStruct(nullptr, text, scale, flags, tabs, colour);
    std::string fault;
    const int n = utf8Strlen(text);
    if (n > 0 && (fresh.count != n || reused.count != n))
        fault = "layout arrays not sized by the character count";
    if (fault.empty() && (std::isnan(a.x) || std::isnan(a.y) || a.x < 0))
        fault = "size is not a number or negative";
    if (fault.empty() && (a.x != b.x || a.y != b.y || a.x != measured.x || a.y != measured.y))
        fault = "the same text measures differently";
    for (int k = 0; fault.empty() && k < 4 * fresh.count; k++) {
        const KuPoint& p = fresh.vertices[k];
        const KuPoint& q = reused.vertices[k];
        if (!(p.x == q.x || (std::isnan(p.x) && std::isnan(q.x))) ||
            !(p.y == q.y || (std::isnan(p.y) && std::isnan(q.y))))
            fault = "reused arrays differ from fresh ones";
        if (fresh.colors[k].red != reused.colors[k].red || fresh.colors[k].alpha != reused.colors[k].alpha)
            fault = "reused colours differ from fresh ones";
    }
    KuVTIStructFree(&fresh);
    KuVTIStructFree(&reused);
    return fault;
}

// >>control files

// Input: two bytes of atlas width and height (0 = no atlas), then the control file's text.
inline std::string controlFileTarget(const uint8_t* data, size_t size) {
    static QuietHooks hooks;
    if (size < 2) return "";
    KuLogHooks* previous = KuGetLogHooks();
    KuSetLogHooks(&hooks);
    const KuPoint atlas{static_cast<float>(data[0]) * 4, static_cast<float>(data[1]) * 2};
    auto* font = new KuBitmapFont;
    font->name = KuString::newWithString("fuzz");
    std::string fault;
    if (font->readControlText(textOf(data + 2, size - 2), atlas)) {
        if (atlas.x > 0 || atlas.y > 0)
            for (const auto& entry : font->glyphs) {
                const CharDef& c = entry.second;
                if (c.width < 0 || c.height < 0 || c.x < 0 || c.y < 0 ||
                    static_cast<int64_t>(c.x) + c.width > static_cast<int64_t>(atlas.x) ||
                    static_cast<int64_t>(c.y) + c.height > static_cast<int64_t>(atlas.y)) {
                    fault = "a glyph reaches outside the atlas";
                    break;
                }
            }
        const int tabs[4] = {3, 40, 80, 120};
        if (fault.empty())
            fault = checkLayout(font,
                                "Hello, \xe2\x80\x99world\xe2\x80\xa6\n\tA\xe2\x8f\x8e"
                                "B #{12ab9F}C#{}D",
                                1.5f, 60, tabs);
    }
    KuRelease(font);
    KuSetLogHooks(previous);
    return fault;
}

// >>layout

// Input: four bytes of flags, one of scale, one of font switches (kerning, tracking, blank-line
// factor, centring), one of tab-stop count, then the text.
inline std::string layoutTarget(const uint8_t* data, size_t size) {
    static QuietHooks hooks;
    if (size < 7) return "";
    KuLogHooks* previous = KuGetLogHooks();
    KuSetLogHooks(&hooks);
    const int flags =
        static_cast<int>(static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                         (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24));
    const float scale = static_cast<float>(data[4]) / 16.0f;
    const uint8_t switches = data[5];
    int tabs[11] = {data[6] % 11, 10, 30, 31, 60, 200, 5, 90, 91, 400, 1000};

    auto* font = new KuBitmapFont;
    font->lineHeight = 17;
    font->base = 13;
    font->tracking = (switches & 2) ? -1 : 0;
    font->blankLineFactor = (switches & 4) ? 0.5f : 0;
    font->kerningOn = switches & 1;
    for (uint32_t code = 32; code < 127; code++) {
        CharDef c;
        c.id = static_cast<int32_t>(code);
        c.x = static_cast<int32_t>((code % 16) * 8);
        c.y = static_cast<int32_t>((code / 16) * 12);
        c.width = code == 32 ? 0 : 7;
        c.height = 11;
        c.xoffset = static_cast<int32_t>(code % 3) - 1;
        c.yoffset = static_cast<int32_t>(code % 5);
        c.xadvance = 4 + static_cast<int32_t>(code % 6);
        font->glyphs[code] = c;
    }
    font->kerning[('A' << 16) + 'V'] = -2;
    font->kerning[('T' << 16) + 'o'] = -1;
    font->kerning[(0xFFFFu << 16) + 'W'] = 3;
    KuString* text = textOf(data + 7, size - 7);
    std::string fault = checkLayout(font, text->c_str(), scale, flags, (switches & 8) ? tabs : nullptr);
    KuRelease(font);
    KuSetLogHooks(previous);
    return fault;
}

// One run inside its own autorelease pool, reports silenced.
inline std::string runOnce(Target target, const uint8_t* data, size_t size) {
    KuAutoreleasePool::currentPool();
    KuAutoreleasePool::pushPool();
    std::string result = target(data, size);
    KuAutoreleasePool::popPool();
    return result;
}

}  // namespace font_fuzz
