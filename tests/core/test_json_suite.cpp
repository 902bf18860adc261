// Real third-party inputs through the reader: the JSONTestSuite parsing files, and the committed fuzz
// corpora replayed through each fuzz target.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../../fuzz/json_targets.h"
#include "json_test_util.h"

namespace {

// Returns the full paths of the entries whose names do not start with '.', which also drops "."
// and "..". The paths are sorted so every run visits them in the same order, and a folder that
// cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(folder + "/" + e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Strips the folder and the last extension, so "x/y_a.json" gives "y_a". A name without a dot is
// kept whole, because find_last_of then returns npos.
std::string stem(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find_last_of('.'));
}

class JsonSuiteTest : public jsontest::JsonTest {};

// Standard documents whose root is a lone scalar: the dialect reads such a root as the first key of
// an outer dictionary without braces, which then lacks its "=" or ":".
bool isLoneScalar(const std::string& name) {
    // rfind with a start position of 0 matches only at the beginning, so this is a prefix test for
    // the lonely-value files.
    return name.rfind("y_structure_lonely_", 0) == 0 || name == "y_structure_string_empty" ||
           name == "y_string_space";
}

// For every file, whatever the parse outcome, all three fuzz targets must return an empty string.
// Files whose names start with 'y' must parse unless they are lone scalars. The exact count of 318
// catches files that go missing, and the test is skipped when the suite is not installed.
TEST_F(JsonSuiteTest, ParsingFilesReadCleanlyAndSurviveTheRoundTrip) {
    const std::string folder = std::string(TANSY_SHARED_DATA_DIR) + "/JSONTestSuite/test_parsing";
    const std::vector<std::string> files = filesIn(folder);
    if (files.empty()) GTEST_SKIP() << "no JSONTestSuite files in " << folder;
    EXPECT_EQ(files.size(), 318u);
    int parsed = 0;
    for (const std::string& path : files) {
        const std::vector<uint8_t> bytes = contents(path);
        const std::string name = stem(path);
        // A pool pushed and popped around each file frees that file's objects before the next one
        // is read.
        KuAutoreleasePool::pushPool();
        KuObject* root = quickParseKuJson(KuData::dataWithBytes(bytes.data(), (int)bytes.size()), nullptr);
        if (root) parsed++;
        // Every standard document parses, except the lone scalars.
        if (name[0] == 'y') {
            EXPECT_EQ(root != nullptr, !isLoneScalar(name)) << name;
        }
        EXPECT_EQ(kujson_fuzz::roundTripTarget(bytes.data(), bytes.size()), "") << name;
        EXPECT_EQ(kujson_fuzz::textTarget(bytes.data(), bytes.size()), "") << name;
        EXPECT_EQ(kujson_fuzz::binaryTarget(bytes.data(), bytes.size()), "") << name;
        KuAutoreleasePool::popPool();
    }
    EXPECT_GT(parsed, 150);
}

// Standard documents without \u escapes read into the tree a standard reader gives, in the dialect's
// terms (true, false, null and exponents stay words).
TEST_F(JsonSuiteTest, StandardDocumentsReadIntoTheExpectedTree) {
    const std::string folder = std::string(TANSY_SHARED_DATA_DIR) + "/JSONTestSuite/test_parsing";
    if (filesIn(folder).empty()) GTEST_SKIP() << "no JSONTestSuite files in " << folder;
    struct Expect {
        const char* file;
        const char* tree;
    };
    // In the dialect's terms, "1E22" stays a word because exponents are not numbers, minus zero
    // reads as the integer 0, and a duplicated key keeps its later value.
    const Expect cases[] = {
        {"y_array_heterogeneous", "[\"null\",1,\"1\",{}]"},
        {"y_array_with_several_null", "[1,\"null\",\"null\",\"null\",2]"},
        {"y_number_real_capital_e", "[\"1E22\"]"},
        {"y_number_minus_zero", "[0]"},
        {"y_number_negative_zero", "[0]"},
        {"y_number_simple_real", "[123.457f]"},
        {"y_object_duplicated_key", "{a:\"c\"}"},
        {"y_object_empty_key", "{:0}"},
        {"y_object_basic", "{asd:\"sdf\"}"},
        {"y_string_allowed_escapes", "[\"\"\\/bf\n\r\t\"]"},  // \b and \f stand for b and f
        {"y_string_comments", "[\"a/*b*/c/*d//e\"]"},
        {"y_string_in_array_with_leading_space", "[\"asd\"]"},
        {"y_structure_whitespace_array", "[]"},
        {"i_structure_UTF-8_BOM_empty_object", "{}"},
    };
    for (const Expect& c : cases) {
        const std::vector<uint8_t> bytes = contents(folder + "/" + c.file + ".json");
        KuObject* root = quickParseKuJson(KuData::dataWithBytes(bytes.data(), (int)bytes.size()), nullptr);
        EXPECT_EQ(jsontest::describe(root), c.tree) << c.file;
    }
}

// Every committed input in each corpus folder is replayed through runOnce with its matching
// target. An empty folder fails the test, so a lost corpus is noticed.
TEST_F(JsonSuiteTest, CommittedFuzzCorporaReplayCleanly) {
    struct Corpus {
        const char* folder;
        kujson_fuzz::Target target;
    };
    const Corpus corpora[] = {{"json_text", kujson_fuzz::textTarget},
                              {"json_binary", kujson_fuzz::binaryTarget},
                              {"json_roundtrip", kujson_fuzz::roundTripTarget}};
    for (const Corpus& c : corpora) {
        const std::vector<std::string> files =
            filesIn(std::string(TANSY_SOURCE_DIR) + "/fuzz/corpus/" + c.folder);
        EXPECT_FALSE(files.empty()) << c.folder;
        for (const std::string& path : files) {
            const std::vector<uint8_t> bytes = contents(path);
            EXPECT_EQ(kujson_fuzz::runOnce(c.target, bytes.data(), bytes.size()), "") << path;
        }
    }
}

// Every value kind a binary document holds, once, by name; for the seeds' coverage.
void collectKinds(KuObject* o, std::set<std::string>* kinds) {
    if (!o) return;
    // Numbers are split into float, integer and wide integer. Containers recurse, so kinds that
    // appear only inside nested values are counted. Any other kind goes in under its typeStr,
    // which would then fail the exact set comparison below.
    switch (o->kindCode()) {
    case kKuTypeNullObject:
        kinds->insert("null");
        return;
    case kKuTypeString:
        kinds->insert("string");
        return;
    case kKuTypeNumber: {
        const int kind = static_cast<KuNumber*>(o)->kind;
        kinds->insert(kind == KuNumber::kFloat     ? "float"
                      : kind == KuNumber::kInteger ? "integer"
                                                   : "wide integer");
        return;
    }
    case kKuTypePointObject:
        kinds->insert("point");
        return;
    case kKuTypeRectObject:
        kinds->insert("rectangle");
        return;
    case kKuTypeArray:
        kinds->insert("array");
        for (KuObject* element : *static_cast<KuArray<KuObject*>*>(o))
            collectKinds(element, kinds);
        return;
    case kKuTypeDictionary: {
        kinds->insert("dictionary");
        auto* d = static_cast<KuDictionary*>(o);
        for (int i = 0; i < d->count(); i++)
            collectKinds(d->valueAtIndex(i), kinds);
        return;
    }
    default:
        kinds->insert(o->typeStr());
    }
}

// Seeds give the fuzzer a start past the 4-byte marker: together they read into every value kind
// and reach each of the reader's refusals.
TEST_F(JsonSuiteTest, BinarySeedsReachEveryValueKindAndEveryRefusal) {
    // Each seed is read with the binary reader. A root adds its value kinds, and a failure adds
    // the error text left in KuBJsonError.
    std::set<std::string> kinds, errors;
    for (const std::string& path : filesIn(std::string(TANSY_SOURCE_DIR) + "/fuzz/corpus/json_binary")) {
        const std::vector<uint8_t> bytes = contents(path);
        KuObject* root =
            quickParseKuBJsonWithSymbolDict(KuData::dataWithBytes(bytes.data(), (int)bytes.size()), nullptr);
        if (root)
            collectKinds(root, &kinds);
        else if (KuBJsonError())
            errors.insert(KuBJsonError()->c_str());
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"array", "dictionary", "float", "integer", "null", "point",
                                            "rectangle", "string", "wide integer"}));
    // Each refusal text must be produced by at least one seed.
    for (const char* refusal : {"Illegal dict end marker", "Illegal array end marker", "Illegal marker: 8",
                                "Missing string table", "Illegal root value"})
        EXPECT_EQ(errors.count(refusal), 1u) << refusal;
}

}  // namespace
