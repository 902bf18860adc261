/*
 * Supports the shell tests by running the real SDL application and recording what reaches it. A
 * gtest global environment gives the whole binary a temporary XDG_DATA_HOME and sets the company
 * and project names before any test runs. ShellTestApp enters the real main loop through initMain,
 * installs a RecordingScene in initWithOptions and calls the test's script from each update, after
 * the scene's own update. RecordingScene turns each input entry point into a text line in the
 * app's journal. ShellTest undoes the scene, event manager, graphics, SDL and extra pools after
 * each test. The remaining helpers draw solid quads, read one window pixel back and build SDL
 * events that push() queues for the loop to deliver.
 */
#include "ShellTestSupport.h"

#include "WindowTestSupport.h"

#include <SDL_syswm.h>
#include <epoxy/gl.h>
#ifdef TANSY_TEST_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "KuEventManager.h"
#include "KuFile.h"
#include "KuGraphics.h"
#include "KuLog.h"
#include "KuUserPrefs.h"
#include "RvOpenGL.h"

namespace {

// Formats printf-style into a 512-byte stack buffer, so vsnprintf cuts longer output to 511
// characters; the attribute lets the compiler check arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// %g drops trailing zeros, so whole coordinates print bare: {10, 80} gives "10,80", the form the
// journal lines compare against.
std::string pointText(KuPoint p) {
    return format("%g,%g", p.x, p.y);
}

// The temporary library folder, made before any test and removed when the binary ends. Children
// forked by the failure tests end through exit(), which also runs this environment's destructor:
// only the process that made the folder removes it.
class ShellEnvironment : public ::testing::Environment {
public:
    // Stays empty when mkdtemp fails, and the destructor then removes nothing.
    std::string path;
    // Taken at construction, which happens during static initialisation through `registered`, so a
    // forked child sees a different pid and leaves the folder alone.
    pid_t owner = getpid();
    ShellEnvironment() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed and
        // afterwards holds the created folder's name.
        std::string pattern = (std::filesystem::temp_directory_path() / "tansy-shell-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ShellEnvironment() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        if (getpid() == owner && !path.empty()) std::filesystem::remove_all(path, ec);
    }
    // gtest calls this once before the first test; overwrite 1 replaces any inherited
    // XDG_DATA_HOME, and the autoreleased name strings are drained at once.
    void SetUp() override {
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        KuSetCompanyAndProjectName(KuString::stringWithString("Mossbank"),
                                   KuString::stringWithString("Tansy"));
        KuAutoreleasePool::drainCurrentPool();
    }
};

ShellEnvironment* environment = nullptr;

// Created on the first call and handed to gtest, which deletes it; later calls return the same
// object, so the static registration and shellDataHome share one folder.
ShellEnvironment& shellEnvironment() {
    if (!environment) {
        environment = new ShellEnvironment;
        ::testing::AddGlobalTestEnvironment(environment);  // gtest owns it from here
    }
    return *environment;
}

// The comma expression exists only to create and register the environment during static
// initialisation, before gtest runs any test.
[[maybe_unused]] const bool registered = (shellEnvironment(), true);

}  // namespace

const std::string& shellDataHome() {
    return shellEnvironment().path;
}

std::string shellLibraryFolder() {
    KuString* folder = KuLibraryFolder();
    // Empty when KuLibraryFolder returns null.
    return folder ? folder->c_str() : "";
}

// >>recording scene

RecordingScene::~RecordingScene() = default;

void RecordingScene::write(const std::string& line) {
    // A scene without a journal records nothing.
    if (journal) journal->push_back(line);
}

bool RecordingScene::isAppQuitOK() {
    // Counted before answering, so a test can tell whether the question was asked at all, as the
    // ignored-quit test does.
    quitQuestions++;
    write(quitAnswer ? "isAppQuitOK yes" : "isAppQuitOK no");
    return quitAnswer;
}

void RecordingScene::appWillTerminate() {
    write("scene appWillTerminate");
    if (onTerminate) onTerminate();
}

bool RecordingScene::touchBegan(KuPoint p, int id) {
    write("touchBegan " + pointText(p) + " " + std::to_string(id));
    return false;
}
bool RecordingScene::touchMoved(KuPoint p, int id) {
    write("touchMoved " + pointText(p) + " " + std::to_string(id));
    return false;
}
bool RecordingScene::touchEnded(KuPoint p, int id) {
    write("touchEnded " + pointText(p) + " " + std::to_string(id));
    return false;
}
bool RecordingScene::touchMotion(KuPoint p, int id) {
    write("touchMotion " + pointText(p) + " " + std::to_string(id));
    return false;
}
bool RecordingScene::touchWheel(KuPoint p, int id) {
    write("touchWheel " + pointText(p) + " " + std::to_string(id));
    return false;
}
void RecordingScene::keyScancode(int scancode, int key, const char* name) {
    // A null name is written as "(null)" rather than handed to %s.
    write(format("keyScancode %d %d %s", scancode, key, name ? name : "(null)"));
}
bool RecordingScene::keyPressed(int key, int modifiers) {
    write(format("keyPressed %d %d", key, modifiers));
    return false;
}
bool RecordingScene::keyDown(int key, int modifiers) {
    write(format("keyDown %d %d", key, modifiers));
    return false;
}
bool RecordingScene::keyUp(int key, int modifiers) {
    write(format("keyUp %d %d", key, modifiers));
    return false;
}
void RecordingScene::joystickMotion(KuPoint left, KuPoint right) {
    write("joystickMotion " + pointText(left) + " " + pointText(right));
}
void RecordingScene::joystickButton(int button, int down) {
    write(format("joystickButton 0x%x %d", button, down));
}

// >>application

ShellTestApp::~ShellTestApp() {
    // Balances the KuRetain taken for each argument in initWithOptions.
    for (KuString* s : receivedArgs)
        KuRelease(s);
}

RecordingScene* ShellTestApp::scene() const {
    // Null when there is no scene or when a test has installed another KuBaseScene subclass.
    return dynamic_cast<RecordingScene*>(currentScene);
}

bool ShellTestApp::initWithOptions(KuDictionary* options) {
    // Kept so tests can check whether the shell passed an options dictionary at all.
    optionsWereNull = options == nullptr;
    if (options) {
        auto* args = static_cast<KuArray<KuString*>*>(options->objectForKey("args"));
        if (args)
            for (KuString* s : *args) {
                // Each string is retained so receivedArgs holds its own reference until the
                // destructor.
                KuRetain(s);
                receivedArgs.push_back(s);
            }
    }
    // Canvas and design size are both windowSize; a failed canvas returns false before any scene
    // exists.
    if (!createCanvas(windowSize, KuPoint{0, 0}, windowSize, canvasFlags)) return false;
    pinGraphicsDrivers();
    RecordingScene* s = new RecordingScene;
    // The scene writes into the app's own journal, so scene and app lines interleave in call
    // order.
    s->journal = &journal;
    KuBaseScene::newScene(s, nullptr);
    return true;
}

bool ShellTestApp::isAppQuitOK() {
    // With no scene, a quit is accepted.
    return currentScene ? currentScene->isAppQuitOK() : true;
}

void ShellTestApp::update(float dt) {
    // Bumped before the script runs, so the first call sees frame 1, and the scene's update for
    // that frame is already done.
    frame++;
    timeSteps.push_back(dt);
    if (currentScene) currentScene->updateDispatch(dt);
    if (script) script(*this, frame);
    // At maxFrames (600 by default) the test fails and quits, so a script that never sets
    // quitRequested cannot hang the binary.
    if (frame >= maxFrames) {
        ADD_FAILURE() << "the test's script did not quit within " << maxFrames << " frames";
        quitRequested = true;
    }
}

void ShellTestApp::render() {
    KuGraphicsRenderer* renderer = KuGraphics::SharedObject()->renderer;
    // When beginPass fails, nothing is drawn and endPass is not called.
    if (!renderer->beginPass(clearColor)) return;
    KuPoint size = renderer->getRenderTargetSize();
    // Rebuilt from the render target each frame, so the scene's coordinates span the current
    // target size.
    projectionMatrix = orthoProjection(size.x, size.y);
    if (currentScene) currentScene->render();
    renderer->endPass();
}

void ShellTestApp::appWillTerminate() {
    pinGraphicsDrivers();  // drawing may have loaded more of the driver
    journal.push_back("app appWillTerminate");
    // The scene's drawables go while the graphics layer still stands.
    KuBaseScene::newScene(nullptr, nullptr);
}

void ShellTestApp::appLowMemory() {
    journal.push_back("appLowMemory");
    if (onLowMemory) onLowMemory();
}

void ShellTestApp::dropFile(KuString* path) {
    // Compares by identity, marking only the shared KUSTR_EMPTY object, not other empty strings.
    journal.push_back(std::string("dropFile ") + (path ? path->c_str() : "(null)") +
                      (path == KUSTR_EMPTY ? " (shared empty)" : ""));
}

// argv points into the buffers of `all`, which must outlive initMain; the trailing null follows
// the C convention and is not counted, so run({"-x"}) passes argc 2.
int ShellTestApp::run(const std::vector<std::string>& args) {
    std::vector<std::string> all{"tansy-shell-test"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return initMain(static_cast<int>(all.size()), argv.data());
}

// >>fixture

void ShellTest::SetUp() {
    KuPoolTest::SetUp();
    // Makes sure the environment and its folder exist before the test body runs.
    shellDataHome();
    // TearDown pops only pools pushed above this depth.
    poolDepth = KuAutoreleasePool::stackDepth();
    // Frames are presented right after each step, so what a step sees on screen is known.
    defaultPrefs->setBool("useSynchronousOpenGL", true);
}

void ShellTest::TearDown() {
    // The scene is dropped before KuGraphics::Terminate, as in appWillTerminate; eventManager is
    // nulled so the next start-up finds none.
    KuBaseScene::newScene(nullptr, nullptr);
    KuRelease(eventManager);
    eventManager = nullptr;
    KuGraphics::Terminate();
    SDL_Quit();
    // Each start-up pushes a pool of its own; give them back so later tests start alike.
    while (KuAutoreleasePool::stackDepth() > poolDepth && KuAutoreleasePool::stackDepth() > 1)
        KuAutoreleasePool::popPool();
    // The loop above never pops the last pool, even when poolDepth is 0, and the base fixture's
    // teardown runs only after it.
    KuPoolTest::TearDown();
}

// >>quads

ColorQuad::ColorQuad(KuPoint size, KuColor color) {
    _color = color;
    drawable = new KuGraphicsDrawable;
    drawable->initWithShader(solidShaderProgram->shader, kKuMeshTriangleStrip);
    // Triangle-strip order (0,0), (w,0), (0,h), (w,h) makes two triangles covering the whole
    // rectangle from the node's origin.
    _Quad2f corners{{{0, 0}, {size.x, 0}, {0, size.y}, {size.x, size.y}}};
    _Quad2f coords{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    drawable->writeQuads(&corners, &coords, 1, nullptr, 0);
}

ColorQuad* ColorQuad::make(KuPoint at, KuPoint size, KuColor color) {
    // Autoreleased, so whatever keeps it must retain it before the current pool drains.
    ColorQuad* q = KuAutorelease(new ColorQuad(size, color));
    q->position(at);
    return q;
}

void ColorQuad::render() {
    // A hidden quad skips preRender and postRender as well as the draw.
    if (_hidden) return;
    preRender();
    drawable->setShaderMatrix("modelViewProj", *KuProjectTopMatrix());
    drawable->setShaderColor("color", _color);
    drawable->update();
    drawable->draw();
    postRender();
}

// Maps x 0..width and y 0..height to -1..1 with y up; indices 12 and 13 hold the translation. For
// 64 × 48, x 32 gives 2/64·32 − 1 = 0, and y 48 gives 1.
KuMatrix orthoProjection(float width, float height) {
    KuMatrix m = KuMatrixIdentity();
    m.m[0] = 2 / width;
    m.m[5] = 2 / height;
    m.m[12] = -1;
    m.m[13] = -1;
    return m;
}

// >>pixels

namespace {

#ifdef TANSY_TEST_HAVE_X11
// What the X server shows in the window: a GL front buffer is not always readable after a swap
// (software drivers present with an image copy), but the window's contents always are.
bool x11WindowPixel(SDL_Window* window, int x, int y, Pixel* out) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Returns false only when the window's X11 info is unavailable, so the caller falls back to
    // the GL read.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    // Makes the server finish pending requests before the image is taken.
    XSync(display, False);
    // X counts rows from the top and callers count from the bottom: y 0 in a 48-pixel window reads
    // row 47.
    XImage* image = XGetImage(display, info.info.x11.window, x, height - 1 - y, 1, 1, AllPlanes, ZPixmap);
    // On X11, a failed XGetImage returns true with *out untouched, so the caller keeps its -1 fill
    // and skips the GL read.
    if (!image) return true;  // counted as unreadable
    unsigned long value = XGetPixel(image, 0, 0);
    // Shifts the mask down to its lowest set bit, then scales the field to 0..255: mask 0xF800
    // gives shift 11 and a 5-bit field, where 31 maps to 255 and 16 to 131. A zero mask reads as
    // 255.
    auto channel = [value](unsigned long mask) {
        if (!mask) return 255;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        return static_cast<int>(((value >> shift) & mask) * 255 / mask);
    };
    *out = {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask), 255};
    XDestroyImage(image);
    return true;
}
#endif

}  // namespace

Pixel windowPixel(int x, int y) {
    // -1 in every channel marks a pixel that could not be read.
    Pixel p{-1, -1, -1, -1};
    RvRenderer* renderer = KuSharedRvRenderer();
    SDL_Window* window = app ? app->windowHandle() : nullptr;
    if (!renderer || !window) return p;
#ifdef TANSY_TEST_HAVE_X11
    if (x11WindowPixel(window, x, y, &p)) return p;
#endif
    std::vector<unsigned char> bytes;
    // On failure p stays all -1; on success the first four bytes are taken as RGBA.
    if (readWindowPixels(x, y, 1, 1, &bytes)) p = {bytes[0], bytes[1], bytes[2], bytes[3]};
    return p;
}

std::string describe(const Pixel& p) {
    return format("(%d, %d, %d, %d)", p[0], p[1], p[2], p[3]);
}

// >>events

namespace {
// The scancodes of a US keyboard for the keys the tests press; the X server's keymap may differ.
SDL_Scancode scancodeOf(SDL_Keycode key) {
    // Relies on both SDLK_a..SDLK_z and SDL_SCANCODE_A..Z being contiguous: SDLK_c is two past
    // SDLK_a, giving SDL_SCANCODE_C.
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - SDLK_a));
    switch (key) {
    case SDLK_BACKSPACE:
        return SDL_SCANCODE_BACKSPACE;
    case SDLK_DELETE:
        return SDL_SCANCODE_DELETE;
    case SDLK_RETURN:
        return SDL_SCANCODE_RETURN;
    case SDLK_ESCAPE:
        return SDL_SCANCODE_ESCAPE;
    case SDLK_LEFT:
        return SDL_SCANCODE_LEFT;
    default:
        // Any other key gets SDL_SCANCODE_UNKNOWN.
        return SDL_SCANCODE_UNKNOWN;
    }
}
}  // namespace

SDL_Event mouseButton(bool down, int button, int x, int y, bool fromTouch) {
    // Value-initialised, so every field not set here, timestamp and windowID included, is zero;
    // the other builders below do the same.
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = static_cast<uint8_t>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    // SDL_TOUCH_MOUSEID marks the event as synthesised from touch; 0 names the first mouse.
    e.button.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
    return e;
}

SDL_Event mouseMotion(int x, int y, uint32_t buttons, bool fromTouch) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = buttons;
    e.motion.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
    return e;
}

SDL_Event mouseWheel(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = dx;
    e.wheel.y = dy;
    return e;
}

SDL_Event keyEvent(bool down, SDL_Keycode key, uint16_t modifiers, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scancodeOf(key);
    e.key.keysym.mod = modifiers;
    return e;
}

SDL_Event textEvent(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // snprintf cuts text longer than the event's fixed buffer and always terminates it.
    snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

SDL_Event windowEvent(uint8_t which, int a, int b) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    // `which` is one of SDL's window-event subtypes; data1 and data2 carry its arguments, such as
    // a new size.
    e.window.event = which;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}

SDL_Event controllerAxis(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<uint8_t>(axis);
    e.caxis.value = static_cast<int16_t>(value);
    return e;
}

SDL_Event plainEvent(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

void push(const SDL_Event& event) {
    // SDL_PushEvent takes a non-const pointer, hence the copy; a failure marks the test failed but
    // does not stop it.
    SDL_Event copy = event;
    if (SDL_PushEvent(&copy) != 1) ADD_FAILURE() << "SDL_PushEvent failed: " << SDL_GetError();
}
