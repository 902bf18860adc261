// The application base: defaults, forwarding to the current scene, and the bridges through which
// the lower layers reach the application.
#include "KuBaseApp.h"

#include <chrono>

#include "KuBaseScene.h"
#include "KuEventManager.h"
#include "KuGraphics.h"
#include "KuLog.h"
#include "KuUserPrefs.h"

// Holds the process's one application object and how the lower layers reach it. The constructor
// claims the global `app` when it is still empty, points the three adapters in Bridges at itself
// and installs them, together with an object clock that reads `_globalTime`. The destructor undoes
// those installs and then frees the adapters. Every input call is passed to `currentScene` and
// does nothing without one. Touch positions go through the scene's `translateTouchLocation` first,
// but wheel deltas are passed as they are.
KuBaseApp* app = nullptr;

// The lower layers know only small interfaces; these forward each question to the application.
struct KuBaseApp::Bridges {
    // Each override calls the owner's method of the same name, so `owner` must be set before the
    // struct is installed.
    struct Log : KuLogHooks {
        KuBaseApp* owner = nullptr;
        int appReceivesWarning(const char* m) override { return owner->appReceivesWarning(m); }
        int appReceivesError(const char* m) override { return owner->appReceivesError(m); }
        void appReceivesFatal(const char* m) override { owner->appReceivesFatal(m); }
        void fatalError(const char* m) override { owner->fatalError(m); }
        void quitNow() override { owner->quitNow(); }
        void setWindowFullscreen(bool on) override { owner->setWindowFullscreen(on); }
    } log;
    // Lets scenes ask about key and joystick state without knowing the application class.
    struct Scene : KuSceneAppQueries {
        KuBaseApp* owner = nullptr;
        bool isKeyDown(int key) override { return owner->isKeyDown(key); }
        KuPoint joystickPosition(int which) override { return owner->joystickPosition(which); }
    } scene;
    struct Graphics : KuGraphicsAppHooks {
        KuBaseApp* owner = nullptr;
        // The graphics layer's request to reset its frame delta restarts the application's frame
        // timer.
        void resetFrameDelta() override { owner->resetFrameTimer(); }
        void appRenderingFailure() override { owner->appRenderingFailure(); }
    } graphics;
};

namespace {
// The object layer's clock: the application's global time, narrowed to float.
float applicationClock() {
    return static_cast<float>(_globalTime);
}
}  // namespace

KuBaseApp::KuBaseApp() : bridges(new Bridges) {
    // Only the first application constructed becomes `app`; a later one does not replace it.
    if (!app) app = this;
    // Owners are set before any adapter is installed, so no hook can run with a null owner.
    bridges->log.owner = bridges->scene.owner = bridges->graphics.owner = this;
    KuSetLogHooks(&bridges->log);
    KuSetSceneAppQueries(&bridges->scene);
    KuGraphics::SetAppHooks(&bridges->graphics);
    KuSetObjectClock(applicationClock);
    // Frame timing starts from construction, so the first frame's delta is measured from this
    // point.
    lastFrameTime = ticksNow();
}

KuBaseApp::~KuBaseApp() {
    // The log and graphics hooks are cleared only if they are still this object's, so hooks
    // installed later by someone else survive. The scene queries and the clock are cleared
    // unconditionally.
    if (KuGetLogHooks() == &bridges->log) KuSetLogHooks(nullptr);
    KuSetSceneAppQueries(nullptr);
    if (KuGraphics::AppHooks() == &bridges->graphics) KuGraphics::SetAppHooks(nullptr);
    KuSetObjectClock(nullptr);
    // Drops the retain on the controller name.
    KuRelease(controllerName);
    controllerName = nullptr;
    if (app == this) app = nullptr;
    // Freed last, after every hook pointing into it has been removed.
    delete bridges;
}

// steady_clock nanoseconds, so the value never goes backwards.
uint64_t KuBaseApp::ticksNow() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

double KuBaseApp::ticksToSeconds(uint64_t ticks) const {
    // With numer = denom = 1, 1 500 000 000 ticks gives 1.5 s.
    return static_cast<double>(ticks) * timebaseNumer / (static_cast<double>(timebaseDenom) * 1e9);
}

bool KuBaseApp::initOnce() {
    // The pool is not popped here. The event manager is created only once, even if this runs
    // again.
    KuAutoreleasePool::pushPool();
    if (!eventManager) eventManager = new KuEventManager;
    return true;
}

void KuBaseApp::quitOnce() {
    // Both preference stores are written out before the subclass's termination hook runs.
    defaultPrefs->sync();
    privatePrefs->sync();
    appWillTerminate();
}

void KuBaseApp::setWindowTitle(KuString* title) {
    if (title) setWindowTitle(title->c_str());
}

void KuBaseApp::resetFrameTimer() {
    lastFrameTime = ticksNow();
}

double KuBaseApp::idleSeconds() {
    // Without a scene, only input can wake the application.
    return currentScene ? currentScene->idleSeconds() : kKuIdleForever;
}

void KuBaseApp::appWindowDidResize() {
    if (currentScene) currentScene->appWindowDidResize();
}

// >>input

void KuBaseApp::touchBegan(KuPoint p, int id) {
    if (currentScene) currentScene->touchBegan(currentScene->translateTouchLocation(p), id);
}

void KuBaseApp::touchMoved(KuPoint p, int id) {
    if (currentScene) currentScene->touchMoved(currentScene->translateTouchLocation(p), id);
}

void KuBaseApp::touchEnded(KuPoint p, int id) {
    if (currentScene) currentScene->touchEnded(currentScene->translateTouchLocation(p), id);
}

void KuBaseApp::touchCanceled(KuPoint p, int id) {
    if (currentScene) currentScene->touchCanceled(currentScene->translateTouchLocation(p), id);
}

void KuBaseApp::touchMotion(KuPoint p, int id) {
    if (currentScene) currentScene->touchMotion(currentScene->translateTouchLocation(p), id);
}

void KuBaseApp::touchWheel(KuPoint delta, int id) {
    // The wheel delta is not translated, unlike the touch positions.
    if (currentScene) currentScene->touchWheel(delta, id);
}

void KuBaseApp::keyScancode(int scancode, int key, const char* name) {
    if (currentScene) currentScene->keyScancode(scancode, key, name);
}

void KuBaseApp::keyPressed(int key, int modifiers) {
    if (currentScene) currentScene->keyPressed(key, modifiers);
}

void KuBaseApp::keyDown(int key, int modifiers) {
    if (currentScene) currentScene->keyDown(key, modifiers);
}

void KuBaseApp::keyUp(int key, int modifiers) {
    if (currentScene) currentScene->keyUp(key, modifiers);
}

void KuBaseApp::joystickMotion(KuPoint left, KuPoint right) {
    if (currentScene) currentScene->joystickMotion(left, right);
}

void KuBaseApp::joystickButton(int button, int down) {
    if (currentScene) currentScene->joystickButton(button, down);
}
