// Images: quad placement by centring, alignment and pixel snap; texture coordinates by flips; the
// texture cache's use counts; and what an image draws, read back from a headless frame.
#include <cstring>
#include <string>

#include "KuBaseScene.h"
#include "KuLayout.h"
#include "KuTextureManager.h"
#include "RvImageCodec.h"
#include "test_image_support.h"

namespace {

// Builds the string form that the image constructors and the texture-manager lookups take as
// texture names.
KuString* str(const char* text) {
    return KuString::stringWithString(text);
}

// Encoded PNG bytes of the pattern atlas of that size.
KuData* patternPNG(int width, int height) {
    // Pixels are packed four bytes each with no row padding, so the row stride passed to the
    // encoder is width * 4; if encoding fails the helper returns null instead of data.
    std::vector<uint8_t> pixels = patternAtlas(width, height), file;
    if (!RvImageEncodePNG(pixels.data(), width, height, width * 4, 4, &file, nullptr)) return nullptr;
    return KuData::dataWithBytes(file.data(), static_cast<int>(file.size()));
}

class ImageTest : public PictureTest {
protected:
    // Every test here draws or uploads textures, so when graphicsReady() is false
    // TANSY_WITHOUT_OPENGL is called before any test body runs.
    void SetUp() override {
        PictureTest::SetUp();
        if (!graphicsReady()) TANSY_WITHOUT_OPENGL();
    }
    // An autoreleased image of a new width × height pattern texture cached under `name`.
    KuImage* patternImage(const char* name, int width, int height) {
        // The name is the texture cache key, so repeated calls with the same name in one test find
        // one shared texture rather than separate ones.
        KuImage* image = KuImage::imageWithData(patternPNG(width, height), str(name));
        EXPECT_NE(image, nullptr) << name;
        return image;
    }
};

// The four vertices are checked row by row, low row first: (low.x, low.y), (high.x, low.y),
// (low.x, high.y), (high.x, high.y).
void expectCorners(const KuImage* image, KuPoint low, KuPoint high) {
    EXPECT_EQ(image->vertices[0].x, low.x);
    EXPECT_EQ(image->vertices[0].y, low.y);
    EXPECT_EQ(image->vertices[1].x, high.x);
    EXPECT_EQ(image->vertices[1].y, low.y);
    EXPECT_EQ(image->vertices[2].x, low.x);
    EXPECT_EQ(image->vertices[2].y, high.y);
    EXPECT_EQ(image->vertices[3].x, high.x);
    EXPECT_EQ(image->vertices[3].y, high.y);
}

// >>placement

TEST_F(ImageTest, QuadFollowsCentringAndAlignment) {
    struct Row {
        const char* label;
        void (*set)(KuImage*);
        KuPoint low, high;
    };
    // For the 100 × 50 image, centring puts the quad at -50..50 by -25..25, and not centring puts
    // it at 0..100 by 0..50. Top and right alignment then moves it to -100..0 by -50..0, since the
    // anchor becomes the top-right corner.
    const Row rows[] = {
        {"centred by default", [](KuImage*) {}, {-50, -25}, {50, 25}},
        {"not centred", [](KuImage* i) { i->center(false); }, {0, 0}, {100, 50}},
        {"right and top aligned",
         [](KuImage* i) {
             i->center(false);
             i->align(static_cast<int>(kKuAlignTop | kKuAlignRight));
         },
         {-100, -50},
         {0, 0}},
        {"top aligned, still centred across",
         [](KuImage* i) { i->align(static_cast<int>(kKuAlignTop)); },
         {-50, -50},
         {50, 0}},
        {"centre bit applied last",
         [](KuImage* i) { i->align(static_cast<int>(kKuAlignTop | kKuAlignRight | kKuAlignCenter)); },
         {-50, -25},
         {50, 25}},
        {"other bits ignored", [](KuImage* i) { i->align(0x00FFFFFF); }, {-50, -25}, {50, 25}},
        {"centred across only", [](KuImage* i) { i->center(true, false); }, {-50, 0}, {50, 50}},
        {"placed, not centred",
         [](KuImage* i) {
             // The position moves to (7, 9), but the quad's corners are local to the image, so
             // they stay at 0..100 by 0..50.
             i->atCentered(KuPoint{7, 9}, false);
             EXPECT_EQ(i->position().x, 7);
         },
         {0, 0},
         {100, 50}},
        {"horizontal flip keeps the corners",
         [](KuImage* i) { i->flipHorizontally(true); },
         {-50, -25},
         {50, 25}},
    };
    // Each row starts from a new image, so one row's setter never carries into the next. Because
    // every row uses the name quad.png, the rows share one cached texture.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        KuImage* image = patternImage("quad.png", 100, 50);
        ASSERT_NE(image, nullptr);
        row.set(image);
        expectCorners(image, row.low, row.high);
        // imageRect's first point is the quad's low corner and its second point is the high
        // corner; only one coordinate of each is checked here.
        const KuRect rect = image->imageRect();
        EXPECT_EQ(rect.first.x, row.low.x);
        EXPECT_EQ(rect.second.y, row.high.y);
    }
}

TEST_F(ImageTest, PixelSnapAndDeviceScale) {
    struct Row {
        bool snap;
        float deviceScale;
        float half;   // half width in points
        float rectX;  // imageRect's left edge, in device pixels
    };
    // A width of 101 makes the half width 50.5. With snapping it rounds down to 50, so the quad
    // runs from -50 to 51. At device scale 2, the rect's left edge is -50 * 2 = -100 and the width
    // becomes 202.
    const Row rows[] = {{true, 1, 50, -50}, {false, 1, 50.5f, -50.5f}, {true, 2, 50, -100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.snap) + " " + std::to_string(row.deviceScale));
        // Both settings are changed before patternImage builds the image, so the new image is laid
        // out under them.
        defaultImageProps.pixelSnap = row.snap;
        KuSetDeviceScale(row.deviceScale);
        KuImage* image = patternImage("odd.png", 101, 20);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->halfSourceSize.x, row.half);
        EXPECT_EQ(image->vertices[0].x, -row.half);
        EXPECT_EQ(image->vertices[3].x, -row.half + 101);
        EXPECT_EQ(image->imageRect().first.x, row.rectX);
        EXPECT_EQ(image->imageSize().x, 101 * row.deviceScale);
        // The cache is emptied so that the next row loads odd.png again instead of finding this
        // row's texture.
        textureManager.releaseAllTextures();
    }
}

TEST_F(ImageTest, TextureCoordinatesFollowTheFlips) {
    KuImage* whole = patternImage("coords.png", 100, 50);
    ASSERT_NE(whole, nullptr);
    // The rectangle at (10, 5), 20 × 10 pixels: u 0.1 … 0.3, t 0.1 … 0.3.
    KuImage* part = whole->copyImageFrom(KuPoint{10, 5}, KuPoint{20, 10});
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->sourceSize().x, 20);
    expectCorners(part, KuPoint{-10, -5}, KuPoint{10, 5});
    const float u0 = 0.1f, u1 = 0.3f, t0 = 0.1f, t1 = 0.3f;
    struct Row {
        bool horizontal, vertical;
        KuPoint corners[4];
    };
    // Unflipped, the low vertices take t1 and the high vertices take t0, so texture rows run
    // downward. Each flip swaps only its own pair, u for horizontal and t for vertical, and leaves
    // the vertices unchanged.
    const Row rows[] = {
        {false, false, {{u0, t1}, {u1, t1}, {u0, t0}, {u1, t0}}},
        {true, false, {{u1, t1}, {u0, t1}, {u1, t0}, {u0, t0}}},
        {false, true, {{u0, t0}, {u1, t0}, {u0, t1}, {u1, t1}}},
        {true, true, {{u1, t0}, {u0, t0}, {u1, t1}, {u0, t1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.horizontal) + std::to_string(row.vertical));
        // Both flips are set explicitly on every row, so the expected coordinates never depend on
        // the rows before.
        part->flipHorizontally(row.horizontal);
        part->flipVertically(row.vertical);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(part->texCoords[i].x, row.corners[i].x) << "corner " << i + 1;
            EXPECT_FLOAT_EQ(part->texCoords[i].y, row.corners[i].y) << "corner " << i + 1;
        }
        expectCorners(part, KuPoint{-10, -5}, KuPoint{10, 5});
    }
}

// >>the texture cache

TEST_F(ImageTest, ImagesOfOneNameShareOneCountedTexture) {
    KuData* png = patternPNG(8, 8);
    KuImage* a = KuImage::newWithData(png, str("shared.png"));
    KuImage* b = KuImage::newWithData(png, str("shared.png"));
    ASSERT_TRUE(a && b);
    // Two images loaded under one name share a single texture, and each image adds one to its
    // useCount.
    EXPECT_EQ(a->texture, b->texture);
    KuTexture2D* texture = textureManager.findTextureWithName(str("shared.png"));
    ASSERT_EQ(texture, a->texture);
    EXPECT_EQ(texture->useCount, 2);
    KuImage* copy = KuImage::newWithImage(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(texture->useCount, 3) << "a copy counts again under the name";
    EXPECT_STREQ(copy->textureName->c_str(), "shared.png");
    KuRelease(copy);
    KuRelease(a);
    EXPECT_EQ(textureManager.findTextureWithName(str("shared.png")), texture);
    // Releasing the copy and then a brings the count down from 3 to 1. Releasing b as well drops
    // the texture out of the cache entirely, leaving the count of cached textures at 0.
    EXPECT_EQ(texture->useCount, 1);
    KuRelease(b);
    EXPECT_EQ(textureManager.findTextureWithName(str("shared.png")), nullptr);
    EXPECT_EQ(textureManager.count(), 0);

    // Names that give no texture leave nothing behind.
    EXPECT_EQ(KuImage::newWithName("nowhere.png"), nullptr);
    // The cast selects the const char* overload, since a bare nullptr could also match the
    // overload that takes a KuString*.
    EXPECT_EQ(KuImage::newWithName(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(KuImage::newWithData(KuData::dataWithBytes("not an image", 12), str("junk.png")), nullptr);
    // These are valid PNG bytes, yet they are refused under a .gif name, so the format is judged
    // from the name. The refusal is also reported as a message.
    EXPECT_EQ(KuImage::newWithData(png, str("wrong.gif")), nullptr);
    EXPECT_TRUE(reported("Unsupported image format: 'wrong.gif'."));
    EXPECT_EQ(textureManager.count(), 0);
}

TEST_F(ImageTest, ImagesLoadByNameFromTheResourceFolders) {
    // writePNG puts the file where imageWithName looks it up, so the image loads by its bare name.
    ASSERT_TRUE(writePNG("room.png", 12, 10, patternAtlas(12, 10)));
    KuImage* image = KuImage::imageWithName("room.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 12);
    EXPECT_EQ(image->height, 10);
    EXPECT_EQ(image->sourceSize().y, 10);
    EXPECT_EQ(textureManager.findTextureWithName(str("room.png"))->useCount, 1);
    ASSERT_TRUE(writePNG("other.png", 4, 4, patternAtlas(4, 4)));
    // A return of 0 means the switch succeeded. The old texture's use drops to zero, so room.png
    // leaves the cache.
    ASSERT_EQ(image->initWithName(str("other.png")), 0);
    EXPECT_EQ(textureManager.findTextureWithName(str("room.png")), nullptr) << "the old name was given back";
    EXPECT_EQ(image->width, 4);
    // A failed switch returns kKuImageNoTexture and keeps the texture the image already has, as
    // the next check confirms.
    EXPECT_EQ(image->initWithName(str("gone.png")), kKuImageNoTexture);
    EXPECT_STREQ(image->textureName->c_str(), "other.png") << "a failed switch keeps the texture";
}

TEST_F(ImageTest, IdleTexturesHeldOnlyByTheCacheExpire) {
    auto* kept = new KuTexture2D;
    auto* idle = new KuTexture2D;
    ASSERT_TRUE(kept->createWithColor(KuColor{1, 0, 0, 1}));
    ASSERT_TRUE(idle->createWithColor(KuColor{0, 1, 0, 1}));
    textureManager.retainTextureWithName(str("kept"), kept);
    textureManager.retainTextureWithName(str("idle"), idle);
    // idle is now held only through the cache. kept still holds this test's reference, so an
    // expiry pass must keep it.
    KuRelease(idle);  // only the cache holds it now; `kept` keeps our reference too
    EXPECT_EQ(kept->useCount, 1);
    EXPECT_GT(textureManager.totalSize(), 0);
    // No time has passed since the textures were cached, so nothing is old enough to expire yet.
    EXPECT_EQ(textureManager.expireTextures(0.5f), 0) << "nothing is old yet";
    const double saved = _globalTime;
    // Moving the global clock 10 ahead makes both textures older than the 5 given to
    // expireTextures. Only idle goes, because nothing outside the cache holds it.
    _globalTime += 10;
    EXPECT_EQ(textureManager.expireTextures(5), 1);
    EXPECT_EQ(textureManager.findTextureWithName(str("idle")), nullptr);
    EXPECT_EQ(textureManager.findTextureWithName(str("kept")), kept);
    EXPECT_TRUE(textureManager.releaseTextureWithName(str("kept")));
    // The name was already removed by the first release call, so a second release of it returns
    // false.
    EXPECT_FALSE(textureManager.releaseTextureWithName(str("kept")));
    KuRelease(kept);
    // The clock is put back so that later tests see time where it was.
    _globalTime = saved;
}

// >>drawing

TEST_F(ImageTest, DrawnPixelsFollowFlipsTintAndVisibility) {
    struct Row {
        const char* label;
        void (*set)(KuImage*);
        // Rows of the pattern run downward while the target's y runs up. That is why the plain
        // image expects patternPixel(x, 5 - y) and the vertically flipped one expects
        // patternPixel(x, y).
        Pixel (*expected)(int x, int y);  // for the 8 × 6 quad's pixel (x, y), y up; null: nothing drawn
    };
    const Row rows[] = {
        {"plain", [](KuImage*) {}, [](int x, int y) { return patternPixel(x, 5 - y); }},
        {"flipped vertically", [](KuImage* i) { i->flipVertically(true); },
         [](int x, int y) { return patternPixel(x, y); }},
        {"flipped both ways",
         [](KuImage* i) {
             i->flipVertically(true);
             i->flipHorizontally(true);
         },
         [](int x, int y) { return patternPixel(7 - x, y); }},
        {"tinted magenta",
         [](KuImage* i) {
             i->color(KuColor{1, 0, 1, 1});
         },
         [](int x, int y) {
             Pixel p = patternPixel(x, 5 - y);
             // The magenta tint multiplies each channel by (1, 0, 1), so only green is cleared and
             // red and blue keep their values.
             p[1] = 0;
             return p;
         }},
        {"hidden, with a visible child",
         [](KuImage* i) {
             // The child draws nothing once its parent is hidden, so hiding the parent hides the
             // whole subtree.
             i->addRender(KuImage::imageWithImage(i));
             i->hidden(true);
         },
         nullptr},
        {"scaled to nothing", [](KuImage* i) { i->scale(0, 0); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        KuImage* image = patternImage("drawn.png", 8, 6);
        ASSERT_NE(image, nullptr);
        row.set(image);
        KuGraphicsTexture* target = newTarget(16, 16);
        // The image is centred at (8, 8) and the quad is 8 × 6, so it covers x 4..11 and y 5..10
        // of the 16 × 16 target. Those are the bounds tested below.
        image->position(KuPoint{8, 8});
        ASSERT_TRUE(drawInto(target, 1, [&] { image->render(); }));
        int w = 0, h = 0;
        std::vector<Pixel> pixels = targetPixels(target, &w, &h);
        ASSERT_EQ(pixels.size(), 256u);
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const bool inside = row.expected && x >= 4 && x < 12 && y >= 5 && y < 11;
                const Pixel want = inside ? row.expected(x - 4, y - 5) : Pixel{0, 0, 0, 0};
                const Pixel got = pixels[static_cast<size_t>(y) * w + x];
                // Every wrong pixel is counted, but only the first three are reported, which keeps
                // one bad row from flooding the log.
                if (got != want && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << describePixel(got) << " instead of "
                                  << describePixel(want);
            }
        EXPECT_EQ(wrong, 0);
        KuRelease(target);
    }
}

// The batched form must be a faster way to the same picture: every setting that renderAt applies
// about the point (scale, rotation, flips, tint, overlaps drawn in order) lands on the same pixels.
// The points and scales keep pixel centres off texel edges, where either texel would be right.
TEST_F(ImageTest, DrawingAtManyPointsInOneDrawGivesThePictureOfADrawAtEach) {
    struct Row {
        const char* label;
        void (*set)(KuImage*);
    };
    const Row rows[] = {
        {"plain", [](KuImage*) {}},
        {"scaled down, half transparent",
         [](KuImage* i) {
             i->scale(0.73f);
             i->alpha(0.5f);
         }},
        {"turned a quarter, stretched", [](KuImage* i) {
             i->rotation(90);
             i->scale(2, 1);
         }},
        {"flipped, tinted", [](KuImage* i) {
             i->flipHorizontally(true);
             i->color(KuColor{0, 1, 1, 1});
         }},
    };
    // Overlapping, one partly outside the target.
    const KuPoint points[] = {{10.37f, 10.29f}, {14.37f, 12.29f}, {30.37f, 20.29f},
                              {40.37f, 44.29f}, {46.37f, 3.29f},  {20.37f, 35.29f}};
    // The count is taken from the array's size so the batched call always covers every point
    // listed.
    const int count = static_cast<int>(sizeof points / sizeof points[0]);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        KuImage* image = patternImage("batched.png", 8, 6);
        ASSERT_NE(image, nullptr);
        row.set(image);
        KuGraphicsTexture* one = newTarget(48, 48);
        KuGraphicsTexture* each = newTarget(48, 48);
        // The same image draws into two separate targets: once through one batched call, once
        // through a renderAt for each point. The two pictures are then compared pixel by pixel.
        ASSERT_TRUE(drawInto(one, 1, [&] { image->renderAtPoints(points, count); }));
        ASSERT_TRUE(drawInto(each, 1, [&] {
            for (const KuPoint& p : points)
                image->renderAt(p);
        }));
        int w = 0, h = 0;
        std::vector<Pixel> batched = targetPixels(one, &w, &h), single = targetPixels(each, &w, &h);
        ASSERT_EQ(batched.size(), 48u * 48u);
        ASSERT_EQ(single.size(), batched.size());
        int wrong = 0, drawn = 0;
        for (size_t i = 0; i < batched.size(); i++) {
            if (single[i] != Pixel{0, 0, 0, 0}) drawn++;
            if (batched[i] != single[i] && wrong++ < 3)
                ADD_FAILURE() << "(" << i % 48 << ", " << i / 48 << ") " << describePixel(batched[i])
                              << " instead of " << describePixel(single[i]);
        }
        EXPECT_EQ(wrong, 0);
        // Two empty targets would also match. Requiring more than 100 drawn pixels shows the
        // comparison actually covered drawing.
        EXPECT_GT(drawn, 100);
        KuRelease(one);
        KuRelease(each);
    }
}

TEST_F(ImageTest, RenderTextureImagesAndCopies) {
    KuImage* canvas = KuImage::newWithSize(KuPoint{32, 16}, false);
    ASSERT_NE(canvas, nullptr);
    // A render-texture image is cached under a name built from its own address, so each canvas
    // gets a distinct key.
    KuString* expectedName = KuString::stringWithFormat("RenderTexture-%p", static_cast<void*>(canvas));
    EXPECT_STREQ(canvas->textureName->c_str(), expectedName->c_str());
    EXPECT_NE(textureManager.findTextureWithName(canvas->textureName), nullptr);
    EXPECT_TRUE(canvas->flipVertically());
    EXPECT_EQ(canvas->width, 32);
    canvas->rotation(30);
    canvas->color(KuColor{0.5f, 1, 1, 0.5f});
    // The premultiplied red is the colour's red times its alpha: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(canvas->premultipliedColor.red, 0.25f);
    // The copy shares the canvas's texture and takes on its rotation, flip and colour. Its offset
    // (4, 2) and size (8, 4) select the part.
    KuImage* part = canvas->copyImageFrom(KuPoint{4, 2}, KuPoint{8, 4});
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->texture, canvas->texture);
    EXPECT_EQ(part->rotation(), 30);
    EXPECT_TRUE(part->flipVertically());
    EXPECT_FLOAT_EQ(part->color().red, 0.5f);
    EXPECT_EQ(part->textureOffset.x, 4);
    EXPECT_EQ(part->sourceSize().x, 8);
    EXPECT_TRUE(part->centered());
    // The pool is drained first, so nothing autoreleased earlier in the test still holds the
    // texture when the canvas is released.
    KuAutoreleasePool::drainCurrentPool();
    // The name is copied before the release because canvas->textureName can't be read once the
    // canvas is gone.
    KuString* name = KuString::stringWithString(canvas->textureName);
    KuRelease(canvas);
    EXPECT_EQ(textureManager.findTextureWithName(name), nullptr);
}

TEST_F(ImageTest, AlphaAndFiltersReachTheChildren) {
    KuImage* parent = patternImage("parent.png", 4, 4);
    KuImage* child = parent->addRender(patternImage("child.png", 4, 4));
    ASSERT_TRUE(parent && child);
    parent->color(KuColor{1, 0.5f, 0.25f, 1});
    parent->alpha(0.5f);
    // The premultiplied green is 0.5 * 0.5 = 0.25, the colour's green times the alpha just set.
    EXPECT_FLOAT_EQ(parent->premultipliedColor.green, 0.25f);
    EXPECT_FLOAT_EQ(child->alpha(), 0.5f);
    // The child takes the parent's alpha of 0.5. Its own red of 1 premultiplies to 0.5, so its
    // colour isn't replaced by the parent's.
    EXPECT_FLOAT_EQ(child->premultipliedColor.red, 0.5f);
    parent->filterLinear(true);
    EXPECT_TRUE(parent->texture->linearMinFilter());
    EXPECT_TRUE(child->texture->linearMagFilter());
    // filterLinearMinMax sets the two filters separately. Here it turns minification back to
    // nearest and keeps magnification linear.
    parent->filterLinearMinMax(false, true);
    EXPECT_FALSE(parent->texture->linearMinFilter());
    EXPECT_TRUE(parent->texture->linearMagFilter());
}

}  // namespace
