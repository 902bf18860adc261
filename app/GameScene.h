// GameScene: the open room, at once the document and its view. Opening reads the room document,
// builds the background, the parallax layers, the objects and the walkboxes; saving writes the
// edited parts back into the same dictionary, so that everything the editor does not interpret
// is written back unchanged. Also the process-wide list of recently opened rooms.
#pragma once

#include <vector>

#include "EditHistory.h"
#include "KuArray.h"
#include "KuBaseScene.h"
#include "KuDictionary.h"
#include "KuImage.h"
#include "KuString.h"
#include "Object.h"
#include "WalkBox.h"

// Layer slots: index = layer zsort + 5; slot 5 is the background.
constexpr int kLayerSlots = 11;
constexpr int kBackgroundSlot = 5;

enum HandleImage : int { kHandleRed = 0, kHandleGreen = 1, kHandleBlue = 2, kHandlePurple = 3 };

class GameScene : public KuBaseScene {
public:
    // >>document
    KuString* roomPath = nullptr;             // owned; null without a document
    KuDictionary* roomDictionary = nullptr;   // owned; null when opening failed
    KuString* sheetName = nullptr;            // owned; the "sheet" entry
    KuString* buildText = nullptr;            // owned; the project's "version.txt", trimmed
    KuImage* background = nullptr;            // owned; also layerImages[kBackgroundSlot]
    KuPoint roomSize{0, 0};                   // both background frames together
    KuRect roomBounds{};                      // two opposite corners
    float roomScale = 3;                      // screen pixels per room pixel at zoom 1
    KuImage* layerImages[kLayerSlots] = {};   // owned each
    KuPoint layerParallax[kLayerSlots] = {};  // per slot; the background's is (1, 1)
    KuImage* handleImages[4] = {};            // owned each; see HandleImage
    KuColor backgroundColor{64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1};
    KuArray<Object*>* objects;          // owned; document order: what is saved and listed
    SortedRenderList sortedRenderList;  // what is drawn, descending zsort
    WalkBoxSet walkBoxes;
    // Entries of "objects" the editor does not edit, written back exactly as read, each after the
    // object that preceded it in the document (null: first): those whose name an earlier entry
    // already has, and those that are no object it can show (no name, or not a dictionary).
    struct KeptEntry {
        Object* after;    // retained, or null
        KuObject* entry;  // retained; a repeated name when it has a name at all
    };
    std::vector<KeptEntry> keptObjectEntries;

    // >>selection and undo
    Object* selectedObject = nullptr;  // borrowed from objects
    KuArray<Object*>* extraSelection;  // owned
    // Every edit of the document, in order; fresh for every opened room.
    EditHistory history{this};

    // >>view
    KuPoint camera{0, 0};  // room point at the middle of the window, whole numbers
    KuPoint panOffset{0, 0};
    bool panning = false;
    float zoom = 1;
    bool parallax = true;
    bool layerHidden[kLayerSlots] = {};
    int foregroundHidden = 0;
    int infoMode = 1;  // markers: 0 none, 1 the selected objects, 2 all objects
    int deviceBoundsMode = 0;
    bool walkboxEditMode = false;
    bool roomBoundsEditMode = false;
    bool autocenter = false;
    KuPoint cursorPosition{0, 0};
    bool allHidden = false;  // what Shift+H last gave every object

    // >>drag state, reset at every press
    KuPointObject* walkBoxPointTarget = nullptr;  // borrowed from a walkbox
    KuPointObject* sharedPointTargets[5] = {};    // coincident corners dragged together
    int sharedPointCount = 0;
    KuPoint* pointHandleTarget = nullptr;  // the selected object's pos, usepos or usepos2
    bool hotspotTarget = false;
    float* xTarget = nullptr;  // a hotspot corner's or room-bounds corner's coordinate
    float* yTarget = nullptr;
    bool zsortTarget = false;
    KuPoint dragOffset{0, 0};  // grabbed value minus the pressed room point
    KuPoint pressPoint{0, 0};  // screen point of the press, for group moves
    bool draggingObject = false;
    bool draggingGroup = false;
    KuPoint panStart{0, 0};

    GameScene();  // owned (count 1)
    ~GameScene() override;
    const char* typeStr() const override { return "GameScene"; }

    // >>document
    // Opens the document at path (a string), or shows the drag-a-file warning for anything else.
    void openSceneWithObject(KuObject* path) override;
    // The key of a list the editor rewrites whole ("objects", "walkboxes") that holds something
    // else, so that editing the document would lose it; null when there is none.
    static const char* unreadableList(KuDictionary* room);
    void closeScene() override;
    void appWindowDidResize() override {}
    void update(float dt) override;
    void createRoom();
    void createObjects();
    void createWalkBoxes();
    // Writes the document to the room path. A failed write keeps the document dirty and is
    // reported with a warning naming the path; true when the file was written.
    bool save();
    // The edited fields written into the room dictionary and its text, as save would write it
    // (autoreleased); null without an opened room. Without tidying, the same text is made from
    // copies: the objects and their dictionaries stay as they are (for the journal).
    KuString* documentText(bool tidy = true);
    // Writes the document's present text into the library folder's "Recovered" folder (never over
    // the document) and returns that path (autoreleased); null when clean or when it cannot be
    // written.
    KuString* saveRecoveryCopy();
    bool dirty() const { return dirty_; }
    // Replace false: the flag becomes value or the current flag; true: value.
    void dirty(bool value, bool replace);
    // True once opening has built a room; false for no document or a failed opening.
    bool isOpen() const { return roomDictionary && background; }

    // A frame reference ("frame", or "sheet:frame" naming another sheet) as a new image (owned),
    // or null when the sheet or the frame is missing.
    static KuImage* newSheetImage(KuString* sheet, KuString* frame, bool quiet);

    // >>objects
    void addSortedRenderNode(KuRenderNode* node) { sortedRenderList.addSortedRenderNode(node); }
    void updateSortedRenderNode(KuRenderNode* node) { sortedRenderList.updateSortedRenderNode(node); }
    // Ends its editing, clears the selection and removes it from the drawing list, the objects and
    // the master objects; dirty.
    void deleteObject(Object* object);
    // Null: nothing selected. add: the object joins the extra selection. Otherwise the object
    // alone becomes the selection.
    void selectObject(Object* object, bool add);
    // The camera at the object's focus point: a spot's use position, a trigger's hotspot middle,
    // else its position.
    void centerObject(Object* object);
    void setCameraAt(KuPoint p);

    // >>walkboxes: the set's operations; edits set the dirty flag.
    WalkBox* findWalkBoxAt(KuPoint p) const { return walkBoxes.findWalkBoxAt(p); }
    KuPointObject* findWalkBoxPointAt(WalkBox* box, KuPoint p, float radius) {
        return walkBoxes.findWalkBoxPointAt(box, p, radius);
    }
    KuArray<KuPointObject*>* findAllWalkBoxPointsAt(KuPoint p, float radius) {
        return walkBoxes.findAllWalkBoxPointsAt(p, radius);
    }
    bool insertPointAt(KuPoint p, float radius) { return walkBoxes.insertPointAt(p, radius); }
    bool deletePoint(KuPointObject* point) { return walkBoxes.deletePoint(point); }
    void deleteWalkbox(WalkBox* box) { walkBoxes.deleteWalkbox(box); }
    WalkBox* newWalkBox();  // 40 x 20 at the middle of the view
    void updateWalkBoxes() { walkBoxes.updateWalkBoxes(); }

    // >>layers
    bool isLayer(int i) const { return i >= 0 && i < kLayerSlots && layerImages[i]; }
    bool isLayerHidden(int i) const { return i >= 0 && i < kLayerSlots && layerHidden[i]; }
    void setLayerHidden(int i, bool hidden) {
        if (i >= 0 && i < kLayerSlots) layerHidden[i] = hidden;
    }
    // The flag itself, for a check box; outside the slots a spare flag nothing reads.
    bool& layerHiddenRef(int i);

    // >>drawing
    void render() override;  // the room, its overlays and the device frame, into the window
    void renderObjectInfo(Object* object);
    void renderRoomBounds();
    // Screen points (origin bottom left, y up) and room pixels at the present camera and zoom. Room
    // points are truncated toward zero; screen points are not.
    KuPoint screenToRoomPos(KuPoint screen) const;
    KuPoint roomToScreenPos(KuPoint room) const;

    // >>editing with mouse and keyboard
    bool touchBegan(KuPoint p, int id) override;
    bool touchMoved(KuPoint p, int id) override;
    bool touchEnded(KuPoint p, int id) override;
    bool touchMotion(KuPoint p, int id) override;
    bool touchWheel(KuPoint amount, int id) override;
    bool keyPressed(int key, int modifiers) override;
    bool keyDown(int key, int modifiers) override;
    bool keyUp(int key, int modifiers) override;
    void clearDragState();
    // A press is moving a handle, a point, a corner, the depth line or objects.
    bool dragUnderway() const;
    // Ends a drag under way where it stands, as its release would (one step); else nothing.
    void endDrag();
    // Through the history: Command/Ctrl+Z and Command/Ctrl+Shift+Z, the Edit menu. False when
    // there is nothing to undo or redo.
    bool undo();
    bool redo();

    // >>new objects and script code
    void newObject();  // "newObject" at the middle of the view, selected and shown in properties
    // Inserts the template's code for object before every marker line of the room's script.
    void addCodeFor(Object* object);

    // >>quitting
    bool isAppQuitOK() override;  // true when clean; otherwise asks, through safeQuit
    void safeQuit();              // quits at once when clean, else the "Quit!" modal

    // >>autosave and recovery
    // Seconds between journal writes while there are unsaved changes: the preference
    // "autosaveSeconds" (default 30) read at opening; 0 or less turns autosave off.
    double autosaveInterval = 30;
    // Writes the journal once unsaved changes have waited the interval (measured with
    // Autosave::now), then again every interval while they last. Called by every update.
    void autosaveIfDue();
    // Writes the present text to the room's journal now; true when written (or already there).
    bool autosave();
    // Removes the room's journal: the changes were saved or discarded.
    void discardAutosave();
    // After opening: a journal newer than the room is offered in the "Recover?" modal, followed
    // by notes (what opening found to warn about). False when nothing was asked.
    bool offerRecovery(const std::string& notes = std::string());
    // The journal's text becomes the document, with unsaved changes; false (with a warning, the
    // document left as it was) when the text is not a room.
    bool recoverDocument(KuString* text);
    // Seconds from now until the next journal write is due; kKuIdleForever when none will be.
    double secondsUntilAutosave() const;
    // What the playing animations and the event manager ask.
    double idleSeconds() override;

    // >>recent rooms
    // Most recent first; string entries are paths, other entries are kept as found in the
    // preferences. Created on first use; lives for the whole process.
    static KuArray<KuObject*>* recentRooms();
    // Replaces the list (retained), e.g. with the "recentRooms" preference at start-up.
    static void setRecentRooms(KuArray<KuObject*>* rooms);
    // After a document at path has opened: every string entry equal to path goes, and path is
    // put at the front. The caller stores the list as the "recentRooms" preference.
    static void addRecentRoom(KuString* path);

private:
    bool dirty_ = false;
    double autosaveDueAt_ = -1;   // Autosave::now() of the next journal write; -1: none planned
    uint64_t autosavedHash_ = 0;  // of the text last written to the journal
    bool autosavedAnything_ = false;
    bool spareLayerHidden_ = false;
    // While a document is built, its warnings are gathered into one message: one modal shows at
    // a time, and each would replace the one before.
    bool gatheringWarnings_ = false;
    std::string gatheredWarnings_;
    void warnOnOpening(KuString* message);
    std::string takeGatheredWarnings();

    void releaseRoom();
    // Opens the step of a walkbox-point drag, noting every walkbox a dragged point belongs to.
    void beginPointDrag(const char* what);
    void makeHandleImages();
    // Frame reference (or "frame" of sheetName) and an optional second frame continuing it.
    KuImage* newLayerImage(KuString* first, KuString* second, float* secondWidth);
};

// The scene of the open document, or null.
GameScene* gameScene();
void gameScene(GameScene* scene);

// The words a room document may use for numbers (made afresh).
KuDictionary* roomSymbolDictionary();
