// Bitmap fonts: a texture atlas of glyphs with their metrics and kerning, read from a text font
// control file with its PNG atlas, from a sprite sheet whose frames are named by character code, or
// rasterised from a TrueType file with FreeType into an atlas that grows as new characters are met;
// the cache of control-file fonts by name; and the text layout that turns UTF-8 into glyph quads
// (line breaks, wrapping, alignment, kerning, tabs, inline colour codes). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "KuDictionary.h"
#include "KuGraphics.h"
#include "KuImage.h"
#include "KuObject.h"
#include "KuString.h"

class KuSpriteSheet;

// One glyph; all in atlas pixels, y down.
struct CharDef {
    int32_t id = 0;
    int32_t x = 0, y = 0;  // top-left of the glyph in the atlas
    int32_t width = 0, height = 0;
    int32_t xoffset = 0;  // from the pen to the glyph's left edge
    int32_t yoffset = 0;  // from the line's top down to the glyph's top
    int32_t nudgeX = 0, nudgeY = 0;
    int32_t xadvance = 0;  // pen advance
};

// Layout flags (calculateVtiStruct, KuTextSprite).
enum : int {
    kKuTextWrapWidthMask = 0xFFFFF,       // wrap width in pixels; 0 = no wrapping
    kKuTextRectFromLeft = 0x10000000,     // a text sprite's rectangle starts at x = 0
    kKuTextCenterLines = 0x20000000,      // every line centred on x = 0
    kKuTextRightAlignLines = 0x40000000,  // every line ends at x = 0 (ignored with centring)
};

// The layout arrays of a VTIStruct, owned by whoever holds the struct.
// Frees the arrays and sets the count to 0.
void KuVTIStructFree(VTIStruct* vti);
// Makes the arrays for n glyphs (zero-filled, indices filled) unless they already hold n; false
// (struct emptied) when they cannot be had.
bool KuVTIStructResize(VTIStruct* vti, int n);

// TrueType atlas placement: boxes in rows 2 pixels apart and from the edges, a new row (at the
// lowest bottom so far) when a box would reach x = 2047. Fills x and y and returns the extent the
// boxes reach, gaps included; zero-width boxes take the cursor's place without moving it.
struct KuAtlasBox {
    int width = 0, height = 0;
    int64_t x = 0, y = 0;
};
struct KuAtlasExtent {
    int64_t width = 0, height = 0;
};
KuAtlasExtent KuPlaceAtlasBoxes(std::vector<KuAtlasBox>& boxes);
int64_t KuNextPowerOfTwo(int64_t v);  // the smallest power of two not below v (1 for v <= 1)
// A kerning of `units` (26.6) in whole pixels; false when under one pixel (not stored).
bool KuKerningPixels(long units, int32_t* pixels);

class KuBitmapFont : public KuObject {
public:
    // An image glyph of a TrueType font: RGBA pixels copied from a sprite-sheet frame.
    struct BitmapData {
        std::vector<uint8_t> pixels;  // width × height × 4, rows top first
        int width = 0, height = 0;
        int offsetX = 0, offsetY = 0;
        int spacing = 0;  // added to the width to form the advance
    };

    KuBitmapFont();  // owned (count 1), empty
    ~KuBitmapFont() override;
    const char* typeStr() const override { return "KuBitmapFont"; }
    KuString* toDebugString() override;  // "font: <name> "

    // >>cache of control-file fonts
    // The cached font of that name (".fnt" stripped), its use count raised; else loaded and cached
    // with use count 1. Null for a ".ttf" name or when loading fails. Borrowed from the cache.
    static KuBitmapFont* cacheWithName(KuString* name);
    static void releaseCachedFont(KuBitmapFont* font);  // lowers the use count; drops it at 1 or less
    static void releaseCache();
    static KuDictionary* cache();  // borrowed; null before the first font is cached

    // >>control-file fonts: "<name>.fnt" and the atlas "<name>.png"
    static KuBitmapFont* fontWithName(KuString* name);  // autoreleased, or null
    static KuBitmapFont* newWithName(KuString* name);   // owned, or null
    bool initWithName(KuString* name);
    // Reads the control file's text into the glyph and kerning tables (no message, no atlas).
    // Glyphs reaching outside an atlas of atlasSize pixels (when not (0, 0)) are clipped to it with
    // a warning naming the font. False when a required line does not match.
    bool readControlText(KuString* text, KuPoint atlasSize);

    // >>sprite-sheet fonts: one glyph per frame, the frame name its character code
    static KuBitmapFont* fontWithSpriteSheet(KuString* name, int descent, int spacing, int lineHeight);
    static KuBitmapFont* newWithSpriteSheet(KuString* name, int descent, int spacing, int lineHeight);
    bool initWithSpriteSheet(KuString* name, int descent, int spacing, int lineHeight);

    // >>TrueType fonts (KuBitmapFontTTF.cpp)
    // A dynamic font of the TrueType file at `size` pixels, with the characters 32 to 255; null when
    // the first atlas build fails. Style bits 0-3 pick the face, bit 4 light hinting, bit 9 silences
    // the open warnings.
    static KuBitmapFont* fontWithTTFName(KuString* name, int size, int spacing, int style);  // autoreleased
    static KuBitmapFont* newWithTTFName(KuString* name, int size, int spacing, int style);   // owned
    bool initWithTTF(KuString* name, int size, int spacing, int style);
    // Requests the text's characters above 31 not yet requested and rebuilds once; how many were added.
    int scanForNewChars(const char* text);
    // A sprite-sheet frame as the glyph of `code` (0 or -1). Without a sheet, the frame name may be
    // "sheet:frame". The text form takes the first character of `character`, above 255 only.
    int addImage(KuSpriteSheet* sheet, KuString* frame, int code, KuPoint offset, int spacing);
    int addImage(KuSpriteSheet* sheet, KuString* frame, const char* character, KuPoint offset, int spacing);
    int _buildBitmap();  // 0, or -1 (the font keeps its previous atlas)

    // >>metrics
    void charSpacing(int code, int delta);
    float charSpacing(int code, float factor);
    void charNudge(int code, KuPoint nudge);
    void filterLinear(bool on);
    const CharDef* glyph(uint32_t code) const;  // null when absent

    // >>layout
    // Lays the text out into `out` (may be null: measure only) and returns its size. tabStops, when
    // not null, point at the count followed by the stop positions.
    KuPoint calculateVtiStruct(VTIStruct* out, const char* text, float scale, int flags, const int* tabStops,
                               KuColor color);
    int getWidthForString(const char* text, float scale, int flags);
    int getHeightForString(const char* text, float scale, int flags);

    // >>state
    std::map<uint32_t, CharDef> glyphs;
    std::map<uint32_t, int32_t> kerning;  // (first << 16) + second → pixels; used when kerningOn
    bool hasKerningTable = false;
    std::set<uint32_t> requestedChars;  // TrueType fonts
    bool premultiplied = false;
    int32_t cacheUseCount = 0;
    int32_t size = 0;
    int32_t style = 0;
    bool dynamic = false;
    int32_t buildNumber = 0;
    std::map<uint32_t, BitmapData> imageGlyphs;  // TrueType fonts
    KuString* name = nullptr;                    // retained
    KuImage* image = nullptr;                    // retained; the atlas, not centred
    KuShader* shader = nullptr;                  // textureColShaderProgram
    bool kerningOn = false;
    int32_t tracking = 0;
    int32_t lineHeight = 0;
    int32_t base = 0;
    float blankLineFactor = 0;
    bool cached = false;
    KuData* fontFile = nullptr;  // retained; a TrueType font's file bytes, read at its first build

private:
    // The glyph of the code, else its substitute (missing set for a character without either
    // glyph or typographic substitute), else an empty glyph.
    const CharDef* chooseGlyph(unsigned code, bool* missing) const;
    void setImage(KuImage* atlas);
};

extern KuDictionary* fontCache;  // name → KuBitmapFont; one reference per font
