/*
 * Builds an uncompressed 24-bit bitmap file in memory. put16 and put32 append the file header's
 * and info header's fields as little-endian bytes, and the pixel rows follow.
 */
#include "dialog_test_support.h"

namespace pakbin::testing {

namespace {

void put16(std::string& bytes, uint32_t value)
{
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& bytes, uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

}  // namespace

std::string makeBitmap(int width, int height)
{
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16.
    const uint32_t rowSize = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowSize * static_cast<uint32_t>(height);
    std::string bytes = "BM";
    put32(bytes, 54 + pixelBytes);
    put32(bytes, 0);
    // The pixels start after the 14-byte file header and the 40-byte info header.
    put32(bytes, 54);
    put32(bytes, 40);  // BITMAPINFOHEADER
    put32(bytes, static_cast<uint32_t>(width));
    put32(bytes, static_cast<uint32_t>(height));
    put16(bytes, 1);
    put16(bytes, 24);
    put32(bytes, 0);
    put32(bytes, pixelBytes);
    put32(bytes, 2835);
    put32(bytes, 2835);
    put32(bytes, 0);
    put32(bytes, 0);
    // Every pixel gets the same three bytes, and each row is zero-filled up to rowSize.
    for (int row = 0; row < height; ++row) {
        std::string line;
        for (int column = 0; column < width; ++column) {
            line += "\x20\x60\xC0";
        }
        line.resize(rowSize, '\0');
        bytes += line;
    }
    return bytes;
}

}  // namespace pakbin::testing
