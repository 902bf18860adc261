// TrueType fonts: glyphs rasterised with FreeType into one RGBA atlas that is rebuilt in full
// whenever new characters or image glyphs are added.
//
// Sections: >>creation >>characters >>image glyphs >>atlas build
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "KuBitmapFont.h"
#include "KuLog.h"
#include "KuPackfileManager.h"
#include "KuSpriteSheet.h"
#include "KuTextureManager.h"
#include "RvImageCodec.h"

namespace {

// Created on the first build of any TrueType font and then shared by every later build, whatever
// the font.
FT_Library _ft_library = nullptr;

// Style bits 0-3 pick the face inside the font file; for example, style 0x12 opens face 2 with
// light hinting.
constexpr int kStyleFaceMask = 0xF;
constexpr int kStyleLightHinting = 1 << 4;
constexpr int kStyleQuiet = 1 << 9;
// A box starts a new row when its right edge would reach this x. For example, a 30-pixel box with
// the cursor at 2020 gives 2050 ≥ 2047, so it moves to x = 2 on the next row.
constexpr int kRowLimit = 2047;
// Beyond this the atlas cannot be a texture on common hardware; a font asking for it fails instead.
constexpr int kMaxAtlasSide = 16384;

}  // namespace

namespace {

// The row placement one box at a time.
class AtlasCursor {
public:
    // Places the box at the cursor, then moves the cursor 2 pixels past the box's right edge. The
    // extent grows to cover the box and the 2-pixel gap on its right and below.
    void place(KuAtlasBox& box) {
        if (x + box.width >= kRowLimit) {
            x = 2;
            // `lowest` already holds the bottom of the tallest box so far plus its 2-pixel gap, so
            // the new row clears every earlier row.
            y = lowest;
        }
        box.x = x;
        box.y = y;
        // A zero-width box, such as a space, only records where the cursor is. It takes no room
        // and leaves the extent unchanged.
        if (box.width != 0) {
            x = box.x + box.width + 2;
            extent.width = std::max(extent.width, x);
            lowest = std::max(lowest, box.y + box.height + 2);
            extent.height = std::max(extent.height, lowest);
        }
    }
    KuAtlasExtent extent;

private:
    int64_t x = 2, y = 2, lowest = 0;
};

}  // namespace

// Boxes are placed in vector order. For example, 10×12 then 20×8 give (2,2) and (14,2), with
// extent (36,16): 14 + 20 + 2 = 36 and 2 + 12 + 2 = 16.
KuAtlasExtent KuPlaceAtlasBoxes(std::vector<KuAtlasBox>& boxes) {
    AtlasCursor cursor;
    for (KuAtlasBox& box : boxes)
        cursor.place(box);
    return cursor.extent;
}

// For example, 36 gives 64 and 0 gives 1. The loop stops at 2^40, so it ends even for very large
// input.
int64_t KuNextPowerOfTwo(int64_t v) {
    int64_t p = 1;
    while (p < v && p < (int64_t(1) << 40))
        p <<= 1;
    return p;
}

bool KuKerningPixels(long units, int32_t* pixels) {
    // 26.6 fixed point has 64 units per pixel, so anything strictly between -64 and 64 is less
    // than a pixel. Division truncates toward zero: -100 gives -1 and 130 gives 2.
    if (units > -64 && units < 64) return false;
    if (pixels) *pixels = static_cast<int32_t>(units / 64);
    return true;
}

// >>creation

bool KuBitmapFont::initWithTTF(KuString* fontName, int pixelSize, int spacing, int styleWord) {
    // A null name fails before any state changes.
    if (!fontName) return false;
    KuSetRetained(name, fontName);
    size = pixelSize;
    tracking = spacing;
    style = styleWord;
    // Zeroing lineHeight makes the first build take it from the face's metrics.
    lineHeight = base = 0;
    dynamic = true;
    requestedChars.clear();
    // The first build covers codes 32 to 255. Other characters come later through scanForNewChars
    // or addImage.
    for (uint32_t code = 32; code <= 255; code++)
        requestedChars.insert(code);
    // Success depends only on this first build. newWithTTFName releases the font when it fails.
    return _buildBitmap() == 0;
}

KuBitmapFont* KuBitmapFont::newWithTTFName(KuString* fontName, int pixelSize, int spacing, int styleWord) {
    auto* font = new KuBitmapFont;
    if (font->initWithTTF(fontName, pixelSize, spacing, styleWord)) return font;
    KuRelease(font);
    return nullptr;
}

KuBitmapFont* KuBitmapFont::fontWithTTFName(KuString* fontName, int pixelSize, int spacing, int styleWord) {
    return KuAutorelease(newWithTTFName(fontName, pixelSize, spacing, styleWord));
}

// >>characters

int KuBitmapFont::scanForNewChars(const char* text) {
    if (!text) return 0;
    int added = 0;
    const char* p = text;
    while (*p) {
        // Decodes one UTF-8 character and moves p past it.
        unsigned code = utf8ToUnicodeAndInc(p);
        // `insert(...).second` is true only for a code not already requested, so a character
        // repeated in the text, or one asked for earlier, is counted once. Control codes below 32
        // are skipped.
        if (code > 31 && requestedChars.insert(code).second) added++;
    }
    // One rebuild covers all of the new codes. The count is returned whatever the rebuild's
    // result.
    if (added > 0) _buildBitmap();
    return added;
}

// >>image glyphs

namespace {

// The sheet's atlas pixels: the texture's kept copy, else the atlas file decoded again (sheet
// textures do not keep their pixels once uploaded).
bool sheetPixels(KuSpriteSheet* sheet, std::vector<uint8_t>* pixels, int* width, int* height) {
    KuTexture2D* texture = sheet->sheetImage ? sheet->sheetImage->texture : nullptr;
    if (!texture) return false;
    KuPoint size{0, 0};
    // The texture's kept RGBA copy is used first, with its dimensions written into size.
    if (KuData* data = texture->getPixelDataAsRGBA(&size)) {
        pixels->assign(data->bytes, data->bytes + data->length);
        *width = static_cast<int>(size.x);
        *height = static_cast<int>(size.y);
        return *width > 0 && *height > 0;
    }
    // Otherwise the sheet's image file is read from the packfiles and decoded again. The decoder's
    // error text is not used.
    KuData* file = sheet->imageName ? KuPackfileManager::dataFromFilename(sheet->imageName) : nullptr;
    if (!file) return false;
    RvImageBitmap bitmap;
    std::string error;
    if (!RvImageDecode(file->bytes, static_cast<size_t>(file->length), &bitmap, &error)) return false;
    *pixels = std::move(bitmap.pixels);
    *width = bitmap.width;
    *height = bitmap.height;
    return true;
}

}  // namespace

int KuBitmapFont::addImage(KuSpriteSheet* sheet, KuString* frame, int code, KuPoint offset, int spacing) {
    // The integer form rejects 0 and negative codes.
    if (code <= 0 || !frame) return -1;
    if (!sheet) {
        int colon = frame->findCharacter(':');
        // The name must have a colon, with at least one character before it. ":frame" and "frame"
        // are rejected.
        if (colon <= 0) return -1;
        KuString* sheetName = KuString::stringWithStringAndLength(frame->c_str(), colon);
        frame = frame->substringFromIndex(colon + 1);
        sheet = KuSpriteSheet::cacheSheetWithName(sheetName);
        if (!sheet || !frame) return -1;
    }
    if (!sheet->sheetImage || !sheet->sheetImage->texture) return -1;
    KuPoint origin{0, 0}, extent{0, 0};
    // Fetches the frame's origin and size in the sheet atlas. A nonzero result means the frame was
    // not found.
    if (sheet->getImageDataFor(frame, &origin, &extent) != 0) return -1;
    std::vector<uint8_t> atlas;
    int atlasWidth = 0, atlasHeight = 0;
    if (!sheetPixels(sheet, &atlas, &atlasWidth, &atlasHeight)) return -1;
    const int x0 = static_cast<int>(origin.x), y0 = static_cast<int>(origin.y);
    const int w = static_cast<int>(extent.x), h = static_cast<int>(extent.y);
    // The bounds are written as `x0 > atlasWidth - w` so that x0 + w is never formed. For example,
    // in a 256-pixel atlas a 40-pixel frame at x0 = 217 is rejected because 217 > 216.
    if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x0 > atlasWidth - w || y0 > atlasHeight - h) return -1;
    BitmapData data;
    data.width = w;
    data.height = h;
    data.offsetX = static_cast<int>(offset.x);
    data.offsetY = static_cast<int>(offset.y);
    data.spacing = spacing;
    data.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Rows are copied one at a time: the source stride is the whole atlas width, while the glyph's
    // rows are packed at w × 4 bytes.
    for (int row = 0; row < h; row++)
        memcpy(data.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(w) * 4,
               atlas.data() + (static_cast<size_t>(y0 + row) * static_cast<size_t>(atlasWidth) +
                               static_cast<size_t>(x0)) *
                                  4,
               static_cast<size_t>(w) * 4);
    // Any earlier image for the same code is replaced.
    imageGlyphs[static_cast<uint32_t>(code)] = std::move(data);
    // Requesting the code puts the image in the next build. The build's result is not checked, and
    // 0 is returned regardless.
    requestedChars.insert(static_cast<uint32_t>(code));
    _buildBitmap();
    return 0;
}

int KuBitmapFont::addImage(KuSpriteSheet* sheet, KuString* frame, const char* character, KuPoint offset,
                           int spacing) {
    if (!character || !*character) return -1;
    const char* p = character;
    unsigned code = utf8ToUnicodeAndInc(p);
    // Only the first character counts. Codes up to 255 are refused; those are the range
    // initWithTTF requests.
    if (code <= 255) return -1;
    return addImage(sheet, frame, static_cast<int>(code), offset, spacing);
}

// >>atlas build

namespace {

// One glyph between measuring and writing. x and y are filled from the placed boxes only after the
// second placement.
struct Placed {
    uint32_t code;
    int x, y;
    int width, height;
    int xoffset, yoffset, xadvance;
    FT_UInt index;  // FreeType glyph index; unused for image glyphs
    bool isImage;
    std::vector<uint8_t> coverage;  // width × height, rendered once while measuring
};

// The glyph-index pairs a TrueType 'kern' table lists (FreeType answers 0 for every other pair).
// False when there is no such table or it is in a form not walked here: then every pair is asked.
bool kernTablePairs(FT_Face face, std::vector<std::pair<FT_UInt, FT_UInt>>* pairs) {
    FT_ULong length = 0;
    // This first call passes no buffer, so it only asks for the table's length.
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return false;
    std::vector<uint8_t> t(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, t.data(), &length) != 0) return false;
    // Table fields are big-endian 16-bit values.
    auto u16 = [&t](size_t at) { return static_cast<unsigned>((t[at] << 8) | t[at + 1]); };
    // A version-0 header holds a 16-bit version and then the subtable count.
    if (u16(0) != 0) return false;  // the 32-bit header form
    const unsigned tables = u16(2);
    size_t at = 4;
    for (unsigned k = 0; k < tables; k++) {
        if (at + 6 > length) return false;
        // A subtable header holds version, length and coverage. The format is coverage's high
        // byte. In format 0, the pair count is at offset 6 and pairs start at offset 14, 6 bytes
        // each: left, right, value.
        const unsigned subLength = u16(at + 2), format = u16(at + 4) >> 8;
        if (format == 0) {
            if (at + 14 > length) return false;
            const size_t count = u16(at + 6);
            // Large tables overflow their 16-bit length: the pair count says where they end.
            if (at + 14 + count * 6 > length) return false;
            for (size_t j = 0; j < count; j++) {
                const size_t p = at + 14 + j * 6;
                pairs->emplace_back(u16(p), u16(p + 2));
            }
            // The walk moves on by the pair count, not by the 16-bit subtable length.
            at += 14 + count * 6;
        } else {
            // A length below the header size would not step past the subtable, so the walk gives
            // up instead.
            if (subLength < 6) return false;
            at += subLength;
        }
    }
    return true;
}

// Unicode first; then the first map of the other usable encodings in the face's order.
void chooseCharMap(FT_Face face) {
    for (int i = 0; i < face->num_charmaps; i++) {
        FT_CharMap map = face->charmaps[i];
        // Platform 3 encoding 10 is the Windows full-repertoire Unicode map.
        if (map->platform_id == 3 && map->encoding_id == 10) {
            FT_Set_Charmap(face, map);
            return;
        }
    }
    for (int i = 0; i < face->num_charmaps; i++) {
        FT_CharMap map = face->charmaps[i];
        // These are the Windows symbol and BMP maps, the ISO 10646 map, and any map of the Unicode
        // platform. When none is present, the face keeps the map FreeType chose on opening.
        const bool usable = (map->platform_id == 3 && (map->encoding_id == 0 || map->encoding_id == 1)) ||
                            (map->platform_id == 2 && map->encoding_id == 1) || map->platform_id == 0;
        if (usable) {
            FT_Set_Charmap(face, map);
            return;
        }
    }
}

// A rebuild whose atlas keeps its size writes the new pixels into the texture it has (which text
// sprites rebind to all the same); false when there is none of that size with pixels to write.
bool rewriteAtlas(KuImage* image, const uint8_t* pixels, int width, int height) {
    KuTexture2D* texture = image ? image->texture : nullptr;
    // Only a texture of exactly the new dimensions can be rewritten.
    if (!texture || texture->width() != width || texture->height() != height) return false;
    KuGraphicsTexture::PixelFormat format;
    unsigned w = 0, h = 0;
    auto* storage = static_cast<uint8_t*>(texture->lockPixels(&format, &w, &h, true));
    // The pixels are written only into RGBA8 storage of matching size.
    const bool fits = storage && format == KuGraphicsTexture::kPixelFormatRGBA8 &&
                      w == static_cast<unsigned>(width) && h == static_cast<unsigned>(height);
    if (fits) memcpy(storage, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    texture->unlockPixels();
    return fits;
}

}  // namespace

int KuBitmapFont::_buildBitmap() {
    // Counts every build attempt, failed ones included.
    buildNumber++;
    // A failed initialisation leaves the pointer null, so the next build tries again.
    if (!_ft_library && FT_Init_FreeType(&_ft_library) != 0) {
        _ft_library = nullptr;
        return -1;
    }
    const bool quiet = (style & kStyleQuiet) != 0;
    // The file is read once per font: rebuilds, which come with every new character, open the face
    // from the bytes already in memory.
    if (!fontFile && name) KuSetRetained(fontFile, KuPackfileManager::dataFromFilename(name, false));
    KuData* file = fontFile;
    if (!file) {
        if (!quiet) KuWarning("Can't open %@", name);
        return -1;
    }
    const int faceIndex = style & kStyleFaceMask;
    FT_Face face = nullptr;
    // FreeType reads a memory face straight from these bytes. That is why fontFile stays retained
    // by the font instead of being dropped after the build.
    if (FT_New_Memory_Face(_ft_library, file->bytes, static_cast<FT_Long>(file->length), faceIndex, &face) !=
        0) {
        if (!quiet) KuWarning("Can't open %@ style %d", name, faceIndex);
        return -1;
    }
    // The size bound keeps size × 64 within FT_F26Dot6. A zero width and zero resolutions make the
    // pixel size equal to `size`.
    if (size <= 0 || size > 0x7FFFFF ||
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, 0, 0) != 0) {
        FT_Done_Face(face);
        return -1;
    }
    chooseCharMap(face);
    // Only the first build sets this, from ascender minus descender in 26.6. For example, (1216 -
    // (-320)) / 64 = 24.
    if (lineHeight == 0)
        lineHeight =
            static_cast<int32_t>((face->size->metrics.ascender - face->size->metrics.descender) / 64);
    const FT_Int32 loadFlags = (style & kStyleLightHinting) ? FT_LOAD_TARGET_LIGHT : FT_LOAD_DEFAULT;

    std::vector<Placed> placed;
    std::vector<KuAtlasBox> boxes;
    // Placed while measuring too, so that a font too large for a texture stops before rendering
    // (and holding) glyphs that cannot be used.
    AtlasCursor sizeCheck;
    placed.reserve(requestedChars.size());
    boxes.reserve(requestedChars.size());
    // requestedChars is ordered, so placed, boxes and the glyph table all run in ascending code
    // order.
    for (uint32_t code : requestedChars) {
        Placed g{code, 0, 0, 0, 0, 0, 0, 0, 0, false, {}};
        auto image = imageGlyphs.find(code);
        if (image != imageGlyphs.end()) {
            const BitmapData& b = image->second;
            g.isImage = true;
            g.width = b.width;
            g.height = b.height;
            g.xoffset = b.offsetX;
            // Matches the TrueType glyphs' -bearingY, so the image's bottom sits offsetY above the
            // baseline. A 20-pixel image with offsetY 0 gets -20.
            g.yoffset = -b.height - b.offsetY;
            g.xadvance = b.width + b.spacing;
            KuAtlasBox probe;
            probe.width = g.width;
            probe.height = g.height;
            // Image glyphs are placed in the size check too, so later outline glyphs are checked
            // at their true positions. The image glyphs' own size is caught after the loop.
            sizeCheck.place(probe);
        } else {
            // A code missing from the charmap gets index 0, the face's missing-glyph shape, which
            // is loaded like any other.
            g.index = FT_Get_Char_Index(face, code);
            // Any glyph that fails to load fails the whole build. The font keeps its previous
            // tables.
            if (FT_Load_Glyph(face, g.index, loadFlags) != 0) {
                FT_Done_Face(face);
                return -1;
            }
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            // Metrics are 26.6 and the division truncates: a width of 704 units becomes 11 pixels.
            g.width = static_cast<int>(m.width / 64);
            g.height = static_cast<int>(m.height / 64);
            g.xoffset = static_cast<int>(m.horiBearingX / 64);
            g.yoffset = -static_cast<int>(m.horiBearingY / 64);
            g.xadvance = static_cast<int>(face->glyph->advance.x / 64);
            KuAtlasBox probe;
            probe.width = g.width;
            probe.height = g.height;
            sizeCheck.place(probe);
            if (sizeCheck.extent.width > kMaxAtlasSide || sizeCheck.extent.height > kMaxAtlasSide) {
                KuWarning("Font %@ at %d pixels does not fit a texture", name, size);
                FT_Done_Face(face);
                return -1;
            }
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
                FT_Done_Face(face);
                return -1;
            }
            // The rendered bitmap may differ from the metrics by a pixel; only its overlap with the
            // glyph's place is kept, so nothing lands outside the atlas or on a neighbour.
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            const int rows = std::min(static_cast<int>(bitmap.rows), g.height);
            const int cols = std::min(static_cast<int>(bitmap.width), g.width);
            // A zero-sized glyph keeps its metrics but has no pixels.
            if (g.width > 0 && g.height > 0) {
                // The buffer is zero-filled so rows and columns the bitmap does not reach stay
                // transparent.
                g.coverage.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
                for (int row = 0; row < rows; row++)
                    memcpy(g.coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(g.width),
                           bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch,
                           static_cast<size_t>(cols));
            }
        }
        placed.push_back(std::move(g));
        KuAtlasBox box;
        box.width = placed.back().width;
        box.height = placed.back().height;
        boxes.push_back(box);
    }
    // This second placement runs on the same sizes in the same order as sizeCheck, so it gives the
    // same positions.
    const KuAtlasExtent extent = KuPlaceAtlasBoxes(boxes);
    if (extent.width > kMaxAtlasSide || extent.height > kMaxAtlasSide) {
        KuWarning("Font %@ at %d pixels does not fit a texture", name, size);
        FT_Done_Face(face);
        return -1;
    }

    // For example, an extent of 300×70 becomes a 512×128 atlas.
    const int atlasWidth = static_cast<int>(KuNextPowerOfTwo(extent.width));
    const int atlasHeight = static_cast<int>(KuNextPowerOfTwo(extent.height));
    // Kept between builds: a fresh block of this size would be mapped (and faulted in) anew each time.
    thread_local std::vector<uint8_t> buffer;
    // Everything outside the glyphs becomes transparent black.
    buffer.assign(static_cast<size_t>(atlasWidth) * static_cast<size_t>(atlasHeight) * 4, 0);
    auto pixelAt = [&](int64_t px, int64_t py) {
        return buffer.data() +
               (static_cast<size_t>(py) * static_cast<size_t>(atlasWidth) + static_cast<size_t>(px)) * 4;
    };

    std::map<uint32_t, CharDef> table;
    for (size_t k = 0; k < placed.size(); k++) {
        Placed& g = placed[k];
        g.x = static_cast<int>(boxes[k].x);
        g.y = static_cast<int>(boxes[k].y);
        if (g.isImage) {
            const BitmapData& b = imageGlyphs[g.code];
            for (int row = 0; row < b.height; row++)
                memcpy(pixelAt(g.x, g.y + row),
                       b.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(b.width) * 4,
                       static_cast<size_t>(b.width) * 4);
        } else if (!g.coverage.empty()) {
            // White, with the coverage as alpha.
            for (int row = 0; row < g.height; row++) {
                const uint8_t* src =
                    g.coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(g.width);
                uint8_t* dst = pixelAt(g.x, g.y + row);
                for (int col = 0; col < g.width; col++) {
                    dst[col * 4 + 0] = dst[col * 4 + 1] = dst[col * 4 + 2] = 255;
                    dst[col * 4 + 3] = src[col];
                }
            }
        }
        CharDef c;
        c.id = static_cast<int32_t>(g.code);
        c.x = g.x;
        c.y = g.y;
        c.width = g.width;
        c.height = g.height;
        c.xoffset = g.xoffset;
        c.yoffset = g.yoffset;
        c.xadvance = g.xadvance;
        // Codes arrive in ascending order, so a hint at the end always lands at the right place.
        table.emplace_hint(table.end(), g.code, c);
    }

    std::map<uint32_t, int32_t> pairs;
    const bool faceKerns = FT_HAS_KERNING(face);
    if (faceKerns) {
        // Pairs under one pixel are dropped. The key puts the first code in the high 16 bits.
        auto store = [&](uint32_t a, uint32_t b, FT_UInt left, FT_UInt right) {
            FT_Vector k;
            int32_t pixels = 0;
            if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &k) == 0 &&
                KuKerningPixels(static_cast<long>(k.x), &pixels))
                pairs.emplace((a << 16) + b, pixels);
        };
        std::vector<std::pair<uint32_t, FT_UInt>> indices;
        indices.reserve(requestedChars.size());
        // Several codes can share one glyph index, for example every unmapped code sharing index
        // 0. That is why codesOf keeps a list per index.
        for (uint32_t code : requestedChars)
            indices.emplace_back(code, FT_Get_Char_Index(face, code));
        std::vector<std::pair<FT_UInt, FT_UInt>> listed;
        if (kernTablePairs(face, &listed)) {
            // Only the listed pairs can kern: ask FreeType about those among the requested codes.
            std::unordered_map<FT_UInt, std::vector<uint32_t>> codesOf;
            for (const auto& entry : indices)
                codesOf[entry.second].push_back(entry.first);
            for (const auto& pair : listed) {
                auto left = codesOf.find(pair.first), right = codesOf.find(pair.second);
                if (left == codesOf.end() || right == codesOf.end()) continue;
                for (uint32_t a : left->second)
                    for (uint32_t b : right->second)
                        store(a, b, pair.first, pair.second);
            }
        } else {
            // Without a listed table, every ordered pair is asked: 224 codes at init make 50176
            // queries.
            for (const auto& a : indices)
                for (const auto& b : indices)
                    store(a.first, b.first, a.second, b.second);
        }
    }
    // Nothing from the face is used after this point.
    FT_Done_Face(face);

    KuImage* atlas = nullptr;
    // At an unchanged size, the existing image and texture receive the new pixels and stay in use.
    if (rewriteAtlas(image, buffer.data(), atlasWidth, atlasHeight)) {
        atlas = image;
    } else {
        // The texture keeps its pixels, so that a rebuild of the same size writes them in place.
        auto* texture = new KuTexture2D;
        if (!texture->createWithRGBA8(buffer.data(), static_cast<unsigned>(atlasWidth),
                                      static_cast<unsigned>(atlasHeight), true)) {
            KuRelease(texture);
            // On failure, glyphs, kerning and atlas are left as before.
            return -1;
        }
        atlas = KuImage::imageWithTexture(texture);
        // The local reference from `new` is dropped once the image has been made from the texture.
        KuRelease(texture);
        if (!atlas) return -1;
    }
    // The tables are replaced only now that the atlas exists, so every earlier failure leaves the
    // previous glyphs, kerning and atlas together.
    glyphs = std::move(table);
    // A face without kerning leaves the earlier kerning map and kerningOn as they were.
    if (faceKerns) {
        kerningOn = true;
        hasKerningTable = true;
        kerning = std::move(pairs);
    }
    setImage(atlas);
    shader = textureColShaderProgram;
    return 0;
}
