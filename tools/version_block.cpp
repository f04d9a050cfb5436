/*
 * Builds and reads the bytes of a version block. encodeVersionBlock assembles nested nodes from
 * the inside out; each node is a 6-byte header, a UTF-16LE key, padding to 32 bits, a value and
 * its children, and its length is patched in once the children are appended. The root holds the
 * 52-byte fixed part, then a StringFileInfo node with one string table and a VarFileInfo node with
 * one translation. fileVersionOf reads the file version back at the fixed part's known offset.
 * parseVersionNumbers and versionText convert between dotted text and the four numbers, and
 * launcherVersionInfo fills a VersionInfo for the launcher.
 */
#include "tools/version_block.h"

namespace pakimage {

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructureVersion = 0x00010000;
// The flags mask marks the six defined flag bits as valid; the flags word written after it is 0.
constexpr uint32_t kFixedFlagsMask = 0x3F;
constexpr uint32_t kFileOsWindows32 = 0x00040004;
constexpr uint32_t kFileTypeApplication = 1;
constexpr uint16_t kBinaryNode = 0;
constexpr uint16_t kTextNode = 1;
constexpr uint16_t kUnicodeCodePage = 1200;
// Where the fixed part starts: after the root's 6-byte header and its key
// "VS_VERSION_INFO" with terminator, aligned to 32 bits.
constexpr size_t kFixedPartOffset = 40;
// Thirteen 32-bit words: 13 × 4 = 52.
constexpr size_t kFixedPartSize = 52;
// A node's length is a 16-bit number.
constexpr size_t kLongestNode = 0xFFFF;

constexpr const wchar_t* kMakerName = L"Vantor Technologies, Inc.";
constexpr const wchar_t* kRightsNotice =
    L"Copyright (C) Vantor Technologies, Inc. All rights reserved.";
constexpr const wchar_t* kImageName = L"pakrun.bin";
constexpr const wchar_t* kDescriptionStart = L"Vantor Driver Package: ";
constexpr const wchar_t* kDefaultCaption = L"Vantor Driver Package";

void put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value & 0xffff));
    put16(out, static_cast<uint16_t>(value >> 16));
}

// Little-endian read in which the byte at at+3 is the most significant. The caller must ensure
// at+4 does not exceed the size.
uint32_t get32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

// UTF-16LE with its terminator.
std::string utf16(const std::wstring& text)
{
    std::string out;
    for (wchar_t ch : text) {
        const auto code = static_cast<uint32_t>(ch);
        // A character beyond 0xFFFF becomes a surrogate pair: U+1F600 leaves 0xF600, giving
        // 0xD800+0x3D = 0xD83D, then 0xDC00+0x200 = 0xDE00.
        if (code > 0xFFFF) {
            put16(out, static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
            put16(out, static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            put16(out, static_cast<uint16_t>(code));
        }
    }
    put16(out, 0);
    return out;
}

void align(std::string& out)
{
    // Pads from the start of out. A child is appended only at an aligned offset of its parent, so
    // every node's alignment also holds within the whole block.
    while (out.size() % 4 != 0) {
        out += '\0';
    }
}

// One node; its length leaves out the padding after its last byte.
std::string node(const std::wstring& key, uint16_t type, const std::string& value,
                 uint16_t valueLength, const std::vector<std::string>& children)
{
    std::string out;
    // Placeholder for the node's length, which is patched in below once the whole node is built.
    put16(out, 0);
    put16(out, valueLength);
    put16(out, type);
    out += utf16(key);
    align(out);
    out += value;
    for (const std::string& child : children) {
        // The padding before each child counts into this node's length; padding after the last
        // child is left to the parent.
        align(out);
        out += child;
    }
    // Written low byte first. Only the low 16 bits are stored, which is why encodeVersionBlock
    // checks the root's size.
    out[0] = static_cast<char>(out.size() & 0xff);
    out[1] = static_cast<char>(out.size() >> 8);
    return out;
}

uint32_t high(const VersionNumbers& numbers)
{
    return static_cast<uint32_t>(numbers[0]) << 16 | numbers[1];
}

uint32_t low(const VersionNumbers& numbers)
{
    return static_cast<uint32_t>(numbers[2]) << 16 | numbers[3];
}

std::string fixedPart(const VersionInfo& info)
{
    std::string out;
    // In VS_FIXEDFILEINFO order: signature, structure version, file version high and low, product
    // version high and low, flags mask, flags, OS, type, subtype, and the two date words.
    for (uint32_t value :
         {kFixedSignature, kFixedStructureVersion, high(info.fileVersion), low(info.fileVersion),
          high(info.productVersion), low(info.productVersion), kFixedFlagsMask, 0u,
          kFileOsWindows32, kFileTypeApplication, 0u, 0u, 0u}) {
        put32(out, value);
    }
    return out;
}

}  // namespace

std::optional<std::string> encodeVersionBlock(const VersionInfo& info)
{
    std::vector<std::string> strings;
    for (const auto& [key, value] : info.strings) {
        // A text's value length counts its characters with the terminator.
        const std::string text = utf16(value);
        // The value length is counted in 16-bit units: "b" with its terminator is 4 bytes, giving
        // 2.
        strings.push_back(node(key, kTextNode, text, static_cast<uint16_t>(text.size() / 2), {}));
    }
    // The table key is language 0x0409 (1033) and code page 0x04B0 (1200) in hex, matching the
    // translation written into VarFileInfo.
    const std::string table = node(L"040904B0", kTextNode, "", 0, strings);
    std::string translation;
    put16(translation, kVersionLanguage);
    put16(translation, kUnicodeCodePage);
    const std::string var = node(L"Translation", kBinaryNode, translation,
                                 static_cast<uint16_t>(translation.size()), {});
    std::string block = node(L"VS_VERSION_INFO", kBinaryNode, fixedPart(info), kFixedPartSize,
                             {node(L"StringFileInfo", kTextNode, "", 0, {table}),
                              node(L"VarFileInfo", kTextNode, "", 0, {var})});
    // Every node lies inside the root, so the root's length is the longest.
    if (block.size() > kLongestNode) {
        return std::nullopt;
    }
    return block;
}

std::optional<VersionNumbers> fileVersionOf(const std::string& block)
{
    // Needs at least 40 + 52 = 92 bytes and the signature at offset 40; the rest of the layout is
    // not checked.
    if (block.size() < kFixedPartOffset + kFixedPartSize ||
        get32(block, kFixedPartOffset) != kFixedSignature) {
        return std::nullopt;
    }
    // The file version words follow the signature and the structure version, at +8 and +12.
    const uint32_t high = get32(block, kFixedPartOffset + 8);
    const uint32_t low = get32(block, kFixedPartOffset + 12);
    return VersionNumbers{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high & 0xffff),
                          static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low & 0xffff)};
}

std::optional<VersionNumbers> parseVersionNumbers(const std::string& text)
{
    VersionNumbers numbers{};
    size_t count = 0;
    size_t at = 0;
    for (;;) {
        size_t digits = 0;
        uint32_t value = 0;
        // Reads at most six digits per number. For "0000001", six zeros are read, and then the
        // seventh character '1' is not a dot, so the text is rejected.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
            value = value * 10 + static_cast<uint32_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        // digits == 0 rejects empty text, "1..2", "1.2." and "A05"; count == 4 rejects a fifth
        // number, as in "1.2.3.4.5".
        if (digits == 0 || value > 0xFFFF || count == numbers.size()) {
            return std::nullopt;
        }
        numbers[count++] = static_cast<uint16_t>(value);
        // Numbers not given stay 0 from the initialization, so "7" gives 7.0.0.0.
        if (at == text.size()) {
            return numbers;
        }
        if (text[at] != '.') {
            return std::nullopt;
        }
        ++at;
    }
}

std::wstring versionText(const VersionNumbers& numbers)
{
    return std::to_wstring(numbers[0]) + L'.' + std::to_wstring(numbers[1]) + L'.' +
           std::to_wstring(numbers[2]) + L'.' + std::to_wstring(numbers[3]);
}

VersionInfo launcherVersionInfo(const VersionNumbers& launcherVersion,
                                const std::optional<std::wstring>& caption,
                                const std::wstring& releaseVersion)
{
    const std::wstring product = caption.value_or(kDefaultCaption);
    VersionInfo info;
    info.fileVersion = launcherVersion;
    std::string narrowRelease;
    for (wchar_t ch : releaseVersion) {
        // Non-ASCII characters become '?', which the parser rejects. That text, like any
        // unparsable text such as "3.1.2 beta", leaves the product version at 0.0.0.0.
        narrowRelease += static_cast<char>(ch < 0x80 ? ch : '?');
    }
    info.productVersion = parseVersionNumbers(narrowRelease).value_or(VersionNumbers{});
    // The strings are written in this order; ProductVersion is appended only when a release
    // version is given.
    info.strings = {
        {L"CompanyName", kMakerName},
        {L"FileDescription", kDescriptionStart + product},
        {L"FileVersion", versionText(launcherVersion)},
        {L"InternalName", kImageName},
        {L"LegalCopyright", kRightsNotice},
        {L"OriginalFilename", kImageName},
        {L"ProductName", product},
    };
    if (!releaseVersion.empty()) {
        info.strings.emplace_back(L"ProductVersion", releaseVersion);
    }
    return info;
}

}  // namespace pakimage
