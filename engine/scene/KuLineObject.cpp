/*
 * Holds an open polyline as a vector of points and converts it to and from arrays of point objects
 * or strings, and to and from a ';'-separated text. Each factory makes an object and calls one
 * init, and every init first clears or replaces the points, so old and new points never mix.
 * Sampling walks the segments in order and carries each segment's leftover distance into the next,
 * so the spacing stays even across corners.
 */
#include "KuLineObject.h"

#include <algorithm>
#include <cmath>

#include "KuString.h"

namespace {

// A point object gives its point, a string is read as a point string; false for anything else.
bool readPointElement(KuObject* element, KuPoint* out) {
    if (!element) return false;
    // The point-object kind is tested before the string case; an element of any other kind is
    // skipped rather than added as (0, 0).
    if (element->kindCode() == kKuTypePointObject) {
        *out = static_cast<KuPointObject*>(element)->point;
        return true;
    }
    if (element->isString()) {
        *out = element->pointValue(KuPoint{0, 0});
        return true;
    }
    return false;
}

}  // namespace

KuLineObject* KuLineObject::line() {
    return KuAutorelease(new KuLineObject);
}

KuLineObject* KuLineObject::newWithLine(KuLine segment) {
    return (new KuLineObject)->initWithLine(segment);
}

KuLineObject* KuLineObject::lineWithLine(KuLine segment) {
    return KuAutorelease(newWithLine(segment));
}

KuLineObject* KuLineObject::lineWithPoints(KuPoint start, KuPoint end) {
    return KuAutorelease(newWithLine(KuLine{start, end}));
}

KuLineObject* KuLineObject::newWithArray(KuArray<KuObject*>* array) {
    return (new KuLineObject)->initWithArray(array);
}

KuLineObject* KuLineObject::lineWithArray(KuArray<KuObject*>* array) {
    return KuAutorelease(newWithArray(array));
}

KuLineObject* KuLineObject::lineWithString(KuString* text) {
    return KuAutorelease((new KuLineObject)->initWithString(text));
}

KuLineObject* KuLineObject::copy() const {
    auto* line = new KuLineObject;
    // Only the points carry over; unlike the autoreleased factories, the copy is owned by the
    // caller.
    line->points = points;
    return line;
}

KuLineObject* KuLineObject::initWithLine(KuLine segment) {
    points.assign({segment.start, segment.end});
    return this;
}

KuLineObject* KuLineObject::initWithArray(KuArray<KuObject*>* array) {
    points.clear();
    if (!array) return this;
    // A document's array may hold strings as well as point objects.
    for (KuObject* element : *array) {
        KuPoint p;
        if (readPointElement(element, &p)) points.push_back(p);
    }
    return this;
}

KuLineObject* KuLineObject::initWithString(KuString* text) {
    points.clear();
    if (!text) return this;
    // Text from toString ends with ';', so its last part is empty and is skipped below; an
    // unreadable part still adds (0, 0).
    KuArray<KuString*>* parts = text->arraySplitByCharacter(';');
    if (!parts) return this;
    for (KuString* part : *parts) {
        if (!part || part->length == 0) continue;
        points.push_back(part->pointValue(KuPoint{0, 0}));
    }
    return this;
}

void KuLineObject::addPoint(KuPointObject* p) {
    if (p) points.push_back(p->point);
}

void KuLineObject::addLine(KuLineObject* other) {
    if (!other) return;
    std::vector<KuPoint> added = other->points;  // a copy, so a line may append itself
    points.insert(points.end(), added.begin(), added.end());
}

void KuLineObject::insertPointBefore(KuPoint p, int index) {
    // Example: with 3 points, index 7 becomes 3 (an append) and index -2 becomes 0 (an insert
    // first).
    index = std::clamp(index, 0, count());
    points.insert(points.begin() + index, p);
}

KuPoint KuLineObject::pointAtIndex(int index, KuPoint fallback) const {
    return (index < 0 || index >= count()) ? fallback : points[index];
}

KuPoint KuLineObject::firstPoint(KuPoint fallback) const {
    return points.empty() ? fallback : points.front();
}

KuPoint KuLineObject::lastPoint(KuPoint fallback) const {
    return points.empty() ? fallback : points.back();
}

KuPoint KuLineObject::removeFirstPoint(KuPoint fallback) {
    if (points.empty()) return fallback;
    KuPoint p = points.front();
    points.erase(points.begin());
    return p;
}

KuPoint KuLineObject::removeLastPoint(KuPoint fallback) {
    if (points.empty()) return fallback;
    KuPoint p = points.back();
    points.pop_back();
    return p;
}

void KuLineObject::reverse() {
    std::reverse(points.begin(), points.end());
}

float KuLineObject::distance() const {
    // Each segment length is taken and summed in double, then narrowed to float once at the end.
    double total = 0;
    for (size_t i = 1; i < points.size(); i++)
        total += std::hypot(double(points[i].x) - points[i - 1].x, double(points[i].y) - points[i - 1].y);
    return float(total);
}

KuArray<KuPointObject*>* KuLineObject::arrayWithPointsEvery(int step) const {
    auto* result = KuArray<KuPointObject*>::array();
    if (points.empty()) return result;
    if (points.size() == 1) {
        result->addObject(KuPointObject::newWithPoint(points[0]), true);
        return result;
    }
    // A step of 0 or less would never advance along the segment.
    if (step < 1) return result;
    // offset is how far into the current segment the next point falls; a segment shorter than it
    // is skipped whole, and its length is taken off.
    double offset = 0;
    for (size_t i = 1; i < points.size(); i++) {
        KuPoint d = points[i - 1], e = points[i];
        double dx = double(e.x) - d.x, dy = double(e.y) - d.y;
        double length = std::hypot(dx, dy);
        if (offset > length) {
            offset -= length;
            continue;
        }
        double angle = std::atan2(dx, dy);
        // The sin and cos of atan2(dx, dy) are dx / length and dy / length, the unit direction. A
        // zero-length segment gives (0, 1), but t never passes 0 there.
        double ux = std::sin(angle), uy = std::cos(angle);
        double t = offset;
        for (; t <= length; t += step)
            result->addObject(KuPointObject::newWithPoint(KuPoint{float(d.x + t * ux), float(d.y + t * uy)}),
                              true);
        // Example: for (0,0) to (10,0) with step 4, points land at x = 0, 4 and 8, and t ends at
        // 12. Offset 2 carries on, so a next segment of length 5 gets a point 2 into it and passes
        // on offset 1.
        offset = t - length;
    }
    return result;
}

KuString* KuLineObject::toString() {
    KuMutableString* text = KuMutableString::string();
    for (KuPoint p : points)
        text->appendFormat("(%g,%g);", double(p.x), double(p.y));
    return text;
}

KuArray<KuString*>* KuLineObject::saveAsArray() const {
    auto* array = KuArray<KuString*>::array();
    for (KuPoint p : points)
        array->addObject(KuString::stringWithPoint(p));
    return array;
}
