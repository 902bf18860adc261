// Text layout on fonts built in memory: placement of the first glyph, line breaks, alignment,
// wrapping at spaces, colour codes and their reset, substitutes, empty texts, kerning, tracking,
// tabs and blank lines; arrays that never overrun whatever the text; the TrueType placement and
// kerning rules; and the font fuzz corpora replayed.
#include <cmath>
#include <string>
#include <vector>

#include "../../fuzz/font_targets.h"
#include "KuBitmapFont.h"
#include "TestSupport.h"

namespace {

CharDef glyph(int id, int x, int y, int w, int h, int xoffset, int yoffset, int advance) {
    CharDef c;
    c.id = id;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.xoffset = xoffset;
    c.yoffset = yoffset;
    c.xadvance = advance;
    return c;
}

// Line height 32, base 26, a space and the letter A (x 0, y 0, 20 × 22, offsets (1, 4), advance 21).
KuBitmapFont* newLetterFont() {
    auto* font = new KuBitmapFont;
    font->lineHeight = 32;
    font->base = 26;
    font->glyphs[32] = glyph(32, 0, 0, 0, 0, 0, 0, 21);
    font->glyphs['A'] = glyph('A', 0, 0, 20, 22, 1, 4, 21);
    return font;
}

// Every printable ASCII glyph 8 × 10, advance 10, no offsets; line height 12, base 10.
KuBitmapFont* newTenFont() {
    auto* font = new KuBitmapFont;
    font->lineHeight = 12;
    font->base = 10;
    for (int code = 32; code < 127; code++)
        font->glyphs[static_cast<uint32_t>(code)] =
            glyph(code, (code % 16) * 8, (code / 16) * 10, code == 32 ? 0 : 8, code == 32 ? 0 : 10, 0, 0, 10);
    return font;
}

struct Layout {
    VTIStruct vti;
    KuPoint size{0, 0};
    ~Layout() { KuVTIStructFree(&vti); }
    KuPoint corner(int glyph) const { return vti.vertices[4 * glyph]; }
};

class FontLayoutTest : public KuPoolTest {
protected:
    void TearDown() override {
        KuRelease(font);
        KuPoolTest::TearDown();
    }
    void layOut(Layout& l, const char* text, int flags = 0, float scale = 1, KuColor colour = {1, 1, 1, 1},
                const int* tabs = nullptr) {
        l.size = font->calculateVtiStruct(&l.vti, text, scale, flags, tabs, colour);
    }
    KuBitmapFont* font = nullptr;
};

// >>placement and lines

TEST_F(FontLayoutTest, LettersLinesAndAlignment) {
    font = newLetterFont();
    struct Row {
        const char* what;
        const char* text;
        int flags;
        std::vector<KuPoint> corners;  // bottom-left of each glyph's quad
        KuPoint size;
    } rows[] = {
        {"single A", "A", 0, {{1, 0}}, {21, 32}},
        {"A newline A", "A\nA", 0, {{1, 0}, {0, -26}, {1, -32}}, {21, 64}},
        {"return symbol as newline",
         "A\xe2\x8f\x8e"
         "A",
         0,
         {{1, 0}, {0, -26}, {1, -32}},
         {21, 64}},
        {"centred lines", "A\nA", kKuTextCenterLines, {{-9, 0}, {0, -26}, {-9, -32}}, {21, 64}},
        {"right-aligned lines", "A\nA", kKuTextRightAlignLines, {{-20, 0}, {0, -26}, {-20, -32}}, {21, 64}},
        {"centring wins over right", "A", kKuTextCenterLines | kKuTextRightAlignLines, {{-9, 0}}, {21, 32}},
        {"two letters", "AA", 0, {{1, 0}, {22, 0}}, {42, 32}},
    };
    for (const Row& r : rows) {
        Layout l;
        layOut(l, r.text, r.flags);
        ASSERT_EQ(l.vti.count, static_cast<int>(r.corners.size())) << r.what;
        for (size_t k = 0; k < r.corners.size(); k++) {
            if (r.text[1] == '\n' || r.text[1] == '\xe2')
                if (k == 1) continue;  // the newline's own quad is the (empty) space glyph
            EXPECT_EQ(l.corner(static_cast<int>(k)).x, r.corners[k].x) << r.what << " glyph " << k;
            EXPECT_EQ(l.corner(static_cast<int>(k)).y, r.corners[k].y) << r.what << " glyph " << k;
        }
        EXPECT_EQ(l.size.x, r.size.x) << r.what;
        EXPECT_EQ(l.size.y, r.size.y) << r.what;
    }
}

TEST_F(FontLayoutTest, QuadsCoverTheGlyphAndSampleItsAtlasRectangle) {
    font = newLetterFont();
    Layout l;
    layOut(l, "A");
    // No atlas image: a point scale of 1 and no texture coordinates to speak of.
    const KuPoint* v = l.vti.vertices;
    EXPECT_EQ(v[0].x, 1);
    EXPECT_EQ(v[0].y, 0);
    EXPECT_EQ(v[3].x, 21);
    EXPECT_EQ(v[3].y, 22);
    const uint16_t expectedIndices[6] = {0, 1, 2, 3, 2, 1};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(l.vti.indices[k], expectedIndices[k]);
}

TEST_F(FontLayoutTest, WrappingBreaksAtTheLastSpaceThatFits) {
    font = newTenFont();
    struct Row {
        const char* what;
        const char* text;
        int flags;
        int lines;
        float width;
    } rows[] = {
        {"breaks at the space", "ab cd", 35, 2, 20},
        {"a word wider than the wrap stays whole", "abcdefgh", 35, 1, 80},
        {"a long word after a break", "ab cdefgh", 35, 2, 60},
        {"three lines", "ab cd ef", 35, 3, 20},
        {"no wrap width", "ab cd ef", 0, 1, 80},
        {"fits exactly", "ab cd", 50, 1, 50},
    };
    for (const Row& r : rows) {
        Layout l;
        layOut(l, r.text, r.flags);
        EXPECT_EQ(l.size.y, 12.0f * r.lines) << r.what;
        EXPECT_EQ(l.size.x, r.width) << r.what;
    }
    // "ab cd": c starts the second line at x = tracking (0), one line down.
    Layout l;
    layOut(l, "ab cd", 35);
    EXPECT_EQ(l.corner(3).x, 0);
    EXPECT_EQ(l.corner(3).y, -12);
    EXPECT_EQ(l.corner(4).x, 10);
    // The space stays at the end of the first line (its empty quad sits on the first baseline).
    EXPECT_EQ(l.corner(2).x, 20);
    EXPECT_EQ(l.corner(2).y, 10);
}

TEST_F(FontLayoutTest, CentredWrappedLinesAlignWithoutTheirBreakingSpace) {
    font = newTenFont();
    Layout l;
    layOut(l, "ab cd", 35 | kKuTextCenterLines);
    EXPECT_EQ(l.corner(0).x, -10);  // line width 20, halved
    EXPECT_EQ(l.corner(2).x, 20);   // the space is outside the aligned range
    EXPECT_EQ(l.corner(3).x, -10);
}

// >>colour codes and substitutes

TEST_F(FontLayoutTest, ColourCodesTintUntilTheirReset) {
    font = newTenFont();
    Layout l;
    const KuColor given{0.2f, 0.4f, 0.6f, 0.5f};
    layOut(l, "#{FF0000}R#{}W", 0, 1, given);
    const float a = static_cast<float>(static_cast<int>(0.5f * 255)) / 255;
    struct Row {
        int glyph;
        KuColor colour;
    } rows[] = {{0, {1, 0, 0, a}}, {1, given}};
    for (const Row& r : rows)
        for (int corner = 0; corner < 4; corner++) {
            const KuColor& c = l.vti.colors[4 * r.glyph + corner];
            EXPECT_FLOAT_EQ(c.red, r.colour.red) << "glyph " << r.glyph;
            EXPECT_FLOAT_EQ(c.green, r.colour.green) << "glyph " << r.glyph;
            EXPECT_FLOAT_EQ(c.blue, r.colour.blue) << "glyph " << r.glyph;
            EXPECT_FLOAT_EQ(c.alpha, r.colour.alpha) << "glyph " << r.glyph;
        }
    // Two glyphs take no room of the codes: W follows R directly.
    EXPECT_EQ(l.corner(1).x, 10);
    EXPECT_EQ(l.size.x, 20);
    // Lowercase digits, a second code and a reset that goes back one level only.
    Layout n;
    layOut(n, "#{00ff00}a#{0000FF}b#{}c#{}d", 0, 1, given);
    EXPECT_FLOAT_EQ(n.vti.colors[0].green, 1);
    EXPECT_FLOAT_EQ(n.vti.colors[4].blue, 1);
    EXPECT_FLOAT_EQ(n.vti.colors[8].green, 1);  // back to green, not to the given colour
    EXPECT_FLOAT_EQ(n.vti.colors[12].green, 1);
    // Not codes: they draw as the characters they are.
    for (const char* text : {"#{12345}", "#{GG0000}", "#{"}) {
        Layout t;
        layOut(t, text);
        EXPECT_EQ(t.size.x, 10.0f * static_cast<float>(strlen(text))) << text;
    }
}

TEST_F(FontLayoutTest, MissingCharactersUseTheirSubstitutes) {
    font = newTenFont();
    font->glyphs['\''].xadvance = 3;
    font->glyphs['"'].xadvance = 4;
    font->glyphs['.'].xadvance = 5;
    font->glyphs['?'].xadvance = 7;
    struct Row {
        const char* what;
        const char* text;
        uint32_t drawnAs;
        float width;
    } rows[] = {
        {"right single quote", "\xe2\x80\x99", '\'', 3}, {"left single quote", "\xe2\x80\x98", '\'', 3},
        {"double quotes", "\xe2\x80\x9c", '"', 4},       {"ellipsis", "\xe2\x80\xa6", '.', 5},
        {"no glyph, no substitute", "\xc3\xa9", '?', 7},
    };
    for (const Row& r : rows) {
        Layout l;
        layOut(l, r.text);
        EXPECT_EQ(l.size.x, r.width) << r.what;
        const CharDef* g = font->glyph(r.drawnAs);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(l.vti.vertices[3].x - l.vti.vertices[0].x, static_cast<float>(g->width)) << r.what;
    }
    // Without the question mark the character is empty: no size, no advance.
    font->glyphs.erase('?');
    Layout l;
    layOut(l, "a\xc3\xa9"
              "b");
    EXPECT_EQ(l.size.x, 20);
    EXPECT_EQ(l.corner(2).x, 10);
}

TEST_F(FontLayoutTest, EmptyTextMeasuresOneLineAtAnyScale) {
    font = newLetterFont();
    for (float scale : {0.5f, 1.0f, 3.0f}) {
        Layout l;
        layOut(l, "", 0, scale);
        EXPECT_EQ(l.size.x, 0) << scale;
        EXPECT_EQ(l.size.y, 32) << scale;
        EXPECT_EQ(l.vti.count, 0);
        const KuPoint none =
            font->calculateVtiStruct(nullptr, nullptr, scale, 0, nullptr, KuColor{1, 1, 1, 1});
        EXPECT_EQ(none.y, 32);
    }
    Layout scaled;
    layOut(scaled, "AA", 0, 2);
    EXPECT_EQ(scaled.size.x, 84);
    EXPECT_EQ(scaled.size.y, 64);
    EXPECT_EQ(scaled.corner(1).x, 22);  // positions stay in font pixels; the sprite scales them
    EXPECT_EQ(font->getWidthForString("AA", 1.5f, 0), 63);
    EXPECT_EQ(font->getHeightForString("A\nA", 1, 0), 64);
}

// >>kerning, tracking, tabs, blank lines

TEST_F(FontLayoutTest, KerningTrackingTabsAndBlankLines) {
    font = newTenFont();
    font->kerningOn = true;
    font->kerning[('A' << 16) + 'V'] = -3;
    Layout kerned;
    layOut(kerned, "AVA");
    EXPECT_EQ(kerned.corner(1).x, 7);
    EXPECT_EQ(kerned.corner(2).x, 17);
    font->kerningOn = false;
    Layout plain;
    layOut(plain, "AV");
    EXPECT_EQ(plain.corner(1).x, 10);

    font->tracking = 2;
    Layout tracked;
    layOut(tracked, "ab\ncd");
    EXPECT_EQ(tracked.corner(1).x, 12);
    EXPECT_EQ(tracked.corner(3).x, 2);  // every line after the first starts at the tracking
    font->tracking = 0;

    const int tabs[3] = {2, 40, 100};
    Layout tabbed;
    layOut(tabbed, "a\tb\tc\td", 0, 1, KuColor{1, 1, 1, 1}, tabs);
    EXPECT_EQ(tabbed.corner(2).x, 40);
    EXPECT_EQ(tabbed.corner(4).x, 100);
    EXPECT_EQ(tabbed.corner(6).x, 110);  // stops used up: the tab leaves the pen alone

    font->blankLineFactor = 0.5f;
    Layout blank;
    layOut(blank, "a\n\nb");
    EXPECT_EQ(blank.corner(3).y, -18);  // one full line, then half a line for the empty one
}

// >>arrays that never overrun

TEST_F(FontLayoutTest, ArraysHoldOneSlotPerCharacterAndStaleQuadsAreCleared) {
    font = newTenFont();
    Layout l;
    layOut(l, "ABCDE");
    ASSERT_EQ(l.vti.count, 5);
    const KuPoint* before = l.vti.vertices;
    // Same character count, two glyphs fewer: the arrays stay, the last two quads are emptied.
    layOut(l, "#{}AB");
    EXPECT_EQ(l.vti.vertices, before);
    ASSERT_EQ(l.vti.count, 5);
    for (int k = 2; k < 5; k++)
        for (int corner = 0; corner < 4; corner++) {
            EXPECT_EQ(l.vti.vertices[4 * k + corner].x, 0) << k;
            EXPECT_EQ(l.vti.colors[4 * k + corner].alpha, 0) << k;
        }
    // Malformed UTF-8, selectors and codes at the very end: counted and decoded without overrun.
    for (const char* text :
         {"\xe2\x82", "a\xef\xb8\x8f", "#{", "#{FF00", "\xc3", "a\xe2\x8f\x8e\xe2\x8f", "\x80x"}) {
        Layout t;
        layOut(t, text, 20 | kKuTextCenterLines);
        EXPECT_EQ(t.vti.count, utf8Strlen(text)) << text;
    }
}

// >>TrueType placement rules

TEST(FontAtlasRules, BoxesFillRowsFromTwoTwoAndStartNewRowsAtTheLowestBottom) {
    std::vector<KuAtlasBox> boxes(5);
    const int sizes[5][2] = {{10, 12}, {0, 0}, {1000, 20}, {1100, 9}, {30, 5}};
    for (int k = 0; k < 5; k++) {
        boxes[k].width = sizes[k][0];
        boxes[k].height = sizes[k][1];
    }
    const KuAtlasExtent extent = KuPlaceAtlasBoxes(boxes);
    struct Row {
        int64_t x, y;
    } expected[5] = {{2, 2}, {14, 2}, {14, 2}, {2, 24}, {1104, 24}};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(boxes[k].x, expected[k].x) << "box " << k;
        EXPECT_EQ(boxes[k].y, expected[k].y) << "box " << k;
    }
    EXPECT_EQ(extent.width, 1136);
    EXPECT_EQ(extent.height, 35);

    // Glyphs reaching x = 300 and y = 130 make a 512 × 256 texture.
    std::vector<KuAtlasBox> reach(2);
    reach[0].width = 296;
    reach[0].height = 10;
    reach[1].width = 1;
    reach[1].height = 128;
    const KuAtlasExtent e = KuPlaceAtlasBoxes(reach);
    EXPECT_EQ(reach[0].x + reach[0].width, 298);
    EXPECT_EQ(reach[1].x + reach[1].width, 301);
    EXPECT_EQ(reach[1].y + reach[1].height, 130);
    EXPECT_EQ(KuNextPowerOfTwo(e.width), 512);
    EXPECT_EQ(KuNextPowerOfTwo(e.height), 256);
    EXPECT_EQ(KuNextPowerOfTwo(0), 1);
    EXPECT_EQ(KuNextPowerOfTwo(256), 256);
}

TEST(FontAtlasRules, KerningIsStoredInWholePixelsFromOnePixelOn) {
    struct Row {
        long units;
        bool stored;
        int32_t pixels;
    } rows[] = {{-64, true, -1}, {40, false, 0}, {-40, false, 0},  {63, false, 0},
                {64, true, 1},   {130, true, 2}, {-130, true, -2}, {0, false, 0}};
    for (const Row& r : rows) {
        int32_t pixels = 0;
        EXPECT_EQ(KuKerningPixels(r.units, &pixels), r.stored) << r.units;
        if (r.stored) {
            EXPECT_EQ(pixels, r.pixels) << r.units;
        }
    }
}

// >>fuzz corpora

TEST(FontFuzzReplay, CommittedCorporaReplayCleanly) {
    struct Corpus {
        const char* folder;
        font_fuzz::Target target;
    } corpora[] = {{"font_control", font_fuzz::controlFileTarget}, {"text_layout", font_fuzz::layoutTarget}};
    for (const Corpus& c : corpora) {
        const std::vector<std::string> files = corpusFiles(c.folder);
        EXPECT_GE(files.size(), 8u) << c.folder;
        for (const std::string& path : files) {
            std::vector<uint8_t> bytes = fileBytes(path);
            EXPECT_EQ(font_fuzz::runOnce(c.target, bytes.data(), bytes.size()), "") << path;
            // Other flags, atlas sizes and switches on the same text.
            if (bytes.size() > 6) {
                for (int k = 0; k < 6; k++)
                    bytes[k] ^= 0x5A;
                EXPECT_EQ(font_fuzz::runOnce(c.target, bytes.data(), bytes.size()), "")
                    << path << " (flipped)";
            }
        }
    }
    KuAutoreleasePool::drainCurrentPool();
}

TEST(FontFuzzReplay, GlyphsWhollyOutsideTheAtlasKeepOnlyTheirAdvance) {
    // An atlas of 16 × 8 pixels and a glyph far outside it: clipped, so the target is content.
    std::string text = std::string("\x04\x04") +
                       "info face=\"X\" size=8\ncommon lineHeight=8 base=6\npage\nchars count=1\n"
                       "char id=65 x=100 y=100 width=10 height=10 xoffset=0 yoffset=0 xadvance=9\n";
    auto* font = new KuBitmapFont;
    ASSERT_TRUE(font->readControlText(S(text.substr(2)), KuPoint{16, 8}));
    const CharDef* a = font->glyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 0);
    EXPECT_EQ(a->xadvance, 9);
    KuRelease(font);
    EXPECT_EQ(font_fuzz::runOnce(font_fuzz::controlFileTarget, reinterpret_cast<const uint8_t*>(text.data()),
                                 text.size()),
              "");
    KuAutoreleasePool::drainCurrentPool();
}

}  // namespace
