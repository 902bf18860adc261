/*
 * Sets up the editor application, switches rooms and passes each frame on to the current
 * GameScene. initWithOptions picks the room document with chooseRoomDocument, puts its project
 * folders on the search list with setSearchPaths and starts the first scene. Later openings go
 * through openRoom; while the UI pass runs (inUiPass), openRoom only keeps the path in
 * pendingRoom, and the next update opens it. Dropping a file while the room has unsaved changes
 * first asks whether to discard them. fatalError tries to write a recovery copy before the base
 * class reports the error.
 */
#include "GameApp.h"

#include <memory>
#include <string>

#include "GameScene.h"
#include "Interface.h"
#include "KuBaseScene.h"
#include "KuFile.h"
#include "KuGraphics.h"
#include "KuLog.h"
#include "KuRenderNode.h"
#include "KuUserPrefs.h"

namespace {

// The GUI hook given to renderGuiCallback: a plain function that draws the editor's windows.
void renderInterface() {
    Interface::render();
}

}  // namespace

bool GameApp::initWithOptions(KuDictionary* options) {
    KuSetCompanyAndProjectName(KuString::stringWithString("Mossbank"), KuString::stringWithString("Tansy"));
    KuBuildVersion(2, 0, 1);
    // The window is 1280 x 720 times the "windowScale" preference, e.g. 1.5 gives 1920 x 1080. The
    // size is also stored back as "windowSize".
    float scale = defaultPrefs->getFloat("windowScale", 1.0f);
    KuPoint size{1280 * scale, 720 * scale};
    defaultPrefs->setPoint("windowSize", size);
    if (!createCanvas(size, KuPoint{0, 0}, size, 0)) return false;
    setWindowTitle("Tansy");

    // Pixel art: nearest sampling, image centres on whole pixels.
    defaultImageProps.linearMinFilter = false;
    defaultImageProps.linearMagFilter = false;
    defaultImageProps.pixelSnap = true;

    renderGuiCallback = renderInterface;
    // The UI layout file lives in the library folder; with no library folder, none is set.
    if (KuString* library = KuPathForLibrary())
        uiSettingsFile(KuString::stringWithFormat("%@/Imgui.ini", library)->c_str());

    // The "args" entry is used only when it is an array; any other kind counts as no arguments.
    KuObject* args = options ? options->objectForKey("args") : nullptr;
    bool forget = false;
    KuString* path = chooseRoomDocument(
        args && args->kindCode() == kKuTypeArray ? static_cast<KuArray<KuObject*>*>(args) : nullptr,
        defaultPrefs->getString("lastRoomFilename"), &forget);
    // Neither the argument nor the stored name exists, so the stale preference is dropped.
    if (forget) defaultPrefs->remove("lastRoomFilename");
    KuRetain(path);  // the preference holding it may change below
    // The stored recent rooms are copied into a fresh array of plain objects, the element type the
    // scene's list uses.
    KuArray<KuObject*>* recent = KuArray<KuObject*>::array();
    if (KuArray<KuString*>* stored = defaultPrefs->getStringArray("recentRooms"))
        for (KuString* room : *stored)
            recent->addObject(room);
    GameScene::setRecentRooms(recent);

    KuAddDefaultResourcePath();
    setSearchPaths(path);
    KuBaseScene::newScene(new GameScene, path);
    // Balances the retain above, once the scene has been given the path.
    KuRelease(path);
    return true;
}

GameApp::~GameApp() {
    KuRelease(pendingRoom);
}

void GameApp::openRoom(KuString* path) {
    // Asked during the UI pass, the path replaces any earlier pending one, so the last request of
    // a frame wins.
    if (inUiPass) {
        KuSetRetained(pendingRoom, path);
        return;
    }
    setSearchPaths(path);
    KuBaseScene::newScene(new GameScene, path);
}

void GameApp::dropFile(KuString* path) {
    // The error window stays until Quit!, over whatever would open behind it.
    if (Interface::errorMessage()) return;
    GameScene* scene = gameScene();
    if (!scene || !scene->dirty()) {
        openRoom(path);
        return;
    }
    // The path is retained and wrapped so that every copy of the callback keeps it alive; the
    // custom deleter releases it when the last copy goes.
    KuRetain(path);
    std::shared_ptr<KuString> kept(path, [](KuString* s) { KuRelease(s); });
    Interface::createModal(KuString::stringWithString("Warning!"),
                           KuString::stringWithFormat("Discard changes to '%@'?", scene->roomPath),
                           KuString::stringWithString(" Cancel "), KuString::stringWithString("Discard!"),
                           [this, kept](int button) {
                               // Button 2 is the second label, "Discard!"; Cancel and a closed
                               // modal do nothing.
                               if (button != 2) return;
                               // The scene is looked up again, since it may have changed while the
                               // modal was open. Its journal is removed so the discarded edits are
                               // not offered for recovery later.
                               if (GameScene* discarded = gameScene()) discarded->discardAutosave();
                               openRoom(kept.get());
                           });
}

void GameApp::update(float dt) {
    // The pending opening happens before the scene updates. The field is cleared before openRoom
    // and its reference released after.
    if (pendingRoom) {
        KuString* path = pendingRoom;
        pendingRoom = nullptr;
        openRoom(path);
        KuRelease(path);
    }
    if (currentScene) currentScene->updateDispatch(dt);
}

void GameApp::render() {
    KuMatrixStackReset();
    if (currentScene) currentScene->render();
}

void GameApp::appWillTerminate() {
    if (currentScene) currentScene->appWillTerminate();
}

double GameApp::secondsUntilWork() {
    GameScene* scene = gameScene();
    // No scene: nothing is due, so the app may idle indefinitely.
    return scene ? scene->secondsUntilAutosave() : kKuIdleForever;
}

bool GameApp::isAppQuitOK() {
    return currentScene ? currentScene->isAppQuitOK() : true;
}

void GameApp::fatalError(const char* message) {
    static bool inside = false;  // an error met while writing the copy must not loop
    std::string text = message ? message : "";
    if (!inside) {
        inside = true;
        GameScene* scene = gameScene();
        // saveRecoveryCopy returns null when nothing is unsaved or the copy could not be written;
        // the two cases are told apart by dirty() below.
        if (KuString* copy = scene ? scene->saveRecoveryCopy() : nullptr) {
            text += "\n\nYour unsaved changes to '" + std::string(scene->roomPath->c_str()) +
                    "' were saved to '" + copy->c_str() + "'.";
            KuLogFile("Unsaved changes saved to '%s'.", copy->c_str());
        } else if (scene && scene->dirty()) {
            text += "\n\nYour unsaved changes could not be saved.";
        }
        inside = false;
    }
    KuSDLApp::fatalError(text.c_str());
}

void GameApp::appWindowFocus(bool focused) {
    if (focused) return;
    if (GameScene* scene = gameScene()) scene->endDrag();
}

void GameApp::setSearchPaths(KuString* roomPath) {
    // The room's own folders go to the front even when an earlier room listed them: otherwise,
    // back on a project opened before, its scripts, templates and sheets would be looked up in
    // the other project first ("Add code..." writing into the other room's script of that name).
    KuString* roomFolder = KuPathByRemovingLastPath(roomPath);
    KuString* subFolder = KuPathByRemovingPath(roomFolder);
    KuString* project;
    // When the room's folder has this name, the project is its parent and the scripts, room
    // scripts and that folder go to the front. Otherwise the room sits one folder deeper, the
    // project is two levels up, and that subfolder's name picks the matching folder under Scripts
    // and under the named folder. Each move puts its path before the ones moved earlier, so the
    // last one moved is searched first.
    if (KuStreq(subFolder, "Tansy")) {
        project = KuPathByRemovingLastPath(roomFolder);
        KuMoveResourcePathToFront(KuStrf("%s/Scripts/", project ? project->c_str() : ""));
        KuMoveResourcePathToFront(KuStrf("%s/Scripts/Rooms", project ? project->c_str() : ""));
        KuMoveResourcePathToFront(KuStrf("%s/Tansy/", project ? project->c_str() : ""));
    } else {
        project = KuPathByRemovingLastPath(KuPathByRemovingLastPath(roomFolder));
        const char* root = project ? project->c_str() : "";
        const char* sub = subFolder ? subFolder->c_str() : "";
        KuMoveResourcePathToFront(KuStrf("%s/Scripts/%s", root, sub));
        KuMoveResourcePathToFront(KuStrf("%s/Tansy/%s", root, sub));
    }
    const char* root = project ? project->c_str() : "";
    KuMoveResourcePathToFront(KuStrf("%s/_SpriteSheets/", root));
    KuMoveResourcePathToFront(KuStrf("%s/SpriteSheets/", root));
    KuMoveResourcePathToFront(KuStrf("%s/Templates/", root));
}

KuString* GameApp::chooseRoomDocument(KuArray<KuObject*>* args, KuString* lastRoomFilename,
                                      bool* forgetLastRoom) {
    // Reset first, so a successful choice leaves the flag false.
    if (forgetLastRoom) *forgetLastRoom = false;
    KuObject* first = args ? args->objectAtIndex(0) : nullptr;
    // A first argument that is not a string is ignored, as is one naming no file.
    KuString* candidate = (first && first->isString()) ? static_cast<KuString*>(first) : nullptr;
    if (candidate && KuDoesFileExistAtPath(candidate)) return candidate;

    if (lastRoomFilename && KuDoesFileExistAtPath(lastRoomFilename)) return lastRoomFilename;
    if (forgetLastRoom) *forgetLastRoom = true;
    return nullptr;
}
