/*
 * Holds the editor scene for one room document. Opening parses the file into roomDictionary and
 * builds the background, parallax layers, objects and walkboxes from it. documentText writes them
 * back, putting object entries the editor cannot edit in their old places through
 * keptObjectEntries. The mouse and key handlers edit objects, walkbox points and room bounds. Each
 * edit is bracketed by history.begin, a note of what it changes and history.end, or, for a drag,
 * closed by history.finish, so EditHistory can undo it; dirty() tracks unsaved changes. update
 * animates the objects and writes a timed autosave journal, which offerRecovery offers back at the
 * next opening; a file-wide pointer gives the current scene to the app and the windows.
 */
#include "GameScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Autosave.h"
#include "DocumentValues.h"
#include "HandleImages.h"
#include "Interface.h"
#include "KuBaseApp.h"
#include "KuData.h"
#include "KuEventManager.h"
#include "KuFile.h"
#include "KuJson.h"
#include "KuLayout.h"
#include "KuLog.h"
#include "KuPackfileManager.h"
#include "KuSpriteSheet.h"
#include "KuUserPrefs.h"
#include "ToleratedErrors.h"

namespace {

// Set by openSceneWithObject. Cleared by closeScene or the destructor only while it still points
// at that scene, so a newer scene stays current.
GameScene* currentGameScene = nullptr;

KuString* text(const char* s) {
    return KuString::stringWithString(s);
}

// The first and (optional) second frame of a frame entry: a string, or an array of strings.
void framesOf(KuObject* entry, KuString** first, KuString** second) {
    *first = *second = nullptr;
    // A plain string is the only frame, with no second one. Any entry that is neither a string nor
    // an array leaves both null.
    if (KuString* s = asString(entry)) {
        *first = s;
    } else if (isArray(entry)) {
        auto* array = static_cast<KuArray<KuObject*>*>(entry);
        *first = asString(array->objectAtIndex(0));
        *second = asString(array->objectAtIndex(1));
    }
}

// The sheet, loaded when needed. Quietly: null without reporting when its files are not there,
// so that a missing sheet of one object or layer does not end the editor.
KuSpriteSheet* sheetNamed(KuString* name, bool quiet) {
    if (!name) return nullptr;
    // Quiet: a sheet already in the cache loads as is. Otherwise both its .json and its .png must
    // have a best-scaled file, else null is returned before loading is tried. Not quiet, loading
    // is tried directly.
    if (quiet) {
        KuDictionary* cache = KuSpriteSheet::cache();
        bool cached = cache && cache->containsKey(name);
        if (!cached && (!KuPackfileManager::bestScaledFilename(name, text(".json"), nullptr) ||
                        !KuPackfileManager::bestScaledFilename(name, text(".png"), nullptr)))
            return nullptr;
    }
    return KuSpriteSheet::cacheSheetWithName(name);
}

// Places `second` as a child continuing `first` to the right; both are centred on their origin.
void continueToTheRight(KuImage* first, KuImage* second) {
    // Example: widths 100 and 60. The first moves 30 left and spans -80..20; the second sits 80 to
    // its right and spans 20..80, so the pair spans -80..80, centred as one image.
    float w1 = first->sourceSize().x, w2 = second->sourceSize().x;
    first->addRender(second);
    first->position(KuPoint{-w2 / 2, 0});
    second->position(KuPoint{w1 / 2 + w2 / 2, 0});
}

// A document nobody may write (every write permission bit off, or none for us) is the user's way of
// protecting it: saving replaces the file by renaming, which would otherwise go straight past it.
bool isMarkedReadOnly(KuString* path) {
    struct stat st;
    // A missing file or a failed stat counts as not read-only, so a new file can still be written.
    if (!path || stat(path->c_str(), &st) != 0) return false;
    // 0222 masks the owner, group and other write bits. Any of them set still counts as read-only
    // when access denies this process write access.
    return (st.st_mode & 0222) == 0 || access(path->c_str(), W_OK) != 0;
}

// The stored list and the kept one hold the same strings in the same order.
bool sameEntries(KuObject* stored, KuArray<KuObject*>* kept) {
    // Anything but an array, a different count, or a non-string entry on either side counts as
    // different.
    if (!isArray(stored)) return false;
    auto* list = static_cast<KuArray<KuObject*>*>(stored);
    if (list->count() != kept->count()) return false;
    for (int i = 0; i < kept->count(); i++) {
        KuString *a = asString(list->objectAtIndex(i)), *b = asString(kept->objectAtIndex(i));
        if (!a || !b || !KuStreq(a, b)) return false;
    }
    return true;
}

}  // namespace

GameScene* gameScene() {
    return currentGameScene;
}

void gameScene(GameScene* scene) {
    currentGameScene = scene;
}

// The bare words a room document may use where a number stands, given to the JSON parser with
// their integer values.
KuDictionary* roomSymbolDictionary() {
    KuDictionary* d = KuDictionary::dictionary();
    d->addKeyInt(text("YES"), 1);
    d->addKeyInt(text("NO"), 0);
    d->addKeyInt(text("DIR_FRONT"), kObjectDirFront);
    d->addKeyInt(text("DIR_BACK"), kObjectDirBack);
    d->addKeyInt(text("DIR_RIGHT"), kObjectDirRight);
    d->addKeyInt(text("DIR_LEFT"), kObjectDirLeft);
    return d;
}

// >>lifetime

GameScene::GameScene() : objects(KuArray<Object*>::newArray()), extraSelection(KuArray<Object*>::newArray()) {
    // Every walkbox edit opens a step and notes the box before it changes, so the step's before
    // snapshot holds the old points.
    walkBoxes.setWillEditHandler([this](WalkBox* box, const char* what) {
        history.begin(what);
        history.noteWalkBox(box);
    });
    // After the edit: raise the dirty flag, never clear it, and close the step, which takes the
    // after snapshot.
    walkBoxes.setEditHandler([this] {
        dirty(true, false);
        history.end();
    });
}

GameScene::~GameScene() {
    if (currentGameScene == this) currentGameScene = nullptr;
    // The history's snapshots retain objects and walkboxes; it is emptied before the room itself
    // is released.
    history.clear(true);
    releaseRoom();
    for (KuImage*& handle : handleImages)
        KuSetRetained(handle, static_cast<KuImage*>(nullptr));
    KuRelease(objects);
    KuRelease(extraSelection);
    KuRelease(roomPath);
    KuRelease(roomDictionary);
    KuRelease(sheetName);
    KuRelease(buildText);
}

void GameScene::releaseRoom() {
    // Each kept entry holds two retains, taken by keep in createObjects: the preceding object and
    // the entry.
    for (KeptEntry& kept : keptObjectEntries) {
        KuRelease(kept.after);
        KuRelease(kept.entry);
    }
    keptObjectEntries.clear();
    selectedObject = nullptr;
    extraSelection->removeAllObjects();
    sortedRenderList.removeAll();
    objects->removeAllObjects();
    walkBoxes.removeAll();
    for (KuImage*& layer : layerImages)
        KuSetRetained(layer, static_cast<KuImage*>(nullptr));
    KuSetRetained(background, static_cast<KuImage*>(nullptr));
}

void GameScene::dirty(bool value, bool replace) {
    // replace false can only set the flag: dirty(false, false) leaves it unchanged. replace true
    // sets it exactly. Example: a set flag cleared by dirty(false, true) also removes the autosave
    // journal.
    bool was = dirty_;
    dirty_ = replace ? value : (value || dirty_);
    // The room on disk holds the document again (saved, or every change undone): no journal.
    if (was && !dirty_) discardAutosave();
}

// >>opening

void GameScene::makeHandleImages() {
    const struct {
        const char* data;
        const char* name;
    } handles[4] = {{kHandleRedPNG85, "handle_red.png"},
                    {kHandleGreenPNG85, "handle_green.png"},
                    {kHandleBluePNG85, "handle_blue.png"},
                    {kHandleRedPNG85, "handle_purple.png"}};
    // Each handle image is decoded from its embedded text into image data, made into a named image
    // and retained in handleImages.
    for (int i = 0; i < 4; i++) {
        KuData* data = KuData::dataWithBytes(nullptr, 0);
        data->initWithBase85EncodedString(handles[i].data);
        KuImage* image = KuImage::newWithData(data, text(handles[i].name));
        KuSetRetained(handleImages[i], image);
        KuRelease(image);
    }
}

const char* GameScene::unreadableList(KuDictionary* room) {
    // The editor rewrites both lists whole; anything else standing there would be lost.
    for (const char* key : {"objects", "walkboxes"}) {
        // Missing lists are fine. Returns the name of the first list present as some other kind,
        // which opening and recovery refuse.
        KuObject* value = room->objectForKey(key);
        if (value && value->kindCode() != kKuTypeArray) return key;
    }
    return nullptr;
}

void GameScene::openSceneWithObject(KuObject* path) {
    gameScene(this);
    if (app) app->setCursor(1);
    // The windows may still show the previous room's objects: edits through them would change
    // an object of no room and mark this one changed. A deletion not yet asked about goes too.
    Interface::beginDeleteObject(nullptr);

    // The build text shown in the windows comes from version.txt, trimmed, with a placeholder when
    // the file cannot be found or read.
    KuString* versionFile = KuPathForResource("version.txt", nullptr);
    KuString* build = versionFile ? KuLoadFileAsString(versionFile) : nullptr;
    KuSetRetained(buildText, (build ? build : text("Build ??"))->stringByTrimmingWhiteSpace());

    KuDictionary* symbols = roomSymbolDictionary();
    makeHandleImages();

    KuString* pathText = asString(path);
    // No path: the scene opens with no room and asks for a document to be dropped.
    if (!pathText) {
        KuSetRetained(roomPath, static_cast<KuString*>(nullptr));
        Interface::warning(text("Drag a .tansy file to this window. The file must come from the Tansy "
                                "directory in the project."));
        return;
    }
    KuSetRetained(roomPath, pathText);
    // A NUL byte cuts the text short; opening the rest would let a save drop everything after it.
    int nulLine = 0;
    // The loader reports the line of the first NUL byte in nulLine; zero means none.
    KuString* document = KuLoadFileAsString(roomPath, &nulLine);
    KuJson reader;
    // An unreadable file, or one with a NUL byte, is not parsed at all.
    KuObject* root = document && !nulLine ? reader.parseWithSymbolDict(document, symbols, false) : nullptr;
    const char* unreadable = isDictionary(root) ? unreadableList(static_cast<KuDictionary*>(root)) : nullptr;
    // A parse that went on past an error swallowed part of the text: a save would write the rest
    // without it.
    if (!isDictionary(root) || reader.parseError() || unreadable) {
        KuSetRetained(roomDictionary, static_cast<KuDictionary*>(nullptr));
        // The default reason fits the one case left over: the text parsed, but not to a
        // dictionary. The others are checked in order: unreadable file, NUL byte, parse error,
        // list of the wrong kind.
        KuString* reason = text("It holds a list, not a dictionary.");
        if (!document)
            reason = text("The file cannot be read.");
        else if (nulLine)
            reason = KuString::stringWithFormat("It contains a NUL byte at line %d.", nulLine);
        else if (reader.parseError())
            reason = KuString::stringWithFormat("JSON Parse error: %@", reader.parseError());
        else if (unreadable)
            reason = KuString::stringWithFormat("Its \"%s\" is not a list.", unreadable);
        Interface::fatalError(
            KuString::stringWithFormat("Invalid Room.json file: '%@'\n%@", roomPath, reason));
        return;
    }
    KuSetRetained(roomDictionary, static_cast<KuDictionary*>(root));
    // The view is reset and the history emptied as a saved state before anything is built.
    infoMode = 1;
    parallax = true;
    zoom = 1;
    history.clear(true);

    // Warnings met while building go into one message instead of a window each.
    gatheringWarnings_ = true;
    gatheredWarnings_.clear();
    createRoom();
    if (!background) {  // reported; the room cannot be shown
        takeGatheredWarnings();
        return;
    }
    createObjects();
    createWalkBoxes();

    // Reached only once the room has a background: a room that cannot be shown is not remembered.
    defaultPrefs->setString("lastRoomFilename", roomPath);
    defaultPrefs->sync();
    addRecentRoom(roomPath);
    // Reopening the most recent room changes nothing: the preferences file is left alone then.
    if (!sameEntries(defaultPrefs->getObject("recentRooms"), recentRooms())) {
        // A copy: the kept list changes in place with every opening.
        KuArray<KuObject*>* copy = KuArray<KuObject*>::array();
        copy->initWithArray(recentRooms());
        defaultPrefs->setObject("recentRooms", copy);
    }
    defaultPrefs->sync();

    backgroundColor =
        defaultPrefs->getColor("backgroundColor", KuColor{64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1});
    // The camera starts at the room's centre, truncated to whole pixels.
    camera = truncated(KuPoint{roomSize.x * 0.5f, roomSize.y * 0.5f});
    selectObject(nullptr, false);
    walkboxEditMode = false;
    if (defaultPrefs->getBool("showObjects", false)) Interface::showObjectList() = true;
    parallax = defaultPrefs->getBool("parallax", true);
    if (app) app->setWindowTitle(KuString::stringWithFormat("Tansy %d.%d.%d - %@", 2, 0, 1, roomPath));

    // A journal is discarded here only when the flag was set before: the opening's own reset does
    // not remove the journal that offerRecovery looks for below.
    dirty(false, true);
    Interface::init();

    // Seconds between autosaves, 30 by default; zero or less turns autosave off, as autosaveIfDue
    // requires more than zero.
    autosaveInterval = defaultPrefs->getFloat("autosaveSeconds", 30);
    std::string notes = takeGatheredWarnings();
    // When a recovery question is asked, the gathered warnings go into its text; otherwise they
    // are shown on their own, if there are any.
    if (!offerRecovery(notes) && !notes.empty()) Interface::warning(text(notes.c_str()));
}

void GameScene::warnOnOpening(KuString* message) {
    // Outside an opening, a message is shown at once, null included. While gathering, null is
    // ignored and messages are joined by a blank line.
    if (!gatheringWarnings_) {
        Interface::warning(message);
        return;
    }
    if (!message) return;
    if (!gatheredWarnings_.empty()) gatheredWarnings_ += "\n\n";
    gatheredWarnings_ += message->c_str();
}

std::string GameScene::takeGatheredWarnings() {
    // Gathering stops, so later warnings are shown at once again.
    gatheringWarnings_ = false;
    std::string notes = std::move(gatheredWarnings_);
    gatheredWarnings_.clear();
    return notes;
}

KuImage* GameScene::newSheetImage(KuString* sheet, KuString* frame, bool quiet) {
    if (!frame) return nullptr;
    // A "sheet:frame" name overrides the given sheet. Example: "props:lamp" gives sheet "props"
    // and frame "lamp"; ":lamp" gives the empty sheet name.
    const char* colon = strchr(frame->c_str(), ':');
    if (colon) {
        int n = static_cast<int>(colon - frame->c_str());
        sheet = n > 0 ? KuString::stringWithStringAndLength(frame->c_str(), n) : KUSTR_EMPTY;
        frame = KuString::stringWithString(colon + 1);
    }
    KuSpriteSheet* found = sheetNamed(sheet, quiet);
    KuImage* image = found ? found->copyImageNamed(frame, quiet) : nullptr;
    // The image is returned retained: callers release it.
    KuRetain(image);
    return image;
}

KuImage* GameScene::newLayerImage(KuString* first, KuString* second, float* secondWidth) {
    if (secondWidth) *secondWidth = 0;
    KuImage* image = newSheetImage(sheetName, first, true);
    // No second frame, or no first image: the first alone, or null, is returned and the width
    // stays 0.
    if (!image || !second) return image;
    if (KuImage* more = newSheetImage(sheetName, second, true)) {
        continueToTheRight(image, more);
        if (secondWidth) *secondWidth = more->sourceSize().x;
        KuRelease(more);
    }
    return image;
}

// Each error returns with background still null, which the caller reads as a room that cannot be
// shown.
void GameScene::createRoom() {
    releaseRoom();
    KuString* fileName = KuPathByRemovingPath(roomPath);
    KuSetRetained(sheetName, roomDictionary->stringForKey(KUSTR_sheet));
    if (!sheetName) {
        KuError("Error in '%@': imagesheet key not found.", fileName);
        return;
    }
    KuString *first, *second;
    framesOf(roomDictionary->objectForKey(KUSTR_background), &first, &second);
    if (!first) {
        KuError("Error in '%@': background key not found.", fileName);
        return;
    }
    KuImage* image = newSheetImage(sheetName, first, true);
    if (!image) {
        KuError("Error in '%@': background image not found.", fileName);
        return;
    }
    // The room is as wide as the first background image, plus the second when it loads.
    roomSize = image->sourceSize();
    roomBounds = roomDictionary->rectForKey("room_bounds", KuRect{});
    roomScale = roomDictionary->floatForKey("room_scale", 3.0f);
    // Missing or all-zero bounds mean the whole background. Example: no "room_bounds" gives (0,0)
    // to roomSize.
    if (roomBounds.first.x == 0 && roomBounds.first.y == 0 && roomBounds.second.x == 0 &&
        roomBounds.second.y == 0)
        roomBounds = KuRect{KuPoint{0, 0}, roomSize};
    if (second) {
        if (KuImage* more = newSheetImage(sheetName, second, true)) {
            continueToTheRight(image, more);
            roomSize.x += more->sourceSize().x;
            KuRelease(more);
        }
    }
    layerParallax[kBackgroundSlot] = KuPoint{1, 1};
    image->filterLinear(false);
    KuSetRetained(background, image);
    KuSetRetained(layerImages[kBackgroundSlot], image);
    KuRelease(image);

    for (int handle : {kHandleGreen, kHandleRed, kHandleBlue})
        if (handleImages[handle]) handleImages[handle]->scale(1.0f / 3);

    KuArray<KuObject*>* layers = roomDictionary->arrayForKey("layers");
    if (!layers) return;
    for (KuObject* entry : *layers) {
        if (!isDictionary(entry)) continue;
        KuDictionary* layer = static_cast<KuDictionary*>(entry);
        framesOf(layer->objectForKey(KUSTR_name), &first, &second);
        if (!first) continue;
        // The layer's zsort picks its slot: -5..5 without 0 gives slot zsort + kBackgroundSlot.
        // render draws slots above the background's first, behind it, and slots below it after the
        // objects, in front.
        int zsort = layer->intForKey(KUSTR_zsort, 0);
        KuObject* factor = layer->objectForKey(KUSTR_parallax);
        KuPoint parallaxFactor;
        // A point gives both parallax factors, a number n gives (n, 1), and a missing entry gives
        // (1, 1).
        if (factor && factor->kindCode() == kKuTypePointObject)
            parallaxFactor = layer->pointForKey(KUSTR_parallax, KuPoint{1, 1});
        else  // a missing factor moves the layer with the background
            parallaxFactor = KuPoint{factor ? layer->floatForKey(KUSTR_parallax, 0) : 1.0f, 1};
        if (zsort == 0 || zsort < -5 || zsort > 5) continue;
        int slot = zsort + kBackgroundSlot;
        layerParallax[slot] = parallaxFactor;
        KuImage* layerImage = newLayerImage(first, second, nullptr);
        // A layer image that cannot be found is a gathered warning, not an error: the room still
        // opens without it.
        if (!layerImage) {
            warnOnOpening(
                KuString::stringWithFormat("Error in '%@': parallax image '%@' not found.", fileName, first));
            continue;
        }
        layerImage->filterLinear(false);
        KuSetRetained(layerImages[slot], layerImage);
        KuRelease(layerImage);
    }
}

void GameScene::createObjects() {
    // The master objects and kept entries of any earlier building are dropped first, as recovery
    // builds the objects again.
    Object::removeAllMasterObjects();
    for (KeptEntry& kept : keptObjectEntries) {
        KuRelease(kept.after);
        KuRelease(kept.entry);
    }
    keptObjectEntries.clear();
    KuArray<KuObject*>* entries = roomDictionary ? roomDictionary->arrayForKey("objects") : nullptr;
    if (!entries) return;
    ToleratedErrors tolerated;
    // The master objects by name, without walking the whole list for every entry of a large room.
    std::unordered_map<std::string, Object*> byName;
    std::string repeated;
    Object* previous = nullptr;
    // Records an entry the editor keeps as it is, with the object before it (null when none) so
    // that documentText puts it back in the same place. Both are retained until the next building
    // or releaseRoom.
    auto keep = [&](KuObject* entry) {
        KuRetain(previous);
        KuRetain(entry);
        keptObjectEntries.push_back(KeptEntry{previous, entry});
    };
    for (KuObject* entry : *entries) {
        // An entry with no name is kept as it is, not edited.
        KuString* name = nameOf(entry);
        if (!name) {
            keep(entry);
            continue;
        }
        std::string key(name->c_str(), static_cast<size_t>(name->length));
        if (byName.count(key)) {
            // A second entry of a name would be hidden behind the first and lost at the next save.
            keep(entry);
            // Each repeated name is listed once. Example: a name repeated twice more still reads
            // 'door' once in the warning.
            if (repeated.find("'" + key + "'") == std::string::npos)
                repeated += (repeated.empty() ? "'" : ", '") + key + "'";
            continue;
        }
        Object* object = Object::newWithDictionary(static_cast<KuDictionary*>(entry), sheetName);
        Object::addMasterObject(object);
        byName.emplace(std::move(key), object);
        objects->addObject(object);
        KuRelease(object);
        object->createImages();
        // Only objects with an image get state 0 and join the sorted render list.
        if (object->image) {
            object->state(0, false);
            updateSortedRenderNode(object);
        }
        // Only editable objects become the anchor, so kept entries follow the nearest editable
        // object before them.
        previous = object;
    }
    if (!repeated.empty())
        warnOnOpening(KuString::stringWithFormat(
            "Objects in '%@' repeat a name: %s. Only the first of each name can be edited; the others are "
            "saved back unchanged.",
            KuPathByRemovingPath(roomPath), repeated.c_str()));
}

void GameScene::createWalkBoxes() {
    walkBoxes.loadFromArray(roomDictionary ? roomDictionary->arrayForKey("walkboxes") : nullptr);
    int unreadable = 0;
    // Counts the polygons the loader marked unreadable, for one warning.
    for (auto* n = walkBoxes.walkBoxes()->begin(); n; n = n->next)
        unreadable += n->object->unreadable ? 1 : 0;
    if (unreadable > 0)
        warnOnOpening(KuString::stringWithFormat("%d walkbox polygon(s) in '%@' could not be read. They "
                                                 "are not shown and are saved back unchanged.",
                                                 unreadable, KuPathByRemovingPath(roomPath)));
}

// >>saving

KuString* GameScene::documentText(bool tidy) {
    if (!isOpen()) return nullptr;
    KuDictionary* room = roomDictionary;
    // Not tidy: a new dictionary with the same top-level entries takes the keys set below, and
    // each object's savedCopy is used, so roomDictionary and the objects stay as they are. Tidy
    // writes into roomDictionary and uses each object's save.
    if (!tidy) {
        room = KuDictionary::dictionary();
        for (auto it = roomDictionary->begin(); it != roomDictionary->end(); ++it)
            room->addKeyObject(*it, it.value());
    }
    room->addKeyRect(text("room_bounds"), roomBounds);
    room->addKeyPoint(text("room_size"), roomSize);

    KuArray<KuObject*>* saved = KuArray<KuObject*>::array();
    // Adds, in order, the kept entries whose anchor is this object; with null, those that stood
    // before every object.
    auto keptAfter = [&](Object* object) {
        for (const KeptEntry& kept : keptObjectEntries)
            if (kept.after == object) saved->addObject(kept.entry);
    };
    keptAfter(nullptr);
    for (Object* object : *objects) {
        // An object that gives no dictionary is left out of the text.
        if (KuDictionary* d = tidy ? object->save() : object->savedCopy()) saved->addObject(d);
        keptAfter(object);
    }
    // Entries whose preceding object was deleted stay at the end rather than go.
    for (const KeptEntry& kept : keptObjectEntries)
        if (kept.after && objects->indexOfObject(kept.after) < 0) saved->addObject(kept.entry);
    room->addKeyObject(KUSTR_objects, saved);
    room->addKeyObject(KUSTR_walkboxes, walkBoxes.saveToArray());
    return KuJson::stringFromDict(room);
}

bool GameScene::save() {
    if (!roomPath || !isOpen()) return false;  // nothing the user could have edited
    // A save in the middle of a drag ends the drag: moves after the save would belong to no
    // step, so undo could reach the saved state with them still in the room.
    endDrag();
    KuString* document = documentText();
    // The read-only check comes first, since the write replaces the file by renaming and would
    // pass over its permissions.
    bool written = !isMarkedReadOnly(roomPath) && KuSaveStringToFile(roomPath, document);
    if (written) {
        // The history learns the saved place before the flag is cleared. Clearing it removes the
        // journal, since the file now holds everything.
        history.markSaved();
        dirty(false, true);
    } else {
        // The edits are still only in memory: say so, and keep them marked unsaved.
        Interface::warning(KuString::stringWithFormat("Could not save '%@'. Your changes are kept; make the "
                                                      "file and its folder writable and save again.",
                                                      roomPath));
    }
    return written;
}

KuString* GameScene::saveRecoveryCopy() {
    if (!dirty() || !isOpen() || !roomPath) return nullptr;
    KuString* library = KuLibraryFolder();
    if (!library) return nullptr;
    // Recovery copies go in a "Recovered" folder under the library folder; mkdir failing because
    // it already exists is ignored.
    std::string folderPath = std::string(library->c_str()) + "Recovered";
    mkdir(folderPath.c_str(), 0755);
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    KuString* room = KuPathByRemovingPath(KuPathByRemovingExtention(roomPath));
    // The name is the room's file name without its extension, a hyphen and the local time stamp,
    // with a .tansy extension.
    KuString* path = KuString::stringWithFormat("%s/%@-%s.tansy", folderPath.c_str(), room, stamp);
    KuString* document = documentText();
    // The copy never replaces the room document itself. Any failure returns null so the caller
    // reports that nothing was saved.
    if (!document || KuStreq(path, roomPath->c_str()) || !KuSaveStringToFile(path, document)) return nullptr;
    return path;
}

// >>closing

void GameScene::closeScene() {
    // Releases the room and empties the history like the destructor, then drops the master objects
    // before the base scene closes.
    if (currentGameScene == this) gameScene(nullptr);
    releaseRoom();
    history.clear(true);
    Object::removeAllMasterObjects();
    KuBaseScene::closeScene();
}

void GameScene::update(float dt) {
    _gameTime += dt;
    _frameTime = dt;
    // Objects animate before the base scene's update, and the autosave check comes last.
    for (Object* object : *objects)
        object->update(dt);
    KuBaseScene::update(dt);
    autosaveIfDue();
}

// >>objects

void GameScene::deleteObject(Object* object) {
    // Not one of this room's (a question about another room's object answered after it closed).
    if (!object || objects->indexOfObject(object) < 0) return;
    // Retained so the object outlives its removal from the list until the step's after snapshot is
    // taken.
    KuRetain(object);
    history.begin("Delete Object");
    // Noted before removal, so the before snapshot holds its place in the lists and undo can put
    // it back there.
    history.noteObject(object);
    // Windows editing the object are closed first.
    if (Interface::editPropertiesObject() == object) Interface::beginEditObject(nullptr);
    if (Interface::editAnimationObject() == object) Interface::beginEditAnimation(nullptr);
    selectObject(nullptr, false);
    sortedRenderList.removeRenderNode(object);
    objects->removeObject(object);
    Object::deleteMasterObject(object);
    dirty(true, false);
    history.end();
    KuRelease(object);
}

void GameScene::selectObject(Object* object, bool add) {
    // A null object, or one chosen without add, first clears every selection flag and the extra
    // list.
    if (!object || !add) {
        selectedObject = nullptr;
        for (Object* o : *objects)
            o->selected = false;
        for (Object* o : *extraSelection)
            o->selected = false;
        extraSelection->removeAllObjects();
    }
    if (!object) return;
    if (add) {
        // add appends to the extra selection and leaves selectedObject as it is.
        extraSelection->addObject(object);
    } else {
        selectedObject = object;
    }
    object->selected = true;
    if (autocenter) centerObject(object);
}

void GameScene::setCameraAt(KuPoint p) {
    camera = truncated(p);
}

void GameScene::centerObject(Object* object) {
    if (!object) return;
    KuPoint focus = object->pos;
    // The focus is the hotspot centre for a trigger, the use position for a spot, else the
    // position. Example: a trigger at (100,50) with hotspot (-20,-10)..(20,30) is centred on
    // (100,60).
    if (object->trigger) {
        focus = KuPoint{object->pos.x + (object->hotspotMin.x + object->hotspotMax.x) / 2,
                        object->pos.y + (object->hotspotMin.y + object->hotspotMax.y) / 2};
    } else if (object->spot) {
        focus = KuPoint{object->pos.x + object->usepos.x, object->pos.y + object->usepos.y};
    }
    setCameraAt(focus);
    // Any pan under way is dropped: the camera is the new focus.
    panning = false;
    panOffset = KuPoint{0, 0};
}

WalkBox* GameScene::newWalkBox() {
    if (!isOpen()) return nullptr;
    // A drag under way ends first, so its step is closed before the new walkbox's.
    endDrag();
    KuPoint centre =
        WalkBoxSet::roomPointAtViewCentre(KuScreenSize(kKuLayoutPoints), roomScale, zoom, camera);
    return walkBoxes.newWalkBox(centre);
}

// >>recent rooms

static KuArray<KuObject*>* recentRoomList = nullptr;

KuArray<KuObject*>* GameScene::recentRooms() {
    // Made on first use and kept for the whole run, across scenes.
    if (!recentRoomList) recentRoomList = KuArray<KuObject*>::newArray();
    return recentRoomList;
}

void GameScene::setRecentRooms(KuArray<KuObject*>* rooms) {
    // The list kept is a copy of the one given.
    KuArray<KuObject*>* copy = KuArray<KuObject*>::newArray();
    copy->initWithArray(rooms);
    KuRelease(recentRoomList);
    recentRoomList = copy;
}

void GameScene::addRecentRoom(KuString* path) {
    if (!path) return;
    KuArray<KuObject*>* rooms = recentRooms();
    auto& entries = rooms->vector();
    // Walks backwards, so removing an entry shifts only entries already checked. Every equal
    // string goes, then the path goes to the front: [a, b, c] with b gives [b, a, c].
    for (int i = rooms->count() - 1; i >= 0; i--) {
        KuObject* entry = entries[i];
        if (entry->isString() && KuStreq(static_cast<KuString*>(entry), path)) rooms->removeObjectAtIndex(i);
    }
    rooms->addObjectToFront(path);
}

// >>drawing

namespace {

const KuColor kRed{1, 0, 0, 1};
const KuColor kOrange{1, 128 / 255.0f, 0, 1};
const KuColor kGreen{0, 1, 0, 1};
const KuColor kDarkGreen{0, 128 / 255.0f, 0, 1};
const KuColor kBlue{0, 0, 1, 1};
const KuColor kMagenta{1, 0, 1, 1};
const KuColor kCyan{0, 1, 1, 1};

KuPoint add(KuPoint a, KuPoint b) {
    return KuPoint{a.x + b.x, a.y + b.y};
}

// While the overlays are drawn their lines are gathered and drawn together: a room shows thousands
// of markers, and a draw for each would cost more than the rest of the frame. What is gathered is
// drawn before anything is drawn over it, so the picture is that of one draw per line.
struct OverlayLines {
    bool gathering = false;
    std::vector<KuPoint> ends;
    std::vector<KuColor> colors;

    void add(KuPoint from, KuPoint to, const KuColor& color) {
        // Not gathering: the line is drawn at once.
        if (!gathering) {
            KuDrawLine(from, to, color);
            return;
        }
        ends.push_back(from);
        ends.push_back(to);
        colors.push_back(color);
    }
    void flush() {
        if (colors.empty()) return;
        // ends holds two points per line and colors one per line, so the count is colors.size().
        KuDrawLines(ends.data(), colors.data(), static_cast<int>(colors.size()));
        ends.clear();
        colors.clear();
    }
};
OverlayLines overlayLines;

void drawLine(KuPoint from, KuPoint to, const KuColor& color) {
    overlayLines.add(from, to, color);
}

void drawRectangle(KuPoint a, KuPoint b, KuColor color) {
    drawLine(KuPoint{a.x, a.y}, KuPoint{b.x, a.y}, color);
    drawLine(KuPoint{b.x, a.y}, KuPoint{b.x, b.y}, color);
    drawLine(KuPoint{b.x, b.y}, KuPoint{a.x, b.y}, color);
    drawLine(KuPoint{a.x, b.y}, KuPoint{a.x, a.y}, color);
}

// A use position: a cross with one tick on the side the character faces.
void drawUseCross(KuPoint p, int direction, KuColor color) {
    float x = p.x, y = p.y;
    drawLine(KuPoint{x - 5, y}, KuPoint{x + 5, y}, color);
    drawLine(KuPoint{x, y - 5}, KuPoint{x, y + 5}, color);
    switch (direction) {
    case kObjectDirFront:
        drawLine(KuPoint{x - 1.5f, y - 3}, KuPoint{x + 1.5f, y - 3}, color);
        break;
    case kObjectDirBack:
        drawLine(KuPoint{x - 1.5f, y + 3}, KuPoint{x + 1.5f, y + 3}, color);
        break;
    case kObjectDirLeft:
        drawLine(KuPoint{x - 3, y - 1.5f}, KuPoint{x - 3, y + 1.5f}, color);
        break;
    case kObjectDirRight:
        drawLine(KuPoint{x + 3, y - 1.5f}, KuPoint{x + 3, y + 1.5f}, color);
        break;
    default:
        break;
    }
}

KuMatrix screenProjection(KuPoint size) {
    KuMatrix m = KuMatrixIdentity();
    // Maps 0..size to -1..1 on each axis: with width 1280, x = 1280 gives 1280 x 2/1280 - 1 = 1. A
    // zero size gives a zero scale.
    m.m[0] = size.x > 0 ? 2 / size.x : 0;
    m.m[5] = size.y > 0 ? 2 / size.y : 0;
    m.m[12] = -1;
    m.m[13] = -1;
    return m;
}

}  // namespace

bool& GameScene::layerHiddenRef(int i) {
    // Out of range: a spare flag, reset to false on every call, so a write to it changes no layer.
    if (i < 0 || i >= kLayerSlots) {
        spareLayerHidden_ = false;
        return spareLayerHidden_;
    }
    return layerHidden[i];
}

KuPoint GameScene::screenToRoomPos(KuPoint screen) const {
    KuPoint size = KuScreenSize(kKuLayoutPoints);
    // Example: width 1280, k = 3, camera.x 200. Screen x 640 gives 640/3 + 200 - 213.3 = 200, so
    // the screen centre is the camera; the result is truncated to whole room pixels.
    float k = roomScale * zoom;
    return truncated(KuPoint{screen.x / k + (camera.x - size.x / k * 0.5f),
                             screen.y / k + (camera.y - size.y / k * 0.5f)});
}

KuPoint GameScene::roomToScreenPos(KuPoint room) const {
    KuPoint size = KuScreenSize(kKuLayoutPoints);
    float k = roomScale * zoom;
    // The inverse of screenToRoomPos, without truncation.
    return KuPoint{size.x * 0.5f + (room.x - camera.x) * k, size.y * 0.5f + (room.y - camera.y) * k};
}

void GameScene::render() {
    KuPoint screen = KuScreenSize(kKuLayoutPoints);
    projectionMatrix = screenProjection(screen);
    KuGraphicsRenderer* renderer = KuGraphics::SharedObject()->renderer;
    if (renderer && renderer->beginPass(backgroundColor)) {
        float k = roomScale * zoom;
        // Handles stay one image pixel per room pixel, but never larger than a quarter: k = 3
        // gives 0.25, k = 6 gives 1/6.
        float handleScale = std::min(0.25f, 1 / k);
        for (KuImage* handle : handleImages)
            if (handle) handle->scale(handleScale);

        // While panning, the view follows the drag by panOffset/k; touchEnded moves the camera by
        // the same amount.
        KuPoint camView{camera.x - panOffset.x / k, camera.y - panOffset.y / k};
        KuPoint fromCentre{camView.x - roomSize.x * 0.5f, camView.y - roomSize.y * 0.5f};
        KuMatrixPush();
        KuMatrixApply(KuMatrixTranslation(screen.x * 0.5f, screen.y * 0.5f));
        KuMatrixApply(KuMatrixScale(k, k));

        auto drawLayer = [&](int slot) {
            if (!layerImages[slot] || layerHidden[slot]) return;
            KuPoint factor = parallax ? layerParallax[slot] : KuPoint{1, 1};
            KuMatrixPush();
            // A layer moves by its factor times the camera's offset from the room centre: 1 moves
            // with the background, 0 stays fixed. With parallax off, every layer moves with the
            // background.
            KuMatrixApply(KuMatrixTranslation(-fromCentre.x * factor.x, -fromCentre.y * factor.y));
            layerImages[slot]->render();
            KuMatrixPop();
        };
        // Room pixels from the room's bottom-left corner.
        auto pushRoomSpace = [&] {
            KuMatrixPush();
            // The translation is minus camView, so the room point at camView lands at the screen
            // centre.
            KuMatrixApply(
                KuMatrixTranslation(-fromCentre.x - roomSize.x * 0.5f, -fromCentre.y - roomSize.y * 0.5f));
        };

        // Layers above the background slot draw first, farthest slot first, then the background,
        // the objects in sorted order, and the front layers unless hidden.
        for (int slot = kLayerSlots - 1; slot > kBackgroundSlot; slot--)
            drawLayer(slot);
        drawLayer(kBackgroundSlot);

        pushRoomSpace();
        for (auto* n = sortedRenderList.list()->begin(); n; n = n->next)
            n->object->render();
        KuMatrixPop();

        if (!foregroundHidden)
            for (int slot = kBackgroundSlot - 1; slot >= 0; slot--)
                drawLayer(slot);

        pushRoomSpace();
        // The overlays of objects, walkboxes and room bounds are gathered into batches.
        overlayLines.gathering = true;
        for (Object* object : *objects)
            renderObjectInfo(object);
        if (walkboxEditMode) {
            WalkBox* selected = walkBoxes.selectedWalkBox();
            static std::vector<KuPoint> handleSpots;  // kept between frames for its capacity
            for (auto* n = walkBoxes.walkBoxes()->begin(); n; n = n->next) {
                WalkBox* box = n->object;
                if (!box->visible || !box->polygon) continue;
                KuArray<KuPointObject*>* points = box->polygon->points();
                int count = points->count();
                KuColor color = box == selected ? kGreen : kDarkGreen;
                // The modulo joins the last point to the first; a polygon with no points draws
                // nothing.
                for (int i = 0; i < count; i++)
                    drawLine(points->objectAtIndex(i)->point, points->objectAtIndex((i + 1) % count)->point,
                             color);
                // The box's lines are drawn before its handles, so the handles lie on top.
                overlayLines.flush();
                if (KuImage* handle = handleImages[kHandleGreen]) {
                    // One draw for the walkbox's handles: a draw each would cost more than the room.
                    handleSpots.clear();
                    for (KuPointObject* point : *points)
                        handleSpots.push_back(point->point);
                    handle->renderAtPoints(handleSpots.data(), static_cast<int>(handleSpots.size()));
                }
            }
        }
        renderRoomBounds();
        // The last batch is drawn, and gathering stops so the device frame below draws at once.
        overlayLines.flush();
        overlayLines.gathering = false;
        KuMatrixPop();
        KuMatrixPop();

        if (deviceBoundsMode == 1) {
            // A 1280 x 720 frame in screen points around the screen centre, drawn after both
            // matrices are popped.
            KuPoint c{screen.x * 0.5f, screen.y * 0.5f};
            drawRectangle(KuPoint{c.x - 640, c.y - 360}, KuPoint{c.x + 640, c.y + 360}, kCyan);
        }
        KuRenderNode::render();
        renderer->endPass();
    }
    if (eventManager) eventManager->render();
}

void GameScene::renderObjectInfo(Object* object) {
    // infoMode 0 shows nothing, 1 only selected objects, any other value every object.
    if (!object || infoMode == 0 || (infoMode == 1 && !object->selected)) return;
    KuPoint p = object->pos;
    KuPoint h1 = add(p, object->hotspotMin), h2 = add(p, object->hotspotMax);
    KuPoint u = add(p, object->usepos), u2 = add(p, object->usepos2);
    // Neither prop, spot nor trigger: a plain object, its hotspot in red.
    bool plain = !object->prop && !object->spot && !object->trigger;
    if (plain) drawRectangle(h1, h2, kRed);
    if (object->trigger) drawRectangle(h1, h2, kOrange);
    if (object->spot) drawUseCross(u, object->usedir, kGreen);
    if (object != selectedObject) return;

    // Handles of the selected object; none while walkboxes are edited.
    auto handle = [&](int which, KuPoint at) {
        // Each handle first draws the lines gathered so far, so it lies over them.
        if (walkboxEditMode || !handleImages[which]) return;
        overlayLines.flush();
        handleImages[which]->renderAt(at);
    };
    auto corners = [&] {
        handle(kHandleRed, KuPoint{h1.x, h1.y});
        handle(kHandleRed, KuPoint{h2.x, h1.y});
        handle(kHandleRed, KuPoint{h2.x, h2.y});
        handle(kHandleRed, KuPoint{h1.x, h2.y});
    };
    auto depthLine = [&] {
        // The depth line runs across the whole room at the object's zSort height, with a handle 3
        // pixels inside each end.
        float z = static_cast<float>(object->zSort());
        drawLine(KuPoint{0, z}, KuPoint{roomSize.x, z}, kRed);
        handle(kHandleRed, KuPoint{3, z});
        handle(kHandleRed, KuPoint{roomSize.x - 3, z});
    };
    // The kinds are tested in this order, so a prop that is also a spot or trigger gets only the
    // prop's handles.
    if (object->prop) {
        drawUseCross(p, object->usedir, kBlue);
        handle(kHandleBlue, p);
        depthLine();
    } else if (object->spot) {
        handle(kHandleGreen, u);
    } else if (object->trigger) {
        corners();
    } else {
        corners();
        drawUseCross(u, object->usedir, kRed);
        handle(kHandleRed, u);
        if (object->hasUsepos2) {
            drawUseCross(u2, object->usedir2, kMagenta);
            handle(kHandlePurple, u2);
        }
        depthLine();
    }
}

void GameScene::renderRoomBounds() {
    if (!roomBoundsEditMode) return;
    // The bounds rectangle is drawn from its two stored corners, which may be in either order.
    KuPoint a = roomBounds.first, b = roomBounds.second;
    drawLine(KuPoint{a.x, a.y}, KuPoint{b.x, a.y}, kRed);
    drawLine(KuPoint{b.x, a.y}, KuPoint{b.x, b.y}, kRed);
    drawLine(KuPoint{b.x, b.y}, KuPoint{a.x, b.y}, kRed);
    drawLine(KuPoint{a.x, b.y}, KuPoint{a.x, a.y}, kRed);
    if (KuImage* handle = handleImages[kHandleRed]) {
        overlayLines.flush();
        handle->renderAt(KuPoint{a.x, a.y});
        handle->renderAt(KuPoint{a.x, b.y});
        handle->renderAt(KuPoint{b.x, b.y});
        handle->renderAt(KuPoint{b.x, a.y});
    }
}

// >>editing with mouse and keyboard

namespace {

constexpr float kPickRadius = 3;
constexpr int kShifted = 0x2003;  // either Shift key or Caps Lock
constexpr int kCtrl = 0xc0;       // either Control key

float distance(KuPoint a, KuPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

float trunc0(float v) {
    // Adding 0.0f turns a negative zero into plus zero: trunc(-0.4) is -0, and the sum is 0.
    return std::trunc(v) + 0.0f;
}

}  // namespace

void GameScene::clearDragState() {
    walkBoxPointTarget = nullptr;
    for (KuPointObject*& p : sharedPointTargets)
        p = nullptr;
    sharedPointCount = 0;
    pointHandleTarget = nullptr;
    hotspotTarget = false;
    xTarget = yTarget = nullptr;
    zsortTarget = false;
    dragOffset = KuPoint{0, 0};
    pressPoint = KuPoint{0, 0};
    // Dragging flags and targets all reset, together with the grab offset and press point.
    draggingObject = draggingGroup = false;
}

bool GameScene::dragUnderway() const {
    // draggingObject is left out: it is only set together with pointHandleTarget or zsortTarget.
    return walkBoxPointTarget || pointHandleTarget || hotspotTarget || xTarget || yTarget || zsortTarget ||
           draggingGroup;
}

void GameScene::endDrag() {
    if (!dragUnderway()) return;
    // Closes the drag's step whatever its nesting before the targets go.
    history.finish();
    clearDragState();
}

bool GameScene::touchBegan(KuPoint p, int id) {
    // A drag is one step, from press to release.
    history.finish();
    clearDragState();
    // Every extra-selected object's start is kept, for a group move measured from the press.
    for (Object* o : *extraSelection)
        o->dragStartPos = o->pos;
    bool shiftHeld = isKeyDown(SDLK_LSHIFT) || isKeyDown(SDLK_RSHIFT);

    // Space held: the press pans and edits nothing.
    if (isKeyDown(SDLK_SPACE)) {
        panning = true;
        panStart = p;
        panOffset = KuPoint{0, 0};
    } else if (isOpen()) {
        KuPoint d = screenToRoomPos(p);
        auto grab = [&](KuPoint value) { dragOffset = KuPoint{value.x - d.x, value.y - d.y}; };
        if (walkboxEditMode) {
            // With id bit 2, a press on a point deletes it and anywhere else inserts one; with bit
            // 1, a point is dragged.
            if (id & 2) {
                if (KuPointObject* point = findWalkBoxPointAt(nullptr, d, kPickRadius))
                    deletePoint(point);
                else
                    insertPointAt(d, kPickRadius);
            } else if (id & 1) {
                // Shift: up to five points lying within the radius, such as a corner shared by
                // walkboxes, move together. A step for several opens here; a single point gets the
                // one-point step below.
                if (shiftHeld) {
                    KuArray<KuPointObject*>* shared = findAllWalkBoxPointsAt(d, kPickRadius);
                    for (KuPointObject* point : *shared) {
                        if (sharedPointCount == 5) break;
                        sharedPointTargets[sharedPointCount++] = point;
                    }
                    walkBoxPointTarget = sharedPointCount > 0 ? sharedPointTargets[0] : nullptr;
                    if (sharedPointCount > 1) beginPointDrag("Move Walkbox Points");
                } else {
                    // Without Shift only the selected walkbox's points are tried; a miss selects
                    // the walkbox under the press.
                    walkBoxPointTarget = findWalkBoxPointAt(walkBoxes.selectedWalkBox(), d, kPickRadius);
                    if (walkBoxPointTarget)
                        grab(walkBoxPointTarget->point);
                    else
                        walkBoxes.selectWalkBox(findWalkBoxAt(d));
                }
                // Nothing near the selected walkbox, with or without Shift: any visible walkbox's
                // nearest point, dragged alone.
                if (!walkBoxPointTarget) {
                    walkBoxPointTarget = findWalkBoxPointAt(nullptr, d, kPickRadius);
                    if (walkBoxPointTarget) grab(walkBoxPointTarget->point);
                }
                // The Shift case may already have opened its step.
                if (walkBoxPointTarget && !history.isOpen()) beginPointDrag("Move Walkbox Point");
            }
        } else if (roomBoundsEditMode) {
            KuPoint& a = roomBounds.first;
            KuPoint& b = roomBounds.second;
            struct Corner {
                float* x;
                float* y;
            } corners[4] = {{&a.x, &a.y}, {&a.x, &b.y}, {&b.x, &b.y}, {&b.x, &a.y}};
            // The loop does not stop at a match, so the last corner in range is the one moved.
            for (const Corner& c : corners) {
                KuPoint corner{*c.x, *c.y};
                if (distance(d, corner) < kPickRadius) {
                    xTarget = c.x;
                    yTarget = c.y;
                    grab(corner);
                }
            }
            // A step opens only when a corner was hit.
            if (xTarget) {
                history.begin("Move Room Bounds Corner");
                history.noteRoomBounds();
            }
        } else if (Object* o = selectedObject) {
            pressPoint = p;
            // Use positions and hotspot corners are stored relative to the position, so the press
            // is made relative too.
            KuPoint m{d.x - o->pos.x, d.y - o->pos.y};
            auto record = [&](const char* what) {
                history.begin(what);
                history.noteObject(o);
            };
            // The tests run in order: the position handle of a prop, or Shift anywhere, moves the
            // object; then the use positions, the hotspot corners, the hotspot inside, the depth
            // line.
            if ((o->prop && distance(d, o->pos) < kPickRadius) || shiftHeld) {
                // With extra objects selected, they are noted in the same step and move with it.
                draggingGroup = extraSelection->count() > 0;
                record(draggingGroup ? "Move Objects" : "Move Object");
                if (draggingGroup)
                    for (Object* other : *extraSelection)
                        history.noteObject(other);
                // The drag writes straight into the object's position.
                pointHandleTarget = &o->pos;
                grab(o->pos);
                draggingObject = true;
            } else if (distance(m, o->usepos) < kPickRadius) {
                record("Move Use Position");
                pointHandleTarget = &o->usepos;
                grab(o->usepos);
            } else if (o->hasUsepos2 && distance(m, o->usepos2) < kPickRadius) {
                record("Move Second Use Position");
                pointHandleTarget = &o->usepos2;
                grab(o->usepos2);
            } else {
                KuPoint& lo = o->hotspotMin;
                KuPoint& hi = o->hotspotMax;
                struct Corner {
                    float* x;
                    float* y;
                } corners[4] = {{&lo.x, &lo.y}, {&lo.x, &hi.y}, {&hi.x, &lo.y}, {&hi.x, &hi.y}};
                bool found = false;
                for (const Corner& c : corners) {
                    KuPoint corner{*c.x, *c.y};
                    if (distance(m, corner) < kPickRadius) {
                        record("Move Hotspot Corner");
                        xTarget = c.x;
                        yTarget = c.y;
                        dragOffset = KuPoint{corner.x - d.x, corner.y - d.y};
                        found = true;
                        break;
                    }
                }
                // min and max, since the corners may be crossed.
                bool inside = m.x >= std::min(lo.x, hi.x) && m.x <= std::max(lo.x, hi.x) &&
                              m.y >= std::min(lo.y, hi.y) && m.y <= std::max(lo.y, hi.y);
                if (!found && inside) {
                    record("Move Hotspot");
                    hotspotTarget = true;
                    grab(KuPoint{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f});
                } else if (!found && std::fabs(d.y - static_cast<float>(o->zSort())) < kPickRadius) {
                    record("Change Depth");
                    zsortTarget = true;
                    draggingObject = true;
                }
            }
        }
    }
    KuBaseScene::touchBegan(p, id);
    return true;
}

bool GameScene::touchMoved(KuPoint p, int id) {
    if (panning) {
        // Only the offset changes while panning; the camera moves on release.
        panOffset = KuPoint{trunc0(p.x - panStart.x), trunc0(p.y - panStart.y)};
        KuBaseScene::touchMoved(p, id);
        return true;
    }
    KuPoint r = screenToRoomPos(p);
    // The grabbed thing keeps its distance from the cursor. Example: a press at (100,50) on a
    // point at (102,49) gives offset (2,-1); the cursor at (110,60) puts the point at (112,59).
    KuPoint target{r.x + dragOffset.x, r.y + dragOffset.y};
    if (walkBoxPointTarget) {
        if (walkboxEditMode && sharedPointCount > 0) {
            // Shared points all take the same place, so a shared corner stays shared.
            for (int i = 0; i < sharedPointCount; i++)
                sharedPointTargets[i]->point = truncated(target);
        } else {
            walkBoxPointTarget->point = truncated(target);
        }
        if (walkboxEditMode) updateWalkBoxes();
        dirty(true, false);
    }
    if (pointHandleTarget) {
        *pointHandleTarget = truncated(target);
        dirty(true, false);
    }
    if (hotspotTarget && selectedObject) {
        Object* o = selectedObject;
        // The hotspot keeps its size and centres on the target; the halves come from absolute
        // widths, so crossed corners come out ordered. Example: (-20,-10)..(20,30) moved to (5,5)
        // gives (-15,-15)..(25,25).
        float halfW = std::fabs(o->hotspotMax.x - o->hotspotMin.x) * 0.5f;
        float halfH = std::fabs(o->hotspotMax.y - o->hotspotMin.y) * 0.5f;
        o->hotspotMin = truncated(KuPoint{target.x - halfW, target.y - halfH});
        o->hotspotMax = truncated(KuPoint{target.x + halfW, target.y + halfH});
        dirty(true, false);
    }
    if (xTarget || yTarget) {
        if (xTarget) *xTarget = trunc0(target.x);
        if (yTarget) *yTarget = trunc0(target.y);
        dirty(true, false);
    }
    if (zsortTarget && selectedObject) {
        // Depth follows the cursor's room y, as a whole number.
        selectedObject->zSort(wholeNumber(r.y + dragOffset.y));
        dirty(true, false);
    }
    if (draggingGroup) {
        float k = roomScale * zoom;
        // The cursor's screen move since the press, divided by k and truncated, is added to each
        // start position. Example: k = 3 and 10 points right moves every extra object 3 room
        // pixels. The selected object is skipped: its own drag moves it.
        KuPoint moved{trunc0((p.x - pressPoint.x) / k), trunc0((p.y - pressPoint.y) / k)};
        for (Object* o : *extraSelection) {
            if (o == selectedObject) continue;
            o->pos = KuPoint{o->dragStartPos.x + moved.x, o->dragStartPos.y + moved.y};
            updateSortedRenderNode(o);
        }
    }
    // The object's place in the sorted render list follows its new position or depth.
    if (draggingObject && selectedObject) updateSortedRenderNode(selectedObject);
    KuBaseScene::touchMoved(p, id);
    return true;
}

bool GameScene::touchEnded(KuPoint p, int id) {
    if (panning) {
        float k = roomScale * zoom;
        // Committing the pan: the camera moves against the drag by panOffset/k, truncated.
        camera = KuPoint{trunc0(camera.x - panOffset.x / k), trunc0(camera.y - panOffset.y / k)};
        panning = false;
        panOffset = KuPoint{0, 0};
    }
    // The press's step closes on release, moved or not.
    history.finish();
    // pressPoint survives the reset of the drag state.
    KuPoint pressed = pressPoint;
    clearDragState();
    pressPoint = pressed;
    if (walkboxEditMode) updateWalkBoxes();
    KuBaseScene::touchEnded(p, id);
    return true;
}

bool GameScene::touchMotion(KuPoint p, int id) {
    cursorPosition = screenToRoomPos(p);
    KuBaseScene::touchMotion(p, id);
    return true;
}

bool GameScene::touchWheel(KuPoint amount, int) {
    // Only the left Shift key zooms; otherwise the wheel does nothing here.
    if (!isKeyDown(SDLK_LSHIFT)) return true;
    // Shift turns the wheel sideways on most desktops; where it does not, the vertical amount serves.
    float step = amount.x != 0 ? amount.x : amount.y;
    // A tenth of the wheel step is added to the zoom, then clamped to 0.1..5. Example: zoom 1 and
    // a step of 2 give 1.2.
    zoom = step / 10 + zoom;
    if (zoom < 0.1f) zoom = 0.1f;
    if (zoom > 5) zoom = 5;
    return true;
}

bool GameScene::keyPressed(int, int) {
    return true;
}

bool GameScene::keyUp(int key, int) {
    if (key == SDLK_SPACE && app) app->setCursor(1);
    return true;
}

bool GameScene::keyDown(int key, int modifiers) {
    // shifted counts Caps Lock too (see kShifted); shiftHeld is the physical Shift keys only.
    bool shifted = (modifiers & kShifted) != 0;
    bool ctrl = (modifiers & kCtrl) != 0;
    bool shiftHeld = isKeyDown(SDLK_LSHIFT) || isKeyDown(SDLK_RSHIFT);
    bool commandHeld = isKeyDown(SDLK_LGUI) || isKeyDown(SDLK_RGUI);
    Object* o = selectedObject;
    switch (key) {
    case SDLK_SPACE:
        if (app) app->setCursor(2);
        break;
    case SDLK_a:
        Interface::beginEditAnimation(o);
        break;
    case SDLK_c:
        if (o) centerObject(o);
        break;
    case SDLK_e:
        Interface::beginEditObject(o);
        break;
    case SDLK_h:
        // H hides or shows the selected object; Shift+H gives every object one shared state,
        // flipped each time.
        if (!shifted) {
            if (o) o->hidden(!o->hidden());
        } else {
            allHidden = !allHidden;
            for (Object* each : *objects)
                each->hidden(allHidden);
        }
        break;
    case SDLK_l:
        if (shifted) foregroundHidden = !foregroundHidden;
        break;
    case SDLK_n:
        newObject();
        return true;
    case SDLK_o:
        // Shift+O switches between all objects' info and none. Otherwise O leaves walkbox mode, or
        // goes from no info to the selected object's with the list, shows a hidden list, hides
        // info and list in mode 1, and goes from mode 2 to 1.
        if (shiftHeld) {
            infoMode = infoMode == 2 ? 0 : 2;
        } else if (walkboxEditMode) {
            walkboxEditMode = false;
            Interface::showObjectList() = infoMode != 0;
        } else if (infoMode == 0) {
            infoMode = 1;
            Interface::showObjectList() = true;
        } else if (!Interface::showObjectList()) {
            Interface::showObjectList() = true;
        } else if (infoMode == 1) {
            infoMode = 0;
            Interface::showObjectList() = false;
        } else if (infoMode == 2) {
            infoMode = 1;
        }
        break;
    case SDLK_p:
        if (shifted) parallax = !parallax;
        break;
    case SDLK_q:
        // The menu shows Ctrl+Q beside Quit; the Command form stays with the desktop.
        if (ctrl) safeQuit();
        break;
    case SDLK_s:
        if (isKeyDown(SDLK_LGUI) || ctrl) save();
        break;
    case SDLK_w:
        if (!shifted) {
            // The walkboxes are updated before walkbox mode is switched.
            updateWalkBoxes();
            walkboxEditMode = !walkboxEditMode;
        } else if (walkboxEditMode) {
            newWalkBox();
        }
        break;
    case SDLK_z:
        if (commandHeld || ctrl) {
            // Shift, not Caps Lock: with Caps Lock on, Command+Z and Ctrl+Z still undo.
            if (shiftHeld || (modifiers & KMOD_SHIFT))
                redo();
            else
                undo();
        }
        break;
    default:
        break;
    }

    // Keys 1 to 9 set the selected object's state 0 to 8; selecting it again may centre it.
    if (key >= SDLK_1 && key <= SDLK_9 && o) {
        o->state(key - SDLK_1, true);
        selectObject(o, false);
    }
    bool arrow = key == SDLK_RIGHT || key == SDLK_LEFT || key == SDLK_DOWN || key == SDLK_UP;
    // With Shift, arrows move the object one room pixel (down is y - 1); with Ctrl, they turn its
    // use direction.
    if (arrow && o && (shifted || ctrl)) {
        // One step for the key, when it both moves and turns.
        history.begin(!ctrl ? "Move Object" : shifted ? "Move and Turn Object" : "Turn Object");
        history.noteObject(o);
        if (shifted) {
            KuPoint step = key == SDLK_RIGHT  ? KuPoint{1, 0}
                           : key == SDLK_LEFT ? KuPoint{-1, 0}
                           : key == SDLK_DOWN ? KuPoint{0, -1}
                                              : KuPoint{0, 1};
            o->pos = KuPoint{o->pos.x + step.x, o->pos.y + step.y};
        }
        if (ctrl) {
            o->usedir = key == SDLK_RIGHT  ? kObjectDirRight
                        : key == SDLK_LEFT ? kObjectDirLeft
                        : key == SDLK_DOWN ? kObjectDirFront
                                           : kObjectDirBack;
        }
        dirty(true, false);
        history.end();
    }
    return true;
}

// >>undo

bool GameScene::undo() {
    if (!history.undo()) return false;
    clearDragState();  // the snapshots hold no drag target
    return true;
}

bool GameScene::redo() {
    if (!history.redo()) return false;
    clearDragState();
    return true;
}

// With the history off no step opens, and the drag records nothing.
void GameScene::beginPointDrag(const char* what) {
    if (!history.enabled) return;
    history.begin(what);
    // The walkboxes holding a dragged point: shared corners may lie on several.
    for (auto* n = walkBoxes.walkBoxes()->begin(); n; n = n->next) {
        KuArray<KuPointObject*>* points = n->object->polygon->points();
        bool holds = points->indexOfObject(walkBoxPointTarget) >= 0;
        // Every walkbox holding the dragged point or any shared one is noted, so undo restores a
        // shared corner in all of them.
        for (int i = 0; i < sharedPointCount && !holds; i++)
            holds = points->indexOfObject(sharedPointTargets[i]) >= 0;
        if (holds) history.noteWalkBox(n->object);
    }
}

// >>new objects and script code

void GameScene::newObject() {
    if (!isOpen()) return;  // nothing could save it
    endDrag();              // the drag would go on with the new object, now selected
    KuDictionary* dict = KuDictionary::dictionary();
    // Made from an empty dictionary, so every field starts at its default before the lines below
    // set it.
    Object* object = Object::newWithDictionary(dict, sheetName);
    history.begin("New Object");
    // Noted before it joins the object list, so the before snapshot has it in no list and undo
    // removes it.
    history.noteObject(object);
    KuSetRetained(object->name, text("newObject"));
    object->hotspotMin = KuPoint{-20, -20};
    object->hotspotMax = KuPoint{20, 20};
    object->usepos = KuPoint{0, -30};
    object->pos = WalkBoxSet::roomPointAtViewCentre(KuScreenSize(kKuLayoutPoints), roomScale, zoom, camera);
    // Depth starts at the position's height, as a whole number.
    object->zSort(wholeNumber(object->pos.y));
    objects->addObject(object);
    KuRelease(object);
    selectObject(object, false);
    // Info is turned on, so the new object's hotspot is seen.
    if (infoMode == 0) infoMode = 1;
    Interface::beginEditObject(object);
    dirty(true, false);
    history.end();
}

namespace {
const char* const kMarker = "// NEW_OBJECT_HERE";
}

void GameScene::addCodeFor(Object* object) {
    if (!object) return;
    KuString* name = object->name ? object->name : KUSTR_EMPTY;
    KuString* room = KuPathByRemovingPath(KuPathByRemovingExtention(roomPath));
    // The script is named after the room file and found on the resource search list, where
    // setSearchPaths puts the room's script folders first.
    KuString* scriptName = KuString::stringWithFormat("%@.yarrow", room);
    KuString* scriptPath = KuPathForResource(scriptName->c_str(), nullptr);
    if (!scriptPath) {
        Interface::warning(KuString::stringWithFormat("Can't find %@.yarrow.", room));
        return;
    }
    KuString* script = KuLoadFileAsString(scriptPath);
    // A script holding a NUL byte reads short; writing it back would drop the rest.
    struct stat st;
    // The file's size on disk must equal the text read, so a short read stops the addition.
    bool whole = script && stat(scriptPath->c_str(), &st) == 0 && st.st_size == script->length;
    if (!whole) {
        Interface::warning(KuString::stringWithFormat("Can't load %@.yarrow.", room));
        return;
    }
    std::string textNow(script->c_str(), static_cast<size_t>(script->length));
    KuString* existing = KuString::stringWithFormat("%@ =", name);
    if (textNow.find(existing->c_str()) != std::string::npos) {
        Interface::warning(KuString::stringWithFormat("Code for object %@ already exists.", name));
        return;
    }
    if (textNow.find(kMarker) == std::string::npos) {
        Interface::warning(
            KuString::stringWithFormat("Missing replacement tokens while adding code for %@.", name));
        return;
    }
    const char* templateName = "OBJECTNAME.yarrow";
    // The template depends on the kind: prop, trigger, else plain object; spots get no code.
    if (object->prop) {
        templateName = "PROPNAME.yarrow";
    } else if (object->spot) {
        Interface::warning(text("Code is not needed for spots."));
        return;
    } else if (object->trigger) {
        templateName = "TRIGGERNAME.yarrow";
    }
    KuString* templatePath = KuPathForResource(templateName, nullptr);
    KuString* templateText = templatePath ? KuLoadFileAsString(templatePath) : nullptr;
    // A template that cannot be found or read stops quietly, before anything is written.
    if (!templateText) return;

    std::string code(templateText->c_str(), static_cast<size_t>(templateText->length));
    if (object->name) {
        const std::string token = "__OBJECTNAME__", with(name->c_str());
        // The search resumes after the inserted name, so a name holding the token does not repeat
        // the replacement.
        for (size_t at = code.find(token); at != std::string::npos; at = code.find(token, at + with.size()))
            code.replace(at, token.size(), with);
    }
    // Before every marker line; a marker ending the file without a line break counts too, so the
    // code is never dropped for want of one.
    const std::string line = std::string(kMarker) + "\n";
    std::string result;
    size_t from = 0;
    // The code goes before each marker line. Example: "a\n// NEW_OBJECT_HERE\nb" becomes "a\n" +
    // code + "// NEW_OBJECT_HERE\nb".
    for (size_t at = textNow.find(line); at != std::string::npos; at = textNow.find(line, from)) {
        result.append(textNow, from, at - from).append(code).append(line);
        from = at + line.size();
    }
    std::string rest = textNow.substr(from);
    size_t markerLength = strlen(kMarker);
    if (rest.size() >= markerLength && rest.compare(rest.size() - markerLength, markerLength, kMarker) == 0)
        rest.insert(rest.size() - markerLength, code);
    result += rest;

    // A script marked read-only is not written, as with room documents.
    if (isMarkedReadOnly(scriptPath) ||
        !KuSaveStringToFile(scriptPath, KuString::stringWithString(result.c_str()))) {
        Interface::warning(KuString::stringWithFormat("Can't save %@.yarrow.", room));
        return;
    }
    Interface::warning(KuString::stringWithFormat("Code for %@ added!", name));
}

// >>quitting

bool GameScene::isAppQuitOK() {
    // Unsaved changes: the quit waits for the modal's answer and is refused for now.
    if (!dirty()) return true;
    safeQuit();
    return false;
}

void GameScene::safeQuit() {
    if (!dirty()) {
        if (app) app->quitNow();
        return;
    }
    // Asked to quit (by the desktop's session end, too) and not quitting yet: what is unsaved
    // goes to the journal now, should a harder stop follow.
    if (autosaveInterval > 0) autosave();
    Interface::createModal(text("Quit!"), KuString::stringWithFormat("Discard changes to '%@'?", roomPath),
                           text(" Cancel "), text("Discard!"), [](int button) {
                               // Only "Discard!" (button 2) quits, removing the journal first.
                               if (button != 2 || !app) return;
                               if (GameScene* scene = gameScene()) scene->discardAutosave();
                               app->quitNow();
                           });
}

// >>autosave and recovery

void GameScene::autosaveIfDue() {
    // With nothing to autosave the plan is dropped, so the next change plans a fresh interval.
    if (!dirty() || !isOpen() || !roomPath || !(autosaveInterval > 0)) {
        autosaveDueAt_ = -1;
        return;
    }
    double now = Autosave::now();
    // The first frame that needs an autosave plans it an interval later.
    if (autosaveDueAt_ < 0) {
        autosaveDueAt_ = now + autosaveInterval;
        return;
    }
    // Not in the middle of a drag: writing the text tidies the objects (crossed hotspot corners
    // swapped), which would change what the drag holds. It is written once the drag ends.
    if (now < autosaveDueAt_ || dragUnderway()) return;
    autosave();
    // A failed write is tried again an interval later, not every frame.
    autosaveDueAt_ = now + autosaveInterval;
}

bool GameScene::autosave() {
    // From copies: the journal is written while the designer works, and must not tidy away what
    // they are in the middle of (an animation not given frames yet, a spot's use position).
    KuString* document = roomPath ? documentText(false) : nullptr;
    if (!document) return false;
    // The text's hash skips a write when it matches the last journal written and that journal
    // still exists.
    uint64_t hash = Autosave::hash(document->c_str(), static_cast<size_t>(document->length));
    KuString* journal = Autosave::journalPath(roomPath);
    if (autosavedAnything_ && hash == autosavedHash_ && journal && KuDoesFileExistAtPath(journal))
        return true;
    if (!Autosave::write(roomPath, document)) {
        KuWarning("Could not write the autosave journal of '%s' to '%s'.", roomPath->c_str(),
                  journal ? journal->c_str() : "(no library folder)");
        return false;
    }
    autosavedHash_ = hash;
    autosavedAnything_ = true;
    return true;
}

void GameScene::discardAutosave() {
    // Forgets the last write and the plan, and removes the room's journal file.
    autosavedAnything_ = false;
    autosaveDueAt_ = -1;
    if (roomPath) Autosave::remove(roomPath);
}

bool GameScene::offerRecovery(const std::string& notes) {
    if (!isOpen() || !roomPath) return false;
    time_t writtenAt = 0;
    // Asks only when Autosave::newerJournal reports a journal, with its write time for the
    // question.
    if (!Autosave::newerJournal(roomPath, &writtenAt)) return false;
    char stamp[32];
    struct tm local;
    localtime_r(&writtenAt, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The answer may come after another room has opened: it applies to the room asked about only.
    KuString* room = roomPath;
    KuRetain(room);
    // The path asked about is kept alive by the callback's copies and released by the deleter, as
    // in GameApp::dropFile.
    std::shared_ptr<KuString> asked(room, [](KuString* s) { KuRelease(s); });
    Interface::createModal(text("Recover?"),
                           KuString::stringWithFormat("Recover unsaved changes to '%@' from %s?%s%s",
                                                      roomPath, stamp, notes.empty() ? "" : "\n\n",
                                                      notes.c_str()),
                           text("Recover"), text("Discard"), [asked](int button) {
                               GameScene* scene = gameScene();
                               bool same = scene && scene->roomPath && KuStreq(scene->roomPath, asked.get());
                               // Discard for a room no longer open removes that room's journal;
                               // Recover does nothing unless the same room is still open.
                               if (button == 2) {
                                   if (same)
                                       scene->discardAutosave();
                                   else
                                       Autosave::remove(asked.get());
                               } else if (button == 1 && same) {
                                   // Read again: the journal may have changed since the question.
                                   if (KuString* journal = Autosave::newerJournal(asked.get(), nullptr))
                                       scene->recoverDocument(journal);
                               }
                           });
    return true;
}

bool GameScene::recoverDocument(KuString* journalText) {
    KuObject* root =
        journalText ? quickParseKuJsonWithSymbolDict(journalText, roomSymbolDictionary(), false) : nullptr;
    // The same checks as opening: a dictionary, with no list of the wrong kind.
    if (!isDictionary(root) || unreadableList(static_cast<KuDictionary*>(root))) {
        Interface::warning(KuString::stringWithFormat(
            "The autosaved changes to '%@' could not be read; the room is shown as it was saved.", roomPath));
        return false;
    }
    // The windows may show objects of the document being replaced.
    Interface::beginEditObject(nullptr);
    Interface::beginEditAnimation(nullptr);
    selectObject(nullptr, false);
    // The recovered text is not the saved one: nothing undoes back to a clean room.
    history.clear(false);
    KuSetRetained(roomDictionary, static_cast<KuDictionary*>(root));
    gatheringWarnings_ = true;
    gatheredWarnings_.clear();
    // The room is built again from the journal's text, as at opening, and marked unsaved, since it
    // differs from the file.
    createRoom();
    if (background) {
        createObjects();
        createWalkBoxes();
        dirty(true, true);
    }
    std::string notes = takeGatheredWarnings();
    if (!notes.empty()) Interface::warning(text(notes.c_str()));
    // False when the text could not be read, or when the room cannot be shown.
    return background != nullptr;  // else reported; the room cannot be shown
}

double GameScene::secondsUntilAutosave() const {
    if (!dirty() || !isOpen() || !roomPath || !(autosaveInterval > 0)) return kKuIdleForever;
    // Not yet planned: the next update plans it.
    return autosaveDueAt_ < 0 ? 0 : std::max(0.0, autosaveDueAt_ - Autosave::now());
}

double GameScene::idleSeconds() {
    double wait = KuBaseScene::idleSeconds();
    // The scene may idle only until the soonest object needs an update.
    for (Object* object : *objects)
        wait = std::min(wait, object->idleSeconds());
    return wait;
}
