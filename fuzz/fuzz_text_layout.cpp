// libFuzzer target: the text layout of arbitrary UTF-8 with arbitrary flags, tab stops and font settings (no
// graphics needed).
#include <cstdio>
#include <cstdlib>

#include "font_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = font_fuzz::runOnce(font_fuzz::layoutTarget, data, size);
    if (!fault.empty()) {
        fprintf(stderr, "fault: %s\n", fault.c_str());
        abort();
    }
    return 0;
}
