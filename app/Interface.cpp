// The editor's windows, menus and dialogs, in the order render draws them.
//
// Sections: >>state  >>probe and widgets  >>modals and messages  >>editing entry points  >>render
//           >>cursor and room bounds  >>error  >>modal  >>object properties  >>delete object
//           >>objects  >>walkbox info  >>animations  >>menu bar
#include "Interface.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "GameApp.h"
#include "GameScene.h"
#include "KuBaseApp.h"
#include "KuFile.h"
#include "KuLog.h"
#include "KuUserPrefs.h"
#include "Object.h"

// >>state

KuString* Interface::_modalTitle = nullptr;
// While the text is null no modal is pending: showModal draws nothing and pressModalButton ignores
// presses. The title also serves as the popup's identifier, and is empty when none was given.
KuString* Interface::_modalText = nullptr;
KuString* Interface::_modalButton1 = nullptr;
KuString* Interface::_modalButton2 = nullptr;
// Receives 1 or 2, the button pressed. It is moved out before it runs, so a callback can open the
// next modal.
std::function<void(int)> Interface::_modalCallback;
// Set by fatalError. While it is set, render draws only the cursor overlays and the error window.
// reset clears it through fatalError(nullptr).
KuString* Interface::_error_message = nullptr;
// Retained. The properties window shows only while both this and _show_object_properties are set.
Object* Interface::_edit_properties_object = nullptr;
bool Interface::_show_object_properties = false;
Object* Interface::_edit_animation_object = nullptr;
bool Interface::_show_animation_list = false;
// Retained request from beginDeleteObject. The next showDeleteObject turns it into the "Delete?"
// modal and clears it, so the modal is made once.
Object* Interface::_delete_object = nullptr;
bool Interface::_show_object_list = false;
bool Interface::_show_cursor_position = false;
bool Interface::_show_walkbox_info = false;
// Made on first use by frameNames and refilled by beginEditAnimation: "null" first, then the
// sheet's frame keys except "background". reset releases it.
KuArray<KuString*>* Interface::_frame_names = nullptr;

namespace {

// Counts the modals opened, so that pressing a button does not close a modal its callback opened.
int modalGeneration = 0;

// Fixed buffers that ImGui edits in place across frames. object_name is refilled from the object
// every frame, while the walkbox, animation and filter buffers keep their text between frames.
char object_name[512];
char walkbox_name[512];
char filter[256];
// 0 means the "columns" preference (default 3) has not been read yet. The title-bar menu of the
// Objects window sets it to a value from 1 to 5.
int columns = 0;
// Working copy for ColorEdit3. Only the first three values go back to the scene; the scene keeps
// its own alpha.
float color[4];
bool colorTaken = false;  // `color` is copied from the scene when the View menu is first drawn
char new_anim_name[256];
char anim_rename[256];

// Indexed by slot, where slot = layer + 5. For example, layer -2 is slot 3, "Foreground -2", and
// layer 3 is slot 8, "Background  3".
const char* const layer_names[kLayerSlots] = {
    "Foreground -5", "Foreground -4", "Foreground -3", "Foreground -2", "Foreground -1", "Background",
    "Background  1", "Background  2", "Background  3", "Background  4", "Background  5"};

// Short form for the literal labels, titles and keys passed as KuString.
KuString* text(const char* s) {
    return KuString::stringWithString(s);
}

// dirty(true, false) sets the flag and never clears it. Without a scene nothing happens.
void markDirty() {
    if (GameScene* scene = gameScene()) scene->dirty(true, false);
}

// Fields whose every change continues one step while the field is being edited.
enum MergedField { kObjectNameField = 1, kFrameRateField = 2 };

// Opens a step of the room's history with the object as it is before the edit; endEdit closes it.
void beginEdit(const char* what, Object* object, const void* mergeTarget = nullptr, int mergeField = 0) {
    // mergeTarget and mergeField let repeated edits of one field (see MergedField) continue the
    // same step. noteObject must run before the caller changes the object, so that the step holds
    // its earlier state.
    if (GameScene* scene = gameScene()) {
        scene->history.begin(what, mergeTarget, mergeField);
        scene->history.noteObject(object);
    }
}

// Every beginEdit in this file reaches a matching endEdit on the same path, either directly or
// through refresh for frame edits.
void endEdit() {
    if (GameScene* scene = gameScene()) scene->history.end();
}

// Stops later merged edits from joining the open step. It is called when a merged field loses
// focus, so the next round of typing becomes an undo step of its own.
void sealEdit() {
    if (GameScene* scene = gameScene()) scene->history.seal();
}

// >>probe and widgets

bool recording = false;
// Label to rectangle of the last item drawn under that label. render clears it at the start of
// each recorded frame, and recordItems(false) clears it too. When a label repeats, the item drawn
// last wins.
std::map<std::string, InterfaceItemRect> recorded;

// Notes where the last item was drawn under the label, while a probe asks for it.
void noteItem(const char* label, const char* shown = "") {
    // Outside a probe, the wrappers cost nothing beyond this test.
    if (!recording || !label) return;
    // The item's rectangle in ImGui screen coordinates (origin top left, y down).
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The part that shows, where a person would point at it; the whole item when none does.
    const ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 clipA = draw->GetClipRectMin(), clipB = draw->GetClipRectMax();
    // The item intersected with the current clip rectangle. For example, an item spanning x
    // 100..300 clipped at 250 records 100..250. An item scrolled fully out gives an empty
    // intersection and keeps its whole rectangle.
    const ImVec2 va{std::max(a.x, clipA.x), std::max(a.y, clipA.y)},
        vb{std::min(b.x, clipB.x), std::min(b.y, clipB.y)};
    if (va.x < vb.x && va.y < vb.y) {
        a = va;
        b = vb;
    }
    // shown carries a combo's preview text. Other widgets record an empty string, and a null
    // becomes empty as well.
    recorded[label] = InterfaceItemRect{a.x, a.y, b.x, b.y, shown ? shown : ""};
}

// A non-zero return from ImGui's character-filter callback drops the typed character, so fields
// using this filter accept only what acceptsSymbol allows.
int filterSymbols(ImGuiInputTextCallbackData* data) {
    return TextFilters::acceptsSymbol(data->EventChar) ? 0 : 1;
}

// Each wrapper draws the ImGui item and then records it under the exact label passed, any "##"
// suffix included, so a probe asks for items by that label.
bool button(const char* label) {
    bool pressed = ImGui::Button(label);
    noteItem(label);
    return pressed;
}

// A push button coloured from one colour: a duller face, the full colour when hovered, a little
// darker when pressed.
bool colorButton(KuColor c, const char* label) {
    // All three shades keep the hue. For red (1, 0, 0) the face is HSV(0, 0.7, 0.7), about
    // rgb(0.7, 0.21, 0.21); hovered is full red; pressed is HSV(0, 0.8, 0.8), about rgb(0.8, 0.16,
    // 0.16).
    float h, s, v;
    ImGui::ColorConvertRGBtoHSV(c.red, c.green, c.blue, h, s, v);
    ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(ImColor::HSV(h, 0.7f * s, 0.7f * v)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(ImColor::HSV(h, s, v)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(ImColor::HSV(h, 0.8f * s, 0.8f * v)));
    bool pressed = button(label);
    // Pops exactly the three colours pushed above. The count must change if a push is added or
    // removed.
    ImGui::PopStyleColor(3);
    return pressed;
}

bool checkbox(const char* label, bool* value) {
    bool changed = ImGui::Checkbox(label, value);
    noteItem(label);
    return changed;
}

bool radio(const char* label, bool active) {
    bool pressed = ImGui::RadioButton(label, active);
    noteItem(label);
    return pressed;
}

// Parameters pass straight to ImGui::MenuItem: shortcut is display text only, selected draws a
// check mark, and a disabled item is greyed and never returns true.
bool menuItem(const char* label, const char* shortcut = nullptr, bool selected = false, bool enabled = true) {
    bool chosen = ImGui::MenuItem(label, shortcut, selected, enabled);
    noteItem(label);
    return chosen;
}

bool beginMenu(const char* label) {
    bool open = ImGui::BeginMenu(label);
    noteItem(label);
    return open;
}

bool selectable(const char* label, bool selected) {
    bool chosen = ImGui::Selectable(label, selected);
    noteItem(label);
    return chosen;
}

// symbolsOnly adds the character filter to whatever flags the caller gave, so the object, walkbox
// and animation name fields take only letters, digits and underscores.
bool inputText(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags, bool symbolsOnly) {
    if (symbolsOnly) flags |= ImGuiInputTextFlags_CallbackCharFilter;
    bool result = ImGui::InputText(label, buffer, size, flags, symbolsOnly ? filterSymbols : nullptr);
    noteItem(label);
    return result;
}

// A greyed "(?)" whose tooltip wraps at 35 font heights.
void helpMarker(const char* description) {
    ImGui::TextDisabled("(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Case-insensitive (ASCII) containment of the filter text.
bool containsIgnoringCase(const char* haystack, const char* needle) {
    // Plain scan of every start position. For example, "Door" against "OO" matches at i = 1. An
    // empty needle matches anything, so callers test filter[0] first.
    size_t n = strlen(needle), h = strlen(haystack);
    // Written as i + n <= h rather than i <= h - n, so a needle longer than the haystack gives no
    // iterations instead of an unsigned wrap.
    for (size_t i = 0; i + n <= h; i++) {
        size_t k = 0;
        while (k < n && tolower(static_cast<unsigned char>(haystack[i + k])) ==
                            tolower(static_cast<unsigned char>(needle[k])))
            k++;
        if (k == n) return true;
    }
    return false;
}

// Where a window first opens (later the layout file remembers it): side by side, so that the
// windows used together do not cover each other.
void placeFirstTime(float x, float y) {
    // ImGuiCond_FirstUseEver applies the position only when ImGui has no saved settings for the
    // window.
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_FirstUseEver);
}

// snprintf truncates to size - 1 bytes and always terminates. A null string gives an empty buffer.
void copyText(char* buffer, size_t size, KuString* s) {
    snprintf(buffer, size, "%s", s ? s->c_str() : "");
}

}  // namespace

// ASCII letters, digits and underscore only. Any other code point, non-ASCII ones included, is
// refused.
bool TextFilters::acceptsSymbol(unsigned int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Turning recording off also forgets everything recorded, so a later probe never sees stale
// rectangles.
void Interface::recordItems(bool on) {
    recording = on;
    if (!on) recorded.clear();
}

// out may be null, to test only whether the label was drawn in the recorded frame.
bool Interface::itemRect(const std::string& label, InterfaceItemRect* out) {
    auto found = recorded.find(label);
    if (found == recorded.end()) return false;
    if (out) *out = found->second;
    return true;
}

// Labels in the map's order (sorted), each in brackets followed by a space, for diagnostics when a
// probe misses a label.
std::string Interface::recordedLabels() {
    std::string all;
    for (const auto& entry : recorded)
        all += "[" + entry.first + "] ";
    return all;
}

// >>modals and messages

void Interface::init() {
    // Copies the "autocenterObjects" preference into the scene, default false. Without a scene
    // nothing is read.
    if (GameScene* scene = gameScene()) scene->autocenter = defaultPrefs->getBool("autocenterObjects", false);
}

// Logs a non-null message and retains it. Passing null clears the error, which only reset does
// here.
void Interface::fatalError(KuString* message) {
    if (message) KuReleaseLog("Error: %s", message->c_str());
    KuSetRetained(_error_message, message);
}

// Logged first. The modal then replaces any modal already pending, through createModal.
void Interface::warning(KuString* message) {
    if (message) KuReleaseLog("Warning: %s", message->c_str());
    createModal(text("Warning"), message, text("   OK   "));
}

void Interface::createModal(KuString* title, KuString* message, KuString* button1) {
    createModal(title, message, button1, nullptr, nullptr);
}

void Interface::createModal(KuString* title, KuString* message, KuString* button1,
                            std::function<void(int)> callback) {
    createModal(title, message, button1, nullptr, std::move(callback));
}

// Every overload ends here. A null button2 gives a single-button modal, and a null callback makes
// the press only close the modal.
void Interface::createModal(KuString* title, KuString* message, KuString* button1, KuString* button2,
                            std::function<void(int)> callback) {
    // The modal takes the mouse: the release of a drag under way in the room would never reach it.
    if (GameScene* scene = gameScene()) scene->endDrag();
    // Releases the previous modal's strings and drops its callback before the new ones are
    // retained.
    deleteModal();
    // Marks a new modal, so pressModalButton can tell that its callback opened this one.
    modalGeneration++;
    KuSetRetained(_modalTitle, title);
    KuSetRetained(_modalText, message);
    KuSetRetained(_modalButton1, button1);
    KuSetRetained(_modalButton2, button2);
    _modalCallback = std::move(callback);
}

// Retaining null through KuSetRetained releases the old value. The casts only pick the template
// type.
void Interface::deleteModal() {
    KuSetRetained(_modalTitle, static_cast<KuString*>(nullptr));
    KuSetRetained(_modalText, static_cast<KuString*>(nullptr));
    KuSetRetained(_modalButton1, static_cast<KuString*>(nullptr));
    KuSetRetained(_modalButton2, static_cast<KuString*>(nullptr));
    _modalCallback = nullptr;
}

void Interface::pressModalButton(int which) {
    // Ignores presses when no modal is pending, for a button other than 1 or 2, and for button 2
    // of a single-button modal.
    if (!_modalText || (which != 1 && which != 2) || (which == 2 && !_modalButton2)) return;
    // The callback may open the next modal; it must survive this one's deletion.
    std::function<void(int)> callback = std::move(_modalCallback);
    _modalCallback = nullptr;
    // When the callback opens another modal, createModal bumps modalGeneration, so the new modal
    // is kept rather than deleted. For example, the generation goes from 5 to 6 inside the
    // callback, the check fails, and deleteModal is skipped.
    int generation = modalGeneration;
    if (callback) callback(which);
    if (modalGeneration == generation) deleteModal();
}

// >>editing entry points

void Interface::beginEditObject(Object* object) {
    // Asking again for the object already shown does nothing, so the selection and window stay as
    // they are. Null closes the window and releases the object.
    if (object && object == _edit_properties_object) return;
    if (object) {
        // The object becomes the only selection before its properties show.
        if (GameScene* scene = gameScene()) scene->selectObject(object, false);
        KuSetRetained(_edit_properties_object, object);
        _show_object_properties = true;
    } else {
        KuSetRetained(_edit_properties_object, static_cast<Object*>(nullptr));
        _show_object_properties = false;
    }
}

// Closes the properties and animation windows and records the request; the modal is made later by
// showDeleteObject. A null object clears those windows and leaves no request.
void Interface::beginDeleteObject(Object* object) {
    if (object) {
        if (GameScene* scene = gameScene()) scene->selectObject(object, false);
    }
    KuSetRetained(_edit_properties_object, static_cast<Object*>(nullptr));
    _show_object_properties = false;
    KuSetRetained(_edit_animation_object, static_cast<Object*>(nullptr));
    _show_animation_list = false;
    KuSetRetained(_delete_object, object);
}

// Lives until reset releases it. beginEditAnimation refills it in place, so the array object stays
// the same.
KuArray<KuString*>* Interface::frameNames() {
    if (!_frame_names) _frame_names = KuArray<KuString*>::newArray();
    return _frame_names;
}

void Interface::beginEditAnimation(Object* object) {
    if (object) {
        if (GameScene* scene = gameScene()) scene->selectObject(object, false);
    }
    // The window flag follows whether there is an object, even when the object is unchanged.
    _show_animation_list = object != nullptr;
    // Same object again: the frame names are not reread from the sheet.
    if (object == _edit_animation_object) return;
    KuSetRetained(_edit_animation_object, object);
    if (!object) return;

    KuArray<KuString*>* names = frameNames();
    // Emptied before reading, so a sheet that cannot be found or has no "frames" leaves an empty
    // list while the object stays in editing.
    names->removeAllObjects();
    KuString* sheet = object->sheetName ? object->sheetName : KUSTR_EMPTY;
    KuString* file = KuString::stringWithFormat("%@.json", sheet);
    KuString* path = KuPathForResource(file->c_str(), nullptr);
    KuDictionary* control = path ? KuLoadDictionaryFromFile(path) : nullptr;
    if (!control) {
        KuWarning("SpriteSheet file %@.json can't be found.", sheet);
        return;
    }
    KuDictionary* frames = control->dictionaryForKey("frames");
    if (!frames) {
        KuWarning("SpriteSheet %@.json is not valid.", sheet);
        return;
    }
    // "null" is always offered first, ahead of the sheet's frames.
    names->addObject(text("null"));
    // Iterating a KuDictionary yields its keys. "background" is left out of the draggable frames.
    for (auto it = frames->begin(); it != frames->end(); ++it) {
        KuString* key = *it;
        if (!KuStreq(key, "background")) names->addObject(key);
    }
}

// Returns every static and buffer to its starting state. colorTaken goes back to false, so the
// View menu copies the background colour again.
void Interface::reset() {
    deleteModal();
    fatalError(nullptr);
    KuSetRetained(_edit_properties_object, static_cast<Object*>(nullptr));
    KuSetRetained(_edit_animation_object, static_cast<Object*>(nullptr));
    KuSetRetained(_delete_object, static_cast<Object*>(nullptr));
    _show_object_properties = _show_animation_list = false;
    _show_object_list = _show_cursor_position = _show_walkbox_info = false;
    KuRelease(_frame_names);
    _frame_names = nullptr;
    object_name[0] = walkbox_name[0] = filter[0] = new_anim_name[0] = anim_rename[0] = 0;
    columns = 0;
    colorTaken = false;
}

// >>render

namespace {
// Defined further down, in the order render draws them.
void showCursorAndBounds(GameScene* scene);
void showError();
void showModal();
void walkboxInfoWindow(GameScene* scene);
void showMainMenuBar(GameScene* scene);
}  // namespace

// Always returns true, including when there is no scene and nothing is drawn.
bool Interface::render() {
    GameScene* scene = gameScene();
    if (!scene) return true;
    // Each probe sees only the items of the latest frame.
    if (recording) recorded.clear();
    showCursorAndBounds(scene);
    // While an error stands, no other window, menu or modal is drawn; the overlays above are the
    // only exception.
    if (_error_message) {
        showError();
        return true;
    }
    showObjectProperties();
    showObjectAnimations();
    showDeleteObject();
    showObjects();
    if (_show_walkbox_info) walkboxInfoWindow(scene);
    showMainMenuBar(scene);
    // Last: the UI library cannot create a window that wants focus while a modal is open, so a
    // modal asked for before the first frame (a warning at start-up, the recovery question) opens
    // only once the windows of the frame exist. It is drawn above them all the same.
    showModal();
    return true;
}

namespace {

// >>cursor and room bounds

constexpr ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                           ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// Small translucent overlays with no title bar that never take focus when they appear
// (kOverlayFlags).
void showCursorAndBounds(GameScene* scene) {
    if (Interface::showCursorPosition()) {
        // ImGui's y grows downward, so DisplaySize.y - 40 puts the overlay near the bottom of the
        // window.
        placeFirstTime(10, ImGui::GetIO().DisplaySize.y - 40);
        ImGui::SetNextWindowBgAlpha(0.35f);
        if (ImGui::Begin("Cursor", nullptr, kOverlayFlags))
            ImGui::Text("Cursor: %d,%d", static_cast<int>(scene->cursorPosition.x),
                        static_cast<int>(scene->cursorPosition.y));
        // ImGui requires End after every Begin, whatever Begin returned.
        ImGui::End();
    }
    if (scene->roomBoundsEditMode) {
        placeFirstTime(10, ImGui::GetIO().DisplaySize.y - 75);
        ImGui::SetNextWindowBgAlpha(0.35f);
        if (ImGui::Begin("Room Bounds", nullptr, kOverlayFlags)) {
            KuRect b = scene->roomBounds;
            // Corners are truncated toward zero for display only; roomBounds is left unchanged.
            int x1 = static_cast<int>(b.first.x), y1 = static_cast<int>(b.first.y);
            int x2 = static_cast<int>(b.second.x), y2 = static_cast<int>(b.second.y);
            // fabs lets the corners come in either order. For example, (10, 200) and (330, 20)
            // show 320x180.
            ImGui::Text("Room Bounds: %d,%d x %d,%d (%dx%d)", x1, y1, x2, y2,
                        static_cast<int>(std::fabs(b.second.x - b.first.x)),
                        static_cast<int>(std::fabs(b.second.y - b.first.y)));
        }
        ImGui::End();
    }
}

// >>error

void showError() {
    // The pivot (0.5, 0.5) centres the window on the middle of the display the first time it
    // opens.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(400, 200), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Error!", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
        ImGui::TextUnformatted(Interface::errorMessage()->c_str());
        ImGui::PopStyleColor();
        ImGui::Spacing();
        ImGui::Spacing();
        ImGui::Spacing();
        // The only way out of the error window. It does nothing when app is null.
        if (colorButton(KuColor{1, 0, 0, 1}, "Quit!") && app) app->quitNow();
    }
    ImGui::End();
}

// >>modal

void showModal() {
    KuString* title = Interface::modalTitle();
    KuString* message = Interface::modalText();
    if (!message) return;
    const char* name = title ? title->c_str() : "";
    // Reopened every frame while a message is pending, because OpenPopup does nothing until the
    // frame's windows exist; see render.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    // Returns false while the popup is not shown. The pending modal then stays for a later frame.
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(message->c_str());
    ImGui::Spacing();
    ImGui::Spacing();
    ImGui::Spacing();
    int pressed = 0;
    KuString* first = Interface::modalButton1();
    KuString* second = Interface::modalButton2();
    // Button 1 is green and button 2 red; only button 2 is optional.
    if (colorButton(KuColor{0, 1, 0, 1}, first ? first->c_str() : "")) pressed = 1;
    if (second) {
        ImGui::SameLine();
        if (colorButton(KuColor{1, 0, 0, 1}, second->c_str())) pressed = 2;
    }
    // The popup is closed and ended before the callback runs, so a callback that opens another
    // modal does so outside this popup's Begin/End.
    if (pressed) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (pressed) Interface::pressModalButton(pressed);
}

}  // namespace

// >>object properties

void Interface::showObjectProperties() {
    // Both the flag and a retained object are needed.
    Object* o = _edit_properties_object;
    if (!_show_object_properties || !o) return;
    bool open = true;
    placeFirstTime(760, 30);
    // Begin returns false while the window is collapsed; a click on its close box sets open to
    // false, which ends the editing.
    if (!ImGui::Begin("Object Properties", &open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        if (!open) beginEditObject(nullptr);
        return;
    }
    ImGui::TextUnformatted("Object name:");
    ImGui::SameLine();
    ImGui::PushItemWidth(300);
    // Shown afresh every frame: a field cleared to nothing springs back to the kept name.
    copyText(object_name, sizeof object_name, o->name);
    // A field emptied by the user is never applied and shows the kept name again next frame. Each
    // accepted keystroke continues one "Rename Object" step merged on the object.
    if (inputText("##object_name", object_name, sizeof object_name, 0, true) && object_name[0]) {
        beginEdit("Rename Object", o, o, kObjectNameField);
        KuSetRetained(o->name, text(object_name));
        markDirty();
        endEdit();
    }
    if (ImGui::IsItemDeactivated()) sealEdit();  // the next edit of the name is a step of its own
    ImGui::PopItemWidth();

    ImGui::Separator();
    // Copies edited by the check boxes, so the object changes only inside an edit step.
    bool prop = o->prop, spot = o->spot, trigger = o->trigger;
    int kind = -1;  // the check box changed: 0 prop, 1 spot, 2 trigger
    if (checkbox("Prop", &prop)) kind = 0;
    ImGui::SameLine();
    if (checkbox("Spot", &spot)) kind = 1;
    ImGui::SameLine();
    if (checkbox("Trigger", &trigger)) kind = 2;
    if (kind >= 0) {
        beginEdit("Change Kind", o);
        // Ticking one kind clears all three first, so at most one stays on; unticking clears only
        // that one. For example, with prop on, ticking Spot gives spot alone, and unticking Spot
        // leaves none.
        bool on = kind == 0 ? prop : kind == 1 ? spot : trigger;
        if (on) o->prop = o->spot = o->trigger = false;
        (kind == 0 ? o->prop : kind == 1 ? o->spot : o->trigger) = on;
        markDirty();
        // An object left with no kind and an all-zero hotspot gets a hotspot from (-10, -10) to
        // (10, 10), inside the same undo step.
        bool plain = !o->prop && !o->spot && !o->trigger;
        bool noHotspot =
            o->hotspotMin.x == 0 && o->hotspotMin.y == 0 && o->hotspotMax.x == 0 && o->hotspotMax.y == 0;
        if (plain && noHotspot) {
            o->hotspotMin = KuPoint{-10, -10};
            o->hotspotMax = KuPoint{10, 10};
        }
        endEdit();
    }

    struct Direction {
        const char* label;
        int code;
    };
    // Two sets of labels with distinct "##" suffixes, because ImGui IDs must differ within the
    // window; the visible texts are the same.
    const Direction first[4] = {{"Front##dir1", kObjectDirFront},
                                {"Back##dir1", kObjectDirBack},
                                {"Left##dir1", kObjectDirLeft},
                                {"Right##dir1", kObjectDirRight}};
    const Direction second[4] = {{"Front##dir2", kObjectDirFront},
                                 {"Back##dir2", kObjectDirBack},
                                 {"Left##dir2", kObjectDirLeft},
                                 {"Right##dir2", kObjectDirRight}};
    ImGui::Separator();
    for (int i = 0; i < 4; i++) {
        if (i) ImGui::SameLine();
        // Pressing the direction already chosen opens no step, so no empty undo entries appear.
        if (radio(first[i].label, o->usedir == first[i].code) && o->usedir != first[i].code) {
            beginEdit("Change Direction", o);
            o->usedir = first[i].code;
            markDirty();
            endEdit();
        }
    }
    ImGui::Separator();
    // Unticking changes only hasUsepos2; usedir2 keeps its value for when it is ticked again.
    bool secondary = o->hasUsepos2;
    if (checkbox("Secondary UsePos", &secondary)) {
        beginEdit("Change Secondary Use Position", o);
        o->hasUsepos2 = secondary;
        markDirty();
        endEdit();
    }
    if (o->hasUsepos2) {
        for (int i = 0; i < 4; i++) {
            if (i) ImGui::SameLine();
            if (radio(second[i].label, o->usedir2 == second[i].code) && o->usedir2 != second[i].code) {
                beginEdit("Change Second Direction", o);
                o->usedir2 = second[i].code;
                markDirty();
                endEdit();
            }
        }
    }

    ImGui::Separator();
    GameScene* scene = gameScene();
    // Wide: a document may give any integer, INT_MAX included.
    const long long slotNow = static_cast<long long>(o->layer) + kBackgroundSlot;
    // A layer outside -5..5 shows an empty preview. For example, layer 2 is slot 7, "Background
    // 2", and layer 100 shows nothing.
    const char* preview = slotNow >= 0 && slotNow < kLayerSlots ? layer_names[slotNow] : "";
    bool comboOpen = ImGui::BeginCombo("Layer", preview);
    noteItem("Layer", preview);
    if (comboOpen) {
        // The nearest foreground slot is never offered.
        for (int slot = kLayerSlots - 1; slot >= 1; slot--) {
            if (!scene || !scene->isLayer(slot)) continue;
            if (selectable(layer_names[slot], slot == slotNow) && slot != slotNow) {
                beginEdit("Change Layer", o);
                // Stored back as a layer number: slot 7 becomes layer 2.
                o->layer = slot - kBackgroundSlot;
                markDirty();
                endEdit();
            }
        }
        ImGui::EndCombo();
    }
    ImGui::Separator();
    // Edits are already applied as they happen; OK only closes the window.
    bool done = button("    OK    ");
    ImGui::End();
    if (done || !open) beginEditObject(nullptr);
}

// >>delete object

void Interface::showDeleteObject() {
    // Turns the pending request into the "Delete?" modal once, then clears it at the end.
    Object* object = _delete_object;
    if (!object) return;
    beginEditObject(nullptr);
    // The retain is handed to the shared_ptr, which the callback's copies share. The object
    // therefore stays alive until the last copy of the callback is destroyed, whether by a press
    // or by deleteModal.
    KuRetain(object);
    std::shared_ptr<Object> held(object, [](Object* o) { KuRelease(o); });
    createModal(text("Delete?"),
                KuString::stringWithFormat("Are you sure you want to delete %@?",
                                           object->name ? object->name : KUSTR_EMPTY),
                text("Cancel"), text("DELETE"), [held](int which) {
                    GameScene* scene = gameScene();
                    // Only "DELETE", button 2, deletes. The scene is looked up when the button is
                    // pressed, so no scene means nothing happens.
                    if (which == 2 && scene) scene->deleteObject(held.get());
                });
    KuSetRetained(_delete_object, static_cast<Object*>(nullptr));
}

// >>objects

void Interface::showObjects() {
    if (!_show_object_list) return;
    GameScene* scene = gameScene();
    // Written every frame the list is shown, and set false when the window is closed, so the
    // preference follows the window.
    defaultPrefs->setBool("showObjects", true);
    placeFirstTime(10, 30);
    ImGui::SetNextWindowSize(ImVec2(520, 600), ImGuiCond_FirstUseEver);
    // The window's close box writes false to _show_object_list directly.
    bool visible = ImGui::Begin("Objects", &_show_object_list);
    if (!_show_object_list) {
        defaultPrefs->setBool("showObjects", false);
        ImGui::End();
        return;
    }
    // The preference is read once, while columns is still 0.
    if (columns == 0) columns = defaultPrefs->getInt("columns", 3);
    // Right after Begin the last item is the window's title bar, so right-clicking it opens the
    // column menu.
    if (ImGui::BeginPopupContextItem("objects_columns")) {
        for (int n = 1; n <= 5; n++) {
            char label[32];
            snprintf(label, sizeof label, "Columns %d", n);
            if (radio(label, columns == n) && columns != n) {
                columns = n;
                defaultPrefs->setInt("columns", n);
            }
        }
        ImGui::EndPopup();
    }
    // Collapsed, or no scene: the contents are skipped, but End is still required.
    if (!visible || !scene) {
        ImGui::End();
        return;
    }
    ImGui::PushItemWidth(250);
    inputText("Filter", filter, sizeof filter, 0, false);
    ImGui::PopItemWidth();

    ImGui::BeginChild("object_scroll");
    ImGui::Columns(columns < 1 ? 1 : columns, nullptr, true);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 1));
    const ImGuiIO& io = ImGui::GetIO();
    // The list may change under the loop (a delete from the menu): walk a snapshot of the objects
    // the filter lets through.
    KuArray<Object*>* listed = KuArray<Object*>::array();
    for (Object* object : *scene->objects) {
        const char* name = object->name ? object->name->c_str() : "";
        // An empty filter lists every object. Otherwise unnamed objects never match.
        if (!filter[0] || (name[0] && containsIgnoringCase(name, filter))) listed->addObject(object);
    }
    // Only the rows in view are laid out; the clipper steps over the others at their height, so
    // the list scrolls as if they were all there. A room of thousands of objects would otherwise
    // cost a layout of every row every frame. A row is a check box and a button, one frame high,
    // then the spacing pushed above (given, not measured: a lone row that does not fill its
    // columns never moves the cursor down).
    const int perRow = columns < 1 ? 1 : columns;
    const int shown = listed->count();
    ImGuiListClipper clipper;
    // Rows rounded up. For example, 7 objects at 3 per row make 3 rows.
    clipper.Begin((shown + perRow - 1) / perRow, ImGui::GetFrameHeightWithSpacing());
    while (clipper.Step()) {
        // The clipper's row range converted to object indices. For example, rows 2..4 at 3 per row
        // give indices 6..11, capped at the number listed.
        for (int i = clipper.DisplayStart * perRow; i < std::min(shown, clipper.DisplayEnd * perRow); i++) {
            Object* object = listed->objectAtIndex(i);
            const char* name = object->name ? object->name->c_str() : "";
            // Scoped by objectID, so objects with the same name keep separate widgets and popups.
            ImGui::PushID(object->objectID);
            char hiddenLabel[48];
            snprintf(hiddenLabel, sizeof hiddenLabel, "##hidden%d", object->objectID);
            // Edits the object's hidden flag directly: no undo step and no dirty flag.
            checkbox(hiddenLabel, &object->_hidden);
            ImGui::SameLine();
            bool selected = object->selected;
            // The selected object's button takes the pressed colour.
            if (selected)
                ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            bool clicked = button(name);
            if (selected) ImGui::PopStyleColor();
            if (clicked) {
                // Shift or Command adds the object to the selection; a plain click selects it
                // alone.
                scene->selectObject(object, io.KeyShift || io.KeySuper);
                // An open properties or animation window moves to the clicked object.
                if (_show_object_properties && _edit_properties_object != object) beginEditObject(object);
                if (_show_animation_list) beginEditAnimation(object);
            }
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                beginEditObject(object);
            if (ImGui::BeginPopupContextItem("object_menu")) {
                if (menuItem("Edit Properties...")) beginEditObject(object);
                // Spots get no animation or code entries in their menu.
                if (!object->spot) {
                    if (menuItem("Edit Animations...")) beginEditAnimation(object);
                    if (menuItem("Add code...")) scene->addCodeFor(object);
                }
                if (menuItem("Delete Object...")) beginDeleteObject(object);
                ImGui::EndPopup();
            }
            ImGui::PopID();
            ImGui::NextColumn();
        }
    }
    ImGui::PopStyleVar();
    ImGui::Columns(1);
    ImGui::EndChild();
    ImGui::End();
}

namespace {

// >>walkbox info

void walkboxInfoWindow(GameScene* scene) {
    placeFirstTime(750, 30);
    ImGui::SetNextWindowSize(ImVec2(520, 600), ImGuiCond_FirstUseEver);
    // The close box writes false to the flag showWalkboxInfo returns.
    if (!ImGui::Begin("Walkbox Info", &Interface::showWalkboxInfo())) {
        ImGui::End();
        return;
    }
    WalkBox* selected = scene->walkBoxes.selectedWalkBox();
    int row = 0;
    // Rows keyed by the walkbox's identifier, so they keep their state when the list changes.
    for (auto* n = scene->walkBoxes.walkBoxes()->begin(); n; n = n->next) {
        WalkBox* box = n->object;
        // Boxes with fewer than two points get no row and are not counted.
        if (!box->polygon || box->polygon->count() < 2) continue;
        row++;
        ImGui::PushID(box->identifier ? box->identifier->c_str() : "");
        char visibleLabel[32];
        // Numbered by shown row, giving each check box a label without visible text.
        snprintf(visibleLabel, sizeof visibleLabel, "##%d", row);
        checkbox(visibleLabel, &box->visible);
        ImGui::SameLine();
        KuString* name = box->name();
        const char* label = name ? name->c_str() : "unnamed";
        // Clicking a row selects that walkbox in the set.
        if (selectable(label, box == selected)) scene->walkBoxes.selectWalkBox(box);
        bool rename = false;
        if (ImGui::BeginPopupContextItem(box->identifier ? box->identifier->c_str() : "walkbox_menu")) {
            if (menuItem("Rename...")) rename = true;
            if (menuItem("Delete")) {
                scene->deleteWalkbox(box);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        // Opened after the context menu has ended, so the rename popup does not close along with
        // it. The buffer starts from the current name.
        if (rename) {
            copyText(walkbox_name, sizeof walkbox_name, name);
            ImGui::OpenPopup("rename_walkbox");
        }
        if (ImGui::BeginPopup("rename_walkbox")) {
            ImGui::TextUnformatted("Name (enter to accept):");
            if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            ImGui::PushItemWidth(300);
            if (inputText("##walkbox_name", walkbox_name, sizeof walkbox_name,
                          ImGuiInputTextFlags_EnterReturnsTrue, true)) {
                // An empty field passes null rather than an empty name.
                scene->walkBoxes.renameWalkBox(box, walkbox_name[0] ? text(walkbox_name) : nullptr);
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopItemWidth();
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    // Adds a 40 x 20 walkbox at the middle of the view.
    if (button("New Walkbox")) scene->newWalkBox();
    ImGui::End();
}

}  // namespace

// >>animations

namespace {

// A dragged frame: which animation it came from (compared only, never followed) and its index
// there (-1 for a frame of the sheet), then its name, whole, to the payload's end.
struct FramePayload {
    // Null for a frame taken from the sheet list.
    const void* animation;
    int index;
};

// Layout: the FramePayload bytes, then the name's bytes, then a NUL. For example, "walk_1" gives
// sizeof(FramePayload) + 7 bytes. ImGui copies the buffer, so the local string can go.
void setFramePayload(const char* type, const void* animation, KuString* frame, int index) {
    const FramePayload head{animation, index};
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
    bytes.append(frame->c_str(), static_cast<size_t>(frame->length));
    bytes.push_back('\0');
    ImGui::SetDragDropPayload(type, bytes.data(), bytes.size());
}

// The dragged frame's name (autoreleased; null for a payload not made here); its origin in *head.
KuString* droppedFrame(const ImGuiPayload* payload, FramePayload* head) {
    *head = FramePayload{nullptr, -1};
    // A payload of the header alone gives nameBytes 0 and is refused, as is one whose last byte is
    // not NUL.
    const int nameBytes = payload->DataSize - static_cast<int>(sizeof *head);
    const char* name = static_cast<const char*>(payload->Data) + sizeof *head;
    if (nameBytes < 1 || name[nameBytes - 1] != '\0') return nullptr;
    // Copied out with memcpy, since the payload bytes carry no alignment for the struct. A refused
    // payload leaves *head as {null, -1}.
    memcpy(head, payload->Data, sizeof *head);
    return KuString::stringWithString(name);
}

// The animation's frames array; null when it has none (layered animations) or something else
// stands there. Showing an animation never changes it.
KuArray<KuObject*>* framesIn(KuDictionary* animation) {
    // Any value under "frames" that is not an array counts as none.
    KuObject* frames = animation->objectForKey("frames");
    return frames && frames->kindCode() == kKuTypeArray ? static_cast<KuArray<KuObject*>*>(frames) : nullptr;
}

// The same, made when missing or of the wrong kind: only inside an edit step, so that undo
// takes it back.
KuArray<KuObject*>* framesOf(KuDictionary* animation) {
    // Adds an empty array under "frames", replacing any non-array value there.
    if (KuArray<KuObject*>* frames = framesIn(animation)) return frames;
    KuArray<KuObject*>* made = KuArray<KuObject*>::array();
    animation->addKeyObject("frames", made);
    return made;
}

// Ends the step the frame edit opened.
void refresh(Object* object, KuDictionary* animation) {
    // Rebuilds the object's images and replays the animation by its name, so the edit shows at
    // once, then marks the document dirty.
    object->createImages();
    object->playAnimation(animation->stringForKey("name"));
    markDirty();
    endEdit();
}

// Puts name at index at, clamped to the array. For example, [a, b, c] with at = 1 is inserted
// after index 0, giving [a, x, b, c].
void insertFrame(KuArray<KuObject*>* frames, KuString* name, int at) {
    if (at >= frames->count())
        frames->addObject(name);
    else if (at <= 0)
        frames->addObjectToFront(name);
    else
        frames->insertObjectAfter(name, at - 1);
}

// A dropped frame goes before `index` (or at the end for -1); a frame moved within the animation
// leaves its old place, one further on when the insertion came before it.
bool acceptFrameDrop(Object* object, KuDictionary* animation, int index) {
    KuArray<KuObject*>* shown = framesIn(animation);
    // -1 means the end of the existing frames, or 0 when there are none.
    int at = index < 0 ? (shown ? shown->count() : 0) : index;
    bool dropped = false;
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("ANIM_FRAME_LOCAL")) {
        FramePayload p;
        KuString* frame = droppedFrame(payload, &p);
        // A refused payload returns before any edit step opens.
        if (!frame) return false;
        // A move only when the frame came from this same animation at a real index; a frame
        // dragged from another animation is copied in.
        bool move = p.animation == animation && p.index >= 0;
        beginEdit(move ? "Move Frame" : "Add Frame", object);
        KuArray<KuObject*>* frames = framesOf(animation);
        insertFrame(frames, frame, at);
        if (move) {
            // An insertion at or before the old place shifts it one on. For example, [a, b, c, d]
            // dragging d (3) onto b (1) gives [a, d, b, c, d], and index 4 is removed. Dragging a
            // (0) onto c (2) gives [a, b, a, c, d], and index 0 is removed.
            int old = p.index <= at ? p.index : p.index + 1;
            frames->removeObjectAtIndex(old);
        }
        dropped = true;
    } else if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("ANIM_FRAME")) {
        FramePayload p;
        KuString* frame = droppedFrame(payload, &p);
        if (!frame) return false;
        beginEdit("Add Frame", object);
        insertFrame(framesOf(animation), frame, at);
        dropped = true;
    }
    if (dropped) refresh(object, animation);
    return dropped;
}

void showFrameList() {
    bool& open = Interface::showAnimationList();
    placeFirstTime(540, 30);
    ImGui::SetNextWindowSize(ImVec2(210, 560), ImGuiCond_FirstUseEver);
    // Shares the animation flag with Animation States, so closing either window ends animation
    // editing.
    if (!ImGui::Begin("Animation Frames", &open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        if (!open) Interface::beginEditAnimation(nullptr);
        return;
    }
    ImGui::Separator();
    helpMarker("Drag to Animation States window to add frames.");
    ImGui::Separator();
    int index = 0;
    // Each frame is a drag source with no animation and index -1, so dropping it always adds.
    for (KuString* name : *Interface::frameNames()) {
        ImGui::PushID(index++);
        button(name->c_str());
        if (ImGui::BeginDragDropSource()) {
            setFramePayload("ANIM_FRAME", nullptr, name, -1);
            ImGui::TextUnformatted(name->c_str());
            ImGui::EndDragDropSource();
        }
        ImGui::PopID();
    }
    ImGui::End();
    // Checked after End, because the close box sets open during Begin and this window then ends
    // the editing.
    if (!open) Interface::beginEditAnimation(nullptr);
}

void showStates(Object* object) {
    bool& open = Interface::showAnimationList();
    placeFirstTime(760, 260);
    ImGui::SetNextWindowSize(ImVec2(480, 400), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Animation States", &open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        if (!open) Interface::beginEditAnimation(nullptr);
        return;
    }
    ImGui::Text("Object: %s", object->name ? object->name->c_str() : "");
    ImGui::Separator();
    helpMarker("Drag to rearrange frames.\nRight-click to delete.");
    ImGui::Separator();

    // Only an "animations" array is walked. Entries that are not dictionaries or have no name are
    // skipped, while a still counts them, so removeObjectAtIndex(a) takes the entry right-clicked.
    KuObject* entry = object->dictionary ? object->dictionary->objectForKey("animations") : nullptr;
    auto* animations =
        entry && entry->kindCode() == kKuTypeArray ? static_cast<KuArray<KuObject*>*>(entry) : nullptr;
    bool ended = false;
    for (int a = 0; animations && a < animations->count() && !ended; a++) {
        KuObject* item = animations->objectAtIndex(a);
        if (!item || item->kindCode() != kKuTypeDictionary) continue;
        KuDictionary* animation = static_cast<KuDictionary*>(item);
        KuString* name = animation->stringForKey("name");
        if (!name) continue;
        // Retained for the row, so it stays valid after a delete removes it from the array.
        KuRetain(animation);
        // Scoped by the dictionary's address, so animations with the same name stay apart.
        ImGui::PushID(animation);
        bool nodeOpen = ImGui::TreeNode("anim", "%s", name->c_str());
        noteItem(name->c_str());
        // The rename and delete menu belongs to a closed node only.
        if (!nodeOpen) {
            if (ImGui::BeginPopupContextItem("anim_menu")) {
                // Filled with the current name once, when the menu appears, so typing is not
                // overwritten.
                if (ImGui::IsWindowAppearing()) copyText(anim_rename, sizeof anim_rename, name);
                if (inputText("##anim_rename", anim_rename, sizeof anim_rename,
                              ImGuiInputTextFlags_EnterReturnsTrue, true) &&
                    anim_rename[0]) {
                    beginEdit("Rename Animation", object);
                    animation->addKeyObject("name", text(anim_rename));
                    markDirty();
                    endEdit();
                    ImGui::CloseCurrentPopup();
                }
                if (colorButton(KuColor{1, 0, 0, 1}, "Delete animation!")) {
                    // The animation right-clicked, whatever the field holds by now: going by the
                    // field's text would take another animation of that name, or none.
                    beginEdit("Delete Animation", object);
                    animations->removeObjectAtIndex(a);
                    markDirty();
                    endEdit();
                    ImGui::CloseCurrentPopup();
                    // The array has changed, so the walk stops and the window ends without the New
                    // controls this frame.
                    ended = true;
                }
                ImGui::EndPopup();
            }
        } else {
            KuArray<KuObject*>* frames = framesIn(animation);
            // An animation without frames makes its node a drop target, so a first frame can be
            // added.
            if ((!frames || frames->count() == 0) && ImGui::BeginDragDropTarget()) {
                acceptFrameDrop(object, animation, -1);
                ImGui::EndDragDropTarget();
            }
            bool changed = false;
            // Stops after a frame delete or drop, since indices past i no longer match the array.
            for (int i = 0; frames && i < frames->count() && !changed; i++) {
                KuObject* frame = frames->objectAtIndex(i);
                KuString* frameName = frame && frame->isString() ? static_cast<KuString*>(frame) : nullptr;
                if (!frameName) continue;
                ImGui::PushID(i);
                if (i > 0) {
                    // Manual wrapping: the next button stays on the same line only if its text and
                    // padding fit before the content region's right edge.
                    float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x +
                                  ImGui::CalcTextSize(frameName->c_str()).x +
                                  ImGui::GetStyle().FramePadding.x * 2;
                    if (right < ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x)
                        ImGui::SameLine();
                }
                // Kept alive to the end of the row, because the delete below removes it from the
                // array.
                KuRetain(frameName);
                // Unique per animation and place, so the same frame in two animations stays apart.
                char frameLabel[600];
                snprintf(frameLabel, sizeof frameLabel, "%s##%s/%d", frameName->c_str(), name->c_str(), i);
                button(frameLabel);
                if (ImGui::BeginPopupContextItem("frame_menu")) {
                    if (colorButton(KuColor{1, 0, 0, 1}, "Delete frame!")) {
                        beginEdit("Delete Frame", object);
                        frames->removeObjectAtIndex(i);
                        refresh(object, animation);
                        ImGui::CloseCurrentPopup();
                        changed = true;
                    }
                    ImGui::EndPopup();
                }
                if (!changed && ImGui::BeginDragDropSource()) {
                    setFramePayload("ANIM_FRAME_LOCAL", animation, frameName, i);
                    ImGui::TextUnformatted(frameName->c_str());
                    ImGui::EndDragDropSource();
                }
                if (!changed && ImGui::BeginDragDropTarget()) {
                    changed = acceptFrameDrop(object, animation, i);
                    ImGui::EndDragDropTarget();
                }
                KuRelease(frameName);
                ImGui::PopID();
            }
            // A missing key counts as 0. Ticking writes 1, and unticking removes the key rather
            // than writing 0.
            bool loop = animation->intForKey("loop", 0) != 0;
            if (checkbox("loop", &loop)) {
                beginEdit("Change Loop", object);
                if (loop)
                    animation->addKeyInt(text("loop"), 1);
                else
                    animation->removeObjectForKey("loop");
                markDirty();
                object->createImages();
                object->playAnimation(name);
                endEdit();
            }
            // A missing rate shows 0. The +/- buttons step by 1, and every change continues one
            // "Change Frame Rate" step merged on this animation until the field is left.
            float fps = animation->floatForKey("fps", 0);
            ImGui::PushItemWidth(150);
            if (ImGui::InputFloat("fps", &fps, 1.0f)) {
                beginEdit("Change Frame Rate", object, animation, kFrameRateField);
                animation->addKeyFloat(text("fps"), fps);
                markDirty();
                endEdit();
                object->playAnimation(name);
            }
            if (ImGui::IsItemDeactivated()) sealEdit();
            noteItem("fps");
            ImGui::PopItemWidth();
            ImGui::TreePop();
        }
        ImGui::PopID();
        KuRelease(animation);
    }
    // After a delete this frame, End is still required.
    if (ended) {
        ImGui::End();
        return;
    }

    if (button("New...")) {
        new_anim_name[0] = 0;
        ImGui::OpenPopup("new_anim_popup");
    }
    if (ImGui::BeginPopup("new_anim_popup")) {
        ImGui::TextUnformatted("New anim name (enter to accept):");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (inputText("##new_anim_name", new_anim_name, sizeof new_anim_name,
                      ImGuiInputTextFlags_EnterReturnsTrue, true)) {
            // Enter with an empty name, or an object without a dictionary, only closes the popup.
            if (new_anim_name[0] && object->dictionary) {
                beginEdit("New Animation", object);
                KuDictionary* made = KuDictionary::dictionary();
                made->addKeyObject("name", text(new_anim_name));
                // A new animation starts with an empty frames array.
                made->addKeyObject("frames", KuArray<KuObject*>::array());
                KuObject* existing = object->dictionary->objectForKey("animations");
                // The new entry joins an existing array. A missing or non-array "animations" value
                // is replaced by a new array inside the same step.
                KuArray<KuObject*>* list = existing && existing->kindCode() == kKuTypeArray
                                               ? static_cast<KuArray<KuObject*>*>(existing)
                                               : nullptr;
                if (!list) {
                    list = KuArray<KuObject*>::array();
                    object->dictionary->addKeyObject("animations", list);
                }
                list->addObject(made);
                new_anim_name[0] = 0;
                markDirty();
                endEdit();
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::End();
    if (!open) Interface::beginEditAnimation(nullptr);
}

}  // namespace

void Interface::showObjectAnimations() {
    if (!_show_animation_list || !_edit_animation_object) return;
    Object* object = _edit_animation_object;
    // Retained for both windows, because closing one calls beginEditAnimation(nullptr), which
    // releases the field.
    KuRetain(object);
    showFrameList();
    // Skipped when the frame list closed the editing or switched the object this frame.
    if (_show_animation_list && _edit_animation_object == object) showStates(object);
    KuRelease(object);
}

namespace {

// >>menu bar

void showMainMenuBar(GameScene* scene) {
    bool dirty = scene->dirty();
    // A translucent orange menu bar marks unsaved changes. The colour is popped right after
    // BeginMainMenuBar, which is when the bar reads it.
    if (dirty) ImGui::PushStyleColor(ImGuiCol_MenuBarBg, ImVec4(1, 64 / 255.0f, 0, 128 / 255.0f));
    bool bar = ImGui::BeginMainMenuBar();
    if (dirty) ImGui::PopStyleColor();
    if (!bar) return;
    Object* selected = scene->selectedObject;

    if (beginMenu("File")) {
        if (beginMenu("Open Recent")) {
            // Iterates a copy, because opening a room through dropFile can reorder the recent
            // list.
            KuArray<KuObject*>* rooms = KuArray<KuObject*>::array();
            rooms->initWithArray(GameScene::recentRooms());
            for (KuObject* room : *rooms) {
                // Non-string entries kept from the preferences are never offered.
                if (!room->isString()) continue;
                KuString* path = static_cast<KuString*>(room);
                if (menuItem(path->c_str()) && app) app->dropFile(path);
            }
            ImGui::EndMenu();
        }
        // Save is enabled only while the document is dirty.
        if (menuItem("Save", "Command|Ctrl+S", false, dirty)) scene->save();
        ImGui::Separator();
        // Quits at once when clean; otherwise it asks through the "Quit!" modal.
        if (menuItem("Quit", "Command|Ctrl+Q")) scene->safeQuit();
        ImGui::EndMenu();
    }
    if (beginMenu("Edit")) {
        // Named after the step they take; greyed when there is none.
        std::string undo = " Undo", redo = " Redo";
        // For example, " Undo Rename Object" when that step is next.
        if (scene->history.canUndo()) undo += " " + scene->history.undoName();
        if (scene->history.canRedo()) redo += " " + scene->history.redoName();
        if (menuItem(undo.c_str(), "Command|Ctrl+Z", false, scene->history.canUndo())) scene->undo();
        if (menuItem(redo.c_str(), "Command|Ctrl+Shift+Z", false, scene->history.canRedo())) scene->redo();
        ImGui::Separator();
        if (menuItem(" New Object...", "N", false, scene->isOpen())) scene->newObject();
        // A new walkbox also turns on walkbox editing.
        if (menuItem(" New Walkbox...", "Shift-W", false, scene->isOpen())) {
            scene->newWalkBox();
            scene->walkboxEditMode = true;
        }
        if (menuItem(" Edit Properties...", "E", false, selected != nullptr))
            Interface::beginEditObject(selected);
        if (menuItem(" Edit Animations...", "A", false, selected != nullptr))
            Interface::beginEditAnimation(selected);
        // The room-bounds and walkbox modes toggle and exclude each other: turning one on turns
        // the other off.
        if (menuItem(" Edit Room Bounds...", nullptr, scene->roomBoundsEditMode)) {
            scene->roomBoundsEditMode = !scene->roomBoundsEditMode;
            if (scene->roomBoundsEditMode) scene->walkboxEditMode = false;
        }
        if (menuItem(" Edit Walkboxes...", "W", scene->walkboxEditMode)) {
            scene->walkboxEditMode = !scene->walkboxEditMode;
            if (scene->walkboxEditMode) scene->roomBoundsEditMode = false;
        }
        ImGui::EndMenu();
    }
    if (beginMenu("View")) {
        // Copied from the scene only once, until reset clears colorTaken.
        if (!colorTaken) {
            color[0] = scene->backgroundColor.red;
            color[1] = scene->backgroundColor.green;
            color[2] = scene->backgroundColor.blue;
            color[3] = scene->backgroundColor.alpha;
            colorTaken = true;
        }
        // Goes through the scene's key handler for 'c' with no modifiers.
        if (menuItem(" Center Object", "C", false, selected != nullptr)) scene->keyDown('c', 0);
        ImGui::Separator();
        if (beginMenu(" Show device bounds")) {
            // Toggles deviceBoundsMode between 0 and 1.
            if (menuItem(" 16:9", nullptr, scene->deviceBoundsMode == 1))
                scene->deviceBoundsMode = scene->deviceBoundsMode == 1 ? 0 : 1;
            ImGui::EndMenu();
        }
        if (beginMenu(" Show/Hide Layers")) {
            for (int slot = kLayerSlots - 1; slot >= 1; slot--) {
                if (!scene->isLayer(slot)) continue;
                char label[64];
                snprintf(label, sizeof label, "Hide %s", layer_names[slot]);
                // Binds the scene's own hidden flag for the slot, so ticking hides the layer
                // directly.
                checkbox(label, &scene->layerHiddenRef(slot));
            }
            ImGui::EndMenu();
        }
        ImGui::Separator();
        if (ImGui::ColorEdit3("Background color", color,
                              ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoOptions)) {
            // RGB from the editor; the scene keeps its own alpha. The colour is saved as the
            // "backgroundColor" preference.
            scene->backgroundColor = KuColor{color[0], color[1], color[2], scene->backgroundColor.alpha};
            defaultPrefs->setColor("backgroundColor", scene->backgroundColor);
        }
        noteItem("Background color");
        ImGui::Separator();
        if (checkbox(" Parallax", &scene->parallax)) defaultPrefs->setBool("parallax", scene->parallax);
        if (checkbox(" Autocenter Objects", &scene->autocenter))
            defaultPrefs->setBool("autocenterObjects", scene->autocenter);
        checkbox(" Show Cursor Position...", &Interface::showCursorPosition());
        checkbox(" Show Objects...", &Interface::showObjectList());
        // Showing walkbox info also sets walkbox editing to match, then refreshes the walkboxes.
        if (checkbox(" Show walkbox Info...", &Interface::showWalkboxInfo())) {
            scene->walkboxEditMode = Interface::showWalkboxInfo();
            scene->updateWalkBoxes();
        }
        ImGui::Separator();
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

}  // namespace
