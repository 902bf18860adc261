// A window where a picture bounces in from the left edge over a fire drawn by a particle emitter:
// motors, the node conveniences and an emitter from a particle-designer template (fire.json with
// its texture spark.png, written at start into a folder of the example's own and found through the
// resource search list) running through the event manager. Needs a display. Space slides the
// picture out and bounces it in again from another edge; Escape or closing the window quits.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "KuBaseScene.h"
#include "KuEventManager.h"
#include "KuGraphics.h"
#include "KuImage.h"
#include "KuLayout.h"
#include "KuLog.h"
#include "KuMotor.h"
#include "KuParticleEmitter.h"
#include "KuSDLApp.h"
#include "KuTextureManager.h"
#include "RvImageCodec.h"
#include "fire_template.h"

namespace {

constexpr float kWidth = 640, kHeight = 480;

bool writeFile(const std::string& path, const void* bytes, size_t size) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = fwrite(bytes, 1, size, out) == size;
    return fclose(out) == 0 && written;
}

// The folder holding fire.json and spark.png while the example runs; empty when it could not be made.
std::string writeFireFiles() {
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(ec) / ("tansy-motion-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder, ec);
    const int side = 32;
    const std::vector<uint8_t> pixels = sparkPixels(side);
    std::vector<uint8_t> png;
    const std::string fire = kFireTemplate;
    if (ec || !RvImageEncodePNG(pixels.data(), side, side, side * 4, 4, &png, nullptr) ||
        !writeFile((folder / "spark.png").string(), png.data(), png.size()) ||
        !writeFile((folder / "fire.json").string(), fire.data(), fire.size()))
        return "";
    return folder.string();
}

// A 96 x 96 tile with a border, so that the bounce and the spin show.
KuTexture2D* newTile() {
    const int size = 96;
    static unsigned char pixels[size * size * 4];
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            unsigned char* p = pixels + (y * size + x) * 4;
            const bool border = x < 6 || y < 6 || x >= size - 6 || y >= size - 6;
            const bool stripe = ((x + y) / 12) % 2 == 0;
            p[0] = border ? 250 : (stripe ? 60 : 90);
            p[1] = border ? 200 : (stripe ? 110 : 150);
            p[2] = border ? 80 : (stripe ? 190 : 220);
            p[3] = 255;
        }
    }
    auto* texture = new KuTexture2D;
    texture->createWithRGBA8(pixels, size, size, false);
    return texture;
}

class MotionScene : public KuBaseScene {
public:
    KuImage* tile = nullptr;  // a child; the children list holds it
    int nextEdge = 0;

    void openSceneWithObject(KuObject*) override {
        KuTexture2D* texture = newTile();
        tile = addRender(KuImage::imageWithTexture(texture));
        KuRelease(texture);
        tile->position(KuPoint{kWidth / 2, kHeight * 0.62f});
        tile->bounceOnScreenFrom(kKuEdgeLeft, 1.1f, 36, 0.4f);
        tile->fadeInOver(0.6f);
        tile->wiggleAngleEvery(6, 1.6f);
        // The fire below it: the template is found on the resource search list.
        if (!KuParticleEmitter::addWithName(KuString::stringWithString("fire"), KuPoint{kWidth / 2, 70}))
            KuWarning("The fire template could not be read.");
    }
    void replay() {
        static const int edges[] = {kKuEdgeTop, kKuEdgeRight, kKuEdgeBottom, kKuEdgeLeft};
        const int edge = edges[nextEdge++ % 4];
        const KuPoint home{kWidth / 2, kHeight * 0.62f};
        tile->position(home);
        KuMotor* out = tile->slideOffScreenTo(edge, 0.35f, 0);
        // Back in from the same edge once it is out.
        auto* back = new KuMotor;
        back->initWithBounce(36, 1.1f, tile, out->to, home);
        out->next(back);
        KuRelease(back);
    }
    bool keyDown(int key, int) override {
        if (key == SDLK_ESCAPE && app) app->quitRequested = true;
        if (key == SDLK_SPACE) replay();
        return true;
    }
};

class MotionApp : public KuSDLApp {
public:
    bool initWithOptions(KuDictionary*) override {
        if (!createCanvas(KuPoint{kWidth, kHeight}, KuPoint{0, 0}, KuPoint{kWidth, kHeight}, 0)) return false;
        setWindowTitle("Tansy: motion (Space bounces the picture again)");
        fireFolder = writeFireFiles();
        if (!fireFolder.empty()) KuAddResourcePath(fireFolder.c_str());
        KuBaseScene::newScene(new MotionScene, nullptr);
        return true;
    }
    void update(float dt) override {
        if (currentScene) currentScene->updateDispatch(dt);
    }
    void render() override {
        KuGraphicsRenderer* renderer = KuGraphics::SharedObject()->renderer;
        if (!renderer->beginPass(KuColor{0.05f, 0.05f, 0.08f, 1})) return;
        // One unit per screen point, y up.
        projectionMatrix = KuMatrixIdentity();
        projectionMatrix.m[0] = 2 / kWidth;
        projectionMatrix.m[5] = 2 / kHeight;
        projectionMatrix.m[12] = -1;
        projectionMatrix.m[13] = -1;
        if (currentScene) currentScene->render();  // its children, then the event manager's entries
        renderer->endPass();
    }
    void appWillTerminate() override {
        // The scene's textures, drawables and emitters go while the graphics layer still stands.
        KuBaseScene::newScene(nullptr, nullptr);
        std::error_code ec;
        if (!fireFolder.empty()) std::filesystem::remove_all(fireFolder, ec);
    }

private:
    std::string fireFolder;
};

}  // namespace

int main(int argc, char** argv) {
    MotionApp* motion = new MotionApp;
    int status = motion->initMain(argc, argv);
    delete motion;
    return status;
}
