// A report catcher for code that expects reports and must not be ended by them: tests checking a
// message's text, fuzz targets fed rejected input, batch tools.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "KuLog.h"

// While alive, handles every warning and error itself (nothing is printed and no error ends the
// program) and keeps their texts; the hooks installed before it come back at its end. Reports may
// arrive from any thread. Fatal errors still take their own course.
class KuLogCapture : public KuLogHooks {
public:
    KuLogCapture() : scope_(this) {}
    KuLogCapture(const KuLogCapture&) = delete;
    KuLogCapture& operator=(const KuLogCapture&) = delete;

    int appReceivesWarning(const char* text) override;  // kept; 1 (handled)
    int appReceivesError(const char* text) override;    // kept; 1 (handled)

    std::vector<std::string> warnings() const;
    std::vector<std::string> errors() const;
    bool contains(const std::string& fragment) const;  // in any warning or error
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> warnings_, errors_;
    KuScopedLogHooks scope_;  // last: installed once the rest is ready, removed first
};
