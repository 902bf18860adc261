// EditHistory: the undo history of one open room. Each step holds before and after snapshots of
// what one edit changed: whole objects (fields, animations and place in the object list), whole
// walkboxes (points, name and place in the walkbox list) or the room bounds. Undo and redo restore
// those snapshots and re-sort and re-triangulate as the edits themselves do. The history keeps the
// saved state's place, so undoing back to it clears the dirty flag.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "KuObject.h"
#include "KuTypes.h"

class GameScene;
class Object;
class WalkBox;
class KuString;

// Snapshots older than this many bytes back are dropped, the oldest step first.
constexpr size_t kEditHistoryDefaultCap = 32u << 20;

class EditHistory {
public:
    explicit EditHistory(GameScene* scene) : scene_(scene) {}
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;
    ~EditHistory();

    // Off: nothing is recorded (what the room costs to edit without a history).
    bool enabled = true;

    // Opens a step named `what`; inside an open step only counts the nesting. A step opened with
    // the same merge target and field as the newest step continues that step, unless the newest
    // step was sealed, undone or saved since (a typed name is one step per field edit).
    void begin(const char* what, const void* mergeTarget = nullptr, int mergeField = 0);
    // The before snapshots: taken once per step, on the first note of each thing.
    void noteObject(Object* object);
    void noteWalkBox(WalkBox* box);
    void noteRoomBounds();
    // Closes one level; the outermost takes the after snapshots and keeps the step if anything in
    // it changed.
    void end();
    // Closes the open step whatever its nesting (before undo, save or a new drag).
    void finish();
    bool isOpen() const { return open_ != nullptr; }
    // The newest step takes no more merges.
    void seal() { sealed_ = true; }

    bool canUndo() const { return position_ > 0; }
    bool canRedo() const { return position_ < static_cast<int>(steps_.size()); }
    // What the step to undo or redo did ("Move Object"); empty when there is none.
    std::string undoName() const;
    std::string redoName() const;
    // Restore the step's before or after snapshots; the dirty flag is set exactly when the room
    // then differs from its saved state. False when there is nothing to undo or redo.
    bool undo();
    bool redo();

    // The room's present state is the saved one.
    void markSaved();
    // Forgets every step; the present state counts as saved when `saved`.
    void clear(bool saved);

    int count() const { return static_cast<int>(steps_.size()); }
    int position() const { return position_; }  // steps done; those after it can be redone
    size_t bytes() const { return bytes_; }
    size_t cap() const { return cap_; }
    // Drops the oldest steps until the rest fit.
    void cap(size_t bytes);

private:
    struct State {
        int index = -1;       // place in the scene's list; -1 when not in it
        bool drawn = false;   // in the drawing list
        bool master = false;  // among the master objects
        // object
        KuPoint pos{0, 0}, usepos{0, 0}, usepos2{0, 0}, hotspotMin{0, 0}, hotspotMax{0, 0};
        bool hasUsepos2 = false, prop = false, spot = false, trigger = false;
        int usedir = 0, usedir2 = 0, layer = 0, zsort = 0;
        KuString* name = nullptr;        // retained
        KuObject* animations = nullptr;  // retained, a deep copy; null when absent
        std::string animationsText;      // for comparing
        // walkbox
        KuObject* nameValue = nullptr;  // retained: the "name" entry as read, of any kind; null when absent
        std::vector<KuPoint> points;
        bool unreadable = false;
        // room bounds
        KuRect bounds{};

        State() = default;
        State(const State& other);
        State& operator=(const State& other);
        ~State();
        bool operator==(const State& other) const;
        size_t bytes() const;
    };
    enum Kind { kObject, kWalkBox, kRoomBounds };
    struct Change {
        Kind kind = kObject;
        KuObject* target = nullptr;  // retained: the Object or WalkBox
        State before, after;
        Change() = default;
        Change(const Change& other);
        Change& operator=(const Change& other);
        ~Change();
    };
    struct Step {
        std::string what;
        const void* mergeTarget = nullptr;
        int mergeField = 0;
        std::vector<Change> changes;
        size_t bytes = 0;
        bool cleanBefore = false;  // the room had no unsaved changes when the step began
    };

    GameScene* scene_;
    std::deque<Step> steps_;
    Step* open_ = nullptr;  // owned while open
    int depth_ = 0;
    int position_ = 0;
    int savedPosition_ = 0;  // -1: the saved state is no longer in the history
    bool sealed_ = true;
    size_t bytes_ = 0;
    size_t cap_ = kEditHistoryDefaultCap;

    State capture(Kind kind, KuObject* target) const;
    // Records target's state before the open step changes it, once per step.
    void note(Kind kind, KuObject* target);
    void restore(Kind kind, KuObject* target, const State& state);
    void apply(const Step& step, bool after);
    void settleDirty();
    void trim();
};
