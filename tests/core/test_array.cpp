// KuArray: adding, inserting and removing with their reference counts, copies, dump texts, the
// engine's quicksort ordering convention, and reading arrays with an element type.
#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KuArray.h"
#include "KuDictionary.h"
#include "KuNumber.h"
#include "KuPointObject.h"
#include "TestSupport.h"

namespace {

// Records its id in a shared log when destroyed.
class Tracked : public KuObject {
public:
    // A null log is allowed and leaves the destruction unrecorded; tests that only look at order
    // or reference counts pass nullptr.
    Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    // Appending the id at destruction lets a test read the exact order in which the last
    // references were dropped, whether by the array or by a pool drain.
    ~Tracked() override {
        if (log) log->push_back(id);
    }
    int id;
    std::vector<int>* log;
};

using Array = KuArray<KuObject*>;

// Casts every element to Tracked, so it may only be called on arrays that hold Tracked objects
// alone; the range loop visits elements in index order.
std::vector<int> ids(const Array* a) {
    std::vector<int> out;
    for (KuObject* o : *a)
        out.push_back(static_cast<Tracked*>(o)->id);
    return out;
}

// ArrayTest adds nothing to KuPoolTest; it only gives the tests in this file their own suite name.
class ArrayTest : public KuPoolTest {};

TEST_F(ArrayTest, AddingRetainsUnlessAdoptedAndIgnoresNull) {
    // Each row covers one of the four combinations of end and ownership: with adopt the array
    // takes over the reference from new (count 1), without it the array retains its own (count 2).
    struct Row {
        bool toFront;
        bool adopt;
        std::vector<int> order;  // after adding 9 to [1, 2]
        int count;               // of the added object while the array holds it
    } rows[] = {
        {false, false, {1, 2, 9}, 2},
        {false, true, {1, 2, 9}, 1},
        {true, false, {9, 1, 2}, 2},
        {true, true, {9, 1, 2}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "toFront=" << row.toFront << " adopt=" << row.adopt);
        std::vector<int> destroyed;
        Array* a = Array::newArray();
        // Adopted, so the array holds the only references to 1 and 2, and releasing the array is
        // what destroys them.
        a->addObject(new Tracked(1, &destroyed), true);
        a->addObject(new Tracked(2, &destroyed), true);
        auto* added = new Tracked(9, &destroyed);
        KuObject* result =
            row.toFront ? a->addObjectToFront(added, row.adopt) : a->addObject(added, row.adopt);
        EXPECT_EQ(result, added);
        EXPECT_EQ(ids(a), row.order);
        EXPECT_EQ(added->refCount, row.count);
        // Adding null returns null at either end and leaves the count at three.
        EXPECT_EQ(row.toFront ? a->addObjectToFront(nullptr) : a->addObject(nullptr), nullptr);
        EXPECT_EQ(a->count(), 3);
        // Without adoption the test still owns the reference from new; giving it back first makes
        // the array's release the last one for every element, so the log shows the array's own
        // release order.
        if (!row.adopt) KuRelease(added);
        KuRelease(a);
        // The log equals the stored order, for example 9, 1, 2 when 9 went to the front, which
        // shows elements are released from index 0 upward.
        EXPECT_EQ(destroyed, (std::vector<int>{row.order[0], row.order[1], row.order[2]}))
            << "released in index order";
    }
}

TEST_F(ArrayTest, TheSameObjectTwiceHoldsTwoReferences) {
    // The array does not merge repeats: one object added twice fills two slots and takes two
    // references, 1 from new plus 2 gives 3, and drops both when the array goes.
    std::vector<int> destroyed;
    auto* o = new Tracked(1, &destroyed);
    Array* a = Array::newArray();
    a->addObject(o);
    a->addObject(o);
    EXPECT_EQ(a->count(), 2);
    EXPECT_EQ(o->refCount, 3);
    KuRelease(a);
    EXPECT_EQ(o->refCount, 1);
    KuRelease(o);
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST_F(ArrayTest, ObjectAtIndexOutsideTheRangeIsNull) {
    // Unlike the newArray() arrays, this one is never released here.
    Array* a = Array::array();
    auto* first = new Tracked(1, nullptr);
    auto* last = new Tracked(2, nullptr);
    a->addObject(first, true);
    a->addObject(last, true);
    struct Row {
        int index;
        KuObject* expected;
    } rows[] = {{-1, nullptr}, {0, first}, {1, last}, {2, nullptr}, {INT_MIN, nullptr}, {INT_MAX, nullptr}};
    for (const Row& row : rows)
        EXPECT_EQ(a->objectAtIndex(row.index), row.expected) << "index " << row.index;
}

TEST_F(ArrayTest, InsertObjectAfterPlacesAfterTheIndexOrAppends) {
    // With after = i the new element lands at i + 1, so after 0 on 1, 2, 3 gives 1, 9, 2, 3; after
    // = count - 1 and every index outside 0..count-1 append.
    struct Row {
        int after;
        std::vector<int> order;
    } rows[] = {
        {0, {1, 9, 2, 3}},  {1, {1, 2, 9, 3}}, {2, {1, 2, 3, 9}},        // count - 1 appends
        {-1, {1, 2, 3, 9}}, {3, {1, 2, 3, 9}}, {INT_MIN, {1, 2, 3, 9}},  // outside: appends
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "after " << row.after);
        Array* a = Array::newArray();
        for (int id = 1; id <= 3; id++)
            a->addObject(new Tracked(id, nullptr), true);
        auto* inserted = new Tracked(9, nullptr);
        // The inserted object is returned and retained, so its count is 2 while the test keeps its
        // own reference from new.
        EXPECT_EQ(a->insertObjectAfter(inserted, row.after), inserted);
        EXPECT_EQ(ids(a), row.order);
        EXPECT_EQ(inserted->refCount, 2);
        KuRelease(inserted);
        KuRelease(a);
    }
}

TEST_F(ArrayTest, RemoveObjectDropsEveryOccurrenceAndTheObjectSurvivesUntilTheDrain) {
    std::vector<int> destroyed;
    Array* a = Array::newArray();
    auto* victim = new Tracked(5, &destroyed);
    a->addObject(new Tracked(1, &destroyed), true);
    a->addObject(victim, true);  // the array holds the only references
    a->addObject(new Tracked(2, &destroyed), true);
    a->addObject(victim);
    // One adopted slot plus one retained slot; the reference from new went to the array through
    // adoption.
    ASSERT_EQ(victim->refCount, 2);

    // Every slot holding the victim is removed, not just the first.
    EXPECT_EQ(a->removeObject(victim), victim);
    EXPECT_EQ(ids(a), (std::vector<int>{1, 2}));
    EXPECT_TRUE(destroyed.empty());
    // Of the two references the array gave up, one is released at once and the last is put in the
    // current pool, so the object stays readable until the drain.
    EXPECT_EQ(victim->refCount, 1);
    EXPECT_EQ(KuAutoreleasePool::currentPool()->poolCount(victim), 1);
    EXPECT_EQ(victim->id, 5);  // still readable

    // Draining the pool drops that last reference, and only now is the victim destroyed.
    KuAutoreleasePool::drainCurrentPool();
    EXPECT_EQ(destroyed, std::vector<int>{5});
    KuRelease(a);
}

TEST_F(ArrayTest, RemoveObjectOfAnObjectNotHeldChangesNothing) {
    // On a non-empty array an object that is not held is returned unchanged, with no release and
    // no pool entry.
    Array* a = Array::newArray();
    a->addObject(new Tracked(1, nullptr), true);
    auto* stranger = new Tracked(2, nullptr);
    EXPECT_EQ(a->removeObject(stranger), stranger);
    EXPECT_EQ(a->count(), 1);
    EXPECT_EQ(stranger->refCount, 1);
    EXPECT_EQ(KuAutoreleasePool::currentPool()->poolCount(stranger), 0);

    Array* empty = Array::newArray();
    // An empty array returns null instead of its argument, again without touching the count.
    EXPECT_EQ(empty->removeObject(stranger), nullptr);
    EXPECT_EQ(stranger->refCount, 1);
    KuRelease(stranger);
    KuRelease(empty);
    KuRelease(a);
}

// Nested content: an outer array holding an inner array (holding a number) and a dictionary
// (holding a string under a key).
struct Nested {
    // Each member starts with one reference owned by the fixture; the constructor then lets the
    // containers take their own, so number, key, text, inner and dict each end at 2.
    KuNumber* number = new KuNumber(1000);
    KuString* key = new KuString("k");
    KuString* text = new KuString("v");
    Array* inner = Array::newArray();
    KuDictionary* dict = KuDictionary::newDictionary();
    Array* outer = Array::newArray();
    Nested() {
        inner->addObject(number);
        dict->addKeyObject(key, text);
        outer->addObject(inner);
        outer->addObject(dict);
    }
    // outer is left out of all(), so counts() reports only objects that some container holds.
    std::vector<KuObject*> all() const { return {number, key, text, inner, dict}; }
    std::vector<int> counts() const {
        std::vector<int> out;
        for (KuObject* o : all())
            out.push_back(o->refCount);
        return out;
    }
    // The fixture's references go first; the last release of outer then frees inner and dict,
    // which free what they hold.
    ~Nested() {
        for (KuObject* o : all())
            KuRelease(o);
        KuRelease(outer);
    }
};

TEST_F(ArrayTest, ACopyOwnsExactlyWhatItHolds) {
    // initWithArray replaces the earlier content and retains only the top-level elements: inner
    // and dict gain one each, while number and text inside them gain nothing.
    Nested n;
    const std::vector<int> before = n.counts();

    Array* copy = Array::newArray();
    // This adopted element has to be released when initWithArray replaces the content, or it would
    // outlive the test.
    copy->addObject(new Tracked(7, nullptr), true);  // replaced by the copy
    copy->initWithArray(n.outer);
    ASSERT_EQ(copy->count(), 2);
    EXPECT_EQ(copy->objectAtIndex(0), n.inner);
    EXPECT_EQ(copy->objectAtIndex(1), n.dict);
    EXPECT_EQ(n.inner->refCount, before[3] + 1);
    EXPECT_EQ(n.dict->refCount, before[4] + 1);
    EXPECT_EQ(n.number->refCount, before[0]) << "nested objects gain nothing";
    EXPECT_EQ(n.text->refCount, before[2]);

    // Releasing the copy gives back exactly the references it took, so every count returns to
    // before.
    KuRelease(copy);
    EXPECT_EQ(n.counts(), before);
}

TEST_F(ArrayTest, CopyingFromItselfOrFromAnArrayItHoldsIsSafe) {
    Array* a = Array::newArray();
    a->addObject(new Tracked(1, nullptr), true);
    // Copying an array into itself must keep its single element.
    a->initWithArray(a);
    EXPECT_EQ(ids(a), std::vector<int>{1});

    // b holds the only reference to a: replacing b's content by a's must not free a too early.
    Array* b = Array::newArray();
    // b adopts the reference from newArray, so from here a lives only through b.
    b->addObject(a, true);
    // After this call b holds a's element instead of a, and a, released as b's old content, is no
    // longer referenced by the test at all; only b is released below.
    b->initWithArray(a);
    EXPECT_EQ(ids(b), std::vector<int>{1});
    // A null source empties the array rather than failing.
    b->initWithArray(nullptr);
    EXPECT_EQ(b->count(), 0);
    KuRelease(b);
}

TEST_F(ArrayTest, RetainAllObjectsReachesEveryDepthWhenCalled) {
    // retainAllObjects adds exactly one reference to every object reachable from outer, the nested
    // number, key and text included; the loop at the end gives those extra references back.
    Nested n;
    const std::vector<int> before = n.counts();
    n.outer->retainAllObjects();
    std::vector<int> after = n.counts();
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_EQ(after[i], before[i] + 1) << "object " << i;
    for (KuObject* o : n.all())
        KuRelease(o);  // give the explicit references back
}

TEST_F(ArrayTest, DumpAndDebugTexts) {
    // The dump argument does not change the indentation: with 3 each element still gets one tab,
    // and an empty array prints only its brackets.
    struct Row {
        std::vector<KuObject*> elements;
        const char* dump;
        const char* debug;
    } rows[] = {
        {{}, "[\n]\n", "KuArray with 0 elements."},
        {{KuString::stringWithString("a")}, "[\n\t\"a\"\n]\n", "KuArray with 1 elements."},
        {{KuString::stringWithString("a"), _KuNewNumber(3), _KuNewNumber(2.5f)},
         "[\n\t\"a\"\n\t3\n\t2.5\n]\n",
         "KuArray with 3 elements."},
    };
    for (const Row& row : rows) {
        Array* a = Array::array();
        for (KuObject* o : row.elements)
            a->addObject(o);
        EXPECT_STREQ(a->dump(3)->c_str(), row.dump);
        EXPECT_STREQ(a->toDebugString()->c_str(), row.debug);
    }
    Array* outer = Array::array();
    Array* inner = Array::array();
    inner->addObject(KuString::stringWithString("x"));
    outer->addObject(inner);
    // The inner array's dump, with its own trailing newline, follows one tab, which leaves the
    // empty line before the outer closing bracket.
    EXPECT_STREQ(outer->dump(0)->c_str(), "[\n\t[\n\t\"x\"\n]\n\n]\n") << "nesting adds no indentation";
}

// -1 when x is the smaller: largest first.
int descending(KuObject* x, KuObject* pivot) {
    // Reads the numbers through intValue; with -1 meaning that x goes after the pivot, smaller
    // values move to the end.
    int a = x->intValue(), b = pivot->intValue();
    return a < b ? -1 : (a > b ? 1 : 0);
}
// -1 when x is the greater: smallest first.
int ascending(KuObject* x, KuObject* pivot) {
    // Negating swaps -1 and 1 and keeps ties at 0, which reverses the order.
    return -descending(x, pivot);
}

TEST_F(ArrayTest, QuickSortPutsWhatTheBlockCallsMinusOneAfterThePivot) {
    // A fixed seed makes the 300-element input, values from -25 to 24 with many repeats, the same
    // on each run.
    std::mt19937 random(7);
    std::vector<std::vector<int>> inputs = {{},
                                            {4},
                                            {1, 2},
                                            {2, 1},
                                            {3, 1, 2},
                                            {5, 5, 5, 5},
                                            {1, 2, 3, 4, 5, 6},
                                            {6, 5, 4, 3, 2, 1},
                                            {2, 9, 2, 7, 2, 9, 1}};
    std::vector<int> many(300);
    for (int& v : many)
        v = static_cast<int>(random() % 50) - 25;
    inputs.push_back(many);

    for (bool largestFirst : {true, false}) {
        for (const std::vector<int>& input : inputs) {
            SCOPED_TRACE(testing::Message() << "size " << input.size() << " largestFirst " << largestFirst);
            Array* a = Array::array();
            for (int v : input)
                a->addObject(new KuNumber(v), true);
            // Every input is sorted both ways and compared with std::sort, reversed when the
            // largest should come first.
            _sortArrayUsingBlock(a, largestFirst ? descending : ascending);
            std::vector<int> expected = input;
            std::sort(expected.begin(), expected.end());
            if (largestFirst) std::reverse(expected.begin(), expected.end());
            std::vector<int> got;
            for (KuObject* o : *a)
                got.push_back(o->intValue());
            EXPECT_EQ(got, expected);
        }
    }
}

TEST_F(ArrayTest, SortingFewerThanTwoElementsNeverCallsTheBlock) {
    // The block counts its calls; an empty array and a one-element array must both be left alone
    // without any comparison.
    int calls = 0;
    auto counting = [&calls](KuObject*, KuObject*) {
        calls++;
        return 0;
    };
    Array* a = Array::array();
    _sortArrayUsingBlock(a, counting);
    a->addObject(_KuNewNumber(1));
    _sortArrayUsingBlock(a, counting);
    EXPECT_EQ(calls, 0);
}

TEST_F(ArrayTest, SortStringArrayByByteOrderInEitherDirection) {
    // Directions 1 and 0 both sort ascending and -1 descending; byte order puts B before a, a
    // before ab, and the two-byte é after every ASCII text.
    struct Row {
        std::vector<const char*> input;
        int direction;
        std::vector<std::string> expected;
    } rows[] = {
        {{"b", "a", "c"}, 1, {"a", "b", "c"}},
        {{"b", "a", "c"}, 0, {"a", "b", "c"}},
        {{"b", "a", "c"}, -1, {"c", "b", "a"}},
        {{"ab", "B", "a", "\xc3\xa9"}, 1, {"B", "a", "ab", "\xc3\xa9"}},  // unsigned bytes: 0xC3 last
    };
    for (const Row& row : rows) {
        KuArray<KuString*>* a = KuArray<KuString*>::array();
        for (const char* s : row.input)
            a->addObject(KuString::stringWithString(s));
        _sortStringArray(a, row.direction);
        std::vector<std::string> got;
        for (KuString* s : *a)
            got.emplace_back(s->c_str());
        EXPECT_EQ(got, row.expected) << "direction " << row.direction;
    }
}

TEST_F(ArrayTest, ATypedArrayIsAlsoTheUntypedArrayAndReadsBackAsItself) {
    // A string-typed array stored as a plain object can be viewed as the untyped array, and
    // as<KuString*>() on that view returns the original array itself.
    KuArray<KuString*>* words = KuArray<KuString*>::array();
    words->addObject(S("b"));
    words->addObjectToFront(S("a"));
    KuObject* stored = words;  // as a dictionary holds it
    auto* untyped = static_cast<KuArray<KuObject*>*>(stored);
    EXPECT_EQ(untyped->count(), 2);
    EXPECT_EQ(untyped->as<KuObject*>(), untyped);
    EXPECT_EQ(untyped->as<KuString*>(), words) << "made as strings: itself, not a copy";
    std::string joined;
    for (KuString* w : *words)
        joined += w->c_str();
    EXPECT_EQ(joined, "ab");
    // begin() and end() are random-access, so their difference is the count and begin()[1] is the
    // second element.
    EXPECT_EQ(words->end() - words->begin(), 2);
    EXPECT_STREQ(words->begin()[1]->c_str(), "b");
}

TEST_F(ArrayTest, AnUntypedArrayReadsTypedAsACopyOnlyWhenEveryElementFits) {
    // An untyped array converts only when each element has the wanted type code, a mutable string
    // counting as a string; an empty array converts to either type.
    struct Row {
        const char* name;
        std::vector<KuObject*> elements;
        bool strings, points;
    } rows[] = {
        {"empty", {}, true, true},
        {"strings", {S("x"), KuMutableString::stringWithString("y")}, true, false},
        {"points", {KuPointObject::pointWithPoint(KuPoint{1, 2})}, false, true},
        {"mixed", {S("x"), _KuNewNumber(7)}, false, false},
    };
    for (const Row& row : rows) {
        auto* document = KuArray<KuObject*>::array();
        for (KuObject* o : row.elements)
            document->addObject(o);
        KuArray<KuString*>* strings = document->as<KuString*>();
        KuArray<KuPointObject*>* points = document->as<KuPointObject*>();
        EXPECT_EQ(strings != nullptr, row.strings) << row.name;
        EXPECT_EQ(points != nullptr, row.points) << row.name;
        for (KuArray<KuObject*>* copy :
             {static_cast<KuArray<KuObject*>*>(strings), static_cast<KuArray<KuObject*>*>(points)}) {
            // A null result was already checked against the row, so only the copies made are
            // compared.
            if (!copy) continue;
            // A converted array is a new array, never the document itself, holding the same
            // elements in the same order.
            EXPECT_NE(copy, document) << row.name;
            ASSERT_EQ(copy->count(), document->count()) << row.name;
            for (int i = 0; i < copy->count(); i++)
                EXPECT_EQ(copy->objectAtIndex(i), document->objectAtIndex(i)) << row.name;
        }
    }
    // The copy holds its own references and goes with the pool.
    KuString* kept = S("kept");
    auto* document = KuArray<KuObject*>::array();
    document->addObject(kept);
    int before = kept->refCount;
    KuArray<KuString*>* copy = document->as<KuString*>();
    // The typed copy takes one reference of its own to each element.
    EXPECT_EQ(kept->refCount, before + 1);
    EXPECT_EQ(copy->objectAtIndex(0), kept);
}

#ifdef TANSY_SANITIZED
// The sanitized build checks dynamic types: reading an array as an element type it was not made
// with, or an element as a class it is not, ends the program with a report.
TEST_F(ArrayTest, ReadingAnArrayAsWhatItIsNotIsCaught) {
    // Each row holds one misuse as a function that can run on its own, away from this test's
    // state.
    struct Row {
        const char* name;
        void (*misuse)();
    } rows[] = {
        {"array cast",
         [] {
             // An array made untyped is read through a string-typed pointer.
             KuObject* document = KuArray<KuObject*>::array();
             auto* strings = static_cast<KuArray<KuString*>*>(document);
             // The result is printed so the read has an observable use.
             printf("%d\n", strings->objectAtIndex(0) ? 1 : 0);
         }},
        {"element",
         [] {
             KuArray<KuString*>* strings = KuArray<KuString*>::array();
             // A number is stored into a string array through the untyped view and then read as a
             // string.
             static_cast<KuArray<KuObject*>*>(strings)->addObject(_KuNewNumber(3));
             printf("%d\n", KuStrlen(strings->objectAtIndex(0)));
         }},
    };
    for (const Row& row : rows) {
        // The outcome must be anything but a clean exit with code 0, and the output must contain
        // the report text about the wrong type.
        ChildOutcome child = runInChild(row.misuse);
        EXPECT_FALSE(child.exited && child.exitCode == 0) << row.name << ": " << child.output;
        EXPECT_NE(child.output.find("which does not point to an object of type"), std::string::npos)
            << row.name << ": " << child.output;
    }
}
#endif

}  // namespace
