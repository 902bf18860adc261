// Control-file and sprite-sheet fonts read from real files in a temporary folder, the font cache,
// and text sprites drawn headless and read back pixel by pixel: glyphs at the layout's own quads
// sampling their atlas rectangles, colour codes, outline and drop shadow passes counted in the
// recorded frame, scale and rectangle rules.
#include <string>
#include <vector>

#include "KuBaseScene.h"
#include "KuEventManager.h"
#include "KuSpriteSheet.h"
#include "test_font_support.h"

namespace {

const std::vector<FontTest::Glyph> kGlyphs = {
    {32, 0, 0, 0, 0, 0, 0, 21},
    {65, 0, 0, 20, 22, 1, 4, 21},    // A
    {66, 24, 0, 10, 12, 0, 10, 11},  // B
};

KuString* fontName(const char* n) {
    return S(n);
}

// >>reading control files

TEST_F(FontTest, ControlFileGivesMetricsGlyphsKerningAndAtlas) {
    // Atlas 64 × 32, line height 32 and base 26; the first two kerning lines share the pair A then
    // B, so the later amount of -5 must not replace the earlier -2.
    writeFont("test", 64, 32, 32, 26, kGlyphs,
              {"kerning first=65 second=66 amount=-2", "kerning first=65 second=66 amount=-5",
               "kerning first=66 second=65 amount=1"});
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("test"));
    // On failure the message shows the first reported error, if there is one.
    ASSERT_NE(font, nullptr) << (errors().empty() ? "" : errors()[0]);
    EXPECT_STREQ(font->typeStr(), "KuBitmapFont");
    // The debug string ends in a space after the font name.
    EXPECT_STREQ(font->toDebugString()->c_str(), "font: test ");
    EXPECT_EQ(font->size, 16);
    EXPECT_EQ(font->lineHeight, 32);
    EXPECT_EQ(font->base, 26);
    EXPECT_EQ(font->glyphs.size(), 3u);
    const CharDef* a = font->glyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 20);
    EXPECT_EQ(a->yoffset, 4);
    EXPECT_EQ(a->xadvance, 21);
    EXPECT_TRUE(font->kerningOn);
    // The pair key packs the first code above 16 bits: (65 << 16) + 66 = 4259906, while B then A
    // makes the separate key (66 << 16) + 65 = 4325441.
    EXPECT_EQ(font->kerning.at((65u << 16) + 66), -2);  // an existing key keeps its first amount
    EXPECT_EQ(font->kerning.at((66u << 16) + 65), 1);
    ASSERT_NE(font->image, nullptr);
    EXPECT_EQ(font->image->width, 64);
    EXPECT_FALSE(font->image->centered());
    EXPECT_EQ(font->shader, textureColShaderProgram);
    EXPECT_FALSE(font->dynamic);
    EXPECT_TRUE(errors().empty());
}

TEST_F(FontTest, BrokenControlFilesFailWithTheirMessage) {
    ASSERT_TRUE(writePNG("atlas.png", 64, 32, patternAtlas(64, 32)));
    const std::string good = controlText(32, 26, kGlyphs);
    auto lineReplaced = [&](int index, const std::string& with) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = good.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(good.substr(start, nl - start));
        lines[static_cast<size_t>(index)] = with;
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        return text;
    };
    struct Row {
        const char* what;
        std::string control;  // empty: no control file at all
        bool loads;
        // Whether the control-file error must appear. The page-line row and the short-char-list
        // row load silently, so neither counts as an error.
        bool reported;
    } rows[] = {
        {"no control file", "", false, true},
        {"face with a full stop", lineReplaced(0, "info face=\"Test.Face\" size=16"), false, true},
        {"info without size", lineReplaced(0, "info face=\"Test\""), false, true},
        {"common without base", lineReplaced(1, "common lineHeight=32"), false, true},
        {"no chars count", lineReplaced(3, "chars 3"), false, true},
        {"a broken char line", lineReplaced(5, "char id=65 x=0 y=0 width=twenty"), false, true},
        {"page line may be anything", lineReplaced(2, "whatever"), true, false},
        {"fewer char lines than promised", lineReplaced(3, "chars count=40"), true, false},
        {"too short", "info face=\"A\" size=1\ncommon lineHeight=1 base=1\n", false, true},
    };
    for (const Row& r : rows) {
        // Reports are cleared for each row, so each expectation sees only that row's messages.
        clearReports();
        folder.write("atlas.fnt", r.control);
        // The empty-control row first writes an empty file and then deletes it, so the loader
        // finds no atlas.fnt at all.
        if (r.control.empty()) std::remove((folder / "atlas.fnt").c_str());
        KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("atlas"));
        EXPECT_EQ(font != nullptr, r.loads) << r.what;
        EXPECT_EQ(reported("Error reading font control file atlas"), r.reported) << r.what;
    }
    // A missing atlas image fails without the control-file message.
    clearReports();
    // The control text is the good one, but no noimage.png is written. Loading fails on the image,
    // and the control-file message must not appear.
    writeText("noimage.fnt", good);
    EXPECT_EQ(KuBitmapFont::fontWithName(fontName("noimage")), nullptr);
    EXPECT_FALSE(reported("Error reading font control file"));
}

// The second line does not match, so reading stops there. The valid B, A line after it is never
// stored, which leaves one entry.
TEST_F(FontTest, KerningListEndsAtALineThatDoesNotMatch) {
    writeFont("kern", 64, 32, 32, 26, kGlyphs,
              {"kerning first=65 second=66 amount=-2", "not a kerning line",
               "kerning first=66 second=65 amount=1"});
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("kern"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kerning.size(), 1u);
    // With no kerning lines at all, kerningOn stays false.
    writeFont("nokern", 64, 32, 32, 26, kGlyphs);
    KuBitmapFont* plain = KuBitmapFont::fontWithName(fontName("nokern"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->kerningOn);
}

TEST_F(FontTest, GlyphsReachingOutsideTheAtlasAreClippedWithAWarning) {
    // Atlas 32 × 16 with line height 20 and base 16; the clipping is judged against those 32 × 16
    // pixels.
    writeFont("clip", 32, 16, 20, 16,
              {{65, 20, 4, 20, 20, 1, 2, 12},   // reaches 8 past the right edge and 8 past the bottom
               {66, -4, -2, 10, 10, 0, 0, 11},  // starts above and left of the atlas
               {67, 100, 100, 5, 5, 0, 0, 6},   // wholly outside
               {68, 0, 0, 8, 8, 0, 0, 9}});     // inside
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("clip"));
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(reported("3 glyphs reach outside the 32x16 atlas"))
        << (warnings().empty() ? "" : warnings()[0]);
    // Worked clipping: A spans x 20 to 40 and y 4 to 24, so its width and height drop to 12 and
    // its offsets stay. B loses the 4 columns and 2 rows before the origin: x and y become 0, its
    // size 6 × 8, and the cut moves into its offsets (0 + 4, 0 + 2). C is clamped to the corner
    // (32, 16) with size 0 but keeps advance 6. D is unchanged, hence a count of 3.
    struct Row {
        int id, x, y, w, h, xoffset, yoffset, advance;
    } rows[] = {{65, 20, 4, 12, 12, 1, 2, 12},
                {66, 0, 0, 6, 8, 4, 2, 11},
                {67, 32, 16, 0, 0, 0, 0, 6},
                {68, 0, 0, 8, 8, 0, 0, 9}};
    for (const Row& r : rows) {
        const CharDef* g = font->glyph(static_cast<uint32_t>(r.id));
        ASSERT_NE(g, nullptr) << r.id;
        EXPECT_EQ(g->x, r.x) << r.id;
        EXPECT_EQ(g->y, r.y) << r.id;
        EXPECT_EQ(g->width, r.w) << r.id;
        EXPECT_EQ(g->height, r.h) << r.id;
        EXPECT_EQ(g->xoffset, r.xoffset) << r.id;
        EXPECT_EQ(g->yoffset, r.yoffset) << r.id;
        EXPECT_EQ(g->xadvance, r.advance) << r.id;
    }
}

// >>the cache

TEST_F(FontTest, CacheCountsUsesAndEmptiesOnSceneSwitch) {
    writeFont("cached", 64, 32, 32, 26, kGlyphs);
    // The first call loads and caches the font with a use count of 1. Asking again with the .fnt
    // extension returns the same object and raises the count to 2.
    KuBitmapFont* first = KuBitmapFont::cacheWithName(fontName("cached"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KuBitmapFont::cacheWithName(fontName("cached.fnt")), first);
    EXPECT_EQ(first->cacheUseCount, 2);
    EXPECT_TRUE(first->cached);
    // Neither a .ttf name nor an absent file adds an entry, so the cache still holds one font.
    EXPECT_EQ(KuBitmapFont::cacheWithName(fontName("cached.ttf")), nullptr);
    EXPECT_EQ(KuBitmapFont::cacheWithName(fontName("absent")), nullptr);
    EXPECT_EQ(KuBitmapFont::cache()->count(), 1);
    // Each release lowers the use count. The entry leaves the cache only when the second release
    // brings the count to zero.
    KuBitmapFont::releaseCachedFont(first);
    EXPECT_EQ(KuBitmapFont::cache()->count(), 1);
    KuBitmapFont::releaseCachedFont(first);
    EXPECT_EQ(KuBitmapFont::cache()->count(), 0);

    // A scene switch empties the cache with the rest of the event manager's state.
    KuBitmapFont::cacheWithName(fontName("cached"));
    ASSERT_EQ(KuBitmapFont::cache()->count(), 1);
    // The global event manager is swapped for a fresh one while scenes change. It is restored
    // afterwards, before the fresh one is released.
    auto* manager = new KuEventManager;
    KuEventManager* saved = eventManager;
    eventManager = manager;
    KuBaseScene::newScene(new KuBaseScene, nullptr);
    KuBaseScene::newScene(new KuBaseScene, nullptr);
    EXPECT_EQ(KuBitmapFont::cache()->count(), 0);
    // A null scene leaves the fresh manager with no scene before the global manager is put back.
    KuBaseScene::newScene(nullptr, nullptr);
    eventManager = saved;
    KuRelease(manager);
}

// >>drawn text

TEST_F(FontTest, ControlFileTextDrawsEachGlyphFromItsAtlasRectangle) {
    writeFont("draw", 64, 32, 32, 26, kGlyphs);
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("draw"));
    ASSERT_NE(font, nullptr);
    const KuPoint at{6, 20};
    KuTextSprite* sprite =
        KuTextSprite::spriteWithBMF(font, S("AB#{00FF00}A#{}B"), 1, KuColor{1, 1, 1, 1}, 0, at);
    ASSERT_NE(sprite, nullptr);
    // The text has 16 characters: A, B, the nine-character code #{00FF00}, A, the three-character
    // reset #{} and B. The layout keeps one slot per character, so the count is 16 although only
    // four glyphs show.
    ASSERT_EQ(sprite->layout().count, 4 + 9 + 3);
    KuGraphicsTexture* target = newTarget(96, 64);
    ASSERT_TRUE(drawInto(target, 1, [&] { sprite->render(); }));
    const auto plain = [](int x, int y) { return patternPixel(x, y); };
    // The colour multiplies the atlas: green keeps only the atlas's green channel, zeroes red and
    // blue, and stays opaque.
    const auto green = [](int x, int y) { return Pixel{0, patternPixel(x, y)[1], 0, 255}; };
    struct Row {
        int glyph;
        uint32_t code;
        std::function<Pixel(int, int)> expected;
    } rows[] = {{0, 'A', plain}, {1, 'B', plain}, {2, 'A', green}, {3, 'B', plain}};
    for (const Row& r : rows)
        for (const std::string& w :
             glyphMismatches(target, sprite, at, r.glyph, *font->glyph(r.code), r.expected))
            ADD_FAILURE() << w;
    // Between the glyphs and past the text nothing is drawn.
    EXPECT_EQ(targetPixel(target, static_cast<int>(at.x) + 70, 30), (Pixel{0, 0, 0, 0}));
    // A's quad starts at at.x plus its xoffset of 1, which is column 7, so column 5 lies left of
    // the text.
    EXPECT_EQ(targetPixel(target, 5, 20), (Pixel{0, 0, 0, 0}));
    KuRelease(target);
}

TEST_F(FontTest, SpriteSheetFontGlyphsSitOnTheirCanvasAndAdvanceByIt) {
    // Frames "65" and "66": A untrimmed 10 × 12 at (0, 0); B packed at (12, 0) 6 × 8, sat at (2, 3)
    // of a 10 × 12 canvas.
    writeText("letters.json", R"({"frames": {
      "65": {"frame": {"x": 0, "y": 0, "w": 10, "h": 12}, "rotated": false, "trimmed": false,
             "spriteSourceSize": {"x": 0, "y": 0, "w": 10, "h": 12}, "sourceSize": {"w": 10, "h": 12}},
      "66": {"frame": {"x": 12, "y": 0, "w": 6, "h": 8}, "rotated": false, "trimmed": true,
             "spriteSourceSize": {"x": 2, "y": 3, "w": 6, "h": 8}, "sourceSize": {"w": 10, "h": 12}}},
      "meta": {"version": "1.0", "image": "letters.png", "size": {"w": 32, "h": 16}}})");
    ASSERT_TRUE(writePNG("letters.png", 32, 16, patternAtlas(32, 16)));
    // The three numbers show up as base -2 (the canvas bottom lies 2 below the baseline), tracking
    // 1 and line height 20.
    KuBitmapFont* font = KuBitmapFont::fontWithSpriteSheet(fontName("letters"), 2, 1, 20);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->lineHeight, 20);
    EXPECT_EQ(font->tracking, 1);
    EXPECT_EQ(font->base, -2);
    const CharDef* b = font->glyph('B');
    ASSERT_NE(b, nullptr);
    // B's offsets come from its place on the 10 × 12 canvas. Its xoffset 2 is the trim's x. Its
    // yoffset is the trim's y minus the canvas height, 3 − 12 = −9. Its advance is the canvas
    // width 10, not the 6-pixel trimmed width.
    EXPECT_EQ(b->xoffset, 2);
    EXPECT_EQ(b->yoffset, 3 - 12);
    EXPECT_EQ(b->xadvance, 10);
    EXPECT_EQ(KuBitmapFont::fontWithSpriteSheet(fontName("nosuchsheet"), 0, 0, 10), nullptr);

    const KuPoint at{4, 10};
    KuTextSprite* sprite = KuTextSprite::spriteWithBMF(font, S("AB"), 1, KuColor{1, 1, 1, 1}, 0, at);
    // The canvas bottom sits `descent` below the baseline; B's trimmed rectangle 1 pixel above it.
    EXPECT_EQ(sprite->layout().vertices[0].x, 0);
    EXPECT_EQ(sprite->layout().vertices[0].y, -2);
    // Vertex 4 is B's first corner. A advances 10 plus tracking 1 to x 11, and B's xoffset 2 gives
    // 13. B's trimmed rows end at 3 + 8 = 11 of the 12-row canvas, one row above its bottom, hence
    // −2 + 1.
    EXPECT_EQ(sprite->layout().vertices[4].x, 11 + 2);
    EXPECT_EQ(sprite->layout().vertices[4].y, -2 + 1);
    KuGraphicsTexture* target = newTarget(48, 32);
    ASSERT_TRUE(drawInto(target, 1, [&] { sprite->render(); }));
    for (int g = 0; g < 2; g++)
        for (const std::string& w : glyphMismatches(target, sprite, at, g, *font->glyph(g == 0 ? 'A' : 'B'),
                                                    [](int x, int y) { return patternPixel(x, y); }))
            ADD_FAILURE() << w;
    KuRelease(target);
}

TEST_F(FontTest, OutlineDrawsEightPassesThenTheTextAndShadowBeforeIt) {
    writeFont("outline", 64, 32, 32, 26, kGlyphs);
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("outline"));
    ASSERT_NE(font, nullptr);
    const KuPoint at{10, 12};
    KuTextSprite* sprite = KuTextSprite::spriteWithBMF(font, S("A"), 1, KuColor{1, 1, 1, 1}, 0, at);
    // Red text, a blue outline and a green shadow keep the three kinds of pass apart by colour
    // channel.
    sprite->textColor = KuColor{1, 0, 0, 1};
    struct Row {
        const char* what;
        bool outline, shadow;
        int draws;
    } rows[] = {{"plain", false, false, 1},
                {"outline", true, false, 9},
                {"shadow", false, true, 2},
                {"both", true, true, 10}};
    for (const Row& r : rows) {
        // An alpha of 0 switches a pass off. The text draws once, the outline adds eight passes
        // and the shadow adds one.
        sprite->outline(KuColor{0, 0, 1, r.outline ? 1.0f : 0.0f}, 2);
        sprite->dropShadow(KuPoint{3, -3}, KuColor{0, 1, 0, r.shadow ? 1.0f : 0.0f});
        KuGraphicsTexture* target = newTarget(48, 48);
        int draws = -1;
        ASSERT_TRUE(drawInto(target, 1, [&] {
            // Only draws recorded during this render are counted.
            const int before = recordedRecordCount();
            sprite->render();
            draws = recordedDrawsSince(before);
        }));
        EXPECT_EQ(draws, r.draws) << r.what;
        // Glyph A covers (11, 12)-(31, 34): its inside is the text colour times the atlas, drawn last.
        const Pixel inside = targetPixel(target, 20, 20);
        // Worked sample: pixel (20, 20) lies 9 columns right of the glyph's left edge at 11. With
        // atlas rows counted down from the top at 34, it is row 34 − 1 − 20 = 13. Red text keeps
        // only the atlas red.
        EXPECT_EQ(inside, (Pixel{patternPixel(9, 13)[0], 0, 0, 255})) << r.what;
        // Two pixels left of the glyph only the outline reaches; down-right of it only the shadow.
        const Pixel left = targetPixel(target, 9, 20);
        EXPECT_EQ(left[2] > 0 && left[0] == 0, r.outline) << r.what << " " << describePixel(left);
        const Pixel shadow = targetPixel(target, 33, 10);
        // The shadow offset (3, −3) moves A's area to (14, 9)-(34, 31), which holds (33, 10).
        // Green with no blue there means no outline pass reaches that pixel.
        EXPECT_EQ(shadow[1] > 0 && shadow[2] == 0, r.shadow) << r.what << " " << describePixel(shadow);
        KuRelease(target);
    }
}

// >>sprite rules

TEST_F(FontTest, ScaleRelaysOutOnlyWithAWrapWidthAndRectanglesFollowFlags) {
    writeFont("rules", 64, 32, 32, 26, kGlyphs);
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("rules"));
    ASSERT_NE(font, nullptr);
    KuTextSprite* fixed =
        KuTextSprite::spriteWithBMF(font, S("AA"), 1, KuColor{1, 1, 1, 1}, 0, KuPoint{0, 0});
    KuTextSprite* wrapped =
        KuTextSprite::spriteWithBMF(font, S("AA"), 1, KuColor{1, 1, 1, 1}, 500, KuPoint{0, 0});
    // "AA" is two advances of 21, so it is 42 wide.
    EXPECT_EQ(fixed->imageSize().x, 42);
    // Without a wrap width, scaling leaves the measured size at 42 × 32. With one (500), the text
    // is laid out again at scale 2, giving 84 × 64.
    fixed->scale(2);
    EXPECT_EQ(fixed->imageSize().x, 42);
    EXPECT_EQ(fixed->imageSize().y, 32);
    wrapped->scale(2);
    EXPECT_EQ(wrapped->imageSize().x, 84);
    EXPECT_EQ(wrapped->imageSize().y, 64);
    // The default rectangle is centred on the sprite: half of 42 to the left gives −21, and half
    // of 32 up gives 16.
    KuRect centred = fixed->imageRect();
    EXPECT_EQ(centred.first.x, -21);
    EXPECT_EQ(centred.second.y, 16);
    fixed->align(kKuTextRectFromLeft);
    EXPECT_EQ(fixed->imageRect().first.x, 0);
    EXPECT_EQ(fixed->imageRect().second.x, 84);  // laid out again at the sprite's scale
    // A null font yields no sprite.
    EXPECT_EQ(KuTextSprite::spriteWithBMF(nullptr, S("x"), 1, KuColor{1, 1, 1, 1}, 0, KuPoint{0, 0}),
              nullptr);
    EXPECT_STREQ(fixed->typeStr(), "KuTextSprite");
    // A null text draws nothing; the previous layout is not drawn either.
    fixed->text(nullptr);
    EXPECT_EQ(fixed->characterCount(), 0);
    KuGraphicsTexture* target = newTarget(32, 32);
    ASSERT_TRUE(drawInto(target, 1, [&] { fixed->renderAt(KuPoint{16, 16}); }));
    // targetPixels fills w and h; every pixel of the 32 × 32 target must stay transparent.
    int w = 0, h = 0;
    for (const Pixel& p : targetPixels(target, &w, &h))
        ASSERT_EQ(p[3], 0);
    KuRelease(target);
}

TEST_F(FontTest, ASpriteKeepsItsTextWhenTheStringChangesAfterwards) {
    writeFont("mutable", 64, 32, 32, 26, kGlyphs);
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("mutable"));
    ASSERT_NE(font, nullptr);
    // The sprite is built from a mutable string that then grows by 200 × 10 bytes to 2002
    // characters. The character count stays 2, and the first glyph still samples A.
    KuMutableString* text = KuMutableString::stringWithString("AB");
    KuTextSprite* sprite = KuTextSprite::spriteWithBMF(font, text, 1, KuColor{1, 1, 1, 1}, 0, KuPoint{2, 4});
    // The string grows (its bytes move) after the layout: the sprite draws what it laid out.
    for (int k = 0; k < 200; k++)
        text->appendString("BABABABABA");
    KuGraphicsTexture* target = newTarget(48, 40);
    ASSERT_TRUE(drawInto(target, 1, [&] { sprite->render(); }));
    EXPECT_EQ(sprite->characterCount(), 2);
    for (const std::string& w : glyphMismatches(target, sprite, KuPoint{2, 4}, 0, *font->glyph('A'),
                                                [](int x, int y) { return patternPixel(x, y); }))
        ADD_FAILURE() << w;
    KuRelease(target);
}

TEST_F(FontTest, HiddenSpritesAndGlyphLimits) {
    writeFont("limits", 64, 32, 32, 26, kGlyphs);
    KuBitmapFont* font = KuBitmapFont::fontWithName(fontName("limits"));
    ASSERT_NE(font, nullptr);
    KuTextSprite* sprite =
        KuTextSprite::spriteWithBMF(font, S("AAA"), 1, KuColor{1, 1, 1, 1}, 0, KuPoint{2, 10});
    // With a limit of 2, only the first two of the three As are drawn.
    sprite->visibleGlyphLimit = 2;
    KuGraphicsTexture* target = newTarget(80, 40);
    ASSERT_TRUE(drawInto(target, 1, [&] { sprite->render(); }));
    // Sample columns: at.x 2, plus the glyph's start (A's xoffset 1, then 22 and 43 after each
    // advance of 21), plus 5 into the glyph.
    EXPECT_EQ(targetPixel(target, 2 + 1 + 5, 15)[3], 255);                // first A
    EXPECT_EQ(targetPixel(target, 2 + 22 + 5, 15)[3], 255);               // second A
    EXPECT_EQ(targetPixel(target, 2 + 43 + 5, 15), (Pixel{0, 0, 0, 0}));  // third is past the limit
    // Hidden, the sprite draws nothing: the redrawn target is empty where the first A was.
    sprite->hidden(true);
    ASSERT_TRUE(drawInto(target, 1, [&] { sprite->render(); }));
    EXPECT_EQ(targetPixel(target, 2 + 1 + 5, 15), (Pixel{0, 0, 0, 0}));
    KuRelease(target);
}

}  // namespace
