/*
 * Runs the editor as a separate program on a private X server, for tests that need a real window
 * system. VirtualDisplay starts Xvfb, learns the display it picks, and sends input through
 * short-lived xdotool processes. EditorProcess forks the editor onto that display and sends its
 * output to a log file. A VirtualDisplay must start successfully before its name is used by
 * xdotool or by EditorProcess::start. Both destructors stop a child that is still running and reap
 * it through the same polling helper.
 */
#include "EditorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits for the child without blocking past the deadline; true when it ended.
bool reap(pid_t pid, double seconds, int* status) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int s = 0;
        // WNOHANG returns 0 while the child is still running, so the loop polls every 20 ms until
        // the deadline. EINTR is retried; any other error gives up at once.
        pid_t done = waitpid(pid, &s, WNOHANG);
        if (done == pid) {
            if (status) *status = s;
            return true;
        }
        if (done < 0 && errno != EINTR) return false;
        if (secondsSince(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool programAvailable(const std::string& name) {
    // Runs the shell's command -v and counts exit status 0 as found.
    std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// >>display

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        // Sends SIGTERM and allows 5 seconds to exit, then SIGKILL and 5 more.
        kill(pid_, SIGTERM);
        if (!reap(pid_, 5, nullptr)) {
            kill(pid_, SIGKILL);
            reap(pid_, 5, nullptr);
        }
    }
}

bool VirtualDisplay::start(int width, int height, std::string* why) {
    if (!programAvailable("Xvfb")) {
        if (why) *why = "Xvfb is not installed (scripts/install-deps installs it)";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        if (why) *why = strerror(errno);
        return false;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The write end's number is passed to Xvfb. pipe() does not set close-on-exec, so the
    // descriptor stays open across exec.
    std::string displayFd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The server picks a free display and writes its number to the pipe once it listens.
        execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        // 127 marks a failed exec, as shells do.
        _exit(127);
    }
    // Closing the parent's write end means that when Xvfb closes or exits without writing, read
    // returns 0 instead of blocking.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        if (why) *why = "fork failed";
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto start = std::chrono::steady_clock::now();
    // Reads one byte at a time until a newline, end of file or 20 seconds; "1\n" gives ":1". On
    // failure pid_ stays set, so the destructor still stops the server.
    while (secondsSince(start) < 20) {
        if (poll(&p, 1, 200) > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n') break;
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) {
        if (why) *why = "Xvfb did not report a display";
        return false;
    }
    name_ = ":" + number;
    return true;
}

std::string VirtualDisplay::xdotool(const std::vector<std::string>& args, bool* ok) const {
    int fds[2];
    if (ok) *ok = false;
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    // The child sets DISPLAY, discards standard error, and writes standard output into the pipe.
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        setenv("DISPLAY", name_.c_str(), 1);
        std::vector<char*> argv;
        std::string program = "xdotool";
        argv.push_back(program.data());
        // argv points into a local copy, because args is const.
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("xdotool", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // ok is true only if xdotool was forked, ended within 30 seconds, and exited with status 0.
    bool ended = pid > 0 && reap(pid, 30, &status);
    if (ok) *ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

std::string VirtualDisplay::waitForWindow(const std::string& title, double seconds) const {
    auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < seconds) {
        bool ok = false;
        std::string found = xdotool({"search", "--onlyvisible", "--name", title}, &ok);
        // search prints one window id per line, and only the first is returned. Returns an empty
        // string on timeout.
        if (ok && !found.empty()) return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "";
}

bool VirtualDisplay::click(int x, int y, int button) const {
    bool moved = false, clicked = false;
    xdotool({"mousemove", std::to_string(x), std::to_string(y)}, &moved);
    // The editor reads the mouse once per frame: let a few frames see the pointer there first.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    xdotool({"click", std::to_string(button)}, &clicked);
    // The pause after the click gives the editor frames to handle it before the next command.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return moved && clicked;
}

bool VirtualDisplay::key(const std::string& combination) const {
    bool ok = false;
    xdotool({"key", combination}, &ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return ok;
}

// >>editor

EditorProcess::~EditorProcess() {
    // Signal 0 only checks that the process exists. After waitForExit, pid_ is -1 and nothing is
    // sent.
    if (pid_ > 0 && kill(pid_, 0) == 0) {
        kill(pid_, SIGKILL);
        reap(pid_, 10, nullptr);
    }
}

bool EditorProcess::start(const VirtualDisplay& display, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& environment, const std::string& logPath) {
    pid_ = fork();
    if (pid_ == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A sanitized editor would report, at exit, the blocks the OpenGL driver keeps after SDL
        // unloads it (from an unknown module); the editor's own leaks are checked in process.
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        // The caller's variables are applied last, so they can override the display, drivers and
        // sanitizer options set above.
        for (const auto& [key, value] : environment)
            setenv(key.c_str(), value.c_str(), 1);
        std::vector<std::string> all{TANSY_EDITOR_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(TANSY_EDITOR_PROGRAM, argv.data());
        _exit(127);
    }
    // False only when fork fails. A failed exec shows up as exit status 127 in waitForExit.
    return pid_ > 0;
}

bool EditorProcess::waitForExit(double seconds, int* status) {
    if (pid_ <= 0) return false;
    int s = 0;
    if (!reap(pid_, seconds, &s)) return false;
    pid_ = -1;
    // A death by signal maps to 128 plus the signal number, as shells report it, so SIGKILL gives
    // 137.
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return true;
}
