// The setup program's icon: an icon file (Setup.ico) read into its images,
// and written into a program's resources as icon group 1 with its images.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/pe_resources.h"

namespace cepack {

struct IconImage {
    uint8_t width, height, colours, reserved;
    uint16_t planes, bitCount;
    std::vector<uint8_t> data;  // a PNG image or a Windows bitmap
};

// The images of an icon file. Returns "" or why `file` is not an icon the
// setup can carry.
std::string ParseIcon(const std::vector<uint8_t>& file, std::vector<IconImage>* images);

// Replaces icon group 1 and the images it names with `images`.
void ReplaceIcon(std::vector<Resource>* resources, const std::vector<IconImage>& images);

// What icon group 1 of `resources` is.
enum class IconGroupState { Missing, Broken, Whole };
IconGroupState IconGroupOf(const std::vector<Resource>& resources);

// True when every image of icon group 1 is one of the images of the icon
// file `icon`: the setup carries that icon and no other.
bool IconGroupIsFile(const std::vector<Resource>& resources, const std::vector<uint8_t>& icon);

}  // namespace cepack
