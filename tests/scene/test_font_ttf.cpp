// TrueType fonts with the DejaVu fonts from Debian's fonts-dejavu-core: the atlas built from
// FreeType's glyphs (places, metrics, power-of-two size, white pixels with coverage as alpha,
// kerning pairs), text drawn with it against FreeType's own rendering, new characters rebuilding
// the atlas and every sprite on the font rebinding at its next draw, image glyphs from a sprite
// sheet, and the open failures. A missing font file fails these tests.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KuSpriteSheet.h"
#include "test_font_support.h"

namespace {

// Fixed system path: TrueTypeTest::SetUp asserts that it exists, and FreeTypeFace opens the same
// file, so the font and the reference render one face.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType on its own, as the atlas build uses it: 16 pixels, the Unicode map, default loading.
class FreeTypeFace {
public:
    // If either FreeType call fails, the constructor returns early and face stays null, which ok()
    // reports.
    explicit FreeTypeFace(int pixels) {
        if (FT_Init_FreeType(&library) != 0) return;
        if (FT_New_Face(library, kDejaVuSans, 0, &face) != 0) return;
        // Char size is in 26.6 fixed point, so pixels*64 asks for that many pixels; with
        // resolutions of 0, FreeType uses 72 dpi, where points equal pixels.
        FT_Set_Char_Size(face, 0, pixels * 64, 0, 0);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    }
    // The face is released before the library that owns it.
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // The destructor frees the face and the library, so a copy would free them twice.
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    bool ok() const { return face != nullptr; }

    // Coverage rows of the rendered glyph (rows top first).
    std::vector<std::vector<int>> coverage(unsigned code) {
        // A load or render failure returns no rows, which coverageMismatches then reads as zero
        // coverage everywhere.
        std::vector<std::vector<int>> rows;
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return rows;
        const FT_Bitmap& b = face->glyph->bitmap;
        for (unsigned r = 0; r < b.rows; r++) {
            std::vector<int> row;
            for (unsigned c = 0; c < b.width; c++)
                row.push_back(b.buffer[static_cast<long>(r) * b.pitch + c]);
            rows.push_back(row);
        }
        return rows;
    }
    // Returns the raw horizontal kerning in 26.6 units, and callers divide by 64. If the call
    // fails, k stays {0, 0}.
    long kerning(unsigned a, unsigned b) {
        FT_Vector k{0, 0};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b), FT_KERNING_DEFAULT, &k);
        return k.x;
    }
    FT_Face face = nullptr;

private:
    FT_Library library = nullptr;
};

class TrueTypeTest : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(kDejaVuSans))
            << kDejaVuSans << " is missing: install fonts-dejavu-core (scripts/install-deps)";
    }
    KuBitmapFont* dejaVu(int size = 16, int style = 0) {
        // The third argument is 0 in every call here; style carries flag bits (1<<4 and 1<<9
        // below) and, in its low bits, a face index, as the failure rows show.
        return KuBitmapFont::fontWithTTFName(S(kDejaVuSans), size, 0, style);
    }
    // Mismatches of the drawn glyph against FreeType's coverage: with the glyph white over
    // transparent black, each colour channel shows the coverage.
    std::vector<std::string> coverageMismatches(KuGraphicsTexture* target, KuTextSprite* sprite, KuPoint at,
                                                int glyph, unsigned code, FreeTypeFace& ft) {
        // The font's glyph size bounds the scan, and FreeType's rows count as zero wherever they
        // are shorter.
        const CharDef* def = sprite->font()->glyph(code);
        std::vector<std::string> wrong;
        if (!def) return {"no glyph for " + std::to_string(code)};
        const std::vector<std::vector<int>> rows = ft.coverage(code);
        int covered = 0;
        for (int row = 0; row < def->height; row++)
            for (int col = 0; col < def->width; col++) {
                const int want =
                    row < static_cast<int>(rows.size()) && col < static_cast<int>(rows[row].size())
                        ? rows[row][col]
                        : 0;
                // covered counts the inked pixels so that a glyph with no coverage cannot pass by
                // matching zero everywhere.
                covered += want > 0;
                const KuPoint corner = sprite->layout().vertices[4 * glyph];
                const int x = static_cast<int>(at.x + corner.x) + col;
                // FreeType rows run top-down while target y runs upward, so row 0 lands at the
                // quad's top: corner.y + height - 1.
                const int y = static_cast<int>(at.y + corner.y) + def->height - 1 - row;
                const Pixel got = targetPixel(target, x, y);
                // Only the red channel is compared, with 2 levels allowed for blending and
                // rounding.
                if (std::abs(got[0] - want) > 2 && wrong.size() < 4)
                    wrong.push_back("code " + std::to_string(code) + " at (" + std::to_string(x) + ", " +
                                    std::to_string(y) + "): " + describePixel(got) + ", coverage " +
                                    std::to_string(want));
            }
        if (covered == 0) wrong.push_back("code " + std::to_string(code) + " has no coverage to compare");
        return wrong;
    }
};

// >>the atlas

TEST_F(TrueTypeTest, AtlasHoldsTheInitialCharactersInRowsFromTwoTwo) {
    KuBitmapFont* font = dejaVu();
    ASSERT_NE(font, nullptr);
    FreeTypeFace ft(16);
    ASSERT_TRUE(ft.ok());
    EXPECT_TRUE(font->dynamic);
    // buildNumber counts atlas builds, and a new font has built once.
    EXPECT_EQ(font->buildNumber, 1);
    // 224 is codes 32 to 255, the same range the kerning test walks pair by pair.
    EXPECT_EQ(font->requestedChars.size(), 224u);
    EXPECT_EQ(font->glyphs.size(), 224u);
    // lineHeight is ascender minus descender, both in 26.6 and the descender negative, divided
    // down to whole pixels.
    EXPECT_EQ(font->lineHeight, (ft.face->size->metrics.ascender - ft.face->size->metrics.descender) / 64);
    EXPECT_EQ(font->base, 0);
    EXPECT_EQ(font->shader, textureColShaderProgram);

    const CharDef* exclamation = font->glyph('!');
    ASSERT_NE(exclamation, nullptr);
    EXPECT_EQ(exclamation->x, 2);  // the space before it has no width and keeps the cursor
    EXPECT_EQ(exclamation->y, 2);
    // firstRowBottom is the lowest bottom plus the 2-pixel gap among glyphs on row y=2; secondRowY
    // is the y of the first glyph, in code order, that lies below that row.
    int firstRowBottom = 0, secondRowY = 0, rightmost = 0, lowest = 0;
    for (const auto& entry : font->glyphs) {
        const CharDef& g = entry.second;
        if (g.y == 2) firstRowBottom = std::max(firstRowBottom, g.y + g.height + 2);
        if (g.y > 2 && secondRowY == 0) secondRowY = g.y;
        // Zero-width glyphs such as space use no atlas area, so they are left out of the extent
        // and of the 2047 bound.
        if (g.width > 0) {
            rightmost = std::max(rightmost, g.x + g.width + 2);
            lowest = std::max(lowest, g.y + g.height + 2);
            EXPECT_LT(g.x + g.width, 2047) << entry.first;
        }
    }
    ASSERT_GT(secondRowY, 0) << "224 glyphs at 16 pixels take more than one row";
    EXPECT_EQ(secondRowY, firstRowBottom);
    ASSERT_NE(font->image, nullptr);
    // Each side is the packed extent, margin included, rounded up to a power of two; an extent of
    // 300 would give 512.
    EXPECT_EQ(font->image->width, KuNextPowerOfTwo(rightmost));
    EXPECT_EQ(font->image->height, KuNextPowerOfTwo(lowest));

    // Metrics are FreeType's, in whole pixels.
    for (unsigned code : {0x67u, 0x57u, 0xE9u}) {
        ASSERT_EQ(FT_Load_Char(ft.face, code, FT_LOAD_DEFAULT), 0);
        const FT_Glyph_Metrics& m = ft.face->glyph->metrics;
        const CharDef* g = font->glyph(code);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width, m.width / 64) << code;
        EXPECT_EQ(g->height, m.height / 64) << code;
        EXPECT_EQ(g->xoffset, m.horiBearingX / 64) << code;
        // yoffset is the negated top bearing, so a glyph rising 12 pixels above the baseline has
        // yoffset -12.
        EXPECT_EQ(g->yoffset, -(m.horiBearingY / 64)) << code;
        EXPECT_EQ(g->xadvance, ft.face->glyph->advance.x / 64) << code;
    }
}

TEST_F(TrueTypeTest, KerningPairsAreFreeTypesInWholePixels) {
    KuBitmapFont* font = dejaVu();
    ASSERT_NE(font, nullptr);
    FreeTypeFace ft(16);
    ASSERT_TRUE(ft.ok());
    ASSERT_TRUE(FT_HAS_KERNING(ft.face));
    EXPECT_TRUE(font->kerningOn);
    int stored = 0;
    const std::string letters = "AVTWYLPo.,yvaer";
    for (char a : letters)
        for (char b : letters) {
            const long units = ft.kerning(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
            // A key packs the first code into the high 16 bits and the second into the low 16:
            // 'A','V' gives (65<<16)+86.
            const uint32_t key = (static_cast<uint32_t>(a) << 16) + static_cast<uint32_t>(b);
            auto found = font->kerning.find(key);
            // A pair is stored only when it kerns by a whole pixel or more either way; division
            // truncates toward zero, so -100 units give -1.
            if (units >= 64 || units <= -64) {
                ASSERT_NE(found, font->kerning.end()) << a << b;
                EXPECT_EQ(found->second, units / 64) << a << b;
                stored++;
            } else {
                EXPECT_EQ(found, font->kerning.end()) << a << b << " " << units;
            }
        }
    EXPECT_GT(stored, 0) << "DejaVu Sans kerns some of these pairs at 16 pixels";
    // Every ordered pair of the initial characters, asked of FreeType one by one, gives the table.
    std::map<uint32_t, int32_t> everyPair;
    // Asks FreeType for all 224*224 ordered pairs, so the font's table must equal exactly this
    // set, with no extra pairs.
    for (unsigned a = 32; a <= 255; a++)
        for (unsigned b = 32; b <= 255; b++) {
            const long units = ft.kerning(a, b);
            if (units >= 64 || units <= -64) everyPair[(a << 16) + b] = static_cast<int32_t>(units / 64);
        }
    EXPECT_EQ(font->kerning.size(), everyPair.size());
    EXPECT_TRUE(font->kerning == everyPair);
}

// >>drawing

TEST_F(TrueTypeTest, TextDrawsFreeTypesCoverageAtTheLayoutsQuads) {
    KuBitmapFont* font = dejaVu();
    ASSERT_NE(font, nullptr);
    FreeTypeFace ft(16);
    const KuPoint at{4, 12};
    // Scale 1 is what the layout-based pixel checks assume.
    KuTextSprite* sprite = KuTextSprite::spriteWithBMF(font, S("Hg&W"), 1, KuColor{1, 1, 1, 1}, 0, at);
    ASSERT_NE(sprite, nullptr);
    KuGraphicsTexture* target = newTarget(96, 40);
    ASSERT_TRUE(drawInto(target, 1, [&] { sprite->render(); }));
    const char* text = "Hg&W";
    // Glyph k of the layout is checked against character k of the same text.
    for (int k = 0; k < 4; k++)
        for (const std::string& w :
             coverageMismatches(target, sprite, at, k, static_cast<unsigned char>(text[k]), ft))
            ADD_FAILURE() << w;
    KuRelease(target);
}

TEST_F(TrueTypeTest, NewCharactersRebuildTheAtlasAndEverySpriteRebindsAtItsNextDraw) {
    KuBitmapFont* font = dejaVu();
    ASSERT_NE(font, nullptr);
    FreeTypeFace ft(16);
    const KuPoint first{4, 30}, second{4, 6};
    KuTextSprite* before = KuTextSprite::spriteWithBMF(font, S("Hg"), 1, KuColor{1, 1, 1, 1}, 0, first);
    KuTextSprite* grows = KuTextSprite::spriteWithBMF(font, S("ab"), 1, KuColor{1, 1, 1, 1}, 0, second);
    // fontBuildSeen is the font build the sprite last bound to.
    EXPECT_EQ(before->fontBuildSeen, 1);
    // Omega and sigma are not among the first 224 characters: one rebuild for both.
    grows->text(S("a\xce\xa9\xce\xa3"));
    // Setting the text scans it at once, so grows binds build 2 right away, while before stays on
    // build 1 until it renders.
    EXPECT_EQ(font->buildNumber, 2);
    EXPECT_EQ(font->requestedChars.size(), 226u);
    EXPECT_EQ(grows->fontBuildSeen, 2);
    EXPECT_EQ(before->fontBuildSeen, 1);
    KuGraphicsTexture* target = newTarget(96, 56);
    ASSERT_TRUE(drawInto(target, 1, [&] {
        before->render();
        grows->render();
    }));
    // Rendering rebinds before to build 2, so its glyphs are read from the rebuilt atlas at their
    // new places.
    EXPECT_EQ(before->fontBuildSeen, 2);
    for (const std::string& w : coverageMismatches(target, before, first, 0, 'H', ft))
        ADD_FAILURE() << w;
    for (const std::string& w : coverageMismatches(target, before, first, 1, 'g', ft))
        ADD_FAILURE() << w;
    for (const std::string& w : coverageMismatches(target, grows, second, 1, 0x3A9, ft))
        ADD_FAILURE() << w;
    for (const std::string& w : coverageMismatches(target, grows, second, 2, 0x3A3, ft))
        ADD_FAILURE() << w;

    // Enough new characters for more rows: a taller atlas, so a new texture, rebound as well.
    const int heightBefore = font->image->height;
    KuTexture2D* textureBefore = font->image->texture;
    std::string many = "a";
    char utf8[4] = {0, 0, 0, 0};
    // 256 new codes are more than the current rows hold, which forces a taller atlas.
    for (unsigned code = 0x400; code < 0x500; code++) {
        char* out = utf8;
        // The helper moves out past the bytes it writes, so out - utf8 is each code's encoded
        // length, two bytes for every code in this range.
        unicodeToUtf8AndInc(static_cast<unsigned short>(code), out);
        many.append(utf8, static_cast<size_t>(out - utf8));
    }
    grows->text(S(many));
    // The whole batch costs one build, however many characters are new.
    ASSERT_EQ(font->buildNumber, 3);
    EXPECT_GT(font->image->height, heightBefore);
    EXPECT_NE(font->image->texture, textureBefore);
    ASSERT_TRUE(drawInto(target, 1, [&] {
        before->render();
        grows->render();
    }));
    EXPECT_EQ(before->fontBuildSeen, 3);
    for (const std::string& w : coverageMismatches(target, before, first, 1, 'g', ft))
        ADD_FAILURE() << w;
    for (const std::string& w : coverageMismatches(target, grows, second, 1, 0x400, ft))
        ADD_FAILURE() << w;
    KuRelease(target);
}

TEST_F(TrueTypeTest, ScanningKnownOrControlCharactersDoesNotRebuild) {
    KuBitmapFont* font = dejaVu();
    ASSERT_NE(font, nullptr);
    // The first three rows add nothing; in the last, a character that appears twice is counted
    // once.
    struct Row {
        const char* what;
        const char* text;
        int added;
    } rows[] = {{"known characters", "Hello, w\xc3\xb6rld!", 0},
                {"control characters", "\t\n\x01\x1f", 0},
                {"null text", nullptr, 0},
                {"two new, one twice",
                 "\xe2\x82\xac"
                 "x\xe2\x82\xac\xe2\x84\xa2",
                 2}};
    // builds tracks the expected total: a row that adds characters raises buildNumber by exactly
    // one.
    int builds = font->buildNumber;
    for (const Row& r : rows) {
        EXPECT_EQ(font->scanForNewChars(r.text), r.added) << r.what;
        builds += r.added > 0 ? 1 : 0;
        EXPECT_EQ(font->buildNumber, builds) << r.what;
    }
    EXPECT_NE(font->glyph(0x20AC), nullptr);
    // Control characters are skipped by the scan, so code 9 gets no glyph.
    EXPECT_EQ(font->glyph(9), nullptr);
}

// >>image glyphs

TEST_F(TrueTypeTest, ImageGlyphsCopySheetFramesIntoTheAtlas) {
    // A sheet with a single 9x7 frame at (4, 2) of a 16x16 pattern image.
    writeText("icons.json", R"({"frames": {
      "star": {"frame": {"x": 4, "y": 2, "w": 9, "h": 7}, "rotated": false, "trimmed": false,
               "spriteSourceSize": {"x": 0, "y": 0, "w": 9, "h": 7}, "sourceSize": {"w": 9, "h": 7}}},
      "meta": {"version": "1.0", "image": "icons.png", "size": {"w": 16, "h": 16}}})");
    ASSERT_TRUE(writePNG("icons.png", 16, 16, patternAtlas(16, 16)));
    KuBitmapFont* font = dejaVu();
    ASSERT_NE(font, nullptr);
    KuSpriteSheet* sheet = KuSpriteSheet::cacheSheetWithName(S("icons"));
    ASSERT_NE(sheet, nullptr);
    const int builds = font->buildNumber;
    // 0 means success, and the image costs one rebuild; xadvance is the frame width plus the last
    // argument, 9 + 3 = 12.
    EXPECT_EQ(font->addImage(sheet, S("star"), 0x2605, KuPoint{1, -2}, 3), 0);
    EXPECT_EQ(font->buildNumber, builds + 1);
    ASSERT_NE(font->glyph(0x2605), nullptr);
    // A copy: every later build replaces the glyph table.
    const CharDef star = *font->glyph(0x2605);
    EXPECT_EQ(star.width, 9);
    EXPECT_EQ(star.height, 7);
    EXPECT_EQ(star.xoffset, 1);
    // -height minus the offset's y: -7 - (-2) = -5.
    EXPECT_EQ(star.yoffset, -7 + 2);
    EXPECT_EQ(star.xadvance, 12);
    // "sheet:frame" names both; the text form takes codes above 255 only.
    EXPECT_EQ(font->addImage(nullptr, S("icons:star"), "\xe2\x99\xa5", KuPoint{0, 0}, 0), 0);
    EXPECT_NE(font->glyph(0x2665), nullptr);
    // Each failing call must return -1 and leave code 0x263E without a glyph.
    struct Row {
        const char* what;
        int result;
    } failures[] = {
        {"code 0", font->addImage(sheet, S("star"), 0, KuPoint{0, 0}, 0)},
        {"unknown frame", font->addImage(sheet, S("moon"), 0x263E, KuPoint{0, 0}, 0)},
        {"no sheet in the name", font->addImage(nullptr, S("star"), 0x263E, KuPoint{0, 0}, 0)},
        {"missing sheet", font->addImage(nullptr, S("nosheet:star"), 0x263E, KuPoint{0, 0}, 0)},
        {"character of 255 or less", font->addImage(sheet, S("star"), "\xc3\xbf", KuPoint{0, 0}, 0)},
    };
    for (const Row& r : failures)
        EXPECT_EQ(r.result, -1) << r.what;
    EXPECT_EQ(font->glyph(0x263E), nullptr);

    const KuPoint at{6, 10};
    KuTextSprite* sprite =
        KuTextSprite::spriteWithBMF(font, S("\xe2\x98\x85"), 1, KuColor{1, 1, 1, 1}, 0, at);
    KuGraphicsTexture* target = newTarget(32, 32);
    ASSERT_TRUE(drawInto(target, 1, [&] { sprite->render(); }));
    // The frame's pixels, from (4, 2) of the sheet's atlas.
    CharDef fromSheet = star;
    fromSheet.x = 4;
    fromSheet.y = 2;
    for (const std::string& w :
         glyphMismatches(target, sprite, at, 0, fromSheet, [](int x, int y) { return patternPixel(x, y); }))
        ADD_FAILURE() << w;
    // The first vertex matches -(yoffset + height) = -(-5 + 7) = -2 in y and xoffset 1 in x.
    EXPECT_EQ(sprite->layout().vertices[0].x, 1);
    EXPECT_EQ(sprite->layout().vertices[0].y, -2);
    KuRelease(target);
}

// >>failures

TEST_F(TrueTypeTest, FilesThatDoNotOpenGiveNullWithTheirWarning) {
    struct Row {
        const char* what;
        std::string name;
        int style;
        const char* warning;  // null: none
    } rows[] = {
        {"missing file", "nosuch.ttf", 0, "Can't open nosuch.ttf"},
        {"missing file, quiet", "nosuch.ttf", 1 << 9, nullptr},
        {"not a font", writeText("junk.ttf", "this is not a font"), 0, "Can't open "},
        {"face index past the file's faces", kDejaVuSans, 5, "style 5"},
        {"face index, quiet", kDejaVuSans, 5 | (1 << 9), nullptr},
    };
    // Reports are cleared for each row so that a check sees only that row's warning; the quiet
    // rows expect no warning at all.
    for (const Row& r : rows) {
        clearReports();
        EXPECT_EQ(KuBitmapFont::fontWithTTFName(S(r.name), 16, 0, r.style), nullptr) << r.what;
        if (r.warning)
            EXPECT_TRUE(reported(r.warning)) << r.what;
        else
            EXPECT_TRUE(warnings().empty()) << r.what << ": " << warnings()[0];
    }
    // A size of 0 gives null as well.
    EXPECT_EQ(KuBitmapFont::fontWithTTFName(S(kDejaVuSans), 0, 0, 0), nullptr);
    // Glyphs of 3 000 pixels cannot share a texture: the build stops with a warning.
    clearReports();
    EXPECT_EQ(KuBitmapFont::fontWithTTFName(S(kDejaVuSans), 3000, 0, 0), nullptr);
    EXPECT_TRUE(reported("at 3000 pixels does not fit a texture"));
    // A TrueType name is never cached.
    EXPECT_EQ(KuBitmapFont::cacheWithName(S("DejaVuSans.ttf")), nullptr);
}

TEST_F(TrueTypeTest, LightHintingLoadsWithTheLightTarget) {
    // Style 1<<4 asks for light hinting, so advances and widths must match FreeType loaded with
    // FT_LOAD_TARGET_LIGHT rather than the default target.
    KuBitmapFont* font = dejaVu(16, 1 << 4);
    ASSERT_NE(font, nullptr);
    FreeTypeFace ft(16);
    for (unsigned code : {0x61u, 0x57u, 0x67u}) {
        ASSERT_EQ(FT_Load_Char(ft.face, code, FT_LOAD_TARGET_LIGHT), 0);
        EXPECT_EQ(font->glyph(code)->xadvance, ft.face->glyph->advance.x / 64) << code;
        EXPECT_EQ(font->glyph(code)->width, ft.face->glyph->metrics.width / 64) << code;
    }
}

}  // namespace
