// Sections: >>frames >>room >>walkboxes >>scripts >>paths >>output >>command
#include "RoomCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "DocumentValues.h"
#include "GameApp.h"
#include "GameScene.h"
#include "Interface.h"
#include "KuAnimation.h"
#include "KuFile.h"
#include "KuGraphics.h"
#include "KuJson.h"
#include "KuLogCapture.h"
#include "KuSpriteSheet.h"
#include "KuTextureManager.h"
#include "Object.h"
#include "RvGraphicsDevice.h"
#include "WalkBox.h"

namespace fs = std::filesystem;

namespace {

const char* const kScriptMarker = "// NEW_OBJECT_HERE";
constexpr size_t kLongestIndexedName = 128;

bool contains(const std::string& text, const std::string& part) {
    return memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

// The file's bytes, all of them; false when it cannot be read.
bool readWholeFile(const char* path, std::string* out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return n == 0;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string str(const KuString* s) {
    return s ? std::string(s->c_str(), static_cast<size_t>(s->length)) : std::string();
}

std::string inQuotes(const std::string& s) {
    return "'" + s + "'";
}

std::string numberText(float v) {
    char text[32];
    snprintf(text, sizeof text, "%g", double(v));
    return text;
}

std::string pointText(KuPoint p) {
    return "(" + numberText(p.x) + "," + numberText(p.y) + ")";
}

// The first and (optional) second frame of a background or layer name: a string, or an array
// whose first two elements are strings.
void framesOf(KuObject* entry, KuString** first, KuString** second) {
    *first = *second = nullptr;
    if (KuString* s = asString(entry)) {
        *first = s;
    } else if (isArray(entry)) {
        auto* array = static_cast<KuArray<KuObject*>*>(entry);
        *first = asString(array->objectAtIndex(0));
        *second = asString(array->objectAtIndex(1));
    }
}

// Where a room takes its pictures from: a device that keeps textures as pixels in memory and
// never uploads them. Pictures are still decoded, since a sheet whose atlas does not decode is as
// missing to the editor as one that is not there. An already running graphics device (a test or a
// benchmark beside the editor) is used as it is.
class PictureDevice {
public:
    PictureDevice() {
        savedProps_ = defaultImageProps;
        // The editor's image defaults: sizes and centres come out as the editor computes them.
        defaultImageProps.linearMinFilter = false;
        defaultImageProps.linearMagFilter = false;
        defaultImageProps.pixelSnap = true;
        if (KuSharedRvDevice()) return;
        RvGraphicsCapabilities caps;
        caps.supportsDiscardLocalStorage = false;  // nothing uploads the pixels, so none may go
        RvGraphicsDevice* device = RvNewGraphicsDevice(&caps);
        KuGraphicsDevice* facade = KuGraphics::SharedObject()->device;
        KuRelease(facade->device);
        facade->device = device;
        installed_ = true;
    }
    ~PictureDevice() {
        KuSpriteSheet::releaseCache();
        if (installed_) {
            // Every texture of the device goes before the device.
            textureManager.releaseAllTextures();
            KuAutoreleasePool::drainCurrentPool();
            KuGraphics::Terminate();
        }
        defaultImageProps = savedProps_;
    }
    PictureDevice(const PictureDevice&) = delete;
    PictureDevice& operator=(const PictureDevice&) = delete;

private:
    bool installed_ = false;
    KuImageProps savedProps_;
};

// >>frames

enum class FrameState { kFound, kNoSheetName, kMissingSheet, kMissingFrame };

struct FrameLookup {
    FrameState state = FrameState::kFound;
    std::string sheet;  // the sheet the reference resolved to
    std::string frame;  // the frame name within it
};

// Frame references resolved by the editor's own lookups (a still picture as the room's background,
// layers and object images resolve it, an animation frame as animated sprites do), remembered for
// as long as the same project folders are searched: most rooms use the same few frames again and
// again.
class FrameResolver {
public:
    // Forgets every sheet and frame: the folders searched have changed.
    void forget() {
        sheets_.clear();
        frames_.clear();
        KuSpriteSheet::releaseCache();
    }

    FrameLookup still(KuString* sheet, KuString* reference) { return lookup(sheet, reference, false); }
    FrameLookup animationFrame(KuString* sheet, KuString* reference) {
        return lookup(sheet, reference, true);
    }

    // The engine's report of why the sheet did not load ("" when it said nothing).
    std::string whySheetFails(const std::string& sheet) const {
        auto it = sheets_.find(sheet);
        return it == sheets_.end() ? std::string() : it->second.why;
    }

private:
    struct SheetState {
        bool loads = false;
        std::string why;
    };
    std::unordered_map<std::string, SheetState> sheets_;
    std::unordered_map<std::string, bool> frames_;  // kind, sheet, NUL, reference -> found
    std::string key_;                               // reused: most lookups are found at once

    const SheetState& sheetState(KuString* name) {
        std::string key = str(name);
        auto it = sheets_.find(key);
        if (it != sheets_.end()) return it->second;
        SheetState state;
        KuLogCapture reports;
        state.loads = KuSpriteSheet::cacheSheetWithName(name) != nullptr;
        if (!state.loads) {
            std::vector<std::string> said = reports.errors();
            if (said.empty()) said = reports.warnings();
            if (!said.empty()) state.why = said.back();
            while (!state.why.empty() && (state.why.back() == '.' || state.why.back() == '\n'))
                state.why.pop_back();
        }
        return sheets_.emplace(std::move(key), std::move(state)).first->second;
    }

    FrameLookup lookup(KuString* sheet, KuString* reference, bool animation) {
        FrameLookup out;
        const char* text = reference->c_str();
        const char* colon = strchr(text, ':');
        // Most references are frames of the room's sheet met before: answered from the key alone.
        if (!colon && sheet) {
            key_.assign(animation ? "a" : "s")
                .append(sheet->c_str(), static_cast<size_t>(sheet->length))
                .append(1, '\0')
                .append(text, static_cast<size_t>(reference->length));
            auto it = frames_.find(key_);
            if (it != frames_.end() && it->second) return out;
        }
        KuString* sheetName = sheet;
        KuString* frameName = reference;
        if (colon) {
            // "sheet:frame"; an animation frame ends at a second colon, a still picture does not.
            sheetName = colon > text
                            ? KuString::stringWithStringAndLength(text, static_cast<int>(colon - text))
                            : KUSTR_EMPTY;
            const char* end = animation ? strchr(colon + 1, ':') : nullptr;
            const char* stop = end ? end : text + reference->length;
            frameName = KuString::stringWithStringAndLength(colon + 1, static_cast<int>(stop - (colon + 1)));
        }
        out.sheet = str(sheetName);
        out.frame = str(frameName);
        if (!sheetName) {
            out.state = FrameState::kNoSheetName;
            return out;
        }
        if (!sheetState(sheetName).loads) {
            out.state = FrameState::kMissingSheet;
            return out;
        }
        key_.assign(animation ? "a" : "s")
            .append(out.sheet)
            .append(1, '\0')
            .append(reference->c_str(), static_cast<size_t>(reference->length));
        auto it = frames_.find(key_);
        if (it == frames_.end()) {
            bool found;
            if (animation) {
                found = KuAnimationFrameImage(reference, sheet, true) != nullptr;
            } else {
                KuImage* image = GameScene::newSheetImage(sheet, reference, true);
                found = image != nullptr;
                KuRelease(image);
            }
            it = frames_.emplace(key_, found).first;
        }
        out.state = it->second ? FrameState::kFound : FrameState::kMissingFrame;
        return out;
    }
};

// >>room

class RoomChecker {
public:
    RoomChecker(const std::string& file, std::vector<RoomFinding>& out, FrameResolver& frames)
        : file_(file), out_(out), frames_(frames) {}

    void check();

private:
    std::string file_;
    std::vector<RoomFinding>& out_;
    FrameResolver& frames_;
    GameScene* scene_ = nullptr;
    std::set<std::string> reportedSheets_;

    void add(const char* code, const std::string& kind, const std::string& name, const std::string& message) {
        out_.push_back(RoomFinding{file_, code, kind, name, message});
    }
    // Reports a reference that does not resolve; false when it does.
    // `what` names the reference ("image frame"), `context` follows the frame's name.
    bool reportFrame(const FrameLookup& found, const std::string& kind, const std::string& name,
                     const std::string& what, const std::string& context = "");
    void checkBackgroundAndLayers();
    void checkObjects();
    void checkObjectFrames(Object* object);
    void checkWalkboxes();
    void checkScript();
};

bool RoomChecker::reportFrame(const FrameLookup& found, const std::string& kind, const std::string& name,
                              const std::string& what, const std::string& context) {
    switch (found.state) {
    case FrameState::kFound:
    case FrameState::kNoSheetName:  // the document has no sheet: reported once, as invalid
        return false;
    case FrameState::kMissingSheet:
        // Once per room: every frame of a missing sheet is missing with it.
        if (reportedSheets_.insert(found.sheet).second) {
            std::string why = frames_.whySheetFails(found.sheet);
            add("missing-sheet", "sheet", found.sheet,
                "sprite sheet " + inQuotes(found.sheet) + " cannot be loaded" +
                    (why.empty() ? "" : " (" + why + ")") + "; first needed by " + kind + " " +
                    inQuotes(name) + " for " + what + " " + inQuotes(found.sheet + ":" + found.frame) +
                    context);
        }
        return true;
    case FrameState::kMissingFrame:
        add("missing-frame", kind, name,
            what + " " + inQuotes(found.frame) + context + " is not in sprite sheet " +
                inQuotes(found.sheet));
        return true;
    }
    return false;
}

void RoomChecker::check() {
    KuLogCapture quiet;  // what the engine reports on the way is said by the findings
    KuString* path = KuString::stringWithString(file_.c_str());
    KuString* text = KuLoadFileAsString(path);
    if (!text) {
        struct stat st;
        bool empty = stat(file_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
        add("invalid-document", "room", "",
            empty ? "not a room document (the file is empty)" : "the file cannot be read");
        return;
    }
    KuJson reader;
    KuObject* root = reader.parseWithSymbolDict(text, roomSymbolDictionary(), false);
    KuString* parseError = reader.parseError();
    if (!isDictionary(root)) {
        add("invalid-document", "room", "",
            parseError ? "not a room document: " + str(parseError)
                       : "not a room document (no dictionary at its top)");
        return;
    }
    if (static_cast<KuDictionary*>(root)->count() == 0) {
        add("invalid-document", "room", "", "not a room document (it holds nothing)");
        return;
    }
    if (parseError) {
        // The editor does not open it (a save would drop what the error swallowed); whatever else
        // would be found in the part that reads would mislead.
        add("invalid-document", "room", "", "the document reads only in part: " + str(parseError));
        return;
    }
    if (const char* list = GameScene::unreadableList(static_cast<KuDictionary*>(root))) {
        add("invalid-document", "room", "",
            std::string("\"") + list + "\" is not a list; the editor does not open the document");
        return;
    }

    // Opened as the editor opens it, without its window, preferences or dialogs.
    scene_ = new GameScene();
    gameScene(scene_);
    KuSetRetained(scene_->roomPath, path);
    KuSetRetained(scene_->roomDictionary, static_cast<KuDictionary*>(root));
    // A missing sheet or background ends the editor through an engine error; here they are
    // findings, and the rest of the room is still built and checked.
    scene_->createRoom();
    scene_->createObjects();
    scene_->createWalkBoxes();
    checkBackgroundAndLayers();
    checkObjects();
    checkWalkboxes();
    checkScript();

    scene_->closeScene();
    KuRelease(scene_);
    scene_ = nullptr;
    Interface::reset();  // the warnings the building steps queued for the window
}

void RoomChecker::checkBackgroundAndLayers() {
    KuDictionary* room = scene_->roomDictionary;
    if (!scene_->sheetName)
        add("invalid-document", "room", "", "the document names no sprite sheet (\"sheet\")");
    KuString *first, *second;
    framesOf(room->objectForKey(KUSTR_background), &first, &second);
    if (!first) {
        add("invalid-document", "room", "", "the document names no background frame (\"background\")");
    } else {
        reportFrame(frames_.still(scene_->sheetName, first), "background", str(first), "background frame");
        if (second)
            reportFrame(frames_.still(scene_->sheetName, second), "background", str(first),
                        "second background frame");
    }

    KuArray<KuObject*>* layers = room->arrayForKey("layers");
    if (!layers) return;
    for (KuObject* entry : *layers) {
        if (!isDictionary(entry)) continue;
        auto* layer = static_cast<KuDictionary*>(entry);
        framesOf(layer->objectForKey(KUSTR_name), &first, &second);
        int zsort = layer->intForKey(KUSTR_zsort, 0);
        if (!first || zsort == 0 || zsort < -5 || zsort > 5) continue;  // never shown by the editor
        reportFrame(frames_.still(scene_->sheetName, first), "layer", str(first), "layer frame");
        if (second)
            reportFrame(frames_.still(scene_->sheetName, second), "layer", str(first), "second layer frame");
    }
}

void RoomChecker::checkObjectFrames(Object* object) {
    const std::string name = str(object->name);
    KuDictionary* d = object->dictionary;
    bool reported = false;
    std::set<std::string> seen;  // a frame used twice by one object is one finding
    auto frame = [&](const FrameLookup& found, const std::string& what, const std::string& context) {
        if (found.state != FrameState::kMissingFrame || seen.insert(found.sheet + ":" + found.frame).second)
            reported = reportFrame(found, "object", name, what, context) || reported;
    };
    KuString* image = d->stringForKey(KUSTR_image);
    if (image) frame(frames_.still(object->sheetName, image), "image frame", "");

    KuObject* animations = d->objectForKey(KUSTR_animations);
    auto* list = isArray(animations) ? static_cast<KuArray<KuObject*>*>(animations) : nullptr;
    const int count = list ? list->count() : 0;
    for (int index = 1; index <= count; index++) {
        KuObject* entry = list->objectAtIndex(index - 1);
        if (!isDictionary(entry)) continue;
        auto* animation = static_cast<KuDictionary*>(entry);
        KuString* sheet =
            object->sheetName ? object->sheetName : asString(animation->objectForKey(KUSTR_sheet));
        if (!sheet) continue;
        auto called = [&]() {
            KuString* animationName = asString(animation->objectForKey(KUSTR_name));
            return "animation " +
                   (animationName ? inQuotes(str(animationName)) : "#" + std::to_string(index));
        };
        auto checkFrames = [&](KuDictionary* part) {
            KuArray<KuObject*>* names = part->arrayForKey("frames");
            if (!names) {
                add("missing-frame", "object", name, called() + " has no list of frames (\"frames\")");
                reported = true;
                return;
            }
            int position = 0;
            for (KuObject* element : *names) {
                position++;
                KuString* reference = asString(element);
                if (!reference) {
                    add("missing-frame", "object", name,
                        "frame " + std::to_string(position) + " of " + called() + " is not a frame name");
                    reported = true;
                    continue;
                }
                if (KuStreq(reference, "null")) continue;  // a pause, not a picture
                FrameLookup found = frames_.animationFrame(sheet, reference);
                if (found.state != FrameState::kFound) frame(found, "frame", " of " + called());
            }
        };
        // An animation is its own single layer unless it lists layers.
        KuObject* layers = animation->objectForKey(KUSTR_layers);
        if (isArray(layers)) {
            for (KuObject* layer : *static_cast<KuArray<KuObject*>*>(layers))
                if (isDictionary(layer)) checkFrames(static_cast<KuDictionary*>(layer));
        } else {
            checkFrames(animation);
        }
    }
    // Whatever else kept the editor from building the picture must not pass unnoticed.
    if ((image || list) && !object->image && !reported && scene_->sheetName)
        add("missing-frame", "object", name, "the object's picture cannot be built from its animations");
}

void RoomChecker::checkObjects() {
    KuDictionary* room = scene_->roomDictionary;
    if (KuArray<KuObject*>* entries = room->arrayForKey("objects")) {
        int index = 0;
        for (KuObject* entry : *entries) {
            index++;
            if (nameOf(entry)) continue;
            add("unnamed-object", "object", "#" + std::to_string(index),
                "entry " + std::to_string(index) +
                    " of \"objects\" has no name: the editor does not show it and saves it back unchanged");
        }
    }

    // Repeated names: the editor keeps every entry after the first aside, uneditable.
    std::vector<std::string> order;
    std::map<std::string, int> repeats;
    for (const GameScene::KeptEntry& kept : scene_->keptObjectEntries) {
        KuString* repeated = nameOf(kept.entry);
        if (!repeated) continue;  // no object at all: reported above
        std::string name = str(repeated);
        if (repeats[name]++ == 0) order.push_back(name);
    }
    for (const std::string& name : order)
        add("duplicate-name", "object", name,
            std::to_string(repeats[name] + 1) + " objects are named " + inQuotes(name) +
                "; only the first can be edited");

    // Bounds are known once the background is: they default to it.
    KuRect bounds = scene_->roomBounds;
    const float minX = std::min(bounds.first.x, bounds.second.x),
                maxX = std::max(bounds.first.x, bounds.second.x);
    const float minY = std::min(bounds.first.y, bounds.second.y),
                maxY = std::max(bounds.first.y, bounds.second.y);
    for (Object* object : *scene_->objects) {
        checkObjectFrames(object);
        KuPoint p = object->pos;
        if (scene_->background && (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY))
            add("outside-bounds", "object", str(object->name),
                "position " + pointText(p) + " is outside the room bounds " + pointText(KuPoint{minX, minY}) +
                    "-" + pointText(KuPoint{maxX, maxY}));
    }
}

// >>walkboxes

// The parts of a polygon text that do not read as a point: the editor puts (0, 0) in their place.
std::vector<std::string> unreadablePolygonParts(KuString* text) {
    std::vector<std::string> bad;
    if (!text || text->length == 0) return bad;
    for (KuString* part : *text->arraySeparatedByCharacter(';')) {
        KuPoint p = part->pointValue(KuPoint{NAN, NAN});
        if (std::isnan(p.x)) bad.push_back(str(part));
    }
    return bad;
}

void RoomChecker::checkWalkboxes() {
    int index = 0;
    for (auto* n = scene_->walkBoxes.walkBoxes()->begin(); n; n = n->next) {
        index++;
        WalkBox* box = n->object;
        KuString* boxName = box->name();
        const std::string name = boxName ? str(boxName) : "#" + std::to_string(index);
        KuObject* entry = box->dictionary ? box->dictionary->objectForKey(KUSTR_polygon) : nullptr;
        std::vector<std::string> bad = unreadablePolygonParts(asString(entry));
        if (box->unreadable || !bad.empty()) {
            std::string why =
                !asString(entry) ? "the polygon is not a text"
                : bad.empty()
                    ? "the polygon does not read as points"
                    : "the polygon part " + inQuotes(bad.front()) + " is not a point" +
                          (bad.size() > 1 ? " (and " + std::to_string(bad.size() - 1) + " more)" : "");
            add("unreadable-walkbox", "walkbox", name,
                why + (box->unreadable ? "; the editor does not show it" : "; the editor reads it as (0,0)"));
            continue;
        }
        KuPolygonObject* polygon = box->polygon;
        if (polygon->count() < 3) {
            add("walkbox-too-few-points", "walkbox", name,
                polygon->count() == 0 ? std::string("it has no points")
                                      : "it has " + std::to_string(polygon->count()) +
                                            " point(s); a walkbox needs at least three");
            continue;
        }
        std::vector<std::pair<int, int>> crossings = RoomCheck::crossingEdges(polygon);
        if (!crossings.empty()) {
            const int count = polygon->count();
            auto edge = [&](int i) {
                return pointText(polygon->pointAtIndex(i)) + "-" +
                       pointText(polygon->pointAtIndex((i + 1) % count));
            };
            add("walkbox-crossing", "walkbox", name,
                "its edge " + edge(crossings[0].first) + " meets its edge " + edge(crossings[0].second) +
                    (crossings.size() > 1 ? " (" + std::to_string(crossings.size()) + " crossings in all)"
                                          : ""));
        }
    }
}

// >>scripts

void RoomChecker::checkScript() {
    KuString* room = KuPathByRemovingPath(KuPathByRemovingExtention(scene_->roomPath));
    const std::string scriptName = str(room) + ".yarrow";
    KuString* scriptPath = KuPathForResource(scriptName.c_str(), nullptr);
    if (!scriptPath) {
        add("missing-script", "script", scriptName,
            "the room script " + inQuotes(scriptName) + " is not in the project's script folders");
        return;
    }
    const std::string shown = fs::path(str(scriptPath)).lexically_normal().string();
    std::string text;
    // A script holding a NUL byte reads short in the editor, which refuses it as unloadable.
    if (!readWholeFile(scriptPath->c_str(), &text) || text.find('\0') != std::string::npos) {
        add("unreadable-script", "script", scriptName,
            "the room script " + inQuotes(shown) + " cannot be read");
        return;
    }
    if (!contains(text, kScriptMarker))
        add("missing-marker", "script", scriptName,
            "the room script " + inQuotes(shown) + " has no \"" + kScriptMarker + "\" line for new code");

    // The editor's test for existing code is the text "<name> =" anywhere in the script. Every
    // such text ends in " =", so each name without blanks is looked for among the endings of the
    // non-blank text before those places; other names are searched for in the whole text.
    std::vector<Object*> needCode;
    std::unordered_map<std::string_view, bool> found;       // name -> has code; names without blanks
    std::vector<bool> lengths(kLongestIndexedName, false);  // of those names: only such endings can match
    std::unordered_set<std::string> names;
    for (Object* object : *scene_->objects) {
        const std::string name = str(object->name);
        names.insert(name);
        if (object->spot) continue;  // spots need no code
        needCode.push_back(object);
        if (!name.empty() && name.size() < kLongestIndexedName &&
            std::none_of(name.begin(), name.end(), isBlank)) {
            found.emplace(std::string_view(object->name->c_str(), name.size()), false);
            lengths[name.size()] = true;
        }
    }
    const std::string_view all(text);
    for (size_t equals = text.find('='); equals != std::string::npos; equals = text.find('=', equals + 1)) {
        if (equals == 0 || text[equals - 1] != ' ') continue;
        const size_t at = equals - 1;
        for (size_t length = 1; length < kLongestIndexedName && length <= at && !isBlank(text[at - length]);
             length++) {
            if (!lengths[length]) continue;
            auto it = found.find(all.substr(at - length, length));
            if (it != found.end()) it->second = true;
        }
    }
    for (Object* object : needCode) {
        const std::string name = str(object->name);
        auto it = found.find(std::string_view(object->name ? object->name->c_str() : "", name.size()));
        bool hasCode = it != found.end() ? it->second : contains(text, name + " =");
        if (hasCode) continue;
        const char* kind = object->prop ? "prop" : object->trigger ? "trigger" : "object";
        add("missing-code", "object", name,
            std::string("the ") + kind + " has no code in " + inQuotes(shown) + " (no \"" + name + " =\")");
    }

    for (const GameScene::KeptEntry& kept : scene_->keptObjectEntries)
        if (KuString* name = nameOf(kept.entry)) names.insert(str(name));
    const std::string own = str(room);
    for (const ScriptCodeBlock& block : RoomCheck::codeBlocksOf(text)) {
        if (block.name == own || names.count(block.name)) continue;
        add("orphan-code", "object", block.name,
            inQuotes(shown) + " line " + std::to_string(block.line) + " has code for " +
                inQuotes(block.name) + ", which is not an object of this room");
    }
}

// >>paths

bool isHidden(const fs::path& p) {
    std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

// The resource search list, as text: rooms searched alike share loaded sheets.
std::vector<std::string> searchList() {
    std::vector<std::string> out;
    if (KuArray<KuString*>* folders = KuResourcePathArray())
        for (KuString* folder : *folders)
            out.push_back(str(folder));
    return out;
}

// >>output

void appendJSONString(std::string& out, const std::string& s) {
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            p++;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            p++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            p++;
        } else {
            // A well-formed sequence is copied; anything else becomes U+FFFD, byte by byte.
            int length = (c >= 0xC2 && c <= 0xDF)   ? 2
                         : (c >= 0xE0 && c <= 0xEF) ? 3
                         : (c >= 0xF0 && c <= 0xF4) ? 4
                                                    : 0;
            bool good = length > 0 && end - p >= length;
            for (int i = 1; good && i < length; i++)
                good = (p[i] & 0xC0) == 0x80;
            if (good && length == 3) {
                good = !(c == 0xE0 && p[1] < 0xA0) && !(c == 0xED && p[1] > 0x9F);  // overlong, surrogates
            } else if (good && length == 4) {
                good =
                    !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] > 0x8F);  // overlong, beyond U+10FFFF
            }
            if (good) {
                out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
                p += length;
            } else {
                out += "\\ufffd";
                p++;
            }
        }
    }
    out += '"';
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

namespace RoomCheck {

// >>paths

std::vector<std::string> roomsOf(const std::string& path, std::string* error) {
    std::vector<std::string> rooms;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        if (error) *error = "no such file or folder";
        return rooms;
    }
    if (!fs::is_directory(status)) {
        rooms.push_back(path);
        return rooms;
    }
    fs::path folder = fs::path(path) / "Tansy";
    if (!fs::is_directory(folder, ec)) {
        // The Tansy folder itself, or one of its room folders, stands for the rooms in it.
        fs::path given = fs::path(path).lexically_normal();
        if (given.filename().empty()) given = given.parent_path();
        if (given.filename() != "Tansy" && given.parent_path().filename() != "Tansy") {
            if (error) *error = "not a room document, and not a project folder (it has no Tansy folder)";
            return rooms;
        }
        folder = path;
    }
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (isHidden(it->path())) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() == ".tansy" && it->is_regular_file(ec))
            rooms.push_back(it->path().string());
    }
    if (ec) {
        if (error) *error = "cannot be read: " + ec.message();
        rooms.clear();
        return rooms;
    }
    std::sort(rooms.begin(), rooms.end());
    if (rooms.empty() && error) *error = "has no room documents (.tansy) in " + folder.string();
    return rooms;
}

RoomCheckResult checkPaths(const std::vector<std::string>& paths) {
    RoomCheckResult result;
    std::vector<std::string> rooms;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        std::string error;
        std::vector<std::string> found = roomsOf(path, &error);
        if (found.empty()) result.errors.push_back(path + ": " + error);
        for (std::string& room : found) {
            std::error_code ec;
            fs::path same = fs::weakly_canonical(room, ec);
            if (seen.insert(ec ? room : same.string()).second) rooms.push_back(std::move(room));
        }
    }
    if (rooms.empty()) return result;

    KuAutoreleasePool::currentPool();
    PictureDevice pictures;
    FrameResolver frames;
    std::vector<std::string> searched;
    for (const std::string& room : rooms) {
        // The search list the editor has when started on this room, and no other.
        KuClearResourcePaths();
        GameApp::setSearchPaths(KuString::stringWithString(room.c_str()));
        std::vector<std::string> now = searchList();
        if (now != searched) frames.forget();
        searched = std::move(now);
        RoomChecker(room, result.findings, frames).check();
        result.rooms++;
        KuAutoreleasePool::drainCurrentPool();
    }
    frames.forget();
    Object::removeAllMasterObjects();
    KuClearResourcePaths();
    return result;
}

// >>scripts

std::vector<ScriptCodeBlock> codeBlocksOf(const std::string& script) {
    std::vector<ScriptCodeBlock> blocks;
    const size_t n = script.size();
    int depth = 0, line = 1;
    bool lineStart = true;  // only blanks so far on this line
    auto isNameStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto isNameChar = [&](char c) { return isNameStart(c) || (c >= '0' && c <= '9'); };
    // Moves i past blanks, line breaks and comments, counting lines.
    auto skipSpace = [&](size_t& i, int& lines) {
        while (i < n) {
            char c = script[i];
            if (c == '\n') {
                lines++;
                i++;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                i++;
            } else if (c == '/' && i + 1 < n && script[i + 1] == '/') {
                while (i < n && script[i] != '\n')
                    i++;
            } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
                i += 2;
                while (i < n && !(script[i] == '*' && i + 1 < n && script[i + 1] == '/')) {
                    if (script[i] == '\n') lines++;
                    i++;
                }
                i = std::min(n, i + 2);
            } else {
                return;
            }
        }
    };
    // Away from the start of a top-level line only these change anything.
    bool special[256] = {};
    for (unsigned char c : {'\n', '{', '}', '"', '\'', '/'})
        special[c] = true;
    size_t i = 0;
    while (i < n) {
        if (depth > 0 || !lineStart) {
            while (i < n && !special[static_cast<unsigned char>(script[i])])
                i++;
            if (i == n) break;
        }
        char c = script[i];
        if (c == '\n') {
            line++;
            lineStart = true;
            i++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        if (c == '/' && i + 1 < n && (script[i + 1] == '/' || script[i + 1] == '*')) {
            int lines = 0;
            skipSpace(i, lines);
            if (lines > 0) lineStart = true;
            line += lines;
            continue;
        }
        if (c == '"' || c == '\'') {
            // Quoted text ends at its closing quote or at the end of the line.
            i++;
            while (i < n && script[i] != c && script[i] != '\n') {
                if (script[i] == '\\' && i + 1 < n && script[i + 1] != '\n') i++;
                i++;
            }
            if (i < n && script[i] == c) i++;
            lineStart = false;
            continue;
        }
        if (depth == 0 && lineStart && isNameStart(c)) {
            size_t start = i;
            while (i < n && isNameChar(script[i]))
                i++;
            std::string name = script.substr(start, i - start);
            size_t j = i;
            while (j < n && (script[j] == ' ' || script[j] == '\t'))
                j++;
            if (j < n && script[j] == '=' && !(j + 1 < n && script[j + 1] == '=')) {
                j++;
                int lines = 0;
                skipSpace(j, lines);
                if (j < n && script[j] == '{') blocks.push_back(ScriptCodeBlock{name, line});
            }
            lineStart = false;
            continue;
        }
        if (c == '{') depth++;
        if (c == '}' && depth > 0) depth--;
        lineStart = false;
        i++;
    }
    return blocks;
}

// >>walkboxes

std::vector<std::pair<int, int>> crossingEdges(const KuPolygonObject* polygon) {
    std::vector<std::pair<int, int>> out;
    const int n = polygon ? polygon->count() : 0;
    if (n < 4) return out;  // in a triangle every two edges are neighbours
    std::vector<KuPoint> p(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        p[static_cast<size_t>(i)] = polygon->pointAtIndex(i);
    auto at = [&](int i) { return p[static_cast<size_t>(i % n)]; };
    for (int i = 0; i < n; i++)
        for (int j = i + 2; j < n; j++) {
            if (i == 0 && j == n - 1) continue;  // the closing edge and the first are neighbours
            if (KuDoLinesIntersect(at(i), at(i + 1), at(j), at(j + 1), nullptr)) out.emplace_back(i, j);
        }
    return out;
}

// >>output

std::string findingLine(const RoomFinding& f) {
    std::string subject = f.kind;
    if (!f.name.empty()) subject += f.name[0] == '#' ? " " + f.name : " " + inQuotes(f.name);
    return printable(f.file + ": " + f.code + ": " + subject + ": " + f.message);
}

std::string findingsJSON(const std::vector<RoomFinding>& findings) {
    std::string out = "[";
    for (size_t i = 0; i < findings.size(); i++) {
        const RoomFinding& f = findings[i];
        out += i ? ",\n  {" : "\n  {";
        out += "\"file\": ";
        appendJSONString(out, f.file);
        out += ", \"code\": ";
        appendJSONString(out, f.code);
        out += ", \"kind\": ";
        appendJSONString(out, f.kind);
        out += ", \"name\": ";
        if (f.name.empty())
            out += "null";
        else
            appendJSONString(out, f.name);
        out += ", \"message\": ";
        appendJSONString(out, f.message);
        out += "}";
    }
    out += findings.empty() ? "]\n" : "\n]\n";
    return out;
}

// >>command

int runCommand(int argc, char** argv) {
    bool json = false, options = true;
    std::vector<std::string> paths;
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i] ? argv[i] : "";
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "tansy --check: unknown option '%s'\nusage: tansy --check [--json] PATH...\n",
                    arg.c_str());
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        fprintf(stderr,
                "usage: tansy --check [--json] PATH...\n"
                "  PATH: a room document (.tansy) or a project folder (every room under its Tansy folder)\n");
        return 2;
    }

    // The engine prints its own reports of what it meets on standard output; the findings say it
    // better, and standard output is theirs.
    fflush(stdout);
    int savedOut = dup(STDOUT_FILENO);
    int nothing = open("/dev/null", O_WRONLY);
    if (savedOut >= 0 && nothing >= 0) dup2(nothing, STDOUT_FILENO);
    if (nothing >= 0) close(nothing);
    RoomCheckResult result = checkPaths(paths);
    fflush(stdout);
    if (savedOut >= 0) {
        dup2(savedOut, STDOUT_FILENO);
        close(savedOut);
    }

    for (const std::string& error : result.errors)
        fprintf(stderr, "tansy --check: %s\n", printable(error).c_str());
    if (json) {
        fputs(findingsJSON(result.findings).c_str(), stdout);
    } else {
        for (const RoomFinding& finding : result.findings)
            printf("%s\n", findingLine(finding).c_str());
    }
    fflush(stdout);
    fprintf(stderr, "tansy --check: %d room(s) checked, %zu finding(s)%s\n", result.rooms,
            result.findings.size(), result.errors.empty() ? "" : "; some paths could not be checked");
    if (!result.errors.empty()) return 2;
    return result.findings.empty() ? 0 : 1;
}

}  // namespace RoomCheck
