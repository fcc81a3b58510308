// The driver files in the system directory: real PE images whose version
// resources a reader made elsewhere understands, checked against files the
// GNU toolchain made.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/pe_reader.h"
#include "support/sim_fixture.h"
#include "zrsim/files.h"

using namespace simtest;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty stream and so empty Bytes, not an error; PeReader
// then sees no image.
Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class DriverFilesTest : public SimMachineTest {
protected:
    fs::path driver(const std::string& name) const
    {
        // Each test's state directory holds its own copy of the drivers under the simulated C:
        // drive.
        return fs::path(state_dir()) / "drives/C/Windows/System32/drivers" / name;
    }
    std::optional<VersionResource> version_of(const std::string& name) const
    {
        // An empty optional means PeReader found no version resource, so callers check it before
        // dereferencing.
        const Bytes bytes = read_file(driver(name));
        return PeReader(bytes).version();
    }
};

TEST_F(DriverFilesTest, PackageFilesCarryTheirVersions)
{
    const struct {
        const char* file;
        const char* version;
        const char* file_version;
    } cases[] = {
        {"zrraid.sys", "9.3.2-00162", "9.3.2.162"},
        {"zrbottom.sys", "9.3.2-00162", "9.3.2.162"},
        {"zrcfg.sys", "9.3.2-00160", "9.3.2.160"},
    };
    // Each package driver must carry exactly one translation, and its strings are looked up under
    // that block's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto v = version_of(c.file);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->fixed_signature, 0xFEEF04BDu);
        ASSERT_EQ(v->translations.size(), 1u);
        EXPECT_EQ(v->translations[0], (std::pair<uint16_t, uint16_t>{0x0409, 0x04B0}));
        // Keys are the translation block name, a backslash, then the value name.
        EXPECT_EQ(v->strings.at("040904b0\\ProductVersion"), c.version);
        // FileVersion is ProductVersion with the dash turned into a dot and the leading zeros
        // dropped: 9.3.2-00162 gives 9.3.2.162.
        EXPECT_EQ(v->strings.at("040904b0\\FileVersion"), c.file_version);
        EXPECT_EQ(v->strings.at("040904b0\\CompanyName"), "Qor Storage");
        EXPECT_EQ(v->strings.at("040904b0\\ProductName"), "Qor RAID");
        EXPECT_EQ(v->strings.at("040904b0\\OriginalFilename"), c.file);
        EXPECT_EQ(v->strings.at("040904b0\\InternalName"), c.file);
        // FileDescription and LegalCopyright must be present, but their text is not compared.
        EXPECT_EQ(v->strings.count("040904b0\\FileDescription"), 1u);
        EXPECT_EQ(v->strings.count("040904b0\\LegalCopyright"), 1u);
    }
}

TEST_F(DriverFilesTest, TheReaderAgreesWithToolchainMadeFiles)
{
    const fs::path dir = fs::path(ZR_FIXTURES_DIR) / "pe";
    ASSERT_TRUE(fs::exists(dir)) << "fixtures not found at " << dir;
    const struct {
        const char* file;
        const char* key;
        const char* value;
    } cases[] = {
        {"drv64.sys", "040904b0\\ProductVersion", "9.3.2-00162"},
        {"drv32.sys", "040904e4\\ProductVersion", "9.3.2-00170"},
        {"spaced.sys", "040904b0\\Product Version", "9.1.0-00042"},
        {"german.sys", "040704b0\\ProductVersion", "8.7.1-00001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = read_file(dir / c.file);
        const auto v = PeReader(bytes).version();
        ASSERT_TRUE(v);
        EXPECT_EQ(v->strings.at(c.key), c.value);
        // substr(0, 9) keeps the eight-digit block name and its backslash, for example
        // "040904e4\", so CompanyName is looked up in the same block as the case's key.
        EXPECT_EQ(v->strings.at(std::string(c.key).substr(0, 9) + "CompanyName"), "Qor Storage");
    }
}

TEST_F(DriverFilesTest, VersionsCanBeChangedAndFilesRemoved)
{
    zrsim::driver_file_set_version("zrraid.sys", "9.3.3-00001");
    EXPECT_EQ(version_of("zrraid.sys")->strings.at("040904b0\\ProductVersion"), "9.3.3-00001");
    EXPECT_EQ(version_of("zrraid.sys")->strings.at("040904b0\\FileVersion"), "9.3.3.1");
    zrsim::driver_file_set_version("zrextra.sys", "1.0.0-00007");
    EXPECT_TRUE(fs::exists(driver("zrextra.sys")));
    zrsim::driver_file_remove("zrcfg.sys");
    EXPECT_FALSE(fs::exists(driver("zrcfg.sys")));
    // Removing a file that is already gone throws, and names that are empty, "..", or carry either
    // slash are refused before anything is written.
    EXPECT_THROW(zrsim::driver_file_remove("zrcfg.sys"), zrsim::Error);
    for (const char* bad : {"..", "a/b.sys", "x\\y.sys", ""}) {
        EXPECT_THROW(zrsim::driver_file_set_version(bad, "1.0"), zrsim::Error) << bad;
    }

    // The machine remembers the package, so a reset of the same preset
    // writes it afresh.
    const auto files = zrsim::load_machine().driver_files;
    // The count stays at three although one file was added and another removed since the preset
    // was written.
    EXPECT_EQ(files.size(), 3u);
    use_preset("default");
    // The reset brings back the removed file, leaves out the added one and restores the original
    // version.
    EXPECT_TRUE(fs::exists(driver("zrcfg.sys")));
    EXPECT_FALSE(fs::exists(driver("zrextra.sys")));
    EXPECT_EQ(version_of("zrraid.sys")->strings.at("040904b0\\ProductVersion"), "9.3.2-00162");
}

TEST(DriverImage, IsAPe32PlusImageWithAValidChecksum)
{
    const Bytes image = zrsim::driver_image({"zrraid.sys", "9.3.2-00162"});
    // Offset 0x3C of the DOS header holds the offset of the PE signature; the machine field
    // follows the 4-byte signature and the optional header's magic follows the 20-byte file
    // header.
    const size_t pe = u32(image, 0x3C);
    EXPECT_EQ(u16(image, pe + 4), 0x8664) << "x86-64";
    EXPECT_EQ(u16(image, pe + 24), 0x20B) << "PE32+";
    // Whole 512-byte units also keep the size even, so the 16-bit loop below never reads past the
    // end.
    EXPECT_EQ(image.size() % 0x200, 0u);
    // The checksum: a folded 16-bit sum of the file without its own field, plus the file length.
    const size_t field = pe + 24 + 64;
    uint64_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        // Skipping both halves of the 32-bit field leaves the stored checksum out of its own sum.
        if (i == field || i == field + 2)
            continue;
        sum += u16(image, i);
        // Folding after each add keeps the sum within 16 bits plus a carry: 0xFFFF plus 0x0002 is
        // 0x10001, which folds to 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The expected value is the folded sum plus the file length in bytes.
    EXPECT_EQ(u32(image, field), sum + image.size());
}

}  // namespace
