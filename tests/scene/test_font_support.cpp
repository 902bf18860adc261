/*
 * Builds the font tests' inputs and checks their outputs. SetUp stops a test with a failure when
 * there is no GL context, and it creates the shared text shader only once. TearDown empties the
 * bitmap font cache before the picture fixture tears down. controlText writes a text .fnt
 * description, and writeFont pairs it with a pattern-atlas PNG of the same base name.
 * glyphMismatches compares drawn pixels at a glyph's layout quad with expected atlas pixels. The
 * two free functions read the shared renderer's recording buffer to count records and draw calls.
 */
#include "test_font_support.h"

#include <cstdio>

#include "KuLayout.h"
#include "RvOpenGL.h"
#include "RvRenderer.h"

void FontTest::SetUp() {
    PictureTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, and the shader is not created
    // when there is no context.
    ASSERT_TRUE(graphicsReady()) << "no OpenGL 3.2 core context available";
    // The text program stays for the whole binary, as the picture fixture's texture program does.
    if (!textureColShaderProgram) textureColShaderProgram = new KuShader(17);
}

void FontTest::TearDown() {
    // Runs before PictureTest::TearDown, while the picture fixture's state is still in place.
    KuBitmapFont::releaseCache();
    PictureTest::TearDown();
}

std::string FontTest::controlText(int lineHeight, int base, const std::vector<Glyph>& glyphs,
                                  const std::vector<std::string>& kernings) {
    // Only the common line's lineHeight and base vary; the info, scaleW and page lines are the
    // same in every file.
    std::string text = "info face=\"Test Face-1\" size=16 bold=0 italic=0\n";
    text +=
        "common lineHeight=" + std::to_string(lineHeight) + " base=" + std::to_string(base) + " scaleW=64\n";
    text += "page id=0 file=\"ignored.png\"\n";
    text += "chars count=" + std::to_string(glyphs.size()) + "\n";
    // 256 bytes holds a char line even with all eight ints at their widest, so snprintf does not
    // cut a line short.
    char line[256];
    for (const Glyph& g : glyphs) {
        snprintf(line, sizeof line,
                 "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0\n", g.id,
                 g.x, g.y, g.w, g.h, g.xoffset, g.yoffset, g.advance);
        text += line;
    }
    // The kernings block, count line included, is left out when there are no pairs.
    if (!kernings.empty()) {
        text += "kernings count=" + std::to_string(kernings.size()) + "\n";
        for (const std::string& k : kernings)
            text += k + "\n";
    }
    return text;
}

void FontTest::writeFont(const std::string& name, int atlasWidth, int atlasHeight, int lineHeight, int base,
                         const std::vector<Glyph>& glyphs, const std::vector<std::string>& kernings) {
    // Both files share the base name: writeFont("f", ...) writes f.fnt and f.png.
    writeText(name + ".fnt", controlText(lineHeight, base, glyphs, kernings));
    // A fatal failure here returns only from writeFont; the calling test keeps running unless it
    // checks for fatal failures itself.
    ASSERT_TRUE(writePNG(name + ".png", atlasWidth, atlasHeight, patternAtlas(atlasWidth, atlasHeight)));
}

std::vector<std::string> FontTest::glyphMismatches(KuGraphicsTexture* target, KuTextSprite* sprite,
                                                   KuPoint at, int glyph, const CharDef& def,
                                                   const std::function<Pixel(int, int)>& expected,
                                                   int tolerance) {
    std::vector<std::string> wrong;
    // Each glyph has four layout vertices, and vertex 4*glyph is used as the quad's lower-left
    // corner, offset by the draw position at scale 1.
    const KuPoint corner = sprite->layout().vertices[4 * glyph];
    const int left = static_cast<int>(at.x + corner.x), bottom = static_cast<int>(at.y + corner.y);
    for (int row = 0; row < def.height; row++)
        for (int col = 0; col < def.width; col++) {
            // Target rows count up from the bottom while atlas rows count down, so with def.y 2
            // and height 7, target row 0 reads atlas row 2 + 7 - 1 - 0 = 8.
            const Pixel want = expected(def.x + col, def.y + def.height - 1 - row);
            const Pixel got = targetPixel(target, left + col, bottom + row);
            bool same = true;
            for (int c = 0; c < 4; c++)
                if (std::abs(want[c] - got[c]) > tolerance) same = false;
            // Every pixel is compared, but only the first four failures are described.
            if (!same && wrong.size() < 4)
                wrong.push_back("glyph " + std::to_string(glyph) + " pixel (" + std::to_string(left + col) +
                                ", " + std::to_string(bottom + row) + "): " + describePixel(got) +
                                ", expected " + describePixel(want));
        }
    return wrong;
}

int recordedRecordCount() {
    // Take this count before drawing and pass it to recordedDrawsSince to count only the draws
    // that follow.
    return RvRendererGetRecordingBuffer(KuSharedRvRenderer())->recordCount();
}

int recordedDrawsSince(int from) {
    int index = 0, draws = 0;
    RvRendererGetRecordingBuffer(KuSharedRvRenderer())
        ->forEach([&](const RvCommandHeader& header, const void*) {
            const char* name = RvOpenGLCommandName(header.execute);
            // index counts every record, so the records before from are skipped, and a record with
            // no command name never counts.
            if (index++ >= from && name && std::string(name) == "DrawElements") draws++;
        });
    return draws;
}
