// KuTextSprite: a render node showing a UTF-8 text laid out with a bitmap font as one mesh of glyph
// quads, optionally with an eight-way outline and a drop shadow drawn beneath it.
#pragma once

#include <cstdint>
#include <string>

#include "KuBitmapFont.h"
#include "KuGraphics.h"
#include "KuRenderNode.h"
#include "KuString.h"

class KuTextSprite : public KuRenderNode {
public:
    KuTextSprite();  // owned (count 1), without a font: draws nothing
    ~KuTextSprite() override;
    const char* typeStr() const override { return "KuTextSprite"; }

    // >>factories: null for a null font. new... owned, sprite... autoreleased.
    static KuTextSprite* spriteWithBMF(KuBitmapFont* font, KuString* text, float scale, KuColor color,
                                       int flags, KuPoint position);
    static KuTextSprite* newWithBMF(KuBitmapFont* font, KuString* text, float scale, KuColor color, int flags,
                                    KuPoint position);
    bool initWithBMF(KuBitmapFont* font, KuString* text, float scale, KuColor color, int flags,
                     KuPoint position);

    // >>text
    // Retains t (the previous text released) and lays it out; a null text draws nothing. A dynamic
    // font is asked for the text's new characters first. The sprite lays out its own copy of the
    // bytes, so a mutable string changed afterwards cannot pull the layout out from under a draw.
    void text(KuString* t);
    KuString* text() { return text_; }
    void _setDrawable();  // a new mesh on the font's shader and atlas
    void dropShadow(KuPoint offset, KuColor color);
    void outline(KuColor color, float width);
    KuBitmapFont* font() { return font_; }
    int characterCount() const { return characterCount_; }
    const VTIStruct& layout() const { return layout_; }

    // >>render node
    void scale(float s) override;  // lays out again only when the flags carry a wrap width
    void scale(float x, float y) override;
    using KuRenderNode::scale;
    KuPoint imageSize() override { return size; }
    KuRect imageRect() override;
    void color(KuColor c) override;  // vertex colour of the glyphs; lays out again
    KuColor color() override { return _color; }
    void alpha(float a) override;
    float alpha() override { return _color.alpha; }
    void align(int flags) override;  // replaces the layout flags; lays out again
    void render() override;
    void renderAt(KuPoint p) override;
    void filterLinear(bool on) override;
    void filterLinearMinMax(bool, bool) {}
    void unloadTexture() override {}
    void reloadTexture() override {}

    // >>state
    int32_t tabStops[11] = {0};  // count, then up to ten x positions
    KuPoint size{0, 0};          // from the last layout, already scaled
    int32_t fontBuildSeen = 0;
    int32_t flags = 0;
    KuColor textColor{1, 1, 1, 1};  // uniform colour of the main pass
    int32_t visibleGlyphLimit = 99999;
    bool dropShadowOn = false;
    KuPoint dropShadowOffset{0, 0};
    KuColor dropShadowColor{0, 0, 0, 0};
    bool outlineOn = false;
    KuColor outlineColor{0, 0, 0, 0};
    float outlineWidth = 0;

private:
    void layOut();
    void drawPass(KuPoint offset, const KuColor& color, int glyphs);
    KuBitmapFont* font_ = nullptr;  // retained
    KuString* text_ = nullptr;      // retained
    std::string chars_;             // the laid-out bytes
    bool hasChars_ = false;
    int32_t characterCount_ = 0;
    VTIStruct layout_;
    KuGraphicsMatrix* modelViewProjVariable = nullptr;  // owned
    KuGraphicsColor* colorVariable = nullptr;           // owned
};
