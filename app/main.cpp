// The editor's program: one GameApp, handed the command line.
#include "GameApp.h"

int main(int argc, char** argv) {
    GameApp* editor = new GameApp;
    app = editor;
    editor->windowHasFocus = true;
    editor->lastFrameTime = editor->ticksNow();
    int status = editor->initMain(argc, argv);
    delete editor;
    return status;
}
