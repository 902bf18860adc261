// The event manager: render entries by order and pass, timed callbacks (ids, delays, pausing,
// callbacks added while calling), motors and emitters through the element operations it reads,
// and removing everything while elements reach back into it.
#include <algorithm>
#include <string>
#include <vector>

#include "KuEventManager.h"
#include "KuLog.h"
#include "TestSupport.h"

namespace {

// render() takes no arguments, so nodes log their draws through this pointer. SetUp sets it, and
// TearDown nulls it before the fixture's vector goes away.
std::vector<std::string>* drawLog = nullptr;

// Appends its name when drawn, so tests can compare draw order as strings.
class NamedNode : public KuRenderNode {
public:
    std::string name;
    explicit NamedNode(std::string n) : name(std::move(n)) {}
    void render() override {
        if (drawLog) drawLog->push_back(name);
    }
    // Returns an autoreleased node. The manager takes its own reference for each render entry, as
    // the retain counts in the second render test show.
    static NamedNode* make(const std::string& n) { return KuAutorelease(new NamedNode(n)); }
};

// Finishes after a given number of updates; counts the time it was given.
class CountingMotor : public KuMotor {
public:
    int updatesLeft;
    float timeSeen = 0;
    explicit CountingMotor(int updates) : updatesLeft(updates) {}
    // Returns true once finished. A paused motor returns false without counting the time, so
    // CountingMotor(2) finishes on its second unpaused update.
    bool update(float dt) override {
        if (pauseCount > 0) return false;
        timeSeen += dt;
        return --updatesLeft <= 0;
    }
};

class CountingEmitter : public KuParticleEmitter {
public:
    int updatesLeft;
    explicit CountingEmitter(int updates) : updatesLeft(updates) {}
    // Finishes when its count runs out and does no particle work; rendering logs "emitter".
    bool updateParticle(float) override { return --updatesLeft <= 0; }
    void render() override {
        if (drawLog) drawLog->push_back("emitter");
    }
};

class EventManagerTest : public KuPoolTest {
protected:
    KuEventManager* manager = nullptr;
    std::vector<std::string> drawn;
    void SetUp() override {
        KuPoolTest::SetUp();
        manager = new KuEventManager;
        // The manager is also installed as the global eventManager, which the Remover and
        // ReachingNode elements call into.
        eventManager = manager;
        drawLog = &drawn;
    }
    void TearDown() override {
        // Both globals are cleared before the manager's release, so neither one points at freed
        // state afterwards.
        drawLog = nullptr;
        eventManager = nullptr;
        KuRelease(manager);
        KuPoolTest::TearDown();
    }
    // The pool later drops the test's reference, leaving the manager's reference as the one that
    // keeps the object.
    template <typename T>
    T* owned(T* object) {  // handed to the manager, which keeps its own reference
        return KuAutorelease(object);
    }
};

TEST_F(EventManagerTest, RenderEntriesDrawByOrderThenAddingOrderAndByPass) {
    manager->_addRenderOrderPass(NamedNode::make("5a"), 5, 1);
    manager->_addRenderOrderPass(NamedNode::make("1"), 1, 1);
    // Orders sort ascending, and equal orders keep their adding order, so 5a draws before 5b.
    manager->_addRenderOrderPass(NamedNode::make("5b"), 5, 0);  // pass 0 means 1
    manager->_addRenderOrderPass(NamedNode::make("3"), 3, 1);
    manager->_addRenderOrderPass(NamedNode::make("2-pass2"), 2, 2);
    manager->_addRenderOrderPass(NamedNode::make("-7-pass3"), -7, 3);

    // render() draws pass 1 only. renderPass(n) draws only the entries of pass n, and a negative
    // order is accepted.
    manager->render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"1", "3", "5a", "5b"}));
    drawn.clear();
    manager->renderPass(2);
    EXPECT_EQ(drawn, (std::vector<std::string>{"2-pass2"}));
    drawn.clear();
    manager->renderPass(3);
    EXPECT_EQ(drawn, (std::vector<std::string>{"-7-pass3"}));
}

TEST_F(EventManagerTest, RenderEntriesRetainChangePassAndRemoveTheFirstOfANode) {
    NamedNode* twice = NamedNode::make("twice");
    int before = twice->refCount;
    manager->_addRenderOrderPass(twice, 1, 1);
    manager->_addRenderOrderPass(twice, 2, 1);
    // Each entry retains the node once, so two entries add two references.
    EXPECT_EQ(twice->refCount, before + 2);
    manager->setRenderPass(twice, 2);  // the first entry only
    manager->render();
    // The order-1 entry moved to pass 2, so pass 1 now holds only the order-2 entry, which draws
    // once.
    EXPECT_EQ(drawn, (std::vector<std::string>{"twice"}));
    // Takes one entry per call, leaving the order-2 entry.
    manager->_removeRender(twice);
    EXPECT_EQ(manager->renders->count(), 1);
    EXPECT_EQ(manager->renders->begin()->object->order, 2) << "the first entry of the node goes";

    std::vector<std::string> warnings;
    {
        KuLogCapture quiet;
        // A null node is refused with a warning and nothing is added. KuLogCapture collects
        // warnings only while it is in scope.
        EXPECT_EQ(manager->_addRenderOrderPass(nullptr, 1, 1), nullptr);
        warnings = quiet.warnings();
    }
    EXPECT_EQ(manager->renders->count(), 1);
    EXPECT_EQ(warnings, std::vector<std::string>{"KuEventManager::addRenderPassOrderPass() render is NULL"});
}

TEST_F(EventManagerTest, CallbacksFireInTheUpdateWhereTheirDelayRunsOut) {
    std::vector<std::string> fired;
    struct Row {
        const char* name;
        float delay;
        int firesInUpdate;  // 1-based, with updates of 0.25 s
    } rows[] = {
        {"now", 0.0f, 1}, {"0.25", 0.25f, 1}, {"0.3", 0.3f, 2},
        {"0.5", 0.5f, 2}, {"1.0", 1.0f, 4},   {"1.1", 1.1f, 5},
    };
    // A callback fires in the update where the summed time reaches its delay. 0 and 0.25 fire in
    // the first update (0.25 total), and 0.3 and 0.5 in the second (0.5). 1.0 fires in the fourth
    // and 1.1 in the fifth (1.25), and the sixth fires nothing.
    for (const Row& r : rows)
        manager->addCallback(r.delay, [&fired, &r] { fired.push_back(r.name); });
    std::vector<std::vector<std::string>> perUpdate;
    for (int i = 0; i < 6; i++) {
        fired.clear();
        manager->update(0.25f);
        perUpdate.push_back(fired);
    }
    for (const Row& r : rows) {
        for (int u = 0; u < 6; u++) {
            bool firedHere =
                std::find(perUpdate[u].begin(), perUpdate[u].end(), r.name) != perUpdate[u].end();
            EXPECT_EQ(firedHere, u + 1 == r.firesInUpdate) << r.name << " in update " << u + 1;
        }
    }
    // Fired callbacks leave the list.
    EXPECT_EQ(manager->callbacks->count(), 0);
}

TEST_F(EventManagerTest, CallbackIdsCountFromOneAndRemoveByIdOrObject) {
    // Ids come from the shared counter staticCallbackGUID, so they are checked relative to its
    // value before the test.
    uint64_t first = staticCallbackGUID;
    uint64_t a = manager->addCallback(1, [] {});
    // A GUID of 0 draws from the counter like addCallback does, while a nonzero GUID is returned
    // as given.
    uint64_t b = manager->addCallbackWithGUID(0, 1, [] {});
    EXPECT_EQ(a, first + 1);
    EXPECT_EQ(b, first + 2);
    EXPECT_EQ(manager->addCallbackWithGUID(777, 1, [] {}), 777u);
    KuString* owner = KuString::stringWithString("owner");
    uint64_t byObject = manager->addCallbackWithObject(owner, 1, [] {});
    manager->addCallbackWithObject(owner, 2, [] {});
    // With an object, the id is the object's address, so both owner callbacks share one id and
    // removeCallbacksForObject takes both. The count goes from 5 to 3, and removing a and 777 then
    // leaves b.
    EXPECT_EQ(byObject, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner)));
    EXPECT_EQ(manager->callbacks->count(), 5);

    manager->removeCallbacksForObject(owner);
    EXPECT_EQ(manager->callbacks->count(), 3);
    manager->removeCallbackWithGUID(a);
    manager->removeCallbackWithGUID(777);
    ASSERT_EQ(manager->callbacks->count(), 1);
    EXPECT_EQ(manager->callbacks->begin()->object->callbackID, b);
}

TEST_F(EventManagerTest, PausedCallbacksNeitherCountDownNorFire) {
    int calls = 0;
    manager->addCallback(0.75f, [&calls] { calls++; });
    manager->update(0.25f);
    manager->pauseAllCallbacks();
    // Pauses nest, so two pauses need two resumes.
    manager->pauseAllCallbacks();
    // 0.25 of the 0.75 had passed before the pause. Paused updates count nothing, so 0.5 remains
    // once fully resumed.
    manager->update(10);
    EXPECT_EQ(calls, 0);
    manager->resumeAllCallbacks();
    manager->update(10);
    EXPECT_EQ(calls, 0) << "still paused once";
    manager->resumeAllCallbacks();
    manager->resumeAllCallbacks();  // never below zero
    EXPECT_EQ(manager->callbacks->begin()->object->pauseCount, 0);
    manager->update(0.25f);
    EXPECT_EQ(calls, 0) << "0.5 s were left";
    manager->update(0.25f);
    EXPECT_EQ(calls, 1);
}

TEST_F(EventManagerTest, ACallbackAddedWhileCallingIsSeenInTheSameUpdateWithItsFullDelay) {
    std::vector<std::string> fired;
    manager->addCallback(0, [&] {
        fired.push_back("first");
        manager->addCallback(0, [&] { fired.push_back("added, delay 0"); });
        manager->addCallback(0.1f, [&] { fired.push_back("added, delay 0.1"); });
    });
    // The callback added with delay 0 fires in the same update. The one with 0.1 does not draw on
    // this update's 0.5 and waits for the next 0.1.
    manager->update(0.5f);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "added, delay 0"}));
    manager->update(0.1f);
    EXPECT_EQ(fired.back(), "added, delay 0.1");
}

TEST_F(EventManagerTest, ACallbackMayRemoveAnotherDueOne) {
    std::vector<std::string> fired;
    uint64_t second = 0;
    manager->addCallback(0, [&] {
        fired.push_back("first");
        // second is assigned before the update runs, and removing a due callback during the update
        // stops its call.
        manager->removeCallbackWithGUID(second);
    });
    second = manager->addCallback(0, [&] { fired.push_back("second"); });
    manager->update(0.1f);
    EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
}

TEST_F(EventManagerTest, IdleSecondsLastUntilTheFirstCallbackIsDueAndNoneWhileAnythingMoves) {
    EXPECT_EQ(manager->idleSeconds(), kKuIdleForever) << "nothing at all";
    uint64_t later = manager->addCallback(2.5f, [] {});
    manager->addCallback(0.75f, [] {});
    manager->pauseAllCallbacks();
    EXPECT_EQ(manager->idleSeconds(), kKuIdleForever) << "paused callbacks wait for whoever resumes them";
    manager->resumeAllCallbacks();
    // idleSeconds is the time left on the soonest running callback. It is 0.75 here, then 0.25
    // after 0.5 more, then 1.5 = 2.5 − 1.0 once the first has fired.
    EXPECT_FLOAT_EQ(manager->idleSeconds(), 0.75);
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(manager->idleSeconds(), 0.25) << "counted down with the updates";
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(manager->idleSeconds(), 1.5) << "the first fired; the other is next";
    manager->removeCallbackWithGUID(later);

    CountingMotor* motor = owned(new CountingMotor(2));
    manager->addMotor(motor);
    // Any motor makes idle 0. CountingMotor(2) leaves after two updates, and idle goes back to
    // forever.
    EXPECT_EQ(manager->idleSeconds(), 0) << "a motor moves something every frame";
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(manager->idleSeconds(), kKuIdleForever) << "the finished motor is gone";

    manager->addEmitter(owned(new CountingEmitter(1)), false);
    // The same holds for an emitter until CountingEmitter(1) finishes in one update.
    EXPECT_EQ(manager->idleSeconds(), 0) << "an emitter moves its particles every frame";
    manager->update(0.1f);
    EXPECT_EQ(manager->idleSeconds(), kKuIdleForever);
}

TEST_F(EventManagerTest, MotorsRunUntilFinishedAndMayRemoveEachOther) {
    CountingMotor* quick = owned(new CountingMotor(1));
    CountingMotor* slow = owned(new CountingMotor(3));
    manager->addMotor(quick);
    manager->addMotor(slow);
    manager->addMotor(nullptr);
    manager->update(0.1f);
    // The null motor was not added, so after the first update only slow remains.
    EXPECT_EQ(manager->motors->count(), 1);
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(manager->motors->count(), 0);
    // Three updates of 0.1 are summed in float, hence the tolerance.
    EXPECT_NEAR(slow->timeSeen, 0.3f, 1e-6);

    // A motor whose update removes the one after it: the removed one is not updated.
    class Remover : public KuMotor {
    public:
        KuMotor* victim = nullptr;
        // Returns false so the remover itself stays, and it removes its victim on each update.
        bool update(float) override {
            eventManager->removeMotor(victim);
            return false;
        }
    };
    Remover* remover = owned(new Remover);
    CountingMotor* victim = owned(new CountingMotor(100));
    remover->victim = victim;
    manager->addMotor(remover);
    manager->addMotor(victim);
    // The victim was added after the remover, so it is removed before its update would run, and
    // the remover is the one motor left.
    manager->update(0.1f);
    EXPECT_EQ(victim->timeSeen, 0) << "removed before its turn";
    EXPECT_EQ(manager->motors->count(), 1);
}

TEST_F(EventManagerTest, MotorQueriesRemovalsAndPausing) {
    KuRenderNode* a = KuRenderNode::renderNode();
    KuRenderNode* b = KuRenderNode::renderNode();
    struct MotorRow {
        KuRenderNode* target;
        int property, id;
        bool unpausable;
    } rows[] = {{a, 1, 10, false}, {a, 3, 11, false}, {b, 1, 10, true}, {b, 5, 12, false}};
    std::vector<KuMotor*> made;
    // Empties the motor list and rebuilds four motors. Motors on a and b share id 10, and b's
    // id-10 motor is unpausable.
    auto reset = [&] {
        manager->removeAllMotors();
        made.clear();
        for (const MotorRow& s : rows) {
            KuMotor* m = owned(new KuMotor);
            m->setTarget(s.target);
            m->property = s.property;
            m->motorID = s.id;
            m->unpausable = s.unpausable;
            manager->addMotor(m);
            made.push_back(m);
        }
    };
    reset();
    EXPECT_EQ(manager->firstMotorUsingObject(b), made[2]);
    EXPECT_EQ(manager->firstMotorWithID(12), made[3]);
    EXPECT_EQ(manager->firstMotorWithID(99), nullptr);
    // Returns the number removed, here both id-10 motors.
    EXPECT_EQ(manager->removeMotorsWithID(10), 2);
    EXPECT_EQ(manager->motors->count(), 2);

    reset();
    // Matches both object and property, so only a's property-3 motor goes. Then both of b's motors
    // go, leaving made[0].
    manager->removeAllMotorsUsingObjectAndProperty(a, 3);
    EXPECT_EQ(manager->motors->count(), 3);
    manager->removeAllMotorsUsingObject(b);
    ASSERT_EQ(manager->motors->count(), 1);
    EXPECT_EQ(manager->motors->begin()->object, made[0]);

    reset();
    // Pausing skips unpausable motors, so made[2] stays at 0. It is therefore the one
    // removeAllUnPausedMotors takes, which makes made[3] b's first motor.
    manager->pauseAllMotors();
    EXPECT_EQ(made[0]->pauseCount, 1);
    EXPECT_EQ(made[2]->pauseCount, 0) << "unpausable";
    manager->removeAllUnPausedMotors();
    ASSERT_EQ(manager->motors->count(), 3);
    EXPECT_EQ(manager->firstMotorUsingObject(b), made[3]);
    manager->resumeAllMotors();
    // The second resume finds the count already at 0 and leaves it there.
    manager->resumeAllMotors();
    EXPECT_EQ(made[0]->pauseCount, 0);
}

TEST_F(EventManagerTest, EmittersGetRenderEntriesAndLoseThemWhenDone) {
    CountingEmitter* plain = owned(new CountingEmitter(2));
    CountingEmitter* drawnOne = owned(new CountingEmitter(2));
    CountingEmitter* timed = owned(new CountingEmitter(1));
    // Passing false gives plain no render entry. The other two get one entry each, with orders 1
    // and 10000.
    manager->addEmitter(plain, false);
    manager->addEmitter(drawnOne, true);
    manager->addEmitterWithLifetime(timed, 4.5f);
    EXPECT_EQ(timed->lifetime, 4.5f);
    ASSERT_EQ(manager->renders->count(), 2);
    EXPECT_EQ(manager->renders->begin()->object->order, 1);
    EXPECT_EQ(manager->renders->last()->object->order, 10000);

    manager->update(0.1f);  // the timed one finishes
    // The finished timed emitter leaves both lists. The other two finish on their second update
    // and take their entry with them.
    EXPECT_EQ(manager->emitters->count(), 2);
    EXPECT_EQ(manager->renders->count(), 1);
    manager->update(0.1f);
    EXPECT_EQ(manager->emitters->count(), 0);
    EXPECT_EQ(manager->renders->count(), 0);

    CountingEmitter* toggled = owned(new CountingEmitter(9));
    manager->addEmitter(toggled, false);
    manager->setEmitterRender(toggled, true);
    // Turning rendering on twice still leaves a single entry.
    manager->setEmitterRender(toggled, true);
    EXPECT_EQ(manager->renders->count(), 1);
    manager->pauseEverything();
    EXPECT_EQ(toggled->pauseCount, 1);
    // The paused emitter survives. Once unpaused, it is removed together with its render entry.
    manager->removeAllUnPausedEmitters();
    EXPECT_EQ(manager->emitters->count(), 1);
    manager->unpauseEverything();
    manager->removeAllUnPausedEmitters();
    EXPECT_EQ(manager->emitters->count(), 0);
    EXPECT_EQ(manager->renders->count(), 0);
}

TEST_F(EventManagerTest, RemoveEverythingEmptiesAllListsWhileElementsReachBack) {
    // A node whose destruction asks the manager to remove things, as real nodes do.
    class ReachingNode : public KuRenderNode {
    public:
        // Runs inside removeEverything once the last reference goes, and calls back into the lists
        // that are being emptied.
        ~ReachingNode() override {
            eventManager->removeAllMotorsUsingObject(this);
            eventManager->removeCallbacksForObject(this);
            eventManager->_removeRender(this);
        }
    };
    ReachingNode* node = new ReachingNode;
    KuMotor* motor = new KuMotor;
    motor->setTarget(node);  // the motor holds the last reference once the test lets go
    manager->addMotor(motor);
    // The manager now holds the motor's only reference.
    KuRelease(motor);
    manager->_addRenderOrderPass(node, 1, 1);
    manager->addCallbackWithObject(node, 5, [] {});
    manager->addEmitter(owned(new CountingEmitter(5)), true);
    // The node lives on through the motor and its render entry, so its destructor runs inside
    // removeEverything.
    KuRelease(node);

    manager->removeEverything();
    // The removingEverything flag is clear again once the call returns.
    EXPECT_FALSE(removingEverything);
    EXPECT_EQ(manager->motors->count(), 0);
    EXPECT_EQ(manager->callbacks->count(), 0);
    EXPECT_EQ(manager->renders->count(), 0);
    EXPECT_EQ(manager->emitters->count(), 0);
}

TEST_F(EventManagerTest, RemoveEverythingWithObjectTakesItsMotorsCallbacksAndFirstEntry) {
    KuRenderNode* node = KuRenderNode::renderNode();
    KuRenderNode* other = KuRenderNode::renderNode();
    for (KuRenderNode* target : {node, other}) {
        KuMotor* m = owned(new KuMotor);
        m->setTarget(target);
        manager->addMotor(m);
        manager->addCallbackWithObject(target, 1, [] {});
        manager->_addRenderOrderPass(target, 1, 1);
    }
    // Gives node a second render entry, at order 2.
    manager->_addRenderOrderPass(node, 2, 1);
    manager->removeEverythingWithObject(node);
    // node's motor and callback go, while other's remain.
    EXPECT_EQ(manager->motors->count(), 1);
    EXPECT_EQ(manager->callbacks->count(), 1);
    ASSERT_EQ(manager->renders->count(), 2);
    EXPECT_EQ(manager->renders->last()->object->node, node) << "only the first entry goes";
}

}  // namespace
