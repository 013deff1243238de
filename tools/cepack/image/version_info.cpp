// The version information resource. See image/version_info.h.
#include "image/version_info.h"

#include "common/byte_order.h"
#include "image/pe_resources.h"
#include "package/code_page_tables.h"

namespace cepack {

namespace {

using Bytes = std::vector<uint8_t>;

// Text in the package's code page to UTF-16, by the code page's own table
// (bytes it leaves undefined become U+FFFD).
std::u16string ToUtf16(const std::string& text, uint32_t codePage) {
    const uint16_t* high = nullptr;
    // An unlisted code page leaves `high` null. The text still converts then, with each byte from
    // 0x80 up becoming U+FFFD.
    for (uint32_t i = 0; i < kCodePageTableCount; ++i)
        if (kCodePageTables[i].codePage == codePage) high = kCodePageTables[i].high;
    std::u16string out;
    // Reading the bytes as unsigned keeps those from 0x80 up positive, so that the test below and
    // the table index work where plain char is signed.
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char16_t(c);
        } else {
            // The table begins at byte 0x80: that byte is entry 0 and 0xFF is entry 127. 0xFFFF
            // marks an undefined byte, and a missing table is treated as if every entry held it.
            uint16_t u = high ? high[c - 0x80] : 0xFFFF;
            out += char16_t(u == 0xFFFF ? 0xFFFD : u);
        }
    }
    return out;
}

// Widens each char as it stands, with no code page lookup, so it suits only ASCII text such as the
// fixed keys below.
std::u16string Ascii16(const char* text) {
    std::u16string out;
    for (; *text; ++text) out += char16_t(*text);
    return out;
}

// Boundaries are counted from the start of `b` itself. They still hold once a node is copied into
// its parent, because VersionNode pads the parent before it appends each child.
void Pad4(Bytes* b) {
    while (b->size() % 4) b->push_back(0);
}

// One node of a version resource: length, value length, type, key, value and
// children, each part on a 4-byte boundary.
Bytes VersionNode(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
                  const std::vector<Bytes>& children) {
    // The three 16-bit header fields are reserved here and filled in last, since the total length
    // is known only after the children are in.
    Bytes b(6, 0);
    for (char16_t c : key) AppendLe16(&b, uint16_t(c));
    AppendLe16(&b, 0);
    // The value has to start on a 4-byte boundary. For "VS_VERSION_INFO" the header takes 6 bytes
    // and the key with its terminator 32, so 38 is padded to 40.
    Pad4(&b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        // Padding goes before a child and not after it, so a node's length leaves out the padding
        // that separates it from its next sibling.
        Pad4(&b);
        b.insert(b.end(), child.begin(), child.end());
    }
    WriteLe16(&b[0], uint16_t(b.size()));
    // The caller gives this length because its unit depends on the type: UTF-16 units for text
    // (type 1), bytes for binary data (type 0).
    WriteLe16(&b[2], valueLength);
    WriteLe16(&b[4], type);
    return b;
}

// The value length counts UTF-16 units with the terminator: "2.1" takes 8 bytes and is given as 4.
Bytes VersionString(const char* key, const std::u16string& value) {
    Bytes v;
    for (char16_t c : value) AppendLe16(&v, uint16_t(c));
    AppendLe16(&v, 0);
    return VersionNode(Ascii16(key), 1, v, uint16_t(value.size() + 1), {});
}

}  // namespace

// The tree is built from the leaves up, because VersionNode copies the finished bytes of its
// children. A node changed after it was handed to its parent would have no effect.
Bytes VersionResource(const VersionValues& v) {
    uint16_t n[4];
    ParseVersionNumbers(v.version, n);
    Bytes fixed;
    AppendLe32(&fixed, 0xFEEF04BDu);  // signature
    AppendLe32(&fixed, 0x00010000u);  // structure version
    AppendLe32(&fixed, uint32_t(n[0]) << 16 | n[1]);
    AppendLe32(&fixed, uint32_t(n[2]) << 16 | n[3]);
    AppendLe32(&fixed, uint32_t(n[0]) << 16 | n[1]);
    AppendLe32(&fixed, uint32_t(n[2]) << 16 | n[3]);
    AppendLe32(&fixed, 0x3F);         // flags mask
    AppendLe32(&fixed, 0);            // flags
    AppendLe32(&fixed, 0x00000004u);  // VOS__WINDOWS32
    AppendLe32(&fixed, 1);            // VFT_APP
    AppendLe32(&fixed, 0);            // subtype
    AppendLe32(&fixed, 0);            // date: none, for reproducible bytes
    AppendLe32(&fixed, 0);
    const uint32_t cp = v.codePage;
    auto u = [&](const std::string& s) { return ToUtf16(s, cp); };
    std::vector<Bytes> strings = {
        VersionString("CompanyName", u(v.companyName)),
        VersionString("FileDescription", u(v.productName + " Setup")),
        VersionString("FileVersion", u(v.version)),
        VersionString("LegalCopyright", u(v.legalCopyright)),
        VersionString("OriginalFilename", u(v.originalFilename)),
        VersionString("ProductName", u(v.productName)),
        VersionString("ProductVersion", u(v.version)),
    };
    static const char kHex[] = "0123456789ABCDEF";
    std::string tableKey = "0409";
    // Appends the code page as four hexadecimal digits, highest first: 1252 is 0x04E4, which makes
    // the key "040904E4".
    for (int shift = 12; shift >= 0; shift -= 4) tableKey += kHex[(cp >> shift) & 0xF];
    Bytes table = VersionNode(Ascii16(tableKey.c_str()), 1, {}, 0, strings);
    Bytes stringInfo = VersionNode(Ascii16("StringFileInfo"), 1, {}, 0, {table});
    Bytes translation;
    // Readers of version information use this language and code page pair to find the string
    // table, so it has to agree with `tableKey`.
    AppendLe16(&translation, kLangUsEnglish);
    AppendLe16(&translation, uint16_t(cp));
    Bytes var = VersionNode(Ascii16("Translation"), 0, translation, 4, {});
    Bytes varInfo = VersionNode(Ascii16("VarFileInfo"), 1, {}, 0, {var});
    return VersionNode(Ascii16("VS_VERSION_INFO"), 0, fixed, uint16_t(fixed.size()), {stringInfo, varInfo});
}

// The numbers are collected in `parsed` and copied out at the end, so the caller gets zeros for
// whatever was not read.
void ParseVersionNumbers(const std::string& version, uint16_t numbers[4]) {
    for (int i = 0; i < 4; ++i) numbers[i] = 0;
    uint16_t parsed[4] = {0, 0, 0, 0};
    size_t at = 0;
    int count = 0;
    while (count < 4) {
        size_t start = at;
        uint32_t value = 0;
        // Stopping after six digits keeps `value` below one million, so it cannot overflow before
        // the range check.
        while (at < version.size() && version[at] >= '0' && version[at] <= '9' && at - start < 6)
            value = value * 10 + uint32_t(version[at++] - '0');
        // A number out of range ends the parse but keeps those before it: "1.70000" gives 1.0.0.0.
        if (at == start || value > 0xFFFF) break;
        parsed[count++] = uint16_t(value);
        if (at < version.size() && version[at] >= '0' && version[at] <= '9') {
            count = 0;  // more than six digits: no version number
            break;
        }
        // A dot counts as a separator only when a digit follows, so "2." and "2.x" both end after
        // the 2.
        if (at + 1 < version.size() && version[at] == '.' && version[at + 1] >= '0' &&
            version[at + 1] <= '9') {
            ++at;
            continue;
        }
        break;
    }
    if (count == 0) return;
    for (int i = 0; i < count; ++i) numbers[i] = parsed[i];
}

}  // namespace cepack
