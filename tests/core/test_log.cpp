// Reporting levels: what reaches standard output, the log file and the application's hooks, and
// when the process ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KuFile.h"
#include "KuLog.h"
#include "KuString.h"
#include "TestSupport.h"

namespace {

// Regex for the "[hh:mm:ss] " prefix that console output carries.
const char* const kTimePrefix = R"(\[\d\d:\d\d:\d\d\] )";
// "[%x %X] " in the C locale.
const char* const kLogStamp = R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\] )";

// regex_match must cover the whole text, so each pattern has to include the trailing line break
// and any later output.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// Points the library folder at <root>/Mossbank/Tansy/ through SDL's XDG lookup.
void useLibraryUnder(const std::string& root) {
    // The third argument 1 overwrites any value already in the environment, so the child never
    // writes into the real user folder.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    KuSetCompanyAndProjectName(KuString::stringWithString("Mossbank"), KuString::stringWithString("Tansy"));
}

// Must agree with the folder useLibraryUnder selects, under the same company and project names.
std::string logPathUnder(const std::string& root) {
    return root + "/Mossbank/Tansy/Log.txt";
}

// Records every hook call in order as "kind:message". The answers returned to warnings and errors
// are set per test, and the during callbacks let a test raise a nested message from inside a hook
// to check reentry.
class RecordingHooks : public KuLogHooks {
public:
    std::vector<std::string> calls;
    int warningAnswer = 0;
    int errorAnswer = 0;
    std::function<void()> duringWarning, duringError;

    // Returning 1 marks the warning as handled. The table below shows 0, 2 and -1 all leave it to
    // be printed.
    int appReceivesWarning(const char* m) override {
        calls.push_back(std::string("warning:") + m);
        if (duringWarning) duringWarning();
        return warningAnswer;
    }
    // An answer of 1 handles the error. Any other answer leaves it unhandled, which leads to the
    // fatalError and quitNow calls.
    int appReceivesError(const char* m) override {
        calls.push_back(std::string("error:") + m);
        if (duringError) duringError();
        return errorAnswer;
    }
    void appReceivesFatal(const char* m) override { calls.push_back(std::string("fatal:") + m); }
    void fatalError(const char* m) override { calls.push_back(std::string("fatalError:") + m); }
    void quitNow() override { calls.push_back("quitNow"); }
    void setWindowFullscreen(bool on) override { calls.push_back(on ? "fullscreen:1" : "fullscreen:0"); }

    // Appends "|" after each call, so no calls give "" and one call gives "kind:text|".
    std::string joined() const {
        std::string all;
        for (const std::string& c : calls)
            all += c + "|";
        return all;
    }
};

// Hooks and the ignore-alerts flag are process-wide, so TearDown resets them even when a test
// stops early on a failed ASSERT.
class LogTest : public KuPoolTest {
protected:
    void TearDown() override {
        KuSetLogHooks(nullptr);
        KuSetIgnoreAlerts(false);
        KuPoolTest::TearDown();
    }
};

// Runs in a child process so the environment change, the log-file setting and any exit stay out of
// the test binary. KuLog must print nothing and add nothing to the file, which ends up holding
// only the KuLogFile line.
TEST_F(LogTest, PlainLogPrintsAndWritesNothing) {
    TempFolder root;
    ChildOutcome child = runInChild([&] {
        useLibraryUnder(root.path());
        KuEnableLogfile(true);
        KuLog("secret %d", 1);
        KuLogFile("proof the file works");
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, "");
    EXPECT_TRUE(
        matches(readFile(logPathUnder(root.path())), std::string(kLogStamp) + "proof the file works\n"));
}

// KuLogConsole and KuReleaseLog format with printf rules plus %@ for KuString objects and add the
// prefix and line break. KuLogRaw prints its text unformatted, so "%d" stays literal. A null
// format prints nothing.
TEST_F(LogTest, ConsoleFunctionsPrintTheTimePrefixAndALineBreak) {
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string pattern;
    } rows[] = {
        {"console", [] { KuLogConsole("count %d of %@", 3, KuString::stringWithString("ten")); },
         std::string(kTimePrefix) + "count 3 of ten\n"},
        {"release", [] { KuReleaseLog("%s!", "done"); }, std::string(kTimePrefix) + "done!\n"},
        {"raw", [] { KuLogRaw("as is %d"); }, R"(as is %d)"},
        {"null console", [] { KuLogConsole(nullptr); }, ""},
        {"null raw", [] { KuLogRaw(nullptr); }, ""},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        row.call();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(matches(out, row.pattern)) << row.name << ": " << out;
    }
    // KuDebugDateString must produce the same "[hh:mm:ss] " prefix the console lines use.
    EXPECT_TRUE(matches(KuDebugDateString(), kTimePrefix));
    EXPECT_FALSE(KuAmIBeingDebugged());
}

// Without hooks a warning is printed with the prefix and returns -2. It does not touch the log
// file, which is never created even though logging is enabled.
TEST_F(LogTest, WarningPrintsAndLeavesTheLogFileAlone) {
    TempFolder root;
    ChildOutcome child = runInChild([&] {
        useLibraryUnder(root.path());
        KuEnableLogfile(true);
        int result = KuWarning("careful %d", 3);
        printf("result %d\n", result);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_TRUE(matches(child.output, std::string(kTimePrefix) + "careful 3\nresult -2\n")) << child.output;
    EXPECT_FALSE(std::filesystem::exists(logPathUnder(root.path())));
}

// Only an answer of 1 makes the warning handled: the result becomes 0 and nothing is printed. In
// every row the hook is called exactly once, with the formatted text.
TEST_F(LogTest, WarningHookDecidesWhetherItIsPrinted) {
    struct Row {
        int answer;
        int expectedResult;
        bool printed;
    } rows[] = {{1, 0, false}, {0, -2, true}, {2, -2, true}, {-1, -2, true}};
    for (const Row& row : rows) {
        RecordingHooks hooks;
        hooks.warningAnswer = row.answer;
        KuSetLogHooks(&hooks);
        testing::internal::CaptureStdout();
        int result = KuWarning("w%d", row.answer);
        std::string out = testing::internal::GetCapturedStdout();
        KuSetLogHooks(nullptr);
        std::string text = "w" + std::to_string(row.answer);
        EXPECT_EQ(result, row.expectedResult) << "answer " << row.answer;
        EXPECT_EQ(hooks.joined(), "warning:" + text + "|") << "answer " << row.answer;
        EXPECT_EQ(!out.empty(), row.printed) << "answer " << row.answer << ": " << out;
        if (row.printed) {
            EXPECT_TRUE(matches(out, std::string(kTimePrefix) + text + "\n")) << out;
        }
    }
}

// While the hook runs, a new warning skips the hook and is printed, returning -2. The outer
// warning, handled by the hook, returns 0 and is not printed.
TEST_F(LogTest, WarningRaisedInsideTheHookIsPrintedWithoutReenteringIt) {
    RecordingHooks hooks;
    hooks.warningAnswer = 1;
    int inner = 0;
    hooks.duringWarning = [&] { inner = KuWarning("inner"); };
    KuSetLogHooks(&hooks);
    testing::internal::CaptureStdout();
    int outer = KuWarning("outer");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(inner, -2);
    EXPECT_EQ(hooks.joined(), "warning:outer|");
    EXPECT_TRUE(matches(out, std::string(kTimePrefix) + "inner\n")) << out;

    // The flag is cleared again: the next warning reaches the hook.
    hooks.duringWarning = nullptr;
    // The guard against reentry holds only for the duration of the hook, so a later warning
    // reaches the hook again and is handled.
    EXPECT_EQ(KuWarning("again"), 0);
    EXPECT_EQ(hooks.joined(), "warning:outer|warning:again|");
}

// With a null format no hook is called and nothing is printed, but the warning and error results
// keep their usual -2 and -1.
TEST_F(LogTest, NullFormatsDoNothing) {
    RecordingHooks hooks;
    KuSetLogHooks(&hooks);
    testing::internal::CaptureStdout();
    EXPECT_EQ(KuWarning(nullptr), -2);
    EXPECT_EQ(KuError(nullptr), -1);
    KuFatalFunc(nullptr);
    KuLogFile(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(hooks.calls.empty()) << hooks.joined();
}

// The log file already holds a line, which must survive. A handled error is appended as one dated
// line after it, nothing of the error is printed, and the result is still -1.
TEST_F(LogTest, HandledErrorGoesToTheLogFileOnly) {
    TempFolder root;
    root.write("Mossbank/Tansy/Log.txt", "earlier line\n");
    ChildOutcome child = runInChild([&] {
        useLibraryUnder(root.path());
        KuEnableLogfile(true);
        RecordingHooks hooks;
        hooks.errorAnswer = 1;
        KuSetLogHooks(&hooks);
        int result = KuError("disk %s on %@", "full", KuString::stringWithString("/tmp"));
        printf("result %d calls %s\n", result, hooks.joined().c_str());
        KuSetLogHooks(nullptr);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, "result -1 calls error:disk full on /tmp|\n");
    EXPECT_TRUE(matches(readFile(logPathUnder(root.path())),
                        std::string("earlier line\n") + kLogStamp + "disk full on /tmp\n"));
}

// An unhandled error is printed and then goes to fatalError and quitNow in that order. The
// recording hooks only note quitNow, so KuError returns -1 and the test goes on.
TEST_F(LogTest, UnhandledErrorShowsTheAlertThenQuits) {
    RecordingHooks hooks;
    KuSetLogHooks(&hooks);
    testing::internal::CaptureStdout();
    int result = KuError("broken %d", 9);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(hooks.joined(), "error:broken 9|fatalError:broken 9|quitNow|");
    EXPECT_TRUE(matches(out, std::string(kTimePrefix) + "broken 9\n")) << out;
}

// An error raised inside the error hook is not offered to the hook again. It counts as unhandled,
// so it alone reaches fatalError and quitNow and is printed. The outer error, handled by the hook,
// is not printed.
TEST_F(LogTest, ErrorRaisedInsideTheErrorHookIsNotHandedToIt) {
    RecordingHooks hooks;
    hooks.errorAnswer = 1;
    hooks.duringError = [] { KuError("inner"); };
    KuSetLogHooks(&hooks);
    testing::internal::CaptureStdout();
    EXPECT_EQ(KuError("outer"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(hooks.joined(), "error:outer|fatalError:inner|quitNow|");
    EXPECT_TRUE(matches(out, std::string(kTimePrefix) + "inner\n")) << out;
}

// With no hooks installed, an unhandled error is printed and logged and then ends the process with
// EXIT_FAILURE before the next line runs.
TEST_F(LogTest, UnhandledErrorWithoutAnApplicationEndsTheProcess) {
    TempFolder root;
    ChildOutcome child = runInChild([&] {
        useLibraryUnder(root.path());
        KuEnableLogfile(true);
        KuError("gone %d", 5);
        printf("still here\n");
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, EXIT_FAILURE);
    EXPECT_TRUE(matches(child.output, std::string(kTimePrefix) + "gone 5\n")) << child.output;
    EXPECT_TRUE(matches(readFile(logPathUnder(root.path())), std::string(kLogStamp) + "gone 5\n"));
}

// A fatal error first takes the window out of fullscreen, then hands the message to the
// application. Only when alerts are not ignored does it also go to fatalError and quitNow. It is
// printed in both cases.
TEST_F(LogTest, FatalErrorReachesTheApplicationThenQuitsUnlessAlertsAreIgnored) {
    struct Row {
        bool ignoreAlerts;
        const char* calls;
    } rows[] = {
        {false, "fullscreen:0|fatal:lost 1|fatalError:lost 1|quitNow|"},
        {true, "fullscreen:0|fatal:lost 1|"},
    };
    for (const Row& row : rows) {
        RecordingHooks hooks;
        KuSetLogHooks(&hooks);
        KuSetIgnoreAlerts(row.ignoreAlerts);
        testing::internal::CaptureStdout();
        KuFatalFunc("lost %d", 1);
        std::string out = testing::internal::GetCapturedStdout();
        KuSetLogHooks(nullptr);
        KuSetIgnoreAlerts(false);
        EXPECT_EQ(hooks.joined(), row.calls) << "ignore " << row.ignoreAlerts;
        EXPECT_TRUE(matches(out, std::string(kTimePrefix) + "lost 1\n")) << out;
    }
}

// Without hooks a fatal error is printed and logged before the process exits with EXIT_FAILURE, so
// "still here" never appears.
TEST_F(LogTest, FatalErrorWithoutAnApplicationEndsTheProcessAfterLogging) {
    TempFolder root;
    ChildOutcome child = runInChild([&] {
        useLibraryUnder(root.path());
        KuEnableLogfile(true);
        KuFatalFunc("no way %s", "out");
        printf("still here\n");
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, EXIT_FAILURE);
    EXPECT_TRUE(matches(child.output, std::string(kTimePrefix) + "no way out\n")) << child.output;
    EXPECT_TRUE(matches(readFile(logPathUnder(root.path())), std::string(kLogStamp) + "no way out\n"));
}

// Message texts are cut to 4095 bytes. A 4096-byte text loses its last byte, and shorter ones pass
// unchanged. The leading 'a' shows the cut keeps the start rather than the end.
TEST_F(LogTest, MessagesAreCutAt4095Bytes) {
    struct Row {
        size_t length;
        size_t expected;
    } rows[] = {{10, 10}, {4095, 4095}, {4096, 4095}, {5000, 4095}};
    for (const Row& row : rows) {
        std::string text(row.length, 'x');
        text[0] = 'a';
        std::vector<std::string> received;
        {
            KuLogCapture capture;
            KuWarning("%@", KuString::stringWithString(text.c_str()));
            received = capture.warnings();
        }
        ASSERT_EQ(received.size(), 1u) << row.length;
        EXPECT_EQ(received[0].size(), row.expected) << row.length;
        EXPECT_EQ(received[0], text.substr(0, row.expected)) << row.length;
    }
}

// Each scoped install remembers the hooks in place before it and restores them when it ends, even
// when it installed null. Warnings go to whichever hooks are current at the time.
TEST_F(LogTest, ScopedHooksPutBackWhatWasInstalledBefore) {
    RecordingHooks outer, inner;
    outer.warningAnswer = inner.warningAnswer = 1;
    KuSetLogHooks(&outer);
    {
        KuScopedLogHooks scope(&inner);
        EXPECT_EQ(KuGetLogHooks(), &inner);
        {
            KuScopedLogHooks none(nullptr);
            EXPECT_EQ(KuGetLogHooks(), nullptr);
        }
        EXPECT_EQ(KuGetLogHooks(), &inner);
        KuWarning("to inner");
    }
    EXPECT_EQ(KuGetLogHooks(), &outer);
    KuWarning("to outer");
    EXPECT_EQ(inner.joined(), "warning:to inner|");
    EXPECT_EQ(outer.joined(), "warning:to outer|");
}

// While a capture is installed, warnings and errors are stored instead of printed or passed to the
// earlier hooks. The warning returns 0 and the error returns -1 without quitting, and clear()
// empties both lists.
TEST_F(LogTest, CaptureHandlesWarningsAndErrorsAndKeepsTheirTexts) {
    RecordingHooks outer;
    KuSetLogHooks(&outer);
    {
        KuLogCapture capture;
        testing::internal::CaptureStdout();
        EXPECT_EQ(KuWarning("w %d", 1), 0);
        EXPECT_EQ(KuError("e %s", "two"), -1);  // handled: the test binary goes on
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "") << "nothing is printed";
        EXPECT_EQ(capture.warnings(), std::vector<std::string>{"w 1"});
        EXPECT_EQ(capture.errors(), std::vector<std::string>{"e two"});
        EXPECT_TRUE(capture.contains("two"));
        EXPECT_FALSE(capture.contains("three"));
        capture.clear();
        EXPECT_TRUE(capture.warnings().empty());
        EXPECT_TRUE(capture.errors().empty());
    }
    EXPECT_EQ(KuGetLogHooks(), &outer);
    EXPECT_TRUE(outer.calls.empty()) << outer.joined();
}

// KuLogFile writes nothing before the library folder is known or while logging is disabled, and
// earlier calls are not kept for later. Called without an argument, KuEnableLogfile reports the
// current setting. _emitLogfileString adds the same date stamp as KuLogFile.
TEST_F(LogTest, LogFileAppendsDatedLinesOnlyWhenEnabledAndTheFolderIsKnown) {
    TempFolder root;
    ChildOutcome child = runInChild([&] {
        KuEnableLogfile(true);
        KuLogFile("before the folder is known");
        useLibraryUnder(root.path());
        KuEnableLogfile(false);
        KuLogFile("while disabled");
        printf("enabled %d\n", KuEnableLogfile() ? 1 : 0);
        KuEnableLogfile(true);
        KuLogFile("one");
        KuLogFile("two %d", 2);
        _emitLogfileString("three");
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, "enabled 0\n");
    std::string stamp = kLogStamp;
    EXPECT_TRUE(
        matches(readFile(logPathUnder(root.path())), stamp + "one\n" + stamp + "two 2\n" + stamp + "three\n"))
        << readFile(logPathUnder(root.path()));
}

}  // namespace
