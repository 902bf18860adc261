// Buttons: creation, images and label, hit rectangles, event hooks, drawing.
//
// Sections: >>creation >>images and label >>hit rectangle >>hooks >>appearance >>drawing
#include "KuButton.h"

#include <algorithm>
#include <cmath>

namespace {

// Scales both corners about the origin, so a rect centred on the button stays centred. For
// example, {{-50,-20},{50,20}} at 1.5 gives {{-75,-30},{75,30}}. One factor serves both axes.
KuRect scaledRect(const KuRect& r, float s) {
    return KuRect{{r.first.x * s, r.first.y * s}, {r.second.x * s, r.second.y * s}};
}

// A rect of the given size centred on (0,0), the button's own origin. Size (100,40) gives
// {{-50,-20},{50,20}}.
KuRect centredRect(KuPoint size) {
    return KuRect{{-size.x / 2, -size.y / 2}, {size.x / 2, size.y / 2}};
}

// True when v lies in the closed range between a and b, in either order, so a rect's corners may
// be stored in either order.
bool between(float v, float a, float b) {
    return (v >= a && v <= b) || (v >= b && v <= a);
}

}  // namespace

// >>creation

KuButton::KuButton() = default;

KuButton::~KuButton() {
    KuRelease(image_);
    KuRelease(pressed_);
    KuRelease(hover_);
    KuRelease(overlay_);
    KuRelease(label);
    KuRelease(extraLabel);
}

KuButton* KuButton::newWithRect(KuRect rect, KuBaseScene* scene, int buttonId) {
    auto* button = new KuButton;
    button->initWithRect(rect, scene, buttonId);
    return button;
}

void KuButton::initWithRect(KuRect rect, KuBaseScene* scene, int buttonId) {
    // Position is the rect's centre and size its absolute extent, so corners in either order work.
    // For example, {{10,10},{110,50}} gives position (60,30), size (100,40) and hit rect
    // {{-50,-20},{50,20}}.
    _position = KuPoint{(rect.first.x + rect.second.x) / 2, (rect.first.y + rect.second.y) / 2};
    size = KuPoint{std::fabs(rect.second.x - rect.first.x), std::fabs(rect.second.y - rect.first.y)};
    // baseHitRect keeps the unscaled rect. scale, scaleHitRect and the expand methods all start
    // from it.
    baseHitRect = hitRect = centredRect(size);
    targetScene = scene;
    id = buttonId;
}

KuButton* KuButton::addWithRect(KuRect rect, KuBaseScene* scene, int buttonId) {
    KuButton* button = newWithRect(rect, scene, buttonId);
    if (scene) scene->addButton(button, true);
    return KuAutorelease(button);
}

KuButton* KuButton::buttonWithImage(KuRenderNode* img, KuRenderNode* pressedImg, KuRenderNode* hoverImg,
                                    KuPoint position, KuPoint buttonSize, KuString* labelText,
                                    KuString* fontName, float fontSize, KuString* extra, KuColor labelColor,
                                    KuPoint labelOffset, int alignment, KuBaseScene* scene, int buttonId) {
    auto* button = new KuButton;
    button->initWithImage(img, pressedImg, hoverImg, position, buttonSize, labelText, fontName, fontSize,
                          extra, labelColor, labelOffset, alignment, scene, buttonId);
    return KuAutorelease(button);
}

void KuButton::initWithImage(KuRenderNode* img, KuRenderNode* pressedImg, KuRenderNode* hoverImg,
                             KuPoint position, KuPoint buttonSize, KuString* labelText, KuString* fontName,
                             float fontSize, KuString* extra, KuColor labelColor, KuPoint labelOffset,
                             int alignment, KuBaseScene* scene, int buttonId) {
    KuSetRetained(image_, img);
    KuSetRetained(pressed_, pressedImg);
    KuSetRetained(hover_, hoverImg);
    KuSetRetained(extraLabel, extra);
    _position = position;
    targetScene = scene;
    id = buttonId;
    // A label is made only when text and font name are both given and the font is found in the
    // cache. Otherwise any earlier label stays.
    if (labelText && fontName) {
        KuBitmapFont* font = KuBitmapFont::cacheWithName(fontName);
        if (font) {
            // Maps the requested size onto the font's own size: fontSize 24 with a 48 font gives
            // 0.5. A zero size on either side gives 1 instead of dividing by zero.
            const float labelScale =
                fontSize > 0 && font->size > 0 ? fontSize / static_cast<float>(font->size) : 1;
            KuRelease(label);
            // The caller's alignment flags are ORed onto centred lines, so lines always centre.
            label = KuTextSprite::newWithBMF(font, labelText, labelScale, labelColor,
                                             kKuTextCenterLines | alignment, labelOffset);
        }
    }
    // Only when both axes equal kKuButtonSizeFromImage is the size measured from content.
    // Otherwise the given size is taken as is and centred on the button.
    if (buttonSize.x != kKuButtonSizeFromImage || buttonSize.y != kKuButtonSizeFromImage) {
        size = buttonSize;
        baseHitRect = hitRect = centredRect(size);
    } else {
        sizeFromContent();
    }
}

void KuButton::pushTarget(KuBaseScene* scene, int buttonId) {
    targetScene = scene;
    id = buttonId;
}

// >>images and label

void KuButton::sizeFromContent() {
    // The image wins over the label. With neither, size and both hit rects keep their old values.
    KuRenderNode* source = image_ ? image_ : label;
    if (!source) return;
    size = source->imageSize();
    KuRect r = source->imageRect();
    const KuPoint at = source->position();
    // Shifts the source's rect by the source's own position, so an offset image keeps its hit area
    // over it. For example, {{-32,-32},{32,32}} at (10,0) gives {{-22,-32},{42,32}}.
    baseHitRect = KuRect{{r.first.x + at.x, r.first.y + at.y}, {r.second.x + at.x, r.second.y + at.y}};
    hitRect = scaledRect(baseHitRect, _xScale);
}

void KuButton::setSizeFromImage() {
    sizeFromContent();
}

void KuButton::image(KuRenderNode* node) {
    // Retained before measuring, because sizeFromContent reads image_.
    KuSetRetained(image_, node);
    sizeFromContent();
}

void KuButton::pressedImage(KuRenderNode* node) {
    KuSetRetained(pressed_, node);
}

void KuButton::hoverImage(KuRenderNode* node) {
    KuSetRetained(hover_, node);
}

void KuButton::overlay(KuRenderNode* node) {
    KuSetRetained(overlay_, node);
}

void KuButton::imageScale(float s) {
    if (image_) image_->scale(s);
}

void KuButton::text(KuString* t) {
    if (label) label->text(t);
}

void KuButton::text(KuString* t, KuString* fontName, KuPoint offset) {
    text(t, fontName ? KuBitmapFont::cacheWithName(fontName) : nullptr, offset);
}

void KuButton::text(KuString* t, KuBitmapFont* font, KuPoint offset) {
    // Always replaces the label, white at scale 1 with centred lines, then re-measures. The label
    // only sets the size when there is no image.
    KuRelease(label);
    label = KuTextSprite::newWithBMF(font, t, 1, KuColor{1, 1, 1, 1}, kKuTextCenterLines, offset);
    sizeFromContent();
}

void KuButton::textColor(KuColor c) {
    if (label) label->color(c);
}

// >>hit rectangle

void KuButton::setHitRect(KuRect r) {
    // baseHitRect is left as it was, so a later scale or expand starts from the old base. For
    // example, r {{0,0},{80,40}} gives position (40,20) and hitRect {{-40,-20},{40,20}}.
    _position = KuPoint{(r.first.x + r.second.x) / 2, (r.first.y + r.second.y) / 2};
    hitRect = KuRect{{r.first.x - _position.x, r.first.y - _position.y},
                     {r.second.x - _position.x, r.second.y - _position.y}};
}

void KuButton::expandHitRect(KuPoint d) {
    // The base is normalised first, so d grows the rect evenly on each side. Base
    // {{-50,-20},{50,20}} with d (10,4) gives {{-55,-22},{55,22}}. Each call starts from the base,
    // so calls do not add up.
    const float x0 = std::min(baseHitRect.first.x, baseHitRect.second.x);
    const float x1 = std::max(baseHitRect.first.x, baseHitRect.second.x);
    const float y0 = std::min(baseHitRect.first.y, baseHitRect.second.y);
    const float y1 = std::max(baseHitRect.first.y, baseHitRect.second.y);
    hitRect = KuRect{{x0 - d.x / 2, y0 - d.y / 2}, {x1 + d.x / 2, y1 + d.y / 2}};
}

void KuButton::expandHitRect(KuRect r) {
    hitRect = KuRect{{baseHitRect.first.x + r.first.x, baseHitRect.first.y + r.first.y},
                     {baseHitRect.second.x + r.second.x, baseHitRect.second.y + r.second.y}};
}

void KuButton::scaleHitRect(float f) {
    hitRect = scaledRect(baseHitRect, _xScale * f);
}

void KuButton::resizeHitRect(float f, KuPoint d) {
    // Expands from the base first, then scales, so the margin is scaled too. Base
    // {{-50,-20},{50,20}}, d (10,10), f 2 and x scale 1 give {{-110,-50},{110,50}}.
    expandHitRect(d);
    hitRect = scaledRect(hitRect, _xScale * f);
}

void KuButton::resizeHitRect(float f, KuRect r) {
    expandHitRect(r);
    hitRect = scaledRect(hitRect, _xScale * f);
}

void KuButton::resizeHitRect(float f, int n) {
    resizeHitRect(f, KuPoint{static_cast<float>(n), static_cast<float>(n)});
}

KuPoint KuButton::computeLocalPosition(KuPoint p) {
    // Subtracts the absolute origin: position times the direct parent's scale, plus every
    // ancestor's position. Position (10,0) under a parent at (100,50) with scale 2 gives origin
    // (120,50), and point (130,60) becomes (10,10).
    KuPoint origin = _position;
    if (_parent) {
        const float s = _parent->scale();
        origin.x *= s;
        origin.y *= s;
        for (KuRenderNode* up = _parent; up; up = up->parent()) {
            const KuPoint at = up->position();
            origin.x += at.x;
            origin.y += at.y;
        }
    }
    return KuPoint{p.x - origin.x, p.y - origin.y};
}

bool KuButton::checkForHit(KuPoint p) {
    // Disabled buttons, hidden ones included, never report a hit.
    if (isDisabled_) return false;
    const KuPoint local = computeLocalPosition(p);
    return between(local.x, hitRect.first.x, hitRect.second.x) &&
           between(local.y, hitRect.first.y, hitRect.second.y);
}

// >>hooks

void KuButton::onButtonDown() {
    // pressed is set before the target check, so render shows the pressed look even with no scene.
    pressed = true;
    if (!targetScene) return;
    targetScene->onButtonDown(this);
    targetScene->onButtonDownID(id);
}

void KuButton::onButtonUp() {
    pressed = false;
    if (!targetScene) return;
    targetScene->onButtonUp(this);
    targetScene->onButtonUpID(id);
}

void KuButton::onButtonHeld() {
    if (!targetScene) return;
    targetScene->onButtonHeld(this);
    targetScene->onButtonHeldID(id);
}

void KuButton::onButtonPushed() {
    if (!targetScene) return;
    targetScene->onButtonPushed(this);
    targetScene->onButtonPushedID(id);
}

// >>appearance

void KuButton::scale(float s) {
    // Rebuilds hitRect from the base, dropping any expand or setHitRect applied before.
    _xScale = _yScale = s;
    hitRect = scaledRect(baseHitRect, s);
}

void KuButton::color(KuColor c) {
    _color = c;
    // Only the three images take the colour; overlay and label keep theirs.
    for (KuRenderNode* node : {image_, pressed_, hover_})
        if (node) node->color(c);
}

void KuButton::hidden(bool h) {
    _hidden = h;
    // Showing re-enables the button even if it had been disabled before it was hidden.
    disabled(h);
}

void KuButton::alpha(float a) {
    _color.alpha = a;
    // Unlike color, alpha also reaches the overlay and label.
    for (KuRenderNode* node : {image_, pressed_, hover_, overlay_, static_cast<KuRenderNode*>(label)})
        if (node) node->alpha(a);
}

void KuButton::align(int flags) {
    for (KuRenderNode* node : {image_, pressed_, hover_})
        if (node) node->align(flags);
}

// >>drawing

void KuButton::render() {
    if (_hidden) return;
    KuMatrixPush();
    KuMatrixApply(KuMatrixTranslation(_position.x, _position.y));
    KuMatrixApply(KuMatrixScale(_xScale, _yScale));
    KuMatrixApply(KuMatrixRotation(_rotation));
    if (pressed) {
        if (pressed_) {
            pressed_->render();
        } else {
            // The shrink stays on the matrix until the pop. So label, outline, overlay and renders
            // drawn after it shrink too.
            const float s = pressScale == 0 ? 0.95f : pressScale;
            KuMatrixApply(KuMatrixScale(s, s));
            KuRenderDispatch(image_);
        }
    } else {
        KuRenderDispatch(image_);
    }
    if (hovered && hover_) hover_->render();
    KuRenderDispatch(label);
    // The red outline is drawn in the button's local frame, showing exactly the rect that
    // checkForHit tests.
    if (showHitRect) {
        const KuRect& r = hitRect;
        const KuColor c{1, 0, 0, 1};
        KuDrawLine(KuPoint{r.first.x, r.first.y}, KuPoint{r.second.x, r.first.y}, c);
        KuDrawLine(KuPoint{r.second.x, r.first.y}, KuPoint{r.second.x, r.second.y}, c);
        KuDrawLine(KuPoint{r.second.x, r.second.y}, KuPoint{r.first.x, r.second.y}, c);
        KuDrawLine(KuPoint{r.first.x, r.second.y}, KuPoint{r.first.x, r.first.y}, c);
    }
    KuRenderDispatch(overlay_);
    // The renders list is drawn last, on top, in list order.
    if (renders)
        for (KuListIterator<KuRenderNode*> it = renders->begin(); it; it = it->next)
            KuRenderDispatch(it->object);
    KuMatrixPop();
}
