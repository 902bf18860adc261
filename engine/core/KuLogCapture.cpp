/*
 * Keeps the text of each warning and error reported while it is alive in two lists behind one
 * mutex, so hooks called from several threads append without interleaving, and the accessors hand
 * back copies taken under the same lock.
 */
#include "KuLogCapture.h"

int KuLogCapture::appReceivesWarning(const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null text is kept as an empty string.
    warnings_.emplace_back(text ? text : "");
    return 1;
}

int KuLogCapture::appReceivesError(const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.emplace_back(text ? text : "");
    return 1;
}

std::vector<std::string> KuLogCapture::warnings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_;
}

std::vector<std::string> KuLogCapture::errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

bool KuLogCapture::contains(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::vector<std::string>* list : {&warnings_, &errors_})
        for (const std::string& text : *list)
            if (text.find(fragment) != std::string::npos) return true;
    return false;
}

void KuLogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.clear();
    errors_.clear();
}
