// The editor's program: one GameApp, handed the command line; or, with --check first, the
// headless room check, which opens no window.
#include <cstring>

#include "GameApp.h"
#include "RoomCheck.h"

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1] && std::strcmp(argv[1], "--check") == 0)
        return RoomCheck::runCommand(argc - 2, argv + 2);
    GameApp* editor = new GameApp;
    app = editor;
    editor->windowHasFocus = true;
    editor->lastFrameTime = editor->ticksNow();
    int status = editor->initMain(argc, argv);
    delete editor;
    return status;
}
