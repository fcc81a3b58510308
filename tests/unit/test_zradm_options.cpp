// zradm's option machinery: lookup and duplicate flags, value
// grammars, every command's parse messages, the manage table printer and the
// printer's switches. The parsers run against a hand-made snapshot shaped
// like the simulated machine's default preset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli_capture.h"
#include "zradm/array_requests.h"
#include "zradm/cli_print.h"
#include "zradm/config_lookup.h"
#include "zradm/create_request.h"
#include "zradm/follow_request.h"
#include "zradm/help.h"
#include "zradm/manage_request.h"
#include "zradm/option_tables.h"
#include "zradm/options.h"
#include "zradm/prompt.h"
#include "zradm/version.h"

namespace {

// Frees the snapshot with std::free because default_like_config allocates it with calloc;
// unique_ptr's default deleter would call delete on memory that new did not allocate.
struct ConfigDeleter {
    void operator()(ZR_ConfigInfo* p) const { std::free(p); }
};
using ConfigPtr = std::unique_ptr<ZR_ConfigInfo, ConfigDeleter>;

// One controller, disks 0-11 (0-7 hard disks, 8-9 SATA SSDs, 10-11 NVMe;
// 5 a global spare), arrays 0 "System", 1 "Storage" (dedicated spare 4),
// 2 "Scratch".
ConfigPtr default_like_config()
{
    // calloc zeroes the whole snapshot, so every count, spare list and name that the code below
    // does not set starts at zero or empty; the parsers see only the controller, disk and array
    // counts set here.
    ConfigPtr c(static_cast<ZR_ConfigInfo*>(std::calloc(1, sizeof(ZR_ConfigInfo))));
    c->ControllerCount = 1;
    c->DiskCount = 12;
    // Each disk's DeviceRoute equals its index, so a disk number typed on a command line, such as
    // "-d 3", names the disk at route 3.
    for (int i = 0; i < 12; ++i) {
        ZR_DiskInfo& d = c->Disks[i];
        std::snprintf(d.Type, sizeof d.Type, "Disk");
        std::snprintf(d.State, sizeof d.State, "Normal");
        d.DeviceRoute = i;
        // The three PortType values split the disks into the three media groups. The create and
        // transform cases rely on this: pairs drawn from two groups (0 and 8, 8 and 10, 0 and 10)
        // raise the drive-mixing question, while pairs from one group (6 and 7, 4 and 6) do not.
        d.PortType = i >= 10 ? 0x80000000u : (i >= 8 ? 0x800u : 0x200u);
        // Only disk 5 is a global spare, which is why "-d 5 6" raises the spare warning without
        // naming an owning array.
        d.GlobalSpare = i == 5;
    }
    const char* names[] = {"System", "Storage", "Scratch"};
    c->ArrayCount = 3;
    // Each array has a single part whose route equals its index and whose ID is 0x1000 plus that
    // index. Array 1's ID is therefore 0x1001, which the "-pid 0x1001" case expects to be reported
    // as already in use.
    for (int a = 0; a < 3; ++a) {
        ZR_ArrayPart& p = c->Arrays[a].Parts[0];
        c->Arrays[a].PartCount = 1;
        p.DeviceRoute = a;
        p.ID = 0x1000u + static_cast<uint64_t>(a);
        // The names are copied in so that the "-n System" and "-n Storage" cases collide with
        // existing array names.
        std::snprintf(p.DeviceName, sizeof p.DeviceName, "%s", names[a]);
    }
    // Disk 4 becomes the only dedicated spare, owned by array 1; the create case "-d 4 6" prints
    // "disk 4 is a spare for array 1" before it asks its question.
    c->Arrays[1].Parts[0].SpareCount = 1;
    c->Arrays[1].Parts[0].Spares[0].DeviceRoute = 4;
    return c;
}

// Builds a writable, main-style argv from owned strings. words_ holds the text, and ptrs_ points
// into each string's buffer, followed by a terminating nullptr.
struct Argv {
    explicit Argv(std::vector<std::string> words) : words_(std::move(words))
    {
        // On std::string, data() returns a writable char* (C++17). The pointers stay valid because
        // words_ is never changed after this loop.
        for (std::string& w : words_)
            ptrs_.push_back(w.data());
        // The terminator is not counted by count(), which matches argc and argv[argc] == nullptr.
        ptrs_.push_back(nullptr);
    }
    int count() const { return static_cast<int>(words_.size()); }
    char** args() { return ptrs_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> ptrs_;
};

// Answers for the yes/no prompts, one per question.
std::vector<std::string> g_answers;
// Stands in for the terminal when the parsers ask yes/no questions. Each call copies the next
// scripted answer into the buffer and removes it from the queue. An empty queue returns false,
// which the create cases treat as a refusal ("end of input is a no").
bool scripted_answer(char* buffer, int size)
{
    if (g_answers.empty())
        return false;
    // snprintf cuts an answer longer than size - 1 bytes and still terminates the buffer, so a
    // long script line cannot overrun it.
    std::snprintf(buffer, static_cast<size_t>(size), "%s", g_answers.front().c_str());
    // The answers are removed from the front, so the first answer goes to the first question
    // asked. For example, {"yes\n", "yes\n"} answers the mixing question and then the spare
    // question.
    g_answers.erase(g_answers.begin());
    return true;
}

class ZradmParse : public ::testing::Test {
protected:
    // Every test gets a fresh snapshot, so edits such as raising ArrayCount to 12 do not carry
    // into other tests. The scripted answer queue and the duplicate flags are global, so they are
    // cleared here too.
    void SetUp() override
    {
        config_ = default_like_config();
        set_answer_reader(scripted_answer);
        g_answers.clear();
        clear_duplicate_flags();
    }
    // Removes the scripted reader so that a later test outside this fixture does not read from
    // g_answers.
    void TearDown() override { set_answer_reader(nullptr); }

    // Runs the manage parse on "-M" + words.
    bool manage(std::vector<std::string> words, std::string* out, ManageRequest* r = nullptr)
    {
        // Prepends the command word because the manage parse echoes the whole line from "-M"
        // onward in its "bad argument" message; for example, "-q -a 1 foo" prints "-M -q -a 1
        // >foo< ".
        words.insert(words.begin(), "-M");
        Argv argv(words);
        // Captures what the parse prints so the cases can compare messages byte for byte.
        Capture capture;
        // This request is used when the caller passes no request of its own and only the return
        // value and output matter.
        ManageRequest local;
        bool help = false;
        // The duplicate flags are cleared on each call. Without this, a test that parses several
        // lines in a row would see options from the previous line reported as duplicates.
        clear_duplicate_flags();
        // The help flag is thrown away here; ManageHelpRequest calls parse_manage directly to
        // check it.
        const bool ok = parse_manage(argv.count(), argv.args(), *config_, r ? r : &local, &help);
        *out = capture.text();
        return ok;
    }

    // This is the shared body for the parsers whose signature is (argc, argv, snapshot, request,
    // help). Unlike manage, the words are passed without a command word in front.
    template <typename Request, typename Parse>
    bool run(Parse parse, std::vector<std::string> words, std::string* out, Request* r)
    {
        Argv argv(words);
        Capture capture;
        bool help = false;
        clear_duplicate_flags();
        const bool ok = parse(argv.count(), argv.args(), *config_, r, &help);
        *out = capture.text();
        return ok;
    }

    bool create(std::vector<std::string> words, std::string* out, CreateRequest* r = nullptr)
    {
        CreateRequest local;
        // A local request is used when the caller gives none, so every parser always writes into a
        // real object.
        return run(parse_create, std::move(words), out, r ? r : &local);
    }
    bool create_copy(std::vector<std::string> words, std::string* out, CreateRequest* r = nullptr)
    {
        CreateRequest local;
        return run(parse_create_copy, std::move(words), out, r ? r : &local);
    }
    bool transform(std::vector<std::string> words, std::string* out, TransformRequest* r = nullptr)
    {
        TransformRequest local;
        return run(parse_transform, std::move(words), out, r ? r : &local);
    }
    bool split(std::vector<std::string> words, std::string* out, SplitRequest* r = nullptr)
    {
        SplitRequest local;
        return run(parse_split, std::move(words), out, r ? r : &local);
    }
    bool remove(std::vector<std::string> words, std::string* out, DeleteRequest* r = nullptr)
    {
        DeleteRequest local;
        return run(parse_delete, std::move(words), out, r ? r : &local);
    }
    // The follow parse takes no snapshot, so it cannot go through run and is spelled out here.
    bool follow(std::vector<std::string> words, std::string* out, FollowRequest* r = nullptr)
    {
        Argv argv(words);
        Capture capture;
        FollowRequest local;
        bool help = false;
        clear_duplicate_flags();
        const bool ok = parse_follow(argv.count(), argv.args(), r ? r : &local, &help);
        *out = capture.text();
        return ok;
    }

    // The snapshot that every parse reads by reference. A test may edit it between SetUp and its
    // parse calls.
    ConfigPtr config_;
};

// ---- lookup and grammar ---------------------------------------------------

TEST(ZradmOptions, TablesHaveTheirRowCountsAndUnknownIds)
{
    // The row counts fix each table's size. The manage printer test relies on 49 rows when it
    // counts the printed lines, and the help-page tests walk these same rows.
    EXPECT_EQ(kTopLevelTable.Count, 9u);
    EXPECT_EQ(kManageTable.Count, 49u);
    EXPECT_EQ(kCreateTable.Count, 27u);
    EXPECT_EQ(kTransformTable.Count, 19u);
    EXPECT_EQ(kSplitTable.Count, 4u);
    EXPECT_EQ(kFollowTable.Count, 10u);
    // UnknownId is the id that lookup_option returns for a word matching no row. It is not always
    // Count + 1: create has 27 rows and 28, but transform has 19 rows and 21, and manage has 49
    // rows and 52.
    EXPECT_EQ(kCreateTable.UnknownId, 28);
    EXPECT_EQ(kCreateCopyTable.UnknownId, 26);
    EXPECT_EQ(kTransformTable.UnknownId, 21);
    EXPECT_EQ(kSplitTable.UnknownId, 5);
    EXPECT_EQ(kFollowTable.UnknownId, 28);
    EXPECT_EQ(kManageTable.UnknownId, 52);
    // Every identifier has a duplicate flag.
    for (const OptionTable* t : {&kTopLevelTable, &kManageTable, &kCreateTable, &kCreateCopyTable,
                                 &kTransformTable, &kSplitTable, &kFollowTable})
        for (size_t i = 0; i < t->Count; ++i)
            EXPECT_LT(t->Rows[i].Id, ZRADM_OPTION_FLAGS) << t->Rows[i].LongForm;
}

TEST(ZradmOptions, LookupIsCaseSensitiveOverBothForms)
{
    // The capture shows that lookup prints nothing for an unknown word; the "bad argument" and
    // "parse error" messages come from the command parsers.
    Capture capture;
    clear_duplicate_flags();
    // Matching is exact: "-M" matches but "-m" does not, and "--MANAGE" does not match "--manage".
    // A row matches through either its short form or its long form.
    EXPECT_EQ(lookup_option(kTopLevelTable, "-M"), TOP_MANAGE);
    EXPECT_EQ(lookup_option(kTopLevelTable, "-m"), TOP_UNKNOWN);
    EXPECT_EQ(lookup_option(kTopLevelTable, "--MANAGE"), TOP_UNKNOWN);
    EXPECT_EQ(lookup_option(kTopLevelTable, "--create-copy"), TOP_CREATE_COPY);
    EXPECT_EQ(lookup_option(kTopLevelTable, "-CP"), TOP_COPY);
    EXPECT_EQ(lookup_option(kManageTable, "--query-all"), M_QUERY_ALL);
    // "-QA" fails because the manage table's short form for query-all is the lowercase "-qa".
    EXPECT_EQ(lookup_option(kManageTable, "-QA"), M_UNKNOWN);
    EXPECT_EQ(capture.text(), "");
}

TEST(ZradmOptions, SecondUseOfAnIdentifierIsADuplicate)
{
    // The second lookup of a row's id, through either of its forms, returns ZRADM_DUPLICATE_ID.
    // The message quotes the word as typed, not the row's other form.
    Capture capture;
    clear_duplicate_flags();
    EXPECT_EQ(lookup_option(kManageTable, "-q"), M_QUERY);
    EXPECT_TRUE(duplicate_flag(M_QUERY));
    EXPECT_EQ(lookup_option(kManageTable, "--query"), ZRADM_DUPLICATE_ID);
    EXPECT_EQ(capture.text(), "duplicate argument <--query>\n");
    // Clearing resets every flag, so after it the same word is accepted again as a first use.
    clear_duplicate_flags();
    EXPECT_FALSE(duplicate_flag(M_QUERY));
    EXPECT_EQ(lookup_option(kManageTable, "--query"), M_QUERY);
}

TEST(ZradmOptions, DigitsOnlyAndDecimalReading)
{
    // digits_only accepts between one digit and the limit, and nothing else: no sign and no
    // trailing text. "007" fails on length, because leading zeros count against the limit of two
    // digits.
    EXPECT_TRUE(digits_only("12", 2));
    EXPECT_FALSE(digits_only("007", 2));
    EXPECT_FALSE(digits_only("", 2));
    EXPECT_FALSE(digits_only("1x", 2));
    EXPECT_FALSE(digits_only("-1", 2));
    int64_t v = 0;
    // read_decimal reads a leading integer the way strtoll does. It skips leading space, takes a
    // sign, and stops at the first non-digit ("1x" gives 1). It fails only when no digit follows
    // ("-q", "*", ""), and it clamps an overflow to INT64_MAX.
    EXPECT_TRUE(read_decimal("12", &v));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(read_decimal("1x", &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(read_decimal("-5", &v));
    EXPECT_EQ(v, -5);
    EXPECT_TRUE(read_decimal(" +7", &v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(read_decimal("-q", &v));
    EXPECT_FALSE(read_decimal("*", &v));
    EXPECT_FALSE(read_decimal("", &v));
    EXPECT_TRUE(read_decimal("99999999999999999999999", &v));
    EXPECT_EQ(v, INT64_MAX);
}

TEST(ZradmOptions, HexReading)
{
    uint64_t v = 0;
    bool prefixed = false;
    // read_hex takes an optional 0x and reports whether it was present. Too many digits saturate
    // at UINT64_MAX instead of failing: "1ffffffffffffffff" has 17 digits and still gives all
    // ones. A word with no hex digit fails.
    EXPECT_TRUE(read_hex("0x7f", &v, &prefixed));
    EXPECT_EQ(v, 0x7fu);
    EXPECT_TRUE(prefixed);
    EXPECT_TRUE(read_hex("ffffffffffffffff", &v, &prefixed));
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_FALSE(prefixed);
    EXPECT_TRUE(read_hex("1ffffffffffffffff", &v, &prefixed));
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_FALSE(read_hex("zz", &v, &prefixed));
}

TEST(ZradmOptions, PriorityWordsMapToDriverValues)
{
    // The user's priority scale runs opposite to the driver value. Word 1 maps to 99, and words 2
    // to 9 map to 90 down to 20 in steps of 10 (2→90, 3→80, 9→20). Word 10 maps to 1, and anything
    // outside 1..10 maps to 0.
    EXPECT_EQ(priority_to_driver(1), 99u);
    EXPECT_EQ(priority_to_driver(2), 90u);
    EXPECT_EQ(priority_to_driver(3), 80u);
    EXPECT_EQ(priority_to_driver(9), 20u);
    EXPECT_EQ(priority_to_driver(10), 1u);
    EXPECT_EQ(priority_to_driver(0), 0u);
    EXPECT_EQ(priority_to_driver(11), 0u);
}

TEST(ZradmOptions, CacheWords)
{
    // c starts at 7, so the "nc" check shows that the word overwrites the value rather than adding
    // bits to it.
    uint32_t c = 7;
    // "nc" clears all bits, "r" sets bit 31, "w" sets bit 30, and "rw" or "wr" sets both.
    // Uppercase words and the empty word are refused.
    EXPECT_TRUE(parse_cache_word("nc", &c));
    EXPECT_EQ(c, 0u);
    EXPECT_TRUE(parse_cache_word("r", &c));
    EXPECT_EQ(c, 0x80000000u);
    EXPECT_TRUE(parse_cache_word("w", &c));
    EXPECT_EQ(c, 0x40000000u);
    EXPECT_TRUE(parse_cache_word("rw", &c));
    EXPECT_EQ(c, 0xc0000000u);
    EXPECT_TRUE(parse_cache_word("wr", &c));
    EXPECT_EQ(c, 0xc0000000u);
    EXPECT_FALSE(parse_cache_word("RW", &c));
    EXPECT_FALSE(parse_cache_word("", &c));
}

TEST(ZradmOptions, SizeInMegabytesBecomesMib)
{
    // Decimal megabytes become binary MiB rounded to the nearest value: 100 × 10^6 / 2^20 = 95.37
    // gives 95, and 1000 × 10^6 / 2^20 = 953.67 gives 954.
    EXPECT_EQ(megabytes_to_mib(100), 95u);
    EXPECT_EQ(megabytes_to_mib(1000), 954u);
    EXPECT_EQ(megabytes_to_mib(0), 0u);
}

// Every third largest size up to about 40 TiB, where about one in four does
// not survive the two single-precision conversions: the size it is shown as
// is taken and asks for no more than the largest; one megabyte more is
// refused.
TEST(ZradmOptions, EveryLargestSizeShownIsTakenAndOneMoreIsNot)
{
    uint64_t failures = 0;
    // The loop steps by 3 up to 41,000,000 MiB. For each largest size it takes the megabyte figure
    // the user would see, then requires three things: typing that figure is accepted, the accepted
    // size does not exceed the largest, and typing one megabyte more is refused.
    for (uint64_t largest = 0; largest <= 41000000; largest += 3) {
        const int64_t shown = mib_to_megabytes(largest);
        uint64_t mib = UINT64_MAX;
        const bool taken = size_within_largest(shown, largest, &mib);
        uint64_t unused = 0;
        const bool one_more_taken = size_within_largest(shown + 1, largest, &unused);
        // Only the first five failures are reported, which keeps a systematic fault from flooding
        // the output with millions of lines.
        if ((!taken || mib > largest || one_more_taken) && ++failures <= 5)
            ADD_FAILURE() << largest << " MiB shown as " << shown << " MB: taken " << taken
                          << " as " << mib << " MiB; one more taken " << one_more_taken;
    }
    EXPECT_EQ(failures, 0u);
}

TEST(ZradmOptions, ASizeShownAsTheLargestAsksForTheLargest)
{
    uint64_t mib = 0;
    // For example, 3815456 MiB is about 4000796.7 decimal megabytes and is shown as 4000796.
    // Typing that figure must come back as exactly 3815456, even though converting it on its own
    // overshoots. One more megabyte must be refused.
    EXPECT_EQ(mib_to_megabytes(3815456), 4000796);
    ASSERT_TRUE(size_within_largest(4000796, 3815456, &mib));
    EXPECT_EQ(mib, 3815456u);  // the typed size alone reads as 3815457
    EXPECT_FALSE(size_within_largest(4000797, 3815456, &mib));
    // An ordinary size far below the largest still goes through the plain conversion: 100 MB
    // becomes 95 MiB.
    ASSERT_TRUE(size_within_largest(100, 3815456, &mib));
    EXPECT_EQ(mib, 95u);
}

TEST(ZradmOptions, BuildVersionIsOneConstant)
{
    // The version string is compared whole, so it is checked in one place only.
    EXPECT_STREQ(kZradmBuildVersion, "9.3.2-00162");
}

// ---- the manage table printer --------------------------------------------

TEST(ZradmOptions, ManageTableUsesWidthsFiveAndTwentyOne)
{
    // Rows are laid out as the short form padded to five columns plus a space, then the long form
    // padded to 21 columns, then " - " and the description. That puts descriptions at column 30.
    // Wrapped text continues under a 29-space indent followed by one more space, so continuation
    // lines line up with the description.
    Capture capture;
    print_manage_table();
    const std::string text = capture.text();
    const std::string indent(29, ' ');
    // rfind with position 0 checks that the text starts with this block: the first two rows, the
    // empty line after query-all, and the add-spare row.
    EXPECT_EQ(text.rfind("-q    --query               - Lists information for specific "
                         "controllers, disks, and\n" +
                             indent +
                             " arrays\n"
                             "-qa   --query-all           - List information about all "
                             "controllers, disks, and arrays\n"
                             "\n"
                             "-as   --add-spare           - Adds a spare drive to an array\n",
                         0),
              0u);
    EXPECT_NE(text.find("-boff --buzzoff             - Toggles off alarm buzzer\n"),
              std::string::npos);
    // "--remove-global-spare" is exactly 21 characters, so it fills its column and leaves only the
    // " - " separator.
    EXPECT_NE(text.find("-rgs  --remove-global-spare - Removes a drive as a global spare\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("-p    --priority            - Sets a running tasks priority, 1-10, 10 is the\n" +
                  indent + " highest\n"),
        std::string::npos);
    EXPECT_NE(
        text.find("-id   --initialize-disk     - Initializes a disk drive, must be done before\n" +
                  indent + " creating arrays\n"),
        std::string::npos);
    EXPECT_NE(
        text.find("-rsc  --rescan              - Rescans the SATA channels for new or removed\n" +
                  indent + " drives\n"),
        std::string::npos);
    const std::string last = "-x    --xtend               - Blink the selected array or individual "
                             "disks with an eXtended action\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    // 49 rows, four continued on a second line, one followed by an empty line.
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    // The newline count is 49 rows, plus 4 continuation lines, plus the one empty line, which
    // gives 54.
    EXPECT_EQ(lines, 49u + 4u + 1u);
}

// ---- manage parse -----------------------------------------------------------

struct MessageCase {
    // Holds the words after the command word and the exact text the failing parse must print.
    std::vector<std::string> words;
    const char* output;
};

TEST_F(ZradmParse, ManageParseErrorsPrintTheirMessage)
{
    // Among these cases, a word that is not a number after "-p" counts as a missing priority. Too
    // many digits give "bad argument", and in-range digits outside 1..10 give the range message.
    // Each disk that is not found prints its own line before the parse fails. A list stops at the
    // next option word, so "-a -q" leaves no arrays.
    const MessageCase cases[] = {
        {{"-q", "-q"}, "duplicate argument <-q>\n"},
        {{"-q", "--query"}, "duplicate argument <--query>\n"},
        {{"-q", "-as"}, "only one command at a time please\n"},
        {{"-q", "-qa"}, "only one command at a time please\n"},
        {{"-a", "1", "-qa"}, "don't supply array numbers with -qa option\n"},
        {{"-d", "1", "-qa"}, "don't supply disk numbers with -qa option\n"},
        {{"-q", "-a", "13"}, "invalid array number 13\n"},
        {{"-q", "-a", "007"}, "invalid array number 007\n"},
        {{"-q", "-a", "0"}, "invalid array number 0\n"},
        {{"-q", "-a", "1", "-5"}, "invalid array number -5\n"},
        {{"-q", "-a", "-q"}, "no arrays specified\n"},
        {{"-q", "-a", "-v"}, "no arrays specified\n"},
        {{"-q", "-a"}, "-a or --array missing array list\n"},
        {{"-q", "-a", "1", "foo"}, "bad argument\n-M -q -a 1 >foo< \n"},
        {{"-m"}, "bad argument\n-M >-m< \n"},
        {{"-q", "-ct"}, "-ct or --controller missing controller list\n"},
        {{"-q", "-ct", "10"}, "controller number, bad argument <10>\n"},
        {{"-q", "-d"}, "-d or --disk missing disk list\n"},
        {{"-q", "-d", "-v"}, "no disks specified\n"},
        {{"-q", "-d", "1x"}, "disk number, bad argument <1x>\n"},
        {{"-q", "-d", "100"}, "disk number, bad argument <100>\n"},
        {{"-q", "-d", "3", "40", "41"}, "disk 40 not found\ndisk 41 not found\n"},
        {{"-ca"}, "missing cache options <nc,r,w,rw>\n"},
        {{"-ca", "x", "-a", "1"}, "cache option not one of <nc,r,w,rw>\n"},
        {{"-cd"}, "missing disk cache options <nc,r,w,rw>\n"},
        {{"-cd", "RW"}, "disk cache option not one of <nc,r,w,rw>\n"},
        {{"-p"}, "missing priority\n"},
        {{"-p", "x"}, "missing priority\n"},
        {{"-p", "1000"}, "priority, bad argument <1000>\n"},
        {{"-p", "5x"}, "priority, bad argument <5x>\n"},
        {{"-p", "11"}, "Priority must be between 1 and 10, with 10 being the highest\n"},
        {{"-p", "0"}, "Priority must be between 1 and 10, with 10 being the highest\n"},
        {{"-n"}, "missing array name\n"},
        {{"-n", "System"},
         "array names are not allowed to be the same as an existing array name\n"},
        {{"-n", "a.b"}, "character . not allowed in name string\n"},
        {{"-n", "a-b"}, "character - not allowed in name string\n"},
        {{"-n", "a,b"}, "character , not allowed in name string\n"},
        {{"-n", "x\\y"}, "character \\ not allowed in name string\n"},
        {{"-n", "x\"y"}, "character \" not allowed in name string\n"},
        {{"-n", std::string(32, 'n')},
         "array name limited to 31 characters <nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn>\n"},
        {{"-t"}, "missing task options <pause,resume,remove>\n"},
        {{"-t", "stop"}, "task option not one of <pause,resume,remove>\n"},
        {{"-sg", "-l"}, "-l or --log-number missing log number\n"},
        {{"-sg", "-l", "-at"}, "no log specified\n"},
        {{"-sg", "-l", "6"}, "SMART logs go from 0-5, <6> is not valid.\n"},
        {{"-sg", "-l", "100"}, "log number, bad argument <100>\n"},
        {{"-sg", "-at", "-l", "1"},
         "can't supply attributes and log number in single SMART command\n"},
        {{"-sg", "-l", "1", "-at"},
         "can't supply attributes and log number in single SMART command\n"},
        {{"-f"}, "missing flash filename\n"},
        {{"-f", "-ff"}, "missing flash filename\n"},
        {{"-fn", "0"}, "Flash Type Invalid: <0>, should be from 0-15\n"},
        {{"-fn", "16"}, "Flash Type Invalid: <16>, should be from 0-15\n"},
        {{"-sa"}, "missing scan array option, must be one of <on,off>\n"},
        {{"-sa", "yes"}, "bad scan array option, must be one of <on,off>\n"},
        {{"-sp"}, "missing SMART polling option <on,off>\n"},
        {{"-sp", "ON"}, "SMART polling argument must be either <on> or <off>\n"},
        {{"-ww"}, "missing wwid\n"},
        {{"-ww", "5000009871234748"},
         "wwid missing, wwid is a 64bit hex number, e.g. 0x5000009871234748\n"},
        {{"-ev"}, "missing num\n"},
        {{"-ev", "x"}, "missing num\n"},
        {{"-lang"}, "missing language index\n"},
        {{"-lang", "36"}, "language index must be from 0 to 35\n"},
        {{"-x"}, "missing xtend value\n"},
        {{"-x", "1000"}, "xtend, bad argument <1000>\n"},
        {{"-x", "5a"}, "xtend, bad argument <5a>\n"},
        {{"-x", "0"}, "xtend, value must be between 1 and 100\n"},
        {{"-x", "101"}, "xtend, value must be between 1 and 100\n"},
        {{"-q", "-x", "5"}, "only one command at a time please\n"},
    };
    // Every case must fail. The expected text is attached to the failure so the failing case can
    // be found.
    for (const MessageCase& c : cases) {
        std::string out;
        EXPECT_FALSE(manage(c.words, &out)) << c.output;
        EXPECT_EQ(out, c.output);
    }
}

TEST_F(ZradmParse, ManageHelpRequest)
{
    // A help request returns true with help set and prints the entire manage help page, under
    // either spelling.
    for (const char* word : {"-?", "--help"}) {
        Argv argv({"-M", word});
        Capture capture;
        ManageRequest r;
        bool help = false;
        EXPECT_TRUE(parse_manage(argv.count(), argv.args(), *config_, &r, &help));
        EXPECT_TRUE(help);
        EXPECT_EQ(capture.text(), kManageHelp);
    }
}

// Query-all fills every array, disk and controller of the snapshot in index order. A "-v" placed
// before it is reset, but one placed after it survives. An "-a" after it narrows the array list to
// that array.
TEST_F(ZradmParse, ManageQueryAllSelectsEverythingAndResetsVerbose)
{
    std::string out;
    ManageRequest r;
    ASSERT_TRUE(manage({"-v", "-qa"}, &out, &r));
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.Command, M_QUERY);
    EXPECT_FALSE(r.Verbose);
    EXPECT_EQ(r.Arrays, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.Disks, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(r.Controllers, (std::vector<int>{0}));

    ASSERT_TRUE(manage({"-qa", "-v"}, &out, &r));
    EXPECT_TRUE(r.Verbose);

    ASSERT_TRUE(manage({"-qa", "-a", "1"}, &out, &r));
    EXPECT_EQ(r.Arrays, (std::vector<int>{1}));

    // A controller list given before "-qa" is reported but does not fail the parse, unlike array
    // or disk lists in that position, which fail with similar messages.
    ASSERT_TRUE(manage({"-ct", "0", "-qa"}, &out, &r));
    EXPECT_EQ(out, "don't supply controller numbers with -qa option\n");
    EXPECT_EQ(r.Command, M_QUERY);
}

TEST_F(ZradmParse, ManageListsAndStar)
{
    std::string out;
    ManageRequest r;
    ASSERT_TRUE(manage({"-q", "-a", "1", "2", "-d", "3", "4", "-ct", "0"}, &out, &r));
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.Arrays, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.Disks, (std::vector<int>{3, 4}));
    EXPECT_EQ(r.Controllers, (std::vector<int>{0}));

    // "*" selects every array and controller in index order, but selects the disks in the order
    // the comment marks.
    ASSERT_TRUE(manage({"-q", "-a", "*", "-d", "*", "-ct", "*"}, &out, &r));
    EXPECT_EQ(r.Arrays, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.Disks, (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));  // reverse
    EXPECT_EQ(r.Controllers, (std::vector<int>{0}));

    // "-l *" selects all six SMART logs, 0 through 5. "-at" selects only the attribute selector.
    // "-o" with no disk list selects the overview and fills in all twelve disks.
    ASSERT_TRUE(manage({"-sg", "-l", "*", "-d", "1"}, &out, &r));
    EXPECT_EQ(r.SmartSelectorCount, 6);
    ASSERT_TRUE(manage({"-sg", "-at", "-d", "1"}, &out, &r));
    EXPECT_EQ(r.SmartSelectorCount, 1);
    EXPECT_EQ(r.SmartSelectors[0], ZRADM_SMART_ATTRIBUTES);
    ASSERT_TRUE(manage({"-sg", "-o"}, &out, &r));
    EXPECT_EQ(r.SmartSelectors[0], ZRADM_SMART_OVERVIEW);
    EXPECT_EQ(r.Disks.size(), 12u);
}

TEST_F(ZradmParse, ManageValues)
{
    std::string out;
    ManageRequest r;
    // Tracing the priority map: word 10 gives driver value 1, and word 1 gives 99.
    ASSERT_TRUE(manage({"-p", "10", "-a", "1"}, &out, &r));
    EXPECT_EQ(r.Priority, 1u);
    ASSERT_TRUE(manage({"-p", "1", "-a", "1"}, &out, &r));
    EXPECT_EQ(r.Priority, 99u);
    ASSERT_TRUE(manage({"-ca", "nc", "-a", "1"}, &out, &r));
    EXPECT_EQ(r.Cache, 0u);
    EXPECT_EQ(r.Command, M_CACHE_ARRAY);
    ASSERT_TRUE(manage({"-t", "resume", "-a", "2"}, &out, &r));
    EXPECT_EQ(r.TaskOperation, ZRADM_TASK_RESUME);
    ASSERT_TRUE(manage({"-n", "NONE", "-a", "2"}, &out, &r));
    EXPECT_STREQ(r.Name, "NONE");
    ASSERT_TRUE(manage({"-n", std::string(31, 'n'), "-a", "2"}, &out, &r));
    ASSERT_TRUE(manage({"-sa", "off", "-a", "1"}, &out, &r));
    EXPECT_FALSE(r.ScanArrayOn);
    ASSERT_TRUE(manage({"-sp", "on", "-d", "1"}, &out, &r));
    EXPECT_TRUE(r.SmartPollOn);
    ASSERT_TRUE(manage({"-ww", "0x5000009871234748", "-ct", "0"}, &out, &r));
    EXPECT_EQ(r.Wwid, 0x5000009871234748ull);
    ASSERT_TRUE(manage({"-ev", "42", "-lang", "35"}, &out, &r));
    EXPECT_EQ(r.EventNumber, 42u);
    EXPECT_EQ(r.Language, 35);
    ASSERT_TRUE(manage({"-thi", "-res", "32"}, &out, &r));
    EXPECT_EQ(r.TierResolutionGb, 32u);
    // The flash file name is kept outside the request and read back through zradm_flash_file.
    // "-fr" later clears it to an empty name. "-ff" sets the force flag, and "-fn 15" is the
    // highest image type accepted.
    ASSERT_TRUE(manage({"-f", "image.bin", "-fn", "15", "-ff"}, &out, &r));
    EXPECT_STREQ(zradm_flash_file(), "image.bin");
    EXPECT_EQ(r.FlashImageType, 15u);
    EXPECT_EQ(r.FlashFlags, ZRADM_FLASH_FORCE);
    EXPECT_EQ(r.Controllers, (std::vector<int>{0}));  // the only controller
    ASSERT_TRUE(manage({"-fr"}, &out, &r));
    EXPECT_EQ(r.FlashFlags, ZRADM_FLASH_READ_NO_FILE);
    EXPECT_STREQ(zradm_flash_file(), "");
    ASSERT_TRUE(manage({"-fn"}, &out, &r));  // a missing value is ignored
    EXPECT_EQ(r.Command, M_NONE);
    EXPECT_EQ(out, "");
}

TEST_F(ZradmParse, ExtendedBlinkEndsTheParse)
{
    std::string out;
    ManageRequest r;
    // "-x" finishes the parse as soon as its value is read. Any words after it are never examined,
    // so "nonsense" later on does not cause an error.
    ASSERT_TRUE(manage({"-b", "-x", "5", "-a", "1"}, &out, &r));
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.Command, M_BLINK);
    EXPECT_EQ(r.XtendValue, 5);
    EXPECT_TRUE(r.Arrays.empty());  // "-a 1" was not parsed
    ASSERT_TRUE(manage({"-x", "100", "nonsense"}, &out, &r));
    EXPECT_EQ(r.XtendValue, 100);
}

TEST_F(ZradmParse, ManageWithoutCommandParses)
{
    std::string out;
    ManageRequest r;
    // A list with no command parses successfully with M_NONE. Deciding what to do with no command
    // is left to the caller.
    ASSERT_TRUE(manage({"-a", "1"}, &out, &r));
    EXPECT_EQ(r.Command, M_NONE);
    EXPECT_EQ(out, "");
}

// ---- create ---------------------------------------------------------------

TEST_F(ZradmParse, CreateParseErrors)
{
    // In these cases, a disk given both as a spare and as a member fails in either order. A cache
    // tag size must fit a signed 32-bit int: 2147483648 and -2147483649 are refused. "-pid 0x7f"
    // is refused as not unique enough, while 0xff is accepted in the next test.
    const MessageCase cases[] = {
        {{"-x"}, "parse error <-x>\n"},
        {{"-r5", "-r5"}, "duplicate argument <-r5>\n"},
        {{"-r5", "-r1"}, "multiple raid levels specified\n"},
        {{"-r5", "-sub"}, "missing submember\n"},
        {{"-r5", "-sub", "x"}, "sub memeber, bad argument <x>\n"},
        {{"-r5", "-sp"}, "no spare disk argument\n"},
        {{"-r5", "-sp", "-d"}, "missing spare drives\n"},
        {{"-r5", "-sp", "1x"}, "spare disk, bad argument <1x>\n"},
        {{"-r5", "-d", "1", "2", "-sp", "2"}, "error, duplicate disk 2\n"},
        {{"-r5", "-sp", "2", "-d", "1", "2"}, "error, duplicate disk 2\n"},
        {{"-r5", "-d"}, "no disk argument\n"},
        {{"-r5", "-d", "-s"}, "parse error <-s>\n"},
        {{"-r5", "-d", "1", "123"}, "disk, bad argument <123>\n"},
        {{"-r5", "-d", "1", "1"}, "duplicate disk 1\n"},
        {{"-r5", "-d", "1", "40", "41"}, "disk 40 not found\ndisk 41 not found\n"},
        {{"-r5", "-sp", "44", "-d", "1"}, "disk 44 not found\n"},
        {{"-r1", "-s"}, "no size argument\n"},
        {{"-r1", "-s", "1x"}, "invalid size argument\n"},
        {{"-r1", "-s", "99"}, "size must be at least 100MB\n"},
        {{"-r1", "-s", "12345678901"}, "array size, bad argument <12345678901>\n"},
        {{"-r1", "-ms", "-ps", "5"}, "cannot specify both max size and percent size\n"},
        {{"-r1", "-ps"}, "missing percent size <1,2...100\n"},
        {{"-r1", "-ps", "0"}, "invalid size argument\n"},
        {{"-r1", "-ps", "101"}, "invalid size argument\n"},
        {{"-r1", "-ps", "5%"}, "invalid size argument\n"},
        {{"-r1", "-ca"}, "missing cache options <nc,r,w,rw>\n"},
        {{"-r1", "-ca", "x"}, "cache option not one of <nc,r,w,rw>\n"},
        {{"-r1", "-n"}, "missing array name\n"},
        {{"-r1", "-n", "Storage"},
         "array names are not allowed to be the same as an existing array name\n"},
        {{"-r1", "-n", "a^b"}, "character ^ not allowed in name string\n"},
        {{"-r1", "-p"}, "missing task priority\n"},
        {{"-r1", "-p", "x"}, "priority missing\n"},
        {{"-r1", "-p", "1234"}, "priority, bad argument <1234>\n"},
        {{"-r1", "-p", "11"}, "Priority must be between 1 and 10, with 10 being the highest\n"},
        {{"-r1", "-pid"}, "missing preferred id\n"},
        {{"-r1", "-pid", "zz"}, "id missing, id is a 64bit hex number, exp (0xabcdef9871234748)\n"},
        {{"-r1", "-pid", "0x0"},
         "id missing, id is a 64bit hex number, exp (0xabcdef9871234748)\n"},
        {{"-r1", "-pid", "0xffg"}, "invalid hex number 0xffg\n"},
        {{"-r1", "-pid", "0x7f"}, "--preferred-id 0x7f not unique enough\n"},
        {{"-r1", "-pid", "0x1001"}, "Id 0x1001 is already in use\n"},
        {{"-r1", "-pid", "ffffffffffffffff"}, "--preferred-id 0xffffffffffffffff can not be -1\n"},
        {{"-r1", "-cts"}, "missing cache tag size\n"},
        {{"-r1", "-cts", "x"}, "cache tag size, bad argument <x>\n"},
        // 2^32 + 64 would reach the library as 64.
        {{"-r1", "-cts", "4294967360"}, "cache tag size, bad argument <4294967360>\n"},
        {{"-r1", "-cts", "2147483648"}, "cache tag size, bad argument <2147483648>\n"},
        {{"-r1", "-cts", "-2147483649"}, "cache tag size, bad argument <-2147483649>\n"},
    };
    // Each create case must fail with exactly its message, checked against the three-array
    // snapshot.
    for (const MessageCase& c : cases) {
        std::string out;
        EXPECT_FALSE(create(c.words, &out)) << c.output;
        EXPECT_EQ(out, c.output);
    }
}

TEST_F(ZradmParse, CreateParsesAGoodLine)
{
    std::string out;
    CreateRequest r;
    // Tracing this line: "-s 100" gives 95 MiB, "-p 10" gives driver value 1, and "-ca r" sets bit
    // 31. "-sa" takes no value here, and "-cts 64" is stored unchanged.
    ASSERT_TRUE(create({"-r5", "-d", "0", "1", "2", "-s", "100", "-n", "Data", "-p", "10", "-pid",
                        "0xff", "-ca", "r", "-sa", "-cts", "64"},
                       &out, &r));
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.Level, LEVEL_RAID5);
    EXPECT_EQ(r.Disks, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.SizeMib, 95u);
    EXPECT_STREQ(r.Name, "Data");
    EXPECT_EQ(r.Priority, 1u);
    EXPECT_EQ(r.PreferredId, 0xffu);
    EXPECT_EQ(r.Cache, 0x80000000u);
    EXPECT_TRUE(r.ScanArray);
    EXPECT_EQ(r.CacheTagSize, 64);

    // A percent size wins over both "-s" and "-ms", whichever order they come in. Each ignored
    // size option prints its own line, and both the MiB size and the max-size flag are cleared.
    ASSERT_TRUE(create({"-r1", "-ps", "50", "-s", "500", "-ms", "-d", "0", "1"}, &out, &r));
    EXPECT_EQ(out, "Size ignored, using percent size\nSize ignored, using percent size\n");
    EXPECT_EQ(r.Percent, 50);
    EXPECT_EQ(r.SizeMib, 0u);
    EXPECT_FALSE(r.MaxSize);

    // The RAIDAble level ignores a typed size and takes a single disk.
    ASSERT_TRUE(create({"-ra", "-s", "5000", "-d", "3"}, &out, &r));
    EXPECT_EQ(out, "Size ignored, RAIDAble will use max size available\n");
    EXPECT_EQ(r.Disks, (std::vector<int>{3}));

    ASSERT_TRUE(create({"-r1", "-sp", "6", "6", "-d", "0", "1"}, &out, &r));
    EXPECT_EQ(out, "error, duplicate disk 6\n");  // the parse goes on
    EXPECT_EQ(r.Spares, (std::vector<int>{6}));

    g_answers = {"yes\n", "yes\n"};  // "*" mixes media and includes spares
    // With "*", all twelve disks mix media groups and include spares 4 and 5, so two questions are
    // asked and both scripted answers are used.
    ASSERT_TRUE(create({"-l", "-d", "*"}, &out, &r));
    EXPECT_EQ(r.Disks.size(), 12u);
    EXPECT_EQ(r.Disks.front(), 0);  // table order for create
}

TEST_F(ZradmParse, CreateAsksAboutMixedDrivesAndSpares)
{
    std::string out;
    // The question ends in two spaces and no newline, so a refusal's "\nArray not created. \n"
    // starts on a new line.
    const std::string mixing =
        "Warning: drive mixing detected! For best performance, it is not recommended to mix drives "
        "of "
        "substantially different performance.\n\nAre you sure you want to create?(YES,NO):  ";
    const std::string spare = "Warning: You have included a spare in the array.\n\nAre you sure "
                              "you want to create?(YES,NO):  ";

    g_answers = {"no\n"};
    EXPECT_FALSE(create({"-r1", "-d", "0", "8"}, &out));
    EXPECT_EQ(out, mixing + "\nArray not created. \n");

    // Only the exact lines "YES\n" and "yes\n" are seen to confirm. "y", "Yes", an empty line and
    // a "yes" with no line end are all refused.
    for (const char* answer : {"y\n", "Yes\n", "\n", "yes"}) {
        g_answers = {answer};
        EXPECT_FALSE(create({"-r1", "-d", "8", "10"}, &out)) << answer;
    }
    g_answers = {};  // end of input is a no
    EXPECT_FALSE(create({"-r1", "-d", "8", "10"}, &out));

    g_answers = {"YES\n"};
    EXPECT_TRUE(create({"-r1", "-d", "8", "10"}, &out));
    EXPECT_EQ(out, mixing);

    g_answers = {"no\n"};
    EXPECT_FALSE(create({"-r1", "-d", "4", "6"}, &out));
    // A dedicated spare is named together with its owning array before the spare question is
    // asked.
    EXPECT_EQ(out, "disk 4 is a spare for array 1\n" + spare + "\nArray not created. \n");

    g_answers = {"yes\n"};
    // A global spare raises the same question but prints no "is a spare for" line.
    EXPECT_TRUE(create({"-r1", "-d", "5", "6"}, &out));  // 5 is a global spare
    EXPECT_EQ(out, spare);

    // A run that only reports the largest size creates nothing and asks
    // nothing, wherever its option stands.
    g_answers = {};
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"-r1", "-d", "8", "10", "-ms"},
                                               {"-r1", "-ms", "-d", "8", "10"},
                                               {"-r1", "-d", "4", "6", "--max-size"},
                                               {"-r1", "-d", "5", "6", "-ms"}}) {
        CreateRequest r;
        EXPECT_TRUE(create(words, &out, &r)) << words.back();
        EXPECT_EQ(out, "") << words.back();
        EXPECT_TRUE(r.MaxSize);
    }
    // A percent size before it wins: the array is created, so the questions stand.
    g_answers = {"no\n"};
    EXPECT_FALSE(create({"-r1", "-d", "5", "6", "-ps", "5", "-ms"}, &out));
    EXPECT_EQ(out, spare + "\nArray not created. \n");
}

TEST_F(ZradmParse, CreateRefusesAFullConfiguration)
{
    // Filling the table to 12 arrays, with a distinct route for each new entry, makes both create
    // commands refuse before reading any option. That is why "nonsense" is never reported.
    config_->ArrayCount = 12;
    for (int a = 3; a < 12; ++a)
        config_->Arrays[a].Parts[0].DeviceRoute = a;
    std::string out;
    EXPECT_FALSE(create({"nonsense"}, &out));
    EXPECT_EQ(out, "error, maximum of 12 arrays allowed\n");
    EXPECT_FALSE(create_copy({"-a", "1"}, &out));
    EXPECT_EQ(out, "error, maximum of 12 arrays allowed\n");
}

TEST_F(ZradmParse, CreateCopyParseErrors)
{
    // Create-copy refuses "13" and the zero-padded "007" as array numbers. A size of 0 is refused
    // as non-positive, rather than by create's 100 MB minimum.
    const MessageCase cases[] = {
        {{"-z"}, "parse error <-z>\n"},
        {{"-a"}, "array number missing\n"},
        {{"-a", "x"}, "array number missing\n"},
        {{"-a", "13"}, "invalid array number\n"},
        {{"-a", "007"}, "invalid array number\n"},
        {{"-a", "1", "-a", "2"}, "duplicate argument <-a>\n"},
        {{"-a", "1", "-r1", "-d"}, "no disk argument\n"},
        {{"-a", "1", "-s"}, "no size argument\n"},
        {{"-a", "1", "-s", "x"}, "invalid size argument\n"},
        {{"-a", "1", "-s", "0"}, "size cannot be 0 or negative\n"},
        {{"-a", "1", "-s", "12345678901"}, "array size, bad argument <12345678901>\n"},
        {{"-a", "1", "-p"}, "no priority argument\n"},
        {{"-a", "1", "-p", "0"}, "Priority must be between 1 and 10, with 10 being the highest\n"},
        {{"-a", "1", "-pid"}, "no preferred id argument\n"},
        {{"-a", "1", "-r1", "-r5"}, "multiple raid levels specified\n"},
    };
    for (const MessageCase& c : cases) {
        std::string out;
        EXPECT_FALSE(create_copy(c.words, &out)) << c.output;
        EXPECT_EQ(out, c.output);
    }
    std::string out;
    CreateRequest r;
    // No existence check and no questions for the create-copy disk list.
    ASSERT_TRUE(create_copy(
        {"-a", "1", "-r60", "-sub", "3", "-d", "0", "8", "10", "77", "-s", "50", "-ul", "-ms"},
        &out, &r));
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.SourceArray, 1);
    EXPECT_EQ(r.SubMember, 3);
    EXPECT_TRUE(r.Unlink);
    EXPECT_TRUE(r.MaxSize);
}

// ---- transform, split, delete, follow ---------------------------------------

TEST_F(ZradmParse, TransformParseErrors)
{
    // Transform checks that the array exists: "9" and "13" are both "not found" against three
    // arrays, while words that are not plain numbers, such as "007" and "1x", are invalid. An
    // empty size word counts as missing.
    const MessageCase cases[] = {
        {{"-x"}, "parse error <-x>\n"},
        {{"-a"}, "array number missing\n"},
        {{"-a", "x"}, "array number missing\n"},
        {{"-a", "007"}, "invalid array number\n"},
        {{"-a", "1x"}, "invalid array number\n"},
        {{"-a", "13"}, "array 13 not found\n"},
        {{"-a", "9"}, "array 9 not found\n"},
        {{"-d"}, "missing disk list\n"},
        {{"-d", "-r5"}, "parse error <-r5>\n"},
        {{"-d", "1", "2x"}, "disk number, bad argument <2x>\n"},
        {{"-d", "1", "1"}, "duplicate disk 1\n"},
        {{"-d", "1", "50"}, "disk 50 not found\n"},
        {{"-r5", "-r6"}, "multiple raid levels specified\n"},
        {{"-sub"}, "missing submember\n"},
        {{"-sub", "x"}, "sub memeber, bad argument <x>\n"},
        {{"-s"}, "missing size argument\n"},
        {{"-s", ""}, "missing size argument\n"},
        {{"-s", "1x"}, "invalid size argument\n"},
        {{"-s", "12345678901"}, "array size, bad argument <12345678901>\n"},
        {{"-s", "0"}, "size cannot be 0 or negative\n"},
        {{"-p"}, "no priority specified\n"},
        {{"-p", "x"}, "priority missing\n"},
        {{"-p", "5x"}, "task priority, bad argument <5x>\n"},
        {{"-p", "11"}, "Priority must be between 1 and 10, with 10 being the highest\n"},
        {{"-ss", "--same-size"}, "duplicate argument <--same-size>\n"},
    };
    for (const MessageCase& c : cases) {
        std::string out;
        EXPECT_FALSE(transform(c.words, &out)) << c.output;
        EXPECT_EQ(out, c.output);
    }
    std::string out;
    TransformRequest r;
    // Word 2 traces to driver value 90. "-ms" sets MaxSize, and the four disks are all kept.
    ASSERT_TRUE(
        transform({"-r5", "-a", "1", "-d", "0", "1", "2", "3", "-ms", "-p", "2"}, &out, &r));
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.Level, LEVEL_RAID5);
    EXPECT_EQ(r.SourceArray, 1);
    EXPECT_EQ(r.Disks.size(), 4u);
    EXPECT_TRUE(r.MaxSize);
    EXPECT_EQ(r.Priority, 90u);

    // Disks 0 and 10 come from different media groups, so transform asks its own version of the
    // mixing question. A "no" ends the parse with "Array not transformed."
    g_answers = {"no\n"};
    EXPECT_FALSE(transform({"-r1", "-a", "2", "-d", "0", "10"}, &out));
    EXPECT_EQ(
        out,
        "Warning: drive mixing detected! For best performance, it is not recommended to mix drives "
        "of substantially different performance.\n\nAre you sure you want to transform?(YES,NO):  "
        "\nArray not transformed. \n");
}

TEST_F(ZradmParse, SplitParseErrors)
{
    // Split reports an unknown word as "unknown option", where create and transform say "parse
    // error". It also refuses array 0 and a zero-padded "001".
    const MessageCase cases[] = {
        {{"-x"}, "unknown option <-x>\n"},
        {{"-a"}, "missing array argument\n"},
        {{"-a", "x"}, "array number missing\n"},
        {{"-a", "13"}, "invalid array number\n"},
        {{"-a", "0"}, "invalid array number\n"},
        {{"-a", "9"}, "array 9 not found\n"},
        {{"-a", "001"}, "invalid array number\n"},
        {{"-d"}, "missing disk list\n"},
        {{"-d", "-a"}, "parse error <-a>\n"},
        {{"-d", "3", "4x"}, "disk number, bad argument <4x>\n"},
        {{"-def", "--default"}, "duplicate argument <--default>\n"},
    };
    // "001" reads as 1, which is in the snapshot, and then fails the digits check.
    for (const MessageCase& c : cases) {
        std::string out;
        EXPECT_FALSE(split(c.words, &out)) << c.output;
        EXPECT_EQ(out, c.output);
    }
    std::string out;
    SplitRequest r;
    // "-nh" leaves Hide false, while "-def" sets Default.
    ASSERT_TRUE(split({"-a", "1", "-def", "-nh"}, &out, &r));
    EXPECT_EQ(r.Array, 1);
    EXPECT_TRUE(r.Default);
    EXPECT_FALSE(r.Hide);
}

TEST_F(ZradmParse, DeleteParseErrors)
{
    std::string out;
    EXPECT_FALSE(remove({"-a"}, &out));
    EXPECT_EQ(out, "-a or --array missing array list\n");
    EXPECT_FALSE(remove({"-a", "-na"}, &out));
    EXPECT_EQ(out, "no arrays specified\n");
    EXPECT_FALSE(remove({"-na"}, &out));
    EXPECT_EQ(out, "missing array argument\n");
    // An unknown word after a valid list prints the delete help page after the message.
    EXPECT_FALSE(remove({"-a", "3", "-x"}, &out));
    EXPECT_EQ(out, std::string("No array argument specified.\n\n") + kDeleteHelp);
    EXPECT_FALSE(remove({"-a", "123"}, &out));
    EXPECT_EQ(out, "invalid array number 123\n");

    DeleteRequest r;
    // "-na" turns off the confirmation question. "*" selects every array in index order and keeps
    // the question on.
    ASSERT_TRUE(remove({"-a", "1", "2", "-na"}, &out, &r));
    EXPECT_EQ(r.Arrays, (std::vector<int>{1, 2}));
    EXPECT_FALSE(r.Ask);
    ASSERT_TRUE(remove({"--array", "*"}, &out, &r));
    EXPECT_EQ(r.Arrays, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(r.Ask);
}

TEST_F(ZradmParse, FollowParseErrors)
{
    // The delay must be 1 to 999 seconds, and a word that is not a number gets the same range
    // message. The language index must be 0 to 35, and "--syslog" after "-sl" is a duplicate of
    // one row.
    const MessageCase cases[] = {
        {{"-x"}, "unknown option <-x>\n"},
        {{"-ma"}, "missing mail address\n"},
        {{"-ms"}, "missing mail server\n"},
        {{"-p"}, "missing application name\n"},
        {{"-fu"}, "missing from user argument\n"},
        {{"-d"}, "missing delay time\n"},
        {{"-d", "0"}, "delay must be from 1 to 999 seconds\n"},
        {{"-d", "1000"}, "delay must be from 1 to 999 seconds\n"},
        {{"-d", "x"}, "delay must be from 1 to 999 seconds\n"},
        {{"-sn"}, "missing starting message sequence number\n"},
        {{"-sn", "x"}, "missing starting message sequence number\n"},
        {{"-l"}, "missing language index\n"},
        {{"-l", "36"}, "language index must be from 0 to 35\n"},
        {{"-sl", "--syslog"}, "duplicate argument <--syslog>\n"},
    };
    for (const MessageCase& c : cases) {
        std::string out;
        EXPECT_FALSE(follow(c.words, &out)) << c.output;
        EXPECT_EQ(out, c.output);
    }
    std::string out;
    FollowRequest r;
    // Every value and switch of follow appears in one line. The values at the limits (delay 999)
    // and the text fields must all come through.
    ASSERT_TRUE(follow({"-d", "999", "-sn", "7", "-l", "5", "-ma", "a@b", "-ms", "mx", "-fu", "me",
                        "-p", "notify", "-sl", "-s", "-tm"},
                       &out, &r));
    EXPECT_EQ(r.Delay, 999);
    EXPECT_EQ(r.Sequence, 7u);
    EXPECT_EQ(r.Language, 5);
    EXPECT_STREQ(r.MailAddress, "a@b");
    EXPECT_STREQ(r.Program, "notify");
    EXPECT_TRUE(r.Syslog && r.Scan && r.TestMail);
}

TEST_F(ZradmParse, EveryCommandHasAHelpPage)
{
    struct Page {
        const char* page;
        const char* first_line;
    };
    // Each page must start with the invocation that prints it, such as "zradm -C -?".
    const Page pages[] = {
        {kGeneralHelp, "zradm -?\n"},   {kManageHelp, "zradm -M -?\n"},
        {kCreateHelp, "zradm -C -?\n"}, {kCreateCopyHelp, "zradm -CC -?\n"},
        {kDeleteHelp, "zradm -D -?\n"}, {kTransformHelp, "zradm -T -?\n"},
        {kSplitHelp, "zradm -S -?\n"},  {kFollowHelp, "zradm -F -?\n"},
    };
    for (const Page& p : pages) {
        const std::string text = p.page;
        EXPECT_EQ(text.rfind(p.first_line, 0), 0u) << p.first_line;
        if (p.page != kGeneralHelp) {
            EXPECT_NE(text.find("Long form:"), std::string::npos) << p.first_line;
            EXPECT_NE(text.find("Short form:"), std::string::npos) << p.first_line;
            EXPECT_NE(text.find("\nOPTIONS\n"), std::string::npos) << p.first_line;
            // Only the manage page titles its examples section "SYNTAX and EXAMPLES"; every other
            // command page uses "EXAMPLES".
            EXPECT_NE(text.find(p.page == kManageHelp ? "\nSYNTAX and EXAMPLES\n" : "\nEXAMPLES\n"),
                      std::string::npos)
                << p.first_line;
        }
    }
    // Every manage option is described under its short and long form.
    for (size_t i = 0; i < kManageTable.Count; ++i) {
        // Each manage option's short and long form must begin a line of the page.
        // has_own_paragraph, further on, also requires that the two lines be consecutive.
        const std::string under = std::string("\n") + kManageTable.Rows[i].ShortForm;
        const std::string page = kManageHelp;
        EXPECT_NE(page.find(under), std::string::npos) << kManageTable.Rows[i].ShortForm;
        EXPECT_NE(page.find(std::string("\n") + kManageTable.Rows[i].LongForm), std::string::npos)
            << kManageTable.Rows[i].LongForm;
    }
    const std::string general = kGeneralHelp;
    for (const char* word :
         {"--help", "--create", "--delete", "--follow", "--manage", "--transform"})
        EXPECT_NE(general.find(word), std::string::npos) << word;
    EXPECT_NE(general.find("Do not run more than one follow instance"), std::string::npos);
    const std::string follow_page = kFollowHelp;
    EXPECT_NE(follow_page.find("35 Ukranian"), std::string::npos);
}

// Names are UTF-8 without control characters, on both commands that take
// one: the first character refused is named, the way the other name rules
// name theirs; anything else valid in UTF-8 is a name.
TEST_F(ZradmParse, NamesRefuseControlCharactersAndInvalidUtf8)
{
    // Name characters are checked one at a time from the left, and the first problem found is the
    // one reported. So "a\x01.b" names the control byte, while "a.\x01b" names the dot. Overlong
    // forms, surrogates, code points above U+10FFFF, five-byte leads and cut-off sequences are
    // reported by their lead byte. Valid sequences of two to four bytes, up to U+10FFFF, are
    // accepted.
    const struct {
        std::string name;
        const char* output;  // "" when accepted
    } cases[] = {
        {"Evil\nInjected   5 RAID0", "control character 0x0a not allowed in name string\n"},
        {"Red\x1b[31m", "control character 0x1b not allowed in name string\n"},
        {"Tab\tbed", "control character 0x09 not allowed in name string\n"},
        {"Del\x7f", "control character 0x7f not allowed in name string\n"},
        {"a\x01.b", "control character 0x01 not allowed in name string\n"},
        {"a.\x01b", "character . not allowed in name string\n"},
        {"Caf\xe9", "invalid UTF-8 byte 0xe9 not allowed in name string\n"},
        {"x\x80y", "invalid UTF-8 byte 0x80 not allowed in name string\n"},
        {"\xc0\xaf", "invalid UTF-8 byte 0xc0 not allowed in name string\n"},      // overlong
        {"\xed\xa0\x80", "invalid UTF-8 byte 0xed not allowed in name string\n"},  // surrogate
        {"\xf4\x90\x80\x80", "invalid UTF-8 byte 0xf4 not allowed in name string\n"},
        {"\xf8\x88\x80\x80\x80", "invalid UTF-8 byte 0xf8 not allowed in name string\n"},
        {"cut\xe2\x82", "invalid UTF-8 byte 0xe2 not allowed in name string\n"},
        {"Caf\xc3\xa9", ""},
        {"\xe6\x97\xa5\xe6\x9c\xac", ""},
        {"Disk \xf0\x9f\x92\xbe", ""},
        {"\xf4\x8f\xbf\xbf", ""},
        {"Plain name 7", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        // An empty expected output means the name is accepted. Create uses disks 6 and 7, which
        // share a media group and include no spare, so no question is asked.
        EXPECT_EQ(manage({"-n", c.name, "-a", "1"}, &out), !*c.output) << c.output;
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(create({"-r1", "-n", c.name, "-d", "6", "7"}, &out), !*c.output) << c.output;
        EXPECT_EQ(out, c.output);
    }
}

// Whether the page has a paragraph of the option's own: a line with its short
// form (and perhaps its value), the next with its long form.
bool has_own_paragraph(const std::string& page, const OptionEntry& entry)
{
    // A line names a form when it is exactly the form, or the form followed by a space and a
    // value. This keeps "-a" from matching a line that begins "-as".
    auto names = [](const std::string& line, const char* form) {
        return line == form || line.rfind(std::string(form) + " ", 0) == 0;
    };
    std::vector<std::string> lines;
    // The page is split at each newline. A last line without a newline is still kept, and a
    // trailing newline adds no empty line because the position then reaches the page's end.
    for (size_t at = 0; at < page.size();) {
        size_t end = page.find('\n', at);
        end = end == std::string::npos ? page.size() : end;
        lines.push_back(page.substr(at, end - at));
        at = end + 1;
    }
    // Each pair of consecutive lines is checked: the short form must come first and the long form
    // directly below it.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (names(lines[i], entry.ShortForm) && names(lines[i + 1], entry.LongForm))
            return true;
    return false;
}

// Every option of every command, the twelve levels included, is described in
// a paragraph of its own under its short and long form.
TEST_F(ZradmParse, EveryOptionHasAParagraphOfItsOwn)
{
    // The table is held by reference, so each page is checked against the very table its parser
    // uses. The delete page is included here, and the general page is left out.
    struct Page {
        const char* page;
        const OptionTable& table;
    };
    const Page pages[] = {
        {kManageHelp, kManageTable},         {kCreateHelp, kCreateTable},
        {kCreateCopyHelp, kCreateCopyTable}, {kTransformHelp, kTransformTable},
        {kSplitHelp, kSplitTable},           {kDeleteHelp, kDeleteTable},
        {kFollowHelp, kFollowTable},
    };
    for (const Page& p : pages) {
        // Each failure names the page by its first line and the option by its short form.
        for (size_t i = 0; i < p.table.Count; ++i)
            EXPECT_TRUE(has_own_paragraph(p.page, p.table.Rows[i]))
                << std::string(p.page).substr(0, std::string(p.page).find('\n')) << ": "
                << p.table.Rows[i].ShortForm;
    }
}

// ---- the option engine -------------------------------------------------------

// A made-up command over every way of taking a value, so a fault in the one
// parse loop shows here before it shows in all the commands at once.
struct EngineSample {
    // Number starts at -1, so each case can tell a stored value from none. Text has room for three
    // characters and a terminator.
    int64_t Number = -1;
    bool Flag = false;
    bool Stopped = false;
    char Text[4] = {};
    std::vector<int> List;
};

// Ids start at 1, and E_UNKNOWN comes after the last row, where the table reports it for an
// unmatched word.
enum : int32_t { E_FLAG = 1, E_NUMBER, E_WORD, E_OPTIONAL, E_LIST, E_STOP, E_GUARDED, E_UNKNOWN };

constexpr OptionEntry kEngineRows[] = {
    {"-f", "--flag", E_FLAG, ""},       {"-n", "--number", E_NUMBER, ""},
    {"-w", "--word", E_WORD, ""},       {"-o", "--optional", E_OPTIONAL, ""},
    {"-l", "--list", E_LIST, ""},       {"-x", "--stop", E_STOP, ""},
    {"-g", "--guarded", E_GUARDED, ""},
};
// std::size counts the seven rows, so a row added above is counted without editing this line.
constexpr OptionTable kEngineTable = {kEngineRows, std::size(kEngineRows), E_UNKNOWN};

// In order, the list gives: the message for an empty list, the message for a first word that is
// not a number, the item tests (at most two digits, then 1..50), a limit of three items, a reset,
// a "*" filler, a per-item handler and a final non-empty check. "-l 7 8 9 10" shows the limit: 7,
// 8 and 9 are consumed, and 10 is read as the next option.
constexpr OptionList<EngineSample> kEngineList = {
    "missing list\n",
    "no number <%s>\n",
    {digits(2, "bad item <%s>\n"), range(1, 50, "item %d out of range\n")},
    3,
    [](EngineSample& r) { r.List.clear(); },
    [](EngineSample& r, const ZR_ConfigInfo&) {
        // "*" fills in {1, 2} without reading the snapshot. Any word after it is read as an
        // option, which is why "-l * 3" reports "3" as unknown.
        r.List = {1, 2};
    },
    [](EngineSample& r, int n) {
        // A skipped item still counts toward the limit of three but is not stored. A refused item
        // fails the parse without printing anything, as the "-l 13" case shows.
        if (n == 7)
            return ListItem::Skip;
        if (n == 13)
            return ListItem::Refuse;
        r.List.push_back(n);
        return ListItem::Keep;
    },
    [](EngineSample& r, const ZR_ConfigInfo&) { return !r.List.empty(); },
};

// Each rule gives the id, how its value is taken and tested, an optional precheck, the store
// action and an optional list. In the cases, "-o" takes a number only when the next word is one,
// so "-o -n 6" stores 6 through "-n". A NotAnOption value refuses "-f" as a word.
constexpr OptionRule<EngineSample> kEngineRules[] = {
    {E_FLAG, E_FLAG, flag(), nullptr, set_true<&EngineSample::Flag>, nullptr},
    {E_NUMBER, E_NUMBER,
     value(Take::Number, "missing number\n", digits(3, "bad number <%s>\n"),
           range(5, 500, "%d out of range\n")),
     nullptr, set_number<&EngineSample::Number>, nullptr},
    {E_WORD, E_WORD, value(Take::NotAnOption, "missing word\n", nonempty("empty word\n")), nullptr,
     set_text<&EngineSample::Text>, nullptr},
    {E_OPTIONAL, E_OPTIONAL, value(Take::NumberIfAny, nullptr), nullptr,
     set_number<&EngineSample::Number>, nullptr},
    {E_LIST, E_LIST, value(Take::List, nullptr), nullptr, nullptr, &kEngineList},
    {E_STOP, E_STOP, flag(), nullptr,
     [](EngineSample& r, ParseState& s, const OptionValue&) {
         // Setting Finished stops the parse at this option. "-l 4 -x -z" succeeds because "-z" is
         // never looked up, and "-x" also ends the list after 4.
         r.Stopped = true;
         s.Finished = true;
         return true;
     },
     nullptr},
    {E_GUARDED, E_GUARDED, value(Take::Word, "missing guarded\n"),
     [](EngineSample& r, ParseState&) {
         // The precheck runs when its option is met, so it sees only options that came earlier.
         // "-f -g 1" is refused, but "-g 12 -f" passes and stores 12.
         if (!r.Flag)
             return Precheck::Go;
         cli_print("guarded after flag\n");
         return Precheck::Refuse;
     },
     set_number<&EngineSample::Number>, nullptr},
};

// Joins the table, the rules and the unknown-word printer, which prints "unknown option <word>".
constexpr Grammar<EngineSample> kEngineGrammar =
    grammar(kEngineTable, kEngineRules, print_unknown_option);

struct EngineCase {
    std::vector<std::string> words;
    bool parses;
    const char* output;
    // The number and list a case expects after the parse, whether the parse succeeded or failed.
    int64_t number;
    std::vector<int> list;
};

TEST_F(ZradmParse, EngineTakesTestsAndStoresInRuleOrder)
{
    const EngineCase cases[] = {
        {{"-f", "--flag"}, false, "duplicate argument <--flag>\n", -1, {}},
        {{"-z"}, false, "unknown option <-z>\n", -1, {}},
        {{"-n"}, false, "missing number\n", -1, {}},
        {{"-n", "x"}, false, "missing number\n", -1, {}},
        {{"-n", "0005"}, false, "bad number <0005>\n", -1, {}},
        {{"-n", "4"}, false, "4 out of range\n", -1, {}},
        {{"-n", "500"}, true, "", 500, {}},
        {{"-w", "-f"}, false, "missing word\n", -1, {}},
        {{"-w", ""}, false, "empty word\n", -1, {}},
        {{"-o", "-n", "6"}, true, "", 6, {}},
        {{"-o", "9"}, true, "", 9, {}},
        {{"-l"}, false, "missing list\n", -1, {}},
        {{"-l", "-f"}, false, "no number <-f>\n", -1, {}},
        {{"-l", "*", "3"}, false, "unknown option <3>\n", -1, {1, 2}},
        {{"-l", "1", "2x"}, false, "bad item <2x>\n", -1, {1}},
        {{"-l", "51"}, false, "item 51 out of range\n", -1, {}},
        {{"-l", "13"}, false, "", -1, {}},
        {{"-l", "7", "8", "9", "10"}, false, "unknown option <10>\n", -1, {8, 9}},
        {{"-l", "4", "-x", "-z"}, true, "", -1, {4}},
        {{"-f", "-g", "1"}, false, "guarded after flag\n", -1, {}},
        {{"-g", "12", "-f"}, true, "", 12, {}},
    };
    for (const EngineCase& c : cases) {
        Argv argv(c.words);
        Capture capture;
        EngineSample r;
        // The state holds the sample's own words, which have no command word in front, together
        // with the fixture's snapshot.
        ParseState s{{argv.count(), argv.args(), 0}, config_.get()};
        EXPECT_EQ(parse_options(kEngineGrammar, s, r), c.parses) << c.words[0] << " " << c.output;
        EXPECT_EQ(capture.text(), c.output) << c.words[0];
        // Stored values are checked even after a failure, which shows how far the parse got. For
        // example, "-l 1 2x" has already kept 1.
        EXPECT_EQ(r.Number, c.number) << c.output;
        EXPECT_EQ(r.List, c.list) << c.output;
    }
}

// ---- the printer -------------------------------------------------------------

TEST(ZradmPrinter, LogCopyAndConsoleSwitches)
{
    {
        // Output written through cli_print reaches the capture through the log copy. Turning the
        // copy off keeps "hidden" out of the captured text, and turning it back on resumes the
        // copy.
        Capture capture;
        cli_print("a%d\n", 1);
        cli_set_log_copy(false);
        cli_print("hidden\n");
        cli_set_log_copy(true);
        cli_print("b\n");
        EXPECT_EQ(capture.text(), "a1\nb\n");
        EXPECT_FALSE(cli_log_error());
    }
    // A failed write to the log sets the sticky error flag.
    std::FILE* read_only = std::fopen("/dev/null", "r");
    ASSERT_NE(read_only, nullptr);
    // cli_reset clears the state from the captured block before the log switches are set. The
    // console is then turned off so that only the failing log receives the lines.
    cli_reset();
    cli_set_console(false);
    cli_set_log_stream(read_only);
    cli_print("x\n");
    std::fflush(read_only);
    cli_print("y\n");
    // Closing the log clears the stream pointer, but the error flag stays set until the next
    // cli_reset.
    cli_close_log();
    EXPECT_TRUE(cli_log_error());
    EXPECT_EQ(cli_log_stream(), nullptr);
    cli_reset();
    EXPECT_FALSE(cli_log_error());
}

// Priorities are read as numbers of up to three digits, leading zeros and
// all, by every command that takes one.
TEST_F(ZradmParse, ThreeDigitPriorityWords)
{
    // All four commands print the same range message for a priority word outside 1..10.
    const char* const range = "Priority must be between 1 and 10, with 10 being the highest\n";
    const struct {
        const char* command;
        std::function<bool(const std::string&, std::string*, uint32_t*)> parse;
    } commands[] = {
        {"manage",
         [&](const std::string& word, std::string* out, uint32_t* priority) {
             ManageRequest r;
             // Each command is given an otherwise valid line, so a failure can come only from the
             // priority word.
             const bool ok = manage({"-p", word, "-a", "1"}, out, &r);
             *priority = r.Priority;
             return ok;
         }},
        {"create",
         [&](const std::string& word, std::string* out, uint32_t* priority) {
             CreateRequest r;
             const bool ok = create({"-r1", "-d", "0", "1", "-p", word}, out, &r);
             *priority = r.Priority;
             return ok;
         }},
        {"create-copy",
         [&](const std::string& word, std::string* out, uint32_t* priority) {
             CreateRequest r;
             const bool ok = create_copy({"-a", "1", "-r1", "-d", "0", "1", "-p", word}, out, &r);
             *priority = r.Priority;
             return ok;
         }},
        {"transform",
         [&](const std::string& word, std::string* out, uint32_t* priority) {
             TransformRequest r;
             const bool ok = transform(
                 {"-r5", "-a", "1", "-d", "0", "1", "2", "3", "-ms", "-p", word}, out, &r);
             *priority = r.Priority;
             return ok;
         }},
    };
    const struct {
        const char* word;
        uint32_t driver_value;  // 0: refused with the range message
    } words[] = {{"010", 1}, {"001", 99}, {"009", 20}, {"100", 0}, {"000", 0}};
    for (const auto& command : commands) {
        for (const auto& w : words) {
            // Labels every failure with the command and the priority word being checked.
            SCOPED_TRACE(std::string(command.command) + " -p " + w.word);
            std::string out;
            uint32_t priority = 12345;
            const bool ok = command.parse(w.word, &out, &priority);
            if (w.driver_value) {
                EXPECT_TRUE(ok) << out;
                EXPECT_EQ(out, "");
                EXPECT_EQ(priority, w.driver_value);
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(out, range);
            }
        }
    }
}

TEST_F(ZradmParse, CreateCopyTakesArrayTwelve)
{
    std::string out;
    CreateRequest r;
    // Array 12 is accepted even though the snapshot holds only three arrays. Only the word's form
    // and the 1..12 range are checked, so "13" and the zero-padded "012" are refused.
    ASSERT_TRUE(create_copy({"-a", "12", "-r1", "-d", "0", "1"}, &out, &r)) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.SourceArray, 12);
    EXPECT_FALSE(create_copy({"-a", "13", "-r1", "-d", "0", "1"}, &out, &r));
    EXPECT_EQ(out, "invalid array number\n");
    EXPECT_FALSE(create_copy({"-a", "012", "-r1", "-d", "0", "1"}, &out, &r));
    EXPECT_EQ(out, "invalid array number\n");
}

}  // namespace
