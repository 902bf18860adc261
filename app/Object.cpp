/*
 * Object.cpp reads and writes a room object's fields through its own dictionary, converts use
 * directions between codes and words, builds the object's picture, and keeps both the master
 * object list and the drawing-order list. newWithDictionary calls load, which fills the fields
 * from the dictionary with kind-dependent defaults. createImages builds the picture and puts the
 * object in the open scene's drawing list. save writes the fields back by the object's kind,
 * savedCopy runs save against a deep copy, and saveUndo/restoreUndo snapshot the editable fields.
 * SortedRenderList keeps a linked list, a descending key multimap and a node-to-entry map, and the
 * three must change together.
 */
#include "Object.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "DocumentValues.h"
#include "GameScene.h"
#include "KuAnimatedSprite.h"
#include "KuLog.h"
#include "KuNumber.h"
#include "ToleratedErrors.h"

namespace {

bool isZero(KuPoint p) {
    return p.x == 0 && p.y == 0;
}

// Only a non-empty array counts; a "frames" entry that is a string or an empty list gives false.
bool hasFrames(const KuDictionary* d) {
    KuObject* frames = d->objectForKey(KUSTR_frames);
    return isArray(frames) && static_cast<KuArray<KuObject*>*>(frames)->count() > 0;
}

// An animation counts when it has frames of its own, or, written in layers, when one of its
// layers has frames: dropping the layered form would lose animations on every save.
bool animationHasFrames(const KuObject* entry) {
    if (!isDictionary(entry)) return false;
    const KuDictionary* animation = static_cast<const KuDictionary*>(entry);
    if (hasFrames(animation)) return true;
    KuObject* layers = animation->objectForKey(KUSTR_layers);
    if (!isArray(layers)) return false;
    for (KuObject* layer : *static_cast<KuArray<KuObject*>*>(layers))
        if (isDictionary(layer) && hasFrames(static_cast<KuDictionary*>(layer))) return true;
    return false;
}

// Always writes the word form, so a code of 0 is saved as "DIR_FRONT" and reads back as 4.
void setDirection(KuDictionary* d, KuString* key, int direction) {
    d->addKeyString(key, KuString::stringWithString(ObjectDirectionWord(direction)));
}

}  // namespace

const char* ObjectDirectionWord(int direction) {
    switch (direction) {
    case kObjectDirRight:
        return "DIR_RIGHT";
    case kObjectDirLeft:
        return "DIR_LEFT";
    case kObjectDirBack:
        return "DIR_BACK";
    default:
        return "DIR_FRONT";
    }
}

int ObjectDirectionFromValue(const KuObject* value, int fallback) {
    if (!value) return fallback;
    // A number is returned as it is, without checking that it is one of the four codes.
    if (value->kindCode() == kKuTypeNumber) return value->intValue();
    if (!value->isString()) return fallback;
    const KuString* text = static_cast<const KuString*>(value);
    static const std::pair<const char*, int> words[] = {{"DIR_RIGHT", kObjectDirRight},
                                                        {"DIR_LEFT", kObjectDirLeft},
                                                        {"DIR_FRONT", kObjectDirFront},
                                                        {"DIR_BACK", kObjectDirBack}};
    for (const auto& w : words)
        if (KuStreq(text, w.first)) return w.second;
    // Text that is not a direction word is read as a number, so "8" gives 8 (kObjectDirBack).
    return text->intValue();
}

// >>object

KuArray<Object*>* Object::_masterObjectArray = nullptr;
// Each first load takes the next value, so the IDs of a run are 300000, 300001, and so on.
int Object::_nextObjectID = 300000;

Object::Object() : KuRenderNode(kKuTypeRenderNodeFlag) {}

Object::~Object() {
    KuRelease(image);
    KuRelease(name);
    KuRelease(sheetName);
    KuRelease(dictionary);
}

Object* Object::newWithDictionary(KuDictionary* dict, KuString* sheet) {
    Object* object = new Object();
    object->load(dict);
    // load does not read sheetName, so retaining it afterwards is enough.
    KuSetRetained(object->sheetName, sheet);
    return object;
}

// For example, min (5,-3) and max (-2,7.8) become min (-2,-3) and max (5,7).
void Object::normaliseHotspot() {
    if (hotspotMin.x > hotspotMax.x) std::swap(hotspotMin.x, hotspotMax.x);
    if (hotspotMin.y > hotspotMax.y) std::swap(hotspotMin.y, hotspotMax.y);
    hotspotMin = truncated(hotspotMin);
    hotspotMax = truncated(hotspotMax);
}

// The picture carries the same key, so the object and its image sort alike.
void Object::zSort(int value) {
    sortKey = value;
    if (image) image->sortKey = value;
}

void Object::load(KuDictionary* dict) {
    KuSetRetained(dictionary, dict);
    // A reload keeps the ID the object already has.
    if (objectID == 0) objectID = _nextObjectID++;
    // With no dictionary, an empty one makes every read below fall back to its default.
    KuDictionary* d = dictionary ? dictionary : KuDictionary::dictionary();

    KuSetRetained(name, d->stringForKey(KUSTR_name));
    pos = truncated(d->pointForKey(KUSTR_pos, KuPoint{0, 0}));
    layer = d->intForKey(KUSTR_layer, 0);
    usedir = ObjectDirectionFromValue(d->objectForKey(KUSTR_usedir), 0);
    // zsort defaults to the position's y, so pos.y 240 with no "zsort" entry gives 240.
    zSort(d->intForKey(KUSTR_zsort, wholeNumber(pos.y)));
    KuRect hotspot = d->rectForKey(KUSTR_hotspot, KuRect{});
    hotspotMin = hotspot.first;
    hotspotMax = hotspot.second;
    usepos = truncated(d->pointForKey(KUSTR_usepos, KuPoint{0, 0}));
    usepos2 = truncated(d->pointForKey(KUSTR_usepos2, KuPoint{0, 0}));
    // A second use position at exactly (0,0) counts as absent.
    hasUsepos2 = !isZero(usepos2);
    usedir2 = ObjectDirectionFromValue(d->objectForKey(KUSTR_usedir2), 0);
    prop = d->intForKey(KUSTR_prop, 0) != 0;
    spot = d->intForKey(KUSTR_spot, 0) != 0;
    trigger = d->intForKey(KUSTR_trigger, 0) != 0;

    // Plain objects and triggers get a 20-by-20 hotspot around pos and a use position 30 above it
    // when theirs are zero; props and spots keep zeros.
    if (!prop && !spot) {
        if (isZero(hotspotMin) && isZero(hotspotMax)) {
            hotspotMin = KuPoint{-10, -10};
            hotspotMax = KuPoint{10, 10};
        }
        if (isZero(usepos)) usepos = KuPoint{0, -30};
    }
    normaliseHotspot();

    // Placed by its hotspot alone: the hotspot's middle becomes the position.
    if (isZero(pos) && !d->containsKey(KUSTR_animations)) {
        KuPoint c{hotspotMin.x + (hotspotMax.x - hotspotMin.x) / 2,
                  hotspotMin.y + (hotspotMax.y - hotspotMin.y) / 2};
        pos = c;
        hotspotMin = KuPoint{hotspotMin.x - c.x, hotspotMin.y - c.y};
        hotspotMax = KuPoint{hotspotMax.x - c.x, hotspotMax.y - c.y};
        usepos = KuPoint{usepos.x - c.x, usepos.y - c.y};
        normaliseHotspot();
    }
}

// The fields themselves are tidied in place, not only the values written.
KuDictionary* Object::save() {
    if (!dictionary) return nullptr;
    KuDictionary* d = dictionary;
    normaliseHotspot();
    usepos = truncated(usepos);
    pos = truncated(pos);

    if (name) d->addKeyString(KUSTR_name, name);

    // A spot's use position is folded into its position: pos (50,60) with usepos (0,-30) saves as
    // pos (50,30). Because usepos is then zero, a second save does not shift it again.
    if (spot) {
        pos = KuPoint{pos.x + usepos.x, pos.y + usepos.y};
        usepos = KuPoint{0, 0};
        d->removeObjectForKey(KUSTR_hotspot);
        d->removeObjectForKey(KUSTR_usepos);
        d->removeObjectForKey(KUSTR_zsort);
        setDirection(d, KUSTR_usedir, usedir);
    } else if (prop) {
        d->removeObjectForKey(KUSTR_hotspot);
        d->removeObjectForKey(KUSTR_usepos);
        d->removeObjectForKey(KUSTR_usedir);
        d->addKeyInt(KUSTR_zsort, zSort());
    } else {
        d->addKeyRect(KUSTR_hotspot, KuRect{hotspotMin, hotspotMax});
        d->addKeyPoint(KUSTR_usepos, usepos);
        setDirection(d, KUSTR_usedir, usedir);
        // The second use position and its direction are written or removed as a pair.
        if (hasUsepos2) {
            d->addKeyPoint(KUSTR_usepos2, usepos2);
            setDirection(d, KUSTR_usedir2, usedir2);
        } else {
            d->removeObjectForKey(KUSTR_usepos2);
            d->removeObjectForKey(KUSTR_usedir2);
        }
        d->addKeyInt(KUSTR_zsort, zSort());
    }

    // Layer 0 is the default and is left out of the document.
    if (layer != 0)
        d->addKeyInt(KUSTR_layer, layer);
    else
        d->removeObjectForKey(KUSTR_layer);
    d->addKeyPoint(KUSTR_pos, pos);

    // A flag is written as 1 when set and removed otherwise, never written as 0.
    const std::pair<KuString*, bool> flags[] = {
        {KUSTR_spot, spot}, {KUSTR_prop, prop}, {KUSTR_trigger, trigger}};
    for (const auto& flag : flags) {
        if (flag.second)
            d->addKeyInt(flag.first, 1);
        else
            d->removeObjectForKey(flag.first);
    }

    // The list is dropped when no entry has frames, and also when "animations" is not an array at
    // all.
    if (d->containsKey(KUSTR_animations)) {
        bool keep = false;
        KuObject* animations = d->objectForKey(KUSTR_animations);
        if (isArray(animations))
            for (KuObject* entry : *static_cast<KuArray<KuObject*>*>(animations))
                if ((keep = animationHasFrames(entry))) break;
        if (!keep) d->removeObjectForKey(KUSTR_animations);
    }
    return d;
}

// Unlike save, spot and prop are always written, as 0 or 1. Layer, trigger and the second use
// position are not part of the snapshot.
KuDictionary* Object::saveUndo() {
    KuDictionary* d = KuDictionary::dictionary();
    if (name) d->addKeyString(KUSTR_name, name);
    setDirection(d, KUSTR_usedir, usedir);
    d->addKeyPoint(KUSTR_usepos, usepos);
    d->addKeyPoint(KUSTR_pos, pos);
    d->addKeyInt(KUSTR_zsort, zSort());
    d->addKeyRect(KUSTR_hotspot, KuRect{hotspotMin, hotspotMax});
    d->addKeyInt(KUSTR_spot, spot ? 1 : 0);
    d->addKeyInt(KUSTR_prop, prop ? 1 : 0);
    return d;
}

// Values come back exactly as stored: no truncation, no kind defaults and no centring as in load.
void Object::restoreUndo(KuDictionary* d) {
    if (!d) return;
    KuObject* savedName = d->objectForKey(KUSTR_name);
    KuSetRetained(name, savedName && savedName->isString() ? static_cast<KuString*>(savedName) : nullptr);
    pos = d->pointForKey(KUSTR_pos, KuPoint{0, 0});
    usedir = ObjectDirectionFromValue(d->objectForKey(KUSTR_usedir), 0);
    // As in load, a snapshot without "zsort" sorts by pos.y.
    zSort(d->intForKey(KUSTR_zsort, wholeNumber(pos.y)));
    KuRect hotspot = d->rectForKey(KUSTR_hotspot, KuRect{});
    hotspotMin = hotspot.first;
    hotspotMax = hotspot.second;
    usepos = d->pointForKey(KUSTR_usepos, KuPoint{0, 0});
    prop = d->intForKey(KUSTR_prop, 0) != 0;
    spot = d->intForKey(KUSTR_spot, 0) != 0;
}

void Object::createImages() {
    // Also when an edit rebuilds the picture: a frame the sheet lacks leaves the object without
    // one, as at opening, rather than ending the editor.
    ToleratedErrors tolerated;
    // The old picture goes first, so a failed build leaves the object without one.
    KuSetRetained(image, static_cast<KuRenderNode*>(nullptr));
    isAnimated = false;
    KuDictionary* d = dictionary ? dictionary : KuDictionary::dictionary();
    KuObject* animations = d->objectForKey(KUSTR_animations);
    if (isArray(animations)) {
        image = KuAnimatedSprite::newWithAnimationsArray(15, static_cast<KuArray<KuObject*>*>(animations),
                                                         sheetName);
        // isAnimated is set only when the sprite was actually built.
        isAnimated = image != nullptr;
    }
    // A string "image" replaces any animated sprite built just above.
    if (KuString* frame = d->stringForKey(KUSTR_image)) {
        KuSetRetained(image, static_cast<KuRenderNode*>(nullptr));
        image = GameScene::newSheetImage(sheetName, frame, true);
        isAnimated = false;
    }
    if (image) {
        image->filterLinear(false);
        image->sortKey = sortKey;
    }
    // The object is added to the drawing list only while a scene is open.
    if (GameScene* scene = gameScene()) scene->addSortedRenderNode(this);
}

KuDictionary* Object::savedCopy() {
    if (!dictionary) return nullptr;
    // save() tidies these four fields and writes into the dictionary: both are put back.
    const KuPoint keptPos = pos, keptUsepos = usepos, keptMin = hotspotMin, keptMax = hotspotMax;
    KuDictionary* live = dictionary;
    // save writes into the deep copy instead of the live dictionary; the live pointer is put back
    // before returning.
    dictionary = static_cast<KuDictionary*>(deepCopy(live));
    KuDictionary* copy = save();
    dictionary = live;
    pos = keptPos;
    usepos = keptUsepos;
    hotspotMin = keptMin;
    hotspotMax = keptMax;
    return copy;
}

// With no animated picture the answer is -1, even after a build attempt.
int Object::playAnimation(KuString* animation) {
    if (!image) createImages();
    if (!isAnimated || !image) return -1;
    return static_cast<KuAnimatedSprite*>(image)->playAnimation(animation, false, true);
}

void Object::state(int index, bool play) {
    if (!image) createImages();
    if (!isAnimated || !image) return;
    auto* sprite = static_cast<KuAnimatedSprite*>(image);
    // A negative index is treated as 0; stateIndex is stored even when no animation exists at that
    // index.
    stateIndex = index > 0 ? index : 0;
    KuString* animation = sprite->findAnimationNameAt(stateIndex);
    if (!animation) return;
    if (play)
        sprite->playAnimation(animation, false, false);
    else
        sprite->lastFrame(animation, true);
}

void Object::update(float dt) {
    if (image) image->update(dt);
}

void Object::render() {
    // A hidden object is still updated but never drawn.
    if (!image || hidden()) return;
    // The position is set on each draw, so moving pos moves the picture at the next frame.
    image->position(pos);
    image->render();
}

KuString* Object::toDebugString() {
    return KuString::stringWithFormat("%@ (%d) {{%g,%g},{%g,%g}}", name, objectID, double(hotspotMin.x),
                                      double(hotspotMin.y), double(hotspotMax.x), double(hotspotMax.y));
}

// >>master objects

KuArray<Object*>* Object::masterObjectArray() {
    // Created on first use and kept for the whole process.
    if (!_masterObjectArray) _masterObjectArray = KuArray<Object*>::newArray();
    return _masterObjectArray;
}

void Object::addMasterObject(Object* object) {
    if (!object) return;
    // The object itself, not its debug text: the log discards the message, so nothing is built.
    KuLog("Adding master object %@", object);
    masterObjectArray()->addObject(object);
}

void Object::deleteMasterObject(Object* object) {
    masterObjectArray()->removeObject(object);
}

void Object::removeAllMasterObjects() {
    masterObjectArray()->removeAllObjects();
}

Object* Object::findObjectWithKey(KuString* key) {
    for (Object* o : *masterObjectArray()) {
        // With a key, an unnamed object never matches. Without one, the first object with a
        // missing or empty name is returned.
        if (key ? (o->name && KuStreq(o->name, key)) : (!o->name || o->name->length == 0)) return o;
    }
    return nullptr;
}

Object* Object::findObjectWithID(int id) {
    for (Object* o : *masterObjectArray())
        if (o->objectID == id) return o;
    return nullptr;
}

// >>sorted render list

SortedRenderList::SortedRenderList() : list_(new KuList<KuRenderNode*>) {}

SortedRenderList::~SortedRenderList() {
    KuRelease(list_);
}

// Each node has one list entry, one key-index entry and one where_ entry, and all three are
// removed together.
void SortedRenderList::take(KuRenderNode* node) {
    auto found = where_.find(node);
    if (found == where_.end()) return;
    list_->removeObjectAtIterator(found->second->second, true);
    byKey_.erase(found->second);
    where_.erase(found);
}

void SortedRenderList::updateSortedRenderNode(KuRenderNode* node) {
    if (!node) return;
    auto found = where_.find(node);
    // Keys 300, 200, 200 (this node), 100: the next key is 100, which is smaller, so the node
    // stays. If the next were also 200, reinserting would move this node after it.
    if (found != where_.end() && found->second->first == node->sortKey) {
        // Already after every node of its key and before the first smaller one: taking it out
        // and putting it back would leave it where it is.
        ListNode* next = found->second->second->next;
        if (!next || next->object->sortKey < node->sortKey) return;
    }
    KuRetain(node);  // the list may hold the only other reference
    take(node);
    // Before the first node with a smaller key: after every node of the same key.
    auto before = byKey_.upper_bound(node->sortKey);
    ListNode* beforeNode = before == byKey_.end() ? nullptr : before->second;
    list_->insertObjectBeforeIterator(node, beforeNode);
    // The new list node is the one just before beforeNode, or the last one when appending.
    ListNode* inserted = beforeNode ? beforeNode->previous : list_->last();
    // Inserting just before the hint puts the new entry after any equal keys, which keeps byKey_
    // in list order.
    where_[node] = byKey_.emplace_hint(before, node->sortKey, inserted);
    KuRelease(node);
}

void SortedRenderList::removeRenderNode(KuRenderNode* node) {
    if (node) take(node);
}

// The two indexes are cleared along with the list so that none of them points into removed list
// nodes.
void SortedRenderList::removeAll() {
    where_.clear();
    byKey_.clear();
    list_->removeAllObjects();
}
