// Icon files and icon resources. See image/icon.h.
#include "image/icon.h"

#include <algorithm>

#include "common/byte_order.h"

namespace cepack {

namespace {

constexpr size_t kFileEntrySize = 16;   // an image's entry in an icon file
constexpr size_t kGroupEntrySize = 14;  // the same in an icon group resource

// The image ids icon group 1 names, or false when the group's list runs
// past its end.
bool GroupImageIds(const std::vector<uint8_t>& g, std::vector<uint16_t>* ids) {
    if (g.size() < 6) return false;
    uint16_t count = ReadLe16(&g[4]);
    // Two images need 6 + 14 * 2 = 34 bytes; a longer group passes, and its extra bytes are
    // ignored.
    if (g.size() < 6 + kGroupEntrySize * count) return false;
    // The id is the last two bytes of an entry: for the second image it lies at 6 + 14 + 12 = 32.
    for (size_t i = 0; i < count; ++i) ids->push_back(ReadLe16(&g[6 + kGroupEntrySize * i + 12]));
    return true;
}

}  // namespace

// Images are appended as they pass their checks, so after an error the list may already hold the
// ones before the bad image; use it only when the result is empty.
std::string ParseIcon(const std::vector<uint8_t>& file, std::vector<IconImage>* images) {
    if (file.size() < 6) return "shorter than an icon file's header";
    if (ReadLe16(&file[0]) != 0 || ReadLe16(&file[2]) != 1)
        return "not an icon file (it does not start with an icon header; is it a bitmap or a PNG renamed?)";
    uint16_t count = ReadLe16(&file[4]);
    if (count == 0) return "an icon file with no images";
    // The header check above keeps the subtraction from wrapping. Three images need 48 bytes after
    // the header.
    if (uint64_t(count) * kFileEntrySize > file.size() - 6)
        return "its image list runs past the end of the file";
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = 6 + kFileEntrySize * i;
        uint32_t size = ReadLe32(&file[e + 8]), offset = ReadLe32(&file[e + 12]);
        std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        // The offset is tested before it is subtracted, so the room left cannot wrap: in a file of
        // 1000 bytes, an image at 900 with size 200 is refused because only 100 bytes remain. The
        // minimum of 8 lets the PNG signature be compared without reading past the data.
        if (size < 8 || offset > file.size() || size > file.size() - offset)
            return which + " lies outside the file";
        std::vector<uint8_t> data(file.begin() + offset, file.begin() + offset + size);
        static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        bool png = std::equal(kPng, kPng + 8, data.begin());
        // A bitmap inside an icon has no file header; it starts with its info header, whose first
        // field is that header's own length, 40.
        if (!png && (size < 40 || ReadLe32(&data[0]) != 40))
            return which + " is neither a PNG image nor a Windows bitmap";
        images->push_back(IconImage{file[e], file[e + 1], file[e + 2], file[e + 3], ReadLe16(&file[e + 4]),
                                    ReadLe16(&file[e + 6]), std::move(data)});
    }
    return "";
}

void ReplaceIcon(std::vector<Resource>* resources, const std::vector<IconImage>& images) {
    if (const Resource* group = FindResource(*resources, kRtGroupIcon, 1)) {
        const std::vector<uint8_t>& g = group->data;
        // The ids are copied out before anything is removed, because removing resources changes
        // the vector that `group` and `g` point into.
        std::vector<uint16_t> old;
        // Unlike GroupImageIds, this accepts a list that is cut short and takes the whole entries
        // it finds: a count of 3 in 34 bytes yields two ids.
        for (size_t at = 6; g.size() >= 6 && at + kGroupEntrySize <= g.size() && old.size() < ReadLe16(&g[4]);
             at += kGroupEntrySize)
            old.push_back(ReadLe16(&g[at + 12]));
        for (uint16_t id : old) RemoveResources(resources, kRtIcon, id);
    }
    RemoveResources(resources, kRtGroupIcon, 1);
    std::vector<uint8_t> group;
    AppendLe16(&group, 0);
    AppendLe16(&group, 1);
    AppendLe16(&group, uint16_t(images.size()));
    // Ids still taken by icons outside group 1 are skipped, so those are not disturbed: if 1 and 3
    // remain, three new images get 2, 4 and 5.
    uint16_t nextId = 1;
    for (const IconImage& image : images) {
        while (FindResource(*resources, kRtIcon, nextId)) ++nextId;
        Resource r;
        r.type.id = kRtIcon;
        r.name.id = nextId;
        r.language = kLangUsEnglish;
        r.data = image.data;
        resources->push_back(r);
        group.push_back(image.width);
        group.push_back(image.height);
        group.push_back(image.colours);
        group.push_back(0);
        AppendLe16(&group, image.planes);
        AppendLe16(&group, image.bitCount);
        AppendLe32(&group, uint32_t(image.data.size()));
        // The icon file has a four-byte offset here; the group has this two-byte id instead, which
        // is why its entries are 14 bytes and not 16.
        AppendLe16(&group, nextId);
        ++nextId;
    }
    Resource g;
    g.type.id = kRtGroupIcon;
    g.name.id = 1;
    g.language = kLangUsEnglish;
    g.data = group;
    resources->push_back(g);
}

IconGroupState IconGroupOf(const std::vector<Resource>& resources) {
    const Resource* group = FindResource(resources, kRtGroupIcon, 1);
    if (!group) return IconGroupState::Missing;
    std::vector<uint16_t> ids;
    // A group that lists no images counts as broken, not as missing.
    if (!GroupImageIds(group->data, &ids) || ids.empty()) return IconGroupState::Broken;
    for (uint16_t id : ids)
        if (!FindResource(resources, kRtIcon, id)) return IconGroupState::Broken;
    return IconGroupState::Whole;
}

bool IconGroupIsFile(const std::vector<Resource>& resources, const std::vector<uint8_t>& icon) {
    std::vector<IconImage> images;
    const Resource* group = FindResource(resources, kRtGroupIcon, 1);
    std::vector<uint16_t> ids;
    if (!group || !ParseIcon(icon, &images).empty() || !GroupImageIds(group->data, &ids) || ids.empty())
        return false;
    for (uint16_t id : ids) {
        const Resource* r = FindResource(resources, kRtIcon, id);
        bool known = false;
        // Only the image bytes are compared, not the sizes or colour counts in the group. An id
        // without a resource matches nothing, so the answer is false. Images of the file that the
        // group lacks do not matter.
        for (const IconImage& image : images) known = known || (r && r->data == image.data);
        if (!known) return false;
    }
    return true;
}

}  // namespace cepack
