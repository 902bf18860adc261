// A window with one textured square turning in the middle, a line of TrueType text above it and a
// button below it that counts its clicks: the application shell, a scene of render nodes, text
// sprites, buttons and the graphics facade working together. Needs a display; Escape or closing
// the window quits. The text uses DejaVu Sans from Debian's fonts-dejavu-core (another TrueType
// file can be named as the first argument).
#include <cmath>

#include "KuBaseScene.h"
#include "KuBitmapFont.h"
#include "KuButton.h"
#include "KuGraphics.h"
#include "KuLayout.h"
#include "KuLog.h"
#include "KuRenderNode.h"
#include "KuSDLApp.h"
#include "KuTextSprite.h"

namespace {

// A square of the given side centred on the node's origin, showing a texture.
class TexturedSquare : public KuRenderNode {
public:
    TexturedSquare(KuGraphicsTexture* texture, float side) : texture_(texture) {
        KuRetain(texture_);
        drawable = new KuGraphicsDrawable;
        drawable->initWithShader(textureShaderProgram->shader, kKuMeshTriangleStrip);
        float h = side / 2;
        _Quad2f corners{{{-h, -h}, {h, -h}, {-h, h}, {h, h}}};
        _Quad2f coords{{{0, 1}, {1, 1}, {0, 0}, {1, 0}}};
        drawable->writeQuads(&corners, &coords, 1, nullptr, 0);
        drawable->setTextureSampler("colorMap", texture_);
    }
    ~TexturedSquare() override { KuRelease(texture_); }

    void render() override {
        if (_hidden) return;
        preRender();
        drawable->setShaderMatrix("modelViewProj", *KuProjectTopMatrix());
        drawable->setShaderColor("color", _color);
        drawable->update();
        drawable->draw();
        postRender();
    }

private:
    KuGraphicsTexture* texture_;
};

// A plain rectangle centred on the node's origin, for the button's faces.
class SolidRect : public KuRenderNode {
public:
    SolidRect(KuPoint size, KuColor color) {
        _color = color;
        drawable = new KuGraphicsDrawable;
        drawable->initWithShader(solidShaderProgram->shader, kKuMeshTriangleStrip);
        const float w = size.x / 2, h = size.y / 2;
        _Quad2f corners{{{-w, -h}, {w, -h}, {-w, h}, {w, h}}};
        _Quad2f coords{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
        drawable->writeQuads(&corners, &coords, 1, nullptr, 0);
    }
    static SolidRect* make(KuPoint size, KuColor color) { return KuAutorelease(new SolidRect(size, color)); }

    void render() override {
        if (_hidden) return;
        preRender();
        drawable->setShaderMatrix("modelViewProj", *KuProjectTopMatrix());
        drawable->setShaderColor("color", _color);
        drawable->update();
        drawable->draw();
        postRender();
    }
};

const char* const kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
KuString* fontPath = nullptr;  // the TrueType file, retained

// A 64 x 64 picture with an orange corner, so the turning shows.
KuGraphicsTexture* newPicture() {
    const int size = 64;
    unsigned char pixels[size * size * 4];
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            unsigned char* p = pixels + (y * size + x) * 4;
            bool light = ((x / 8) + (y / 8)) % 2 == 0;
            bool corner = x < 24 && y < 24;
            p[0] = corner ? 250 : (light ? 220 : 40);
            p[1] = corner ? 140 : (light ? 230 : 70);
            p[2] = corner ? 20 : (light ? 240 : 120);
            p[3] = 255;
        }
    }
    KuGraphicsTexture* texture = new KuGraphicsTexture;
    texture->createWithRGBA8(pixels, size, size, false);
    return texture;
}

class SpinScene : public KuBaseScene {
public:
    TexturedSquare* square = nullptr;  // a child; the children list holds it
    KuTextSprite* title = nullptr;     // a child
    KuTextSprite* counter = nullptr;   // a child
    int clicks = 0;

    void openSceneWithObject(KuObject*) override {
        KuGraphicsTexture* picture = newPicture();
        square = addRender(KuAutorelease(new TexturedSquare(picture, 200)));
        KuRelease(picture);

        KuBitmapFont* font = KuBitmapFont::fontWithTTFName(fontPath, 22, 0, 0);
        if (!font) {
            KuWarning("No TrueType font at %@: the text and the button's label are left out", fontPath);
            return;
        }
        title = addRender(KuTextSprite::spriteWithBMF(
            font, KuString::stringWithString("TrueType text \xe2\x80\x94 #{FFC040}DejaVu Sans#{} at 22 px"),
            1, KuColor{1, 1, 1, 1}, kKuTextCenterLines, KuPoint{0, 0}));
        title->outline(KuColor{0, 0, 0, 0.8f}, 1);
        counter = addRender(KuTextSprite::spriteWithBMF(font, KuString::stringWithString("Not clicked yet"),
                                                        0.8f, KuColor{0.8f, 0.85f, 1, 1}, kKuTextCenterLines,
                                                        KuPoint{0, 0}));

        const KuPoint face{220, 54};
        KuButton* button = KuButton::buttonWithImage(SolidRect::make(face, KuColor{0.2f, 0.45f, 0.8f, 1}),
                                                     SolidRect::make(face, KuColor{0.1f, 0.3f, 0.6f, 1}),
                                                     SolidRect::make(face, KuColor{0.3f, 0.6f, 0.95f, 1}),
                                                     KuPoint{0, 0}, face, nullptr, nullptr, 0, nullptr,
                                                     KuColor{1, 1, 1, 1}, KuPoint{0, 0}, 0, this, 1);
        // The label baseline sits a little below the button's centre so the capitals look centred.
        button->text(KuString::stringWithString("Click me"), font, KuPoint{0, -7});
        button->pushOnRelease = true;
        addButton(button, true);
    }
    void onButtonPushed(KuButton*) override {
        clicks++;
        if (counter)
            counter->text(
                KuString::stringWithFormat("Clicked %d time%s \xe2\x9c\x93", clicks, clicks == 1 ? "" : "s"));
    }
    void update(float dt) override {
        KuPoint window = KuWindowSize(kKuLayoutPoints);
        square->position(KuPoint{window.x / 2, window.y / 2});
        square->rotation(std::fmod(square->rotation() + 60 * dt, 360.0f));
        square->scale(1 + 0.15f * std::sin(static_cast<float>(_globalTime) * 2));
        if (title) title->position(KuPoint{window.x / 2, window.y - 50});
        if (counter) counter->position(KuPoint{window.x / 2, 24});
        if (KuButton* button = findButtonWithID(1)) button->position(KuPoint{window.x / 2, 84});
        KuBaseScene::update(dt);
    }
    double idleSeconds() override { return 0; }  // it turns in every frame
    bool keyDown(int key, int) override {
        if (key == SDLK_ESCAPE && app) app->quitRequested = true;
        return true;
    }
};

class SpinApp : public KuSDLApp {
public:
    bool initWithOptions(KuDictionary* options) override {
        auto* args = options ? static_cast<KuArray<KuString*>*>(options->objectForKey("args")) : nullptr;
        KuSetRetained(fontPath, args && args->count() > 0 ? args->objectAtIndex(0)
                                                          : KuString::stringWithString(kDefaultFont));
        if (!createCanvas(KuPoint{640, 480}, KuPoint{0, 0}, KuPoint{640, 480}, kKuCanvasResizable))
            return false;
        setWindowTitle("Tansy: spinning node, text and a button");
        KuBaseScene::newScene(new SpinScene, nullptr);
        return true;
    }
    void update(float dt) override {
        if (currentScene) currentScene->updateDispatch(dt);
    }
    void render() override {
        KuGraphicsRenderer* renderer = KuGraphics::SharedObject()->renderer;
        if (!renderer->beginPass(KuColor{0.08f, 0.1f, 0.16f, 1})) return;
        // One unit per window point, y up.
        KuPoint window = KuWindowSize(kKuLayoutPoints);
        projectionMatrix = KuMatrixIdentity();
        projectionMatrix.m[0] = 2 / window.x;
        projectionMatrix.m[5] = 2 / window.y;
        projectionMatrix.m[12] = -1;
        projectionMatrix.m[13] = -1;
        if (currentScene) currentScene->render();
        renderer->endPass();
    }
    void appWillTerminate() override {
        // The scene's texture and drawable go while the graphics layer still stands.
        KuBaseScene::newScene(nullptr, nullptr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    SpinApp* spin = new SpinApp;
    int status = spin->initMain(argc, argv);
    delete spin;
    KuRelease(fontPath);
    return status;
}
