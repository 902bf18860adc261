/*
 * Keeps a room's walkboxes as polygons read from and written back to their document dictionaries,
 * and performs the picking and point edits the scene asks for. WalkBox pairs an owned polygon with
 * the dictionary it came from, so keys the editor does not use survive a save. WalkBoxSet holds
 * the list, the selection and the elements that are not dictionaries, which it must put back in
 * place. Each edit calls the will-edit hook before changing a walkbox and the edit hook after; the
 * geometric edits then rebuild every polygon's triangles. Coordinates are truncated toward zero on
 * load, on save and for new walkboxes.
 */
#include "WalkBox.h"

#include <cmath>

#include "KuGeometry.h"

namespace {

// Starting "best" distance for the nearest-point and nearest-edge searches; a candidate must be
// within the radius and strictly below the best so far, so of equal distances the first one met
// wins.
constexpr double kNoDistance = 999999;

// Kind 3, 20 characters: the interface only needs a key no other row has.
KuString* newIdentifier() {
    KuString* id = KuString::stringWithRandomIdentifier(3, 20);
    // Retained so the walkbox owns it; the destructor releases it.
    KuRetain(id);
    return id;
}

// Truncates toward zero: 12.7 becomes 12 and -3.4 becomes -3, while -0.6 becomes -0 and then 0. A
// null polygon is ignored.
void truncatePoints(KuPolygonObject* polygon) {
    if (!polygon) return;
    for (KuPointObject* p : *polygon->points()) {
        // Adding 0 turns -0 into 0, which the document would otherwise show as "-0".
        p->point.x = std::trunc(p->point.x) + 0.0f;
        p->point.y = std::trunc(p->point.y) + 0.0f;
    }
}

// Computes the distance in double and truncates it to whole pixels: (0,0) and (3,4.9) are about
// 5.75 apart, which becomes 5 and so passes a radius of 5.
double truncatedDistance(KuPoint a, KuPoint b) {
    return std::trunc(std::hypot(double(a.x) - b.x, double(a.y) - b.y));
}

// Compares two texts with spaces and tabs ignored wherever they stand, a null text counting as
// empty, so "(1, 2)" matches "(1,2)". Each pass skips blanks on both sides, then compares one
// character, stopping at a mismatch or when both end together.
bool sameIgnoringBlanks(const KuString* a, const KuString* b) {
    const char *p = a ? a->c_str() : "", *q = b ? b->c_str() : "";
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        while (*q == ' ' || *q == '\t')
            q++;
        if (*p != *q) return false;
        if (!*p) return true;
        p++, q++;
    }
}

}  // namespace

// >>walkbox

WalkBox::WalkBox() : KuObject(kKuTypeObject) {
    // The polygon and identifier exist from construction on; the dictionary is left to the factory
    // functions.
    polygon = new KuPolygonObject();
    identifier = newIdentifier();
}

WalkBox::~WalkBox() {
    KuRelease(polygon);
    KuRelease(dictionary);
    KuRelease(identifier);
}

WalkBox* WalkBox::newWithDictionary(KuDictionary* dict) {
    WalkBox* box = new WalkBox();
    if (dict) {
        // The caller's dictionary is retained, not rebuilt, so keys the editor never reads are
        // written back as they were.
        KuSetRetained(box->dictionary, dict);
        KuObject* entry = dict->objectForKey(KUSTR_polygon);
        // text is null when the entry is missing or is not a string.
        KuString* text = entry && entry->isString() ? static_cast<KuString*>(entry) : nullptr;
        box->polygon->initWithString(text);
        // Text that is not point pairs reads as stray points at the origin; a save would then
        // drop the walkbox, and with it what the designer wrote.
        if (box->polygon->count() < 2)
            box->unreadable = entry && (!text || !sameIgnoringBlanks(text, box->polygon->stringFromPoints()));
        // Truncation comes after the readability test, so the comparison sees the points as
        // parsed.
        truncatePoints(box->polygon);
    } else {
        box->dictionary = KuDictionary::newDictionary();
    }
    return box;
}

WalkBox* WalkBox::newWithPoints(const KuPoint* points, int count) {
    WalkBox* box = new WalkBox();
    box->dictionary = KuDictionary::newDictionary();
    // Null points or a count of zero or less give a walkbox with no points.
    for (int i = 0; points && i < count; i++)
        box->polygon->addPointToBack(points[i]);
    return box;
}

KuString* WalkBox::name() const {
    // Only a string counts as a name; any other value under "name" reads as unnamed but stays in
    // the dictionary.
    if (!dictionary) return nullptr;
    KuObject* value = dictionary->objectForKey(KUSTR_name);
    return value && value->isString() ? static_cast<KuString*>(value) : nullptr;
}

void WalkBox::name(KuString* value) {
    if (!dictionary) dictionary = KuDictionary::newDictionary();
    // An empty or null name removes the key instead of storing an empty one.
    if (value && value->length > 0)
        dictionary->addKeyString(KUSTR_name, value);
    else
        dictionary->removeObjectForKey(KUSTR_name);
}

KuDictionary* WalkBox::save() {
    // Fewer than 2 points: an unreadable walkbox gives back its dictionary as read, its polygon
    // entry untouched; any other gives null, which saveToArray skips, dropping the walkbox.
    if (polygon->count() < 2) return unreadable ? dictionary : nullptr;
    // A walkbox that now has 2 or more points, such as an unreadable one that had a point
    // inserted, is written from its polygon from here on.
    unreadable = false;
    if (!dictionary) dictionary = KuDictionary::newDictionary();
    // Truncated again because insertPointAt adds points as given, fractions included.
    truncatePoints(polygon);
    dictionary->addKeyString(KUSTR_polygon, polygon->stringFromPoints());
    return dictionary;
}

// >>walkbox set

WalkBoxSet::WalkBoxSet() : list_(new KuList<WalkBox*>) {}

// After loadFromArray and newWalkBox release their own reference, the list holds the walkboxes;
// removeAll also releases every kept pair.
WalkBoxSet::~WalkBoxSet() {
    removeAll();
    KuRelease(list_);
}

// Walks the linked list counting nodes, so the cost grows with index; a negative or too large
// index runs off the end and gives null.
WalkBox* WalkBoxSet::walkBoxAtIndex(int index) const {
    int i = 0;
    for (auto* n = list_->begin(); n; n = n->next, i++)
        if (i == index) return n->object;
    return nullptr;
}

void WalkBoxSet::willEdit(WalkBox* box, const char* what) {
    if (onWillEdit_) onWillEdit_(box, what);
}

void WalkBoxSet::edited() {
    if (onEdit_) onEdit_();
}

void WalkBoxSet::removeAll() {
    // Cleared before the list empties, so the selection never points at a walkbox the list has let
    // go.
    selected_ = nullptr;
    list_->removeAllObjects();
    // Each kept pair holds one retain on its walkbox and one on its entry, both taken in
    // loadFromArray.
    for (Kept& k : kept_) {
        KuRelease(k.after);
        KuRelease(k.entry);
    }
    kept_.clear();
}

void WalkBoxSet::loadFromArray(KuArray<KuObject*>* array) {
    removeAll();
    if (!array) return;
    // The walkbox the next non-dictionary element follows; null until the first walkbox, so
    // elements before any walkbox are kept with after null.
    WalkBox* previous = nullptr;
    for (KuObject* entry : *array) {
        // A null or non-dictionary element is kept with the walkbox before it: for [d1, 7, d2] the
        // 7 is kept after d1's walkbox, and saveToArray puts it back between the two.
        if (!entry || entry->kindCode() != kKuTypeDictionary) {
            // Nothing to show or edit, but not the editor's to drop either.
            KuRetain(previous);
            KuRetain(entry);
            kept_.push_back(Kept{previous, entry});
            continue;
        }
        WalkBox* box = WalkBox::newWithDictionary(static_cast<KuDictionary*>(entry));
        list_->addObject(box);
        // The list now holds the walkbox; previous stays a borrowed pointer to it.
        KuRelease(box);
        previous = box;
    }
    // removeAll has just cleared the selection, so after a load the first walkbox is always
    // selected when there is one.
    if (!selected_ && list_->begin()) selected_ = list_->begin()->object;
}

KuArray<KuObject*>* WalkBoxSet::saveToArray() {
    KuArray<KuObject*>* out = KuArray<KuObject*>::array();
    // Appends, in the order read, each kept element recorded after box.
    auto keptAfter = [&](WalkBox* box) {
        for (const Kept& k : kept_)
            if (k.after == box) out->addObject(k.entry);
    };
    // Elements that stood before any walkbox go first.
    keptAfter(nullptr);
    for (auto* n = list_->begin(); n; n = n->next) {
        out->addObject(n->object->save());  // null (fewer than 2 points) adds nothing
        keptAfter(n->object);
    }
    // Those whose walkbox has left the list (a new walkbox undone) stay at the end.
    auto listed = [this](WalkBox* box) {
        for (auto* n = list_->begin(); n; n = n->next)
            if (n->object == box) return true;
        return false;
    };
    for (const Kept& k : kept_)
        if (k.after && !listed(k.after)) out->addObject(k.entry);
    return out;
}

WalkBox* WalkBoxSet::findWalkBoxAt(KuPoint p) const {
    // List order decides between overlapping walkboxes; visibility is not checked here, unlike
    // point picking.
    for (auto* n = list_->begin(); n; n = n->next)
        if (n->object->polygon->isInPolygon(p)) return n->object;
    return nullptr;
}

KuPointObject* WalkBoxSet::findWalkBoxPointAt(WalkBox* box, KuPoint p, float radius) {
    // A hidden walkbox given explicitly yields nothing and leaves the selection as it was.
    if (box && !box->visible) return nullptr;
    double best = kNoDistance;
    KuPointObject* result = nullptr;
    WalkBox* owner = nullptr;
    auto examine = [&](WalkBox* candidate) {
        for (KuPointObject* point : *candidate->polygon->points()) {
            double d = truncatedDistance(point->point, p);
            // With radius 5, points 4.9 and 4.2 away both truncate to 4; the first one met keeps
            // its place because the test is strictly less.
            if (d <= radius && d < best) {
                best = d;
                result = point;
                owner = candidate;
            }
        }
    };
    if (box) {
        examine(box);
    } else {
        for (auto* n = list_->begin(); n; n = n->next)
            if (n->object->visible) examine(n->object);
    }
    // The selection changes only on a hit, to the walkbox owning the point, which may differ from
    // the old one when box was null.
    if (result) selected_ = owner;
    return result;
}

KuArray<KuPointObject*>* WalkBoxSet::findAllWalkBoxPointsAt(KuPoint p, float radius) {
    KuArray<KuPointObject*>* out = KuArray<KuPointObject*>::array();
    // Searches the selected walkbox (every visible one when nothing is selected), which may move
    // the selection; then every visible walkbox's points at exactly that position are collected,
    // the found point included, so a shared corner moves as one.
    KuPointObject* found = findWalkBoxPointAt(selected_, p, radius);
    if (!found || list_->count() == 0) return out;
    const KuPoint at = found->point;
    for (auto* n = list_->begin(); n; n = n->next) {
        if (!n->object->visible) continue;
        for (KuPointObject* point : *n->object->polygon->points())
            if (point->point.x == at.x && point->point.y == at.y) out->addObject(point);
    }
    return out;
}

bool WalkBoxSet::insertPointAt(KuPoint p, float radius) {
    if (list_->count() == 0) return false;
    double best = kNoDistance;
    int bestIndex = -1;
    WalkBox* bestBox = nullptr;
    for (auto* n = list_->begin(); n; n = n->next) {
        KuPolygonObject* polygon = n->object->polygon;
        const int count = polygon->count();
        for (int i = 0; i < count; i++) {
            // Edge i runs from point i to point i + 1, the last back to point 0, so a point
            // inserted after index i lands between the two ends of that edge.
            KuPoint a = polygon->pointAtIndex(i), b = polygon->pointAtIndex((i + 1) % count);
            // The distance KuPointDistToLine gives for the edge, truncated to whole pixels before
            // the radius test.
            double d = std::trunc(double(KuPointDistToLine(p, a, b)));
            if (d <= radius && d < best) {
                best = d;
                bestIndex = i;
                bestBox = n->object;
            }
        }
    }
    if (!bestBox) return false;
    // The hook runs before the polygon changes, with the walkbox about to change.
    willEdit(bestBox, "Insert Walkbox Point");
    KuPointObject* point = KuPointObject::newWithPoint(p);
    // p goes in as given, fractions included; save truncates it later.
    bestBox->polygon->points()->insertObjectAfter(point, bestIndex);
    KuRelease(point);
    selected_ = bestBox;
    edited();
    // Every walkbox's triangles are rebuilt, not only those of the edited one.
    updateWalkBoxes();
    return true;
}

bool WalkBoxSet::deletePoint(KuPointObject* point) {
    if (!point || !selected_) return false;
    KuArray<KuPointObject*>* points = selected_->polygon->points();
    int index = points->indexOfObject(point);
    if (index < 0) return false;
    willEdit(selected_, "Delete Walkbox Point");
    points->removeObjectAtIndex(index);
    // A 3-point walkbox losing one keeps 2 points; a 2-point one loses both, is deselected and
    // stays listed empty, so save skips it.
    if (points->count() < 2) {
        selected_->polygon->removeAllPoints();
        // A user edit ends the write-back-as-read rule, so the emptied walkbox leaves the next
        // save.
        selected_->unreadable = false;
        selected_ = nullptr;
    }
    edited();
    updateWalkBoxes();
    return true;
}

void WalkBoxSet::deleteWalkbox(WalkBox* box) {
    if (!box) return;
    willEdit(box, "Delete Walkbox");
    box->polygon->removeAllPoints();
    // As in deletePoint, an emptied walkbox is no longer written back as read.
    box->unreadable = false;
    edited();
    updateWalkBoxes();
    if (selected_ == box) selected_ = nullptr;
}

WalkBox* WalkBoxSet::newWalkBox(KuPoint centre) {
    // Truncated and added to 0 like truncatePoints: centre (10.6, -0.4) gives (10, 0), so the
    // corners are (-10,0), (30,0), (30,20) and (-10,20).
    const float cx = std::trunc(centre.x) + 0.0f, cy = std::trunc(centre.y) + 0.0f;
    const KuPoint corners[4] = {{cx - 20, cy}, {cx + 20, cy}, {cx + 20, cy + 20}, {cx - 20, cy + 20}};
    WalkBox* box = WalkBox::newWithPoints(corners, 4);
    // The hook sees the new walkbox before it is listed.
    willEdit(box, "New Walkbox");
    list_->addObject(box);
    // The list's retain keeps it alive; the pointer returned is borrowed.
    KuRelease(box);
    edited();
    updateWalkBoxes();
    return box;
}

void WalkBoxSet::renameWalkBox(WalkBox* box, KuString* name) {
    if (!box) return;
    willEdit(box, "Rename Walkbox");
    box->name(name);
    edited();
}

void WalkBoxSet::updateWalkBoxes() {
    for (auto* n = list_->begin(); n; n = n->next)
        n->object->polygon->makeTriangleVector(true);
}

KuPoint WalkBoxSet::roomPointAtViewCentre(KuPoint screenSize, float roomScale, float zoom, KuPoint camera) {
    const float factor = roomScale * zoom;
    // A scale or zoom of zero would divide by zero, so the truncated camera position is the
    // answer.
    if (factor == 0) return KuPoint{std::trunc(camera.x), std::trunc(camera.y)};
    KuPoint c;
    // Example: screen 640 x 480, scale 2, zoom 1 and camera (100, 50) give 160 + 100 - 160 = 100
    // and 120 + 50 - 120 = 50, so the result is (100, 50).
    c.x = screenSize.x * 0.5f / factor + camera.x - screenSize.x / factor * 0.5f;
    c.y = screenSize.y * 0.5f / factor + camera.y - screenSize.y / factor * 0.5f;
    return KuPoint{std::trunc(c.x), std::trunc(c.y)};
}
