// Buttons and the scene's button list: hit rectangles (inclusive, either order of bounds, through
// parents), touch routing with and without push on release, held events, hover, capture, overlapping
// buttons and their order, the pushed id delivered after the next update, list operations and tab
// focus, and hooks that remove buttons while they run.
#include <functional>
#include <string>
#include <vector>

#include "KuBaseScene.h"
#include "KuButton.h"
#include "TestSupport.h"

namespace {

using Journal = std::vector<std::string>;

// Records every button hook the scene calls as a "kind id" line in the shared journal, so each
// test compares the order of events as plain strings. With removeOnPush set, the pushed hook
// removes its own button while the scene is still dispatching it.
class ButtonScene : public KuBaseScene {
public:
    Journal* journal = nullptr;
    bool removeOnPush = false;
    // Lines are dropped while no journal is attached.
    void write(const std::string& line) {
        if (journal) journal->push_back(line);
    }
    void onButtonDown(KuButton* b) override { write("down " + std::to_string(b->id)); }
    void onButtonUp(KuButton* b) override { write("up " + std::to_string(b->id)); }
    void onButtonHeld(KuButton* b) override { write("held " + std::to_string(b->id)); }
    // This removal happens inside the scene's own dispatch. HooksMayRemoveTheButtonTheyRunFor
    // checks that the list, the drawing, and the down and capture state stay consistent
    // afterwards.
    void onButtonPushed(KuButton* b) override {
        write("pushed " + std::to_string(b->id));
        if (removeOnPush) removeButton(b);
    }
    // The base is called after recording because the base handling is what later yields the
    // "handle" line once the scene updates.
    void onButtonPushedID(int id) override {
        write("pushedID " + std::to_string(id));
        KuBaseScene::onButtonPushedID(id);
    }
    // With the scene current, this line shows up only after updateDispatch, not at the touch.
    void handleButtonPushedID(int id) override { write("handle " + std::to_string(id)); }
};

// Logs hover, capture and sound as journal lines. These hooks write without a null check, so
// journal must be set before the button can receive them; add() sets it before initWithRect.
class RecordingButton : public KuButton {
public:
    Journal* journal = nullptr;
    void onButtonHover(bool on) override {
        journal->push_back("hover " + std::to_string(id) + (on ? " on" : " off"));
    }
    void onButtonCapture(bool on) override {
        journal->push_back("capture " + std::to_string(id) + (on ? " on" : " off"));
    }
    void onPlaySound() override { journal->push_back("sound " + std::to_string(id)); }
};

// Keeps the corners in the order given; the button, not this helper, copes with reversed bounds.
KuRect rect(float x0, float y0, float x1, float y1) {
    return KuRect{{x0, y0}, {x1, y1}};
}

class ButtonTest : public KuPoolTest {
protected:
    // The global clock is saved and pinned to 100 so that held-interval tests measure from a known
    // start; TearDown puts the saved value back.
    void SetUp() override {
        KuPoolTest::SetUp();
        scene = new ButtonScene;
        scene->journal = &journal;
        savedTime = _globalTime;
        _globalTime = 100;
    }
    // When a test made the scene current, switching to no scene disposes of it. Otherwise the
    // fixture releases the reference it took with new.
    void TearDown() override {
        if (currentScene == scene)
            KuBaseScene::newScene(nullptr, nullptr);
        else
            KuRelease(scene);
        _globalTime = savedTime;
        KuPoolTest::TearDown();
    }
    // A recording button over the rectangle, added with drawing; the scene holds it.
    RecordingButton* add(KuRect r, int id, bool pushOnRelease = true) {
        auto* b = new RecordingButton;
        b->journal = &journal;
        // initWithRect comes after the journal is attached, so any hook it triggers can log.
        b->initWithRect(r, scene, id);
        b->pushOnRelease = pushOnRelease;
        scene->addButton(b, true);
        // Drops the creating reference, which leaves the scene's list and drawing as owners. The
        // returned pointer stays valid only while the scene keeps the button.
        KuRelease(b);
        return b;
    }
    // Journal lines other than capture and sound, which most tests do not look at.
    Journal events() const {
        Journal out;
        // rfind(prefix, 0) == 0 is a starts-with test, so only lines that begin with capture or
        // sound are filtered out.
        for (const std::string& line : journal)
            if (line.rfind("capture", 0) != 0 && line.rfind("sound", 0) != 0) out.push_back(line);
        return out;
    }
    ButtonScene* scene = nullptr;
    Journal journal;
    double savedTime = 0;
};

// >>hit rectangles

TEST_F(ButtonTest, HitRectanglesAreInclusiveAndFollowTheButtonsTransform) {
    // The corners come reversed, (30,60) to (10,20). The button takes the centre (20,40) as its
    // position and the 20 by 40 span as its image size.
    KuButton* b = KuAutorelease(KuButton::newWithRect(rect(30, 60, 10, 20), nullptr, 7));
    EXPECT_EQ(b->position().x, 20);
    EXPECT_EQ(b->position().y, 40);
    EXPECT_EQ(b->imageSize().x, 20);
    EXPECT_EQ(b->imageSize().y, 40);
    // The three hits are the centre and both corners, which shows both bounds are inclusive; each
    // miss lies 0.1 past one edge.
    struct Row {
        KuPoint p;
        bool hits;
    } rows[] = {{{20, 40}, true},     {{10, 20}, true},     {{30, 60}, true},    {{9.9f, 40}, false},
                {{30.1f, 40}, false}, {{20, 19.9f}, false}, {{20, 60.1f}, false}};
    for (const Row& r : rows)
        EXPECT_EQ(b->checkForHit(r.p), r.hits) << r.p.x << ", " << r.p.y;

    // Bounds in either order.
    b->hitRect = rect(10, 20, -10, -20);
    // With position (20,40), the point (29,59) is at offset (9,19). That is inside ±10 by ±20 even
    // though this hitRect lists its bounds high first.
    EXPECT_TRUE(b->checkForHit(KuPoint{29, 59}));
    // Restores the base rectangle so the scale step starts from it.
    b->hitRect = b->baseHitRect;

    // Scale multiplies the base rectangle; expanding grows it around the base's centre.
    b->scale(2);
    // At scale 2, the offset (19,39) from the centre lies inside the doubled half-extents 20 and
    // 40.
    EXPECT_TRUE(b->checkForHit(KuPoint{39, 79}));
    EXPECT_EQ(b->scale(), 2);
    b->expandHitRect(KuPoint{4, 6});
    // The expected -12 and 23 are the base bounds -10 and 20 moved out by half of 4 and half of 6.
    EXPECT_EQ(b->hitRect.first.x, -12);
    EXPECT_EQ(b->hitRect.second.y, 23);
    b->scaleHitRect(0.5f);
    // 10 matches base 10 × 0.5 × button scale 2, so this result does not build on the expanded
    // rectangle.
    EXPECT_EQ(b->hitRect.second.x, 10);
    b->resizeHitRect(1, 2);
    EXPECT_EQ(b->hitRect.second.x, 22);  // (10 + 1) × button scale 2
    b->setHitRect(rect(0, 0, 8, 4));
    // The new rectangle's centre becomes the position: x = (0 + 8) / 2 = 4.
    EXPECT_EQ(b->position().x, 4);
    // The far corner (8,4) still hits, and a point 0.5 beyond it misses.
    EXPECT_TRUE(b->checkForHit(KuPoint{8, 4}));
    EXPECT_FALSE(b->checkForHit(KuPoint{8.5f, 4}));

    // Through a parent: the position is scaled by the parent and every ancestor's position added.
    KuRenderNode* grand = KuRenderNode::renderNode();
    // grand sits at (100,0), and parent sits at (10,10) scaled by 2 under it; the child's own
    // centre is (5,5).
    KuRenderNode* parent = KuRenderNode::renderNode();
    grand->position(KuPoint{100, 0});
    parent->position(KuPoint{10, 10});
    parent->scale(2);
    parent->parent(grand);
    KuButton* child = KuAutorelease(KuButton::newWithRect(rect(0, 0, 10, 10), nullptr, 1));
    child->parent(parent);
    // y works out the same way as 5 × 2 + 10 + 0 = 20, so (120,20) is the child's origin in world
    // space.
    EXPECT_EQ(child->computeLocalPosition(KuPoint{120, 20}).x, 0);  // origin 5 × 2 + 10 + 100
    // The offset from that origin is expected to be compared with the child's half-size 5 without
    // the parent's scale: 125 sits on the edge and 126 lies past it.
    EXPECT_TRUE(child->checkForHit(KuPoint{125, 25}));
    EXPECT_FALSE(child->checkForHit(KuPoint{126, 25}));

    // Disabled and hidden buttons never hit; hiding disables.
    child->disabled(true);
    EXPECT_FALSE(child->checkForHit(KuPoint{120, 20}));
    child->enabled(true);
    child->hidden(true);
    // enabled(true) came before hidden(true), so the disabled state here comes from hiding alone.
    EXPECT_TRUE(child->isDisabled());
    EXPECT_FALSE(child->checkForHit(KuPoint{120, 20}));
    EXPECT_STREQ(child->typeStr(), "KuButton");
}

// >>touches

TEST_F(ButtonTest, TouchSequencesReportDownUpHeldAndPushed) {
    struct Step {
        char kind;  // b began, m moved, e ended, c cancelled
        KuPoint p;
    };
    // Each row drives touch id 1 and lists the journal without capture and sound lines. Leaving
    // the rectangle reports up, and coming back reports down again. A release inside pushes only
    // when pushOnRelease is set; with it cleared, the push comes at touch-down with no down line.
    // A cancel reports up, and the later end adds nothing.
    struct Row {
        const char* what;
        bool pushOnRelease;
        std::vector<Step> steps;
        Journal expected;
    } rows[] = {
        {"in, out, back in, end inside",
         true,
         {{'b', {5, 5}}, {'m', {50, 5}}, {'m', {6, 6}}, {'e', {6, 6}}},
         {"down 1", "up 1", "down 1", "pushed 1", "pushedID 1"}},
        {"end outside", true, {{'b', {5, 5}}, {'m', {50, 5}}, {'e', {50, 5}}}, {"down 1", "up 1"}},
        {"ended outside without moving", true, {{'b', {5, 5}}, {'e', {50, 50}}}, {"down 1"}},
        {"pushed at touch-down", false, {{'b', {5, 5}}, {'e', {5, 5}}}, {"pushed 1", "pushedID 1"}},
        {"cancelled", true, {{'b', {5, 5}}, {'c', {5, 5}}, {'e', {5, 5}}}, {"down 1", "up 1"}},
        {"missing every button", true, {{'b', {50, 50}}, {'m', {5, 5}}, {'e', {5, 5}}}, {}},
    };
    for (const Row& r : rows) {
        // A fresh single button for each row keeps one row's pressed or captured state from
        // carrying into the next. The journal is cleared after adding so that only touch events
        // remain.
        scene->removeAllButtons();
        add(rect(0, 0, 10, 10), 1, r.pushOnRelease);
        journal.clear();
        for (const Step& s : r.steps) {
            switch (s.kind) {
            case 'b':
                scene->touchBegan(s.p, 1);
                break;
            case 'm':
                scene->touchMoved(s.p, 1);
                break;
            case 'e':
                scene->touchEnded(s.p, 1);
                break;
            default:
                scene->touchCanceled(s.p, 1);
            }
        }
        EXPECT_EQ(events(), r.expected) << r.what;
        // Every sequence, including those that end outside or are cancelled, must leave no down
        // button and an unpressed button.
        EXPECT_EQ(scene->downButton, nullptr) << r.what;
        EXPECT_FALSE(scene->buttons->begin()->object->pressed) << r.what;
    }
}

TEST_F(ButtonTest, EntryPointsSayWhetherAButtonTookTheTouch) {
    // The return value tells whether a button took the touch.
    EXPECT_FALSE(scene->touchBegan(KuPoint{5, 5}, 1));  // no buttons at all
    add(rect(0, 0, 10, 10), 1);
    EXPECT_TRUE(scene->touchBegan(KuPoint{5, 5}, 1));
    // Moves and the end still return true off the rectangle, because the touch that began on the
    // button stays tracked until it ends.
    EXPECT_TRUE(scene->touchMoved(KuPoint{50, 5}, 1));
    EXPECT_TRUE(scene->touchEnded(KuPoint{50, 5}, 1));
    EXPECT_FALSE(scene->touchBegan(KuPoint{50, 50}, 1));
    EXPECT_FALSE(scene->touchMoved(KuPoint{50, 50}, 1));
    EXPECT_FALSE(scene->touchEnded(KuPoint{50, 50}, 1));
    // touchDefault makes a miss at touch-began report true. The cancel after it still returns
    // false, since no button holds the touch.
    scene->touchDefault = true;
    EXPECT_TRUE(scene->touchBegan(KuPoint{50, 50}, 1));
    EXPECT_FALSE(scene->touchCanceled(KuPoint{50, 50}, 1));
}

TEST_F(ButtonTest, CaptureAndSoundAccompanyTheTouch) {
    add(rect(0, 0, 10, 10), 1);
    scene->touchBegan(KuPoint{5, 5}, 1);
    scene->touchMoved(KuPoint{6, 5}, 1);
    scene->touchEnded(KuPoint{6, 5}, 1);
    // Capture turns on before the sound and the down line. It turns off before the push, so
    // capture ends ahead of the pushed hooks.
    EXPECT_EQ(journal,
              (Journal{"capture 1 on", "sound 1", "down 1", "capture 1 off", "pushed 1", "pushedID 1"}));
    EXPECT_EQ(scene->captureButton, nullptr);
}

TEST_F(ButtonTest, HeldFiresOnceAfterTheIntervalWhileTheTouchStaysDown) {
    RecordingButton* b = add(rect(0, 0, 10, 10), 1);
    // Held time is measured from the touch-began at clock 100. At 100.4 it is too early, 100.6
    // passes the 0.5 interval, and 101.5 does not fire it again.
    b->heldInterval = 0.5f;
    scene->touchBegan(KuPoint{5, 5}, 1);
    struct Step {
        double time;
        Journal expected;
    } steps[] = {{100.4, {"down 1"}}, {100.6, {"down 1", "held 1"}}, {101.5, {"down 1", "held 1"}}};
    for (const Step& s : steps) {
        _globalTime = s.time;
        // Timing comes from _globalTime: by 100.6 only three updates of 0.1 have run, 0.3 in all,
        // yet held fires.
        scene->update(0.1f);
        EXPECT_EQ(events(), s.expected) << s.time;
    }
    // Without an interval nothing is held.
    scene->touchEnded(KuPoint{5, 5}, 1);
    // An interval of 0 turns held off, even 100 seconds after the touch.
    b->heldInterval = 0;
    journal.clear();
    scene->touchBegan(KuPoint{5, 5}, 1);
    _globalTime = 200;
    scene->update(0.1f);
    EXPECT_EQ(events(), (Journal{"down 1"}));
}

TEST_F(ButtonTest, PushedIdReachesTheSceneAfterItsNextUpdate) {
    add(rect(0, 0, 10, 10), 7);
    // The extra reference keeps the scene alive across the switch back to no scene, so this test
    // can release it itself.
    KuRetain(scene);
    KuBaseScene::newScene(scene, nullptr);
    scene->touchBegan(KuPoint{5, 5}, 1);
    scene->touchEnded(KuPoint{5, 5}, 1);
    // The scene's pushedID hook runs at the touch itself; handle comes only from the update
    // dispatch.
    EXPECT_EQ(events(), (Journal{"down 7", "pushed 7", "pushedID 7"}));
    scene->updateDispatch(0.1f);
    scene->updateDispatch(0.1f);
    // After the dispatches, handle appears once and nothing else is added.
    EXPECT_EQ(events(), (Journal{"down 7", "pushed 7", "pushedID 7", "handle 7"}));
    KuBaseScene::newScene(nullptr, nullptr);
    KuRelease(scene);
    scene = nullptr;
    // TearDown needs a live, non-current scene to release, so a fresh one replaces the released
    // scene.
    scene = new ButtonScene;  // TearDown's
}

TEST_F(ButtonTest, OverlappingButtonsGoToTheFrontmostAndMoveToFrontChangesBoth) {
    // Both buttons push at touch-down and overlap around (7,7), so each row's single touch-began
    // shows which one the scene picks.
    RecordingButton* a = add(rect(0, 0, 10, 10), 1, false);
    RecordingButton* b = add(rect(5, 5, 15, 15), 2, false);
    struct Row {
        const char* what;
        std::function<void()> move;
        KuButton* takesTheTouch;
        KuButton* drawnLast;
    } rows[] = {
        {"as added", [] {}, a, b},
        {"b to the front", [&] { scene->moveButtonToFront(b); }, b, b},
        {"a to the front", [&] { scene->moveButtonToFront(a); }, a, a},
        {"a to the back", [&] { scene->moveButtonToBack(a); }, b, b},
    };
    for (const Row& r : rows) {
        r.move();
        journal.clear();
        scene->touchBegan(KuPoint{7, 7}, 1);
        // The touch goes to the first button in the list. Drawing order is checked separately
        // because, as added, the two differ: a takes the touch while b is drawn last.
        EXPECT_EQ(events(), (Journal{"pushed " + std::to_string(r.takesTheTouch->id),
                                     "pushedID " + std::to_string(r.takesTheTouch->id)}))
            << r.what;
        EXPECT_EQ(scene->buttons->begin()->object, r.takesTheTouch) << r.what;
        EXPECT_EQ(scene->renders->last()->object, r.drawnLast) << r.what;
        // Moving only reorders; neither list gains or loses an entry.
        EXPECT_EQ(scene->buttons->count(), 2);
        EXPECT_EQ(scene->renderCount(), 2);
    }
}

TEST_F(ButtonTest, HoverFollowsThePointerAndSkipsDisabledButtons) {
    RecordingButton* a = add(rect(0, 0, 10, 10), 1);
    RecordingButton* b = add(rect(20, 0, 30, 10), 2);
    // b is disabled, so pointing at it counts as pointing at nothing.
    b->disabled(true);
    struct Step {
        KuPoint p;
        Journal expected;
    } steps[] = {{{5, 5}, {"hover 1 on"}},
                 {{6, 6}, {"hover 1 on"}},
                 {{25, 5}, {"hover 1 on", "hover 1 off"}},
                 {{5, 5}, {"hover 1 on", "hover 1 off", "hover 1 on"}}};
    for (const Step& s : steps) {
        // Motion reports hover on when entering, nothing while staying inside, and off when
        // leaving, even when the new point is over a disabled button.
        scene->touchMotion(s.p, 0);
        EXPECT_EQ(events(), s.expected) << s.p.x;
    }
    EXPECT_TRUE(a->hovered);
    EXPECT_EQ(scene->hoverButton, a);
    // Changing the list drops the hover button first.
    scene->addButton(KuAutorelease(KuButton::newWithRect(rect(50, 50, 60, 60), scene, 3)), false);
    // Adding a button clears the hover before the list changes, which turns a's hover off.
    EXPECT_FALSE(a->hovered);
    EXPECT_EQ(scene->hoverButton, nullptr);
}

TEST_F(ButtonTest, HooksMayRemoveTheButtonTheyRunFor) {
    scene->removeOnPush = true;
    // The two buttons overlap. Button 1 was added first, so it takes the first touch and is pushed
    // and removed at touch-down.
    add(rect(0, 0, 10, 10), 1, false);
    add(rect(0, 0, 10, 10), 2, true);
    scene->touchBegan(KuPoint{5, 5}, 1);  // button 1 pushed at touch-down and removed
    EXPECT_EQ(scene->buttons->count(), 1);
    // The removed button must not linger as the down or capture button.
    EXPECT_EQ(scene->downButton, nullptr);
    EXPECT_EQ(scene->captureButton, nullptr);
    // This end finds no button holding the touch.
    scene->touchEnded(KuPoint{5, 5}, 1);
    scene->touchBegan(KuPoint{5, 5}, 1);
    scene->touchEnded(KuPoint{5, 5}, 1);  // button 2 pushed at release and removed
    // Button 2, now alone, is pushed at release and removed. The drawing empties too, so removal
    // from the hook also takes the drawing entry.
    EXPECT_EQ(scene->buttons->count(), 0);
    EXPECT_EQ(scene->renderCount(), 0);
}

// >>list operations

TEST_F(ButtonTest, ListOperationsById) {
    for (int id = 1; id <= 5; id++)
        add(rect(0, 0, 10, 10), id);
    EXPECT_EQ(scene->findButtonWithID(3)->id, 3);
    EXPECT_EQ(scene->findButtonWithID(9), nullptr);
    // The range bounds are inclusive: 2 and 3 are hidden and so disabled, while 4 is left alone.
    scene->hideButtonsWithID(2, 3, true);
    EXPECT_TRUE(scene->findButtonWithID(2)->isHidden());
    EXPECT_TRUE(scene->findButtonWithID(3)->isDisabled());
    EXPECT_FALSE(scene->findButtonWithID(4)->isHidden());
    scene->enableButtonWithID(3, true);
    EXPECT_FALSE(scene->findButtonWithID(3)->isDisabled());
    // Disabled buttons stay in the list and the drawing when the enabled ones go.
    scene->enableButtonsWithID(1, 1, false);
    // Removes 3, 4 and 5 from the list. renderCount stays 5, so this call leaves every drawing
    // entry in place.
    scene->removeAllEnabledButtons();
    EXPECT_EQ(scene->buttons->count(), 2);  // 1 (disabled) and 2 (hidden)
    EXPECT_EQ(scene->renderCount(), 5);
    scene->enableAllButtons();
    // enableAllButtons also enables the hidden button 2.
    EXPECT_FALSE(scene->findButtonWithID(2)->isDisabled());
    scene->disableAllButtons();
    EXPECT_TRUE(scene->findButtonWithID(1)->isDisabled());
    // The return value tells whether any button in the range was removed: 1 was, and the range 10
    // to 20 matches none.
    EXPECT_TRUE(scene->removeButtonsWithID(1, 1));
    EXPECT_FALSE(scene->removeButtonsWithID(10, 20));
    scene->removeButtonWithID(2);
    EXPECT_EQ(scene->buttons->count(), 0);
    // A null remove does nothing, and adding null returns null without touching the list.
    scene->removeButton(nullptr);
    EXPECT_EQ(scene->addButton(nullptr, true), nullptr);

    // Removing the button a touch is down on clears the touch.
    add(rect(0, 0, 10, 10), 8);
    scene->touchBegan(KuPoint{5, 5}, 1);
    scene->removeButtonWithID(8);
    EXPECT_EQ(scene->downButton, nullptr);
    // With the down button gone, the end returns false, as it does for a touch on nothing.
    EXPECT_FALSE(scene->touchEnded(KuPoint{5, 5}, 1));
    add(rect(0, 0, 10, 10), 9);
    scene->touchBegan(KuPoint{5, 5}, 1);
    scene->removeAllButtons();
    EXPECT_EQ(scene->downButton, nullptr);
    EXPECT_EQ(scene->buttons->count(), 0);
}

TEST_F(ButtonTest, TabFocusWalksEnabledTabIndexesAndWraps) {
    RecordingButton* one = add(rect(0, 0, 1, 1), 1);
    RecordingButton* two = add(rect(0, 0, 1, 1), 2);
    RecordingButton* three = add(rect(0, 0, 1, 1), 3);
    RecordingButton* untabbed = add(rect(0, 0, 1, 1), 4);
    one->tabIndex = 1;
    two->tabIndex = 2;
    three->tabIndex = 5;
    // Index 0 keeps a button out of the walk, and two is skipped while it is disabled.
    untabbed->tabIndex = 0;
    two->disabled(true);
    struct Row {
        const char* what;
        std::function<KuButton*()> select;
        KuButton* expected;
    } rows[] = {
        {"select 1", [&] { return scene->selectTabButton(1, false); }, one},
        {"next skips the disabled one", [&] { return scene->selectNextTabButton(0); }, three},
        {"next wraps to 1", [&] { return scene->selectNextTabButton(0); }, one},
        {"prev wraps to the largest", [&] { return scene->selectPrevTabButton(0); }, three},
        {"prev below 5", [&] { return scene->selectPrevTabButton(5); }, one},
        {"missing index without wrap", [&] { return scene->selectTabButton(3, false); }, nullptr},
        {"missing index with wrap", [&] { return scene->selectTabButton(3, true); }, three},
    };
    // The rows run in order, and each one starts from the previous selection. next(0) after
    // selecting 1 lands on 5, so 0 walks from the selected button. prev(5) starts at index 5 and
    // passes the disabled 2 to reach 1. Index 3 is on no button, so without wrap nothing is
    // chosen, and with wrap the walk lands on 5.
    for (const Row& r : rows) {
        KuButton* got = r.select();
        EXPECT_EQ(got, r.expected) << r.what;
        // A successful selection makes the button the scene's hover button and marks it hovered.
        if (r.expected) {
            EXPECT_EQ(scene->hoverButton, r.expected) << r.what;
            EXPECT_TRUE(r.expected->hovered) << r.what;
        }
    }
    scene->disableAllButtons();
    // With every button disabled, there is nothing to walk to in either direction.
    EXPECT_EQ(scene->selectNextTabButton(0), nullptr);
    EXPECT_EQ(scene->selectPrevTabButton(0), nullptr);
}

TEST_F(ButtonTest, ClosingTheSceneReleasesItsButtons) {
    RecordingButton* b = add(rect(0, 0, 10, 10), 1);
    // The test's own reference keeps b alive past closeScene so that its count can still be read.
    KuRetain(b);
    scene->touchBegan(KuPoint{5, 5}, 1);
    EXPECT_EQ(b->refCount, 5);  // ours, the list, the drawing, down, capture
    scene->closeScene();
    // closeScene drops the button list itself, not only its entries, and it also clears the down
    // button, leaving only the test's reference.
    EXPECT_EQ(scene->buttons, nullptr);
    EXPECT_EQ(scene->downButton, nullptr);
    EXPECT_EQ(b->refCount, 1);
    KuRelease(b);
}

}  // namespace
