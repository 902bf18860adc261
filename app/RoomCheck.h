// RoomCheck: the headless room check behind `tansy --check PATH...`. Each room document is opened
// with the editor's own building steps (background and layers, objects, walkboxes) on a graphics
// device that keeps pictures in memory only, so no display, window or OpenGL is needed; what the
// editor would silently drop, draw without a picture or refuse to open is reported as findings
// with stable codes. Not for use while a room is open in the same process: it replaces the open
// document's master objects and the resource search list.
#pragma once

#include <string>
#include <vector>

#include "KuPolygonObject.h"

// One problem of one room. `name` names the object, walkbox, layer, sheet or script concerned;
// things without a name are named by their position in the document ("#3"); empty for the room.
struct RoomFinding {
    std::string file;     // the room document, as found from the path given
    std::string code;     // stable, e.g. "missing-frame" (the README lists them all)
    std::string kind;     // "room", "sheet", "background", "layer", "object", "walkbox" or "script"
    std::string name;     // see above
    std::string message;  // for people; its wording may change
};

struct RoomCheckResult {
    std::vector<RoomFinding> findings;  // by room (paths sorted), then in document order
    std::vector<std::string> errors;    // why the check could not run on some path
    int rooms = 0;                      // room documents checked
};

// A block of code at the top level of a room script: "name =" at the start of a line, the
// value being a braced block.
struct ScriptCodeBlock {
    std::string name;
    int line = 0;  // 1-based
};

namespace RoomCheck {

// The room documents a path stands for, sorted: the path itself when it is a file; for a project
// folder (or its Tansy folder itself) every ".tansy" file under its Tansy folder, hidden files and
// folders left out. Empty, with *error set, when there are none or the path cannot be read.
std::vector<std::string> roomsOf(const std::string& path, std::string* error);

// Checks every room of every path (each room once). Errors of the paths are collected, and the
// rooms that could be found are checked all the same.
RoomCheckResult checkPaths(const std::vector<std::string>& paths);

// Top-level code blocks of a script, in order. Comments and quoted text are skipped.
std::vector<ScriptCodeBlock> codeBlocksOf(const std::string& script);

// Pairs of edges (indices, the edge i running from point i to point i + 1, the last one back to
// point 0) that are not neighbours and meet, ends included; in order, the first edge lower.
std::vector<std::pair<int, int>> crossingEdges(const KuPolygonObject* polygon);

// "FILE: CODE: SUBJECT: MESSAGE" on one line (control characters shown as \xNN).
std::string findingLine(const RoomFinding& finding);
// The findings as a JSON array of {"file", "code", "kind", "name" (null for the room), "message"}
// objects; strict JSON, invalid UTF-8 bytes replaced by U+FFFD.
std::string findingsJSON(const std::vector<RoomFinding>& findings);

// The command: the arguments after "--check" ("--json" and paths; "--" ends the options). Prints
// the findings on standard output and problems of the check on standard error; the engine's own
// console reports are silenced meanwhile. Returns the exit status: 0 clean, 1 findings, 2 when the
// check could not run (no paths, a path that is neither a room nor a project, an unknown option).
int runCommand(int argc, char** argv);

}  // namespace RoomCheck
