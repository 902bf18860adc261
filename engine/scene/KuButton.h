// KuButton: a render node that reacts to touches. It shows an image (with optional hover and
// pressed images, an overlay and a text label), tests points against its hit rectangle, and reports
// down, up, held and pushed to its target scene's button hooks. Scenes keep their buttons in a list
// and route touches to them (KuBaseScene).
#pragma once

#include <cstdint>

#include "KuBaseScene.h"
#include "KuBitmapFont.h"
#include "KuRenderNode.h"
#include "KuTextSprite.h"

// Size argument of initWithImage meaning "from the image (or label)".
constexpr float kKuButtonSizeFromImage = -12345;

class KuButton : public KuRenderNode {
public:
    KuButton();  // owned (count 1), image-less
    ~KuButton() override;
    const char* typeStr() const override { return "KuButton"; }

    // >>creation. new... owned; addWithRect and buttonWithImage autoreleased.
    // An image-less button centred on the rectangle, its size the rectangle's absolute extent.
    static KuButton* newWithRect(KuRect rect, KuBaseScene* scene, int id);
    void initWithRect(KuRect rect, KuBaseScene* scene, int id);
    // As newWithRect, and added to the scene with drawing.
    static KuButton* addWithRect(KuRect rect, KuBaseScene* scene, int id);
    // Images (any may be null), position, size ((-12345, -12345): from the image, or the label
    // without an image), label text, label font name, label font size (the label's scale is size ÷
    // the font's size when both are above 0), a further label string (kept, not drawn), label
    // colour, label offset, label alignment flags (added to centred lines), target scene, id.
    static KuButton* buttonWithImage(KuRenderNode* image, KuRenderNode* pressed, KuRenderNode* hover,
                                     KuPoint position, KuPoint size, KuString* label, KuString* fontName,
                                     float fontSize, KuString* extra, KuColor labelColor, KuPoint labelOffset,
                                     int alignment, KuBaseScene* scene, int id);
    void initWithImage(KuRenderNode* image, KuRenderNode* pressed, KuRenderNode* hover, KuPoint position,
                       KuPoint size, KuString* label, KuString* fontName, float fontSize, KuString* extra,
                       KuColor labelColor, KuPoint labelOffset, int alignment, KuBaseScene* scene, int id);

    // >>configuration
    void pushTarget(KuBaseScene* scene, int id);
    KuRenderNode* image() { return image_; }
    void image(KuRenderNode* node);  // size and hit rectangle follow the new image
    void pressedImage(KuRenderNode* node);
    void hoverImage(KuRenderNode* node);
    void overlay(KuRenderNode* node);
    void imageScale(float s);  // the image's own scale
    KuTextSprite* text() { return label; }
    void text(KuString* t);  // the existing label's text
    void text(KuString* t, KuString* fontName, KuPoint offset);
    void text(KuString* t, KuBitmapFont* font, KuPoint offset);
    void textColor(KuColor c);
    void setSizeFromImage();
    void setHitRect(KuRect r);  // moves the button to r's centre; r becomes the hit rectangle
    void expandHitRect(KuPoint d);
    void expandHitRect(KuRect r);
    void scaleHitRect(float f);
    void resizeHitRect(float f, KuPoint d);
    void resizeHitRect(float f, KuRect r);
    void resizeHitRect(float f, int n);
    bool isHidden() { return _hidden; }
    void enabled(bool on) { disabled(!on); }
    bool isEnabled() const { return !isDisabled_; }
    bool isDisabled() const { return isDisabled_; }
    KuPoint computeLocalPosition(KuPoint p);
    bool checkForHit(KuPoint p);

    // >>hooks (added virtual operations)
    virtual void disabled(bool d) { isDisabled_ = d; }
    virtual void onPlaySound() {}
    virtual void onButtonDown();
    virtual void onButtonUp();
    virtual void onButtonHeld();
    virtual void onButtonPushed();
    virtual void onButtonHover(bool) {}
    virtual void onButtonCapture(bool) {}
    virtual void onButtonCaptureMoved(KuPoint) {}

    // >>render node
    void update(float) override {}
    void render() override;
    void scale(float s) override;  // also the hit rectangle: base × s
    float scale() override { return _xScale; }
    using KuRenderNode::scale;
    void color(KuColor c) override;
    KuColor color() override { return _color; }
    void hidden(bool h) override;  // disables as well
    bool hidden() override { return _hidden; }
    void alpha(float a) override;
    float alpha() override { return _color.alpha; }
    void align(int flags) override;
    KuPoint imageSize() override { return size; }
    KuRect imageRect() override { return hitRect; }

    // >>state
    KuRect baseHitRect{{0, 0}, {0, 0}};
    KuRect hitRect{{0, 0}, {0, 0}};
    KuPoint size{0, 0};
    KuTextSprite* label = nullptr;   // retained
    KuString* extraLabel = nullptr;  // retained
    bool pressed = false;
    float pressScale = 0;  // 0 means 0.95
    float heldInterval = 0;
    bool pushOnRelease = false;
    bool showHitRect = false;
    int32_t id = 0;
    bool hovered = false;
    KuBaseScene* targetScene = nullptr;  // not retained
    int32_t tabIndex = 0;

private:
    void sizeFromContent();
    KuRenderNode* image_ = nullptr;    // retained
    KuRenderNode* pressed_ = nullptr;  // retained
    KuRenderNode* hover_ = nullptr;    // retained
    KuRenderNode* overlay_ = nullptr;  // retained
    bool isDisabled_ = false;
};
