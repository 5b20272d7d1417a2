// The Windows deliverables as a Windows machine sees them: pellwick.4DX is a
// 64-bit DLL whose only export is FourDPackex, and neither it nor the command
// line needs a DLL that Windows does not ship (the C++ runtime and libcrypto
// are linked in). Read from the files themselves, so it runs wherever the
// Windows build's files exist and is skipped elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Just enough of the PE format to list exports and imports.
class PeFile {
public:
    // Follows the file from the "MZ" header through the offset stored at 0x3C to the "PE"
    // signature, the file header, the optional header and the section table. Any early return
    // leaves valid_ false, so callers have to ask valid() before they trust the other answers.
    explicit PeFile(const fs::path& path) {
        std::error_code error;
        // The overload with an error code does not throw, so a missing file simply yields an
        // object that is not valid.
        auto size = fs::file_size(path, error);
        if (error) return;
        bytes_.resize(size);
        std::ifstream(path, std::ios::binary).read(bytes_.data(), static_cast<std::streamsize>(size));
        // 0x40 bytes are the least that hold the four-byte offset at 0x3C.
        if (bytes_.size() < 0x40 || u16(0) != 0x5A4D) return;  // "MZ"
        uint32_t pe = u32(0x3C);
        if (u32(pe) != 0x00004550) return;  // "PE\0\0"
        machine_ = u16(pe + 4);
        uint16_t sections = u16(pe + 6);
        uint16_t optionalSize = u16(pe + 20);
        characteristics_ = u16(pe + 22);
        // The signature takes 4 bytes and the file header 20, which puts the optional header at pe
        // + 24.
        optional_ = pe + 24;
        magic_ = u16(optional_);
        // The section table starts where the optional header ends, and that header's length
        // varies, so it is taken from the file. Each entry has 40 bytes.
        for (uint32_t s = 0, at = optional_ + optionalSize; s < sections; ++s, at += 40)
            sections_.push_back({u32(at + 12), std::max(u32(at + 8), u32(at + 16)), u32(at + 20)});
        valid_ = true;
    }

    bool valid() const { return valid_; }
    bool isPe32Plus() const { return magic_ == 0x20B; }
    bool isAmd64() const { return machine_ == 0x8664; }
    bool isDll() const { return characteristics_ & 0x2000; }

    std::vector<std::string> exportNames() const {
        std::vector<std::string> names;
        auto dir = directory(0);
        if (!dir) return names;
        // The count of names is at +24 and the address of the name table at +32. An address
        // outside the sections gives table 0, which ends the loop at once. Functions exported by
        // ordinal alone have no entry here.
        uint32_t count = u32(*dir + 24), table = offset(u32(*dir + 32)).value_or(0);
        for (uint32_t i = 0; table && i < count; ++i)
            if (auto name = offset(u32(table + 4 * i))) names.push_back(cString(*name));
        return names;
    }

    // Imported DLL names, delay-loaded ones included.
    std::vector<std::string> importedDlls() const {
        std::vector<std::string> names;
        // Import descriptors have 20 bytes each and end with one whose name address is 0. As u32
        // gives 0 past the end of the file, a cut-off table ends the loop too.
        if (auto dir = directory(1))
            for (uint32_t at = *dir; u32(at + 12) != 0; at += 20)
                if (auto name = offset(u32(at + 12))) names.push_back(cString(*name));
        // Directory 13 lists the delay-loaded DLLs, in 32-byte descriptors with the name address
        // at +4.
        if (auto dir = directory(13))
            for (uint32_t at = *dir; u32(at + 4) != 0; at += 32)
                if (auto name = offset(u32(at + 4))) names.push_back(cString(*name));
        return names;
    }

private:
    struct Section {
        // size is the larger of the section's size in memory and in the file.
        uint32_t rva, size, raw;
    };

    uint16_t u16(size_t at) const {
        if (at + 2 > bytes_.size()) return 0;
        // The low byte comes first: 4D 5A reads as 0x5A4D.
        return static_cast<uint16_t>(byte(at) | byte(at + 1) << 8);
    }
    uint32_t u32(size_t at) const {
        if (at + 4 > bytes_.size()) return 0;
        // The upper half is widened before the shift, since as a signed int a value from 0x8000 up
        // would not fit after it.
        return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16;
    }
    uint8_t byte(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }

    // Turns an address in the loaded image into a position in the file. With a section at 0x1000
    // stored at 0x400, address 0x1010 becomes 0x410; an address in no section gives no value.
    std::optional<uint32_t> offset(uint32_t rva) const {
        for (const Section& s : sections_)
            if (rva >= s.rva && rva < s.rva + s.size) return rva - s.rva + s.raw;
        return std::nullopt;
    }
    // File offset of data directory `index`, when present.
    std::optional<uint32_t> directory(uint32_t index) const {
        // The directory count at +108 and the 8-byte entries from +112 hold for PE32+ only, so
        // other files report no directories and their lists come out empty.
        if (!isPe32Plus() || index >= u32(optional_ + 108)) return std::nullopt;
        uint32_t rva = u32(optional_ + 112 + 8 * index);
        if (rva == 0) return std::nullopt;
        return offset(rva);
    }
    std::string cString(uint32_t at) const {
        std::string s;
        while (at < bytes_.size() && bytes_[at] != '\0') s += bytes_[at++];
        return s;
    }

    std::vector<char> bytes_;
    std::vector<Section> sections_;
    bool valid_ = false;
    uint16_t machine_ = 0, characteristics_ = 0, magic_ = 0;
    uint32_t optional_ = 0;
};

std::string lower(std::string s) {
    // tolower needs a value in the range of unsigned char, so a negative char must not reach it.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// DLLs that every Windows x64 installation carries.
bool isWindowsSystemDll(const std::string& name) {
    static const char* const system[] = {"kernel32.dll", "msvcrt.dll",   "ucrtbase.dll", "advapi32.dll",
                                         "user32.dll",   "ws2_32.dll",   "crypt32.dll",  "bcrypt.dll",
                                         "ntdll.dll",    "gdi32.dll",    "ole32.dll",    "oleaut32.dll",
                                         "shell32.dll",  "secur32.dll",  "rpcrt4.dll",   "windowscodecs.dll"};
    // The table is in lower case, while import names come in any case, such as KERNEL32.dll.
    std::string n = lower(name);
    if (n.rfind("api-ms-win-", 0) == 0) return true;  // the universal C runtime's API sets
    return std::find(std::begin(system), std::end(system), n) != std::end(system);
}

fs::path pluginDll() { return fs::path(PELLWICK_BUNDLE) / "Contents" / "Windows64" / "pellwick.4DX"; }

TEST(WindowsPlugin, IsA64BitDllExportingFourDPackexAlone) {
    if (!fs::exists(pluginDll())) GTEST_SKIP() << "no Windows build here: " << pluginDll();
    PeFile dll(pluginDll());
    // Once the file exists, an unreadable format is a failure and no longer a reason to skip.
    ASSERT_TRUE(dll.valid()) << pluginDll();
    EXPECT_TRUE(dll.isPe32Plus());
    EXPECT_TRUE(dll.isAmd64());
    EXPECT_TRUE(dll.isDll());
    // Comparing whole lists makes an additional export fail as well as a missing one.
    EXPECT_EQ(dll.exportNames(), std::vector<std::string>{"FourDPackex"});
}

class WindowsDeliverable : public testing::TestWithParam<const char*> {};

TEST_P(WindowsDeliverable, ImportsOnlyWindowsSystemDlls) {
    fs::path path = std::string(GetParam()) == "plugin" ? pluginDll() : fs::path(PELLWICK_CLI);
    PeFile file(path);
    // The command line may be another platform's executable, which is not valid here, so this
    // skips where the plugin test above fails.
    if (!file.valid()) GTEST_SKIP() << "not a Windows file (or none): " << path;
    std::vector<std::string> dlls = file.importedDlls();
    // Without this check an empty list would pass, because the loop below would have nothing to
    // test.
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) EXPECT_TRUE(isWindowsSystemDll(dll)) << path << " imports " << dll;
}

INSTANTIATE_TEST_SUITE_P(PluginAndCommandLine, WindowsDeliverable, testing::Values("plugin", "cli"));

}  // namespace
