// The headless room check, `tansy --check`, run as a process the way CI runs it: on the sample
// project (clean), on a broken copy of it (every finding once, in the text and the JSON form), and
// for each exit status; without a display, and without touching the project or the user's library
// folder. Its script scanner, edge-crossing test and output forms are also tested on their own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "KuPolygonObject.h"
#include "RoomCheck.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(TANSY_SOURCE_DIR) + "/examples";

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;
    std::string out, err;
};

// Runs the editor program with the arguments, from `cwd`, with only the given environment (plus
// PATH and the sanitizers' options), standard output and error kept apart.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env) {
    ProgramRun run;
    TempFolder io;
    std::string outPath = io / "out", errPath = io / "err";
    pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<std::string> environment;
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(keep)) environment.push_back(std::string(keep) + "=" + value);
        for (const auto& [key, value] : env)
            environment.push_back(key + "=" + value);
        std::vector<char*> envp, argv{const_cast<char*>(TANSY_EDITOR_PROGRAM)};
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> copies(args);
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(TANSY_EDITOR_PROGRAM, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

std::string describe(const ProgramRun& run) {
    return "status " + std::to_string(run.status) +
           (run.signal ? " signal " + std::to_string(run.signal) : "") + "\n--- stdout\n" + run.out +
           "--- stderr\n" + run.err;
}

// (file, code, subject) of each finding line; the subject is "kind 'name'", "kind #n" or "room".
using Finding = std::tuple<std::string, std::string, std::string>;

std::multiset<Finding> findingsOfText(const std::string& out) {
    std::multiset<Finding> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "FILE: CODE: SUBJECT: MESSAGE"; the files here have no ": " in them.
        size_t a = line.find(": "), b = line.find(": ", a + 2), c = line.find(": ", b + 2);
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos) {
            ADD_FAILURE() << "not a finding line: " << line;
            continue;
        }
        found.emplace(line.substr(0, a), line.substr(a + 2, b - a - 2), line.substr(b + 2, c - b - 2));
    }
    return found;
}

std::multiset<Finding> findingsOfJSON(const std::string& out) {
    std::multiset<Finding> found;
    nlohmann::json array = nlohmann::json::parse(out);  // throws (failing the test) unless strict JSON
    EXPECT_TRUE(array.is_array());
    for (const auto& f : array) {
        std::string subject = f.at("kind").get<std::string>();
        if (!f.at("name").is_null()) {
            std::string name = f.at("name").get<std::string>();
            subject += name[0] == '#' ? " " + name : " '" + name + "'";
        }
        EXPECT_TRUE(f.at("message").is_string());
        found.emplace(f.at("file").get<std::string>(), f.at("code").get<std::string>(), subject);
    }
    return found;
}

// Every file under root with its bytes.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path().string());
    return files;
}

// Replaces `from` by `to` in the file (every occurrence; there must be one).
void edit(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = readFile(path);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "'" << from << "' is not in " << path;
    for (; at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
}

class RoomCheckCommand : public ::testing::Test {
protected:
    // No display of any kind, and a library folder of its own that must stay empty.
    std::map<std::string, std::string> headless() const {
        return {{"HOME", home}, {"XDG_DATA_HOME", home + "/data"}, {"SDL_VIDEODRIVER", "no-such-driver"}};
    }
    ProgramRun check(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--check"};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(all, folder.path(), headless());
    }
    // A copy of the sample project as "Quest" in the temporary folder (relative to it).
    std::string copyProject() {
        fs::create_directories(folder / "Quest");
        for (const char* part :
             {"Tansy", "SpriteSheets", "_SpriteSheets", "Scripts", "Templates", "version.txt"})
            fs::copy(kExamples + "/" + part, folder / ("Quest/" + std::string(part)),
                     fs::copy_options::recursive);
        return "Quest";
    }
    void SetUp() override {
        home = folder / "home";
        fs::create_directories(home);
    }
    void TearDown() override { EXPECT_TRUE(fs::is_empty(home)) << "the check wrote into the user's folders"; }

    TempFolder folder;
    std::string home;
};

TEST_F(RoomCheckCommand, SampleProjectPassesCleanWithoutADisplay) {
    std::map<std::string, std::string> before = snapshot(kExamples);
    ProgramRun run = runProgram({"--check", kExamples}, folder.path(), headless());
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, "") << describe(run);
    EXPECT_NE(run.err.find("2 room(s) checked, 0 finding(s)"), std::string::npos) << describe(run);

    run = runProgram(
        {"--check", "--json", kExamples + "/Tansy/Harbour/Dock.tansy", kExamples + "/Tansy/Lighthouse.tansy"},
        folder.path(), headless());
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::array()) << describe(run);
    EXPECT_EQ(snapshot(kExamples), before) << "the check changed the project";
}

// One broken copy of the sample with every kind of finding, each made once.
TEST_F(RoomCheckCommand, BrokenCopyYieldsEachFindingOnce) {
    const std::string q = copyProject();
    const std::string dock = q + "/Tansy/Harbour/Dock.tansy", light = q + "/Tansy/Lighthouse.tansy";
    const std::string root = folder.path() + "/";
    // Dock: pictures and scripts.
    edit(root + dock, "image: \"crates\"", "image: \"crates_gone\"");
    edit(root + dock, "\"lamp_3\"", "\"lamp_9\"");  // twice in one animation: one finding
    edit(root + dock, "name: \"dock_posts\"", "name: \"dock_posts_gone\"");
    edit(root + dock, "\"dock_right\"", "\"dock_right_gone\"");
    edit(root + dock, "\"Common:barrel\"", "\"Crates:barrel\"");
    edit(root + dock, "(58,190);(36,190)", "(58,190);oops");
    edit(root + dock, "name: \"net\"", "name: \"fishing_net\"");  // new name without code; old code left
    // Lighthouse: walkboxes, objects, the marker.
    edit(root + light, "(320,69);(346,68);(344,74);(322,74)", "(320,69);(346,68)");
    edit(root + light, "(92,2);(146,2);(168,36);(122,36)", "(92,2);(146,2);(122,36);(168,36)");
    edit(root + light, "pos: (400,33)", "pos: (460,33)");
    edit(root + light, "]\nroom_bounds",
         "    {\n        image: \"bench\"\n        name: \"bench\"\n        pos: (200,59)\n    }\n"
         "    {\n        image: \"bench\"\n        pos: (10,10)\n    }\n]\nroom_bounds");
    edit(root + q + "/Scripts/Rooms/Lighthouse.yarrow", "// NEW_OBJECT_HERE\n", "");
    // Three more rooms: not a document; a background frame that is not there and no script; a
    // script that cannot be read.
    folder.write(q + "/Tansy/Broken.tansy", "sheet: \"Lighthouse\"\nobjects: [ { name: \"a\" \n");
    folder.write(q + "/Tansy/Harbour/Pier.tansy", "sheet: \"Lighthouse\"\nbackground: \"cliff_gone\"\n");
    folder.write(q + "/Tansy/Harbour/Shed.tansy", "sheet: \"Lighthouse\"\nbackground: \"cliff\"\n");
    const char unreadable[] = "Shed =\n{\n}\n\0\n// NEW_OBJECT_HERE\n";  // a NUL byte inside
    folder.write(q + "/Scripts/Harbour/Shed.yarrow", std::string(unreadable, sizeof unreadable - 1));

    const std::string shed = q + "/Tansy/Harbour/Shed.tansy", pierRoom = q + "/Tansy/Harbour/Pier.tansy";
    const std::multiset<Finding> expected = {
        {dock, "missing-frame", "object 'crates'"},
        {dock, "missing-frame", "object 'lamp'"},
        {dock, "missing-frame", "layer 'dock_posts_gone'"},
        {dock, "missing-frame", "background 'dock_left'"},
        {dock, "missing-sheet", "sheet 'Crates'"},
        {dock, "unreadable-walkbox", "walkbox 'steps'"},
        {dock, "missing-code", "object 'fishing_net'"},
        {dock, "orphan-code", "object 'net'"},
        {light, "walkbox-too-few-points", "walkbox 'doorstep'"},
        {light, "walkbox-crossing", "walkbox 'path'"},
        {light, "duplicate-name", "object 'bench'"},
        {light, "outside-bounds", "object 'flowers'"},
        {light, "unnamed-object", "object #13"},
        {light, "missing-marker", "script 'Lighthouse.yarrow'"},
        {q + "/Tansy/Broken.tansy", "invalid-document", "room"},
        {pierRoom, "missing-frame", "background 'cliff_gone'"},
        {pierRoom, "missing-script", "script 'Pier.yarrow'"},
        {shed, "unreadable-script", "script 'Shed.yarrow'"},
    };

    ProgramRun run = check({q});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(findingsOfText(run.out), expected) << describe(run);
    EXPECT_NE(run.err.find("5 room(s) checked, 18 finding(s)"), std::string::npos) << describe(run);

    ProgramRun json = check({"--json", q});
    EXPECT_EQ(json.status, 1) << describe(json);
    EXPECT_EQ(findingsOfJSON(json.out), expected) << describe(json);

    // The messages say what is wrong, in the engine's terms where it has them.
    for (const char* said :
         {"frame 'lamp_9' of animation 'flicker' is not in sprite sheet 'Dock'",
          "sprite sheet 'Crates' cannot be loaded", "the polygon part 'oops' is not a point",
          "has code for 'net'", "it has 2 point(s)", "position (460,33) is outside the room bounds",
          "2 objects are named 'bench'"})
        EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
}

TEST_F(RoomCheckCommand, ExitStatusSaysWhetherTheCheckRan) {
    copyProject();
    fs::create_directories(folder / "NoProject/Rooms");
    fs::create_directories(folder / "EmptyProject/Tansy");
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* said;  // on standard error
    } rows[] = {
        {{"Quest"}, 0, "2 room(s) checked"},
        {{"Quest/Tansy"}, 0, "2 room(s) checked"},
        {{"Quest/Tansy/Harbour"}, 0, "1 room(s) checked"},
        {{}, 2, "usage: tansy --check"},
        {{"--strict", "Quest"}, 2, "unknown option '--strict'"},
        {{"Nowhere"}, 2, "Nowhere: no such file or folder"},
        {{"NoProject"}, 2, "it has no Tansy folder"},
        {{"EmptyProject"}, 2, "has no room documents"},
        {{"Quest", "Nowhere"}, 2, "2 room(s) checked"},  // the rooms found are still checked
    };
    for (const Row& row : rows) {
        ProgramRun run = check(row.args);
        std::string shown;
        for (const std::string& a : row.args)
            shown += a + " ";
        EXPECT_EQ(run.status, row.status) << shown << describe(run);
        EXPECT_NE(run.err.find(row.said), std::string::npos) << shown << describe(run);
        EXPECT_EQ(run.out, "") << shown << describe(run);
    }
}

TEST_F(RoomCheckCommand, InvalidDocumentsAreFindingsNotFailures) {
    copyProject();
    struct Row {
        const char* text;
        const char* said;
    } rows[] = {
        {"", "not a room document"},
        {"[1, 2, 3]\n", "not a room document"},
        {"background: \"cliff\"\n", "names no sprite sheet"},
        {"sheet: \"Lighthouse\"\n", "names no background frame"},
        {"sheet: \"Lighthouse\"\nbackground: 7\n", "names no background frame"},
        {"sheet: \"Lighthouse\"\nbackground: \"cliff\"\nobjects: [ { name: \"a\" \n", "around line 4"},
        {"sheet: \"Lighthouse\"\nbackground: \"cliff\"\nextra: [ (1,2 \"a\" ]\n", "reads only in part"},
        {"sheet: \"Lighthouse\"\nbackground: \"cliff\"\nobjects: { name: \"a\" }\n",
         "\"objects\" is not a list"},
        {"sheet: \"Lighthouse\"\nbackground: \"cliff\"\nwalkboxes: 3\n", "\"walkboxes\" is not a list"},
    };
    for (const Row& row : rows) {
        folder.write("Quest/Tansy/Odd.tansy", row.text);
        folder.write("Quest/Scripts/Rooms/Odd.yarrow", "Odd =\n{\n}\n// NEW_OBJECT_HERE\n");
        ProgramRun run = check({"Quest/Tansy/Odd.tansy"});
        EXPECT_EQ(run.status, 1) << row.text << describe(run);
        EXPECT_NE(run.out.find("Quest/Tansy/Odd.tansy: invalid-document: room: "), std::string::npos)
            << row.text << describe(run);
        EXPECT_NE(run.out.find(row.said), std::string::npos) << row.text << describe(run);
    }
}

// Each room is checked with its own project's folders only: what one project has does not hide what
// another lacks, though both are checked in one run.
TEST_F(RoomCheckCommand, EachProjectIsCheckedWithItsOwnFiles) {
    copyProject();
    fs::copy(folder / "Quest", folder / "Quest2", fs::copy_options::recursive);
    fs::remove(folder / "Quest2/_SpriteSheets/Common.png");
    fs::remove(folder / "Quest2/Scripts/Rooms/Lighthouse.yarrow");
    ProgramRun run = check({"Quest", "Quest2", "Quest/Tansy/Lighthouse.tansy"});
    const std::multiset<Finding> expected = {
        {"Quest2/Tansy/Harbour/Dock.tansy", "missing-sheet", "sheet 'Common'"},
        {"Quest2/Tansy/Lighthouse.tansy", "missing-sheet", "sheet 'Common'"},
        {"Quest2/Tansy/Lighthouse.tansy", "missing-script", "script 'Lighthouse.yarrow'"},
    };
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(findingsOfText(run.out), expected) << describe(run);
    EXPECT_NE(run.err.find("4 room(s) checked"), std::string::npos) << "a room named twice is checked once\n"
                                                                    << describe(run);
}

// >>the pieces

TEST(RoomCheckScript, TopLevelBlocksAreCode) {
    const std::string script =
        "// Dock =\n"                            // a comment
        "Dock =\n{\n    inner = { a = 1 }\n}\n"  // the room, with a nested block
        "lamp = {\n  s = \"}\"\n}\n"             // a brace in quoted text
        "  boat\t=\n\n  // why\n  {\n}\n"        // blanks, lines and a comment before the brace
        "quayWalk = function()\n{\n}\n"          // a function, not a block
        "x = 1 /* net = { */\n"                  // in a comment
        "a == { }\n"                             // a comparison
        "/* a\nb */ rope =\n{\n}\n";
    std::vector<ScriptCodeBlock> blocks = RoomCheck::codeBlocksOf(script);
    std::vector<std::pair<std::string, int>> got;
    for (const ScriptCodeBlock& b : blocks)
        got.emplace_back(b.name, b.line);
    std::vector<std::pair<std::string, int>> want = {{"Dock", 2}, {"lamp", 6}, {"boat", 9}, {"rope", 20}};
    EXPECT_EQ(got, want);
}

TEST(RoomCheckWalkbox, CrossingEdgesAreFound) {
    struct Row {
        const char* polygon;
        std::vector<std::pair<int, int>> crossings;
    } rows[] = {
        {"(0,0);(10,0);(10,10);(0,10)", {}},
        {"(0,0);(10,0);(0,10);(10,10)", {{1, 3}}},                  // a bow tie
        {"(0,0);(10,0);(5,5)", {}},                                 // a triangle
        {"(0,0);(20,0);(20,20);(10,0);(0,20)", {{0, 2}, {0, 3}}},   // a corner on another edge
        {"(10,4);(400,4);(400,62);(144,62);(118,62);(10,62)", {}},  // straight runs of points
    };
    for (const Row& row : rows) {
        KuPolygonObject* polygon = KuPolygonObject::newWithString(KuString::stringWithString(row.polygon));
        EXPECT_EQ(RoomCheck::crossingEdges(polygon), row.crossings) << row.polygon;
        KuRelease(polygon);
    }
    KuAutoreleasePool::drainCurrentPool();
}

TEST(RoomCheckOutput, JSONIsStrictWhateverTheNames) {
    const std::vector<RoomFinding> findings = {
        {"a/b.tansy", "missing-code", "object", "qu\"ote\\back", "tab\there\nline"},
        {"a/b.tansy", "duplicate-name", "object", std::string("bad\xff\xc3 utf8 \xc3\xa9"), "\x01"},
        {"a/b.tansy", "invalid-document", "room", "", "m"},
    };
    nlohmann::json parsed = nlohmann::json::parse(RoomCheck::findingsJSON(findings));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0]["name"], "qu\"ote\\back");
    EXPECT_EQ(parsed[0]["message"], "tab\there\nline");
    EXPECT_EQ(parsed[1]["name"], "bad\xef\xbf\xbd\xef\xbf\xbd utf8 \xc3\xa9");
    EXPECT_EQ(parsed[1]["message"], "\x01");
    EXPECT_TRUE(parsed[2]["name"].is_null());
    EXPECT_EQ(nlohmann::json::parse(RoomCheck::findingsJSON({})), nlohmann::json::array());

    EXPECT_EQ(RoomCheck::findingLine(findings[0]),
              "a/b.tansy: missing-code: object 'qu\"ote\\back': tab\\x09here\\x0Aline");
    EXPECT_EQ(RoomCheck::findingLine(findings[2]), "a/b.tansy: invalid-document: room: m");
    EXPECT_EQ(RoomCheck::findingLine({"f", "walkbox-crossing", "walkbox", "#2", "m"}),
              "f: walkbox-crossing: walkbox #2: m");
}

}  // namespace
