// The SDL application.
//
// Sections: >>start-up  >>main loop  >>event dispatch  >>frame step  >>canvas  >>window
//           >>input state  >>shutdown
#include "KuSDLApp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "KuArray.h"
#include "KuBaseScene.h"
#include "KuEventManager.h"
#include "KuFile.h"
#include "KuGraphics.h"
#include "KuImGui.h"
#include "KuLayout.h"
#include "KuLog.h"
#include "KuRenderNode.h"
#include "KuUserPrefs.h"

// Passed to SDL_GetPrefPath in initOnce as the organisation and application names, which choose
// the per-user folder that holds the identity store.
const char* const kKuIdentityOrganisation = "com.mossbank.tansy";
const char* const kKuIdentityFolder = "MOSSBANK-ROOMEDIT-DEVICEID";

namespace {

constexpr uint32_t kSDLInitFlags = 0x7231;  // timer, audio, video, joystick, haptic, controller, events
// Added to the ids of mouse events that SDL makes from touch. Handlers can then tell a touch (33,
// 34, 36) from a real mouse (1, 2, 4).
constexpr int kTouchMouseOffset = 32;
// Joystick or controller button n reaches joystickButton as this base plus n. For example,
// SDL_CONTROLLER_BUTTON_X (2) arrives as 0x4002, which matches kControllerButtonX.
constexpr int kJoystickButtonBase = 0x4000;
// These ids are sent to joystickButton when a trigger axis reaches or leaves full travel, and
// joystickPosition accepts them as well.
constexpr int kLeftTriggerButton = 0x4011;
constexpr int kRightTriggerButton = 0x4010;
// These pseudo key codes let isKeyDown test left-or-right Control and left-or-right Shift.
constexpr int kEitherControl = 192;
constexpr int kEitherShift = 0x2003;
constexpr int kControllerButtonX = 0x4002;
// Default for the saved-position preference. If createCanvas reads back exactly this point, it
// centres the window.
constexpr float kNoPosition = -1234567;
// Frames drawn after the last event before the UI counts as settled: a click shows its effect in
// the next frame, and a window that appears or resizes takes a few more to lay itself out.
constexpr int kSettleFrames = 6;
// The longest single wait of an idle loop (seconds).
constexpr double kMaxIdleWait = 0.5;
// The longest time step an update gets: a longer pause does not make the simulation jump.
constexpr double kMaxTimeStep = 0.25;

// The application cursor made by setCursor, owned here. It is freed when replaced or in the SDL
// shutdown step, and the UI glue shows it whenever the UI does not want the mouse.
SDL_Cursor* lastCursor = nullptr;
// Stays -1 until setCursor is first called; 0 means the pointer is hidden.
int lastCursorID = -1;
// uiSettingsFile copies the name once and it is never freed, because the UI's IniFilename points
// at it.
char* uiLayoutFile = nullptr;  // the UI's settings file name; lives for the program

KuGraphicsRenderer* sharedRenderer() {
    return KuGraphics::SharedObject()->renderer;
}

}  // namespace

// >>start-up

KuSDLApp::~KuSDLApp() = default;

// Runs both init stages, then the event and frame loop until a quit is requested. Returns 1 if
// either init stage fails and 0 after a normal quit.
int KuSDLApp::initMain(int argc, char** argv) {
    KuAutoreleasePool::initThreadPool();
    KuEnableLogfile(true);
    KuSetCompanyAndProjectName(KuString::stringWithString("Mossbank"), KuString::stringWithString("Tansy"));
    KuBuildVersion(2, 0, 0);
    // The start-up time is synced at once rather than only at shutdown.
    defaultPrefs->setInt("booted", static_cast<int>(std::time(nullptr)));
    defaultPrefs->sync();
    KuAddDefaultResourcePath();

    // initOnce must come before initWithOptions, because it starts SDL and sets the device
    // identifier.
    if (!initOnce()) return 1;

    KuDictionary* options = nullptr;
    // Arguments from argv[1] onward go into an "args" array in the options dictionary. Null or
    // empty entries become the empty string so the indices stay aligned. With no arguments,
    // options stays null.
    if (argc >= 2 && argv) {
        KuArray<KuString*>* args = KuArray<KuString*>::array();
        for (int i = 1; i < argc; i++)
            args->addObject(argv[i] && *argv[i] ? KuString::stringWithString(argv[i]) : KUSTR_EMPTY);
        options = KuDictionary::dictionary();
        options->addKeyObject("args", args);
    }
    if (!initWithOptions(options)) return 1;

    textScreenScaling = defaultPrefs->getFloat("textScreenScaling", 1.0f);
    frameDelay = defaultPrefs->getInt("frameDelay", 10);
    continuousRedraw = defaultPrefs->getBool("continuousRedraw", false);
    // Text-editing events stay off until startTextInput turns them on.
    SDL_EventState(SDL_TEXTEDITING, SDL_DISABLE);
    windowHasFocus = true;
    quitRequested = false;

    // >>main loop
    // Every pending event is handled before the next frame step. When nothing on screen can change,
    // the loop waits for the next event (or the time something is due) instead of drawing the same
    // frame again.
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            handleEvent(event);
        // No waiting while redrawing continuously or while a quit is pending, so the quit is acted
        // on in this pass.
        double wait = continuousRedraw || quitRequested ? 0 : idleWait();
        if (wait > 0) {
            // The timeout is rounded up to whole milliseconds: a wait of 0.0123 s sleeps at most
            // 13 ms. An arriving event ends the sleep early and is handled.
            if (SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(wait * 1000)))) handleEvent(event);
            continue;  // what is due is asked afresh after every wait
        }
        KuGraphicsRenderer* renderer = sharedRenderer();
        // With a renderer, updateFrame runs through runSyncedToDisplay. Without one, the frame
        // step runs directly.
        if (renderer)
            renderer->runSyncedToDisplay([this] { updateFrame(); });
        else
            updateFrame();
        // The quit is checked only after a frame, so the frame in progress always completes before
        // quitOnce tears things down.
        if (quitRequested) {
            quitOnce();
            return 0;
        }
    }
}

bool KuSDLApp::initOnce() {
    // On failure the error is logged and false is returned, which initMain turns into exit status
    // 1.
    if (SDL_Init(kSDLInitFlags) != 0) {
        KuError("Unable to init SDL: %s", SDL_GetError());
        return false;
    }
    SDL_version linked;
    SDL_GetVersion(&linked);
    KuLog("SDL version %d.%d.%d", linked.major, linked.minor, linked.patch);
    KuRelease(controllerName);
    controllerName = nullptr;
    initController();

    // The installation's identifier lives in its own enciphered store beside the user's folders.
    char* folder = SDL_GetPrefPath(kKuIdentityOrganisation, kKuIdentityFolder);
    // If SDL gives no preference path, no device identifier is set and start-up still continues.
    if (folder) {
        KuString* path = KuString::stringWithFormat("%s/db.sqlite", folder);
        SDL_free(folder);
        KuUserPrefs* store = new KuUserPrefs(path, true);
        store->setKey(reinterpret_cast<const unsigned char*>(2));
        KuString* seed = store->getString("seed");
        // On first run a random identifier is made and synced at once, so later runs read back the
        // same seed.
        if (!seed) {
            seed = KuString::stringWithRandomIdentifier(1, 20);
            store->setString("seed", seed);
            store->sync();
        }
        KuDeviceIdentifier(seed);
        KuLog("guid: %@", seed);
        KuRelease(store);
    }
    return KuBaseApp::initOnce();
}

void KuSDLApp::initController() {
    // At most one of each is open: a new walk (a device was added) starts from nothing.
    if (controller) SDL_GameControllerClose(controller);
    if (joystick) SDL_JoystickClose(joystick);
    controller = nullptr;
    joystick = nullptr;
    KuRelease(controllerName);
    controllerName = nullptr;
    // Picks the first game controller that opens, otherwise the first plain joystick with more
    // than two axes. If a controller fails to open, the name becomes "FAILED" until a later
    // success overwrites it; only when nothing was tried is the name "NONE".
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        if (SDL_IsGameController(i)) {
            SDL_GameController* opened = SDL_GameControllerOpen(i);
            if (opened) {
                controller = opened;
                const char* name = SDL_GameControllerName(opened);
                KuSetRetained(controllerName, KuString::stringWithString(name ? name : ""));
                KuLogFile("Using controller: %s", name ? name : "");
                SDL_GameControllerEventState(SDL_ENABLE);
                break;
            }
            KuWarning("Failed: %s", SDL_GetError());
            KuSetRetained(controllerName, KuString::stringWithString("FAILED"));
            continue;
        }
        SDL_Joystick* opened = SDL_JoystickOpen(i);
        if (!opened) continue;
        // Joysticks with two or fewer axes are closed again and ignored.
        if (SDL_JoystickNumAxes(opened) > 2) {
            joystick = opened;
            const char* name = SDL_JoystickName(opened);
            KuSetRetained(controllerName, KuString::stringWithString(name ? name : ""));
            KuLogFile("Using joystick: %s", name ? name : "");
            break;
        }
        SDL_JoystickClose(opened);
    }
    if (!controllerName) KuSetRetained(controllerName, KuString::stringWithString("NONE"));
}

// >>event dispatch

void KuSDLApp::handleEvent(const SDL_Event& event) {
    // Every event restarts the settle count, so idleWait keeps frames coming for kSettleFrames
    // frames after it. The UI sees the event before dispatch, but the capture flags dispatch reads
    // were set in the last UI frame.
    framesSinceEvent = 0;
    noteKeyEvent(event);
    // The UI receives events only while a GUI callback is set.
    if (renderGuiCallback) uiProcessEvent(event);
    dispatchEvent(event);
}

void KuSDLApp::dispatchEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // A quit is honoured only when kKuCanvasIgnoreQuit was not given and the app agrees. The
        // loop acts on it after the current frame.
        if (!ignoreQuitEvents && isAppQuitOK()) quitRequested = true;
        break;
    case SDL_APP_LOWMEMORY:
        appLowMemory();
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        appWillEnterBackground();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_MOVED:
            _windowMoved();
            break;
        case SDL_WINDOWEVENT_RESIZED:
            _windowResized();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            windowHasFocus = true;
            appWindowFocus(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            windowHasFocus = false;
            appWindowFocus(false);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        // Game key handling needs window focus and a UI that is not capturing the keyboard.
        if (!uiWantsKeyboard() && windowHasFocus) keyDownEvent(event.key);
        break;
    case SDL_KEYUP:
        if (!uiWantsKeyboard() && windowHasFocus && !event.key.repeat)
            keyUp(event.key.keysym.sym, event.key.keysym.mod);
        break;
    case SDL_TEXTINPUT:
        if (!uiWantsKeyboard() && textInputActive && windowHasFocus)
            keyPressed(static_cast<signed char>(event.text.text[0]), 0);
        break;
    case SDL_MOUSEMOTION: {
        if (uiWantsMouse()) break;
        // Motion with the left button held is a drag with id 1 and with the right button id 2;
        // anything else is hover. Touch-made motion adds 32, so a finger drag arrives as id 33.
        int offset = event.motion.which == SDL_TOUCH_MOUSEID ? kTouchMouseOffset : 0;
        KuPoint p{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)};
        if (event.motion.state & SDL_BUTTON_LMASK)
            touchMoved(p, 1 + offset);
        else if (event.motion.state & SDL_BUTTON_RMASK)
            touchMoved(p, 2 + offset);
        else
            touchMotion(p, offset);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (uiWantsMouse()) break;
        // Left maps to 1, right to 2 and middle to 4. Any other button is dropped.
        int id = 0;
        if (event.button.button == SDL_BUTTON_LEFT)
            id = 1;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            id = 2;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            id = 4;
        if (id == 0) break;
        if (event.button.which == SDL_TOUCH_MOUSEID) id += kTouchMouseOffset;
        KuPoint p{static_cast<float>(event.button.x), static_cast<float>(event.button.y)};
        if (event.type == SDL_MOUSEBUTTONDOWN)
            touchBegan(p, id);
        else
            touchEnded(p, id);
        break;
    }
    case SDL_MOUSEWHEEL:
        // Wheel events with zero on both axes are dropped.
        if (uiWantsMouse() || (event.wheel.x == 0 && event.wheel.y == 0)) break;
        touchWheel(KuPoint{static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)}, 0);
        break;
    case SDL_JOYAXISMOTION:
        // Raw joystick axes and buttons are ignored while a game controller is open. The
        // controller reports the same input through its own events.
        if (!controller) axisEvent(event.jaxis.axis, event.jaxis.value);
        break;
    case SDL_CONTROLLERAXISMOTION:
        axisEvent(event.caxis.axis, event.caxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (!controller)
            joystickButton(kJoystickButtonBase + event.jbutton.button,
                           event.type == SDL_JOYBUTTONDOWN ? 1 : 0);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        joystickButton(kJoystickButtonBase + event.cbutton.button,
                       event.type == SDL_CONTROLLERBUTTONDOWN ? 1 : 0);
        break;
    case SDL_JOYDEVICEADDED:
        // A newly added device restarts the search, closing whatever was open before.
        initController();
        break;
    case SDL_DROPFILE: {
        char* file = event.drop.file;
        dropFile(file && *file ? KuString::stringWithString(file) : KUSTR_EMPTY);
        // SDL allocates the dropped path; it is freed here once dropFile returns.
        SDL_free(file);
        break;
    }
    default:
        break;
    }
}

void KuSDLApp::keyDownEvent(const SDL_KeyboardEvent& event) {
    int key = event.keysym.sym;
    int m = event.keysym.mod;
    // During text input, editing and arrow keys also go through keyPressed. Backspace and Delete
    // both arrive as SDLK_DELETE, and Left-GUI+V arrives with KMOD_GUI alone.
    if (textInputActive) {
        switch (key) {
        case SDLK_BACKSPACE:
        case SDLK_DELETE:
            keyPressed(SDLK_DELETE, m);
            break;
        case SDLK_RETURN:
        case SDLK_ESCAPE:
        case SDLK_UP:
        case SDLK_DOWN:
        case SDLK_LEFT:
        case SDLK_RIGHT:
            keyPressed(key, m);
            break;
        case SDLK_v:
            if (m & KMOD_LGUI) keyPressed(SDLK_v, KMOD_GUI);
            break;
        default:
            break;
        }
    }
    // Repeats reach keyPressed above but not keyScancode or keyDown, so a held key edits text
    // repeatedly while the game sees a single press.
    if (event.repeat) return;
    keyScancode(event.keysym.scancode, key, SDL_GetScancodeName(event.keysym.scancode));
    keyDown(key, m);
}

void KuSDLApp::axisEvent(int axis, int value) {
    float v = static_cast<float>(value);
    switch (axis) {
    // Axes 0 to 3 are stored raw in SDL's range of -32768 to 32767. Axes 4 and 5 count as a button
    // press only at exactly 32767: a trigger at 32000 is released. joystickMotion runs after every
    // axis event.
    case 0:
        leftStick.x = v;
        break;
    case 1:
        leftStick.y = v;
        break;
    case 2:
        rightStick.x = v;
        break;
    case 3:
        rightStick.y = v;
        break;
    case 4:
        if (value == 32767 && leftTrigger == 0) {
            leftTrigger = 1;
            joystickButton(kLeftTriggerButton, 1);
        } else if (value != 32767 && leftTrigger == 1) {
            leftTrigger = 0;
            joystickButton(kLeftTriggerButton, 0);
        }
        break;
    case 5:
        if (value == 32767 && rightTrigger == 0) {
            rightTrigger = 1;
            joystickButton(kRightTriggerButton, 1);
        } else if (value != 32767 && rightTrigger == 1) {
            rightTrigger = 0;
            joystickButton(kRightTriggerButton, 0);
        }
        break;
    default:
        break;
    }
    joystickMotion(leftStick, rightStick);
}

void KuSDLApp::_windowMoved() {
    if (isWindowFullscreen() || !sdlWindow) return;
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    // Positions are not saved while fullscreen, and a reported position of 0,0 is never saved.
    if (x == 0 && y == 0) return;
    defaultPrefs->setPoint("windowPosition", KuPoint{static_cast<float>(x), static_cast<float>(y)});
}

void KuSDLApp::_windowResized() {
    if (!sdlWindow) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow, &w, &h);
    // The layout size is updated first, then the renderer is told, then the app is notified.
    KuSetWindowSize(KuPoint{static_cast<float>(w), static_cast<float>(h)});
    if (KuGraphicsRenderer* renderer = sharedRenderer()) renderer->windowDidResize();
    appWindowDidResize();
}

// >>idle

double KuSDLApp::idleWait() {
    // Returns how many seconds the loop may sleep; 0 means draw now. Frames keep coming until
    // kSettleFrames have passed since the last event.
    if (framesSinceEvent < kSettleFrames) return 0;
    double scene = idleSeconds();
    double ui = uiIdleSeconds();
    double work = secondsUntilWork();
    // The negated comparisons also treat NaN from any source as "draw now".
    if (!(scene > 0) || !(ui > 0) || !(work > 0)) return 0;
    double wait = std::min(work, kMaxIdleWait);
    double since = ticksToSeconds(ticksNow() - lastFrameTime);
    // Something due in the scene still gets a frame every longest time step: a longer wait would be
    // clamped in the next update, and the scene's clock would fall behind.
    if (scene < kKuIdleForever) wait = std::min(wait, std::min(scene, kMaxTimeStep) - since);
    // The result can be zero or negative, which the loop treats as "draw now".
    if (ui < kKuIdleForever) wait = std::min(wait, ui - since);
    return wait;
}

double KuSDLApp::uiIdleSeconds() {
    ImGuiContext* ui = ImGui::GetCurrentContext();
    if (!ui || !imgui_io || !renderGuiCallback) return kKuIdleForever;
    // A focused text field's cursor blinks: on for the first 0.8 s of every 1.2 s, and steadily on
    // for a moment after each keystroke.
    ImGuiInputTextState* field = ui->ActiveId ? ImGui::GetInputTextState(ui->ActiveId) : nullptr;
    if (!field || !imgui_io->ConfigInputTextCursorBlink) return kKuIdleForever;
    const double on = 0.8, cycle = 1.2, past = 0.005;
    double anim = field->CursorAnim;
    // A value of zero or less is the pause after a keystroke. For example, anim = -0.3 gives 0.8 +
    // 0.3 + 0.005 = 1.105 s.
    if (anim <= 0) return on - anim + past;
    double phase = std::fmod(anim, cycle);
    // For example, anim = 2.0 gives phase 0.8 and returns 0.005; anim = 2.1 gives phase 0.9 and
    // returns 0.3 + 0.005 = 0.305.
    return (phase <= on ? on - phase : cycle - phase) + past;
}

// >>frame step

void KuSDLApp::updateFrame() {
    KuGraphicsRenderer* renderer = sharedRenderer();
    // Without a renderer, the window is treated as visible.
    bool visible = renderer ? renderer->windowWasRestored() : true;
    uint64_t now = ticksNow();
    if (!visible) {
        // A hidden window neither updates nor draws; its first frame back starts afresh.
        lastFrameTime = now;
        framesSinceEvent++;
        SDL_Delay(static_cast<Uint32>(frameDelay > 0 ? frameDelay : 0));
        return;
    }
    // Sleeps whatever part of frameDelay is left after the time since the last frame, rounded to
    // milliseconds. For example, with frameDelay 10 and 4 ms elapsed, it sleeps 6 ms.
    unsigned elapsedMs = static_cast<unsigned>(ticksToSeconds(now - lastFrameTime) * 1000.0 + 0.5);
    if (static_cast<unsigned>(frameDelay) > elapsedMs)
        SDL_Delay(static_cast<unsigned>(frameDelay) - elapsedMs);

    uint64_t start = ticksNow();
    // dt is measured after the sleep, so it includes that sleep, and it is clamped to
    // kMaxTimeStep.
    double dt = ticksToSeconds(start - lastFrameTime);
    lastFrameTime = start;
    if (dt > kMaxTimeStep) dt = kMaxTimeStep;
    if (dt > 0.001) {
        framesPerSecond = 1.0 / dt;
        // An exponential average with weight 0.05. For example, a previous value of 60 and dt =
        // 0.02 give 0.05 * 50 + 0.95 * 60 = 59.5.
        smoothedFramesPerSecond = 0.05 * (1.0 / dt) + 0.95 * smoothedFramesPerSecond;
    }
    _globalTime = static_cast<float>(_globalTime + dt);

    update(static_cast<float>(dt));

    // The update always runs, but drawing happens only when beginFrame succeeds. The UI pass comes
    // after the scene so the UI draws on top.
    if (renderer && renderer->beginFrame()) {
        KuMatrixStackReset();
        render();
        if (renderGuiCallback) uiRenderPass();
        renderer->endFrame();
    }
    framesSinceEvent++;
    // Draining once per frame frees the temporaries autoreleased during this frame.
    KuAutoreleasePool::drainCurrentPool();
}

// >>canvas

bool KuSDLApp::createCanvas(KuPoint windowSize, KuPoint margin, KuPoint designSize, unsigned flags) {
    if (flags & kKuCanvasIgnoreQuit) ignoreQuitEvents = true;
    // Unless the preference asks for it, the window is not minimised when it loses focus.
    if (!defaultPrefs->getBool("windowMinimizeOnFocusLoss", false))
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");

    const KuPoint noPosition{kNoPosition, kNoPosition};
    KuPoint position = noPosition;
    KuPoint size = windowSize;
    // Fullscreen uses the given size and a centred position. A windowed canvas restores the saved
    // position and size.
    if (!(flags & kKuCanvasFullscreen)) {
        position = defaultPrefs->getPoint("windowPosition", noPosition);
        size = defaultPrefs->getPoint("windowSize", windowSize);
    }
    int x = static_cast<int>(position.x), y = static_cast<int>(position.y);
    // Only an exact match of both coordinates with the sentinel centres the window.
    if (position == noPosition) x = y = SDL_WINDOWPOS_CENTERED;

    KuGraphics::PrepareWindowAttributes();
    uint32_t windowFlags = SDL_WINDOW_OPENGL | ((flags & kKuCanvasResizable) ? SDL_WINDOW_RESIZABLE : 0);
    sdlWindow =
        SDL_CreateWindow("Tansy", x, y, static_cast<int>(size.x), static_cast<int>(size.y), windowFlags);
    if (!sdlWindow) {
        KuFatalFunc("Unable to create SDL main window: %s", SDL_GetError());
        return false;
    }
    if (!KuGraphics::Initialize(defaultPrefs->getCString("renderer"), defaultPrefs->getInt("videoDevice", 0),
                                sdlWindow, static_cast<int>(flags)))
        return false;

    // The UI context is created after graphics initialisation and before the layout is set.
    uiCreateContext(sdlWindow);
    KuSetLayout(size, KuRect{{margin.x, 0}, {0, margin.y}}, designSize);
    setWindowFullscreen((flags & kKuCanvasFullscreen) != 0);
    if (KuGraphicsRenderer* renderer = sharedRenderer()) renderer->videoBlank(KuColor{0, 0, 0, 0});
    KuCreateBuiltInShaders();
    return true;
}

// >>UI integration

void KuSDLApp::uiCreateContext(SDL_Window* window) {
    // An existing context is reused rather than replaced.
    if (!ImGui::GetCurrentContext()) ImGui::CreateContext();
    imgui_io = &ImGui::GetIO();
    // No layout file until the application names one: a window that never sets it writes nothing.
    imgui_io->IniFilename = uiLayoutFile;
    ImGui_ImplSdlKuGraphics_Init(window);
    ImGui::StyleColorsDark();
}

void KuSDLApp::uiSettingsFile(const char* path) {
    // Only the first non-null path is kept. Later calls just apply that stored name to the IO
    // again.
    if (!uiLayoutFile && path) uiLayoutFile = strdup(path);
    if (imgui_io) imgui_io->IniFilename = uiLayoutFile;
}

bool KuSDLApp::uiWantsMouse() {
    return imgui_io && imgui_io->WantCaptureMouse;
}

bool KuSDLApp::uiWantsKeyboard() {
    return imgui_io && imgui_io->WantCaptureKeyboard;
}

void KuSDLApp::uiProcessEvent(const SDL_Event& event) {
    if (imgui_io) ImGui_ImplSdlKuGraphics_ProcessEvent(&event);
}

// Runs inside the renderer's frame. The order is the glue's NewFrame, then the callback with
// inUiPass set, then Render and drawing.
void KuSDLApp::uiRenderPass() {
    if (!imgui_io || !renderGuiCallback) return;
    ImGui_ImplSdlKuGraphics_NewFrame(windowHandle());
    inUiPass = true;
    renderGuiCallback();
    inUiPass = false;
    ImGui::Render();
    ImGui_ImplSdlKuGraphics_RenderDrawData(ImGui::GetDrawData());
}

SDL_Cursor* KuSDLApp::currentCursor() {
    return lastCursor;
}

int KuSDLApp::currentCursorID() {
    return lastCursorID;
}

// Keeps its own record of held keys from events, next to SDL's keyboard state. It is cleared on
// focus loss because the key-ups may go to another window.
void KuSDLApp::noteKeyEvent(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        int code = event.key.keysym.scancode;
        if (code > SDL_SCANCODE_UNKNOWN && code < SDL_NUM_SCANCODES)
            heldScancodes[code] = event.type == SDL_KEYDOWN ? 1 : 0;
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        memset(heldScancodes, 0, sizeof heldScancodes);
    }
}

bool KuSDLApp::keyHeldByEvents(SDL_Keycode key) const {
    SDL_Scancode code = SDL_GetScancodeFromKey(key);
    return code > SDL_SCANCODE_UNKNOWN && code < SDL_NUM_SCANCODES && heldScancodes[code];
}

// >>window

void KuSDLApp::setWindowTitle(const char* title) {
    if (title && sdlWindow) SDL_SetWindowTitle(sdlWindow, title);
}

bool KuSDLApp::setWindowFullscreen(bool on) {
    KuGraphicsRenderer* renderer = sharedRenderer();
    // Returns false, and changes nothing, when there is no renderer.
    if (!renderer) return false;
    renderer->setFullScreen(on);
    return true;
}

bool KuSDLApp::isWindowFullscreen() {
    KuGraphicsRenderer* renderer = sharedRenderer();
    return renderer && renderer->isFullScreen();
}

bool KuSDLApp::setWindowSize(KuPoint size) {
    if (!sdlWindow) return false;
    SDL_SetWindowSize(sdlWindow, static_cast<int>(size.x), static_cast<int>(size.y));
    return true;
}

bool KuSDLApp::setWindowPosition(KuPoint position) {
    if (!sdlWindow) return false;
    SDL_SetWindowPosition(sdlWindow, static_cast<int>(position.x), static_cast<int>(position.y));
    return true;
}

// The layout is updated and the app is notified at once, without waiting for a resize event. The
// requested size is returned unchanged.
KuPoint KuSDLApp::setWindowResize(KuPoint size) {
    if (sdlWindow) SDL_SetWindowSize(sdlWindow, static_cast<int>(size.x), static_cast<int>(size.y));
    KuSetWindowSize(size);
    appWindowDidResize();
    return size;
}

void KuSDLApp::destroyWindow() {
    if (sdlWindow) SDL_DestroyWindow(sdlWindow);
    sdlWindow = nullptr;
}

void KuSDLApp::startTextInput() {
    textInputActive = true;
    // Text events are enabled before input starts; stopTextInput undoes the steps in reverse
    // order.
    SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
    SDL_EventState(SDL_TEXTEDITING, SDL_ENABLE);
    SDL_StartTextInput();
}

void KuSDLApp::stopTextInput() {
    textInputActive = false;
    SDL_StopTextInput();
    SDL_EventState(SDL_TEXTINPUT, SDL_DISABLE);
    SDL_EventState(SDL_TEXTEDITING, SDL_DISABLE);
}

KuString* KuSDLApp::getClipboard() {
    char* text = SDL_GetClipboardText();
    if (!text) return nullptr;
    KuString* result = *text ? KuString::stringWithString(text) : KUSTR_EMPTY;
    SDL_free(text);
    return result;
}

void KuSDLApp::setClipboard(KuString* text) {
    // Null or empty text sets the clipboard to "".
    SDL_SetClipboardText(text && text->length ? text->c_str() : "");
}

void KuSDLApp::setCursor(int id) {
    // The previous cursor is freed before anything else. Id 0 hides the pointer, id 2 gives a
    // hand, and any other id gives an arrow.
    if (lastCursor) SDL_FreeCursor(lastCursor);
    lastCursor = nullptr;
    lastCursorID = id;
    if (id == 0) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    lastCursor = SDL_CreateSystemCursor(id == 2 ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
    // If the cursor cannot be created, the pointer is hidden and lastCursorID still keeps the new
    // id.
    if (!lastCursor) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetCursor(lastCursor);
}

void KuSDLApp::showMessageBox(int type, const char* title, const char* text) {
    uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
    const char* fallback = "Important Information";
    // Type 2 is a warning and type 3 an error; anything else is information. A null title uses the
    // matching fallback.
    if (type == 2) {
        flags = SDL_MESSAGEBOX_WARNING;
        fallback = "Important Warning!";
    } else if (type == 3) {
        flags = SDL_MESSAGEBOX_ERROR;
        fallback = "Critical Error!";
    }
    // Without a display SDL reports the failure and returns; there is nothing more to do then.
    SDL_ShowSimpleMessageBox(flags, title ? title : fallback, text ? text : "", nullptr);
}

void KuSDLApp::delay(int ms) {
    // A negative delay becomes 0.
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
}

void KuSDLApp::appRenderingFailure() {
    setCursor(1);
    KuFatalFunc("There is an possible issue with your OS displaying the game fullscreen. Restart the game "
                "and it should "
                "revert to a window.");
}

// >>input state

bool KuSDLApp::isKeyDown(int key) {
    // Returns false for every key while the UI wants the keyboard. Otherwise it combines SDL's
    // keyboard state with the scancodes held by events.
    if (uiWantsKeyboard()) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    auto down = [&](SDL_Keycode k) {
        SDL_Scancode s = SDL_GetScancodeFromKey(k);
        return (s > SDL_SCANCODE_UNKNOWN && s < count && state[s] != 0) || keyHeldByEvents(k);
    };
    if (key == SDLK_SPACE) return down(SDLK_SPACE);
    if (key >= 'a' && key <= 'z') {
        // Letters map straight to a scancode, so they test the physical key position: 'd' gives
        // SDL_SCANCODE_A + 3.
        int s = SDL_SCANCODE_A + (key - 'a');
        return (s < count && state[s] != 0) || heldScancodes[s];
    }
    switch (key) {
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LGUI:
    case SDLK_RGUI:
        return down(key);
    case kEitherControl:
        return down(SDLK_LCTRL) || down(SDLK_RCTRL);
    case kEitherShift:
        return down(SDLK_LSHIFT) || down(SDLK_RSHIFT);
    case kControllerButtonX:
        // True only while a game controller is open.
        return controller && SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_X);
    default:
        return false;  // the Alt keys among them
    }
}

// 1 selects the left stick and 2 the right. A trigger id gives 0 or 1 on both axes.
KuPoint KuSDLApp::joystickPosition(int which) {
    switch (which) {
    case 1:
        return leftStick;
    case 2:
        return rightStick;
    case kRightTriggerButton:
        return KuPoint{rightTrigger, rightTrigger};
    case kLeftTriggerButton:
        return KuPoint{leftTrigger, leftTrigger};
    default:
        return KuPoint{0, 0};
    }
}

// >>shutdown

void KuSDLApp::quitOnce() {
    // Runs once, in order: the scene before the base app, the graphics before the window, and
    // SDL_Quit last. Each step is timed, and any step taking more than 0.2 s is logged.
    if (hasQuit) return;
    hasQuit = true;
    struct Step {
        const char* name;
        std::function<void()> run;
    } steps[] = {
        {"Disable Live Object Tracking", [] { KuTrackLiveObjects(false, false); }},
        {"Shutdown Current Scene",
         [] {
             if (currentScene) currentScene->appWillTerminate();
         }},
        {"Shutdown Base App", [this] { KuBaseApp::quitOnce(); }},
        {"Shutdown Sound", [] {}},
        {"Shutdown Graphics",
         [] {
             // The UI's font texture and cursors go with the graphics; the context stays. The
             // window layout is written now: the UI writes it only seconds after a change.
             if (ImGui::GetCurrentContext()) {
                 if (imgui_io && imgui_io->IniFilename) ImGui::SaveIniSettingsToDisk(imgui_io->IniFilename);
                 ImGui_ImplSdlKuGraphics_Shutdown();
             }
             KuDestroyBuiltInShaders();
             KuGraphics::Terminate();
         }},
        {"Shutdown Window", [this] { destroyWindow(); }},
        {"Shutdown Game Controller",
         [this] {
             if (controller) SDL_GameControllerClose(controller);
             controller = nullptr;
             if (joystick) SDL_JoystickClose(joystick);
             joystick = nullptr;
         }},
        {"Shutdown SDL",
         [] {
             // The app cursor is freed while SDL is still running.
             if (lastCursor) SDL_FreeCursor(lastCursor);
             lastCursor = nullptr;
             SDL_Quit();
         }},
    };
    const double expected = 0.2;
    for (const Step& step : steps) {
        uint64_t start = ticksNow();
        step.run();
        double took = ticksToSeconds(ticksNow() - start);
        if (took > expected)
            KuLogFile("'%s' took %lgs to complete (expected < %lg).", step.name, took, expected);
    }
}

void KuSDLApp::quitNow() {
    // The "fastQuit" preference skips the shutdown steps and exits at once.
    static bool leaving = false;
    // A fatal error raised by the shutdown itself ends the process without a second shutdown.
    if (!leaving) {
        leaving = true;
        if (!defaultPrefs->getBool("fastQuit", false)) quitOnce();
    }
    std::exit(exitStatus);
}

void KuSDLApp::fatalError(const char* message) {
    // The process ends in failure from here on, whatever quits it.
    exitStatus = 1;
    // When the preference is set, the message is put on the clipboard before the window goes away.
    if (defaultPrefs->getBool("debugErrorsToClipboard", false))
        setClipboard(KuString::stringWithString(message ? message : ""));
    KuDestroyBuiltInShaders();
    KuGraphics::Terminate();
    destroyWindow();
    // Type 3 shows an error box with the "Critical Error!" title, since the title is null.
    showMessageBox(3, nullptr, message);
    quitNow();
}
