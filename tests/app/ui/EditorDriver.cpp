/*
 * Runs the editor's own main loop under a test script and drives it with synthetic SDL events.
 * Tests chain queued steps onto EditorTestApp, such as act, frames, waitFor and the mouse and
 * keyboard gestures built from them. updateFrame runs those steps once per frame, before the frame
 * is drawn: a step that returns false is retried next frame, and steps it queued run right after
 * it. Gestures keep the pointer and held buttons in mouse_ and buttons_, so later events carry
 * them. Reading helpers map room points to window points and read pixels back. EditorTest resets
 * shared state around each test and writes the small fixture project that pixel checks compare
 * against.
 */
#include "EditorDriver.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "KuBaseScene.h"
#include "KuEventManager.h"
#include "KuFile.h"
#include "KuGraphics.h"
#include "KuImGui.h"
#include "KuLayout.h"
#include "KuSpriteSheet.h"
#include "KuTextureManager.h"
#include "KuUserPrefs.h"
#include "Object.h"
#include "RvImageCodec.h"
#include "SheetFixture.h"
#include "WindowTestSupport.h"

namespace fs = std::filesystem;

const Pixel kFixtureGround{40, 50, 70, 255};
const Pixel kFixtureMagenta{255, 0, 255, 255};
const Pixel kFixtureYellow{255, 255, 0, 255};
const Pixel kFixtureSky{255, 160, 40, 255};
const Pixel kFixtureFront{0, 200, 255, 255};
const Pixel kFixtureBox{200, 100, 50, 255};

// Formats all four channels, alpha included, for use in failure messages.
std::string describePixel(const Pixel& p) {
    char text[64];
    snprintf(text, sizeof text, "(%d, %d, %d, %d)", p[0], p[1], p[2], p[3]);
    return text;
}

// Compares only red, green and blue, so alpha is ignored. At tolerance 2, (42, 48, 70) matches
// kFixtureGround, but (43, 50, 70) does not.
bool samePixel(const Pixel& a, const Pixel& b, int tolerance) {
    for (int i = 0; i < 3; i++)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

namespace {

// The library folder of the whole test binary, so the preference stores resolve before start-up.
// Children forked by tests end through exit(), which runs this destructor too: only the process that
// made the folder removes it.
class EditorEnvironment : public ::testing::Environment {
public:
    ~EditorEnvironment() override {
        if (getpid() != owner) folder.release();
    }
    void SetUp() override {
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        KuSetCompanyAndProjectName(S("Mossbank"), S("Tansy"));
        KuAutoreleasePool::drainCurrentPool();
    }
    TempFolder folder;
    pid_t owner = getpid();
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new EditorEnvironment);

// Takes the event by value so callers can pass a temporary. SDL_PushEvent copies it into SDL's
// queue, so this copy can go out of scope.
void push(SDL_Event e) {
    SDL_PushEvent(&e);
}

}  // namespace

// >>running

int EditorTestApp::run(const std::vector<std::string>& args) {
    // A program name is put first, so args land at argv[1] onward, as on a real command line. argv
    // points into `all`, which outlives initMain, and ends with the null entry that argv requires.
    std::vector<std::string> all{"tansy-editor-test"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Recording is on only while the loop runs, which is what lets itemRect and recordedLabels
    // find what each frame drew.
    Interface::recordItems(true);
    int status = initMain(static_cast<int>(all.size()), argv.data());
    Interface::recordItems(false);
    return status;
}

namespace {
double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// While steps are pending, the loop must not sleep. With no idleFor running, idleUntil_ is 0, so
// `left` is negative and 0 asks for the next frame at once. During an idleFor, the wait is capped
// at the idle's end, so the idle step wakes in time.
double EditorTestApp::secondsUntilWork() {
    if (steps_.empty() || quitRequested) return GameApp::secondsUntilWork();
    double left = idleUntil_ - steadyNow();
    if (left <= 0) return 0;
    return std::min(left, GameApp::secondsUntilWork());
}

// The shared flag survives re-queuing. The first run only sets the deadline and returns false, so
// observe first runs in the next frame. A later run past the deadline resets idleUntil_ to 0, and
// secondsUntilWork goes back to asking for immediate frames.
EditorTestApp& EditorTestApp::idleFor(double seconds, std::function<void(EditorTestApp&)> observe) {
    auto started = std::make_shared<bool>(false);
    return step([seconds, started, observe](EditorTestApp& app) {
        if (!*started) {
            *started = true;
            app.idleUntil_ = steadyNow() + seconds;
            return false;
        }
        if (observe) observe(app);
        if (steadyNow() < app.idleUntil_) return false;
        app.idleUntil_ = 0;
        return true;
    });
}

void EditorTestApp::updateFrame() {
    // Steps run before the frame: what they read back is the frame before, already shown.
    frame++;
    frameTimes.push_back(steadyNow());
    // Runs every step that finishes in this frame and stops at the first one that returns false.
    while (!steps_.empty() && !quitRequested) {
        Step current = steps_.front();
        steps_.pop_front();
        // Steps a step queues go right after it, so gestures can be composed inside steps.
        std::deque<Step> added;
        // While the step runs, step() appends to `added`. Inserting `added` at the front
        // afterwards puts those steps ahead of everything queued earlier, in the order they were
        // added.
        nested_ = &added;
        bool done = current(*this);
        nested_ = nullptr;
        steps_.insert(steps_.begin(), added.begin(), added.end());
        if (!done) {
            // The unfinished step goes back in front of the steps it has just queued, so it runs
            // again first in the next frame.
            steps_.push_front(current);
            break;
        }
    }
    if (steps_.empty() && !quitRequested) {
        // scriptEnded lets a test tell a script that ran to its end from one cut short by waitFor
        // or maxFrames.
        scriptEnded = true;
        quitRequested = true;
    }
    // frame counts from 1, so with maxFrames 3000 the failure is raised in the 3000th frame if
    // quit has not been requested by then.
    if (frame >= maxFrames && !quitRequested) {
        ADD_FAILURE() << "the script did not end within " << maxFrames << " frames";
        quitRequested = true;
    }
    KuSDLApp::updateFrame();
    if (frame == 1) pinGraphicsDrivers();
}

void EditorTestApp::appWillTerminate() {
    GameApp::appWillTerminate();
    pinGraphicsDrivers();
    // The room's pictures go while the graphics layer still stands.
    KuBaseScene::newScene(nullptr, nullptr);
    Interface::reset();
    KuSpriteSheet::releaseCache();
    KuAutoreleasePool::drainCurrentPool();
    textureManager.releaseAllTextures();
}

void EditorTestApp::showMessageBox(int, const char*, const char* text) {
    // A null text prints as empty. The output is flushed at once, so a parent reading the stream
    // sees the line even if the process ends abruptly.
    printf("alert: %s\n", text ? text : "");
    fflush(stdout);
}

EditorTestApp& EditorTestApp::step(Step s) {
    (nested_ ? *nested_ : steps_).push_back(std::move(s));
    return *this;
}

EditorTestApp& EditorTestApp::act(std::function<void(EditorTestApp&)> f) {
    return step([f](EditorTestApp& app) {
        f(app);
        return true;
    });
}

EditorTestApp& EditorTestApp::frames(int n) {
    auto left = std::make_shared<int>(n);
    // The counter is shared across reruns, and the step finishes once the count has run below
    // zero. With n = 1, the first run sees 1 and is not done; the next frame sees 0 and finishes.
    // n = 0 finishes in the frame it starts.
    return step([left](EditorTestApp&) { return (*left)-- <= 0; });
}

EditorTestApp& EditorTestApp::waitFor(const std::string& what, std::function<bool(EditorTestApp&)> condition,
                                      int limit) {
    auto waited = std::make_shared<int>(0);
    // The condition is checked first, so one that already holds costs no frame. With limit 120,
    // the failure comes on the 121st failed check. Clearing the whole script keeps later steps
    // from acting on the missing state. Returning true lets updateFrame see quitRequested.
    return step([=](EditorTestApp& app) {
        if (condition(app)) return true;
        if (++*waited > limit) {
            ADD_FAILURE() << "gave up waiting for " << what << " (frame " << app.frame
                          << "); items drawn: " << Interface::recordedLabels();
            app.steps_.clear();
            app.quitRequested = true;
            return true;
        }
        return false;
    });
}

EditorTestApp& EditorTestApp::waitForItem(const std::string& label, int limit) {
    // Drawn, and in the same place as the frame before: a window settles its layout over its first
    // frames, and a click aimed at the first one can miss.
    auto last = std::make_shared<InterfaceItemRect>();
    auto seen = std::make_shared<int>(0);
    return waitFor(
        "the item '" + label + "'",
        [label, last, seen](EditorTestApp&) {
            // The item must show the same rect in two consecutive frames. For rects A, B, B the
            // wait ends on the third frame. A frame where the item is missing resets the count.
            InterfaceItemRect now;
            if (!Interface::itemRect(label, &now)) {
                *seen = 0;
                return false;
            }
            bool same = *seen > 0 && now.x0 == last->x0 && now.y0 == last->y0 && now.x1 == last->x1 &&
                        now.y1 == last->y1;
            *last = now;
            ++*seen;
            return same;
        },
        limit);
}

EditorTestApp& EditorTestApp::quit() {
    return step([](EditorTestApp& app) {
        app.quitRequested = true;
        return true;
    });
}

// >>mouse

void EditorTestApp::sendMotion(SDL_Point at) {
    // Records the position for later presses, releases and moveBy. The held buttons go in `state`,
    // so the motion reads as a drag while one is down.
    mouse_ = at;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(windowHandle());
    e.motion.x = at.x;
    e.motion.y = at.y;
    e.motion.state = buttons_;
    push(e);
}

EditorTestApp& EditorTestApp::moveTo(float x, float y) {
    return act([x, y](EditorTestApp& app) {
        // Truncation toward zero: 10.9 becomes window point 10.
        app.sendMotion(SDL_Point{static_cast<int>(x), static_cast<int>(y)});
    });
}

EditorTestApp& EditorTestApp::moveToItem(const std::string& label) {
    waitForItem(label);
    // The centre is measured when this step runs, after the wait, not when it was queued.
    return step([label](EditorTestApp& app) {
        SDL_Point at = app.itemCentre(label);
        // If the item vanished after the wait, itemCentre gives -1. The failure is recorded, but
        // the motion is still sent.
        if (at.x < 0)
            ADD_FAILURE() << "'" << label << "' is not drawn; items: " << Interface::recordedLabels();
        app.sendMotion(at);
        return true;
    });
}

namespace {
SDL_Event buttonEvent(SDL_Window* window, bool down, int button, SDL_Point at) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = static_cast<uint8_t>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // clicks stays 1 even for double clicks, which doubleClickHere sends as two separate press and
    // release pairs.
    e.button.clicks = 1;
    e.button.x = at.x;
    e.button.y = at.y;
    return e;
}
}  // namespace

EditorTestApp& EditorTestApp::press(int button) {
    return act([button](EditorTestApp& app) {
        // The mask is set before the event, so motions sent while the button is held report it.
        // The press goes where sendMotion last put the mouse.
        app.buttons_ |= SDL_BUTTON(button);
        push(buttonEvent(app.windowHandle(), true, button, app.mouse_));
    });
}

EditorTestApp& EditorTestApp::release(int button) {
    return act([button](EditorTestApp& app) {
        app.buttons_ &= ~SDL_BUTTON(button);
        push(buttonEvent(app.windowHandle(), false, button, app.mouse_));
    });
}

EditorTestApp& EditorTestApp::clickAt(float x, float y, int button) {
    return moveTo(x, y).clickHere(button);
}

EditorTestApp& EditorTestApp::clickHere(int button) {
    // A frame between each event: the UI decides what is under the mouse once per frame.
    return frames(1).press(button).frames(1).release(button).frames(2);
}

EditorTestApp& EditorTestApp::doubleClickHere() {
    // A frame between every event: the UI sees the mouse once per frame, so a release and the next
    // press in one frame would read as one long press.
    return frames(1).press().frames(1).release().frames(1).press().frames(1).release().frames(2);
}

EditorTestApp& EditorTestApp::doubleClickAt(float x, float y) {
    return moveTo(x, y).doubleClickHere();
}

EditorTestApp& EditorTestApp::click(const std::string& label, int button) {
    return moveToItem(label).clickHere(button);
}

EditorTestApp& EditorTestApp::doubleClick(const std::string& label) {
    return moveToItem(label).doubleClickHere();
}

EditorTestApp& EditorTestApp::drag(float fromX, float fromY, float toX, float toY, int button, int steps) {
    // Points are computed when queued, unlike moveToItem. From (0, 0) to (60, 30) in 6 steps, the
    // moves go through (10, 5), (20, 10) and so on, ending exactly at the target at i = steps.
    // With steps 0 or less, no move is sent and the release happens at the start point.
    moveTo(fromX, fromY).frames(1).press(button).frames(1);
    for (int i = 1; i <= steps; i++)
        moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps).frames(1);
    return release(button).frames(2);
}

EditorTestApp& EditorTestApp::dragItem(const std::string& from, const std::string& to) {
    moveToItem(from).frames(1).press().frames(1);
    // Past the drag threshold first, then onto the target wherever it is drawn now.
    act([](EditorTestApp& app) {
        app.sendMotion(SDL_Point{app.mouse_.x + 12, app.mouse_.y + 12});
    }).frames(2);
    // Three moves a frame apart, each re-reading the target's centre, so a target that shifts
    // while the drag starts is followed.
    for (int i = 0; i < 3; i++)
        act([to](EditorTestApp& app) {
            SDL_Point at = app.itemCentre(to);
            if (at.x < 0)
                ADD_FAILURE() << "drop target '" << to
                              << "' not drawn; items: " << Interface::recordedLabels();
            app.sendMotion(at);
        }).frames(1);
    return release().frames(2);
}

EditorTestApp& EditorTestApp::wheel(int dx, int dy) {
    return act([dx, dy](EditorTestApp& app) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(app.windowHandle());
        // In SDL's convention, a positive y means scrolling away from the user.
        e.wheel.x = dx;
        e.wheel.y = dy;
        push(e);
    });
}

EditorTestApp& EditorTestApp::moveBy(int dx, int dy) {
    return act([dx, dy](EditorTestApp& app) {
        app.sendMotion(SDL_Point{app.mouse_.x + dx, app.mouse_.y + dy});
    });
}

EditorTestApp& EditorTestApp::moveToRoom(KuPoint pixel) {
    return act([pixel](EditorTestApp& app) {
        // Round-trips the chosen window point through the scene's own input mapping. A mismatch
        // means the rounding landed in a neighbouring room pixel.
        SDL_Point at = app.windowPointOfRoomPixel(pixel);
        KuPoint reads = app.roomPointOfWindow(at);
        if (reads.x != pixel.x || reads.y != pixel.y)
            ADD_FAILURE() << "window point (" << at.x << ", " << at.y << ") reads room point (" << reads.x
                          << ", " << reads.y << "), not (" << pixel.x << ", " << pixel.y << ")";
        app.sendMotion(at);
    });
}

EditorTestApp& EditorTestApp::dragRoom(KuPoint from, KuPoint to, int button, int steps) {
    moveToRoom(from).frames(1).press(button).frames(1);
    for (int i = 1; i <= steps; i++) {
        // Whole room pixels on the way, the last one exactly `to`.
        KuPoint via{std::trunc(from.x + (to.x - from.x) * i / steps),
                    std::trunc(from.y + (to.y - from.y) * i / steps)};
        moveToRoom(via).frames(1);
    }
    return release(button).frames(2);
}

// >>keyboard

namespace {
SDL_Event keyEvent(SDL_Window* window, bool down, SDL_Keycode key, uint16_t modifiers) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    // The scancode is derived from the keycode, so handlers that read either field see the same
    // key.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = modifiers;
    return e;
}
}  // namespace

EditorTestApp& EditorTestApp::keyDown(SDL_Keycode key, uint16_t modifiers) {
    return act([=](EditorTestApp& app) { push(keyEvent(app.windowHandle(), true, key, modifiers)); });
}

EditorTestApp& EditorTestApp::keyUp(SDL_Keycode key, uint16_t modifiers) {
    return act([=](EditorTestApp& app) { push(keyEvent(app.windowHandle(), false, key, modifiers)); });
}

EditorTestApp& EditorTestApp::key(SDL_Keycode key, uint16_t modifiers) {
    return keyDown(key, modifiers).frames(1).keyUp(key, modifiers).frames(1);
}

EditorTestApp& EditorTestApp::type(const std::string& text) {
    // Each byte becomes its own text-input event, one frame apart, and one extra frame follows at
    // the end.
    for (char c : text) {
        act([c](EditorTestApp& app) {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = SDL_GetWindowID(app.windowHandle());
            e.text.text[0] = c;
            e.text.text[1] = 0;
            push(e);
        });
        frames(1);
    }
    return frames(1);
}

// >>window

EditorTestApp& EditorTestApp::dropFile(const std::string& path) {
    return act([path](EditorTestApp&) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());  // the loop frees it
        push(e);
    });
}

EditorTestApp& EditorTestApp::closeWindow() {
    return act([](EditorTestApp&) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        push(e);
    });
}

// >>reading

SDL_Point EditorTestApp::windowPointOfRoom(KuPoint room) const {
    // Returns {-1, -1} when there is no scene. This floors, because it aims at the room point
    // itself rather than at a pixel's middle.
    GameScene* s = scene();
    if (!s) return SDL_Point{-1, -1};
    KuPoint screen = s->roomToScreenPos(room);
    KuPoint window = KuScreenToWindow(screen, true);
    return SDL_Point{static_cast<int>(std::floor(window.x)), static_cast<int>(std::floor(window.y))};
}

SDL_Point EditorTestApp::windowPointOfRoomPixel(KuPoint pixel) const {
    GameScene* s = scene();
    if (!s) return SDL_Point{-1, -1};
    // Aims at the pixel's middle rather than its corner, away from the edges where rounding could
    // tip the read into a neighbour. lround then picks the nearest window point.
    KuPoint screen = s->roomToScreenPos(KuPoint{pixel.x + 0.5f, pixel.y + 0.5f});
    KuPoint window = KuScreenToWindow(screen, true);
    return SDL_Point{static_cast<int>(std::lround(window.x)), static_cast<int>(std::lround(window.y))};
}

KuPoint EditorTestApp::roomPointOfWindow(SDL_Point window) const {
    GameScene* s = scene();
    // Returns {-1, -1} when there is no scene, the same value windowPointOfRoom returns.
    if (!s) return KuPoint{-1, -1};
    KuPoint p{static_cast<float>(window.x), static_cast<float>(window.y)};
    return s->screenToRoomPos(s->translateTouchLocation(p));
}

SDL_Point EditorTestApp::itemCentre(const std::string& label) const {
    InterfaceItemRect r;
    if (!Interface::itemRect(label, &r)) return SDL_Point{-1, -1};
    // Centre coordinates are truncated to whole window points.
    return SDL_Point{static_cast<int>(r.centreX()), static_cast<int>(r.centreY())};
}

Pixel EditorTestApp::pixel(int x, int y) const {
    SDL_Window* window = const_cast<EditorTestApp*>(this)->windowHandle();
    int w = 0, h = 0;
    // Uses the drawable size, not the window size, so coordinates are drawable pixels.
    if (window) SDL_GL_GetDrawableSize(window, &w, &h);
    std::vector<unsigned char> bytes;
    // OpenGL rows count from the bottom, so window row y is read as row h - 1 - y. In a 480-high
    // drawable, the top row 0 is row 479. If there is no window or the read fails, every channel
    // is -1.
    if (!window || !readWindowPixels(x, h - 1 - y, 1, 1, &bytes)) return Pixel{-1, -1, -1, -1};
    return Pixel{bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::vector<Pixel> EditorTestApp::grab(int* width, int* height) const {
    SDL_Window* window = const_cast<EditorTestApp*>(this)->windowHandle();
    int w = 0, h = 0;
    // Width and height are reported even when the read fails and the vector comes back empty.
    if (window) SDL_GL_GetDrawableSize(window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    std::vector<Pixel> pixels;
    std::vector<unsigned char> bytes;
    if (!window || !readWindowPixels(0, 0, w, h, &bytes)) return pixels;
    pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows are flipped as in pixel(). Output row y takes stored row h - 1 - y, at four
            // bytes per pixel.
            const unsigned char* b = &bytes[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
            pixels[static_cast<size_t>(y) * w + x] = Pixel{b[0], b[1], b[2], b[3]};
        }
    return pixels;
}

std::vector<SDL_Point> EditorTestApp::find(const Pixel& colour) const {
    int w = 0, h = 0;
    std::vector<Pixel> all = grab(&w, &h);
    std::vector<SDL_Point> found;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (samePixel(all[static_cast<size_t>(y) * w + x], colour)) found.push_back(SDL_Point{x, y});
    return found;
}

bool EditorTestApp::showsNear(int x, int y, const Pixel& colour, int radius) const {
    // Reads each point separately, 9 reads at radius 1, and stops at the first match.
    for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++)
            if (samePixel(pixel(x + dx, y + dy), colour)) return true;
    return false;
}

// >>fixture

void EditorTest::SetUp() {
    KuPoolTest::SetUp();
    // Every test starts from the windows' first-use places.
    if (KuString* library = KuLibraryFolder())
        std::remove((std::string(library->c_str()) + "/Imgui.ini").c_str());
    // Recorded so that TearDown pops only the pools pushed during this test.
    poolDepth = KuAutoreleasePool::stackDepth();
    // Preferences start empty and are synced before the app runs, so it reads only the one setting
    // written here.
    defaultPrefs->recreateEmpty();
    // Frames are shown right after each step, so what a step reads back is the frame just drawn.
    defaultPrefs->setBool("useSynchronousOpenGL", true);
    defaultPrefs->sync();
    // Clears static state a previous test may have left behind.
    GameScene::setRecentRooms(nullptr);
    Interface::reset();
    Object::removeAllMasterObjects();
    KuClearResourcePaths();
}

void EditorTest::TearDown() {
    // The scene goes first, before the UI context, event manager and graphics.
    KuBaseScene::newScene(nullptr, nullptr);
    // The UI's memory of windows, open tree nodes and focus goes with each test.
    if (ImGui::GetCurrentContext()) {
        // With IniFilename cleared, DestroyContext does not write window positions back to disk
        // for the next test.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::DestroyContext();
        imgui_io = nullptr;
    }
    Interface::reset();
    Object::removeAllMasterObjects();
    GameScene::setRecentRooms(nullptr);
    KuRelease(eventManager);
    eventManager = nullptr;
    KuGraphics::Terminate();
    SDL_Quit();
    // Pops only pools pushed during the test and never the last one. With 2 recorded and 4 now,
    // two pools are popped.
    while (KuAutoreleasePool::stackDepth() > poolDepth && KuAutoreleasePool::stackDepth() > 1)
        KuAutoreleasePool::popPool();
    KuClearResourcePaths();
    KuPoolTest::TearDown();
}

std::string copySampleProjectTo(const std::string& folder) {
    std::string project = folder + "/Quest";
    fs::create_directories(project);
    // Copies only these entries into folder/Quest. fs::copy throws filesystem_error if a source is
    // missing or cannot be copied.
    for (const char* part : {"Tansy", "SpriteSheets", "_SpriteSheets", "Scripts", "Templates", "version.txt"})
        fs::copy(std::string(TANSY_SOURCE_DIR) + "/examples/" + part, project + "/" + part,
                 fs::copy_options::recursive);
    return project;
}

std::string EditorTest::copySampleProject() {
    return copySampleProjectTo(folder.path());
}

namespace {

// Frames sit side by side along the atlas top, as writeFixtureProject paints them. The 64-wide
// background is at x 0, sky at 64, front at 80, box at 96, and the two 4 x 4 frames at 104 and
// 108.
const SheetFrame kFixtureFrames[] = {
    {"background", 0, 0, 64, 40}, {"sky", 64, 0, 16, 8}, {"front", 80, 0, 16, 8},
    {"box", 96, 0, 8, 8},         {"a1", 104, 0, 4, 4},  {"a2", 108, 0, 4, 4},
};

void setPixel(std::vector<uint8_t>& atlas, int x, int y, const Pixel& p, int alpha = 255) {
    // The atlas is 128 pixels wide at 4 bytes each. Point (1, 2) starts at byte (2 * 128 + 1) * 4
    // = 1028. Alpha comes from the argument, not from the pixel's fourth channel.
    size_t at = (static_cast<size_t>(y) * 128 + x) * 4;
    atlas[at] = static_cast<uint8_t>(p[0]);
    atlas[at + 1] = static_cast<uint8_t>(p[1]);
    atlas[at + 2] = static_cast<uint8_t>(p[2]);
    atlas[at + 3] = static_cast<uint8_t>(alpha);
}

}  // namespace

std::string EditorTest::writeFixtureProject(const std::string& room) {
    // Zero-filled, so every pixel left unpainted, including the rest of the layer frames, is
    // transparent.
    std::vector<uint8_t> atlas(128 * 64 * 4, 0);
    for (int y = 0; y < kFixtureHeight; y++)
        for (int x = 0; x < kFixtureWidth; x++)
            setPixel(atlas, x, y, kFixtureGround);
    // Room points count from the bottom-left corner; atlas rows from the top.
    setPixel(atlas, 10, kFixtureHeight - 1 - 5, kFixtureMagenta);
    // Room point (50, 30) lands on atlas row 40 - 1 - 30 = 9.
    setPixel(atlas, 50, kFixtureHeight - 1 - 30, kFixtureYellow);
    // The markers sit in the fourth row (y 3): sky's in its third column (x 2), front's in its
    // ninth (x 8).
    setPixel(atlas, 64 + 2, 3, kFixtureSky);
    setPixel(atlas, 80 + 8, 3, kFixtureFront);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            setPixel(atlas, 96 + x, y, kFixtureBox);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            setPixel(atlas, 104 + x, y, Pixel{10, 200, 10, 255});
            setPixel(atlas, 108 + x, y, Pixel{10, 10, 200, 255});
        }
    std::vector<uint8_t> png;
    std::string error;
    // EXPECT rather than ASSERT, so a failed encode is reported while the remaining files are
    // still written.
    EXPECT_TRUE(RvImageEncodePNG(atlas.data(), 128, 64, 128 * 4, 4, &png, &error)) << error;
    folder.write("SpriteSheets/Room.png", std::string(png.begin(), png.end()));
    folder.write(
        "SpriteSheets/Room.json",
        sheetControlFile("Room.png", 128, 64,
                         std::vector<SheetFrame>(std::begin(kFixtureFrames), std::end(kFixtureFrames))));
    folder.write("Scripts/Rooms/room.yarrow", "// the room's script\n// NEW_OBJECT_HERE\n");
    folder.write("Templates/OBJECTNAME.yarrow", "__OBJECTNAME__ = { kind: object }\n");
    folder.write("Templates/PROPNAME.yarrow", "__OBJECTNAME__ = { kind: prop }\n");
    folder.write("Templates/TRIGGERNAME.yarrow", "__OBJECTNAME__ = { kind: trigger }\n");
    // The room document is written last, and its path is what the method returns.
    return folder.write("Tansy/room.tansy", room);
}
