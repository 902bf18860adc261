// The line and circle helpers drawn under the current model-view-projection, and the projection
// helpers' matrices.
#include <cmath>
#include <functional>
#include <vector>

#include "GraphicsTestSupport.h"
#include "RvMath.h"

namespace {

const KuColor kBlack{0, 0, 0, 1};
const Pixel kWhite = {255, 255, 255, 255};

class LineTest : public FacadeTest {};

// Whether any pixel within one of (x, y) is white: rasterised lines may step either side.
bool whiteNear(KuGraphicsTexture* t, float x, float y) {
    // Checks the 3×3 block around the truncated point. static_cast truncates toward zero, so
    // (46.14, 46.14) is tested around (46, 46).
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (pixelOf(t, static_cast<int>(x) + dx, static_cast<int>(y) + dy) == kWhite) return true;
    return false;
}

// Worked case for the translated row at t 0.5: x = 10 + 10 + 12 = 32 and y = 20 + 10 − 8 = 22,
// which is where the line's midpoint should land once the stack's translation applies.
TEST_F(LineTest, LineRunsFromItsStartToItsEndUnderTheModelView) {
    KuGraphicsTexture* target = newTargetTexture(64, 64);
    struct Row {
        const char* what;
        float tx, ty;  // translation on the matrix stack
    } rows[] = {{"no transform", 0, 0}, {"translated", 12, -8}};
    for (const Row& r : rows) {
        ASSERT_TRUE(drawFrameInto(target, kBlack, [&] {
            // The line helper draws under the stack's top entry. Depth 1 makes matrixStack[1] the
            // top, and resetting the depth to 0 afterwards stops the translation leaking into
            // later frames.
            matrixStackDepth = 1;
            matrixStack[1] = KuMatrixIdentity();
            // m[12] and m[13] are the x and y translation of the column-major 4×4 matrix.
            matrixStack[1].m[12] = r.tx;
            matrixStack[1].m[13] = r.ty;
            KuDrawLine(KuPoint{10, 20}, KuPoint{30, 40}, KuColor{1, 1, 1, 1});
            matrixStackDepth = 0;
        }));
        for (float t : {0.1f, 0.5f, 0.9f}) {
            float x = 10 + 20 * t + r.tx, y = 20 + 20 * t + r.ty;
            EXPECT_TRUE(whiteNear(target, x, y)) << r.what << " at t " << t;
        }
        // Beside the line and past its ends nothing is drawn.
        EXPECT_FALSE(whiteNear(target, 20 + r.tx, 36 + r.ty)) << r.what;
        // (5, 15) lies on the line's extension before its start (10, 20), and (36, 46) lies past
        // its end (30, 40). This checks that the line stops at its ends.
        EXPECT_FALSE(whiteNear(target, 5 + r.tx, 15 + r.ty)) << r.what;
        EXPECT_FALSE(whiteNear(target, 36 + r.tx, 46 + r.ty)) << r.what;
        int lit = countPixels(target, kWhite);
        // The diagonal spans 20 pixels in x and in y, so a rasteriser lights one pixel per step:
        // 20 or 21. The bounds allow one more for the end rule.
        EXPECT_GE(lit, 19) << r.what;
        EXPECT_LE(lit, 22) << r.what << ": one pixel per step of the 20-pixel diagonal";
    }
    KuRelease(target);
}

// Two lines in one frame: if the second call overwrote data the first still needed, the line at y
// 4 would vanish.
TEST_F(LineTest, LinesReuseOneDrawableWithinAFrame) {
    KuGraphicsTexture* target = newTargetTexture(32, 32);
    ASSERT_TRUE(drawFrameInto(target, kBlack, [&] {
        KuDrawLine(KuPoint{2, 4}, KuPoint{30, 4}, KuColor{1, 1, 1, 1});
        KuDrawLine(KuPoint{2, 20}, KuPoint{30, 20}, KuColor{1, 1, 1, 1});
    }));
    // Both lines drawn: each call records its own values.
    EXPECT_TRUE(whiteNear(target, 16, 4));
    EXPECT_TRUE(whiteNear(target, 16, 20));
    KuRelease(target);
}

// Many lines in one draw must look exactly like the same lines drawn one by one: every pixel of
// the two pictures is compared, under a transform like the editor's room view (scaled, moved by a
// fraction of a pixel), with ends on whole and half pixels, colours that do not fill 8 bits evenly
// and lines that cross and overlap.
TEST_F(LineTest, LinesDrawnTogetherLightTheSamePixelsAsOneByOne) {
    // 128/255 and the 0.5 alpha give channel values that land between 8-bit steps, so any
    // difference in rounding or blending between the two paths shows up.
    const KuColor orange{1, 128 / 255.0f, 0, 1}, darkGreen{0, 128 / 255.0f, 0, 1}, halfBlue{0, 0, 1, 0.5f};
    // Ends come in pairs, one pair per colour. Coordinates like 5.5 and 4.5 put ends on half
    // pixels. The last pair repeats the first, (1, 1)–(20, 1), so one line is drawn over another.
    const std::vector<KuPoint> ends = {{1, 1},  {20, 1}, {3, 2},    {3, 18},    {2, 2},     {19, 17},
                                       {19, 2}, {2, 17}, {5.5f, 9}, {14.5f, 9}, {10, 4.5f}, {10, 13.5f},
                                       {8, 6},  {12, 6}, {0, 19},   {20, 19},   {1, 1},     {20, 1}};
    const std::vector<KuColor> colors = {
        KuColor{1, 1, 1, 1}, orange,   darkGreen, halfBlue, orange, KuColor{1, 0, 0, 1}, KuColor{1, 0, 1, 1},
        KuColor{0, 1, 1, 1}, darkGreen};
    const int lines = static_cast<int>(colors.size());
    // KuDrawLines reads two ends per colour, so the table must hold exactly twice as many points
    // as colours.
    ASSERT_EQ(ends.size(), colors.size() * 2);
    auto inRoomView = [](const std::function<void()>& draw) {
        matrixStackDepth = 1;
        matrixStack[1] = KuMatrixIdentity();
        // Scales by 3 and moves by (0.25, 1). For example, the end (20, 1) maps to (60.25, 4), a
        // quarter pixel off the grid.
        matrixStack[1].m[0] = matrixStack[1].m[5] = 3;
        matrixStack[1].m[12] = 0.25f;
        matrixStack[1].m[13] = 1;
        draw();
        matrixStackDepth = 0;
    };
    KuGraphicsTexture* oneByOne = newTargetTexture(64, 64);
    KuGraphicsTexture* together = newTargetTexture(64, 64);
    // 0.25 × 255 = 63.75 rounds to 64, which is why the background is compared with rgba(64, 64,
    // 64, 255) below.
    const KuColor grey{0.25f, 0.25f, 0.25f, 1};
    ASSERT_TRUE(drawFrameInto(oneByOne, grey, [&] {
        inRoomView([&] {
            for (int i = 0; i < lines; i++)
                KuDrawLine(ends[2 * i], ends[2 * i + 1], colors[i]);
        });
    }));
    ASSERT_TRUE(drawFrameInto(together, grey,
                              [&] { inRoomView([&] { KuDrawLines(ends.data(), colors.data(), lines); }); }));
    int drawn = 0, differing = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            Pixel a = pixelOf(oneByOne, x, y), b = pixelOf(together, x, y);
            // Counts the pixels the one-by-one picture changed from the grey background, to prove
            // below that lines were actually drawn.
            drawn += a != rgba(64, 64, 64, 255);
            // differing counts every mismatch, because the post-increment runs whenever a != b.
            // Only the first five mismatches are reported, to keep the output short.
            if (a != b && differing++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << ": one by one " << describe(a) << ", together "
                              << describe(b);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 150) << "the lines were drawn";
    // Nothing for no lines.
    ASSERT_TRUE(drawFrameInto(together, grey, [&] { KuDrawLines(ends.data(), colors.data(), 0); }));
    EXPECT_EQ(countPixels(together, rgba(64, 64, 64, 255)), 64 * 64);
    KuRelease(oneByOne);
    KuRelease(together);
}

TEST_F(LineTest, CirclesOutlineAndFillAroundTheCentre) {
    KuGraphicsTexture* target = newTargetTexture(64, 64);
    ASSERT_TRUE(drawFrameInto(target, kBlack, [&] {
        KuDrawCircle(KuPoint{32, 32}, 20, KuColor{1, 1, 1, 1});
    }));
    EXPECT_FALSE(whiteNear(target, 32, 32)) << "an outline leaves the centre empty";
    // At 45° the expected point is (32 + 14.14, 32 + 14.14), checked near (46, 46).
    for (int degrees : {0, 90, 180, 270, 45})
        EXPECT_TRUE(whiteNear(target, 32 + 20 * std::cos(degrees * M_PI / 180),
                              32 + 20 * std::sin(degrees * M_PI / 180)))
            << degrees;
    ASSERT_TRUE(drawFrameInto(target, kBlack, [&] {
        KuDrawFilledCircle(KuPoint{32, 32}, 20, KuColor{1, 1, 1, 1});
    }));
    EXPECT_EQ(pixelOf(target, 32, 32), kWhite);
    // The distance of (46, 18) from the centre is 14√2 ≈ 19.8, just inside the radius, so it tests
    // the fill near the edge.
    EXPECT_EQ(pixelOf(target, 32 + 14, 32 - 14), kWhite);
    // 22 pixels out lies past the radius of 20 and must stay the clear colour.
    EXPECT_EQ(pixelOf(target, 32 + 22, 32), rgba(0, 0, 0, 255));
    // The area of a 36-gon of radius 20 is close to π r².
    int lit = countPixels(target, kWhite);
    // The 36 triangles each have area ½ × 20² × sin 10° ≈ 34.7, about 1250 in total against π ×
    // 400 ≈ 1257. The tolerance of 40 covers edge rasterisation.
    EXPECT_NEAR(lit, 36 * 0.5 * 400 * std::sin(10 * M_PI / 180), 40);
    KuRelease(target);
}

class ProjectionTest : public FacadeTest {};

// Translation in the column-major layout: x and y offsets in m[12] and m[13].
KuMatrix translation(float x, float y) {
    KuMatrix m = KuMatrixIdentity();
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

// Scale along x and y on the diagonal entries m[0] and m[5].
KuMatrix scaling(float x, float y) {
    KuMatrix m = KuMatrixIdentity();
    m.m[0] = x;
    m.m[5] = y;
    return m;
}

// Traced rows: scaling(2, 3) after translation(1, 1) takes (1, 1) to (2, 2) and then to (4, 6).
// translation(1, 1) after scaling(2, 3) takes (1, 1) to (2, 3) and then to (3, 4). The two differ,
// which fixes the order of multiplication.
TEST_F(ProjectionTest, TopMatrixIsProjectionTimesTheTopOfTheStack) {
    struct Row {
        const char* what;
        KuMatrix projection, top;
        KuPoint in, out;
    } rows[] = {
        {"identity", KuMatrixIdentity(), KuMatrixIdentity(), {3, 4}, {3, 4}},
        {"top translates", KuMatrixIdentity(), translation(10, 20), {3, 4}, {13, 24}},
        {"projection scales after the top translates", scaling(2, 3), translation(1, 1), {1, 1}, {4, 6}},
        {"top scales before the projection translates", translation(1, 1), scaling(2, 3), {1, 1}, {3, 4}},
    };
    for (const Row& r : rows) {
        projectionMatrix = r.projection;
        // With depth 2, entry 2 is the top of the stack, the only entry KuProjectTopMatrix
        // combines with the projection here.
        matrixStackDepth = 2;
        matrixStack[2] = r.top;
        const KuMatrix* m = KuProjectTopMatrix();
        // Applies the 2D part of the column-major result by hand. z is 0 and w is 1 for these
        // affine matrices, so no division is needed.
        float x = m->m[0] * r.in.x + m->m[4] * r.in.y + m->m[12];
        float y = m->m[1] * r.in.x + m->m[5] * r.in.y + m->m[13];
        EXPECT_FLOAT_EQ(x, r.out.x) << r.what;
        EXPECT_FLOAT_EQ(y, r.out.y) << r.what;
    }
    matrixStackDepth = 0;
}

TEST_F(ProjectionTest, ProjectMapsClipSpaceIntoTheViewport) {
    // Worked row: (50, 75) in the 200 × 100 ortho space is (0.25, 0.75) of the range. In the
    // viewport at (10, 20) sized 400 × 300 that gives 10 + 100 = 110 and 20 + 225 = 245.
    KuMatrix ortho = orthoMatrix(200, 100);
    KuViewportRect viewport{10, 20, 400, 300};
    struct Row {
        KuPoint in, out;
    } rows[] = {
        {{0, 0}, {10, 20}}, {{200, 100}, {410, 320}}, {{100, 50}, {210, 170}}, {{50, 75}, {110, 245}}};
    for (const Row& r : rows) {
        KuPoint out{};
        ASSERT_TRUE(KuProject(r.in, ortho, viewport, &out));
        EXPECT_FLOAT_EQ(out.x, r.out.x) << r.in.x << ", " << r.in.y;
        EXPECT_FLOAT_EQ(out.y, r.out.y) << r.in.x << ", " << r.in.y;
    }
    // A matrix whose w row is zero has no projection.
    KuMatrix flat = KuMatrixIdentity();
    // m[15] = 0 makes w zero for every point, so KuProject reports failure and must leave the
    // output as it was.
    flat.m[15] = 0;
    KuPoint untouched{-1, -1};
    EXPECT_FALSE(KuProject(KuPoint{1, 2}, flat, viewport, &untouched));
    EXPECT_EQ(untouched, (KuPoint{-1, -1}));

    // Vectors keep their depth: z ÷ w × 0.5 + 0.5.
    KuMatrix perspective = KuMatrixIdentity();
    // m[11] sits in the w row of the z column, so w = 1 + z. The vector (1, 1, 1) gives clip (1,
    // 1, 1, 2) and NDC (0.5, 0.5, 0.5). Then x = (0.5 × 0.5 + 0.5) × 100 = 75 and depth = 0.75.
    perspective.m[11] = 1;  // w = z + 1
    const float v[3] = {1, 1, 1};
    float out[3] = {};
    ASSERT_TRUE(KuProject(v, perspective, KuViewportRect{0, 0, 100, 100}, out));
    EXPECT_FLOAT_EQ(out[0], 75);
    EXPECT_FLOAT_EQ(out[2], 0.75f);
}

// Trace: (8, 8) moved by (8, 4) becomes (16, 12). That is (0.25, 0.25) of the 64 × 48 ortho space,
// and in the 128 × 96 viewport it becomes (32, 24). The two-argument KuProject therefore reads the
// renderer's current viewport.
TEST_F(ProjectionTest, ProjectThroughTheRendererUsesTheCurrentViewport) {
    projectionMatrix = orthoMatrix(64, 48);
    matrixStackDepth = 1;
    matrixStack[1] = translation(8, 4);
    renderer->currentViewport = KuViewportRect{0, 0, 128, 96};
    KuPoint out{};
    ASSERT_TRUE(KuProject(KuPoint{8, 8}, &out));
    EXPECT_FLOAT_EQ(out.x, 32);
    EXPECT_FLOAT_EQ(out.y, 24);
    matrixStackDepth = 0;
}

TEST_F(ProjectionTest, QuadMatrixMapsTheUnitSquareOntoTheBox) {
    KuGraphicsMatrix variable;
    KuMatrix identity = KuMatrixIdentity();
    // A fresh KuGraphicsMatrix must read back as the identity before any set.
    KuMatrix initial = variable.get();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(initial.m[i], identity.m[i]) << i;
    // The corners run (x0, y0), (x1, y0), (x0, y1), (x1, y1). The box is 4 wide and 8 high at (5,
    // 6), so the expected matrix scales by 4 and 8, translates by (5, 6) and has m[10] = 0.
    _Quad2f quad{{{5, 6}, {9, 6}, {5, 14}, {9, 14}}};
    variable.set(quad);
    KuMatrix m = variable.get();
    const float expected[16] = {4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 5, 6, 0, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m.m[i], expected[i]) << i;
}

}  // namespace
