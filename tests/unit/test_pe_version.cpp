// The version-resource reader on PE images made by another toolchain, and on
// every kind of damage a file can carry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "util/zr_pe_version.h"

namespace {

// Reads a whole file from the pe folder under ZR_FIXTURES_DIR. A file that cannot be opened gives
// an empty vector instead of an error.
std::vector<uint8_t> fixture(const std::string& name)
{
    std::ifstream in(std::string(ZR_FIXTURES_DIR) + "/pe/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Every failure comes back as text starting with '<': "<no resource>" when Load rejects the bytes,
// and "<absent>" when the key is not found. The other tests tell a failure from a version by that
// first character.
std::string query(const std::vector<uint8_t>& image, const char* key)
{
    ZR_VersionResource resource;
    if (!resource.Load(ZR_ByteView(image.data(), image.size())))
        return "<no resource>";
    char value[64];
    return resource.Query(key, value, sizeof value) ? value : "<absent>";
}

class PeFixtures : public testing::Test {
protected:
    // Checking one fixture first turns missing fixtures into a single message naming
    // ZR_FIXTURES_DIR, and the ASSERT in SetUp skips the test body.
    void SetUp() override
    {
        ASSERT_FALSE(fixture("drv64.sys").empty()) << "fixtures not found at " << ZR_FIXTURES_DIR;
    }
};

TEST_F(PeFixtures, VersionsOfImagesFromAnotherToolchain)
{
    // spaced.sys stores the key with a blank, so only "Product Version" matches there.
    // "productname" matching on drv64.sys shows that the lookup ignores case.
    const struct {
        const char* file;
        const char* key;
        const char* value;
    } cases[] = {
        {"drv64.sys", "ProductVersion", "9.3.2-00162"},
        {"drv32.sys", "ProductVersion", "9.3.2-00170"},
        {"german.sys", "ProductVersion", "8.7.1-00001"},
        {"spaced.sys", "Product Version", "9.1.0-00042"},
        {"spaced.sys", "ProductVersion", "<absent>"},
        {"drv64.sys", "CompanyName", "Qor Storage"},
        {"drv32.sys", "FileVersion", "9.3.2.162"},
        {"german.sys", "OriginalFilename", "german.sys"},
        {"drv64.sys", "LegalCopyright", "Copyright (C) Qor"},
        {"drv64.sys", "productname", "Qor RAID"},
        {"drv64.sys", "Comments", "<absent>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query(fixture(c.file), c.key), c.value) << c.file << " " << c.key;
}

TEST_F(PeFixtures, TheTranslationTableNamesTheStringTable)
{
    ZR_VersionResource resource;
    std::vector<uint8_t> german = fixture("german.sys");
    ASSERT_TRUE(resource.Load(ZR_ByteView(german.data(), german.size())));
    char block[16];
    // german.sys names block "040704b0" in its translation table, and the value is not found under
    // another block, so the lookup follows that table.
    ASSERT_TRUE(resource.TranslationBlock(block, sizeof block));
    EXPECT_STREQ(block, "040704b0");
    char value[64];
    EXPECT_FALSE(resource.QueryBlock("040904b0", "ProductVersion", value, sizeof value));

    std::vector<uint8_t> drv32 = fixture("drv32.sys");
    // Load on the same object replaces what it held. drv32.sys has no translation block to report,
    // yet Query still finds its values in the cases above.
    ASSERT_TRUE(resource.Load(ZR_ByteView(drv32.data(), drv32.size())));
    EXPECT_FALSE(resource.TranslationBlock(block, sizeof block));
}

TEST_F(PeFixtures, LongValuesAreCutToTheCallersRoom)
{
    std::vector<uint8_t> image = fixture("drv64.sys");
    ZR_VersionResource resource;
    ASSERT_TRUE(resource.Load(ZR_ByteView(image.data(), image.size())));
    // Six bytes hold five characters and the terminator, so "9.3.2-00162" comes back as "9.3.2"
    // and Query still reports success.
    char value[6];
    ASSERT_TRUE(resource.Query("ProductVersion", value, sizeof value));
    EXPECT_STREQ(value, "9.3.2");
}

// Every prefix of a real image: the reader finds the version or nothing,
// and never reads past the bytes it was given (the sanitizer build checks).
TEST_F(PeFixtures, TruncatedImages)
{
    for (const char* name : {"drv64.sys", "drv32.sys"}) {
        std::vector<uint8_t> image = fixture(name);
        // Steps by one through the first 1024 bytes, then by 7 to keep the run short. The
        // condition uses <=, so the whole image is tried too.
        for (size_t cut = 0; cut <= image.size(); cut += cut < 1024 ? 1 : 7) {
            std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<long>(cut));
            std::string version = query(prefix, "ProductVersion");
            // Only the whole image must yield the version. A shorter prefix may still yield it or
            // must give a '<' marker; rfind at position 0 is a starts-with test.
            if (cut == image.size())
                EXPECT_EQ(version.substr(0, 5), "9.3.2");
            else
                EXPECT_TRUE(version.rfind("9.3.2", 0) == 0 || version[0] == '<') << cut;
        }
    }
}

TEST_F(PeFixtures, DamagedHeadersAndOffsets)
{
    std::vector<uint8_t> base = fixture("drv64.sys");
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        if (at + 4 <= b.size())
            std::memcpy(b.data() + at, &v, 4);
    };
    // Offset 0x3C holds the file offset of the PE signature. The damage table counts from there:
    // +6 is the section count, +20 the optional header size, and +24+112 the 64-bit data
    // directories, whose third entry (+16, +20) locates the resource directory. The 0x1000 rows
    // assume that directory sits at file offset 0x1000.
    uint32_t pe = 0;
    std::memcpy(&pe, base.data() + 0x3C, 4);
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
    } damage[] = {
        {"new header far away", 0x3C, 0xFFFFFFF0},
        {"section count huge", pe + 6, 0xFFFF},
        {"optional header size huge", pe + 20, 0xFFFF},
        {"resource directory outside", pe + 24 + 112 + 16, 0x7FFFFFF0},
        {"resource size huge", pe + 24 + 112 + 20, 0xFFFFFFFF},
        {"resource entries huge", 0x1000 + 12, 0xFFFFFFFF},
        {"first entry points to itself", 0x1000 + 20, 0x80000000},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> image = base;
        put32(image, d.at, d.value);
        std::string version = query(image, "ProductVersion");
        EXPECT_TRUE(version == "9.3.2-00162" || version[0] == '<') << d.what << ": " << version;
    }
}

TEST(PeVersion, GarbageIsNoImage)
{
    std::mt19937 random(42);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes(static_cast<size_t>(random() % 4096));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        // Starting with "MZ" gets the bytes past the DOS signature, so the deeper header checks
        // see random data.
        if (bytes.size() > 2) {
            bytes[0] = 'M';
            bytes[1] = 'Z';
        }
        EXPECT_EQ(query(bytes, "ProductVersion")[0], '<');
    }
    EXPECT_EQ(query({}, "ProductVersion"), "<no resource>");
}

}  // namespace
