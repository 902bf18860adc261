// Integers beyond the 32-bit range: the readers keep them exactly (64-bit where they fit, their
// digits beyond that), both writers give them back unchanged, engine getters see them saturated,
// and each document names the key of its first one in a warning. Values within 32 bits stay plain
// integers as before.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "../../fuzz/json_targets.h"
#include "json_test_util.h"

using jsontest::describe;
using jsontest::JsonTest;
using jsontest::parseText;

namespace {

// Shorthand for building a KuString from a C string in the rows below.
KuString* S(const char* text) {
    return KuString::stringWithString(text);
}

// A document already in the writer's layout: values first, then containers, keys in byte order.
const char* const kDocument = "big: 4294967296\n"
                              "edge: 2147483647\n"
                              "huge: 123456789012345678901234567890\n"
                              "low: -2147483648\n"
                              "max64: 9223372036854775807\n"
                              "min64: -9223372036854775808\n"
                              "neg: -2147483649\n"
                              "over64: 9223372036854775808\n"
                              "padded: -000123456789012345678901234567890\n"
                              "small: 7\n"
                              "list: [\n"
                              "    4294967296\n"
                              "    -2147483649\n"
                              "    7\n"
                              "]\n"
                              "objects: [\n"
                              "    {\n"
                              "        name: \"crate\"\n"
                              "        seed: -123456789012345678901234567890\n"
                              "    }\n"
                              "]\n";

class JsonWideIntegerTest : public JsonTest {
protected:
    // Fails the test if the parse records an error, and returns null unless the root is a
    // dictionary.
    KuDictionary* read(const char* text) {
        jsontest::Parsed r = parseText(text);
        EXPECT_EQ(r.error, "");
        return r.root && r.root->kindCode() == kKuTypeDictionary ? static_cast<KuDictionary*>(r.root)
                                                                 : nullptr;
    }
};

// 2147483647 and -2147483648 stay plain integers, and one step beyond either bound becomes a wide
// integer. 4294967296 fits in 64 bits, while over64 and the 30-digit values do not. "padded" keeps
// its leading zeros because values beyond 64 bits are kept as their digits. intValue and intForKey
// clamp each value to INT_MIN or INT_MAX according to its sign.
TEST_F(JsonWideIntegerTest, ReadsEachIntegerAtItsOwnWidth) {
    KuDictionary* d = read(kDocument);
    ASSERT_NE(d, nullptr);
    struct Row {
        const char* key;
        int kind;
        const char* text;  // what the number writes
        bool fits64;       // its 64-bit value is available
        int saturated;     // intValue()
    } rows[] = {
        {"big", KuNumber::kWideInteger, "4294967296", true, INT_MAX},
        {"edge", KuNumber::kInteger, "2147483647", true, INT_MAX},
        {"huge", KuNumber::kWideInteger, "123456789012345678901234567890", false, INT_MAX},
        {"low", KuNumber::kInteger, "-2147483648", true, INT_MIN},
        {"max64", KuNumber::kWideInteger, "9223372036854775807", true, INT_MAX},
        {"min64", KuNumber::kWideInteger, "-9223372036854775808", true, INT_MIN},
        {"neg", KuNumber::kWideInteger, "-2147483649", true, INT_MIN},
        {"over64", KuNumber::kWideInteger, "9223372036854775808", false, INT_MAX},
        {"padded", KuNumber::kWideInteger, "-000123456789012345678901234567890", false, INT_MIN},
        {"small", KuNumber::kInteger, "7", true, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        auto* n = static_cast<KuNumber*>(d->objectForKey(row.key));
        ASSERT_TRUE(n && n->kindCode() == kKuTypeNumber);
        EXPECT_EQ(n->kind, row.kind);
        EXPECT_STREQ(n->toString()->c_str(), row.text);
        EXPECT_STREQ(d->stringForKey(row.key)->c_str(), row.text);
        EXPECT_EQ(d->intForKey(row.key, 0), row.saturated);
        // Only wide integers are checked further: their 64-bit reading must agree with fits64, and
        // isInt must be false for them.
        if (row.kind != KuNumber::kWideInteger) continue;
        auto* wide = static_cast<KuWideInteger*>(n);
        int64_t v = 0;
        EXPECT_EQ(wide->int64Value(&v), row.fits64);
        if (row.fits64) {
            EXPECT_EQ(std::to_string(v), row.text);
        }
        EXPECT_FALSE(n->isInt());
    }
    EXPECT_EQ(d->floatForKey("big", 0), 4294967296.0f);
    // floatForKey still gives the nearest float for digits beyond 64 bits.
    EXPECT_EQ(d->floatForKey("huge", 0), 1.2345679e29f);
    EXPECT_EQ(describe(d->objectForKey("list")), "[4294967296w,-2147483649w,7]");
}

// kDocument is already in the writer's layout, so stringFromDict must reproduce it byte for byte.
// The binary form is emitted, read back, compared with treesEqual and written out as text again.
TEST_F(JsonWideIntegerTest, TextAndBinaryFormsGiveEveryIntegerBackUnchanged) {
    KuDictionary* d = read(kDocument);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(KuJson::stringFromDict(d)->c_str(), kDocument);

    KuData* binary = KuJson::emitBJson(d, 500000);
    ASSERT_NE(binary, nullptr);
    KuObject* back = quickParseKuBJsonWithSymbolDict(binary, nullptr);
    ASSERT_NE(back, nullptr) << (KuBJsonError() ? KuBJsonError()->c_str() : "");
    std::string why;
    EXPECT_TRUE(kujson_fuzz::treesEqual(d, back, &why)) << why;
    EXPECT_STREQ(KuJson::stringFromDict(static_cast<KuDictionary*>(back))->c_str(), kDocument);
    // The binary form stores the digits themselves in its text table.
    const std::string bytes(reinterpret_cast<const char*>(binary->bytes),
                            static_cast<size_t>(binary->length));
    // The 30-digit value appears in the binary form's text table as its own digits followed by a
    // NUL terminator.
    EXPECT_NE(bytes.find(std::string("123456789012345678901234567890") + '\0'), std::string::npos);

    // The flat dictionary reuses the parsed number objects. It shows that the standard JSON writer
    // quotes keys but writes numbers of every width unquoted.
    KuDictionary* flat = KuDictionary::dictionary();
    flat->addKeyObject("big", d->objectForKey("big"));
    flat->addKeyObject("huge", d->objectForKey("huge"));
    flat->addKeyObject("small", d->objectForKey("small"));
    EXPECT_STREQ(KuJson::jsonStringFromDict(flat)->c_str(),
                 "{ \"big\": 4294967296, \"huge\": 123456789012345678901234567890, \"small\": 7 }");
}

// Each parse warns at most once, naming the key and line of its first wide integer; the later z
// value adds no warning. A value inside an array is reported under the array's key, and a value
// inside a nested object under that object's own key. A top-level array has no key to name, and
// long digit strings are cut after 40 digits and end in "...". 4294967296.0 is a float, so it
// gives no warning.
TEST_F(JsonWideIntegerTest, EachDocumentNamesTheKeyOfItsFirstWideIntegerOnce) {
    struct Row {
        const char* text;
        const char* warning;  // "" for none
    } rows[] = {
        {"a: 1\nobjects: [ { name: \"x\", seed: 4294967296 } ]\nz: 99999999999",
         "KuJson: the integer 4294967296 of key 'seed' (line 2) is beyond 32 bits; it is kept as written"},
        {"list: [1,\n-2147483649]",
         "KuJson: the integer -2147483649 of key 'list' (line 2) is beyond 32 bits; it is kept as written"},
        {"[5000000000]", "KuJson: the integer 5000000000 (line 1) is beyond 32 bits; it is kept as written"},
        {"d: 1234567890123456789012345678901234567890123456789",
         "KuJson: the integer 1234567890123456789012345678901234567890... of key 'd' (line 1) is beyond 32 "
         "bits; it is kept as written"},
        {"a: 2147483647\nb: -2147483648\nc: 4294967296.0", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        reports.clear();
        ASSERT_NE(parseText(row.text).root, nullptr);
        if (*row.warning)
            EXPECT_EQ(reports.warnings(), std::vector<std::string>{row.warning});
        else
            EXPECT_TRUE(reports.warnings().empty()) << reports.warnings()[0];
    }
    // The binary reader names the key as well, once per document.
    KuDictionary* doc = read("n: 1\nseed: 4294967296\nz: -99999999999");
    ASSERT_NE(doc, nullptr);
    reports.clear();
    // The binary reader warns once per document as well, naming the key but giving no line.
    ASSERT_NE(quickParseKuBJsonWithSymbolDict(KuJson::emitBJson(doc, 64), nullptr), nullptr);
    EXPECT_EQ(reports.warnings(), std::vector<std::string>{
                                  "BJSON: the integer 4294967296 of key 'seed' is beyond 32 bits; it is kept "
                                  "as written"});
}

// A symbol whose value is a number word beyond 32 bits becomes a wide integer when used as a bare
// word. Inside quotes it stays the text "8589934592".
TEST_F(JsonWideIntegerTest, SymbolsAndBinaryTextsBecomeWideIntegersLikeWords) {
    KuDictionary* symbols = KuDictionary::dictionary();
    symbols->addKeyString(S("FAR"), S("8589934592"));
    jsontest::Parsed r = parseText("a: FAR\nb: \"FAR\"", symbols);
    EXPECT_EQ(r.tree, "{a:8589934592w,b:\"8589934592\"}");
    // A number text in the binary form that is not a plain integer word keeps its "%d" reading.
    KuDictionary* d = KuDictionary::dictionary();
    d->addKeyInt(S("n"), 12);
    KuData* binary = KuJson::emitBJson(d, 64);
    std::string bytes(reinterpret_cast<const char*>(binary->bytes), static_cast<size_t>(binary->length));
    // The integer 12 is stored as the text "12" with a NUL terminator. Overwriting its second
    // digit gives "1x", which is not a plain integer word and reads as 1.
    const size_t at = bytes.find(std::string("12") + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = 'x';
    EXPECT_EQ(describe(quickParseKuBJsonWithSymbolDict(KuData::dataWithBytes(bytes.data(), (int)bytes.size()),
                                                       nullptr)),
              "{n:1}");
}

}  // namespace
