// Text sprites: set-up, text and layout, appearance, drawing with outline and drop shadow.
//
// Sections: >>set-up >>text >>appearance >>drawing
#include "KuTextSprite.h"

#include <algorithm>
#include <cstring>

#include "KuLayout.h"

namespace {
// 16-bit indices reach 65 535: four vertices per glyph.
constexpr int kMaxDrawnGlyphs = 16384;
}  // namespace

// >>set-up

KuTextSprite::KuTextSprite() : KuRenderNode(kKuTypeTextSprite | kKuTypeRenderNodeFlag) {}

KuTextSprite::~KuTextSprite() {
    KuRelease(font_);
    font_ = nullptr;
    KuVTIStructFree(&layout_);
    KuRelease(text_);
    text_ = nullptr;
    delete modelViewProjVariable;
    delete colorVariable;
}

// Null font gives null; a failed init releases the new sprite. The result is owned.
KuTextSprite* KuTextSprite::newWithBMF(KuBitmapFont* font, KuString* t, float s, KuColor c, int f,
                                       KuPoint at) {
    if (!font) return nullptr;
    auto* sprite = new KuTextSprite;
    if (sprite->initWithBMF(font, t, s, c, f, at)) return sprite;
    KuRelease(sprite);
    return nullptr;
}

KuTextSprite* KuTextSprite::spriteWithBMF(KuBitmapFont* font, KuString* t, float s, KuColor c, int f,
                                          KuPoint at) {
    return KuAutorelease(newWithBMF(font, t, s, c, f, at));
}

// The font is retained before text() so that the text can be scanned and laid out against it.
// text() lays out again after scale(), so the layout carries the given scale and colour.
bool KuTextSprite::initWithBMF(KuBitmapFont* font, KuString* t, float s, KuColor c, int f, KuPoint at) {
    if (!font) return false;
    visibleGlyphLimit = 99999;
    KuSetRetained(font_, font);
    _color = c;
    scale(s);
    flags = f;
    text(t);
    tabStops[0] = 0;
    position(at);
    _setDrawable();
    return true;
}

// Records the font's build number so renderAt can spot a rebuilt dynamic font. The uniform holders
// are created once and rebound to each new drawable.
void KuTextSprite::_setDrawable() {
    KuRelease(drawable);
    drawable = nullptr;
    if (!font_) return;
    fontBuildSeen = font_->buildNumber;
    // Without the programs (no graphics set up) the sprite lays out and measures but draws nothing.
    if (!font_->shader || !font_->image || !font_->image->texture) return;
    drawable = new KuGraphicsDrawable;
    drawable->initWithShader(font_->shader->shader, kKuMeshIndexed);
    drawable->setTextureSampler("colorMap", font_->image->texture);
    if (!modelViewProjVariable) modelViewProjVariable = new KuGraphicsMatrix;
    if (!colorVariable) colorVariable = new KuGraphicsColor;
    modelViewProjVariable->bind("modelViewProj", drawable);
    colorVariable->bind("color", drawable);
}

// >>text

void KuTextSprite::text(KuString* t) {
    // A null text zeroes the counts and leaves the old layout, which renderAt then skips.
    // characterCount_ counts UTF-8 characters, not bytes. New characters in a dynamic font rebuild
    // the drawable against the font's current shader and texture.
    KuSetRetained(text_, t);
    if (!t) {
        characterCount_ = 0;
        hasChars_ = false;
        return;
    }
    chars_.assign(t->c_str(), static_cast<size_t>(KuStrlen(t)));
    chars_.resize(strlen(chars_.c_str()));  // up to the first NUL, as the bytes are read
    hasChars_ = true;
    characterCount_ = utf8Strlen(chars_.c_str());
    if (font_ && font_->dynamic && font_->scanForNewChars(chars_.c_str()) > 0) _setDrawable();
    layOut();
}

// The layout bakes in scale, flags, tab stops and colour, so every setter of these lays out again.
// size receives the measured extent.
void KuTextSprite::layOut() {
    if (!font_ || !hasChars_) return;
    size = font_->calculateVtiStruct(&layout_, chars_.c_str(), scale(), flags, tabStops, color());
}

// A shadow colour with zero alpha turns the shadow off.
void KuTextSprite::dropShadow(KuPoint offset, KuColor c) {
    dropShadowOffset = offset;
    dropShadowColor = c;
    dropShadowOn = c.alpha > 0;
}

void KuTextSprite::outline(KuColor c, float width) {
    outlineColor = c;
    outlineWidth = width;
    outlineOn = c.alpha > 0;
}

// >>appearance

void KuTextSprite::scale(float s) {
    // Without a wrap width, scale only matters through the draw matrix, so no relayout is needed.
    KuRenderNode::scale(s);
    if (flags & kKuTextWrapWidthMask) layOut();
}

void KuTextSprite::scale(float x, float y) {
    KuRenderNode::scale(x, y);
    if (flags & kKuTextWrapWidthMask) layOut();
}

// Always vertically centred. A size of 40x10 gives (-20,-5)-(20,5), or (0,-5)-(40,5) from the
// left. Without a font the result is a zero-size rect at the position.
KuRect KuTextSprite::imageRect() {
    if (!font_) return KuRect{_position, _position};
    const float w = size.x, h = size.y;
    if (flags & kKuTextRectFromLeft) return KuRect{{0, -h / 2}, {w, h / 2}};
    return KuRect{{-w / 2, -h / 2}, {w / 2, h / 2}};
}

void KuTextSprite::color(KuColor c) {
    _color = c;
    layOut();
}

void KuTextSprite::alpha(float a) {
    _color.alpha = a;
    layOut();
}

void KuTextSprite::align(int f) {
    flags = f;
    layOut();
}

void KuTextSprite::filterLinear(bool on) {
    if (font_) font_->filterLinear(on);
}

// >>drawing

void KuTextSprite::render() {
    renderAt(_position);
}

// The offset is undone by the opposite translation rather than push and pop, so every pass shares
// the node's transform. The MVP is projection times top.
void KuTextSprite::drawPass(KuPoint offset, const KuColor& c, int glyphs) {
    const bool moved = offset.x != 0 || offset.y != 0;
    if (moved) KuMatrixApply(KuMatrixTranslation(offset.x, offset.y));
    KuMatrix mvp;
    Matrix3DMultiply(projectionMatrix, KuMatrixTop(), mvp);
    modelViewProjVariable->set(mvp);
    colorVariable->set(c);
    drawable->writeVTIStruct(&layout_, glyphs);
    drawable->update();
    drawable->draw();
    if (moved) KuMatrixApply(KuMatrixTranslation(-offset.x, -offset.y));
}

// Hidden skips children too. Children get the translation only, and render even without text.
void KuTextSprite::renderAt(KuPoint p) {
    if (_hidden) return;
    if (font_ && hasChars_ && characterCount_ > 0) {
        if (font_->dynamic && font_->buildNumber != fontBuildSeen) {
            _setDrawable();
            layOut();
        }
        if (drawable) {
            KuMatrixPush();
            KuMatrixApply(KuMatrixTranslation(p.x, p.y));
            if (rotation() != 0) KuMatrixApply(KuMatrixRotation(rotation()));
            const float s = KuDeviceScale() * scale();
            KuMatrixApply(KuMatrixScale(s, s));
            // Never more quads than the layout holds, whatever the counts say.
            const int glyphs = std::min({characterCount_, visibleGlyphLimit, layout_.count, kMaxDrawnGlyphs});
            if (glyphs > 0) {
                if (outlineOn) {
                    const float w = outlineWidth;
                    // Eight copies at the corners and edge midpoints of a square of half-side w.
                    // They apply after the scale matrix, so the width grows with the scale.
                    const KuPoint offsets[8] = {{-w, -w}, {-w, 0}, {-w, w}, {w, -w},
                                                {w, 0},   {w, w},  {0, w},  {0, -w}};
                    for (const KuPoint& o : offsets)
                        drawPass(o, outlineColor, glyphs);
                }
                // Drawn after the outline and before the text, so the text lies on top of both.
                if (dropShadowOn) drawPass(dropShadowOffset, dropShadowColor, glyphs);
                drawPass(KuPoint{0, 0}, textColor, glyphs);
            }
            KuMatrixPop();
        }
    }
    if (renderCount() > 0) {
        KuMatrixPush();
        KuMatrixApply(KuMatrixTranslation(p.x, p.y));
        for (KuListIterator<KuRenderNode*> it = renders->begin(); it; it = it->next)
            it->object->render();
        KuMatrixPop();
    }
}
