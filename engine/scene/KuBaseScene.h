// Scenes: the root render node of what is on screen, the scene switch (newScene), the stack of
// suspended scenes, the default input entry points and the empty hooks concrete scenes override.
// The scene keeps its buttons in a list, front to back, and routes touches to them.
#pragma once

#include <cstdint>
#include <functional>

#include "KuArray.h"
#include "KuRenderNode.h"

class KuButton;
class KuBaseScene;

// What a scene asks of the application (which lives in a higher layer and installs itself).
class KuSceneAppQueries {
public:
    virtual ~KuSceneAppQueries() = default;
    virtual bool isKeyDown(int) { return false; }
    virtual KuPoint joystickPosition(int) { return KuPoint{0, 0}; }
};
void KuSetSceneAppQueries(KuSceneAppQueries* queries);  // null: every query answers false / (0, 0)

// One suspended scene and the object to reopen it with.
class PushedScene : public KuObject {
public:
    KuBaseScene* scene = nullptr;              // retained
    KuObject* object = nullptr;                // retained, may be null
    PushedScene(KuBaseScene* s, KuObject* o);  // owned (count 1)
    ~PushedScene() override;
    const char* typeStr() const override { return "PushedScene"; }
};

// A (priority, scene) record for getTopScene.
class KuPriorityScene : public KuObject {
public:
    int priority = 0;
    KuBaseScene* scene = nullptr;            // retained
    KuPriorityScene(int p, KuBaseScene* s);  // owned (count 1)
    ~KuPriorityScene() override;
    const char* typeStr() const override { return "KuPriorityScene"; }
};

class KuBaseScene : public KuRenderNode {
public:
    KuList<KuButton*>* buttons = nullptr;  // owned, created on first add; front (tested first) to back
    KuButton* downButton = nullptr;        // retained: the button the current touch went down on
    KuButton* hoverButton = nullptr;       // retained: the button under the pointer
    KuButton* captureButton = nullptr;     // retained: the button that captured the current touch
    float heldTime = 0;  // _globalTime at which the down button's held event fires; 0: none due
    bool touchDefault = false;
    int32_t pendingButtonID = 0;  // stored by onButtonPushedID, delivered after the next update

    KuBaseScene();  // owned (count 1)
    ~KuBaseScene() override;
    const char* typeStr() const override { return "KuBaseScene"; }

    // >>scene switching
    // Makes scene current (currentScene takes over the caller's reference) and returns it: the
    // current scene is closed, released and the autorelease pool drained first; obj survives to
    // the next drain and is handed to the new scene's openSceneWithObject. Passing the current
    // scene closes and reopens it (no reference is handed over then).
    static KuBaseScene* newScene(KuBaseScene* scene, KuObject* obj);
    // Suspends the current scene (its newSceneObject(), when not null) and switches to scene.
    static KuBaseScene* pushScene(KuBaseScene* scene, KuObject* obj);
    static void pushSceneClass(KuBaseScene* scene, KuObject* obj);  // null scene: nothing
    // Reopens the top suspended scene with obj, or with its own object when obj is null. Nothing
    // with an empty stack.
    static void popScene(KuObject* obj);
    // Highest priority, later records winning ties; null for a null or empty array.
    static KuBaseScene* getTopScene(KuArray<KuPriorityScene*>* scenes);
    static KuPriorityScene* getTopPriorityScene(KuArray<KuPriorityScene*>* scenes);

    // >>per frame
    void updateDispatch(float dt);   // update, then a pending pushed-button id when current
    void update(float dt) override;  // held-button check, then the event manager
    // A window point (y down) as a screen point (y up).
    virtual KuPoint translateTouchLocation(KuPoint p);
    // How long after its last update the scene can go without another when no input comes: 0
    // while something moves on its own (a motor, an emitter, a pushed button waiting), the time
    // until the next callback is due, or kKuIdleForever when only input can change it. The main
    // loop sleeps that long.
    virtual double idleSeconds();

    // >>buttons. Null buttons are ignored; every change of the list first drops the hover button.
    KuButton* addButton(KuButton* button, bool render);  // appended and retained; with render also drawn
    void removeButton(KuButton* button);  // from the list and the drawing, with any down/hover/capture state
    void removeButtonWithID(int id);
    bool removeButtonsWithID(int first, int last);  // ids first … last; whether any went
    void removeAllButtons();
    void removeAllEnabledButtons();            // from the list only; they are still drawn
    void moveButtonToFront(KuButton* button);  // tested first, drawn last
    void moveButtonToBack(KuButton* button);   // tested last, drawn first
    void hideButtonWithID(int id, bool hide);
    void hideButtonsWithID(int first, int last, bool hide);
    void enableButtonWithID(int id, bool enable);
    void enableButtonsWithID(int first, int last, bool enable);
    void disableAllButtons();
    void enableAllButtons();
    KuButton* findButtonWithID(int id);  // borrowed; the first in list order
    // Keyboard focus by tab index, shown as hover. Each returns the selected button or null.
    KuButton* selectTabButton(int index, bool wrap);
    KuButton* selectNextTabButton(int index);  // 0: from the hover button's tab index
    KuButton* selectPrevTabButton(int index);
    void invalidateDownButton();  // hover, capture and down state dropped with their hooks
    void releaseHoverButton();

    // >>hooks
    virtual KuBaseScene* newSceneObject() { return nullptr; }  // owned; a new, unopened scene
    virtual void openSceneWithObject(KuObject*) {}
    virtual void openSceneWithResumeState(KuObject*) {}
    // Releases the buttons and children and empties the event manager. Overrides call it last.
    virtual void closeScene();
    virtual bool isAppQuitOK() { return true; }
    virtual void appWillTerminate() {}
    virtual void appWillEnterBackground() {}
    virtual void appLowMemory() {}
    virtual void appWindowDidResize() {}
    virtual bool showWithCompletionBlock(std::function<void()> block);  // calls it at once
    virtual bool hideWithCompletionBlock(std::function<void()> block);  // calls it at once
    // Button routing: true when a button took the touch, else touchDefault.
    virtual bool touchBegan(KuPoint p, int id);
    virtual bool touchMoved(KuPoint p, int id);
    virtual bool touchEnded(KuPoint p, int id);
    virtual bool touchCanceled(KuPoint p, int id);  // drops the down state; false
    virtual bool touchMotion(KuPoint p, int id);    // hover
    virtual bool touchWheel(KuPoint, int) { return false; }
    virtual void keyScancode(int, int, const char*) {}
    virtual bool keyPressed(int, int) { return false; }
    virtual bool keyDown(int, int) { return false; }
    virtual bool keyUp(int, int) { return false; }
    virtual bool isKeyDown(int key);  // the application's answer
    virtual void joystickMotion(KuPoint, KuPoint) {}
    virtual void joystickButton(int, int) {}
    virtual KuPoint joystickPosition(int which);  // the application's answer
    virtual void handleButtonPushedID(int) {}
    virtual void onButtonDown(KuButton*) {}
    virtual void onButtonUp(KuButton*) {}
    virtual void onButtonHeld(KuButton*) {}
    virtual void onButtonPushed(KuButton*) {}
    virtual void onButtonDownID(int) {}
    virtual void onButtonUpID(int) {}
    virtual void onButtonHeldID(int) {}
    virtual void onButtonPushedID(int id) { pendingButtonID = id; }
    virtual void threadEnded(int) {}
    virtual void onGameServiceLogin(bool) {}

private:
    void dropButtonState();  // releases down, hover and capture without calling their hooks
    void armHeldTime(KuButton* button);
};

extern KuBaseScene* currentScene;                // owns one reference
extern KuArray<PushedScene*>* pushedSceneStack;  // created on first push; last element on top

// Scene time, advanced by a concrete scene's update when it wants it.
extern double _gameTime;
extern float _frameTime;
// The application clock: seconds accumulated by the application's frame step.
extern double _globalTime;
