// The built editor program as a person runs it: a virtual X server of its own (Xvfb), the editor
// started on it as a child process, and real X input sent with xdotool. The window opens at the
// top-left corner of a screen of the window's size, so window points are screen points.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();  // stops the server
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts Xvfb with a screen of that size; false (with *why set) when it cannot.
    bool start(int width, int height, std::string* why);
    const std::string& name() const { return name_; }  // ":N"

    // Runs xdotool with the arguments on this display; its standard output, and *ok whether it
    // exited with status 0.
    std::string xdotool(const std::vector<std::string>& args, bool* ok = nullptr) const;
    // Waits up to `seconds` for a visible window whose title contains the text; its id, or "".
    std::string waitForWindow(const std::string& title, double seconds) const;
    // Moves the pointer there and clicks a button (1 left, 3 right).
    bool click(int x, int y, int button = 1) const;
    // Presses a key combination the way xdotool names it ("ctrl+s").
    bool key(const std::string& combination) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

class EditorProcess {
public:
    EditorProcess() = default;
    ~EditorProcess();  // kills the editor if it still runs
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // Starts the built editor on the display with the arguments; `environment` adds or replaces
    // variables (XDG_DATA_HOME for its preferences). Its output goes to `logPath`.
    bool start(const VirtualDisplay& display, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment, const std::string& logPath);
    // Waits up to `seconds` for the editor to end; true with its exit status when it did.
    bool waitForExit(double seconds, int* status);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Whether a program is on the PATH.
bool programAvailable(const std::string& name);
