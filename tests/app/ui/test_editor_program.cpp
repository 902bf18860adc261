// The built editor program, started as a person starts it on a copy of the sample project, in a
// real X window on a virtual display, used with real X mouse events; and left alone, to see that
// an idle editor sleeps.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "EditorDriver.h"
#include "EditorProcess.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Where the menu bar and its items lie in the editor's window: the UI's default font and style
// lay them out the same way every time.
struct At {
    int x, y;
};
constexpr At kFileMenu{26, 9}, kEditMenu{70, 9};
constexpr At kSaveItem{60, 50}, kQuitItem{60, 71}, kNewObjectItem{110, 71};  // after Undo, Redo and a line

// Ends the test when the display tools are missing: a failure when the test command runs.
#define REQUIRE_DISPLAY_TOOLS()                                                                              \
    do {                                                                                                     \
        for (const char* tool : {"Xvfb", "xdotool"})                                                         \
            if (!programAvailable(tool)) {                                                                   \
                if (openGLRequired())                                                                        \
                    GTEST_FAIL() << tool << " is missing (scripts/install-deps installs it)";                \
                GTEST_SKIP() << tool << " is missing";                                                       \
            }                                                                                                \
    } while (0)

std::string findFile(const std::string& root, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec))
        if (entry.path().filename() == name) return entry.path().string();
    return "";
}

TEST(EditorProgram, OpensTheRoomSavesThroughTheMenuAndQuits) {
    REQUIRE_DISPLAY_TOOLS();
    TempFolder folder;
    std::string project = copySampleProjectTo(folder.path());
    std::string dock = project + "/Tansy/Harbour/Dock.tansy";
    std::string before = readFile(dock);
    std::string home = folder / "home";
    fs::create_directories(home);

    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(1280, 720, &why)) << why;
    EditorProcess editor;
    std::string log = folder / "editor.log";
    ASSERT_TRUE(editor.start(display, {dock}, {{"XDG_DATA_HOME", home}}, log));

    std::string window = display.waitForWindow("Tansy 2.0.1 - " + dock, 120);
    ASSERT_FALSE(window.empty()) << "no window titled with the room; the editor said:\n" << readFile(log);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // its first frames

    EXPECT_TRUE(display.click(kEditMenu.x, kEditMenu.y));
    EXPECT_TRUE(display.click(kNewObjectItem.x, kNewObjectItem.y));
    EXPECT_TRUE(display.click(kFileMenu.x, kFileMenu.y));
    EXPECT_TRUE(display.click(kSaveItem.x, kSaveItem.y));
    EXPECT_TRUE(display.click(kFileMenu.x, kFileMenu.y));
    EXPECT_TRUE(display.click(kQuitItem.x, kQuitItem.y));

    int status = -1;
    bool ended = editor.waitForExit(60, &status);
    ASSERT_TRUE(ended) << "File > Quit did not end the editor; it said:\n" << readFile(log);
    EXPECT_EQ(status, 0) << readFile(log);

    // The new object is in the saved room, at the middle of the view (the room's centre); the
    // document was otherwise written back as it was.
    std::string after = readFile(dock);
    size_t added = after.find("name: \"newObject\"");
    ASSERT_NE(added, std::string::npos) << after;
    EXPECT_NE(after.find("pos: (400,120)", added - 400), std::string::npos) << after;
    EXPECT_EQ(after.substr(0, 2000), before.substr(0, 2000)) << "the start of the room is unchanged";

    // Its preferences remember the room.
    std::string prefs = readFile(findFile(home, "Prefs.json"));
    EXPECT_NE(prefs.find("lastRoomFilename: \"" + dock + "\""), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("recentRooms"), std::string::npos) << prefs;
    EXPECT_FALSE(findFile(home, "Imgui.ini").empty()) << "the window layout is kept in the library folder";
}

// Seconds of processor time the process has used, all its threads together; negative when it
// cannot be read.
double processorSeconds(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');  // the program's name may hold blanks
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long user = -1, system = -1;
    // From the state (field 3): user time is field 14, system time field 15, in clock ticks.
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    if (user < 0 || system < 0) return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(EditorProgram, AnIdleEditorUsesLittleProcessorTime) {
    REQUIRE_DISPLAY_TOOLS();
    TempFolder folder;
    std::string project = copySampleProjectTo(folder.path());
    std::string dock = project + "/Tansy/Harbour/Dock.tansy";
    std::string home = folder / "home";
    fs::create_directories(home);
    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(1280, 720, &why)) << why;
    EditorProcess editor;
    std::string log = folder / "editor.log";
    ASSERT_TRUE(editor.start(display, {dock}, {{"XDG_DATA_HOME", home}}, log));
    ASSERT_FALSE(display.waitForWindow("Tansy 2.0.1 - " + dock, 120).empty()) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // its first frames

    const double seconds = 3;
    double before = processorSeconds(editor.pid());
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double after = processorSeconds(editor.pid());
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(before, 0);
    ASSERT_GE(after, before);
    double share = (after - before) / elapsed;
    printf("idle editor: %.3f s of processor time in %.2f s (%.1f %% of one core)\n", after - before, elapsed,
           100 * share);
    // Drawing the same frame at a hundred frames a second took most of a core here.
    EXPECT_LT(share, 0.2) << "the idle editor keeps drawing";
}

// A preferences file cut short (a crash while it was written) does not stop the editor; it is kept
// beside the new one, which names the room opened.
TEST(EditorProgram, StartsOverAnUnreadablePreferencesFileAndKeepsItAside) {
    REQUIRE_DISPLAY_TOOLS();
    TempFolder folder;
    std::string project = copySampleProjectTo(folder.path());
    std::string dock = project + "/Tansy/Harbour/Dock.tansy";
    std::string home = folder / "home";
    std::string library = home + "/Mossbank/Tansy";  // the editor's library folder
    const std::string damaged = "lastRoomFilename: \"" + dock + "\"\nrecentRooms: [\n    \"/games/quest/Ta";
    folder.write(library.substr(folder.path().size() + 1) + "/Prefs.json", damaged);

    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(1280, 720, &why)) << why;
    EditorProcess editor;
    std::string log = folder / "editor.log";
    ASSERT_TRUE(editor.start(display, {dock}, {{"XDG_DATA_HOME", home}}, log));
    std::string window = display.waitForWindow("Tansy 2.0.1 - " + dock, 120);
    ASSERT_FALSE(window.empty()) << "no window titled with the room; the editor said:\n" << readFile(log);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(display.click(kFileMenu.x, kFileMenu.y));
    EXPECT_TRUE(display.click(kQuitItem.x, kQuitItem.y));
    int status = -1;
    ASSERT_TRUE(editor.waitForExit(60, &status)) << "File > Quit did not end the editor; it said:\n"
                                                 << readFile(log);
    EXPECT_EQ(status, 0) << readFile(log);

    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(library))
        if (entry.path().filename().string().rfind("Prefs.json.unreadable-", 0) == 0)
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u) << readFile(log);
    EXPECT_EQ(readFile(aside[0]), damaged) << "the damaged file is kept whole";
    EXPECT_NE(readFile(log).find("could not be read; it is kept as '"), std::string::npos) << readFile(log);
    std::string prefs = readFile(library + "/Prefs.json");
    EXPECT_NE(prefs.find("lastRoomFilename: \"" + dock + "\""), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("recentRooms"), std::string::npos) << prefs;
}

}  // namespace
