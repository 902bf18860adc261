// The UI glue's platform side: SDL events, display size, time, mouse, capture, cursors, clipboard.
//
// Sections: >>state  >>init  >>events  >>new frame  >>shutdown
#include <imgui.h>

#include <cfloat>

#include "KuImGui.h"
#include "KuSDLApp.h"

// Set by KuSDLApp::uiCreateContext to the current context's IO. The app side tests it for null
// before asking the UI whether it wants the mouse or the keyboard.
ImGuiIO* imgui_io = nullptr;

// >>state

namespace {

// Latched by a button-down event and cleared after each new frame. A press and its release that
// both arrive between two frames therefore still show the UI one frame of the button down.
bool mousePressed[3] = {false, false, false};  // down seen since the last new frame
// Zero means no frame has been timed yet. The first new frame then uses a step of 1/60 s instead
// of a difference against this value.
uint64_t previousTime = 0;
uint64_t counterFrequency = 0;
// Records whether this side called SDL_CaptureMouse(SDL_TRUE), so capture is released once: either
// in NewFrame or in Shutdown.
bool mouseCaptured = false;
// Indexed by ImGuiMouseCursor. Entries for shapes Init does not create, or whose creation failed,
// stay null, and NewFrame falls back to the arrow for them.
SDL_Cursor* cursors[ImGuiMouseCursor_COUNT] = {};
char* clipboardText = nullptr;  // SDL's copy, kept until the next read
KuImGuiEventMouse eventMouse;

// The returned pointer stays valid until the next call or Shutdown, so the previous buffer is
// freed only when a new one is fetched. If SDL returns null, null is stored and returned.
const char* getClipboardText(void*) {
    if (clipboardText) SDL_free(clipboardText);
    clipboardText = SDL_GetClipboardText();
    return clipboardText;
}

void setClipboardText(void*, const char* text) {
    SDL_SetClipboardText(text);
}

// Maps SDL buttons to the UI's three slots: left 0, right 1, middle 2. Any other button gives -1
// and is kept out of the held and pressed arrays.
int buttonIndex(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;
    }
}

// Reads the io.KeysDown state that ProcessEvent maintains. Both scancodes must lie inside that
// array.
bool modifierHeld(const ImGuiIO& io, SDL_Scancode left, SDL_Scancode right) {
    return io.KeysDown[left] || io.KeysDown[right];
}

}  // namespace

// Returns the position, inside flag and held buttons as the last events reported them. These are
// kept even when SDL's own mouse focus is elsewhere.
const KuImGuiEventMouse& KuImGuiLastEventMouse() {
    return eventMouse;
}

// >>init

bool ImGui_ImplSdlKuGraphics_Init(SDL_Window*) {
    // Must run after the UI context exists, since it writes into that context's IO.
    // KuSDLApp::uiCreateContext calls it once per context creation.
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.BackendPlatformName = "tansy_sdl";

    // Keypad Enter stays unmapped: only the main Enter key accepts a field.
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    // Among the letters, only A, C, V, X, Y and Z are mapped: the keys the UI's text fields use
    // for select-all, copy, paste, cut, redo and undo.
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;

    io.GetClipboardTextFn = getClipboardText;
    io.SetClipboardTextFn = setClipboardText;
    io.ClipboardUserData = nullptr;

    // These system cursors are freed in Shutdown. A failed creation leaves a null entry that
    // NewFrame replaces with the arrow.
    cursors[ImGuiMouseCursor_Arrow] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursors[ImGuiMouseCursor_TextInput] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    cursors[ImGuiMouseCursor_ResizeAll] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    cursors[ImGuiMouseCursor_ResizeNS] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENS);
    cursors[ImGuiMouseCursor_ResizeEW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEWE);
    cursors[ImGuiMouseCursor_ResizeNESW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENESW);
    cursors[ImGuiMouseCursor_ResizeNWSE] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);

    // Resets timing and mouse state so a new context starts as if on first use. NewFrame fetches
    // the frequency again if it is zero.
    previousTime = 0;
    counterFrequency = SDL_GetPerformanceFrequency();
    mousePressed[0] = mousePressed[1] = mousePressed[2] = false;
    eventMouse = KuImGuiEventMouse{};
    return true;
}

// >>events

bool ImGui_ImplSdlKuGraphics_ProcessEvent(const SDL_Event* event) {
    // The return value says whether the UI consumed the event. A null event or a missing context
    // gives false, so callers may pass events before the UI exists.
    if (!event || !ImGui::GetCurrentContext()) return false;
    ImGuiIO& io = ImGui::GetIO();
    switch (event->type) {
    case SDL_MOUSEWHEEL:
        // Only the direction counts: a wheel notch is one step whatever the device reports.
        if (event->wheel.x > 0) io.MouseWheelH += 1;
        if (event->wheel.x < 0) io.MouseWheelH -= 1;
        // For example, a trackpad reporting y = 7 adds 1 to io.MouseWheel, exactly as a wheel
        // notch reporting 1 does.
        if (event->wheel.y > 0) io.MouseWheel += 1;
        if (event->wheel.y < 0) io.MouseWheel -= 1;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int index = buttonIndex(event->button.button);
        bool down = event->type == SDL_MOUSEBUTTONDOWN;
        if (index >= 0) {
            // Only downs are latched. A release just clears held, so a click that ends before the
            // next frame still registers as down for one frame.
            if (down) mousePressed[index] = true;
            eventMouse.held[index] = down;
        }
        // Any button event, including one for an unmapped button, marks the pointer as inside the
        // window and undoes an earlier leave.
        eventMouse.inside = true;
        eventMouse.x = event->button.x;
        eventMouse.y = event->button.y;
        return down;  // a release is not for the UI alone
    }
    case SDL_MOUSEMOTION:
        eventMouse.inside = true;
        eventMouse.x = event->motion.x;
        eventMouse.y = event->motion.y;
        return false;
    case SDL_WINDOWEVENT:
        // Focus loss clears every held button, because the matching release may be delivered to
        // another window.
        if (event->window.event == SDL_WINDOWEVENT_LEAVE) eventMouse.inside = false;
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            eventMouse.held[0] = eventMouse.held[1] = eventMouse.held[2] = false;
        return false;
    case SDL_TEXTINPUT:
        io.AddInputCharactersUTF8(event->text.text);
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int key = event->key.keysym.scancode;
        // A scancode outside KeysDown is not stored, but it still refreshes the four modifier
        // flags below.
        if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = event->type == SDL_KEYDOWN;
        // SDL's modifier state, or a modifier key whose down event arrived without it.
        SDL_Keymod mods = SDL_GetModState();
        // For example, if a program-made event sets KeysDown[SDL_SCANCODE_LSHIFT] while SDL's
        // modifier state is empty, KeyShift still becomes true.
        io.KeyShift = (mods & KMOD_SHIFT) || modifierHeld(io, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT);
        io.KeyCtrl = (mods & KMOD_CTRL) || modifierHeld(io, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
        io.KeyAlt = (mods & KMOD_ALT) || modifierHeld(io, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
        io.KeySuper = (mods & KMOD_GUI) || modifierHeld(io, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI);
        return true;
    }
    default:
        return false;
    }
}

// >>new frame

void ImGui_ImplSdlKuGraphics_NewFrame(SDL_Window* window) {
    // Must run after Init and once per frame before the UI is built. The device objects are
    // created lazily while the font texture has no id.
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->TexID) ImGui_ImplSdlKuGraphics_CreateDeviceObjects();

    int w = 0, h = 0, drawableW = 0, drawableH = 0;
    if (window) {
        SDL_GetWindowSize(window, &w, &h);
        // A minimised window reports a zero size so the UI lays out nothing. The guards below then
        // give a framebuffer scale of 0.
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) w = h = 0;
        SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
    }
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    // For example, a 1280x720 window with a 2560x1440 drawable gives a scale of 2 on each axis. A
    // zero width or height gives 0 instead of dividing by zero.
    io.DisplayFramebufferScale = ImVec2(w >= 1 ? static_cast<float>(drawableW) / w : 0,
                                        h >= 1 ? static_cast<float>(drawableH) / h : 0);

    uint64_t now = SDL_GetPerformanceCounter();
    if (!counterFrequency) counterFrequency = SDL_GetPerformanceFrequency();
    // For example, a counter difference of 16,666,667 at a frequency of 1,000,000,000 gives a step
    // of 0.0167 s.
    double step = previousTime > 0 ? static_cast<double>(now - previousTime) / counterFrequency : 1.0 / 60.0;
    io.DeltaTime = step > 0 ? static_cast<float>(step) : 1e-6f;  // the UI refuses a zero step
    previousTime = now;

    // SDL's mouse when the window has its focus or capture; otherwise what the events said, since
    // a window without a display (or events made by a program) never gets SDL's mouse focus.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    int mx = 0, my = 0;
    uint32_t buttons = SDL_GetMouseState(&mx, &my);
    bool focused =
        window && (SDL_GetMouseFocus() == window || (SDL_GetWindowFlags(window) & SDL_WINDOW_MOUSE_CAPTURE));
    if (focused)
        io.MousePos = ImVec2(static_cast<float>(mx), static_cast<float>(my));
    else if (eventMouse.inside)
        io.MousePos = ImVec2(static_cast<float>(eventMouse.x), static_cast<float>(eventMouse.y));
    const uint32_t masks[3] = {SDL_BUTTON(SDL_BUTTON_LEFT), SDL_BUTTON(SDL_BUTTON_RIGHT),
                               SDL_BUTTON(SDL_BUTTON_MIDDLE)};
    for (int i = 0; i < 3; i++) {
        // A button counts as down if an event latched it since the last frame, if SDL reports it
        // held while focused, or if events report it held. Clearing the latch afterwards limits
        // each latch to one frame.
        io.MouseDown[i] = mousePressed[i] || (focused && (buttons & masks[i]) != 0) || eventMouse.held[i];
        mousePressed[i] = false;
    }

    // Only left and right decide capture. While the mouse is captured, SDL keeps reporting it
    // outside the window, so a drag across the window's edge continues.
    bool anyDown = io.MouseDown[0] || io.MouseDown[1];
    if (anyDown && !mouseCaptured) {
        SDL_CaptureMouse(SDL_TRUE);
        mouseCaptured = true;
    } else if (!anyDown && mouseCaptured) {
        SDL_CaptureMouse(SDL_FALSE);
        mouseCaptured = false;
    }

    // When the UI wants the mouse, its own shape is shown. Otherwise the app's cursor from
    // KuSDLApp::setCursor is shown, and an id of 0 or no cursor hides the pointer.
    if (!(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange)) {
        if (io.WantCaptureMouse) {
            ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
            // When the UI draws its own cursor, the system pointer is hidden so that only one
            // pointer shows.
            if (io.MouseDrawCursor || cursor == ImGuiMouseCursor_None) {
                SDL_ShowCursor(SDL_FALSE);
            } else {
                SDL_Cursor* shape =
                    cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? cursors[cursor] : nullptr;
                if (!shape) shape = cursors[ImGuiMouseCursor_Arrow];
                if (shape) SDL_SetCursor(shape);
                SDL_ShowCursor(SDL_TRUE);
            }
        } else {
            SDL_Cursor* own = KuSDLApp::currentCursor();
            if (own && KuSDLApp::currentCursorID() != 0) {
                SDL_SetCursor(own);
                SDL_ShowCursor(SDL_TRUE);
            } else {
                SDL_ShowCursor(SDL_FALSE);
            }
        }
    }

    // Must come last, after every IO input for this frame has been set.
    ImGui::NewFrame();
}

// >>shutdown

void ImGui_ImplSdlKuGraphics_Shutdown() {
    // Undoes Init, starting with the device objects. The UI context itself is not destroyed here.
    ImGui_ImplSdlKuGraphics_InvalidateDeviceObjects();
    for (SDL_Cursor*& cursor : cursors) {
        if (cursor) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    // Frees the last clipboard buffer handed to the UI. Any pointer the UI still holds to it is
    // invalid from here on.
    if (clipboardText) SDL_free(clipboardText);
    clipboardText = nullptr;
    // Releases capture only if this side took it, so SDL does not keep grabbing the mouse once the
    // UI is gone.
    if (mouseCaptured) SDL_CaptureMouse(SDL_FALSE);
    mouseCaptured = false;
    previousTime = 0;
    eventMouse = KuImGuiEventMouse{};
}
