// The immediate-mode UI glue: Dear ImGui fed from SDL events (KuImGuiSDL.cpp, the platform side)
// and its draw lists drawn through the renderer layer (KuImGuiRenderer.cpp, the renderer side).
// The main loop calls ProcessEvent for every event, then NewFrame, the application's UI code,
// ImGui::Render and RenderDrawData inside each frame. Main thread only.
#pragma once

#include <SDL.h>

struct ImDrawData;
struct ImGuiIO;

// The UI's input/output record (capture flags, display size); null until the context is made.
extern ImGuiIO* imgui_io;

// >>platform side
// Key map, clipboard callbacks and the SDL cursors; declares that the glue sets mouse cursors.
bool ImGui_ImplSdlKuGraphics_Init(SDL_Window* window);
// Feeds one event to the UI (wheel, buttons, text, keys, the mouse leaving the window). True when
// the event was for the UI.
bool ImGui_ImplSdlKuGraphics_ProcessEvent(const SDL_Event* event);
// Font texture when missing, display size and scale, time step, mouse, capture, cursor; then
// ImGui::NewFrame().
void ImGui_ImplSdlKuGraphics_NewFrame(SDL_Window* window);
// Frees the cursors and the font texture (the context stays).
void ImGui_ImplSdlKuGraphics_Shutdown();

// >>renderer side
// Draws the lists into the window's target without clearing it; vertex and index arrays are
// referenced, not copied, so the draw data must outlive the recorded frame's execution.
void ImGui_ImplSdlKuGraphics_RenderDrawData(ImDrawData* drawData);
// The font atlas as an 8-bit alpha texture, stored as the atlas's texture identifier.
bool ImGui_ImplSdlKuGraphics_CreateDeviceObjects();
void ImGui_ImplSdlKuGraphics_InvalidateDeviceObjects();  // releases the font texture

// The mouse position and buttons the UI last saw from events, for a window without SDL's mouse
// focus (a headless window never gets it): window points, -1 when unknown.
struct KuImGuiEventMouse {
    bool inside = false;  // a mouse event arrived and the mouse has not left since
    int x = -1, y = -1;
    bool held[3] = {false, false, false};  // left, right, middle: down seen, up not yet
};
const KuImGuiEventMouse& KuImGuiLastEventMouse();
