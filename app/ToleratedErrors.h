#pragma once

#include "KuLog.h"

// While alive, an engine error (a missing sheet or frame met while building an object's picture)
// is logged and counted as handled instead of ending the editor: the object simply has no picture.
// Nests: the hooks in force before it are back when it goes.
class ToleratedErrors : public KuLogHooks {
public:
    ToleratedErrors() : outer_(KuGetLogHooks()) { KuSetLogHooks(this); }
    ~ToleratedErrors() override { KuSetLogHooks(outer_); }
    ToleratedErrors(const ToleratedErrors&) = delete;
    ToleratedErrors& operator=(const ToleratedErrors&) = delete;

    int appReceivesWarning(const char* m) override { return outer_ ? outer_->appReceivesWarning(m) : 0; }
    int appReceivesError(const char* m) override {
        KuReleaseLog("%s", m ? m : "");
        return 1;
    }
    void appReceivesFatal(const char* m) override {
        if (outer_) outer_->appReceivesFatal(m);
    }
    void fatalError(const char* m) override {
        if (outer_) outer_->fatalError(m);
    }
    void quitNow() override {
        if (outer_) outer_->quitNow();
    }
    void setWindowFullscreen(bool on) override {
        if (outer_) outer_->setWindowFullscreen(on);
    }

private:
    KuLogHooks* outer_;
};
