// The application bound to SDL2: start-up, the window and the graphics layer, the event loop that
// turns SDL events into touches, keys, joystick calls and dropped files, frame pacing, and the
// timed shutdown. The immediate-mode UI joins through the ui* hooks.
#pragma once

#include "KuBaseApp.h"
#include "KuGraphics.h"  // the built-in programs createCanvas makes (KuCreateBuiltInShaders)

// Device-identifier store: SDL's per-user preference folder for these two names holds "db.sqlite".
extern const char* const kKuIdentityOrganisation;  // reverse-domain form
extern const char* const kKuIdentityFolder;        // 26 characters: three groups of eight capitals

// createCanvas flags.
enum : unsigned {
    kKuCanvasResizable = 1,
    kKuCanvasFullscreen = 4,  // also ignores the stored position and size
    kKuCanvasIgnoreQuit = 8,
};

class KuSDLApp : public KuBaseApp {
public:
    KuSDLApp() = default;
    ~KuSDLApp() override;

    // Start-up, the main loop and shutdown; the process's exit status: 0 after a normal quit, 1
    // when start-up fails.
    int initMain(int argc, char** argv) override;
    // SDL, the controller, the device identifier, then the base's start-up.
    bool initOnce() override;
    // The eight timed shutdown steps; runs once.
    void quitOnce() override;
    // Shuts down (unless the preference "fastQuit") and ends the process: status 0, or 1 once a
    // fatal error has been reported.
    void quitNow() override;
    // Optionally copies the message to the clipboard, ends the graphics layer and the window, shows
    // the critical-error alert and quits.
    void fatalError(const char* message) override;
    void showMessageBox(int type, const char* title, const char* text) override;
    // Window of windowSize (or the stored "windowSize"/"windowPosition"), the graphics layer, the
    // layout, a blank first frame and the built-in shader programs. False (after the fatal error
    // "Unable to create SDL main window: %s") when the window cannot be made.
    bool createCanvas(KuPoint windowSize, KuPoint margin, KuPoint designSize, unsigned flags) override;
    void setWindowTitle(const char* title) override;
    using KuBaseApp::setWindowTitle;
    bool setWindowFullscreen(bool on) override;
    bool isWindowFullscreen() override;
    bool setWindowSize(KuPoint size) override;
    bool setWindowPosition(KuPoint position) override;
    KuPoint setWindowResize(KuPoint size) override;
    SDL_Window* windowHandle() override { return sdlWindow; }
    void startTextInput() override;
    void stopTextInput() override;
    KuString* getClipboard() override;  // null, KUSTR_EMPTY, or an autoreleased copy
    void setClipboard(KuString* text) override;
    void setCursor(int id) override;  // 0 hides, 2 hand, other arrow
    bool isKeyDown(int key) override;
    KuPoint joystickPosition(int which) override;
    void delay(int ms) override;
    void updateFrame() override;  // one paced frame: update, render, UI pass, drain
    void update(float) override {}
    void render() override {}
    void appRenderingFailure() override;

    virtual void initController();  // opens the first usable controller or joystick
    virtual void destroyWindow();

    // >>event loop pieces
    void handleEvent(const SDL_Event& event);    // an event arrived: to the UI, then dispatched
    void dispatchEvent(const SDL_Event& event);  // one event, by the dispatch table
    void _windowMoved();
    void _windowResized();

    // >>immediate-mode UI integration
    // The UI's capture flags; false without a UI context.
    virtual bool uiWantsMouse();
    virtual bool uiWantsKeyboard();
    virtual void uiProcessEvent(const SDL_Event& event);  // to the UI glue first
    // The UI context (once per process), imgui_io, the glue and the dark style; the layout file
    // is the library folder's "Imgui.ini" once an application names it (uiSettingsFile).
    virtual void uiCreateContext(SDL_Window* window);
    virtual void uiRenderPass();  // new frame, renderGuiCallback, ImGui::Render, draw data
    bool inUiPass = false;        // renderGuiCallback is running
    // Where the UI keeps its window layout; copied, kept for the program's life. Null: none.
    void uiSettingsFile(const char* path);

    // The cursor setCursor made last and its id (-1 before the first call).
    static SDL_Cursor* currentCursor();
    static int currentCursorID();

    int exitStatus = 0;  // what quitNow ends the process with

    // >>idle
    // Preference "continuousRedraw": a frame every turn of the loop even when nothing changes.
    bool continuousRedraw = false;
    int framesSinceEvent = 0;  // frame steps since the last event was handled
    // Until a focused text field's cursor blinks, counted from the last frame; kKuIdleForever
    // without one.
    virtual double uiIdleSeconds();
    // Seconds from now until the application has work of its own that needs a frame (0: now);
    // kKuIdleForever without any.
    virtual double secondsUntilWork() { return kKuIdleForever; }
    // How long the loop may wait for an event before its next frame: 0 (draw now) until the UI has
    // settled after the last event, then the soonest of the scene's wait (idleSeconds), the UI's
    // and the application's work.
    double idleWait();

private:
    void keyDownEvent(const SDL_KeyboardEvent& key);
    // Keys whose down event arrived and whose up has not: programs (and tests) can send key events
    // that SDL's own keyboard state never sees, and isKeyDown answers for them too.
    void noteKeyEvent(const SDL_Event& event);
    bool keyHeldByEvents(SDL_Keycode key) const;
    uint8_t heldScancodes[SDL_NUM_SCANCODES] = {};
    void axisEvent(int axis, int value);
    bool hasQuit = false;
};
