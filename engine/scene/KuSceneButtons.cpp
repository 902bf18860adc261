// The scene's buttons: the list in front-to-back order, the default touch entry points that route
// touches to them, hover, tab focus and the list operations. A hook may change the list or remove
// the very button it was called on, so every button is held while its hooks run.
//
// Sections: >>state >>touches >>list >>by id >>tab focus
#include <climits>

#include "KuBaseScene.h"
#include "KuButton.h"

// >>state

namespace {

// Keeps a button alive across hooks that may release the scene's references to it.
class HeldButton {
public:
    // Retains the button on construction and releases it on destruction. A hook that drops the
    // list's or the scene's reference therefore cannot free the button before the calling method
    // returns. Copying is deleted so each retain is paired with a single release.
    explicit HeldButton(KuButton* b) : button(b) { KuRetain(button); }
    ~HeldButton() { KuRelease(button); }
    HeldButton(const HeldButton&) = delete;
    HeldButton& operator=(const HeldButton&) = delete;
    KuButton* operator->() const { return button; }
    KuButton* get() const { return button; }

private:
    KuButton* button;
};

// Linear search by pointer identity; a null list holds nothing.
bool listHolds(KuList<KuButton*>* list, KuButton* button) {
    if (!list) return false;
    for (KuListIterator<KuButton*> it = list->begin(); it; it = it->next)
        if (it->object == button) return true;
    return false;
}

}  // namespace

// Calls no hooks, and the hover flag is cleared without onButtonHover. All three fields are nulled
// before any release, so none of them still points at a button that a release frees.
void KuBaseScene::dropButtonState() {
    KuButton* hover = hoverButton;
    KuButton* capture = captureButton;
    KuButton* down = downButton;
    hoverButton = captureButton = downButton = nullptr;
    if (hover) hover->hovered = false;
    KuRelease(hover);
    KuRelease(capture);
    KuRelease(down);
    heldTime = 0;
}

// heldTime is an absolute time, and 0 means no held timer. For example, _globalTime 10.5 with
// heldInterval 0.5 gives 11.0, while heldInterval 0 gives 0.
void KuBaseScene::armHeldTime(KuButton* button) {
    heldTime = button->heldInterval != 0 ? static_cast<float>(_globalTime + button->heldInterval) : 0;
}

// The field is cleared before the hook, so a hook that re-enters sees no hover and takes the early
// return. The scene's reference is released only after the hook has run.
void KuBaseScene::releaseHoverButton() {
    KuButton* hover = hoverButton;
    if (!hover) return;
    hoverButton = nullptr;
    hover->hovered = false;
    hover->onButtonHover(false);
    KuRelease(hover);
}

// Tears down in the order hover, capture, down, clearing each field before its hook. onButtonUp
// fires only for a button that is still pressed.
void KuBaseScene::invalidateDownButton() {
    releaseHoverButton();
    if (KuButton* capture = captureButton) {
        captureButton = nullptr;
        capture->onButtonCapture(false);
        KuRelease(capture);
    }
    if (KuButton* down = downButton) {
        downButton = nullptr;
        if (down->pressed) down->onButtonUp();
        KuRelease(down);
    }
    heldTime = 0;
}

// >>touches

bool KuBaseScene::touchBegan(KuPoint p, int) {
    // A new touch never inherits the previous touch's down or capture button.
    invalidateDownButton();
    if (!buttons) return touchDefault;
    KuButton* hit = nullptr;
    // The first hit in list order wins, and the list runs front to back, so overlapping buttons
    // give the touch to the frontmost one.
    for (KuListIterator<KuButton*> it = buttons->begin(); it && !hit; it = it->next)
        if (it->object->checkForHit(p)) hit = it->object;
    if (!hit) return touchDefault;
    // Held because the hooks below may remove the button from the scene.
    HeldButton button(hit);
    KuSetRetained(downButton, hit);
    armHeldTime(hit);
    if (KuButton* previous = captureButton) {
        captureButton = nullptr;
        previous->onButtonCapture(false);
        KuRelease(previous);
    }
    // Hook order: capture on, capture moved to the touch point, sound, then either down or pushed.
    KuSetRetained(captureButton, hit);
    button->onButtonCapture(true);
    button->onButtonCaptureMoved(p);
    button->onPlaySound();
    // With pushOnRelease the push is deferred to touchEnded, and only if the touch still ends on
    // the button.
    if (button->pushOnRelease)
        button->onButtonDown();
    else
        button->onButtonPushed();
    return true;
}

// The capture button sees every move, on or off the button. The down button's pressed state
// follows whether the point is over it: re-entering re-arms the held timer and calls onButtonDown,
// and leaving calls onButtonUp and stops the timer.
bool KuBaseScene::touchMoved(KuPoint p, int) {
    if (captureButton) {
        HeldButton capture(captureButton);
        capture->onButtonCaptureMoved(p);
    }
    if (!downButton) return touchDefault;
    HeldButton down(downButton);
    if (down->checkForHit(p)) {
        if (!down->pressed) {
            armHeldTime(down.get());
            down->onButtonDown();
        }
    } else if (down->pressed) {
        down->onButtonUp();
        heldTime = 0;
    }
    return true;
}

// The scene's reference to the down button is dropped before the push hook, and the local hold
// keeps it alive. pressed is reset directly, without onButtonUp.
bool KuBaseScene::touchEnded(KuPoint p, int) {
    if (KuButton* capture = captureButton) {
        captureButton = nullptr;
        capture->onButtonCapture(false);
        KuRelease(capture);
    }
    if (!downButton) return touchDefault;
    HeldButton down(downButton);
    KuRelease(downButton);
    downButton = nullptr;
    down->pressed = false;
    heldTime = 0;
    if (down->pushOnRelease && down->checkForHit(p)) down->onButtonPushed();
    return true;
}

// Same teardown as the start of a new touch; always reports the touch as not taken.
bool KuBaseScene::touchCanceled(KuPoint, int) {
    invalidateDownButton();
    return false;
}

// Hover tracking while no touch is down. The current hover button keeps the hover while the point
// stays on it, even when a button in front of it also covers that point.
bool KuBaseScene::touchMotion(KuPoint p, int) {
    if (!buttons || buttons->count() == 0) return touchDefault;
    if (hoverButton) {
        if (hoverButton->checkForHit(p)) return true;
        releaseHoverButton();
    }
    KuButton* hit = nullptr;
    for (KuListIterator<KuButton*> it = buttons->begin(); it && !hit; it = it->next)
        if (it->object->checkForHit(p)) hit = it->object;
    if (!hit) return touchDefault;
    // The scene's reference is taken before the hook runs, and the local hold covers the hook
    // removing the button.
    KuSetRetained(hoverButton, hit);
    HeldButton hover(hit);
    hover->hovered = true;
    hover->onButtonHover(true);
    return true;
}

// >>list

KuButton* KuBaseScene::addButton(KuButton* button, bool render) {
    // The button is appended at the back of the list, so it takes hits last. Hover is dropped
    // because the list order changes. With render it also becomes a render child.
    if (!button) return nullptr;
    releaseHoverButton();
    if (!buttons) buttons = new KuList<KuButton*>;
    buttons->addObject(button);
    if (render) addRender(button);
    return button;
}

// Down and capture each hold their own reference, so each is released separately. Unlike
// invalidateDownButton, neither gets its hook (no onButtonUp, no capture-off). Hover is released,
// with its hook, whichever button it was on.
void KuBaseScene::removeButton(KuButton* button) {
    if (!button) return;
    HeldButton held(button);
    releaseHoverButton();
    if (downButton == button) {
        downButton = nullptr;
        heldTime = 0;
        KuRelease(button);
    }
    if (captureButton == button) {
        captureButton = nullptr;
        KuRelease(button);
    }
    if (renders) renders->removeObject(button);
    if (buttons) buttons->removeObject(button);
}

// Down and capture are dropped without hooks. The loop then takes the head of the list each time,
// holding it so that removal from renders and buttons cannot free it between the two calls.
void KuBaseScene::removeAllButtons() {
    releaseHoverButton();
    if (KuButton* down = downButton) {
        downButton = nullptr;
        KuRelease(down);
    }
    if (KuButton* capture = captureButton) {
        captureButton = nullptr;
        KuRelease(capture);
    }
    heldTime = 0;
    if (!buttons) return;
    while (buttons->count() > 0) {
        HeldButton button(buttons->begin()->object);
        if (renders) renders->removeObject(button.get());
        buttons->removeObject(button.get());
    }
}

// Only enabled buttons leave the list; render children, down and capture are untouched.
// removeObjectAtIterator yields the next position, so the loop does not advance after a removal.
void KuBaseScene::removeAllEnabledButtons() {
    releaseHoverButton();
    if (!buttons) return;
    for (KuListIterator<KuButton*> it = buttons->begin(); it;) {
        if (!it->object->isDisabled())
            it = buttons->removeObjectAtIterator(it, true);
        else
            it = it->next;
    }
}

// List front means first to take hits, while render tail means drawn last, on top. The render list
// is reordered only if it already held the button.
void KuBaseScene::moveButtonToFront(KuButton* button) {
    if (!button || !listHolds(buttons, button)) return;
    HeldButton held(button);
    releaseHoverButton();
    buttons->removeObject(button);
    buttons->insertObjectBeforeIterator(button, buttons->begin());
    if (renders && renders->removeObject(button)) renders->addObject(button);
}

// The opposite of moveButtonToFront: last to take hits and first drawn.
void KuBaseScene::moveButtonToBack(KuButton* button) {
    if (!button || !listHolds(buttons, button)) return;
    HeldButton held(button);
    releaseHoverButton();
    buttons->removeObject(button);
    buttons->addObject(button);
    if (renders && renders->removeObject(button))
        renders->insertObjectBeforeIterator(button, renders->begin());
}

// >>by id

KuButton* KuBaseScene::findButtonWithID(int buttonId) {
    // With duplicate ids, the frontmost match is returned.
    if (!buttons) return nullptr;
    for (KuListIterator<KuButton*> it = buttons->begin(); it; it = it->next)
        if (it->object->id == buttonId) return it->object;
    return nullptr;
}

void KuBaseScene::removeButtonWithID(int buttonId) {
    removeButton(findButtonWithID(buttonId));
}

// The range is inclusive, so first 10 and last 12 removes ids 10, 11 and 12. The scan restarts
// from the head after each removal because removeButton changes the list. first greater than last
// removes nothing and returns false.
bool KuBaseScene::removeButtonsWithID(int first, int last) {
    bool removed = false;
    for (;;) {
        KuButton* found = nullptr;
        if (buttons)
            for (KuListIterator<KuButton*> it = buttons->begin(); it && !found; it = it->next)
                if (it->object->id >= first && it->object->id <= last) found = it->object;
        if (!found) return removed;
        removeButton(found);
        removed = true;
    }
}

void KuBaseScene::hideButtonWithID(int buttonId, bool hide) {
    if (KuButton* b = findButtonWithID(buttonId)) b->hidden(hide);
}

// Unlike hideButtonWithID, every button in the inclusive range is affected, not just the first.
void KuBaseScene::hideButtonsWithID(int first, int last, bool hide) {
    if (!buttons) return;
    for (KuListIterator<KuButton*> it = buttons->begin(); it; it = it->next)
        if (it->object->id >= first && it->object->id <= last) it->object->hidden(hide);
}

void KuBaseScene::enableButtonWithID(int buttonId, bool enable) {
    if (KuButton* b = findButtonWithID(buttonId)) b->enabled(enable);
}

void KuBaseScene::enableButtonsWithID(int first, int last, bool enable) {
    if (!buttons) return;
    for (KuListIterator<KuButton*> it = buttons->begin(); it; it = it->next)
        if (it->object->id >= first && it->object->id <= last) it->object->enabled(enable);
}

void KuBaseScene::disableAllButtons() {
    if (!buttons) return;
    for (KuListIterator<KuButton*> it = buttons->begin(); it; it = it->next)
        it->object->disabled(true);
}

void KuBaseScene::enableAllButtons() {
    if (!buttons) return;
    for (KuListIterator<KuButton*> it = buttons->begin(); it; it = it->next)
        it->object->disabled(false);
}

// >>tab focus

KuButton* KuBaseScene::selectTabButton(int index, bool wrap) {
    KuButton* found = nullptr;
    if (buttons)
        for (KuListIterator<KuButton*> it = buttons->begin(); it && !found; it = it->next)
            if (!it->object->isDisabled() && it->object->tabIndex == index) found = it->object;
    if (found) {
        if (hoverButton != found) {
            releaseHoverButton();
            KuSetRetained(hoverButton, found);
            HeldButton hover(found);
            hover->hovered = true;
            hover->onButtonHover(true);
        }
        return found;
    }
    if (!wrap) return nullptr;
    KuButton* next = selectNextTabButton(index);
    return next ? next : selectPrevTabButton(index);
}

// Index 0 means "from the current hover". The result is the smallest enabled tab index above index
// and below 99999, else tab index 1. For tab indices 1, 3 and 5, index 3 gives 5 and index 5 wraps
// to 1.
KuButton* KuBaseScene::selectNextTabButton(int index) {
    if (index == 0 && hoverButton) index = hoverButton->tabIndex;
    int best = INT_MAX;
    if (buttons)
        for (KuListIterator<KuButton*> it = buttons->begin(); it; it = it->next) {
            const KuButton* b = it->object;
            if (!b->isDisabled() && b->tabIndex > index && b->tabIndex < 99999 && b->tabIndex < best)
                best = b->tabIndex;
        }
    return selectTabButton(best != INT_MAX ? best : 1, false);
}

// The result is the largest enabled positive tab index below index, else the largest overall. For
// tab indices 1, 3 and 5, index 1 wraps to 5. Unlike the next search, 99999 and above are not
// excluded.
KuButton* KuBaseScene::selectPrevTabButton(int index) {
    if (index == 0 && hoverButton) index = hoverButton->tabIndex;
    int below = INT_MIN, largest = INT_MIN;
    if (buttons)
        for (KuListIterator<KuButton*> it = buttons->begin(); it; it = it->next) {
            const KuButton* b = it->object;
            if (b->isDisabled() || b->tabIndex <= 0) continue;
            if (b->tabIndex < index && b->tabIndex > below) below = b->tabIndex;
            if (b->tabIndex > largest) largest = b->tabIndex;
        }
    if (below != INT_MIN) return selectTabButton(below, false);
    return largest != INT_MIN ? selectTabButton(largest, false) : nullptr;
}
