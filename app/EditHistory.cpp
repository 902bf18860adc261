/*
 * Records undoable edit steps on a GameScene and replays them. begin opens a step or reopens the
 * last one for merging; each note captures a target's state before its first change; end captures
 * the after states, drops a step that changed nothing, discards undone steps and appends the new
 * one under a byte cap. Undo restores before states in reverse order, and redo restores after
 * states in order. The scene's dirty flag is then set by comparing the current position with the
 * saved one. Snapshots retain the name, a deep copy of the animations and the raw walkbox name.
 */
#include "EditHistory.h"

#include "DocumentValues.h"
#include "GameScene.h"
#include "Interface.h"
#include "KuJson.h"
#include "Object.h"
#include "WalkBox.h"

namespace {

// The value is wrapped under "value" so the dictionary serializer can write it. The text lets
// animations be compared by content, since each snapshot holds its own deep copy. The explicit
// length keeps any embedded zero bytes.
std::string documentText(KuObject* value) {
    if (!value) return std::string();
    KuDictionary* holder = KuDictionary::dictionary();
    holder->addKeyObject("value", value);
    KuString* s = KuJson::stringFromDict(holder);
    return s ? std::string(s->c_str(), static_cast<size_t>(s->length)) : std::string();
}

// Two nulls are equal and one null is not; otherwise the bytes are compared over the shared
// length.
bool sameName(KuString* a, KuString* b) {
    if (!a || !b) return a == b;
    return a->length == b->length && memcmp(a->c_str(), b->c_str(), static_cast<size_t>(a->length)) == 0;
}

// The box's position in the scene's walkbox list by pointer identity, or -1 when it is not listed.
int walkBoxIndex(GameScene* scene, WalkBox* box) {
    int i = 0;
    for (auto* n = scene->walkBoxes.walkBoxes()->begin(); n; n = n->next, i++)
        if (n->object == box) return i;
    return -1;
}

}  // namespace

// >>snapshots

EditHistory::State::State(const State& other) {
    *this = other;
}

// The incoming objects are retained before the old ones are released, so a state that shares them
// with this one never frees them in between.
EditHistory::State& EditHistory::State::operator=(const State& other) {
    if (this == &other) return *this;
    KuRetain(other.name);
    KuRetain(other.animations);
    KuRetain(other.nameValue);
    KuRelease(name);
    KuRelease(animations);
    KuRelease(nameValue);
    index = other.index;
    drawn = other.drawn;
    master = other.master;
    pos = other.pos;
    usepos = other.usepos;
    usepos2 = other.usepos2;
    hotspotMin = other.hotspotMin;
    hotspotMax = other.hotspotMax;
    hasUsepos2 = other.hasUsepos2;
    prop = other.prop;
    spot = other.spot;
    trigger = other.trigger;
    usedir = other.usedir;
    usedir2 = other.usedir2;
    layer = other.layer;
    zsort = other.zsort;
    name = other.name;
    animations = other.animations;
    animationsText = other.animationsText;
    nameValue = other.nameValue;
    points = other.points;
    unreadable = other.unreadable;
    bounds = other.bounds;
    return *this;
}

EditHistory::State::~State() {
    KuRelease(name);
    KuRelease(animations);
    KuRelease(nameValue);
}

// The name is compared by text and the animations by their serialized text, not by pointer.
// nameValue takes no part.
bool EditHistory::State::operator==(const State& o) const {
    return index == o.index && drawn == o.drawn && master == o.master && pos == o.pos && usepos == o.usepos &&
           usepos2 == o.usepos2 && hotspotMin == o.hotspotMin && hotspotMax == o.hotspotMax &&
           hasUsepos2 == o.hasUsepos2 && prop == o.prop && spot == o.spot && trigger == o.trigger &&
           usedir == o.usedir && usedir2 == o.usedir2 && layer == o.layer && zsort == o.zsort &&
           sameName(name, o.name) && animationsText == o.animationsText && points == o.points &&
           unreadable == o.unreadable && bounds.first == o.bounds.first && bounds.second == o.bounds.second;
}

// An estimate for the cap, not an exact count. A 10-byte name and 200 bytes of animation text add
// 42 + 1000 bytes, plus the points' capacity.
size_t EditHistory::State::bytes() const {
    // The copied animations take several times their text's length in objects.
    return sizeof(State) + (name ? static_cast<size_t>(name->length) + 32 : 0) + animationsText.size() * 5 +
           points.capacity() * sizeof(KuPoint);
}

EditHistory::Change::Change(const Change& other)
    : kind(other.kind), before(other.before), after(other.after) {
    // The target is retained, so both copies keep it alive.
    KuSetRetained(target, other.target);
}

EditHistory::Change& EditHistory::Change::operator=(const Change& other) {
    kind = other.kind;
    KuSetRetained(target, other.target);
    before = other.before;
    after = other.after;
    return *this;
}

EditHistory::Change::~Change() {
    KuRelease(target);
}

EditHistory::~EditHistory() {
    delete open_;
}

// An object snapshot holds its list index, whether it is drawn, whether it is a master, its
// placement fields, its name, and a deep copy of its animations with their text. A walkbox
// snapshot holds its index, its flags, its names and a copy of its polygon points. Any other kind
// holds only the room bounds and ignores the target.
EditHistory::State EditHistory::capture(Kind kind, KuObject* target) const {
    State s;
    GameScene* scene = scene_;
    if (kind == kObject) {
        auto* o = static_cast<Object*>(target);
        s.index = scene->objects->indexOfObject(o);
        s.drawn = scene->sortedRenderList.contains(o);
        s.master = Object::masterObjectArray()->indexOfObject(o) >= 0;
        s.pos = o->pos;
        s.usepos = o->usepos;
        s.usepos2 = o->usepos2;
        s.hotspotMin = o->hotspotMin;
        s.hotspotMax = o->hotspotMax;
        s.hasUsepos2 = o->hasUsepos2;
        s.prop = o->prop;
        s.spot = o->spot;
        s.trigger = o->trigger;
        s.usedir = o->usedir;
        s.usedir2 = o->usedir2;
        s.layer = o->layer;
        s.zsort = o->zSort();
        KuSetRetained(s.name, o->name);
        KuObject* animations = o->dictionary ? o->dictionary->objectForKey(KUSTR_animations) : nullptr;
        if (animations) {
            KuSetRetained(s.animations, deepCopy(animations));
            s.animationsText = documentText(animations);
        }
    } else if (kind == kWalkBox) {
        auto* box = static_cast<WalkBox*>(target);
        s.index = walkBoxIndex(scene, box);
        s.unreadable = box->unreadable;
        KuSetRetained(s.name, box->name());
        // A name that is not text is kept as read: the walkbox's own accessor only knows texts.
        KuSetRetained(s.nameValue, box->dictionary ? box->dictionary->objectForKey(KUSTR_name) : nullptr);
        int n = box->polygon ? box->polygon->count() : 0;
        s.points.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; i++)
            s.points.push_back(box->polygon->pointAtIndex(i));
    } else {
        s.bounds = scene->roomBounds;
    }
    return s;
}

void EditHistory::restore(Kind kind, KuObject* target, const State& s) {
    GameScene* scene = scene_;
    if (kind == kRoomBounds) {
        scene->roomBounds = s.bounds;
        return;
    }
    if (kind == kWalkBox) {
        auto* box = static_cast<WalkBox*>(target);
        KuList<WalkBox*>* list = scene->walkBoxes.walkBoxes();
        int now = walkBoxIndex(scene, box);
        // A snapshot index below zero means the box was absent, so it is deselected first and then
        // unlisted.
        if (now >= 0 && s.index < 0) {
            if (scene->walkBoxes.selectedWalkBox() == box) scene->walkBoxes.selectWalkBox(nullptr);
            list->removeObject(box);
        } else if (now < 0 && s.index >= 0) {
            // The walk steps at most s.index nodes and stops early at the end of a shorter list.
            auto* at = list->begin();
            for (int i = 0; at && i < s.index; i++)
                at = at->next;
            list->insertObjectBeforeIterator(box, at);
        }
        // The polygon is replaced wholesale by the snapshot's points.
        box->polygon->removeAllPoints();
        for (KuPoint p : s.points)
            box->polygon->addPointToBack(p);
        box->unreadable = s.unreadable;
        // The raw name is put back when one was kept; otherwise the name is cleared.
        if (s.nameValue && box->dictionary)
            box->dictionary->addKeyObject(KUSTR_name, s.nameValue);
        else
            box->name(nullptr);
        // A box with fewer than two points is not left selected.
        if (box->polygon->count() < 2 && scene->walkBoxes.selectedWalkBox() == box)
            scene->walkBoxes.selectWalkBox(nullptr);
        return;
    }

    auto* o = static_cast<Object*>(target);
    // Held across the restore because taking it out of the scene's objects may drop its last
    // reference.
    KuRetain(o);
    // The current animation text decides whether images need rebuilding, so plain moves skip
    // createImages.
    State now = capture(kObject, o);
    o->pos = s.pos;
    o->usepos = s.usepos;
    o->usepos2 = s.usepos2;
    o->hotspotMin = s.hotspotMin;
    o->hotspotMax = s.hotspotMax;
    o->hasUsepos2 = s.hasUsepos2;
    o->prop = s.prop;
    o->spot = s.spot;
    o->trigger = s.trigger;
    o->usedir = s.usedir;
    o->usedir2 = s.usedir2;
    o->layer = s.layer;
    o->zSort(s.zsort);
    KuSetRetained(o->name, s.name);
    if (now.animationsText != s.animationsText && o->dictionary) {
        // A fresh copy: later edits must not reach the snapshot.
        if (s.animations)
            o->dictionary->addKeyObject(KUSTR_animations, deepCopy(s.animations));
        else
            o->dictionary->removeObjectForKey(KUSTR_animations);
        o->createImages();  // also puts it in the drawing list; settled below
    }
    // Selection, the properties editor and the animation editor let go of the object before it
    // leaves the list.
    if (s.index < 0 && now.index >= 0) {
        if (o->selected) scene->selectObject(nullptr, false);
        if (Interface::editPropertiesObject() == o) Interface::beginEditObject(nullptr);
        if (Interface::editAnimationObject() == o) Interface::beginEditAnimation(nullptr);
        scene->objects->removeObject(o);
    } else if (s.index >= 0 && scene->objects->indexOfObject(o) < 0) {
        // An index past the end appends. Otherwise the object goes in after index − 1, so a saved
        // index of 3 lands after element 2 and becomes index 3 again.
        if (s.index >= scene->objects->count())
            scene->objects->addObject(o);
        else if (s.index == 0)
            scene->objects->addObjectToFront(o);
        else
            scene->objects->insertObjectAfter(o, s.index - 1);
    }
    // Master membership is brought in line with the snapshot in either direction.
    bool master = Object::masterObjectArray()->indexOfObject(o) >= 0;
    if (s.master && !master) Object::addMasterObject(o);
    if (!s.master && master) Object::deleteMasterObject(o);
    // This also settles the drawing list that createImages may have joined.
    if (s.drawn)
        scene->updateSortedRenderNode(o);  // a restored depth draws where it now is
    else if (scene->sortedRenderList.contains(o))
        scene->sortedRenderList.removeRenderNode(o);
    KuRelease(o);
}

// >>recording

void EditHistory::begin(const char* what, const void* mergeTarget, int mergeField) {
    if (!enabled) return;
    // A nested begin only deepens the count, and its notes feed the outer step.
    if (open_) {
        depth_++;
        return;
    }
    depth_ = 1;
    // A merge needs a target, no undo, redo or save since the last edit (sealed_), nothing undone,
    // an existing step, and the same target and field. The reopened step keeps its before states,
    // so a drag of many moves becomes one step. Its bytes leave the total here because end adds
    // them back.
    bool merge = mergeTarget && !sealed_ && position_ == count() && position_ > 0 &&
                 steps_.back().mergeTarget == mergeTarget && steps_.back().mergeField == mergeField;
    if (merge) {
        open_ = new Step(std::move(steps_.back()));
        steps_.pop_back();
        bytes_ -= open_->bytes;
        position_--;
    } else {
        open_ = new Step;
        open_->what = what;
        open_->mergeTarget = mergeTarget;
        open_->mergeField = mergeField;
        // Records whether the scene was clean when the step opened, for end's no-change case.
        open_->cleanBefore = !scene_->dirty();
    }
}

void EditHistory::noteObject(Object* object) {
    if (object) note(kObject, object);
}

void EditHistory::noteWalkBox(WalkBox* box) {
    if (box) note(kWalkBox, box);
}

void EditHistory::noteRoomBounds() {
    note(kRoomBounds, nullptr);
}

void EditHistory::note(Kind kind, KuObject* target) {
    if (!open_) return;
    // Only the first note of a target in a step captures its before state. Later notes would
    // otherwise record mid-edit states.
    for (const Change& c : open_->changes)
        if (c.kind == kind && c.target == target) return;
    Change c;
    c.kind = kind;
    KuSetRetained(c.target, target);
    c.before = capture(kind, target);
    open_->changes.push_back(c);
}

void EditHistory::end() {
    if (!open_) return;
    // Only the outermost end closes the step.
    if (--depth_ > 0) return;
    Step* step = open_;
    open_ = nullptr;
    depth_ = 0;
    bool changed = false;
    step->bytes = sizeof(Step) + step->what.size();
    for (Change& c : step->changes) {
        c.after = capture(c.kind, c.target);
        if (!(c.after == c.before)) changed = true;
        step->bytes += sizeof(Change) + c.before.bytes() + c.after.bytes();
    }
    if (!changed) {
        // Nothing changed after all (a handle clicked without moving it, a name typed back as it
        // was): the room is as clean as it was before the step.
        bool clean = step->cleanBefore && position_ == savedPosition_;
        delete step;
        if (clean) scene_->dirty(false, true);
        return;
    }
    // A new edit after undo: the undone steps go, and the saved state with them if it was there.
    while (count() > position_) {
        bytes_ -= steps_.back().bytes;
        steps_.pop_back();
    }
    // A saved position inside the discarded range can never be reached again, so -1 marks it lost.
    if (savedPosition_ > position_) savedPosition_ = -1;
    steps_.push_back(std::move(*step));
    delete step;
    bytes_ += steps_.back().bytes;
    position_ = count();
    // Unsealing lets the next begin merge into this step.
    sealed_ = false;
    trim();
}

void EditHistory::finish() {
    if (!open_) return;
    // Closes the open step whatever its nesting depth.
    depth_ = 1;
    end();
}

void EditHistory::trim() {
    // Only steps already done go, the oldest first; the newest stays whatever it costs.
    while (bytes_ > cap_ && count() > 1 && position_ > 0) {
        bytes_ -= steps_.front().bytes;
        steps_.pop_front();
        position_--;
        savedPosition_ = savedPosition_ > 0 ? savedPosition_ - 1 : -1;
    }
}

void EditHistory::cap(size_t bytes) {
    cap_ = bytes;
    trim();
}

// >>undo and redo

std::string EditHistory::undoName() const {
    // position_ − 1 is the last step done, and position_ is the first step undone.
    return canUndo() ? steps_[static_cast<size_t>(position_ - 1)].what : std::string();
}

std::string EditHistory::redoName() const {
    return canRedo() ? steps_[static_cast<size_t>(position_)].what : std::string();
}

// Undo walks the changes backward so that a target noted twice in a merged step ends at its
// earliest state. Walkboxes are rebuilt once per step.
void EditHistory::apply(const Step& step, bool after) {
    bool walkboxes = false;
    if (after) {
        for (const Change& c : step.changes) {
            restore(c.kind, c.target, c.after);
            walkboxes = walkboxes || c.kind == kWalkBox;
        }
    } else {
        for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) {
            restore(it->kind, it->target, it->before);
            walkboxes = walkboxes || it->kind == kWalkBox;
        }
    }
    if (walkboxes) scene_->updateWalkBoxes();
}

void EditHistory::settleDirty() {
    // -1 never equals a position, so a lost save leaves the room dirty.
    scene_->dirty(position_ != savedPosition_, true);
}

bool EditHistory::undo() {
    // An open step is recorded first so it can be undone. Sealing stops the next edit from merging
    // across the undo.
    finish();
    sealed_ = true;
    if (!canUndo()) return false;
    position_--;
    apply(steps_[static_cast<size_t>(position_)], false);
    settleDirty();
    return true;
}

bool EditHistory::redo() {
    finish();
    sealed_ = true;
    if (!canRedo()) return false;
    // Redo applies the step at the position and then advances; undo steps back first and then
    // applies.
    apply(steps_[static_cast<size_t>(position_)], true);
    position_++;
    settleDirty();
    return true;
}

void EditHistory::markSaved() {
    finish();
    sealed_ = true;
    savedPosition_ = position_;
}

void EditHistory::clear(bool saved) {
    delete open_;
    open_ = nullptr;
    depth_ = 0;
    steps_.clear();
    bytes_ = 0;
    position_ = 0;
    // true means the scene as it stands now is the saved state.
    savedPosition_ = saved ? 0 : -1;
    sealed_ = true;
}
