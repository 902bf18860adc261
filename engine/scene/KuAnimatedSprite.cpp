// Animated sprites: building from dictionaries, files and frame lists; playback, layers, triggers,
// drawing and saving.
//
// Sections: >>lifecycle >>building >>animations files >>playing >>layers >>drawing >>appearance
//           >>memory >>saving
#include "KuAnimatedSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KuGraphics.h"
#include "KuJson.h"
#include "KuLog.h"
#include "KuPackfileManager.h"

namespace {
// One callback for every sprite in the program: registerTriggerCallback replaces it, and update
// calls it for any sprite that has a pending trigger.
KuAnimationTriggerCallback triggerCallback = nullptr;

// Frames an animations file may give one tag; more is taken for a broken file rather than read.
constexpr int kMaxFramesPerTag = 10000;

// Gives the object as a string, or null when it is missing or of another kind, so dictionary
// values can be read without a type check at each call.
KuString* stringValue(KuObject* value) {
    return value && value->isString() ? static_cast<KuString*>(value) : nullptr;
}

// True when the name ends in "_loop"; for example "walk_loop" is true and "loop" is false. The
// length test keeps the pointer arithmetic inside the string when the name is shorter than the
// suffix.
bool endsWithLoop(KuString* name) {
    static const char kSuffix[] = "_loop";
    const int n = static_cast<int>(sizeof kSuffix) - 1;
    return name && name->length >= n && strcmp(name->c_str() + name->length - n, kSuffix) == 0;
}
}  // namespace

// >>lifecycle

KuAnimatedSprite::KuAnimatedSprite()
    : KuRenderNode(kKuTypeAnimatedSprite), linearFiltering(defaultImageProps.linearMinFilter),
      animations(KuDictionary::newDictionary()), animationOrder(KuArray<KuAnimation*>::newArray()) {}

// Releases every retained or owned member, including the current animation and any trigger that
// was never reported.
KuAnimatedSprite::~KuAnimatedSprite() {
    KuRelease(pendingTrigger);
    KuRelease(hiddenLayers);
    KuRelease(animations);
    KuRelease(animationOrder);
    KuRelease(singleImage);
    KuRelease(current);
    KuRelease(sheetName);
}

void KuAnimatedSprite::registerTriggerCallback(KuAnimationTriggerCallback callback) {
    triggerCallback = callback;
}

// Retains the new trigger and drops the previous one, so only the latest trigger set before the
// next update is reported.
void KuAnimatedSprite::setPendingTrigger(KuString* trigger) {
    KuSetRetained(pendingTrigger, trigger);
}

// >>building

void KuAnimatedSprite::addAnimation(KuAnimation* animation) {
    // A null animation is ignored. Otherwise the animation and each of its layers point back to
    // this sprite before it is stored.
    if (!animation) return;
    animation->sprite = this;
    for (KuAnimationLayer* layer : *animation->layers)
        layer->sprite = this;
    // An unnamed animation is keyed by KUSTR_EMPTY. The order array gets every animation added,
    // which is what findAnimationNameAt and the appearance setters walk.
    animations->addKeyObject(animation->name ? animation->name : KUSTR_EMPTY, animation);
    animationOrder->addObject(animation);
}

int KuAnimatedSprite::addAnimationsArray(KuArray<KuObject*>* list, KuString* sheet) {
    if (!list || list->kindCode() != kKuTypeArray) return kKuAnimationNotAnArray;
    // The sheet is kept only when given, so an earlier sheet name stays when this is called
    // without one.
    if (sheet) KuSetRetained(sheetName, sheet);
    for (KuObject* element : *list) {
        if (!element || element->kindCode() != kKuTypeDictionary) continue;
        auto* animation = new KuAnimation;
        int result =
            animation->initWithDictionary(static_cast<KuDictionary*>(element), sheet, nullptr, false, this);
        if (result == 0) addAnimation(animation);
        KuRelease(animation);
        // Stops at the first dictionary that fails. Animations added before it stay on the sprite.
        if (result != 0) return kKuAnimationFailed;
    }
    return 0;
}

KuAnimatedSprite* KuAnimatedSprite::newWithAnimationsArray(float fps, KuArray<KuObject*>* list,
                                                           KuString* sheet) {
    auto* sprite = new KuAnimatedSprite;
    sprite->defaultFps = fps;
    // Any failure discards the whole sprite, so callers get either a complete sprite or null.
    if (sprite->addAnimationsArray(list, sheet) != 0) {
        KuRelease(sprite);
        return nullptr;
    }
    return sprite;
}

KuAnimatedSprite* KuAnimatedSprite::newWithAnimationsFile(float fps, KuString* file, KuString* sheet,
                                                          KuString* prefix, bool quiet) {
    auto* sprite = new KuAnimatedSprite;
    sprite->defaultFps = fps;
    if (sprite->addAnimationsFile(file, sheet, prefix, quiet) != 0) {
        KuRelease(sprite);
        return nullptr;
    }
    return sprite;
}

KuAnimatedSprite* KuAnimatedSprite::newWithImages(float fps, KuString* name, KuString* sheet,
                                                  KuArray<KuString*>* frameNames) {
    if (!frameNames) return nullptr;
    auto* images = KuArray<KuImage*>::array();
    for (KuString* reference : *frameNames) {
        // A null reference or a frame image that can't be found makes the whole call return null,
        // before any sprite is made.
        KuImage* image = reference ? KuAnimationFrameImage(reference, sheet, true) : nullptr;
        if (!image) return nullptr;
        images->addObject(image);
    }
    KuAnimatedSprite* sprite = newWithImages(fps, name, images);
    if (!sprite) return nullptr;
    if (sheet) KuSetRetained(sprite->sheetName, sheet);
    // The frames keep the references as given ("sheet:frame" included), so that they can be made
    // again after freeImages.
    KuAnimationLayer* layer = sprite->current->layers->objectAtIndex(0);
    // The layer has one frame per image, in the order of frameNames, so index i pairs each frame
    // with the reference that produced its image.
    for (int i = 0; i < layer->frameCount(); i++)
        KuSetRetained(layer->frames->objectAtIndex(i)->name, frameNames->objectAtIndex(i));
    return sprite;
}

KuAnimatedSprite* KuAnimatedSprite::newWithImages(float fps, KuString* name, KuArray<KuImage*>* images) {
    if (!images) return nullptr;
    auto* sprite = new KuAnimatedSprite;
    sprite->defaultFps = fps;
    auto* animation = new KuAnimation;
    // Falls back to "anim" when no name is given; the header promises the same default.
    KuSetRetained(animation->name, name ? name : KuString::stringWithString("anim"));
    auto* layer = new KuAnimationLayer;
    KuSetRetained(layer->name, KuString::stringWithString("layer"));
    layer->fps = fps;
    for (KuImage* image : *images) {
        auto* frame = new KuAnimationFrame;
        KuSetRetained(frame->image, image);
        // The frame takes the image's own frame name. The string overload replaces it afterwards
        // with the reference as written.
        KuSetRetained(frame->name, image->frameName);
        layer->frames->addObject(frame, true);
    }
    animation->addLayer(layer);
    KuRelease(layer);
    sprite->addAnimation(animation);
    KuRelease(animation);
    // Safe after the release above, because addAnimation retained the animation. Play starts
    // looped without a warning, so the sprite is already running when it is returned.
    sprite->playAnimation(animation->name, true, false);
    return sprite;
}

KuAnimatedSprite* KuAnimatedSprite::newWithImage(KuImage* image) {
    if (!image) return nullptr;
    auto* sprite = new KuAnimatedSprite;
    KuSetRetained(sprite->singleImage, image);
    return sprite;
}

// >>animations files

int KuAnimatedSprite::addAnimationsFile(KuString* file, KuString* sheet, KuString* prefix, bool quiet) {
    // A null file name skips the lookup and reports the same error as a missing file.
    KuData* data = file ? KuPackfileManager::dataFromFilename(file) : nullptr;
    if (!data) {
        KuError("Animations file %@ can't be found.", file);
        return kKuAnimationFailed;
    }
    KuObject* root = quickParseKuJson(data, nullptr);
    if (!root) {
        KuError("Animations file %@ is not valid.", file);
        return kKuAnimationFailed;
    }
    return addAnimationsFromObject(root, sheet, prefix, quiet);
}

int KuAnimatedSprite::addAnimationsFromObject(KuObject* root, KuString* sheet, KuString* prefix, bool quiet) {
    if (!root || root->kindCode() != kKuTypeDictionary) return kKuAnimationFailed;
    auto* dict = static_cast<KuDictionary*>(root);
    // An explicit sheet wins over the file's "sheet" key. When neither exists, frames are looked
    // up with a null sheet.
    KuString* useSheet = sheet ? sheet : stringValue(dict->objectForKey(KUSTR_sheet));
    if (useSheet) KuSetRetained(sheetName, useSheet);
    // A "frames" key alone also selects the tag layout; addTaggedAnimations then looks for the
    // tags under "meta".
    if (dict->containsKey("aseanims") || dict->containsKey(KUSTR_frames)) {
        sourceKind = kKuAnimationsFromTags;
        return addTaggedAnimations(dict, useSheet, prefix);
    }
    KuDictionary* layered = dict->dictionaryForKey("aselayeranims");
    if (layered) {
        sourceKind = kKuAnimationsFromLayerTags;
        return addLayerTaggedAnimations(layered, useSheet, prefix);
    }
    KuArray<KuObject*>* list = dict->arrayForKey("animations");
    if (!list) return kKuAnimationFailed;
    sourceKind = kKuAnimationsFromDictionaries;
    for (KuObject* element : *list) {
        if (!element || element->kindCode() != kKuTypeDictionary) continue;
        auto* animation = new KuAnimation;
        int result =
            animation->initWithDictionary(static_cast<KuDictionary*>(element), useSheet, prefix, quiet, this);
        if (result == 0) {
            addAnimation(animation);
            // Only animations from files are counted here; addAnimationsArray leaves
            // animationCount unchanged.
            animationCount++;
        }
        KuRelease(animation);
        if (result != 0) return kKuAnimationFailed;
    }
    return 0;
}

namespace {

// Holds the values readTag extracts from one frame-tag entry: its name, which points into the
// parsed object, and its frame count.
struct Tag {
    KuString* name;
    int frames;
};

// A tag's name and frame count; false (with a warning) for a tag that cannot be read.
bool readTag(KuObject* element, Tag* tag) {
    // Count is inclusive of both ends. For example, from 3 to 6 gives 4 frames, and with both keys
    // missing it gives 0 to 0, so 1 frame.
    if (!element || element->kindCode() != kKuTypeDictionary) return false;
    auto* dict = static_cast<KuDictionary*>(element);
    tag->name = stringValue(dict->objectForKey(KUSTR_name));
    const long long from = dict->intForKey(KUSTR_from, 0), to = dict->intForKey(KUSTR_to, 0);
    const long long count = to - from + 1;
    if (!tag->name) return false;
    if (count > kMaxFramesPerTag) {
        KuWarning("Animation tag %@ spans %lld frames; at most %d are read.", tag->name, count,
                  kMaxFramesPerTag);
        return false;
    }
    // A reversed range, such as from 5 to 4, is read as a tag with no frames instead of being
    // rejected.
    tag->frames = count > 0 ? static_cast<int>(count) : 0;
    return true;
}

// One frame per number 1 ... count of the names "<base>_<n>", looked up quietly: a missing frame
// stays in the layer without an image, holding its time.
KuAnimationLayer* newNumberedLayer(KuString* layerName, KuString* base, int count, KuString* sheet,
                                   bool loop) {
    auto* layer = new KuAnimationLayer;
    KuSetRetained(layer->name, layerName);
    layer->loop = loop;
    for (int n = 1; n <= count; n++) {
        auto* frame = new KuAnimationFrame;
        // Frames are numbered from 1. A base of "hero_run" with a count of 3 gives "hero_run_1",
        // "hero_run_2" and "hero_run_3".
        KuString* reference = KuString::stringWithFormat("%@_%d", base, n);
        KuSetRetained(frame->name, reference);
        KuSetRetained(frame->image, KuAnimationFrameImage(reference, sheet, true));
        layer->frames->addObject(frame, true);
    }
    return layer;
}

}  // namespace

int KuAnimatedSprite::addTaggedAnimations(KuDictionary* root, KuString* sheet, KuString* prefix) {
    // "aseanims" is preferred. Otherwise the tag list is read from "meta" → "frameTags", which is
    // the case reached through the "frames" key.
    KuArray<KuObject*>* tags = root->arrayForKey("aseanims");
    if (!tags) {
        KuDictionary* meta = root->dictionaryForKey(KUSTR_meta);
        tags = meta ? meta->arrayForKey("frameTags") : nullptr;
    }
    if (!tags) return kKuAnimationFailed;
    for (KuObject* element : *tags) {
        Tag tag{};
        // The first unreadable tag ends the load. Animations made from earlier tags have already
        // been added and stay.
        if (!readTag(element, &tag)) return kKuAnimationFailed;
        auto* animation = new KuAnimation;
        KuSetRetained(animation->name, tag.name);
        const bool loop = endsWithLoop(tag.name);
        animation->looping = loop;
        KuString* base = KuString::stringWithFormat("%@_%@", prefix, tag.name);
        // The single layer has no name, which is why showLayer and applyHiddenLayers do nothing
        // for sprites from this layout.
        KuAnimationLayer* layer = newNumberedLayer(nullptr, base, tag.frames, sheet, loop);
        animation->addLayer(layer);
        KuRelease(layer);
        addAnimation(animation);
        KuRelease(animation);
        animationCount++;
    }
    return 0;
}

int KuAnimatedSprite::addLayerTaggedAnimations(KuDictionary* layered, KuString* sheet, KuString* prefix) {
    KuArray<KuObject*>* layerList = layered->arrayForKey("layers");
    KuArray<KuObject*>* tags = layered->arrayForKey("frameTags");
    if (!layerList || !tags) return kKuAnimationFailed;
    for (KuObject* element : *tags) {
        Tag tag{};
        if (!readTag(element, &tag)) return kKuAnimationFailed;
        auto* animation = new KuAnimation;
        KuSetRetained(animation->name, tag.name);
        const bool loop = endsWithLoop(tag.name);
        animation->looping = loop;
        // Each tag gets one layer for every layer entry that carries a "group" key. For example, 2
        // grouped layers and 3 tags give 3 animations of 2 layers each.
        for (KuObject* entry : *layerList) {
            if (!entry || entry->kindCode() != kKuTypeDictionary) continue;
            auto* layerDict = static_cast<KuDictionary*>(entry);
            if (!layerDict->containsKey(KUSTR_group)) continue;
            KuString* layerName = stringValue(layerDict->objectForKey(KUSTR_name));
            if (!layerName) {
                // Releasing the partly built animation before returning keeps it from leaking.
                // Tags finished before this one stay added.
                KuRelease(animation);
                KuError("Animations file layer of group %@ has no name.",
                        layerDict->stringForKey(KUSTR_group));
                return kKuAnimationFailed;
            }
            KuString* base = KuString::stringWithFormat("%@_%@_%@", prefix, layerName, tag.name);
            KuAnimationLayer* layer = newNumberedLayer(layerName, base, tag.frames, sheet, loop);
            animation->addLayer(layer);
            KuRelease(layer);
        }
        addAnimation(animation);
        KuRelease(animation);
        animationCount++;
    }
    return 0;
}

// >>playing

KuAnimation* KuAnimatedSprite::animationNamed(KuString* name) const {
    if (!name) return nullptr;
    KuObject* found = animations->objectForKey(name);
    return found ? static_cast<KuAnimation*>(found) : nullptr;
}

void KuAnimatedSprite::startLayers(KuAnimation* animation, bool loop, bool forceLoop) {
    for (KuAnimationLayer* layer : *animation->layers) {
        // The rate is the first one that is nonzero: the layer's, then the animation's, then the
        // sprite's default. For example, layer 0, animation 12 and default 15 give 12.
        const float rate = layer->fps != 0 ? layer->fps : animation->fps != 0 ? animation->fps : defaultFps;
        layer->start(rate, forceLoop || loop);
    }
}

int KuAnimatedSprite::playAnimation(KuString* name, bool loop, bool warn) {
    if (animations->count() == 0) {
        KuWarning("Animation dict missing for anim %@.", name);
        return -1;
    }
    // The current animation is dropped before the lookup, so a failed play leaves the sprite with
    // no current animation at all.
    KuRelease(current);
    current = nullptr;
    KuAnimation* animation = animationNamed(name);
    if (!animation) {
        if (warn) KuWarning("Animation %@ not found.", name);
        return -1;
    }
    KuRetain(animation);
    current = animation;
    // Remembered hidden layers are applied before the layers start, so a hidden layer never shows
    // a frame of the new animation.
    applyHiddenLayers();
    startLayers(animation, loop, false);
    paused = false;
    return 0;
}

void KuAnimatedSprite::play() {
    // Always restarts looped, whatever loop setting the animation was last played with.
    if (current) startLayers(current, true, true);
    paused = false;
}

// True while any layer of the current animation has not finished. A layer that loops keeps this
// true.
bool KuAnimatedSprite::isPlaying() const {
    if (!current) return false;
    for (KuAnimationLayer* layer : *current->layers)
        if (!layer->finished) return true;
    return false;
}

// A null layer name forces the frame on every layer. Otherwise only layers whose name matches
// exactly are affected.
void KuAnimatedSprite::forceFrame(KuString* layerName, int frame) {
    if (!current) return;
    for (KuAnimationLayer* layer : *current->layers)
        if (!layerName || KuStreq(layer->name, layerName)) layer->forceFrame(frame);
}

void KuAnimatedSprite::stepFrame(int n) {
    if (!current) return;
    for (KuAnimationLayer* layer : *current->layers)
        layer->stepFrame(n);
}

// With a null name the current animation is kept. The sprite ends up paused even when nothing is
// current.
void KuAnimatedSprite::firstFrame(KuString* name, bool warn) {
    if (name) playAnimation(name, false, warn);
    if (current)
        for (KuAnimationLayer* layer : *current->layers)
            layer->forcedFrame = layer->frameCount() > 0 ? 0 : -1;
    paused = true;
}

void KuAnimatedSprite::lastFrame(KuString* name, bool warn) {
    if (name) playAnimation(name, false, warn);
    if (current)
        for (KuAnimationLayer* layer : *current->layers)
            layer->forcedFrame = std::min(layer->frameCount() - 1, 99999);
    paused = true;
}

bool KuAnimatedSprite::hasAnimation(KuString* name) const {
    return animationNamed(name) != nullptr;
}

KuString* KuAnimatedSprite::findAnimationNameAt(int index) const {
    KuAnimation* animation = animationOrder->objectAtIndex(index);
    return animation ? animation->name : nullptr;
}

int KuAnimatedSprite::layerCount() const {
    return current ? current->layers->count() : 0;
}

int KuAnimatedSprite::animationFlags(KuString* name) const {
    // A null name means the current animation. Both paths return 0 when there is no animation.
    KuAnimation* animation = name ? animationNamed(name) : current;
    return animation ? animation->flags : 0;
}

bool KuAnimatedSprite::isAnimationLooping(KuString* name) const {
    KuAnimation* animation = name ? animationNamed(name) : current;
    return animation && animation->looping;
}

// >>layers

void KuAnimatedSprite::showLayer(KuString* name, bool show, bool remember) {
    // Sprites from the tag layout have a single unnamed layer, so layer visibility requests are
    // ignored for them.
    if (sourceKind == kKuAnimationsFromTags) return;
    if (remember) {
        if (!hiddenLayers) hiddenLayers = KuDictionary::newDictionary();
        auto rememberName = [&](KuString* layerName) {
            if (!layerName) return;
            if (show)
                hiddenLayers->removeObjectForKey(layerName);
            else
                hiddenLayers->addKeyInt(layerName, 1);
        };
        // With a null name, every layer name of the current animation is remembered, so "hide all"
        // carries over to later animations with the same layer names.
        if (name)
            rememberName(name);
        else if (current)
            for (KuAnimationLayer* layer : *current->layers)
                rememberName(layer->name);
    }
    if (!current) return;
    for (KuAnimationLayer* layer : *current->layers)
        if (!name || KuStreq(layer->name, name)) layer->hidden = !show;
}

// A layer changes when it shares any bit with the mask. Nothing is remembered for later
// animations.
void KuAnimatedSprite::showLayer(int flagMask, bool show) {
    if (!current) return;
    for (KuAnimationLayer* layer : *current->layers)
        if (layer->flags & flagMask) layer->hidden = !show;
}

void KuAnimatedSprite::applyHiddenLayers() {
    if (sourceKind == kKuAnimationsFromTags || !hiddenLayers || !current) return;
    // Layers that are not listed are made visible again, so the list fully decides visibility each
    // time an animation starts.
    for (KuAnimationLayer* layer : *current->layers)
        layer->hidden = layer->name && hiddenLayers->containsKey(layer->name);
}

// >>drawing

void KuAnimatedSprite::update(float dt) {
    if (pendingTrigger) {
        // Taken off first: the callback may set a new trigger or release the sprite's owner.
        KuString* trigger = pendingTrigger;
        // Cleared before the callback, so a trigger that the callback sets is kept for the next
        // update instead of being wiped.
        pendingTrigger = nullptr;
        if (triggerCallback) triggerCallback(referenceObject, trigger);
        KuRelease(trigger);
    }
    // Triggers are still reported while the sprite is paused, because that step runs before this
    // check.
    if (paused || !current) return;
    for (KuAnimationLayer* layer : *current->layers)
        layer->update(dt);
}

double KuAnimatedSprite::idleSeconds() const {
    // A pending trigger needs the next update at once, so no idle time is allowed.
    if (pendingTrigger) return 0;
    if (paused || !current || _hidden) return kKuIdleForever;
    double wait = kKuIdleForever;
    for (KuAnimationLayer* layer : *current->layers) {
        const int count = layer->frameCount();
        // Skipped layers never change what is shown on their own: finished, hidden, forced, or
        // with fewer than two frames.
        if (layer->finished || layer->hidden || layer->forcedFrame != -1 || count < 2) continue;
        // A duration that is zero, negative or NaN gives no frame time to wait for, so the sprite
        // asks to be updated right away.
        if (!(layer->duration > 0)) return 0;
        const double perFrame = static_cast<double>(layer->duration) / count;
        const int shown = layer->currentFrameIndex();
        double next;
        // For example, a duration of 1.0 over 4 frames is 0.25 per frame; with frame 1 shown and
        // 0.3 elapsed, the next frame is due in 2 × 0.25 − 0.3 = 0.2.
        if (shown + 1 < count)
            next = (shown + 1) * perFrame - layer->elapsed;
        else if (layer->looping)
            next = static_cast<double>(layer->duration) - layer->elapsed;  // back to the first frame
        else
            continue;  // stays on its last frame
        wait = std::min(wait, std::max(0.0, next));
    }
    return wait;
}

void KuAnimatedSprite::render() {
    renderAt(_position);
}

void KuAnimatedSprite::renderAt(KuPoint p) {
    if (_hidden) return;
    // The push is paired with the pop at the end. Children draw inside this transform, so they
    // follow the sprite's position, scale and rotation.
    KuMatrixPush();
    auto placed = [this](KuPoint at) {
        KuMatrixApply(KuMatrixTranslation(at.x, at.y));
        // The transform is applied as translate, then scale, then rotate. The scale and rotation
        // steps are skipped at their identity values.
        if (_xScale != 1 || _yScale != 1) KuMatrixApply(KuMatrixScale(_xScale, _yScale));
        if (_rotation != 0) KuMatrixApply(KuMatrixRotation(_rotation));
    };
    if (singleImage) {
        placed(p);
        KuGraphicsRenderer* renderer = KuGraphics::SharedObject()->renderer;
        // Clipping needs both a width and a height other than -1, and a renderer to set the
        // scissor on.
        const bool clipped = clipW != -1 && clipH != -1 && renderer;
        if (clipped) {
            KuViewportRect rect;
            // Values are clamped to ±1e9 before the int conversion so they stay in int range.
            // Width and height are also held at 0 or more.
            rect.x = static_cast<int>(std::fmax(std::fmin(clipX, 1e9f), -1e9f));
            rect.y = static_cast<int>(std::fmax(std::fmin(clipY, 1e9f), -1e9f));
            rect.width = static_cast<int>(std::fmax(std::fmin(clipW, 1e9f), 0.0f));
            rect.height = static_cast<int>(std::fmax(std::fmin(clipH, 1e9f), 0.0f));
            renderer->setScissor(true, rect);
        }
        singleImage->render();
        if (clipped) renderer->setScissor(false);
    } else if (current) {
        // The current animation's offset shifts where its layers are drawn.
        placed(KuPoint{p.x + current->offset.x, p.y + current->offset.y});
        for (KuAnimationLayer* layer : *current->layers)
            layer->render();
    }
    renderChildren();
    KuMatrixPop();
}

// >>appearance

namespace {
// Visits the image of each frame in every animation, in the order added, and then the single image
// when one is given. An image shared by several frames is visited once for each frame.
template <typename F>
void eachFrameImage(KuArray<KuAnimation*>* order, KuImage* single, F f) {
    for (KuAnimation* animation : *order)
        for (KuAnimationLayer* layer : *animation->layers)
            for (KuAnimationFrame* frame : *layer->frames)
                if (frame->image) f(frame->image);
    if (single) f(single);
}
}  // namespace

void KuAnimatedSprite::color(KuColor c) {
    tint = c;
    _color = c;
    // Both tint, which color() returns, and the node's _color are updated before each image is
    // recolored.
    eachFrameImage(animationOrder, singleImage, [c](KuImage* image) { image->color(c); });
}

void KuAnimatedSprite::alpha(float a) {
    tint.alpha = a;
    _color.alpha = a;
    eachFrameImage(animationOrder, singleImage, [a](KuImage* image) { image->alpha(a); });
}

void KuAnimatedSprite::filterLinear(bool on) {
    linearFiltering = on;
    // Frames of one sheet share its atlas: one setting serves every frame cut from it.
    KuTexture2D* done = nullptr;
    eachFrameImage(animationOrder, nullptr, [on, &done](KuImage* image) {
        // Only the last texture handled is remembered, so frames from one atlas are set once only
        // while they come in a row.
        if (image->texture && image->texture == done && !image->renders) return;
        done = image->texture;
        image->filterLinear(on);
    });
}

void KuAnimatedSprite::shaderProgram(KuShader* program) {
    shader = program;
    eachFrameImage(animationOrder, nullptr, [program](KuImage* image) { image->shaderProgram(program); });
}

// >>memory

void KuAnimatedSprite::freeImages() {
    // Frames without a name are left alone, since the name is what reloadImage works from together
    // with sheetName.
    for (KuAnimation* animation : *animationOrder)
        for (KuAnimationLayer* layer : *animation->layers)
            for (KuAnimationFrame* frame : *layer->frames)
                if (frame->name) frame->freeImage();
    imagesFreed = true;
}

void KuAnimatedSprite::reloadImages() {
    // Does nothing unless freeImages ran since the last reload.
    if (!imagesFreed) return;
    for (KuAnimation* animation : *animationOrder)
        for (KuAnimationLayer* layer : *animation->layers)
            for (KuAnimationFrame* frame : *layer->frames)
                if (frame->reloadImage(sheetName)) {
                    // A reloaded image gets the sprite's filtering again, and its shader when one
                    // is set.
                    frame->image->filterLinear(linearFiltering);
                    if (shader) frame->image->shaderProgram(shader);
                }
    imagesFreed = false;
}

// >>saving

KuDictionary* KuAnimatedSprite::saveAsDict() const {
    KuDictionary* dict = KuDictionary::dictionary();
    auto* written = KuArray<KuObject*>::array();
    // Animations are written in the dictionary's value order, not the order they were added. Each
    // is an entry of the "animations" array.
    for (int i = 0; i < animations->count(); i++)
        written->addObject(static_cast<KuAnimation*>(animations->valueAtIndex(i))->saveAsDict());
    dict->addKeyObject(KUSTR_animations, written);
    if (sheetName) dict->addKeyString(KUSTR_sheet, sheetName);
    return dict;
}
