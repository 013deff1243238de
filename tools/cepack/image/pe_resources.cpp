// Reading and rewriting the resource section of a PE image; see
// image/pe_resources.h. Every offset and count read from the image is checked
// against the image's size before it is used.
#include "image/pe_resources.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/pe_header.h"
#include "image/pe_checksum.h"

namespace cepack {

namespace {

using Bytes = std::vector<uint8_t>;

bool Fits(const Bytes& b, uint64_t at, uint64_t length) { return at <= b.size() && length <= b.size() - at; }
uint32_t AlignUp(uint32_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

constexpr uint32_t kMaxResources = 4096;
constexpr uint32_t kMaxEntriesVisited = 65536;

// Where the header fields the rewriting touches lie.
struct PeLayout {
    size_t optional = 0;     // start of the optional header
    size_t directories = 0;  // start of the data directories
    uint32_t directoryCount = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0;
    size_t sectionTable = 0;  // start of the section headers
    std::vector<PeSection> sections;
};

size_t SectionHeaderAt(const PeLayout& layout, size_t index) {
    return layout.sectionTable + pe::kSectionHeaderSize * index;
}

std::string ReadLayout(const Bytes& image, PeLayout* layout) {
    uint32_t signatureAt = 0;
    if (!Fits(image, 0, pe::kDosHeaderSize) || !PeReadDosHeader(image.data(), &signatureAt))
        return "not a Windows program (no MZ header)";
    PeFileHeader header;
    if (!Fits(image, signatureAt, pe::kOptionalHeaderAt) || !PeReadFileHeader(&image[signatureAt], &header))
        return "not a Windows program (no PE header)";
    const uint16_t optionalSize = header.optionalHeaderSize;
    layout->optional = signatureAt + pe::kOptionalHeaderAt;
    if (!Fits(image, layout->optional, optionalSize) || optionalSize < 96)
        return "its PE header is cut short";
    PeOptionalLayout kind;
    if (!PeReadOptionalKind(&image[layout->optional], &kind)) return "its PE header is of an unknown kind";
    const size_t countAt = layout->optional + kind.directoryCountAt;
    if (countAt + 4 > layout->optional + optionalSize) return "its PE header is cut short";
    layout->directories = layout->optional + kind.directoriesAt;
    layout->directoryCount = std::min<uint32_t>(
        ReadLe32(&image[countAt]),
        uint32_t((layout->optional + optionalSize - layout->directories) / pe::kDirectoryEntrySize));
    layout->sectionAlignment = ReadLe32(&image[layout->optional + pe::kSectionAlignmentAt]);
    layout->fileAlignment = ReadLe32(&image[layout->optional + pe::kFileAlignmentAt]);
    if (layout->fileAlignment == 0 || layout->sectionAlignment == 0)
        return "its PE header states no alignment";
    layout->sectionTable = layout->optional + optionalSize;
    if (!Fits(image, layout->sectionTable, uint64_t(header.sectionCount) * pe::kSectionHeaderSize))
        return "its section table is cut short";
    for (uint16_t i = 0; i < header.sectionCount; ++i)
        layout->sections.push_back(PeReadSection(&image[SectionHeaderAt(*layout, i)]));
    return "";
}

bool Directory(const Bytes& image, const PeLayout& layout, uint32_t index, uint32_t* rva, uint32_t* size) {
    if (index >= layout.directoryCount) return false;
    const PeDirectory d = PeReadDirectory(&image[layout.directories + pe::kDirectoryEntrySize * index]);
    *rva = d.address;
    *size = d.size;
    return *rva != 0 || *size != 0;
}

// The file offset of `length` bytes at `rva`, when they lie in one section's
// file data.
bool RvaToOffset(const Bytes& image, const PeLayout& layout, uint32_t rva, uint32_t length, size_t* offset) {
    for (const PeSection& s : layout.sections) {
        uint32_t span = s.rawSize;  // what the file holds of the section
        if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
        uint32_t into = rva - s.virtualAddress;
        if (length > span - into) return false;
        if (!Fits(image, uint64_t(s.rawOffset) + into, length)) return false;
        *offset = size_t(s.rawOffset) + into;
        return true;
    }
    return false;
}

struct Reader {
    const Bytes& image;
    const PeLayout& layout;
    size_t base;     // file offset of the resource section's start
    uint32_t limit;  // its size in bytes
    std::vector<Resource>* out;
    // Directories may point at the same subdirectory or data many times
    // over; these bound the work and the copies a crafted tree can cause.
    uint32_t entriesVisited;
    uint64_t bytesCopied;
};

bool ReadKey(Reader* r, uint32_t field, ResourceKey* key) {
    key->id = 0;
    key->name.clear();
    if (!(field & 0x80000000u)) {
        if (field > 0xFFFF) return false;
        key->id = uint16_t(field);
        return true;
    }
    uint32_t at = field & 0x7FFFFFFFu;
    if (at > r->limit || r->limit - at < 2) return false;
    uint16_t length = ReadLe16(&r->image[r->base + at]);
    if (uint64_t(length) * 2 > r->limit - at - 2) return false;
    for (uint16_t i = 0; i < length; ++i)
        key->name.push_back(char16_t(ReadLe16(&r->image[r->base + at + 2 + 2u * i])));
    if (key->name.empty()) return false;
    return true;
}

// One directory of the tree at `at` (relative to the section), `level` 0 for
// types, 1 for names, 2 for languages.
bool ReadDirectory(Reader* r, uint32_t at, int level, Resource* partial) {
    if (at > r->limit || r->limit - at < 16) return false;
    size_t d = r->base + at;
    uint32_t count = uint32_t(ReadLe16(&r->image[d + 12])) + ReadLe16(&r->image[d + 14]);
    if (uint64_t(count) * 8 > r->limit - at - 16) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (++r->entriesVisited > kMaxEntriesVisited) return false;
        uint32_t nameField = ReadLe32(&r->image[d + 16 + 8 * i]);
        uint32_t dataField = ReadLe32(&r->image[d + 16 + 8 * i + 4]);
        bool isDirectory = (dataField & 0x80000000u) != 0;
        if (isDirectory != (level < 2)) return false;
        if (level == 0 && !ReadKey(r, nameField, &partial->type)) return false;
        if (level == 1 && !ReadKey(r, nameField, &partial->name)) return false;
        if (level == 2) {
            if (nameField > 0xFFFF) return false;
            partial->language = uint16_t(nameField);
        }
        if (isDirectory) {
            // Offsets point forward in every image a linker writes; refusing
            // the others rules out loops.
            uint32_t next = dataField & 0x7FFFFFFFu;
            if (next <= at) return false;
            if (!ReadDirectory(r, next, level + 1, partial)) return false;
            continue;
        }
        if (dataField > r->limit || r->limit - dataField < 16) return false;
        size_t e = r->base + dataField;
        uint32_t rva = ReadLe32(&r->image[e]), size = ReadLe32(&r->image[e + 4]);
        size_t offset = 0;
        if (size != 0 && !RvaToOffset(r->image, r->layout, rva, size, &offset)) return false;
        if (r->out->size() >= kMaxResources) return false;
        r->bytesCopied += size;
        if (r->bytesCopied > r->image.size()) return false;  // data shared between entries
        Resource res = *partial;
        res.codePage = ReadLe32(&r->image[e + 8]);
        res.data.assign(r->image.begin() + offset, r->image.begin() + offset + size);
        r->out->push_back(std::move(res));
    }
    return true;
}

// Names before numbers, names in code-unit order (as Windows compares them,
// upper case: these programs name nothing in lower case), numbers ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
    bool an = !a.name.empty(), bn = !b.name.empty();
    if (an != bn) return an;
    if (an) return a.name < b.name;
    return a.id < b.id;
}
bool KeyEqual(const ResourceKey& a, const ResourceKey& b) { return a.name == b.name && a.id == b.id; }

// The bytes of a resource section at `rva` holding `list` (already sorted).
Bytes SerializeSection(const std::vector<Resource>& list, uint32_t rva) {
    // Groups: types, names within types, languages within names.
    struct NameGroup {
        size_t first, count;
    };
    struct TypeGroup {
        size_t first;
        std::vector<NameGroup> names;
    };
    std::vector<TypeGroup> types;
    for (size_t i = 0; i < list.size(); ++i) {
        if (types.empty() || !KeyEqual(list[types.back().first].type, list[i].type)) types.push_back({i, {}});
        std::vector<NameGroup>& names = types.back().names;
        if (names.empty() || !KeyEqual(list[names.back().first].name, list[i].name)) names.push_back({i, 0});
        names.back().count += 1;
    }
    // Sizes of each part, in the order they are laid out: the root, the type
    // directories, the name directories, the data entries, the names, the data.
    uint32_t at = 16 + 8 * uint32_t(types.size());
    std::vector<uint32_t> typeDirAt, nameDirAt;
    for (const TypeGroup& t : types) {
        typeDirAt.push_back(at);
        at += 16 + 8 * uint32_t(t.names.size());
    }
    for (const TypeGroup& t : types)
        for (const NameGroup& n : t.names) {
            nameDirAt.push_back(at);
            at += 16 + 8 * uint32_t(n.count);
        }
    const uint32_t entriesAt = at;
    at += 16 * uint32_t(list.size());
    // Each distinct name once, in order of first use.
    std::vector<std::u16string> strings;
    std::vector<uint32_t> stringAt;
    auto stringOffset = [&](const std::u16string& s) -> uint32_t {
        for (size_t i = 0; i < strings.size(); ++i)
            if (strings[i] == s) return stringAt[i];
        return 0;
    };
    for (const Resource& r : list)
        for (const ResourceKey* k : {&r.type, &r.name})
            if (!k->name.empty() && std::find(strings.begin(), strings.end(), k->name) == strings.end()) {
                strings.push_back(k->name);
                stringAt.push_back(at);
                at += 2 + 2 * uint32_t(k->name.size());
            }
    std::vector<uint32_t> dataAt;
    for (const Resource& r : list) {
        at = AlignUp(at, 8);
        dataAt.push_back(at);
        at += uint32_t(r.data.size());
    }

    Bytes out;
    out.reserve(at);
    auto directory = [&](uint16_t named, uint16_t numbered) {
        AppendLe32(&out, 0);  // characteristics
        AppendLe32(&out, 0);  // time stamp: none, so that the output is reproducible
        AppendLe32(&out, 0);  // version
        AppendLe16(&out, named);
        AppendLe16(&out, numbered);
    };
    auto keyField = [&](const ResourceKey& k) {
        return k.name.empty() ? uint32_t(k.id) : 0x80000000u | stringOffset(k.name);
    };
    auto countNamed = [](auto begin, auto end, auto key) {
        uint16_t n = 0;
        for (auto it = begin; it != end; ++it) n += !key(*it).name.empty();
        return n;
    };
    {
        uint16_t named =
            countNamed(types.begin(), types.end(),
                       [&](const TypeGroup& t) -> const ResourceKey& { return list[t.first].type; });
        directory(named, uint16_t(types.size() - named));
        for (size_t t = 0; t < types.size(); ++t) {
            AppendLe32(&out, keyField(list[types[t].first].type));
            AppendLe32(&out, 0x80000000u | typeDirAt[t]);
        }
    }
    size_t nameIndex = 0;
    for (const TypeGroup& t : types) {
        uint16_t named =
            countNamed(t.names.begin(), t.names.end(),
                       [&](const NameGroup& n) -> const ResourceKey& { return list[n.first].name; });
        directory(named, uint16_t(t.names.size() - named));
        for (size_t n = 0; n < t.names.size(); ++n) {
            AppendLe32(&out, keyField(list[t.names[n].first].name));
            AppendLe32(&out, 0x80000000u | nameDirAt[nameIndex + n]);
        }
        nameIndex += t.names.size();
    }
    for (const TypeGroup& t : types)
        for (const NameGroup& n : t.names) {
            directory(0, uint16_t(n.count));
            for (size_t i = n.first; i < n.first + n.count; ++i) {
                AppendLe32(&out, list[i].language);
                AppendLe32(&out, entriesAt + 16 * uint32_t(i));
            }
        }
    for (size_t i = 0; i < list.size(); ++i) {
        AppendLe32(&out, rva + dataAt[i]);
        AppendLe32(&out, uint32_t(list[i].data.size()));
        AppendLe32(&out, list[i].codePage);
        AppendLe32(&out, 0);
    }
    for (const std::u16string& s : strings) {
        AppendLe16(&out, uint16_t(s.size()));
        for (char16_t c : s) AppendLe16(&out, uint16_t(c));
    }
    for (size_t i = 0; i < list.size(); ++i) {
        out.resize(dataAt[i], 0);
        out.insert(out.end(), list[i].data.begin(), list[i].data.end());
    }
    return out;
}

}  // namespace

std::string ReadPeResources(const std::vector<uint8_t>& image, std::vector<Resource>* resources) {
    resources->clear();
    PeLayout layout;
    std::string why = ReadLayout(image, &layout);
    if (!why.empty()) return why;
    uint32_t rva = 0, size = 0;
    if (!Directory(image, layout, pe::kResourceDirectory, &rva, &size)) return "";
    size_t base = 0;
    if (size < 16 || !RvaToOffset(image, layout, rva, size, &base))
        return "its resource directory lies outside the file";
    Reader reader{image, layout, base, size, resources, 0, 0};
    Resource partial;
    if (!ReadDirectory(&reader, 0, 0, &partial)) {
        resources->clear();
        return "its resource directory is damaged";
    }
    return "";
}

std::string WritePeResources(std::vector<uint8_t>* imagePtr, const std::vector<Resource>& resources) {
    const Bytes& image = *imagePtr;
    PeLayout layout;
    std::string why = ReadLayout(image, &layout);
    if (!why.empty()) return why;
    uint32_t rva = 0, size = 0;
    if (Directory(image, layout, pe::kSecurityDirectory, &rva, &size))
        return "it is signed; sign the setup after 'cepack build', never the setup program it starts from";
    if (!Directory(image, layout, pe::kResourceDirectory, &rva, &size)) return "it has no resource section";
    auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!powerOfTwo(layout.fileAlignment) || !powerOfTwo(layout.sectionAlignment) ||
        layout.fileAlignment > 0x10000 || layout.sectionAlignment > 0x100000)
        return "its PE header states alignments no linker writes";
    // The resource section, and what follows it.
    size_t index = layout.sections.size();
    for (size_t i = 0; i < layout.sections.size(); ++i)
        if (layout.sections[i].virtualAddress == rva) index = i;
    if (index == layout.sections.size()) return "its resources do not start a section of their own";
    for (size_t i = 0; i + 1 < layout.sections.size(); ++i) {
        const PeSection &a = layout.sections[i], &b = layout.sections[i + 1];
        if (b.virtualAddress < uint64_t(a.virtualAddress) + std::max(a.virtualSize, a.rawSize))
            return "its sections overlap or are not in address order";
        if (i >= index && b.rawOffset < uint64_t(a.rawOffset) + a.rawSize)
            return "its sections are not in file order";
    }
    for (size_t i = index + 1; i < layout.sections.size(); ++i) {
        if (!Fits(image, layout.sections[i].rawOffset, layout.sections[i].rawSize))
            return "a section after its resources lies outside the file";
        const char* name = layout.sections[i].name;
        if (std::string(name) != ".reloc")
            return std::string("its section ") + name + " follows the resources";
    }
    const PeSection rsrc = layout.sections[index];
    if (!Fits(image, rsrc.rawOffset, rsrc.rawSize)) return "its resource section lies outside the file";
    // The rewrite keeps the file up to the resources' first byte as it is and
    // lays out everything from there anew. So the headers it updates, and the
    // file data of every section before the resources, must end by then: were
    // they to reach past it, the new resources would overwrite them or they
    // would be dropped or shifted with no header saying so.
    if (SectionHeaderAt(layout, layout.sections.size()) > rsrc.rawOffset)
        return "its resource section overlaps its headers in the file";
    for (size_t i = 0; i < index; ++i) {
        const PeSection& s = layout.sections[i];
        if (s.rawSize != 0 && uint64_t(s.rawOffset) + s.rawSize > rsrc.rawOffset)
            return std::string("its section ") + s.name + " does not end before its resources in the file";
    }
    // The rewrite replaces the whole section; anything else a data directory
    // finds there would be lost.
    for (uint32_t d = 0; d < layout.directoryCount; ++d) {
        if (d == pe::kResourceDirectory || d == pe::kSecurityDirectory) continue;
        const uint32_t at = PeReadDirectory(&image[layout.directories + pe::kDirectoryEntrySize * d]).address;
        if (at != 0 && at >= rsrc.virtualAddress &&
            at - rsrc.virtualAddress < std::max(rsrc.virtualSize, rsrc.rawSize))
            return "its data directory " + std::to_string(d) + " lies in its resource section";
    }
    const PeSection& last = layout.sections.back();
    const uint64_t sectionsEnd = uint64_t(last.rawOffset) + last.rawSize;
    if (!Fits(image, 0, sectionsEnd)) return "its last section lies outside the file";

    std::vector<Resource> list = resources;
    std::stable_sort(list.begin(), list.end(), [](const Resource& a, const Resource& b) {
        if (!KeyEqual(a.type, b.type)) return KeyLess(a.type, b.type);
        if (!KeyEqual(a.name, b.name)) return KeyLess(a.name, b.name);
        return a.language < b.language;
    });
    for (size_t i = 1; i < list.size(); ++i)
        if (KeyEqual(list[i - 1].type, list[i].type) && KeyEqual(list[i - 1].name, list[i].name) &&
            list[i - 1].language == list[i].language)
            return "two resources would have the same type, name and language";
    Bytes section = SerializeSection(list, rsrc.virtualAddress);
    const uint32_t used = uint32_t(section.size());
    const uint32_t newRaw = AlignUp(uint32_t(section.size()), layout.fileAlignment);
    section.resize(newRaw, 0);

    // Headers and every section up to the resources as they are; the new
    // resources; the moved sections after them; whatever followed the last
    // section (nothing, in a setup program) at the end.
    Bytes out(image.begin(), image.begin() + rsrc.rawOffset);
    out.insert(out.end(), section.begin(), section.end());
    // Each section placed here takes the address space the overlap check
    // above grants it (the larger of its two sizes), so that the image
    // written passes that check again; and all of them end below 4 GB, where
    // the image size can still say where they end.
    auto endOf = [&](uint64_t start, uint32_t virtualSize, uint32_t rawSize) {
        const uint64_t span = std::max<uint64_t>({virtualSize, rawSize, 1});
        return (start + span + layout.sectionAlignment - 1) / layout.sectionAlignment *
               layout.sectionAlignment;
    };
    uint64_t nextAddress = endOf(rsrc.virtualAddress, used, newRaw);
    const size_t rsrcHeader = SectionHeaderAt(layout, index);
    WriteLe32(&out[rsrcHeader + pe::kSectionVirtualSizeAt], used);
    WriteLe32(&out[rsrcHeader + pe::kSectionRawSizeAt], newRaw);
    for (size_t i = index + 1; i < layout.sections.size(); ++i) {
        const PeSection& s = layout.sections[i];
        if (nextAddress > UINT32_MAX)
            return "its sections would reach past 4 GB once the resources are rewritten";
        const uint32_t moved = uint32_t(nextAddress);
        // Data directories (the relocations) that point into this section.
        for (uint32_t d = 0; d < layout.directoryCount; ++d) {
            if (d == pe::kSecurityDirectory) continue;
            uint32_t at = PeReadDirectory(&image[layout.directories + pe::kDirectoryEntrySize * d]).address;
            if (at >= s.virtualAddress && at - s.virtualAddress < std::max(s.virtualSize, s.rawSize))
                WriteLe32(&out[layout.directories + pe::kDirectoryEntrySize * d],
                          at - s.virtualAddress + moved);
        }
        WriteLe32(&out[SectionHeaderAt(layout, i) + pe::kSectionVirtualAddressAt], moved);
        WriteLe32(&out[SectionHeaderAt(layout, i) + pe::kSectionRawOffsetAt], uint32_t(out.size()));
        out.insert(out.end(), image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
        nextAddress = endOf(moved, s.virtualSize, s.rawSize);
    }
    if (nextAddress > UINT32_MAX)
        return "its sections would reach past 4 GB once the resources are rewritten";
    out.insert(out.end(), image.begin() + sectionsEnd, image.end());
    WriteLe32(&out[layout.directories + pe::kDirectoryEntrySize * pe::kResourceDirectory + 4], used);
    WriteLe32(&out[layout.optional + pe::kImageSizeAt], uint32_t(nextAddress));
    const uint32_t initialised = ReadLe32(&image[layout.optional + pe::kInitialisedDataSizeAt]);
    WriteLe32(&out[layout.optional + pe::kInitialisedDataSizeAt], initialised - rsrc.rawSize + newRaw);
    WriteLe32(&out[layout.optional + pe::kChecksumAt], PeChecksumOf(out, layout.optional + pe::kChecksumAt));
    *imagePtr = std::move(out);
    return "";
}

const Resource* FindResource(const std::vector<Resource>& resources, uint16_t type, uint16_t name) {
    const Resource* best = nullptr;
    for (const Resource& r : resources)
        if (r.type.name.empty() && r.type.id == type && r.name.name.empty() && r.name.id == name)
            if (best == nullptr || r.language < best->language) best = &r;
    return best;
}

void RemoveResources(std::vector<Resource>* resources, uint16_t type, uint16_t name) {
    resources->erase(std::remove_if(resources->begin(), resources->end(),
                                    [&](const Resource& r) {
                                        return r.type.name.empty() && r.type.id == type &&
                                               r.name.name.empty() && r.name.id == name;
                                    }),
                     resources->end());
}

std::string ResourceText(const std::vector<Resource>& resources, uint16_t id, bool* present) {
    const Resource* r = FindResource(resources, kRtRcData, id);
    *present = r != nullptr;
    return r ? std::string(r->data.begin(), r->data.end()) : std::string();
}

void SetResourceText(std::vector<Resource>* resources, uint16_t id, const std::string& text) {
    RemoveResources(resources, kRtRcData, id);
    Resource r;
    r.type.id = kRtRcData;
    r.name.id = id;
    r.language = kLangUsEnglish;
    r.data.assign(text.begin(), text.end());
    resources->push_back(r);
}

}  // namespace cepack
