// A button in the real application: SDL mouse events pushed into the main loop reach the scene's
// default touch entry points, which hover, press and push the button; the window shows the hover
// and pressed images and the text label from a control-file font, read back from the framebuffer.
#include <string>
#include <vector>

#include "KuBaseScene.h"
#include "KuButton.h"
#include "KuString.h"
#include "RvImageCodec.h"
#include "ShellTestSupport.h"

namespace {

const KuColor kGrey{0.5f, 0.5f, 0.5f, 1}, kYellow{1, 1, 0, 1}, kGreen{0, 1, 0, 1}, kRed{1, 0, 0, 1};

class ButtonScene : public KuBaseScene {
public:
    std::vector<std::string>* journal = nullptr;
    void write(const std::string& line) {
        if (journal) journal->push_back(line);
    }
    void onButtonDown(KuButton* b) override { write("down " + std::to_string(b->id)); }
    void onButtonUp(KuButton* b) override { write("up " + std::to_string(b->id)); }
    void onButtonPushed(KuButton* b) override { write("pushed " + std::to_string(b->id)); }
    void handleButtonPushedID(int id) override { write("handle " + std::to_string(id)); }
};

// A one-glyph font: "O", a 6 × 6 white square sitting on the baseline, advance 6.
void writeLabelFont(TempFolder& folder) {
    folder.write("label.fnt",
                 "info face=\"Label\" size=6\ncommon lineHeight=6 base=6\npage id=0 file=\"label.png\"\n"
                 "chars count=1\nchar id=79 x=0 y=0 width=6 height=6 xoffset=0 yoffset=0 xadvance=6\n");
    std::vector<uint8_t> white(8 * 8 * 4, 255), file;
    ASSERT_TRUE(RvImageEncodePNG(white.data(), 8, 8, 8 * 4, 4, &file, nullptr));
    folder.write("label.png", std::string(file.begin(), file.end()));
}

Pixel pixelOf(const KuColor& c) {
    return {static_cast<int>(c.red * 255 + 0.5f), static_cast<int>(c.green * 255 + 0.5f),
            static_cast<int>(c.blue * 255 + 0.5f), 255};
}

class ShellButtons : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        writeLabelFont(folder);
        KuAddResourcePath(folder.path().c_str());
    }
    void TearDown() override {
        ShellTest::TearDown();
        KuClearResourcePaths();
    }
    TempFolder folder;
};

// The button sits at (20, 24) of the 64 × 48 window (screen y up), 24 × 16: x 8-31, y 16-39; its
// label's glyph covers x 17-22, y 24-29. Window point (x, y) is screen (x, 48 - y).
TEST_F(ShellButtons, MouseHoversPressesAndPushesAButtonWithItsImagesAndLabel) {
    ShellTestApp app;
    std::vector<std::string> events;
    std::vector<std::string> failures;
    KuButton* button = nullptr;
    auto expectShown = [&](const char* when, const KuColor& face) {
        const Pixel image = windowPixel(10, 20), label = windowPixel(19, 26), outside = windowPixel(40, 20);
        if (image != pixelOf(face)) failures.push_back(std::string(when) + ": face shows " + describe(image));
        if (label != pixelOf(kRed))
            failures.push_back(std::string(when) + ": label shows " + describe(label));
        if (outside != (Pixel{0, 0, 0, 255}))
            failures.push_back(std::string(when) + ": outside shows " + describe(outside));
    };
    app.script = [&](ShellTestApp& a, int frame) {
        switch (frame) {
        case 1: {
            auto* scene = new ButtonScene;
            scene->journal = &events;
            KuBaseScene::newScene(scene, nullptr);
            button = KuButton::buttonWithImage(
                ColorQuad::make({-12, -8}, {24, 16}, kGrey), ColorQuad::make({-12, -8}, {24, 16}, kGreen),
                ColorQuad::make({-12, -8}, {24, 16}, kYellow), KuPoint{20, 24}, KuPoint{24, 16},
                KuString::stringWithString("O"), KuString::stringWithString("label"), 0, nullptr, kRed,
                KuPoint{0, 0}, 0, scene, 1);
            button->pushOnRelease = true;
            scene->addButton(button, true);
            break;
        }
        case 3:
            expectShown("idle", kGrey);
            push(mouseMotion(20, 18, 0));  // hover
            break;
        case 5:
            expectShown("hovered", kYellow);
            push(mouseButton(true, SDL_BUTTON_LEFT, 20, 18));
            break;
        case 7:
            expectShown("pressed", kGreen);
            push(mouseMotion(60, 5, SDL_BUTTON_LMASK));  // dragged off the button
            break;
        case 9:
            expectShown("dragged off", kGrey);
            push(mouseMotion(21, 19, SDL_BUTTON_LMASK));  // and back
            push(mouseButton(false, SDL_BUTTON_LEFT, 21, 19));
            break;
        case 11:
            push(mouseButton(true, SDL_BUTTON_LEFT, 20, 18));
            push(mouseButton(false, SDL_BUTTON_LEFT, 62, 2));  // released outside: not pushed
            break;
        case 13:
            a.quitRequested = true;
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(app.run(), 0);
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
    EXPECT_EQ(events,
              (std::vector<std::string>{"down 1", "up 1", "down 1", "pushed 1", "handle 1", "down 1"}));
}

}  // namespace
