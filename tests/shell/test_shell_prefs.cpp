// Start-up over damaged preference files: the application starts and runs its frames whatever
// Prefs.json and Save.dat hold, and an unreadable file is moved aside (with a warning naming both
// files) before the first write over it, instead of being replaced.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "KuFile.h"
#include "KuUserPrefs.h"
#include "ShellTestSupport.h"
#include "core/ChildProcess.h"

namespace {

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> asideCopiesOf(const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(shellLibraryFolder())) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(name + ".unreadable-", 0) == 0) found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Makes a global store read its file again at its next use, as in a fresh process.
void forget(KuUserPrefs* store) {
    KuRelease(store->dict);
    store->dict = nullptr;
    store->dirty = false;
    store->unreadable = false;
}

class ShellPrefs : public ShellTest {};

TEST_F(ShellPrefs, TheApplicationStartsOverUnreadablePreferencesAndKeepsThemAside) {
    struct Row {
        const char* what;
        std::string content;
    } rows[] = {
        {"garbage", "\x7f\x45\x4c\x46\x02\x01\x01 }}}} not preferences"},
        {"truncated", "lastRoomFilename: \"/games/quest/Tansy/Dock.tansy\"\nrecentRooms: [\n    \"/games/qu"},
        {"zero bytes", ""},
        {"a NUL byte", std::string("windowSize: (150,90)\n\0frameDelay: 3\n", 36)},
    };
    const std::string prefsPath = shellLibraryFolder() + "Prefs.json";
    const std::string savePath = shellLibraryFolder() + "Save.dat";
    // What the other tests of this binary find there is put back afterwards.
    const bool hadPrefs = std::filesystem::exists(prefsPath), hadSave = std::filesystem::exists(savePath);
    const std::string savedPrefs = contentsOf(prefsPath), savedSave = contentsOf(savePath);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(prefsPath, row.content);
        writeFile(savePath, row.content);
        ChildOutcome child = runInChild([] {
            alarm(60);
            forget(defaultPrefs);
            forget(privatePrefs);
            privatePrefs->setInt("slot", 2);  // so that quitting writes Save.dat too
            ShellTestApp app;
            app.script = [](ShellTestApp& a, int frame) {
                if (frame == 3) a.quitRequested = true;
            };
            const int status = app.run();
            printf("ran %d frames, status %d\n", app.frame, status);
        });
        ASSERT_TRUE(child.exited) << child.output;
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_NE(child.output.find("ran 3 frames, status 0"), std::string::npos) << child.output;

        for (const std::string& name : {std::string("Prefs.json"), std::string("Save.dat")}) {
            const std::vector<std::string> aside = asideCopiesOf(name);
            ASSERT_EQ(aside.size(), 1u) << name << "\n" << child.output;
            EXPECT_EQ(contentsOf(aside[0]), row.content) << name;
            // The stores join the library folder and the name with a separator of their own.
            const std::string path = shellLibraryFolder() + "/" + name;
            const std::string keptAs = path + aside[0].substr(aside[0].rfind('/') + 1 + name.size());
            EXPECT_NE(child.output.find("Preferences file '" + path + "' could not be read; it is kept as '" +
                                        keptAs + "' and a new one is written"),
                      std::string::npos)
                << child.output;
            std::filesystem::remove(aside[0]);
        }
        // The new files read: start-up stored its time, quitting the slot.
        KuDictionary* prefs = KuLoadDictionaryFromFile(S(prefsPath));
        ASSERT_NE(prefs, nullptr);
        EXPECT_GT(prefs->intForKey("booted", 0), 1600000000);
        KuDictionary* save = KuLoadDictionaryFromFile(S(savePath));
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->intForKey("slot", 0), 2);
    }
    for (const auto& [path, had, bytes] :
         {std::tuple(prefsPath, hadPrefs, savedPrefs), std::tuple(savePath, hadSave, savedSave)}) {
        if (had)
            writeFile(path, bytes);
        else
            std::filesystem::remove(path);
    }
}

}  // namespace
