// The image directory record of every program that links the platform
// layer. It lives in a section of its own so that a tool can find it in the
// file by name and patch it in place, without relinking.
#include "platform/image_file.h"

extern "C" {

// The magic is spelled out here instead of copied from kImageDirectoryMagic:
// an array initialiser cannot take another array, and the test for the
// record compares the two.
extern const unsigned char pak_image_directory[platform::kImageDirectorySize];

__attribute__((section(".pakdir"), used, aligned(8)))
const unsigned char pak_image_directory[platform::kImageDirectorySize] = {
    'P', 'A', 'K', 'I', 'M', 'A', 'G', 'E', 'D', 'I', 'R', '0', '0', '0', '1', '\0',
};

}  // extern "C"
