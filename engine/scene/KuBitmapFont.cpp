// Bitmap fonts: the cache, control-file and sprite-sheet fonts, metrics, and the text layout.
//
// Sections: >>layout arrays >>font >>cache >>control file >>sprite sheet >>metrics >>layout
#include "KuBitmapFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "KuLog.h"
#include "KuPackfileManager.h"
#include "KuSpriteSheet.h"

// Created by the first cacheWithName that has to load a font. Keys are font names with any ".fnt"
// suffix removed, and each value is the font loaded under that name.
KuDictionary* fontCache = nullptr;

namespace {

// (int) of a float, saturated: sizes from files may be far beyond an int.
int saturatingInt(float v) {
    // Only NaN compares unequal to itself, so NaN maps to 0.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31. Anything at or above it would overflow the cast,
    // so it is pinned to INT32_MAX.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}
}  // namespace

// >>layout arrays

void KuVTIStructFree(VTIStruct* vti) {
    // Resets the struct to its defaults afterwards: count 0 and null pointers. A second call
    // therefore frees nothing further.
    if (!vti) return;
    free(vti->vertices);
    free(vti->texcoords);
    free(vti->indices);
    free(vti->positions);
    free(vti->colors);
    *vti = VTIStruct{};
}

// Keeps the arrays when the count already matches and they exist, so their contents survive.
// Otherwise it frees them and allocates zeroed ones: per glyph 4 vertices, 4 texcoords, 6 indices,
// 1 position and 4 colours. If n is 0 or less, the struct is left empty and true is returned. If
// any allocation fails, everything is freed again and false is returned.
bool KuVTIStructResize(VTIStruct* vti, int n) {
    if (!vti) return false;
    if (vti->count == n && (n == 0 || vti->vertices)) return true;
    KuVTIStructFree(vti);
    if (n <= 0) return true;
    const size_t glyphs = static_cast<size_t>(n);
    vti->vertices = static_cast<KuPoint*>(calloc(glyphs * 4, sizeof(KuPoint)));
    vti->texcoords = static_cast<KuPoint*>(calloc(glyphs * 4, sizeof(KuPoint)));
    vti->indices = static_cast<uint16_t*>(calloc(glyphs * 6, sizeof(uint16_t)));
    vti->positions = static_cast<KuPoint*>(calloc(glyphs, sizeof(KuPoint)));
    vti->colors = static_cast<KuColor*>(calloc(glyphs * 4, sizeof(KuColor)));
    if (!vti->vertices || !vti->texcoords || !vti->indices || !vti->positions || !vti->colors) {
        KuVTIStructFree(vti);
        return false;
    }
    // 16-bit indices: glyphs past 16 383 wrap around, and drawing stops before them.
    for (size_t i = 0; i < glyphs; i++) {
        // Two triangles per quad share the corners first+1 and first+2. For glyph 2, first is 8,
        // giving the indices 8,9,10 and 11,10,9.
        const auto first = static_cast<uint16_t>(4 * i);
        uint16_t* q = vti->indices + 6 * i;
        q[0] = first;
        q[1] = static_cast<uint16_t>(first + 1);
        q[2] = static_cast<uint16_t>(first + 2);
        q[3] = static_cast<uint16_t>(first + 3);
        q[4] = static_cast<uint16_t>(first + 2);
        q[5] = static_cast<uint16_t>(first + 1);
    }
    vti->count = n;
    return true;
}

// >>font

KuBitmapFont::KuBitmapFont() : KuObject(kKuTypeBitmapFont) {}

// Releases the three references the font retained through KuSetRetained.
KuBitmapFont::~KuBitmapFont() {
    KuRelease(fontFile);
    KuRelease(image);
    KuRelease(name);
}

KuString* KuBitmapFont::toDebugString() {
    return KuString::stringWithFormat("font: %@ ", name);
}

// A null atlas clears the image but leaves premultiplied as it was. A non-null atlas copies its
// premultipliedAlpha flag, and the layout takes the atlas's scale and storage size from it.
void KuBitmapFont::setImage(KuImage* atlas) {
    KuSetRetained(image, atlas);
    if (!image) return;
    image->center(false);
    premultiplied = image->premultipliedAlpha;
}

// >>cache

namespace {

// A null string, or one shorter than the suffix, never matches.
bool hasSuffix(KuString* s, const char* suffix) {
    size_t n = strlen(suffix);
    return s && static_cast<size_t>(s->length) >= n && strcmp(s->c_str() + s->length - n, suffix) == 0;
}

}  // namespace

KuDictionary* KuBitmapFont::cache() {
    return fontCache;
}

KuBitmapFont* KuBitmapFont::cacheWithName(KuString* fontName) {
    if (!fontName) return nullptr;
    // Names ending in ".ttf" are refused outright, before any cache lookup.
    if (hasSuffix(fontName, ".ttf")) return nullptr;
    // "title.fnt" becomes "title". The cache key and the font's name are then the same string,
    // which releaseCachedFont relies on.
    if (hasSuffix(fontName, ".fnt"))
        fontName = KuString::stringWithStringAndLength(fontName->c_str(), fontName->length - 4);
    if (fontCache) {
        KuObject* found = fontCache->objectForKey(fontName);
        // A hit counts one more user and hands back the cached font without retaining it.
        if (found && found->kindCode() == kKuTypeBitmapFont) {
            auto* font = static_cast<KuBitmapFont*>(found);
            font->cacheUseCount++;
            return font;
        }
    }
    // A miss loads the font and marks it cached with one user. It is stored under the stripped
    // name and autoreleased, so the caller's reference is borrowed in both paths.
    auto* font = new KuBitmapFont;
    if (!font->initWithName(fontName)) {
        KuRelease(font);
        return nullptr;
    }
    font->cached = true;
    font->cacheUseCount = 1;
    if (!fontCache) fontCache = KuDictionary::newDictionary();
    fontCache->addKeyObject(fontName, font);
    KuAutorelease(font);
    return font;
}

// Acts only when this exact font is the entry for its name. The last user removes the entry; any
// other user only lowers the count.
void KuBitmapFont::releaseCachedFont(KuBitmapFont* font) {
    if (!font || !font->cached || !fontCache || !font->name) return;
    if (fontCache->objectForKey(font->name) != font) return;
    if (font->cacheUseCount <= 1) {
        fontCache->removeObjectForKey(font->name);
        return;
    }
    font->cacheUseCount--;
}

// Clears the cache whatever the use counts are. A font still held elsewhere keeps its cached flag,
// but releaseCachedFont on it returns early because its name no longer maps to it.
void KuBitmapFont::releaseCache() {
    if (fontCache) fontCache->removeAllObjects();
}

// >>control file

KuBitmapFont* KuBitmapFont::newWithName(KuString* fontName) {
    auto* font = new KuBitmapFont;
    if (font->initWithName(fontName)) return font;
    KuRelease(font);
    return nullptr;
}

KuBitmapFont* KuBitmapFont::fontWithName(KuString* fontName) {
    return KuAutorelease(newWithName(fontName));
}

// Reads "<name>.fnt" at the best scale found and the atlas "<name>.png". On any failure, false is
// returned with name already set.
bool KuBitmapFont::initWithName(KuString* fontName) {
    if (!fontName) return false;
    KuSetRetained(name, fontName);
    KuString* controlName =
        KuPackfileManager::bestScaledFilename(KuString::stringWithFormat("%@.fnt", fontName), nullptr);
    KuString* text = controlName ? KuPackfileManager::stringFromFilename(controlName) : nullptr;
    if (!text) {
        KuError("Error reading font control file %@", fontName);
        return false;
    }
    KuImage* atlas = KuImage::newWithName(KuString::stringWithFormat("%@.png", fontName));
    if (!atlas) return false;
    setImage(atlas);
    // setImage retained the atlas, so the reference from newWithName is dropped here.
    KuRelease(atlas);
    shader = textureColShaderProgram;
    // The atlas size is passed in so that readControlText can clip glyph rectangles against it.
    if (!readControlText(text, KuPoint{image->width, image->height})) {
        KuError("Error reading font control file %@", fontName);
        return false;
    }
    return true;
}

namespace {

// Keeps the glyph's rectangle inside the atlas: what lies outside would sample beyond the texture.
// The glyph keeps its pen placement (offsets move with a clipped edge) and its advance.
bool clipGlyphToAtlas(CharDef& c, KuPoint atlasSize) {
    // The arithmetic runs in 64 bits so that x + width cannot overflow for values read from a
    // file. A negative size counts as 0 for the far edge.
    const int64_t w = static_cast<int64_t>(atlasSize.x), h = static_cast<int64_t>(atlasSize.y);
    int64_t x0 = c.x, y0 = c.y;
    int64_t x1 = x0 + std::max<int64_t>(c.width, 0), y1 = y0 + std::max<int64_t>(c.height, 0);
    const int64_t cx0 = std::clamp<int64_t>(x0, 0, w), cy0 = std::clamp<int64_t>(y0, 0, h);
    const int64_t cx1 = std::clamp<int64_t>(x1, 0, w), cy1 = std::clamp<int64_t>(y1, 0, h);
    // Unchanged rectangles report false. For a 256-wide atlas, x=250 with width 10 ends at 260 and
    // is cut to width 6, leaving xoffset as it was. x=-3 with width 10 becomes x=0, width 7 and
    // xoffset+3.
    if (cx0 == x0 && cy0 == y0 && cx1 == x1 && cy1 == y1 && c.width >= 0 && c.height >= 0) return false;
    // Nothing left inside the atlas, or a negative size: the glyph keeps its offsets and advance
    // but draws nothing.
    if (cx1 <= cx0 || cy1 <= cy0) {
        c.width = c.height = 0;
        c.x = static_cast<int32_t>(cx0);
        c.y = static_cast<int32_t>(cy0);
        return true;
    }
    c.xoffset = static_cast<int32_t>(std::clamp<int64_t>(c.xoffset + (cx0 - x0), INT32_MIN, INT32_MAX));
    c.yoffset = static_cast<int32_t>(std::clamp<int64_t>(c.yoffset + (cy0 - y0), INT32_MIN, INT32_MAX));
    c.x = static_cast<int32_t>(cx0);
    c.y = static_cast<int32_t>(cy0);
    c.width = static_cast<int32_t>(cx1 - cx0);
    c.height = static_cast<int32_t>(cy1 - cy0);
    return true;
}

}  // namespace

// Expects the info line first, the common line second, and the chars count line fourth; the third
// line is not read. Glyph lines follow, then optionally a kernings block. Fewer than four lines,
// or a malformed header or glyph line, fails the whole read.
bool KuBitmapFont::readControlText(KuString* text, KuPoint atlasSize) {
    if (!text) return false;
    KuArray<KuString*>* lines = text->arraySeparatedByNewlines();
    const int lineCount = lines ? lines->count() : 0;
    if (lineCount < 4) return false;

    // The face name is read and dropped; a buffer as long as the line can hold any match.
    KuString* info = lines->objectAtIndex(0);
    // A face match is never longer than its line, so length+1 bytes cannot overflow.
    std::vector<char> face(static_cast<size_t>(KuStrlen(info)) + 1);
    int fontSize = 0;
    if (info->valuesByScanf(
            "info face=\"%[-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQURSTUVWXYZ0123456789_ ]\" "
            "size=%d",
            face.data(), &fontSize) != 2)
        return false;
    int height = 0, baseline = 0;
    if (lines->objectAtIndex(1)->valuesByScanf("common lineHeight=%d base=%d", &height, &baseline) != 2)
        return false;
    int count = 0;
    if (lines->objectAtIndex(3)->valuesByScanf("chars count=%d", &count) != 1) return false;
    // Metrics are stored only after all three header lines have parsed, so a bad header leaves
    // them as they were.
    size = fontSize;
    lineHeight = height;
    base = baseline;

    int at = 4;
    int clipped = 0;
    // Reading stops at count glyphs or at the end of the text, whichever comes first. A short file
    // still succeeds with the glyphs it has.
    for (int k = 0; k < count && at < lineCount; k++, at++) {
        CharDef c;
        if (lines->objectAtIndex(at)->valuesByScanf(
                "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d", &c.id, &c.x,
                &c.y, &c.width, &c.height, &c.xoffset, &c.yoffset, &c.xadvance) != 8)
            return false;
        // An atlas size of 0 by 0 turns clipping off.
        if ((atlasSize.x > 0 || atlasSize.y > 0) && clipGlyphToAtlas(c, atlasSize)) clipped++;
        // A repeated id overwrites the earlier glyph.
        glyphs[static_cast<uint32_t>(c.id)] = c;
    }
    if (clipped > 0)
        KuWarning("Font %@: %d glyphs reach outside the %dx%d atlas and were clipped", name, clipped,
                  static_cast<int>(atlasSize.x), static_cast<int>(atlasSize.y));

    int kernings = 0;
    // Without a kernings line the existing kerning state is left untouched.
    if (at < lineCount && lines->objectAtIndex(at)->valuesByScanf("kernings count=%d", &kernings) == 1) {
        at++;
        kerningOn = true;
        hasKerningTable = true;
        kerning.clear();
        for (int k = 0; k < kernings && at < lineCount; k++, at++) {
            int first = 0, second = 0, amount = 0;
            // A malformed kerning line ends the kerning block but not the read, which still
            // returns true.
            if (lines->objectAtIndex(at)->valuesByScanf("kerning first=%d second=%d amount=%d", &first,
                                                        &second, &amount) != 3)
                break;
            // The first code goes into the high 16 bits and the second is added below it. first=1,
            // second=2 gives 0x00010002.
            const uint32_t key =
                ((static_cast<uint32_t>(first) & 0xFFFF) << 16) + static_cast<uint32_t>(second);
            kerning.emplace(key, amount);  // an existing key keeps its first amount
        }
    }
    return true;
}

// >>sprite sheet

KuBitmapFont* KuBitmapFont::newWithSpriteSheet(KuString* sheetName, int descent, int spacing, int height) {
    auto* font = new KuBitmapFont;
    if (font->initWithSpriteSheet(sheetName, descent, spacing, height)) return font;
    KuRelease(font);
    return nullptr;
}

KuBitmapFont* KuBitmapFont::fontWithSpriteSheet(KuString* sheetName, int descent, int spacing, int height) {
    return KuAutorelease(newWithSpriteSheet(sheetName, descent, spacing, height));
}

// Fails with no sheet, no sheet image, or no frames, before name or image is touched. Every glyph
// is taken from a frame named by its code, and kerning is switched off.
bool KuBitmapFont::initWithSpriteSheet(KuString* sheetName, int descent, int spacing, int height) {
    KuSpriteSheet* sheet = sheetName ? KuSpriteSheet::cacheSheetWithName(sheetName) : nullptr;
    if (!sheet || !sheet->sheetImage || !sheet->frames || sheet->frames->count() == 0) return false;
    KuSetRetained(name, sheetName);
    setImage(sheet->sheetImage);
    shader = textureColShaderProgram;
    lineHeight = height;
    tracking = spacing;
    base = -descent;
    kerningOn = false;
    for (int i = 0; i < sheet->frames->count(); i++) {
        KuString* frameName = sheet->frames->keyAtIndex(i);
        KuObject* value = sheet->frames->objectForKey(frameName);
        // Frames without a value are skipped.
        if (!value) continue;
        auto* frame = static_cast<KuSpriteSheetFrame*>(value);
        CharDef c;
        // The frame name's integer value is the character code.
        c.id = frameName->intValue();
        KuPoint extent = frame->textureSize();
        // Taking the smaller of the two corners gives the rectangle's lower coordinate whichever
        // way the frame stores them.
        c.x = saturatingInt(std::min(frame->textureOrigin.x, frame->textureFarCorner.x));
        c.y = saturatingInt(std::min(frame->textureOrigin.y, frame->textureFarCorner.y));
        c.width = saturatingInt(extent.x);
        c.height = saturatingInt(extent.y);
        // The trimmed rectangle's place in the canvas from its bottom-left corner (y up), which
        // every control-file format provides.
        const float left = frame->offset.x;
        const float top = frame->sourceSize.y - frame->offset.y - extent.y;
        c.xoffset = saturatingInt(left);
        // For a 20x30 source, offset (2,4) and a 16x22 extent, top is 30-4-22=4. That gives
        // yoffset 4-30=-26, xoffset 2 and xadvance 20.
        c.yoffset = saturatingInt(top - frame->sourceSize.y);
        c.xadvance = saturatingInt(frame->sourceSize.x);
        glyphs[static_cast<uint32_t>(c.id)] = c;
    }
    return true;
}

// >>metrics

const CharDef* KuBitmapFont::glyph(uint32_t code) const {
    auto found = glyphs.find(code);
    return found == glyphs.end() ? nullptr : &found->second;
}

// Adds delta to one glyph's advance; an unknown code is ignored.
void KuBitmapFont::charSpacing(int code, int delta) {
    auto found = glyphs.find(static_cast<uint32_t>(code));
    if (found != glyphs.end()) found->second.xadvance += delta;
}

// Scales one advance with saturation: an advance of 10 times 1.5 becomes 15. The factor is
// returned unchanged whether or not the code exists.
float KuBitmapFont::charSpacing(int code, float factor) {
    auto found = glyphs.find(static_cast<uint32_t>(code));
    if (found != glyphs.end())
        found->second.xadvance = saturatingInt(static_cast<float>(found->second.xadvance) * factor);
    return factor;
}

// The nudge moves the glyph's layout position: right by x, and down by y since it is subtracted
// from the y position.
void KuBitmapFont::charNudge(int code, KuPoint nudge) {
    auto found = glyphs.find(static_cast<uint32_t>(code));
    if (found == glyphs.end()) return;
    found->second.nudgeX = saturatingInt(nudge.x);
    found->second.nudgeY = saturatingInt(nudge.y);
}

void KuBitmapFont::filterLinear(bool on) {
    if (image) image->filterLinear(on);
}

// >>layout

namespace {

const CharDef kEmptyGlyph{};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// "#{RRGGBB}" at p: 9 bytes.
bool isColorCode(const char* p) {
    // Checks bytes one by one and stops at the first mismatch. A string ending early fails at its
    // terminating zero without reading past it.
    if (p[0] != '#' || p[1] != '{') return false;
    for (int k = 2; k < 8; k++)
        if (!isHexDigit(p[k])) return false;
    return p[8] == '}';
}

bool isResetCode(const char* p) {
    return p[0] == '#' && p[1] == '{' && p[2] == '}';
}

bool isVariationSelector(unsigned code) {
    return code >= 0xFE00 && code <= 0xFE0F;
}

// Lowers the x of positions[first .. last - 1] for centred or right-aligned lines.
void alignLine(VTIStruct* out, int first, int last, float penX, int flags) {
    if (!out || !(flags & (kKuTextCenterLines | kKuTextRightAlignLines))) return;
    const float shift = (flags & kKuTextCenterLines) ? std::trunc(penX * 0.5f) : penX;
    last = std::min(last, out->count);
    for (int k = std::max(first, 0); k < last; k++)
        out->positions[k].x -= shift;
}

}  // namespace

// A code with its own glyph is used directly. A few known codes map to a fixed substitute without
// being reported. Any other code is marked missing and falls back to code 63. When the substitute
// has no glyph either, the empty glyph is returned: zero size and zero advance.
const CharDef* KuBitmapFont::chooseGlyph(unsigned code, bool* missing) const {
    *missing = false;
    auto found = glyphs.find(code);
    if (found != glyphs.end()) return &found->second;
    unsigned substitute;
    switch (code) {
    case 0x2018:
    case 0x2019:
        substitute = 39;
        break;
    case 0x201C:
    case 0x201D:
        substitute = 34;
        break;
    case 0x2026:
        substitute = 46;
        break;
    case 9:
    case 10:
        substitute = 32;
        break;
    default:
        *missing = true;
        substitute = 63;
        break;
    }
    found = glyphs.find(substitute);
    return found != glyphs.end() ? &found->second : &kEmptyGlyph;
}

namespace {

// What one layout looks up again and again, filled on first use: the glyph chosen for each code
// below 256 and whether a code below 256 starts any kerning pair. Per call, so that the tables
// may be edited between layouts.
class LayoutLookups {
public:
    // A missing glyph is still logged on every occurrence, cached or not.
    LayoutLookups(const KuBitmapFont& f, std::function<const CharDef*(unsigned, bool*)> choose)
        : font(f), chooseFn(std::move(choose)) {
        memset(state, 0, sizeof state);
        memset(kernState, 0, sizeof kernState);
    }
    const CharDef* glyph(unsigned code) {
        bool missing = false;
        const CharDef* g;
        if (code < 256) {
            if (!state[code]) {
                low[code] = chooseFn(code, &missing);
                state[code] = missing ? 2 : 1;
            }
            g = low[code];
            missing = state[code] == 2;
        } else {
            g = chooseFn(code, &missing);
        }
        if (missing) KuLog("Illegal character %d", static_cast<int>(code));
        return g;
    }
    // Kerning between previous and code, 0 when the pair has none.
    int kerning(unsigned previous, unsigned code) {
        if (previous < 256) {
            if (!kernState[previous]) {
                // lower_bound on the ordered kerning table finds the first key whose high half is
                // previous, telling whether any pair starts there. Codes with no pairs then skip
                // the full lookup.
                auto first = font.kerning.lower_bound(previous << 16);
                kernState[previous] = first != font.kerning.end() && (first->first >> 16) == previous ? 1 : 2;
            }
            if (kernState[previous] == 2) return 0;
        }
        auto k = font.kerning.find((previous << 16) + code);
        return k == font.kerning.end() ? 0 : k->second;
    }

private:
    const KuBitmapFont& font;
    std::function<const CharDef*(unsigned, bool*)> chooseFn;
    const CharDef* low[256];
    uint8_t state[256];      // 0 not looked up, 1 found, 2 missing (substituted)
    uint8_t kernState[256];  // 0 not looked up, 1 starts pairs, 2 none
};

// Per glyph index, what the second pass writes: the glyph and its colour.
struct PlacedGlyph {
    const CharDef* glyph;
    KuColor colour;
};

// "#{FF8000}" gives red 1, green 128/255 and blue 0, with the alpha passed in.
KuColor colourOfCode(const char* at, float alpha) {
    return KuColor{static_cast<float>(hexValue(at[2]) * 16 + hexValue(at[3])) / 255.0f,
                   static_cast<float>(hexValue(at[4]) * 16 + hexValue(at[5])) / 255.0f,
                   static_cast<float>(hexValue(at[6]) * 16 + hexValue(at[7])) / 255.0f, alpha};
}

}  // namespace

KuPoint KuBitmapFont::calculateVtiStruct(VTIStruct* out, const char* text, float scale, int flags,
                                         const int* tabStops, KuColor color) {
    // n counts UTF-8 characters. Empty or null text returns zero width and one unscaled lineHeight
    // without touching out.
    const int n = text ? utf8Strlen(text) : 0;
    if (n == 0) return KuPoint{0, static_cast<float>(lineHeight)};
    // If resizing fails, output is dropped and the call only measures.
    if (out && !KuVTIStructResize(out, n)) out = nullptr;
    // Every write below stays under this bound: the decoded glyphs may be fewer than the counted
    // characters (codes take none), never more, but the bound holds whatever the text.
    const int capacity = out ? out->count : 0;
    // This scratch array is per thread and only ever grows, so repeated layouts reuse it.
    thread_local std::vector<PlacedGlyph> placed;
    if (out && placed.size() < static_cast<size_t>(capacity)) placed.resize(static_cast<size_t>(capacity));
    LayoutLookups lookups(*this, [this](unsigned code, bool* missing) { return chooseGlyph(code, missing); });

    float penX = 0, penY = 0;
    int lines = 1, lineStart = 0, i = 0;
    int widest = 0;
    bool haveBreak = false, wrapPending = false;
    const char* breakAt = nullptr;
    int breakIndex = 0;
    float breakX = 0;
    // 0xFFFF stands as the previous code before the first character, so the first kerning lookup
    // uses it like any other code.
    unsigned breakPrevious = 0xFFFF;
    unsigned previous = 0xFFFF;
    int nextTab = 1;
    // tabStops[0] holds the count, and the stops follow it. With {2, 40, 120}, the first tab jumps
    // to x 40 and the second to 120. Later tabs neither move the pen nor advance it.
    const int tabCount = tabStops ? std::max(tabStops[0], 0) : 0;
    int wrapWidth = flags & kKuTextWrapWidthMask;
    // With no wrap width in the flags, the mask's own value becomes the limit.
    if (wrapWidth == 0) wrapWidth = kKuTextWrapWidthMask;
    // Inline colours; with the rewind to a break they go back to what they were there.
    const float codeAlpha = static_cast<float>(saturatingInt(color.alpha * 255.0f)) / 255.0f;
    KuColor current = color, saved = color, breakCurrent = color, breakSaved = color;

    const char* p = text;
    while (*p) {
        const char* at = p;
        unsigned code = utf8ToUnicodeAndInc(p);
        // Variation selectors take no glyph index and no advance.
        if (isVariationSelector(code)) continue;
        if (code == '#') {
            if (isColorCode(at)) {
                // Only one level is saved. In "#{FF0000}a#{00FF00}b#{}c", c goes back to red, the
                // colour before the last code.
                saved = current;
                current = colourOfCode(at, codeAlpha);
                p = at + 9;
                continue;
            }
            if (isResetCode(at)) {
                current = saved;
                p = at + 3;
                continue;
            }
        }
        // 0x23CE is laid out as a line break.
        if (code == 0x23CE) code = 10;
        const CharDef& g = *lookups.glyph(code);
        if (kerningOn) penX += static_cast<float>(lookups.kerning(previous, code));
        if (i < capacity) {
            // The y position is penY - (nudgeY + yoffset + height - base). With base 20, yoffset
            // 5, height 10 and penY 0, that gives 5.
            out->positions[i] = KuPoint{penX + (static_cast<float>(g.xoffset) + static_cast<float>(g.nudgeX)),
                                        penY - (static_cast<float>(g.nudgeY) + static_cast<float>(g.yoffset) +
                                                static_cast<float>(g.height) - static_cast<float>(base))};
            placed[static_cast<size_t>(i)] = PlacedGlyph{&g, current};
        }
        // The line feed itself, or the space a wrap rewound to, still takes a glyph index.
        // Alignment uses penX as the line's width. Two line feeds in a row form a blank line,
        // scaled by blankLineFactor when it is nonzero: lineHeight 30 with factor 0.5 moves down
        // 15.
        if (wrapPending || code == 10) {
            alignLine(out, lineStart, i, penX, flags);
            widest = std::max(widest, saturatingInt(penX));
            const bool emptyLine = previous == 10 && code == 10 && !wrapPending;
            if (blankLineFactor != 0 && emptyLine)
                penY -= static_cast<float>(lineHeight) * blankLineFactor;
            else
                penY -= static_cast<float>(lineHeight);
            lineStart = i + 1;
            penX = 0;
            lines++;
            wrapPending = false;
            haveBreak = false;
        } else {
            if (code == 9) {
                if (nextTab <= tabCount) penX = static_cast<float>(tabStops[nextTab++]);
            } else {
                penX += static_cast<float>(g.xadvance);
            }
            // Wrapping needs a break on the current line, so a single word wider than the limit is
            // never split.
            if (haveBreak && penX > static_cast<float>(wrapWidth)) {
                // Back to the space after the last word that fitted: it ends the line.
                p = breakAt;
                // Glyphs already written past breakIndex are overwritten as layout resumes from
                // there.
                i = breakIndex;
                penX = breakX;
                previous = breakPrevious;
                current = breakCurrent;
                saved = breakSaved;
                wrapPending = true;
                haveBreak = false;
                continue;
            }
        }
        // A non-space followed directly by a space marks a break. breakIndex is the space's index,
        // and breakX is the pen before tracking is added.
        if (code != ' ' && *p == ' ') {
            haveBreak = true;
            breakIndex = i + 1;
            breakAt = p;
            breakX = penX;
            breakPrevious = code;
            breakCurrent = current;
            breakSaved = saved;
        }
        // Tracking follows every character, line feeds included.
        penX += static_cast<float>(tracking);
        i++;
        previous = code;
    }
    alignLine(out, lineStart, i, penX, flags);

    // Width is the widest line, including the last, and height is the line count times lineHeight.
    // Both are multiplied by scale, but the positions are not.
    const KuPoint size{static_cast<float>(std::max(widest, saturatingInt(penX))) * scale,
                       static_cast<float>(lines) * static_cast<float>(lineHeight) * scale};
    if (!out) return size;

    // Second pass: quads, texture coordinates and colours at the placed positions.
    const float s = image ? image->pointScale : 1.0f;
    const double invW = image ? image->inverseStorageWidth : 0.0;
    const double invH = image ? image->inverseStorageHeight : 0.0;
    const int glyphCount = std::min(i, capacity);
    for (int j = 0; j < glyphCount; j++) {
        const CharDef& g = *placed[static_cast<size_t>(j)].glyph;
        const KuPoint o = out->positions[j];
        const float w = s * static_cast<float>(g.width), h = s * static_cast<float>(g.height);
        KuPoint* v = out->vertices + 4 * j;
        v[0] = KuPoint{o.x, o.y};
        v[1] = KuPoint{o.x + w, o.y};
        v[2] = KuPoint{o.x, o.y + h};
        v[3] = KuPoint{o.x + w, o.y + h};
        const double gx = g.x, gy = g.y;
        // Texture coordinates use the atlas's storage size. x=64 and width 16 in 256 storage give
        // u from 0.25 to 0.3125.
        const float u0 = static_cast<float>(gx * invW), u1 = static_cast<float>((gx + g.width) * invW);
        const float t0 = static_cast<float>(gy * invH), t1 = static_cast<float>((gy + g.height) * invH);
        KuPoint* t = out->texcoords + 4 * j;
        // The lower corners, at o.y, take the row at y+height: the atlas's rows run opposite to
        // the layout's y.
        t[0] = KuPoint{u0, t1};
        t[1] = KuPoint{u1, t1};
        t[2] = KuPoint{u0, t0};
        t[3] = KuPoint{u1, t0};
        KuColor* c = out->colors + 4 * j;
        c[0] = c[1] = c[2] = c[3] = placed[static_cast<size_t>(j)].colour;
    }
    // Characters that took no glyph leave quads at the end; clear them so that nothing of an
    // earlier text of the same length shows there.
    for (int k = glyphCount; k < capacity; k++) {
        for (int corner = 0; corner < 4; corner++) {
            out->vertices[4 * k + corner] = KuPoint{0, 0};
            out->texcoords[4 * k + corner] = KuPoint{0, 0};
            out->colors[4 * k + corner] = KuColor{0, 0, 0, 0};
        }
    }
    return size;
}

// Measures only, with no tab stops, and truncates to an integer.
int KuBitmapFont::getWidthForString(const char* text, float scale, int flags) {
    return static_cast<int>(calculateVtiStruct(nullptr, text, scale, flags, nullptr, KuColor{1, 1, 1, 1}).x);
}

int KuBitmapFont::getHeightForString(const char* text, float scale, int flags) {
    return static_cast<int>(calculateVtiStruct(nullptr, text, scale, flags, nullptr, KuColor{1, 1, 1, 1}).y);
}
