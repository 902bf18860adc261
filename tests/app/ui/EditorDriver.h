// Driving the real editor the way a person does: GameApp runs its own main loop on SDL's offscreen
// driver, and a script of steps, run once per frame, sends SDL events at the screen points of the
// items a person would click (found by their labels through the interface's probe) or of room
// points, then checks the model, the files and the pixels read back from the window.
#pragma once

#include <SDL.h>

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "GameApp.h"
#include "GameScene.h"
#include "Interface.h"
#include "Object.h"
#include "TestSupport.h"

using Pixel = std::array<int, 4>;

inline std::string str(KuString* s) {
    return s ? s->c_str() : "(null)";
}

// The room's object of that name (master list), or null.
inline Object* named(const char* name) {
    return Object::findObjectWithKey(S(name));
}

inline KuPoint P(float x, float y) {
    return KuPoint{x, y};
}

std::string describePixel(const Pixel& p);

class EditorTestApp : public GameApp {
public:
    // A step runs once per frame, before the frame is drawn, until it returns true; pixels it
    // reads back are those of the frame before.
    using Step = std::function<bool(EditorTestApp&)>;

    int frame = 0;
    int maxFrames = 3000;  // a script that never ends fails instead of hanging
    bool scriptEnded = false;

    int run(const std::vector<std::string>& args);  // initMain with a program name first
    void updateFrame() override;
    // A script waiting to run keeps the loop drawing; during idleFor the editor alone decides.
    double secondsUntilWork() override;
    // When each frame began (steady clock seconds), in order.
    std::vector<double> frameTimes;
    void appWillTerminate() override;
    // What an alert would show goes to standard output ("alert: <text>"), for a test to read.
    void showMessageBox(int type, const char* title, const char* text) override;

    // >>queued steps (each returns *this, to chain)
    EditorTestApp& step(Step s);
    EditorTestApp& act(std::function<void(EditorTestApp&)> f);  // once
    EditorTestApp& frames(int n);                               // let n frames pass
    // Waits (at most `limit` frames) until the condition holds; fails the test and ends the
    // script otherwise.
    EditorTestApp& waitFor(const std::string& what, std::function<bool(EditorTestApp&)> condition,
                           int limit = 120);
    EditorTestApp& waitForItem(const std::string& label, int limit = 120);
    EditorTestApp& quit();  // ends the run as the main loop does after an accepted quit
    // Lets `seconds` of wall-clock time pass with the script out of the way, so that the loop
    // sleeps or draws as the editor alone decides; `observe` runs in each frame it draws meanwhile.
    EditorTestApp& idleFor(double seconds, std::function<void(EditorTestApp&)> observe = nullptr);

    // >>mouse, in window points (y down). An event sent in one frame is handled by the next; the
    // gestures below end after that frame, so the step that follows sees what they did.
    EditorTestApp& moveTo(float x, float y);
    EditorTestApp& moveToItem(const std::string& label);  // its centre, once it is drawn and settled
    EditorTestApp& press(int button = SDL_BUTTON_LEFT);
    EditorTestApp& release(int button = SDL_BUTTON_LEFT);
    EditorTestApp& clickAt(float x, float y, int button = SDL_BUTTON_LEFT);
    EditorTestApp& clickHere(int button = SDL_BUTTON_LEFT);  // where the mouse is
    EditorTestApp& doubleClickHere();
    EditorTestApp& doubleClickAt(float x, float y);
    // Moves onto the item of that label (waiting for it to be drawn) and clicks it.
    EditorTestApp& click(const std::string& label, int button = SDL_BUTTON_LEFT);
    EditorTestApp& doubleClick(const std::string& label);
    // Press at one point, move there in `steps` motions a frame apart, release.
    EditorTestApp& drag(float fromX, float fromY, float toX, float toY, int button = SDL_BUTTON_LEFT,
                        int steps = 6);
    EditorTestApp& dragItem(const std::string& from, const std::string& to);
    EditorTestApp& wheel(int dx, int dy);
    // Moves the mouse by a distance in window points (y down).
    EditorTestApp& moveBy(int dx, int dy);
    // Room pixels, aimed at when the step runs (at the camera and zoom of that moment): the mouse
    // goes to the window point nearest the pixel's middle, where a press reads exactly that room
    // point; a point that reads otherwise fails the test.
    EditorTestApp& moveToRoom(KuPoint pixel);
    // Press on one room pixel, move to another in `steps` motions a frame apart, release.
    EditorTestApp& dragRoom(KuPoint from, KuPoint to, int button = SDL_BUTTON_LEFT, int steps = 4);

    // >>keyboard
    EditorTestApp& keyDown(SDL_Keycode key, uint16_t modifiers = 0);
    EditorTestApp& keyUp(SDL_Keycode key, uint16_t modifiers = 0);
    EditorTestApp& key(SDL_Keycode key, uint16_t modifiers = 0);  // down, a frame, up
    EditorTestApp& type(const std::string& text);                 // text input, one event per character

    // >>window
    EditorTestApp& dropFile(const std::string& path);
    EditorTestApp& closeWindow();  // the quit event a window's close box sends

    // >>reading
    GameScene* scene() const { return gameScene(); }
    // The window point of a room point at the present camera and zoom.
    SDL_Point windowPointOfRoom(KuPoint room) const;
    // The window point nearest the middle of a room pixel.
    SDL_Point windowPointOfRoomPixel(KuPoint pixel) const;
    // The room point a mouse event at the window point reads, as the scene's handlers get it.
    KuPoint roomPointOfWindow(SDL_Point window) const;
    SDL_Point itemCentre(const std::string& label) const;  // {-1, -1} when not drawn
    bool hasItem(const std::string& label) const { return Interface::itemRect(label, nullptr); }
    // What the window showed after the last presented frame; y counts from the window's top.
    Pixel pixel(int x, int y) const;
    // The whole window the same way, rows from the top.
    std::vector<Pixel> grab(int* width, int* height) const;
    // Window points showing the colour (within 2 per channel), in reading order.
    std::vector<SDL_Point> find(const Pixel& colour) const;
    // Whether the colour shows within `radius` pixels of the point.
    bool showsNear(int x, int y, const Pixel& colour, int radius = 1) const;

private:
    std::deque<Step> steps_;
    double idleUntil_ = 0;                // steady-clock seconds the running idleFor lasts to; 0: none
    std::deque<Step>* nested_ = nullptr;  // where steps go while a step runs

    void sendMotion(SDL_Point at);
    SDL_Point mouse_{0, 0};
    uint32_t buttons_ = 0;
};

// Fixture: a copy of the sample project (or a fixture project) in a temporary folder, fresh
// preferences, the interface and the object lists emptied; afterwards no scene, window or SDL.
class EditorTest : public KuPoolTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // examples/ copied into the temporary folder; returns the project folder.
    std::string copySampleProject();
    // A small project whose sheet "Room" holds a 64 x 40 background with marker pixels, layer and
    // object frames; `room` is the document text written as Tansy/room.tansy. Returns its path.
    std::string writeFixtureProject(const std::string& room);
    std::string fixtureRoomPath() const { return folder / "Tansy/room.tansy"; }

    TempFolder folder;
    int poolDepth = 0;
};

// The fixture background: 64 x 40 room pixels of a dark blue-grey, with a magenta pixel at room
// point (10, 5) and a yellow pixel at (50, 30) (room points from the bottom-left corner). The
// layer frames "sky" and "front" are 16 x 8 and transparent but for one pixel of their colour in
// the fourth row, the third ("sky") and ninth ("front") from the left; "box" is 8 x 8 of one colour.
constexpr int kFixtureWidth = 64, kFixtureHeight = 40;
extern const Pixel kFixtureGround, kFixtureMagenta, kFixtureYellow, kFixtureSky, kFixtureFront, kFixtureBox;

bool samePixel(const Pixel& a, const Pixel& b, int tolerance = 2);

// The sample project (examples/) copied into the folder as "Quest"; returns the project folder.
std::string copySampleProjectTo(const std::string& folder);
