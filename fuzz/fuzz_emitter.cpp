// libFuzzer target: arbitrary JSON dictionaries read as particle templates, with an emitter set up
// from each usable one and run for 60 updates, alone and through an event manager (no GPU needed).
#include <cstdio>
#include <cstdlib>

#include "emitter_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = emitter_fuzz::runOnce(emitter_fuzz::emitterTarget, data, size);
    if (!fault.empty()) {
        fprintf(stderr, "fault: %s\n", fault.c_str());
        abort();
    }
    return 0;
}
