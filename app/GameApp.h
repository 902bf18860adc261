// GameApp: the editor's application. Start-up (window, image defaults, the UI hook and its layout
// file, the room to open), dropped documents and recent rooms with the discard question, the
// per-frame update and render of the current scene, and the quit question. Also the project rules
// the rest of the editor uses: which room to open at start-up, which project folders go on the
// resource search list for a room.
#pragma once

#include "KuArray.h"
#include "KuSDLApp.h"
#include "KuString.h"

class GameApp : public KuSDLApp {
public:
    GameApp() = default;
    ~GameApp() override;

    // Company and version, the window of "windowScale" x (1280, 720), the image defaults of pixel
    // art, the UI, the room of the command line or the last run, and its scene. False when no
    // window can be made.
    bool initWithOptions(KuDictionary* options) override;
    // Opens the room at once when the open one has no unsaved changes; otherwise asks first.
    void dropFile(KuString* path) override;
    void update(float dt) override;
    void render() override;
    void appWillTerminate() override;
    bool isAppQuitOK() override;
    // Losing the focus ends a drag under way: its release may never arrive, and the journal
    // waits for the end of a drag.
    void appWindowFocus(bool focused) override;
    // The open room's next autosave.
    double secondsUntilWork() override;
    // An engine error ends the editor: a document with unsaved changes is first written to a
    // recovery copy in the library folder, and the message says where.
    void fatalError(const char* message) override;

    // Replaces the scene with a new one opened on path (its project's folders searched first).
    // Asked from the windows (a menu, a modal's button), it happens at the start of the next
    // frame: the windows still draw from the scene they began with.
    void openRoom(KuString* path);
    KuString* pendingRoom = nullptr;  // retained; opened by the next update

    // Puts the project folders of the room document at roomPath on the front of the resource
    // search list (moving those an earlier room listed): its script and room folders, then
    // _SpriteSheets, SpriteSheets and Templates (so Templates is searched first). A null path
    // uses an empty project folder.
    static void setSearchPaths(KuString* roomPath);

    // The room document to open at start-up: the first command-line argument when a file exists
    // there, else lastRoomFilename. Returns null when neither names an existing file; then
    // *forgetLastRoom is set, telling the caller to remove the "lastRoomFilename" preference.
    // The result is one of the inputs (not retained).
    static KuString* chooseRoomDocument(KuArray<KuObject*>* args, KuString* lastRoomFilename,
                                        bool* forgetLastRoom);
};
