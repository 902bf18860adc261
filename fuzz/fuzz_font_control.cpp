// libFuzzer target: text font control files through their reader, glyphs clipped to an atlas, then laid out
// (no graphics needed).
#include <cstdio>
#include <cstdlib>

#include "font_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = font_fuzz::runOnce(font_fuzz::controlFileTarget, data, size);
    if (!fault.empty()) {
        fprintf(stderr, "fault: %s\n", fault.c_str());
        abort();
    }
    return 0;
}
