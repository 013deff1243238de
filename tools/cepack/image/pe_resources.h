// The resource section of a Windows program (PE image), read into a flat list
// and written back from one. cepack uses it to brand the setup program: the
// publisher's texts, icon and version information are resources, replaced
// without a compiler.
//
// Writing rebuilds the resource section in place. Only the one section that
// may follow it in a MinGW build, the base relocations (.reloc), is moved
// behind it; an image with any other section after its resources, with a
// signature, or whose headers or earlier sections reach into the resources in
// the file, is refused. Every byte outside the resource section, the moved
// relocations and the header fields that describe them stays as it was, and
// the same list always gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cepack {

// A resource type or name: a number, or a name when `name` is not empty.
struct ResourceKey {
    uint16_t id = 0;
    std::u16string name;
};

constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtRcData = 10;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kLangUsEnglish = 1033;

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;  // the data entry's code page field, kept as found
    std::vector<uint8_t> data;
};

// Reads every resource of `image`. Returns "" on success (an image without a
// resource section gives an empty list), otherwise what is wrong.
std::string ReadPeResources(const std::vector<uint8_t>& image, std::vector<Resource>* resources);

// Replaces the resource section of `image` with one holding `resources`,
// sorted as Windows expects (names before numbers, then by number; languages
// in order), and brings the header up to date (sizes, data directories, the
// checksum). Returns "" on success, otherwise why the image cannot be
// rewritten; `image` is then unchanged.
std::string WritePeResources(std::vector<uint8_t>* image, const std::vector<Resource>& resources);

// The resource of that type and numeric name, any language (the first in
// order), or null.
const Resource* FindResource(const std::vector<Resource>& resources, uint16_t type, uint16_t name);

// Drops every resource of that type and numeric name, whatever its language.
void RemoveResources(std::vector<Resource>* resources, uint16_t type, uint16_t name);

// The bytes of RCDATA resource `id` as text ("" and *present false without it).
std::string ResourceText(const std::vector<Resource>& resources, uint16_t id, bool* present);
// Replaces RCDATA resource `id` with `text`, in US English.
void SetResourceText(std::vector<Resource>* resources, uint16_t id, const std::string& text);

}  // namespace cepack
