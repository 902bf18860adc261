// Interface: the editor's tool windows, menus and dialogs, drawn with Dear ImGui over the room every
// frame (render), and the state the rest of the editor calls into (warnings, the fatal-error window,
// modals, which windows are open, the objects being edited). Every warning and fatal error is also
// written to the log, so that they show without a window. The model (GameScene, Object, WalkBox)
// never calls ImGui; this reads and calls it.
#pragma once

#include <functional>
#include <string>

#include "KuArray.h"
#include "KuString.h"

class Object;

// Where an interactive item was drawn, in window points (y down).
struct InterfaceItemRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string shown;  // what a combo shows as its choice
    float centreX() const { return (x0 + x1) * 0.5f; }
    float centreY() const { return (y0 + y1) * 0.5f; }
};

class Interface {
public:
    // Called at the end of every document opening: the scene's autocenter flag from the
    // "autocenterObjects" preference (default off).
    static void init();

    // Draws every window, the open modal and the menu bar; nothing without an editor scene. While a
    // fatal error is set only the error window is drawn. Always true.
    static bool render();

    // Null clears the message. While one is set the error window is all that is drawn.
    static void fatalError(KuString* message);
    static KuString* errorMessage() { return _error_message; }  // borrowed

    // A "Warning" modal with the text and one "   OK   " button.
    static void warning(KuString* text);

    // Each closes any open modal first, so a replaced modal's callback is never called.
    static void createModal(KuString* title, KuString* text, KuString* button1);
    static void createModal(KuString* title, KuString* text, KuString* button1,
                            std::function<void(int)> callback);
    static void createModal(KuString* title, KuString* text, KuString* button1, KuString* button2,
                            std::function<void(int)> callback);
    static void deleteModal();
    // Presses a button of the open modal (1 or 2): the callback, then the modal closes. Nothing
    // without a modal or without such a button.
    static void pressModalButton(int button);

    static KuString* modalTitle() { return _modalTitle; }
    static KuString* modalText() { return _modalText; }
    static KuString* modalButton1() { return _modalButton1; }
    static KuString* modalButton2() { return _modalButton2; }

    // Null ends property editing. Otherwise the object is selected alone and shown.
    static void beginEditObject(Object* object);
    // Selects the object alone, closes the properties and animation windows; the confirmation
    // modal opens at the next frame.
    static void beginDeleteObject(Object* object);
    // Opens the animation windows on the object (selected alone), reading its sheet's frame names;
    // null closes them.
    static void beginEditAnimation(Object* object);
    static Object* editPropertiesObject() { return _edit_properties_object; }
    static Object* editAnimationObject() { return _edit_animation_object; }
    static Object* deleteObjectPending() { return _delete_object; }
    static bool& showObjectList() { return _show_object_list; }
    static bool& objectPropertiesOpen() { return _show_object_properties; }
    static bool& showAnimationList() { return _show_animation_list; }
    static bool& showCursorPosition() { return _show_cursor_position; }
    static bool& showWalkboxInfo() { return _show_walkbox_info; }
    // "null" and the frames of the edited object's sheet, "background" left out (borrowed).
    static KuArray<KuString*>* frameNames();

    // The windows, each drawn while open.
    static void showObjects();
    static void showObjectProperties();
    static void showDeleteObject();
    static void showObjectAnimations();

    // Forgets every modal, message, edited object and edit buffer (between tests, and at shutdown).
    static void reset();

    // >>probe: while on, every interactive item's rectangle of the last frame (the part its window
    // shows of it) is kept under its label (ImGui label text, "##" part included), so a program
    // can click where a person would.
    static void recordItems(bool on);
    static bool itemRect(const std::string& label, InterfaceItemRect* out);
    // Labels recorded in the last frame (for a failing test to print).
    static std::string recordedLabels();

private:
    static KuString* _modalTitle;
    static KuString* _modalText;
    static KuString* _modalButton1;
    static KuString* _modalButton2;
    static std::function<void(int)> _modalCallback;
    static KuString* _error_message;
    static Object* _edit_properties_object;
    static bool _show_object_properties;
    static Object* _edit_animation_object;
    static bool _show_animation_list;
    static Object* _delete_object;
    static bool _show_object_list;
    static bool _show_cursor_position;
    static bool _show_walkbox_info;
    static KuArray<KuString*>* _frame_names;
};

// The name fields' character rule: letters, digits and the underscore.
struct TextFilters {
    static bool acceptsSymbol(unsigned int c);
};
