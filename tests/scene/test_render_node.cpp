// Render nodes: the node matrices (with the quick sine), the matrix stack, the drawing walk and
// its transforms, hidden nodes, passes, the current scene's extra entries, child management and
// what propagates to children.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "KuBaseScene.h"
#include "KuEventManager.h"
#include "KuLog.h"
#include "KuRenderNode.h"
#include "TestSupport.h"

namespace {

// Treats m as a column-major 4x4 matrix and maps (x, y, 0, 1), keeping only x and y. For example,
// KuMatrixTranslation(3, -4) sends (0, 0) to (3, -4) through m[12] and m[13].
KuPoint transformPoint(const KuMatrix& m, KuPoint p) {
    return KuPoint{m.m[0] * p.x + m.m[4] * p.y + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[13]};
}

// What each probe saw when it drew: its name and the model-view matrix it drew with.
struct Drawn {
    std::string name;
    // The model-view matrix at the moment of the record, so it already includes this probe's own
    // position.
    KuMatrix top;
    // The matrix stack depth when the probe recorded, used to see how deep the walk had pushed.
    int depth;
};
// Set only while a RenderNodeTest runs; probes drawn at any other time record nothing.
std::vector<Drawn>* drawLog = nullptr;

// Draws itself like an image would: the node's transform, a record, then its children.
class ProbeNode : public KuRenderNode {
public:
    std::string name;
    explicit ProbeNode(std::string n) : name(std::move(n)) {}
    // A hidden probe returns before preRender, so it neither records nor pushes. The record sits
    // between preRender and postRender so that it sees this node's transform applied on top of its
    // parents'.
    void render() override {
        if (_hidden) return;
        preRender();
        if (drawLog) drawLog->push_back({name, KuMatrixTop(), matrixStackDepth});
        postRender();
    }
    // The probe starts autoreleased, so the pool owns it until a parent retains it through
    // addRender.
    static ProbeNode* make(const std::string& n, KuPoint at = {0, 0}) {
        ProbeNode* p = KuAutorelease(new ProbeNode(n));
        p->position(at);
        return p;
    }
};

class RenderNodeTest : public KuPoolTest {
protected:
    std::vector<Drawn> drawn;
    // Resets the stack so each test starts at depth 0 with an identity top, whatever earlier tests
    // left behind.
    void SetUp() override {
        KuPoolTest::SetUp();
        drawLog = &drawn;
        KuMatrixStackReset();
    }
    void TearDown() override {
        // Unhooks the log so that drawing after this test cannot write into this fixture's vector.
        drawLog = nullptr;
        KuPoolTest::TearDown();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Drawn& d : drawn)
            out.push_back(d.name);
        return out;
    }
    // Returns the first record with that name; a name drawn more than once matches only its first
    // record.
    const Drawn* find(const std::string& name) const {
        for (const Drawn& d : drawn)
            if (d.name == name) return &d;
        return nullptr;
    }
};

// Besides the formula rows, two checks follow. One shows at 0.3 that this is not the library sine,
// which differs there by about 9e-4. The other sweeps ±20 radians to bound the error everywhere.
TEST(NodeMatrices, QuickSineFollowsItsFormulaAndStaysNearTheSine) {
    // Values worked by hand from the formula: t = θ/π, k = round(t), x = t − k,
    // y = (4 − 4|x|)x, S = (y|y| − y)·0.225 + y, negated for odd k.
    struct Row {
        float theta;
        float expected;
    } rows[] = {
        {0.0f, 0.0f},
        {1.5707964f, 1.0f},  // t = 0.5 rounds away from zero to k = 1: x = −0.5, S = −1, negated
        {-1.5707964f, -1.0f},
        {0.5235988f, 0.5f},        // π/6: y = 5/9, S = 0.5
        {0.3f, 0.294618f},         // the sine is 0.295520: the approximation differs here
        {3.4415927f, -0.294618f},  // π + 0.3: k = 1 is odd
        {-3.4415927f, 0.294618f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(KuFastSin(r.theta), r.expected, 2e-6) << "theta " << r.theta;
    EXPECT_GT(std::fabs(KuFastSin(0.3f) - std::sin(0.3f)), 5e-4) << "must not be the library sine";

    float worst = 0;
    // Steps of 0.01 over ±20 give about 4000 samples, covering several turns in both directions.
    for (float theta = -20; theta <= 20; theta += 0.01f)
        worst = std::fmax(worst, std::fabs(KuFastSin(theta) - std::sin(theta)));
    EXPECT_LT(worst, 1.2e-3);
}

TEST(NodeMatrices, TranslationScaleAndRotationElements) {
    KuMatrix t = KuMatrixTranslation(3, -4);
    KuMatrix s = KuMatrixScale(2, 0.5f);
    EXPECT_EQ(t.m[12], 3);
    EXPECT_EQ(t.m[13], -4);
    EXPECT_EQ(s.m[0], 2);
    EXPECT_EQ(s.m[5], 0.5f);
    // Every element except the diagonal and the translation slots (0, 5, 10, 12, 13, 15) must be
    // zero in both matrices.
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 14}) {
        EXPECT_EQ(t.m[i], 0) << i;
        EXPECT_EQ(s.m[i], 0) << i;
    }

    // 17.18873 degrees is 0.3 radians, where the quick sine and the library sine differ, so the
    // exact EXPECT_EQs below show the cosine uses std::cos and the sine uses KuFastSin. 400
    // degrees checks an angle past a full turn.
    for (float degrees : {0.0f, 17.18873f, 90.0f, -135.0f, 400.0f}) {
        KuMatrix r = KuMatrixRotation(degrees);
        // The angle is negated. At 90 degrees theta is −π/2, so m[1] is −1 and m[4] is 1, which is
        // what makes the turn clockwise below.
        float theta = degrees * (-3.1415927f / 180.0f);
        EXPECT_EQ(r.m[0], std::cos(theta)) << degrees;
        EXPECT_EQ(r.m[5], std::cos(theta)) << degrees;
        EXPECT_EQ(r.m[1], KuFastSin(theta)) << degrees;
        EXPECT_EQ(r.m[4], -KuFastSin(theta)) << degrees;
        EXPECT_EQ(r.m[10], 1);
        EXPECT_EQ(r.m[15], 1);
        for (int i : {2, 3, 6, 7, 8, 9, 11, 12, 13, 14})
            EXPECT_EQ(r.m[i], 0) << degrees << " element " << i;
    }
    // Positive angles turn clockwise on a y-up screen: (1, 0) goes to (0, −1).
    KuPoint turned = transformPoint(KuMatrixRotation(90), {1, 0});
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.y, -1, 1e-6);
}

// Apply multiplies into the current top, here the base entry. Push copies the top upward, and pops
// at depth 0 leave the depth at 0 rather than going negative.
TEST(NodeMatrices, StackPushCopiesPopStopsAtTheBase) {
    KuMatrixStackReset();
    KuMatrixApply(KuMatrixTranslation(5, 6));
    KuMatrixPush();
    EXPECT_EQ(matrixStackDepth, 1);
    EXPECT_EQ(KuMatrixTop().m[12], 5);  // copied from the entry below
    KuMatrixApply(KuMatrixScale(2, 2));
    // With top = T(5,6)·S(2,2), the point (1, 1) is scaled to (2, 2) and then translated to x = 7.
    EXPECT_EQ(transformPoint(KuMatrixTop(), {1, 1}).x, 7);  // top = top x S: scale, then translate
    KuMatrixPop();
    KuMatrixPop();
    KuMatrixPop();
    EXPECT_EQ(matrixStackDepth, 0);
    // The base still holds only the translation, whose m[0] is 1, so the scale applied at depth 1
    // was discarded by the pop.
    EXPECT_EQ(KuMatrixTop().m[0], 1);
    // Clears the translation left in the base entry.
    KuMatrixStackReset();
}

// Each node maps a child point p to position + scale·R·p. C's origin goes through turned to (10,
// −4), then through group to (100 + 2·10, 50 + 3·(−4)) = (120, 38). D hangs directly off root, so
// only its own position applies.
TEST_F(RenderNodeTest, ChildrenDrawInOrderWithTheirParentsTransform) {
    KuRenderNode* root = KuRenderNode::renderNode();
    KuRenderNode* group = root->addRender(KuRenderNode::renderNode());
    group->position({100, 50});
    group->scale(2, 3);
    group->addRender(ProbeNode::make("A", {1, 1}));
    group->addRender(ProbeNode::make("B", {-1, 0}));
    KuRenderNode* turned = group->addRender(KuRenderNode::renderNode());
    turned->position({10, 0});
    turned->rotation(90);
    turned->addRender(ProbeNode::make("C", {4, 0}));
    root->addRender(ProbeNode::make("D", {7, 8}));

    root->render();

    ASSERT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "D"}));
    struct Row {
        const char* name;
        KuPoint local;  // a point in the probe's own space
        KuPoint screen;
    } rows[] = {
        {"A", {0, 0}, {102, 53}},  // 100 + 2·1, 50 + 3·1
        {"B", {0, 0}, {98, 50}},   //
        {"C", {0, 0}, {120, 38}},  // (10, 0) + R(90)·(4, 0) = (10, −4), scaled (2, 3)
        {"C", {1, 0}, {120, 35}},  // one more unit along the turned x axis goes down
        {"D", {1, 1}, {8, 9}},
    };
    for (const Row& r : rows) {
        const Drawn* d = find(r.name);
        ASSERT_NE(d, nullptr) << r.name;
        KuPoint p = transformPoint(d->top, r.local);
        EXPECT_NEAR(p.x, r.screen.x, 1e-4) << r.name;
        EXPECT_NEAR(p.y, r.screen.y, 1e-4) << r.name;
    }
    // Back at depth 0, so every push during the walk was matched by a pop.
    EXPECT_EQ(matrixStackDepth, 0);
}

TEST_F(RenderNodeTest, HiddenNodesDrawNothingInAnyEntryPoint) {
    using Entry = void (*)(KuRenderNode*);
    struct Row {
        const char* name;
        Entry draw;
    } rows[] = {
        {"render", [](KuRenderNode* n) { n->render(); }},
        {"renderAt",
         [](KuRenderNode* n) {
             n->renderAt({3, 3});
         }},
        {"renderPass(2)", [](KuRenderNode* n) { n->renderPass(2); }},
        {"renderChildren", [](KuRenderNode* n) { n->renderChildren(); }},
    };
    for (const Row& r : rows) {
        drawn.clear();
        KuRenderNode* node = KuRenderNode::renderNode();
        node->addRender(ProbeNode::make("child"))->addRender(ProbeNode::make("grandchild"));
        r.draw(node);
        EXPECT_EQ(names().size(), 2u) << r.name << " while shown";
        drawn.clear();
        node->hidden(true);
        r.draw(node);
        EXPECT_TRUE(drawn.empty()) << r.name;
        EXPECT_EQ(matrixStackDepth, 0) << r.name;
    }
    // A hidden child is skipped, its siblings are not.
    drawn.clear();
    KuRenderNode* node = KuRenderNode::renderNode();
    node->addRender(ProbeNode::make("a"));
    // addRender returns the node it added, so hidden(true) applies to b itself.
    node->addRender(ProbeNode::make("b"))->hidden(true);
    node->addRender(ProbeNode::make("c"));
    node->render();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
}

// Here the node is at (1000, 1000) with scale 2 and its probe at (1, 0).
TEST_F(RenderNodeTest, RenderAtReplacesThePositionAndPassesTranslateOnly) {
    KuRenderNode* node = KuRenderNode::renderNode();
    node->position({1000, 1000});
    node->scale(2);
    node->addRender(ProbeNode::make("p", {1, 0}));

    node->renderAt({10, 20});
    KuPoint at = transformPoint(drawn.at(0).top, {0, 0});
    // renderAt swaps in (10, 20) but keeps the scale: 10 + 2·1 = 12.
    EXPECT_EQ(at.x, 12);
    EXPECT_EQ(at.y, 20);

    drawn.clear();
    node->renderPass(1);
    EXPECT_TRUE(drawn.empty()) << "children are drawn only in pass 2";
    node->renderPass(2);
    ASSERT_EQ(drawn.size(), 1u);
    at = transformPoint(drawn[0].top, {0, 0});
    // The pass translates by (1000, 1000) without the scale, so the probe's (1, 0) lands at 1001.
    EXPECT_EQ(at.x, 1001) << "a pass applies the translation but not the scale";
    EXPECT_EQ(at.y, 1000);

    drawn.clear();
    node->renderChildren();
    at = transformPoint(drawn.at(0).top, {0, 0});
    // Only the probe's own offset (1, 0) remains.
    EXPECT_EQ(at.x, 1) << "renderChildren adds no transform of its own";
    EXPECT_EQ(matrixStackDepth, 0);
}

// The tree nests more levels than the stack holds, each offset (1, 0), so the true transform still
// has to reach the bottom probes. The second sibling checks that the first probe's draw did not
// disturb the transform its parent set up.
TEST_F(RenderNodeTest, DeepTreesPastTheStackStillDrawSiblingsWithTheirParentsTransform) {
    KuRenderNode* root = KuRenderNode::renderNode();
    KuRenderNode* level = root;
    const int depth = kKuMatrixStackSize + 6;
    for (int i = 0; i < depth; i++) {
        KuRenderNode* next = level->addRender(KuRenderNode::renderNode());
        next->position({1, 0});
        level = next;
    }
    // Two probes side by side at the bottom, each one unit up from their parent.
    level->addRender(ProbeNode::make("first", {0, 1}));
    level->addRender(ProbeNode::make("second", {0, 1}));
    root->render();
    ASSERT_EQ(drawn.size(), 2u);
    for (const Drawn& d : drawn) {
        KuPoint p = transformPoint(d.top, {0, 0});
        // The x offsets add up to one unit per level, depth in all, and the probe's own (0, 1)
        // gives y = 1.
        EXPECT_EQ(p.x, depth) << d.name;
        EXPECT_EQ(p.y, 1) << d.name;
        EXPECT_EQ(d.depth, kKuMatrixStackSize - 1) << "the depth never passes the last entry";
    }
    EXPECT_EQ(matrixStackDepth, 0);
    // After the walk the overflow count is back to zero, so every push past the stack was unwound
    // as well.
    EXPECT_EQ(KuMatrixStackOverflowDepth(), 0);
}

TEST_F(RenderNodeTest, TheCurrentSceneDrawsWithoutItsOwnTransformThenItsPassOneEntries) {
    // The scene reads its extra entries from the global eventManager, so one must exist before the
    // scene is drawn.
    eventManager = new KuEventManager;
    KuBaseScene* scene = new KuBaseScene;
    KuBaseScene::newScene(scene, nullptr);
    scene->position({500, 500});
    scene->scale(4);
    // The scene's position (500, 500) and scale 4 are ignored below: the child's origin lands at x
    // = 1, its own position alone.
    scene->addRender(ProbeNode::make("child", {1, 2}));
    eventManager->_addRenderOrderPass(ProbeNode::make("entry-pass1"), 0, 1);
    eventManager->_addRenderOrderPass(ProbeNode::make("entry-pass2"), 0, 2);
    // Starting from depth 1 instead of 0 checks that the scene restores the depth it found rather
    // than resetting it.
    KuMatrixPush();  // the scene must leave whatever depth it finds
    int before = matrixStackDepth;

    scene->render();
    // render draws the children first and then only the entries registered for pass 1; the pass-2
    // entry is left out.
    EXPECT_EQ(names(), (std::vector<std::string>{"child", "entry-pass1"}));
    EXPECT_EQ(transformPoint(drawn.at(0).top, {0, 0}).x, 1) << "the scene adds no transform";
    EXPECT_EQ(matrixStackDepth, before);

    drawn.clear();
    scene->renderPass(2);
    EXPECT_EQ(names(), (std::vector<std::string>{"child", "entry-pass2"}));
    EXPECT_EQ(matrixStackDepth, before);

    // Clears the current scene and the global manager, and the reset drops the extra push made
    // above.
    KuBaseScene::newScene(nullptr, nullptr);
    KuRelease(eventManager);
    eventManager = nullptr;
    KuMatrixStackReset();
}

TEST_F(RenderNodeTest, AddRenderRetainsNodesAndRefusesOtherObjects) {
    KuLogCapture catcher;
    KuRenderNode* node = KuRenderNode::renderNode();
    KuRenderNode* child = KuRenderNode::renderNode();
    EXPECT_EQ(node->addRender(child), child);
    // Two references: the autorelease pool's and the parent's.
    EXPECT_EQ(child->refCount, 2);

    KuString* text = KuString::stringWithString("not a node");
    int before = text->refCount;
    // A non-node is handed back unchanged, but it is not retained and not counted, and a single
    // warning is logged.
    EXPECT_EQ(node->addRender(text), text);
    EXPECT_EQ(text->refCount, before);
    EXPECT_EQ(node->renderCount(), 1);
    EXPECT_EQ(catcher.warnings(),
              std::vector<std::string>{"Non-KuRenderObject KuString added to KurenderNode."});

    // A null child is returned as null and not counted.
    EXPECT_EQ(node->addRender(static_cast<KuRenderNode*>(nullptr)), nullptr);
    EXPECT_EQ(node->renderCount(), 1);
}

TEST_F(RenderNodeTest, ChildrenAreReleasedNotDestroyedWithTheirParent) {
    KuRenderNode* parent = new KuRenderNode;
    KuRenderNode* shared = new KuRenderNode;  // also held by this test
    parent->addRender(shared);
    EXPECT_EQ(shared->refCount, 2);
    // Releasing the parent drops its reference to the child, from 2 to 1, without destroying it;
    // the test holds the last one.
    KuRelease(parent);
    EXPECT_EQ(shared->refCount, 1);
    KuRelease(shared);
}

TEST_F(RenderNodeTest, RemoveAllRendersDropsTheChildrensMotors) {
    eventManager = new KuEventManager;
    KuRenderNode* node = KuRenderNode::renderNode();
    KuRenderNode* child = node->addRender(KuRenderNode::renderNode());
    KuRenderNode* other = KuRenderNode::renderNode();
    // child has two motors, and other, which is not a child of node, has one.
    for (KuRenderNode* target : {child, other, child}) {
        KuMotor* m = new KuMotor;
        m->setTarget(target);
        eventManager->addMotor(m);
        // The test drops its own reference right after adding, leaving the motor to the manager.
        KuRelease(m);
    }
    node->removeAllRenders();
    EXPECT_EQ(node->renderCount(), 0);
    // Both motors on child are gone, duplicates included, and only the one on other remains.
    ASSERT_EQ(eventManager->motors->count(), 1);
    EXPECT_EQ(eventManager->motors->begin()->object->target, other);
    KuRelease(eventManager);
    eventManager = nullptr;
}

TEST_F(RenderNodeTest, AlphaFlipAndColourReachTheRightDescendants) {
    KuRenderNode* node = KuRenderNode::renderNode();
    KuRenderNode* child = node->addRender(KuRenderNode::renderNode());
    KuRenderNode* grandchild = child->addRender(KuRenderNode::renderNode());

    node->alpha(0.25f);
    // Alpha reaches every level, the grandchild included, and the flips below do the same.
    for (KuRenderNode* n : {node, child, grandchild})
        EXPECT_EQ(n->alpha(), 0.25f);
    node->flipHorizontally(true);
    node->flipVertically(true);
    for (KuRenderNode* n : {node, child, grandchild}) {
        EXPECT_TRUE(n->flipHorizontally());
        EXPECT_TRUE(n->flipVertically());
    }

    KuColor red{1, 0, 0, 1};
    // colorAllRenders reaches only the direct children.
    node->colorAllRenders(red);
    EXPECT_TRUE(node->color() == red);
    EXPECT_TRUE(child->color() == red);
    // The grandchild still has green 1 from its own colour, so red did not reach it.
    EXPECT_EQ(grandchild->color().green, 1) << "grandchildren keep their colour";

    node->color(KuColor{0, 0, 1, 1});
    EXPECT_TRUE(child->color() == red) << "color() does not touch children";
}

TEST_F(RenderNodeTest, ImageRectSpansTheChildrenAndTheOrigin) {
    // A node whose own rectangle is fixed, as an image's would be.
    class Box : public KuRenderNode {
    public:
        KuRect rect;
        KuRect imageRect() override { return rect; }
    };
    // The result is the union of each child's own rectangle shifted by its position, together with
    // the origin.
    struct Row {
        std::vector<std::pair<KuPoint, KuRect>> children;  // position, own rectangle
        KuRect expected;
    } rows[] = {
        {{}, {{0, 0}, {0, 0}}},
        {{{{0, 0}, {{5, 5}, {10, 10}}}}, {{0, 0}, {10, 10}}},
        {{{{-3, 2}, {{5, 5}, {10, 10}}}}, {{0, 0}, {7, 12}}},
        {{{{10, 10}, {{-2, -2}, {2, 2}}}, {{-20, 0}, {{0, -1}, {1, 1}}}}, {{-20, -1}, {12, 12}}},
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        KuRenderNode* node = KuRenderNode::renderNode();
        for (auto& [at, rect] : rows[i].children) {
            Box* box = KuAutorelease(new Box);
            box->rect = rect;
            box->position(at);
            node->addRender(box);
        }
        KuRect r = node->imageRect();
        EXPECT_TRUE(r == rows[i].expected) << "row " << i << ": (" << r.first.x << "," << r.first.y << ")-("
                                           << r.second.x << "," << r.second.y << ")";
    }
}

TEST_F(RenderNodeTest, AbsolutePositionFollowsOnlyTheParentLink) {
    KuRenderNode* grand = KuRenderNode::renderNode();
    KuRenderNode* parent = grand->addRender(KuRenderNode::renderNode());
    KuRenderNode* child = parent->addRender(KuRenderNode::renderNode());
    grand->position({100, 0});
    parent->position({10, 20});
    child->position({1, 2});
    // Without parent links only the child's own (1, 2) counts.
    EXPECT_TRUE(child->absolutePosition() == (KuPoint{1, 2})) << "adding a child does not link it";
    child->parent(parent);
    parent->parent(grand);
    // With the links set, the positions add: 1 + 10 + 100 = 111 and 2 + 20 + 0 = 22.
    EXPECT_TRUE(child->absolutePosition() == (KuPoint{111, 22}));
}

}  // namespace
