// Finds the image directory record in an ELF64 file. Every number read from
// the file is checked against the bytes that exist before it is used: the
// file may be a damaged download, a truncated copy or not ELF at all.
#include "platform/image_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/last_error.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// fieldsAt copies raw file bytes into ELF structs, so multi-byte fields read correctly only on a
// little-endian host. Only little-endian (ELFDATA2LSB) files are accepted below.
static_assert(std::endian::native == std::endian::little,
              "ELF fields are read in the host's byte order");

// Compared exactly with each section's name, which is read up to its terminator.
constexpr std::string_view kDirectorySectionName = ".pakdir";

// Where the bytes of a file come from: a buffer the caller holds, or the
// file itself, read piece by piece so that a package of many megabytes is
// never read whole.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Exactly `length` bytes at `offset`, or false.
    virtual bool read(uint64_t offset, uint64_t length, std::string& out) const = 0;
};

class BufferSource final : public ByteSource {
public:
    explicit BufferSource(const std::string& bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, uint64_t length, std::string& out) const override
    {
        // Written as two comparisons so that offset + length is never computed and cannot wrap.
        // For example, with size 100, offset 90 and length 20, 20 > 10 and the read is refused.
        if (offset > bytes_.size() || length > bytes_.size() - offset) {
            return false;
        }
        out.assign(bytes_, static_cast<size_t>(offset), static_cast<size_t>(length));
        return true;
    }

private:
    // A reference only: the caller's string must outlive the source. In readImageLayout it is a
    // parameter that lives for the whole parse.
    const std::string& bytes_;
};

class FileSource final : public ByteSource {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, uint64_t length, std::string& out) const override
    {
        if (offset > size_ || length > size_ - offset) {
            return false;
        }
        // pread may return fewer bytes than asked for, so the loop resumes where it stopped. EINTR
        // is retried. A return of 0, meaning the file ended before the size given, or any other
        // error fails the read.
        out.resize(static_cast<size_t>(length));
        uint64_t done = 0;
        while (done < length) {
            const ssize_t got = pread(fd_, out.data() + done, static_cast<size_t>(length - done),
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            done += static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

// The end of a region of `count` items of `itemSize` bytes at `offset`,
// or false when it overflows or leaves the file.
bool regionEnd(uint64_t offset, uint64_t count, uint64_t itemSize, uint64_t fileSize, uint64_t& end)
{
    // The product is checked before it is formed. An itemSize of 0 gives a length of 0, which
    // always fits.
    if (itemSize != 0 && count > UINT64_MAX / itemSize) {
        return false;
    }
    const uint64_t length = count * itemSize;
    if (offset > fileSize || length > fileSize - offset) {
        return false;
    }
    // For example, offset 64, count 10, itemSize 64 and fileSize 1000 give a length of 640 and an
    // end of 704.
    end = offset + length;
    return true;
}

template <typename T>
T fieldsAt(const std::string& bytes, size_t at)
{
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::optional<ImageLayout> parseLayout(const ByteSource& source)
{
    const uint64_t fileSize = source.size();
    std::string bytes;
    if (!source.read(0, sizeof(Elf64_Ehdr), bytes)) {
        return std::nullopt;
    }
    const auto header = fieldsAt<Elf64_Ehdr>(bytes, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return std::nullopt;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    // Extended section numbering (more than 0xff00 sections) is not used by
    // anything we link.
    if (header.e_shnum == 0 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return std::nullopt;
    }
    if (header.e_shstrndx == SHN_UNDEF || header.e_shstrndx >= header.e_shnum) {
        return std::nullopt;
    }

    // Grows to the furthest byte reached by the ELF header, the section table, the program header
    // table and any section's contents in the file.
    uint64_t executableSize = sizeof(Elf64_Ehdr);
    uint64_t end = 0;
    if (!regionEnd(header.e_shoff, header.e_shnum, sizeof(Elf64_Shdr), fileSize, end)) {
        return std::nullopt;
    }
    executableSize = std::max(executableSize, end);
    if (header.e_phnum != 0) {
        if (header.e_phentsize != sizeof(Elf64_Phdr)) {
            return std::nullopt;
        }
        if (!regionEnd(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr), fileSize, end)) {
            return std::nullopt;
        }
        executableSize = std::max(executableSize, end);
    }

    std::string sectionTable;
    // e_shnum is widened before the multiply. The region was already checked to lie within the
    // file above.
    if (!source.read(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), sectionTable)) {
        return std::nullopt;
    }
    auto section = [&](size_t index) {
        // Only called with an index below e_shnum, so the entry lies within sectionTable.
        return fieldsAt<Elf64_Shdr>(sectionTable, index * sizeof(Elf64_Shdr));
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr entry = section(i);
        // SHT_NOBITS and SHT_NULL sections take no bytes in the file. Any other section must lie
        // wholly within the file, or the whole file is rejected.
        if (entry.sh_type == SHT_NOBITS || entry.sh_type == SHT_NULL) {
            continue;
        }
        if (!regionEnd(entry.sh_offset, entry.sh_size, 1, fileSize, end)) {
            return std::nullopt;
        }
        executableSize = std::max(executableSize, end);
    }

    // e_shstrndx was checked above to be a real entry below e_shnum.
    const Elf64_Shdr namesSection = section(header.e_shstrndx);
    if (namesSection.sh_type != SHT_STRTAB) {
        return std::nullopt;
    }
    std::string names;
    if (!source.read(namesSection.sh_offset, namesSection.sh_size, names)) {
        return std::nullopt;
    }

    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr entry = section(i);
        // A name offset outside the names table skips the section instead of rejecting the file.
        if (entry.sh_name >= names.size()) {
            continue;
        }
        const char* name = names.data() + entry.sh_name;
        // strnlen stops at the end of the table, so a last name without a terminator is never read
        // past.
        const size_t nameLength = strnlen(name, names.size() - entry.sh_name);
        if (std::string_view(name, nameLength) != kDirectorySectionName) {
            continue;
        }
        // The first section with this name decides the result. One that has no bytes in the file,
        // or is smaller than the record, rejects the file.
        if (entry.sh_type == SHT_NOBITS || entry.sh_size < kImageDirectorySize) {
            return std::nullopt;
        }
        std::string record;
        if (!source.read(entry.sh_offset, kImageDirectorySize, record)) {
            return std::nullopt;
        }
        std::optional<ImageDirectory> directory = decodeImageDirectory(record);
        if (!directory) {
            return std::nullopt;
        }
        ImageLayout layout;
        layout.executableSize = executableSize;
        // The file offset of the record's first byte, where it can be patched in place.
        layout.directoryOffset = entry.sh_offset;
        layout.directory = *directory;
        return layout;
    }
    // No section carries the directory's name.
    return std::nullopt;
}

}  // namespace

std::optional<ImageLayout> readImageLayout(const std::string& fileBytesPrefix)
{
    // The buffer may be only a prefix of the file. Any region that reaches past its end fails the
    // parse instead of being read.
    return parseLayout(BufferSource(fileBytesPrefix));
}

std::optional<ImageLayout> readImageLayoutOfFile(const std::wstring& path)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs spawned while it is open.
    const int fd = open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a failed open sets lastError. A file that is not regular, or fails to parse,
        // returns nothing without setting it.
        setLastError(static_cast<uint32_t>(errno));
        return std::nullopt;
    }
    std::optional<ImageLayout> layout;
    struct stat status {};
    // Only regular files are parsed. st_size bounds every read that FileSource makes.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        layout = parseLayout(FileSource(fd, static_cast<uint64_t>(status.st_size)));
    }
    close(fd);
    return layout;
}

}  // namespace platform
