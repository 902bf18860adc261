// The dialect's writer: exact layout, float and key texts that read back, and the one-line JSON text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "../../fuzz/json_targets.h"
#include "json_test_util.h"

using jsontest::describe;
using jsontest::JsonTest;
using jsontest::parseText;

namespace {

// Wraps a C string in a KuString so the tests can build keys and values inline.
KuString* S(const char* text) {
    return KuString::stringWithString(text);
}

// Returns "(null)" when the writer gives no text, so a failed write shows up as a mismatching
// string in the assertion message rather than as a null dereference.
std::string written(KuDictionary* d) {
    KuMutableString* text = KuJson::stringFromDict(d);
    return text ? text->c_str() : "(null)";
}

// Builds the array in the order the items are listed; an empty list gives an empty array, which
// the writer prints as an opening and a closing bracket line.
KuArray<KuObject*>* arrayOf(std::initializer_list<KuObject*> items) {
    KuArray<KuObject*>* a = KuArray<KuObject*>::array();
    for (KuObject* o : items)
        a->addObject(o);
    return a;
}

class JsonWriterTest : public JsonTest {};

// The top-level dictionary is written without braces, one "key: value" line each. A nested
// container opens on its key's line and closes on its own line, and each nesting level adds four
// spaces. A dictionary inside an array gets a bare "{" line, and a point is written as "(x,y)".
TEST_F(JsonWriterTest, WritesTheRoomExampleLayout) {
    KuDictionary* rope = KuDictionary::dictionary();
    rope->addKeyString(S("name"), S("rope"));
    rope->addKeyPoint(S("pos"), KuPoint{120, 40});
    KuDictionary* room = KuDictionary::dictionary();
    room->addKeyString(S("name"), S("Dock"));
    room->addKeyInt(S("scale"), 3);
    room->addKeyObject(S("objects"), arrayOf({rope}));
    EXPECT_EQ(written(room), "name: \"Dock\"\n"
                             "scale: 3\n"
                             "objects: [\n"
                             "    {\n"
                             "        name: \"rope\"\n"
                             "        pos: (120,40)\n"
                             "    }\n"
                             "]\n");
}

// The expected text below fixes the ordering rule. Numbers and strings come first (f, i, s), then
// arrays and dictionaries (a, d, e, m), then null, point and rect values (n, p, r), each group in
// alphabetical key order. The same rule applies inside the nested dictionary d: z first, then w
// and y.
TEST_F(JsonWriterTest, WritesSimpleValuesFirstThenContainersEachInKeyOrder) {
    KuDictionary* inner = KuDictionary::dictionary();
    inner->addKeyString(S("x"), S("deep"));
    KuDictionary* d = KuDictionary::dictionary();
    d->addKeyInt(S("z"), 1);
    d->addKeyObject(S("y"), inner);
    d->addKeyObject(S("w"), arrayOf({}));
    KuDictionary* k = KuDictionary::dictionary();
    k->addKeyInt(S("k"), 1);

    KuDictionary* root = KuDictionary::dictionary();
    // Quote, backslash, newline and carriage return are escaped with a backslash in the written
    // text, while the tab is written as a raw character.
    root->addKeyString(S("s"), S("a\"b\\c\nd\re\tf"));
    root->addKeyInt(S("i"), -12);
    root->addKeyFloat(S("f"), 2.5f);
    root->addKeyObject(S("n"), KuNullObject::null());
    root->addKeyPoint(S("p"), KuPoint{1.5f, -2});
    root->addKeyRect(S("r"), KuRect{{0, 0}, {10, 20}});
    root->addKeyObject(S("e"), KuDictionary::dictionary());
    root->addKeyObject(S("a"), arrayOf({}));
    root->addKeyObject(S("m"), arrayOf({_KuNewNumber(1), S("x"), arrayOf({_KuNewNumber(2)}), k,
                                        KuPointObject::pointWithPoint(KuPoint{3, 4})}));
    root->addKeyObject(S("d"), d);
    // Empty containers still take two lines. Array items have no key, so they are written at the
    // item's indent, each on its own line.
    EXPECT_EQ(written(root), "f: 2.5\n"
                             "i: -12\n"
                             "s: \"a\\\"b\\\\c\\nd\\re\tf\"\n"
                             "a: [\n"
                             "]\n"
                             "d: {\n"
                             "    z: 1\n"
                             "    w: [\n"
                             "    ]\n"
                             "    y: {\n"
                             "        x: \"deep\"\n"
                             "    }\n"
                             "}\n"
                             "e: {\n"
                             "}\n"
                             "m: [\n"
                             "    1\n"
                             "    \"x\"\n"
                             "    [\n"
                             "        2\n"
                             "    ]\n"
                             "    {\n"
                             "        k: 1\n"
                             "    }\n"
                             "    (3,4)\n"
                             "]\n"
                             "n: NULL\n"
                             "p: (1.5,-2)\n"
                             "r: ((0,0),(10,20))\n");
    std::string why;
    // The written text must read back to a tree equal to the original, so the ordering and
    // escaping above do not change what the document means; why receives a description of the
    // first difference.
    EXPECT_TRUE(kujson_fuzz::treesEqual(root, parseText(written(root)).root, &why)) << why;
}

// Each case checks three things. The exact float text, the same text inside a written dictionary,
// and that reading it back gives a number, not a string.
TEST_F(JsonWriterTest, WritesFloatsSoThatTheyReadBackAsNumbers) {
    struct FloatCase {
        float value;
        const char* text;
    };
    // Values that "%g" would print in exponent form are spelled out in full with a trailing ".0".
    // For example 1e7 becomes "10000000.0" where "%g" gives "1e+07". Values "%g" prints plainly,
    // such as 123456, keep that text and get no ".0". Infinity is written as 1 followed by 39
    // zeros.
    const FloatCase cases[] = {
        {0.5f, "0.5"},
        {1.23456789f, "1.23457"},
        {-1000.0f, "-1000"},
        {123456.0f, "123456"},
        {0.0001f, "0.0001"},
        {1e7f, "10000000.0"},       // "%g" would give 1e+07
        {1234567.0f, "1234570.0"},  // six significant digits, as everywhere else
        {-3.4e38f, "-340000000000000000000000000000000000000.0"},
        {999999.5f, "1000000.0"},  // rounds up into the exponent range
        {1e-5f, "0.00001"},
        {-2.5e-7f, "-0.00000025"},
        {1.17549435e-38f, "0.0000000000000000000000000000000000000117549"},
        {INFINITY, "1000000000000000000000000000000000000000.0"},
        {-INFINITY, "-1000000000000000000000000000000000000000.0"},
    };
    for (const FloatCase& c : cases) {
        // kFloatTextSize is the buffer size the longest spelled-out text needs, such as the
        // minimum normal float's 45 characters in the cases above.
        char text[KuJson::kFloatTextSize];
        KuJson::floatText(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;

        KuDictionary* d = KuDictionary::dictionary();
        d->addKeyObject(S("v"), new KuNumber(c.value), true);
        EXPECT_EQ(written(d), "v: " + std::string(c.text) + "\n");
        auto* back = static_cast<KuDictionary*>(parseText(written(d)).root);
        ASSERT_NE(back, nullptr);
        KuObject* v = back->objectForKey("v");
        ASSERT_TRUE(v && v->kindCode() == kKuTypeNumber) << c.text;
        // Infinity has no six-digit form to compare, so it must read back exactly. The table's
        // long run of zeros is the text the reader must turn back into the same infinity.
        if (std::isinf(c.value))
            EXPECT_EQ(v->floatValue(), c.value);
        else
            EXPECT_EQ(jsontest::g(v->floatValue()), jsontest::g(c.value)) << c.text;
    }
    // Even a value with a text as short as "1" is refused with -1 when the buffer is only 8 bytes.
    char tooSmall[8];
    EXPECT_EQ(KuJson::floatText(1.0f, tooSmall, sizeof tooSmall), -1);
}

// The property is checked over 300000 bit patterns from a fixed seed, so a failure reproduces on
// every run.
TEST_F(JsonWriterTest, FloatTextMatchesTheCLibraryWhereItTakesNoExponent) {
    std::mt19937 random(20240611);
    int plain = 0, spelled = 0;
    for (int i = 0; i < 300000; i++) {
        uint32_t bits = random();
        // Every third sample keeps the sign and mantissa bits but forces the IEEE exponent field
        // into 100..159, with 127 giving values in [1, 2). This gives magnitudes from about 2^-27
        // to 2^32, where both the plain and the spelled-out cases occur often.
        if (i % 3 == 0) bits = (bits & 0x807FFFFF) | ((uint32_t)(100 + random() % 60) << 23);  // around 1
        float f;
        memcpy(&f, &bits, sizeof f);
        // NaN patterns are skipped, since the C library's text for them is not a number the
        // dialect reads.
        if (std::isnan(f)) continue;
        char ours[KuJson::kFloatTextSize], theirs[64];
        int n = KuJson::floatText(f, ours, sizeof ours);
        snprintf(theirs, sizeof theirs, "%g", (double)f);
        // The return value is the length of the text written, without the terminator.
        ASSERT_EQ(n, (int)strlen(ours));
        // Where "%g" uses no exponent, the text must be identical to it. Otherwise it must avoid
        // an exponent, yet read back to a float that "%g" prints exactly as it printed the
        // original, so no significant digit is lost or added.
        if (!strchr(theirs, 'e')) {
            ASSERT_STREQ(ours, theirs) << "bits " << bits;
            plain++;
        } else {
            ASSERT_EQ(strchr(ours, 'e'), nullptr) << ours;
            if (std::isinf(f)) continue;
            char again[64];
            snprintf(again, sizeof again, "%g", (double)(float)atof(ours));
            ASSERT_STREQ(again, theirs) << "bits " << bits << " written " << ours;
            spelled++;
        }
    }
    // Both counters must pass 50000 so that neither branch is tested only by a handful of samples.
    EXPECT_GT(plain, 50000);
    EXPECT_GT(spelled, 50000);
}

// The table fixes the quoting rule. Letters, digits, UTF-8 bytes, backslash and ';', '/', '-', '.'
// inside a word stay bare. Spaces, ':', '=', ',', quotes, brackets, braces, parentheses, control
// characters, the empty key, a leading ';' or "//" and a leading byte-order mark force quotes.
// Inside quotes the quote character and the newline are escaped, but the tab is not.
TEST_F(JsonWriterTest, QuotesKeysThatAreNotPlainWords) {
    struct KeyCase {
        const char* key;
        const char* text;
    };
    const KeyCase cases[] = {
        {"plain", "plain"},
        {"a;b", "a;b"},
        {"a/b", "a/b"},
        {"/c", "/c"},
        {"x-1.5", "x-1.5"},
        {"\xC3\xBC"
         "ber",
         "\xC3\xBC"
         "ber"},
        {"a b", "\"a b\""},
        {"a:b", "\"a:b\""},
        {"a=b", "\"a=b\""},
        {"a,b", "\"a,b\""},
        {"a\"b", "\"a\\\"b\""},
        {"it's", "\"it's\""},
        {"[x", "\"[x\""},
        {"x]", "\"x]\""},
        {"{", "\"{\""},
        {"}", "\"}\""},
        {"(1)", "\"(1)\""},
        {"", "\"\""},
        {";c", "\";c\""},
        {"//c", "\"//c\""},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\\nbreak\""},
        {"back\\slash", "back\\slash"},
        {"\xEF\xBB\xBF"
         "bom",
         "\"\xEF\xBB\xBF"
         "bom\""},
    };
    KuDictionary* all = KuDictionary::dictionary();
    for (const KeyCase& c : cases) {
        KuDictionary* d = KuDictionary::dictionary();
        d->addKeyInt(S(c.key), 1);
        all->addKeyInt(S(c.key), 1);
        EXPECT_EQ(written(d), std::string(c.text) + ": 1\n") << "key: " << c.key;
        // The parsed tree text shows the key as its raw bytes, so this proves the quoted or bare
        // form reads back to exactly the original key.
        EXPECT_EQ(parseText(written(d)).tree, "{" + std::string(c.key) + ":1}") << "key: " << c.key;
    }
    std::string why;
    // All keys in one dictionary must also survive together, so quoting one key cannot disturb the
    // reading of its neighbours.
    EXPECT_TRUE(kujson_fuzz::treesEqual(all, parseText(written(all)).root, &why)) << why;
}

// A second write of the read-back tree must give byte-for-byte the first text, so the format is
// stable under repeated load and save.
TEST_F(JsonWriterTest, WrittenDocumentsReadBackAndWriteAgainUnchanged) {
    KuDictionary* object = KuDictionary::dictionary();
    object->addKeyString(S("name"), S("lamp post"));
    object->addKeyPoint(S("pos"), KuPoint{12.25f, -3});
    object->addKeyRect(S("hotspot"), KuRect{{-10, 0}, {10, 80.5f}});
    object->addKeyInt(S("usedir"), 8);
    object->addKeyFloat(S("scale"), 1e7f);
    object->addKeyFloat(S("tiny"), 3e-6f);
    object->addKeyFloat(S("odd"), 0.1f);
    // The string mixes an escaped-looking "\\n" with a real newline, a carriage return and single
    // quotes, which all must keep their distinct forms.
    object->addKeyString(S("note"), S("say \"hi\"\\n\nnext 'line'\r+"));
    object->addKeyString(S("empty"), S(""));
    // Texts that look like a word, a number or a bracket must stay strings after reading back, or
    // treesEqual would report a kind mismatch.
    object->addKeyString(S("yes"), S("YES"));
    object->addKeyString(S("num"), S("12"));
    object->addKeyObject(S("nothing"), KuNullObject::null());
    KuDictionary* room = KuDictionary::dictionary();
    // The same dictionary appears twice in the array, and each occurrence is written in full.
    room->addKeyObject(S("objects"), arrayOf({object, object}));
    room->addKeyObject(S("layers"), arrayOf({arrayOf({}), S("]"), S("}"), S("[")}));
    room->addKeyInt(S("Version"), 2);

    std::string first = written(room);
    jsontest::Parsed back = parseText(first);
    ASSERT_NE(back.root, nullptr) << back.error;
    std::string why;
    EXPECT_TRUE(kujson_fuzz::treesEqual(room, back.root, &why)) << why;
    EXPECT_EQ(written(static_cast<KuDictionary*>(back.root)), first);
}

// An object kind the writer has no text for is written as the bare word ERROR with a warning
// naming the kind. The expected text places that line after the simple value b and before the
// container c, and the rest of the document still reads.
TEST_F(JsonWriterTest, WritesOtherObjectsAsErrorAndKeepsTheRestReadable) {
    KuDictionary* inner = KuDictionary::dictionary();
    inner->addKeyInt(S("x"), 1);
    KuDictionary* d = KuDictionary::dictionary();
    d->addKeyObject(S("a"), KuData::dataWithBytes("z", 1));
    d->addKeyInt(S("b"), 1);
    d->addKeyObject(S("c"), inner);
    EXPECT_EQ(written(d), "b: 1\na: ERROR\nc: {\n    x: 1\n}\n");
    EXPECT_TRUE(warned("Error trying to emit KuData in a KuDictionary!"));
    // On reading back, the ERROR placeholder becomes the string "ERROR", so the loss shows as a
    // value rather than a parse failure.
    EXPECT_EQ(parseText(written(d)).tree, "{a:\"ERROR\",b:1,c:{x:1}}");

    // A null dictionary and an object that is not a dictionary both give no text at all, while an
    // empty dictionary gives an empty but non-null text.
    EXPECT_EQ(KuJson::stringFromDict(nullptr), nullptr);
    EXPECT_EQ(KuJson::stringFromDict(reinterpret_cast<KuDictionary*>(arrayOf({}))), nullptr);
    EXPECT_EQ(written(KuDictionary::dictionary()), "");
}

// The nesting is kMaxDepth + 5 arrays deep, deeper than the reader accepts. The writer must warn
// and stop descending, so its output stays readable and the innermost "bottom" string never
// appears.
TEST_F(JsonWriterTest, StopsWritingAtTheDepthTheReaderAccepts) {
    KuArray<KuObject*>* deepest = arrayOf({S("bottom")});
    for (int i = 0; i < KuJson::kMaxDepth + 5; i++)
        deepest = arrayOf({deepest});
    KuDictionary* d = KuDictionary::dictionary();
    d->addKeyObject(S("deep"), deepest);
    std::string text = written(d);
    EXPECT_FALSE(reports.warnings().empty());
    jsontest::Parsed back = parseText(text);
    EXPECT_NE(back.root, nullptr) << back.error;
    EXPECT_EQ(text.find("bottom"), std::string::npos);
}

// This writer emits one line of standard JSON with quoted keys and ", " between pairs. A point
// value has no JSON form here, so its place stays empty between two commas and a warning is
// raised. An empty dictionary gives "{  }", and a null one gives null.
TEST_F(JsonWriterTest, WritesFlatDictionariesAsOneLineOfJson) {
    KuDictionary* d = KuDictionary::dictionary();
    d->addKeyString(S("a"), S("x"));
    d->addKeyInt(S("b"), 2);
    d->addKeyFloat(S("c"), 1.5f);
    d->addKeyPoint(S("d"), KuPoint{1, 2});
    d->addKeyInt(S("e"), -7);
    KuMutableString* text = KuJson::jsonStringFromDict(d);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->c_str(), "{ \"a\": \"x\", \"b\": 2, \"c\": 1.5, , \"e\": -7 }");
    EXPECT_TRUE(warned("bad value when exporting with jsonStringFromDict()"));
    EXPECT_STREQ(KuJson::jsonStringFromDict(KuDictionary::dictionary())->c_str(), "{  }");
    EXPECT_EQ(KuJson::jsonStringFromDict(nullptr), nullptr);
}

}  // namespace
