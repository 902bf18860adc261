// The dialect's text reader: tokens, values, containers, points, errors and limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "KuFile.h"
#include "json_test_util.h"

using jsontest::describe;
using jsontest::JsonTest;
using jsontest::parseText;

namespace {

// One table row: the input text, the tree that describe prints for the parsed root, and the error
// text expected.
struct ReadCase {
    const char* text;
    const char* tree;
    const char* error;  // "" when the parse records none
};

// Adds nothing to JsonTest; the tests use its reports and warned helpers to check the warnings
// that parsing emits.
class JsonReaderTest : public JsonTest {};

// Each case goes through parseText, and both the tree that describe prints and the first recorded
// error must match. In the tree strings a trailing f marks a float, w marks a wide integer, and
// dictionary keys are printed in sorted order. Word reading follows from the cases: "1e5", "+3",
// "0x10" and "true" stay strings, "007" is 7, "-" is 0, "5." is 5, and YES, NO and NULL become 1,
// 0 and NULL. A point or rectangle error still yields its tree with the error kept, while the
// other errors give "null".
TEST_F(JsonReaderTest, ReadsTheDialect) {
    // The second case shows that ";" starts a comment only when it stands apart: glued to "1" it
    // becomes part of the word "1;". Likewise "//" is a comment only at the start of a token, so
    // "/x" is kept as a value.
    const ReadCase cases[] = {
        // comments, separators and commas
        {"a = 1 ; comment\nb: \"x\"", "{a:1,b:\"x\"}", ""},
        {"a = 1;\nb: \"x\"", "{a:\"1;\",b:\"x\"}", ""},  // ";" does not end a word
        {"// top\na: /x ; c\nb: 2 // d", "{a:\"/x\",b:2}", ""},
        {"a=1 b:2, c = 3", "{a:1,b:2,c:3}", ""},
        {"{ \"a\": 1, \"b\": [1, 2.5, \"s\"], }", "{a:1,b:[1,2.5f,\"s\"]}", ""},
        {"{a:1} b", "{a:1}", ""},  // text after the outermost value is ignored
        {"\xEF\xBB\xBF"
         "a: 1",
         "{a:1}", ""},
        {"", "{}", ""},
        {" \n ; only a comment", "{}", ""},
        {"[1,2]", "[1,2]", ""},
        {"a:1 a:2", "{a:2}", ""},
        {"a: { b: [ {c: 1}, [] , {} ] }", "{a:{b:[{c:1},[],{}]}}", ""},
        // words and numbers
        {"f: YES\nt: true\nn: NULL\no: NO\ny: yes", "{f:1,n:NULL,o:0,t:\"true\",y:\"yes\"}", ""},
        {"a: 1e5\nb: +3\nc: 0x10\nd: -\ne: -.5\nf: 5.\ng: 300.0\nh: 007\ni: 1.5\nj: 1.2.3\nk: .\nl: -0\nm: "
         "1-2",
         "{a:\"1e5\",b:\"+3\",c:\"0x10\",d:0,e:-0.5f,f:5,g:300f,h:7,i:1.5f,j:\"1.2.3\",k:\".\",l:0,m:\"1-"
         "2\"}",
         ""},
        {"big: 99999999999\nneg: -2147483649\nedge: 2147483647\nlow: -2147483648",
         "{big:99999999999w,edge:2147483647,low:-2147483648,neg:-2147483649w}", ""},  // beyond 32 bits: kept
        {"a: 0.1\nb: 16777217.0\nc: 3.14159265358979323846264338", "{a:0.1f,b:1.67772e+07f,c:3.14159f}", ""},
        // quoted strings
        {"a: \"l1\\nl2\\tx\\\"q\\\\b\\uc\\r\"", "{a:\"l1\nl2\tx\"q\\buc\r\"}", ""},
        {"a: 'say \"hi\"'", "{a:\"say \"hi\"\"}", ""},
        {"a: \"abc\nb: 1", "{a:\"abc\",b:1}", ""},  // a line break ends a quoted string
        {"a: \"x\\\nb: 1", "{a:\"x\",b:1}", ""},    // so does a backslash before it
        {"a: \"x\"+\"y\"+'z'", "{a:\"xyz\"}", ""},
        {"a: \"x\"+ \"y\"", "{a:\"xy\"}", ""},
        {"a: \"x\"+b", "{a:\"xb\"}", ""},
        {"a: \"x\" + \"y\"", "null", "Missing = or : around line 1"},
        {"a: \"[\"\nb: [\"]\", \"}\"]\n\"}\": 1", "{a:\"[\",b:[\"]\",\"}\"],}:1}",
         ""},  // quoted text is data
        {"\"\": 1", "{:1}", ""},
        {"\"a b\": 1", "{a b:1}", ""},
        // stray punctuation where a value is expected is a string
        {"a: ]\nb: ,", "{a:\"]\",b:\",\"}", ""},
        {"[1,,2]", "[1,\",\",2]", ""},
        // points and rectangles
        {"pos: (3,-4)\nr: ((0,0),(10,20))", "{pos:(3,-4),r:((0,0),(10,20))}", ""},
        {"p: \"{1,2}\"", "{p:\"{1,2}\"}", ""},
        {"p: (1e1, abc)", "{p:(10,0)}", ""},  // numbers in points are read with atof
        {"p: (1,2]", "{p:(1,2)}", "Expected ) parsing () around line 1"},
        {"r: ((0,0)x(1,1))", "{r:((0,0),(1,1))}", "Expected , parsing rect around line 1"},
        {"r: ((0,0),(1,1)]", "{r:((0,0),(1,1))}", "Expected ) parsing rect around line 1"},
        // errors end the parse
        {"a 1", "null", "Missing = or : around line 1"},
        {"a:", "null", "Missing value after = or : around line 1"},
        {"a: =", "null", "Unexpected = around line 1"},
        {"a: :", "null", "Unexpected : around line 1"},
        {"[1, }", "null", "Unexpected } around line 1"},
        {"[1,", "null", "Error in array around line 1"},
        {"a: [1, 2", "null", "Error in array around line 1"},
        {"p: (1 2)", "null", "Expected , parsing () around line 1"},
        {"r: ((1 2),(3,4))", "null", "Expected , parsing () around line 1"},
        {"r: ((1,2),3)", "null", "Expected , parsing () around line 1"},
        {"a: 1\r\nb: 2\rc: 3\nd", "null", "Missing = or : around line 4"},
        {"a: \"x\ny: 2\nz", "null", "Missing = or : around line 3"},
        {"a: {b: {c: }", "{a:{b:{c:\"}\"}}}", ""},  // "}" as a value is a word
    };
    // Every row is checked even after an earlier failure; the text is streamed into each message
    // so a failing row can be found.
    for (const ReadCase& c : cases) {
        jsontest::Parsed r = parseText(c.text);
        EXPECT_EQ(r.tree, c.tree) << "text: " << c.text;
        EXPECT_EQ(r.error, c.error) << "text: " << c.text;
    }
}

// Shared values come back by identity rather than by equality. YES and NO give the kKuNumberInt1
// and kKuNumberInt0 constants, quoted text and keys give the cachedKuString entries, and 7 gives
// the same immortal number that _KuNewNumber(7) returns. 7000 is a fresh object that is not
// immortal.
TEST_F(JsonReaderTest, SharedValuesComeFromTheCacheAndTheNumberTables) {
    jsontest::Parsed r = parseText("yes: YES\nno: NO\nk: \"shared text\"\nsmall: 7\nbig: 7000");
    auto* d = static_cast<KuDictionary*>(r.root);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectForKey("yes"), kKuNumberInt1);
    EXPECT_EQ(d->objectForKey("no"), kKuNumberInt0);
    EXPECT_EQ(d->objectForKey("k"), cachedKuString("shared text"));
    // The keys are held in sorted order, so "big" comes before k, no, small and yes and sits at
    // index 0.
    EXPECT_EQ(d->keyAtIndex(0), cachedKuString("big"));
    EXPECT_EQ(d->objectForKey("small"), _KuNewNumber(7));
    EXPECT_TRUE(d->objectForKey("small")->isImmortal());
    EXPECT_FALSE(d->objectForKey("big")->isImmortal());
    EXPECT_EQ(d->intForKey("big", 0), 7000);
    // Each container holds one reference to what it adopted; the root alone sits in the pool.
    EXPECT_EQ(d->objectForKey("big")->refCount, 1);
    EXPECT_EQ(d->refCount, 1);
    // Only the root is autoreleased, and only once, so draining the pool frees the whole tree.
    EXPECT_EQ(KuAutoreleasePool::currentPool()->poolCount(d), 1);
}

// A bare word or quoted word that matches a symbol key is replaced by that symbol's value, and the
// value is then read the way a word would be. FLAG gives "YES" and so the number 1. The quoted
// "DIR_BACK" stays text and becomes the string "8". Array elements are substituted too, but keys
// are not, so "DIR_BACK: 1" keeps its key.
TEST_F(JsonReaderTest, SubstitutesSymbolsInQuotedAndBareWords) {
    KuDictionary* symbols = KuDictionary::dictionary();
    symbols->addKeyInt(KuString::stringWithString("DIR_BACK"), 8);
    symbols->addKeyFloat(KuString::stringWithString("HALF"), 0.5f);
    symbols->addKeyString(KuString::stringWithString("WHO"), KuString::stringWithString("bob"));
    symbols->addKeyString(KuString::stringWithString("FLAG"), KuString::stringWithString("YES"));
    jsontest::Parsed r = parseText(
        "usedir: DIR_BACK\ns: \"DIR_BACK\"\nh: HALF\nn: WHO\nf: FLAG\nk: [DIR_BACK]\nDIR_BACK: 1", symbols);
    EXPECT_EQ(r.tree, "{DIR_BACK:1,f:1,h:0.5f,k:[8],n:\"bob\",s:\"8\",usedir:8}");
    EXPECT_EQ(r.error, "");
}

// The third argument lowers dictionary keys only. The word value ABC keeps its case, and with
// false the key Name is left as written.
TEST_F(JsonReaderTest, LowersKeysOnlyWhenAsked) {
    EXPECT_EQ(parseText("Name: 1\nPOS: (1,2)\nv: ABC", nullptr, true).tree, "{name:1,pos:(1,2),v:\"ABC\"}");
    EXPECT_EQ(parseText("Name: 1", nullptr, false).tree, "{Name:1}");
}

// A parse error produces a warning prefixed "JSON Parse error:" and also sets KuBJsonError to the
// same message prefixed "BJSON Parse error:". Empty input is not an error: it gives an empty
// dictionary along with its own warning.
TEST_F(JsonReaderTest, ReportsErrorsAsWarningsAndAsTheBinaryErrorText) {
    EXPECT_EQ(parseText("").tree, "{}");
    EXPECT_TRUE(warned("KuJson: Empty input string"));

    EXPECT_EQ(parseText("a b").tree, "null");
    EXPECT_TRUE(warned("JSON Parse error: Missing = or : around line 1"));
    ASSERT_NE(KuBJsonError(), nullptr);
    EXPECT_STREQ(KuBJsonError()->c_str(), "BJSON Parse error: Missing = or : around line 1");

    // Only the first error is kept: the missing value is not reported over the bad point.
    EXPECT_EQ(parseText("a: (1 2)\nb").error, "Expected , parsing () around line 1");

    KuJson reader;
    // A KuString built from a null C string still reaches parse, which records the null UTF-8 text
    // as its error. A null KuString pointer also returns null.
    EXPECT_EQ(reader.parse(KuString::stringWithString((const char*)nullptr), false), nullptr);
    ASSERT_NE(reader.parseError(), nullptr);
    EXPECT_STREQ(reader.parseError()->c_str(), "nullptr utf8 input string around line 1");
    EXPECT_EQ(reader.parse(nullptr, false), nullptr);

    // A reader used again starts clean.
    EXPECT_NE(reader.parse(KuString::stringWithString("a: 1"), false), nullptr);
    // A successful parse on the same reader clears the error that the previous failed parse left
    // behind.
    EXPECT_EQ(reader.parseError(), nullptr);
}

// A token may hold at most kTokenBufferSize - 1 characters, which leaves room for its terminator.
// An escape counts once it is decoded: word.substr(1) plus "\n" is exactly longest characters and
// fits, while word plus "\n" is one too many. The text after the first "+" is gathered in a
// separate append buffer with its own limit. In the last row each part fits, but the joined
// (longest - 10) + 11 = longest + 1 characters overflow the token buffer.
TEST_F(JsonReaderTest, RejectsTokensBeyondTheBuffers) {
    const int longest = KuJson::kTokenBufferSize - 1;
    const int appendLongest = KuJson::kAppendBufferSize - 1;
    struct LimitCase {
        std::string text;
        bool parses;
        const char* error;
    };
    const std::string word(longest, 'w');
    const LimitCase cases[] = {
        {"a: " + word, true, ""},
        {"a: " + word + "w", false, "Token too long around line 1"},
        {"a: \"" + word + "\"", true, ""},
        {"a: \"" + word + "w\"", false, "Token too long around line 1"},
        {"a: \"" + word.substr(1) + "\\n\"", true, ""},
        {"a: \"" + word + "\\n\"", false, "Token too long around line 1"},
        {word + ": 1", true, ""},
        {"a: \"x\"+\"" + std::string(appendLongest, 'y') + "\"", true, ""},
        {"a: \"x\"+\"" + std::string(appendLongest + 1, 'y') + "\"", false,
         "Appended token too long around line 1"},
        {"a: \"x\"+" + std::string(appendLongest + 1, 'y'), false, "Appended token too long around line 1"},
        // the appended part is the whole chain after the first "+"
        {"a: \"x\"+\"" + std::string(600, 'y') + "\"+\"" + std::string(600, 'z') + "\"", false,
         "Appended token too long around line 1"},
        {"a: \"" + std::string(longest - 10, 'x') + "\"+\"" + std::string(11, 'y') + "\"", false,
         "Token too long around line 1"},
    };
    for (const LimitCase& c : cases) {
        jsontest::Parsed r = parseText(c.text);
        EXPECT_EQ(r.root != nullptr, c.parses) << "length " << c.text.size() << ": " << r.error;
        EXPECT_EQ(r.error, c.error) << "length " << c.text.size();
    }
    // A long chain of joins is read without recursion and stops at the appended limit.
    std::string chain = "a: \"x\"";
    // 100000 joins build a 100000-character appended part, so the parse stops with the append
    // limit error instead of nesting one call per "+".
    for (int i = 0; i < 100000; i++)
        chain += "+\"y\"";
    EXPECT_EQ(parseText(chain).error, "Appended token too long around line 1");
    std::string shortChain = "a: \"x\"";
    for (int i = 0; i < 10; i++)
        shortChain += "+\"y\"";
    // Ten joins give "x" followed by ten y's, well within both buffers.
    EXPECT_EQ(parseText(shortChain).tree, "{a:\"xyyyyyyyyyy\"}");
}

// The limit counts every open bracket or brace: kMaxDepth of them parse, and one more gives the
// nesting error and a null tree.
TEST_F(JsonReaderTest, LimitsNestingInsteadOfExhaustingTheStack) {
    const int deepest = KuJson::kMaxDepth;
    // The outermost braces count as one level.
    EXPECT_NE(parseText(std::string(deepest, '[') + std::string(deepest, ']')).root, nullptr);
    jsontest::Parsed tooDeep = parseText(std::string(deepest + 1, '[') + std::string(deepest + 1, ']'));
    EXPECT_EQ(tooDeep.tree, "null");
    EXPECT_EQ(tooDeep.error, "Nesting too deep around line 1");

    // Unclosed brackets hit the depth limit before the end of the text, so the nesting error comes
    // first and "Error in array" is never reported.
    EXPECT_EQ(parseText(std::string(100000, '[')).error, "Nesting too deep around line 1");
    std::string dicts;
    for (int i = 0; i < 100000; i++)
        dicts += "{a:";
    // Each "{a:" opens one dictionary level inside the previous value, so dictionaries count
    // toward the same limit as arrays.
    EXPECT_EQ(parseText(dicts).error, "Nesting too deep around line 1");
    std::string mixed;
    for (int i = 0; i < 50000; i++)
        mixed += "a: [{";
    EXPECT_EQ(parseText("\n" + mixed).error, "Nesting too deep around line 2");
}

TEST_F(JsonReaderTest, TokenFunctionsAdvanceTheCursorAndCountLines) {
    KuJson reader;
    const char* text = "  key = \"two words\" ; note\n(1,2)\r\n'q'+\"r\" //x\n";
    const char* cursor = text;
    char buffer[KuJson::kTokenBufferSize];
    bool quoted = true;
    struct Expect {
        const char* token;
        bool quoted;
        int line;
    };
    const Expect expected[] = {{"key", false, 1}, {"=", false, 1}, {"two words", true, 1},
                               {"(", false, 2},   {"1", false, 2}, {",", false, 2},
                               {"2", false, 2},   {")", false, 2}, {"qr", true, 3}};
    for (const Expect& e : expected) {
        EXPECT_STREQ(reader.peekToken(cursor), e.token);
        const char* tok = reader.getToken(cursor, buffer, &quoted);
        ASSERT_NE(tok, nullptr) << e.token;
        EXPECT_STREQ(tok, e.token);
        EXPECT_EQ(quoted, e.quoted) << e.token;
        EXPECT_EQ(reader.currentLine(), e.line) << e.token;
    }
    EXPECT_EQ(reader.getToken(cursor, buffer, &quoted), nullptr);
    EXPECT_EQ(reader.currentLine(), 4);

    const char* eq = ": x";
    // parseEquals consumes an unquoted ":" or "=" and returns true. On the following "x" it
    // returns false, and a quoted "=" does not count as an equals sign.
    EXPECT_TRUE(reader.parseEquals(eq));
    EXPECT_FALSE(reader.parseEquals(eq));
    const char* quotedEq = "\"=\"";
    EXPECT_FALSE(reader.parseEquals(quotedEq));

    // A caller's buffer too small for the token is never overrun.
    char small[4];
    const char* longWord = "abcdef";
    EXPECT_EQ(reader.getToken(longWord, small, &quoted, sizeof small), nullptr);
    const char* fits = "abc";
    EXPECT_STREQ(reader.getToken(fits, small, &quoted, sizeof small), "abc");

    // Empty and null keys are rejected.
    EXPECT_TRUE(KuJson::isValidKey("k"));
    EXPECT_FALSE(KuJson::isValidKey(""));
    EXPECT_FALSE(KuJson::isValidKey(nullptr));
    // strlower lowers ASCII letters in place and returns its argument; the digit, the hyphen and
    // the bytes of "Ä" are left unchanged.
    char mixedCase[] = "MiXed-9Ä";
    EXPECT_STREQ(KuJson::strlower(mixedCase), "mixed-9Ä");
}

TEST_F(JsonReaderTest, DataReadersReadTextUpToANulByteAndSayWhere) {
    // The explicit length of 20 keeps the NUL and the "c: 4" after it in the string, so the
    // cut-off can be observed.
    const std::string text("a: 1\r\nb: [2,\r3]\0c: 4", 20);
    reports.clear();
    EXPECT_EQ(describe(quickParseKuJson(KuData::dataWithBytes(text.data(), (int)text.size()), nullptr)),
              "{a:1,b:[2,3]}");
    EXPECT_EQ(reports.warnings(),
              std::vector<std::string>{"KuJson: text contains a NUL byte at line 3; the rest is ignored"});
    struct Row {
        std::string bytes;
        int line;
    } rows[] = {{"", 0},
                {"abc", 0},
                {std::string("\0", 1), 1},
                {"a\n\n", 0},
                {std::string("a\n\n\0", 4), 3},
                {std::string("\r\r\n\r\0", 5), 4}};
    for (const Row& row : rows)
        EXPECT_EQ(KuJsonNulByteLine(row.bytes.data(), (int)row.bytes.size()), row.line) << row.bytes.size();
    EXPECT_EQ(KuJsonNulByteLine(nullptr, 4), 0);
}

// quickParseKuJson accepts both text and the binary form from emitBJson, and it returns null for
// empty or null data. The trailing true lowers keys. A dictionary argument supplies symbols, and a
// 16-byte key makes it decipher data sealed by KuCryptoBTEAEncryptData before reading. A wrong key
// yields null, and the decipher-then-read path is used for both text and binary.
TEST_F(JsonReaderTest, DataReadersChooseTextOrBinary) {
    const char text[] = "a: 1";
    EXPECT_EQ(describe(quickParseKuJson(KuData::dataWithBytes(text, 4), nullptr)), "{a:1}");
    EXPECT_EQ(quickParseKuJson(KuData::dataWithBytes(text, 0), nullptr), nullptr);
    EXPECT_EQ(quickParseKuJson(static_cast<KuData*>(nullptr), nullptr), nullptr);
    EXPECT_EQ(describe(quickParseKuJson(KuData::dataWithBytes("Key: 2", 6), nullptr, true)), "{key:2}");

    KuDictionary* doc = KuDictionary::dictionary();
    doc->addKeyInt(KuString::stringWithString("n"), 3);
    KuData* binary = KuJson::emitBJson(doc, 500000);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(describe(quickParseKuJson(binary, nullptr)), "{n:3}");

    KuDictionary* symbols = KuDictionary::dictionary();
    symbols->addKeyInt(KuString::stringWithString("SEVEN"), 7);
    EXPECT_EQ(describe(quickParseKuJson(KuData::dataWithBytes("a: SEVEN", 8), symbols)), "{a:7}");
    EXPECT_EQ(describe(quickParseKuJsonWithSymbolDict(KuString::stringWithString("A: SEVEN"), symbols, true)),
              "{a:7}");
    EXPECT_EQ(quickParseKuJsonWithSymbolDict(static_cast<KuString*>(nullptr), symbols, true), nullptr);

    // Enciphered data is deciphered first; a wrong key gives null.
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char wrong[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    KuData* sealedText = KuCryptoBTEAEncryptData(reinterpret_cast<const unsigned char*>("Word: YES"), 9, key);
    EXPECT_EQ(describe(quickParseKuJson(sealedText, key, true)), "{word:1}");
    EXPECT_EQ(quickParseKuJson(sealedText, wrong, true), nullptr);
    EXPECT_EQ(describe(quickParseKuJson(KuCryptoBTEAEncryptData(binary, key), key, false)), "{n:3}");
}

// The test builds 40000 random words: a minus sign one time in four, 1 to 26 digits, and at most
// one dot. Each of the first three digits is forced to '0' one time in three, so leading zeros are
// exercised. dot ranges from -1 to length, and since k only reaches length - 1, both ends produce
// an integer. Each word is read inside an array and compared with strtoll or strtod.
TEST_F(JsonReaderTest, ConvertsNumbersExactlyAsTheCLibraryDoes) {
    std::mt19937 random(7);
    const char* digits = "0123456789";
    for (int i = 0; i < 40000; i++) {
        std::string word = random() % 4 == 0 ? "-" : "";
        const int length = 1 + (int)(random() % 26);
        const int dot = (int)(random() % (length + 2)) - 1;  // -1 or past the end: an integer
        for (int k = 0; k < length; k++) {
            if (k == dot) word += '.';
            word += digits[random() % (k < 3 && random() % 3 == 0 ? 1 : 10)];
        }
        KuArray<KuObject*>* list = static_cast<KuArray<KuObject*>*>(parseText("[" + word + "]").root);
        ASSERT_NE(list, nullptr) << word;
        auto* n = static_cast<KuNumber*>(list->objectAtIndex(0));
        ASSERT_TRUE(n && n->kindCode() == kKuTypeNumber) << word;
        if (word.find('.') == std::string::npos) {
            // Within 32 bits a plain integer; beyond, the 64-bit value, or beyond that the word itself.
            errno = 0;
            const long long v = strtoll(word.c_str(), nullptr, 10);
            if (errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX) {
                ASSERT_EQ(n->kind, KuNumber::kInteger) << word;
                ASSERT_EQ(n->intValue(), v) << word;
            } else {
                ASSERT_EQ(n->kind, KuNumber::kWideInteger) << word;
                auto* wide = static_cast<KuWideInteger*>(n);
                int64_t exact = 0;
                // int64Value succeeds exactly when the word fits in 64 bits. Otherwise the number
                // writes back its digits as they were read, and intValue clamps to the 32-bit
                // bound on the value's side.
                ASSERT_EQ(wide->int64Value(&exact), errno != ERANGE) << word;
                if (errno == ERANGE)
                    ASSERT_STREQ(wide->toString()->c_str(), word.c_str());
                else
                    ASSERT_EQ(exact, v) << word;
                ASSERT_EQ(n->intValue(), v < 0 ? INT32_MIN : INT32_MAX) << word << ": saturated";
            }
        } else {
            const float expected = (float)strtod(word.c_str(), nullptr);
            ASSERT_EQ(n->floatValue(), expected) << word;
            // The value equals (float)strtod. The sign bit is set only for a negative non-zero
            // result, so "-0.0" reads as positive zero.
            ASSERT_EQ(std::signbit(n->floatValue()), std::signbit(expected) && expected != 0) << word;
        }
        // Draining every 1000 words keeps the autoreleased arrays and numbers from piling up
        // across the whole loop.
        if (i % 1000 == 999) KuAutoreleasePool::drainCurrentPool();
    }
}

// KuCacheDictionary retains the dictionary under its name, and the C-string and KuString lookups
// find the same entry. KuQuickCachedJSONDict returns a cached entry without touching the file
// system. A missing file gives null and leaves nothing in the cache.
TEST_F(JsonReaderTest, CachesDictionariesByName) {
    KuDictionary* d = KuDictionary::dictionary();
    d->addKeyInt(KuString::stringWithString("v"), 1);
    const int before = d->refCount;
    KuCacheDictionary("sheet.json", d);
    EXPECT_EQ(d->refCount, before + 1);
    EXPECT_EQ(KuDictionaryFromCache("sheet.json"), d);
    EXPECT_EQ(KuDictionaryFromCache(KuString::stringWithString("sheet.json")), d);
    EXPECT_EQ(KuQuickCachedJSONDict("sheet.json"), d);  // a hit reads no file
    EXPECT_EQ(KuDictionaryFromCache("other.json"), nullptr);
    EXPECT_EQ(KuQuickCachedJSONDict("/nonexistent/folder/missing.json"), nullptr);
    EXPECT_EQ(KuDictionaryFromCache("/nonexistent/folder/missing.json"), nullptr);
    KuDictionary* replacement = KuDictionary::dictionary();
    // Replacing an entry releases the old dictionary, so its refCount returns to its value before
    // caching.
    KuCacheDictionary("sheet.json", replacement);
    EXPECT_EQ(d->refCount, before);
    EXPECT_EQ(KuDictionaryFromCache("sheet.json"), replacement);
    flushDictionaryCache();
    EXPECT_EQ(KuDictionaryFromCache("sheet.json"), nullptr);
    // The flush drops the cache's reference, leaving the replacement with the single reference it
    // had before it was cached.
    EXPECT_EQ(replacement->refCount, 1);

    // A miss reads the file once; later lookups keep the first result even when the file changes.
    char folder[] = "/tmp/kujson-cache-XXXXXX";
    // mkdtemp replaces the X's with a unique name and creates the folder, so parallel runs do not
    // share the file.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/anim.json";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("fps: 12\nframes: [a, b]\n", f);
    fclose(f);
    KuDictionary* read = KuQuickCachedJSONDict(path.c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(describe(read), "{fps:12,frames:[\"a\",\"b\"]}");
    remove(path.c_str());
    rmdir(folder);
    // The file and folder are gone, yet the cached dictionary from the first read is still
    // returned under both forms of the path.
    EXPECT_EQ(KuQuickCachedJSONDict(path.c_str()), read);
    EXPECT_EQ(KuQuickCachedJSONDict(KuString::stringWithString(path.c_str())), read);
    flushDictionaryCache();
    // After the flush the lookup must read the file again, and since the file no longer exists the
    // result is null.
    EXPECT_EQ(KuQuickCachedJSONDict(path.c_str()), nullptr);
}

}  // namespace
