// Helpers of the font tests: a fixture with the picture tests' window and the text program, font
// files written into the test's folder, and checks of drawn glyphs against the layout's own quads.
#pragma once

#include <string>
#include <vector>

#include "KuBitmapFont.h"
#include "KuTextSprite.h"
#include "test_image_support.h"

// Fixture: the picture fixture, failing (not skipping) without OpenGL, with the text program made
// once; the font cache emptied afterwards.
class FontTest : public PictureTest {
public:
    struct Glyph {
        int id, x, y, w, h, xoffset, yoffset, advance;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // "<name>.fnt" (line height, base, the glyphs, optional kerning lines) and "<name>.png", a
    // pattern atlas of the size (patternPixel at every pixel).
    void writeFont(const std::string& name, int atlasWidth, int atlasHeight, int lineHeight, int base,
                   const std::vector<Glyph>& glyphs, const std::vector<std::string>& kernings = {});
    std::string controlText(int lineHeight, int base, const std::vector<Glyph>& glyphs,
                            const std::vector<std::string>& kernings = {});

    // Failures of drawn glyphs: for glyph j of the sprite's layout (drawn at `at`, scale 1), every
    // pixel of its quad against `expected(atlas x, atlas y)`; at most a few are described.
    std::vector<std::string> glyphMismatches(KuGraphicsTexture* target, KuTextSprite* sprite, KuPoint at,
                                             int glyph, const CharDef& def,
                                             const std::function<Pixel(int atlasX, int atlasY)>& expected,
                                             int tolerance = 0);
};

// Counts the draw records ("DrawElements") recorded since `from` records in the current frame.
int recordedDrawsSince(int from);
int recordedRecordCount();
