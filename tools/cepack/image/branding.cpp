// The publisher's branding: reading the package folder's build-only files,
// the checks of build and verify, and the resources written into the setup
// program. See image/branding.h.
#include "image/branding.h"

#include <algorithm>
#include <cstring>

#include "package/package_folder.h"
#include "support/file_io.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/tempfile.h"
#include "package/code_page_tables.h"
#include "common/byte_order.h"
#include "common/pe_header.h"
#include "package/ini_reader.h"
#include "package/overrides.h"
#include "package/build_only_files.h"
#include "package/settings.h"
#include "payload/archive.h"
#include "image/pe_resources.h"
#include "image/text_resources.h"
#include "setup/package_info.h"
#include "package/text_encoding.h"
#include "ui/licence_texts.h"
#include "ui/resource.h"

namespace cepack {

const char kPackageNameMark[] = "{Name}";

namespace {

using Bytes = std::vector<uint8_t>;

// The longest package name the setup reads (Name, 63 characters).
constexpr size_t kLongestAppName = package::kAppNameCapacity - 1;
constexpr uint64_t kTextLimit = 1u << 20;
constexpr uint64_t kIconLimit = 16u << 20;

void Add(std::vector<Finding>* findings, Severity severity, const std::string& text) {
    findings->push_back(Finding{severity, text});
}

// CR LF for every line break (a lone CR or LF included), and none at the end.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

// 1-based line of byte `at` in `text`.
uint32_t LineOf(const std::string& text, size_t at) {
    return 1 + uint32_t(std::count(text.begin(), text.begin() + std::min(at, text.size()), '\n'));
}

// What the folder gives, in the package's code page.
struct FolderBranding {
    uint32_t codePage = kDefaultCodePage;
    std::string settingsName;  // the file names as found in the folder ("" when absent)
    std::string licenceName;
    std::string iconName;
    std::string settings;      // cepack.ini, converted
    std::string licence;       // Licence.txt, converted, CR LF
    Bytes icon;
    std::string publisher, copyright, web, email;
    bool haveWeb = false, haveEmail = false, haveCopyright = false, havePublisher = false;
    bool usable = true;        // false: a file could not be read or converted
};

// Text of a build-only file in the package's code page; false (with the
// finding) when it cannot be read or converted.
bool ReadText(const std::string& dir, const std::string& name, uint32_t codePage, std::string* out,
              std::vector<Finding>* findings) {
    Bytes bytes;
    if (!ReadWholeFile(JoinPath(dir, name), &bytes, kTextLimit)) {
        Add(findings, Severity::Problem, name + " cannot be read (or is over 1 MB)");
        return false;
    }
    CodePageError error{0, 0};
    TextEncoding encoding = TextEncoding::Ascii;
    if (ConvertTextToCodePage(bytes, codePage, out, &error, &encoding)) return true;
    if (error.codePoint == kMalformedText) {
        Add(findings, Severity::Problem,
            name + " line " + std::to_string(error.line) + ": not valid " + TextEncodingName(encoding) +
                " text; save it as UTF-8 or in code page " + std::to_string(codePage));
    } else {
        Add(findings, Severity::Problem,
            name + " line " + std::to_string(error.line) + ": " + DescribeCodePoint(error.codePoint) +
                " cannot be shown in the package's code page " + std::to_string(codePage) +
                "; replace it, or set CodePage in [Build] of cepack.ini to one that has it");
    }
    return false;
}

FolderBranding ReadFolder(const std::string& dir, std::vector<Finding>* findings) {
    FolderBranding f;
    f.settingsName = FindFolderName(dir, kBuildSettingsFile);
    f.licenceName = FindFolderName(dir, kLicenceFile);
    f.iconName = FindFolderName(dir, kIconFile);
    if (!f.settingsName.empty() || HasOverridesFor(kBuildSettingsFile)) {
        // The code page first: build reads and checks it before anything
        // else, so here it is known to be one cepack writes.
        if (!ReadPackageCodePage(dir, &f.codePage)) {
            f.usable = false;
            return f;
        }
        if (!f.settingsName.empty() && !ReadText(dir, f.settingsName, f.codePage, &f.settings, findings)) {
            f.usable = false;
            return f;
        }
        if (f.settingsName.empty()) f.settingsName = kBuildSettingsFile;  // made of --set values alone
        OverriddenText settings;
        std::string refusal;
        if (!ApplyOverrides(f.settings, kBuildSettingsFile, f.codePage, &settings, &refusal)) {
            Add(findings, Severity::Problem, refusal);
            f.usable = false;
            return f;
        }
        f.settings = settings.text;
        f.havePublisher = IniFindValue(f.settings, "Publisher", "Name", &f.publisher) && !f.publisher.empty();
        f.haveCopyright = IniFindValue(f.settings, "Publisher", "Copyright", &f.copyright) && !f.copyright.empty();
        f.haveWeb = IniFindValue(f.settings, "Publisher", "Web", &f.web) && !f.web.empty();
        f.haveEmail = IniFindValue(f.settings, "Publisher", "EMail", &f.email) && !f.email.empty();
    }
    if (!f.licenceName.empty()) {
        std::string text;
        if (!ReadText(dir, f.licenceName, f.codePage, &text, findings)) {
            f.usable = false;
        } else {
            f.licence = WithCrLf(text);
        }
    }
    if (!f.iconName.empty() && !ReadWholeFile(JoinPath(dir, f.iconName), &f.icon, kIconLimit)) {
        Add(findings, Severity::Problem, f.iconName + " cannot be read (or is over 16 MB)");
        f.usable = false;
    }
    return f;
}

bool AnyBranding(const FolderBranding& f) {
    return !f.settingsName.empty() || !f.licenceName.empty() || !f.iconName.empty();
}

// The support box's two lines from the two addresses; one line when only one
// is given.
std::string SupportTextOf(const FolderBranding& f) {
    std::string web = f.haveWeb ? "User technical support: " + f.web : "";
    std::string mail = f.haveEmail ? "E-mail: " + f.email : "";
    if (f.haveWeb && f.haveEmail) return web + "\n" + mail;
    return web + mail;
}

// Licence.txt split at its mark; false (with the finding) unless the mark
// stands there exactly once.
bool SplitLicence(const FolderBranding& f, std::string* leadIn, std::string* body, std::vector<Finding>* findings) {
    size_t at = f.licence.find(kPackageNameMark);
    if (at == std::string::npos) {
        Add(findings, Severity::Problem,
            f.licenceName + ": no " + kPackageNameMark +
                " in it; write it once where the package name goes (after \"the manufacturer of \")");
        return false;
    }
    size_t again = f.licence.find(kPackageNameMark, at + 1);
    if (again != std::string::npos) {
        Add(findings, Severity::Problem,
            f.licenceName + " line " + std::to_string(LineOf(f.licence, again)) + ": a second " +
                kPackageNameMark + "; the setup puts the package name in one place only, so keep the first");
        return false;
    }
    *leadIn = f.licence.substr(0, at);
    *body = f.licence.substr(at + strlen(kPackageNameMark));
    return true;
}

// --- the icon --------------------------------------------------------------

struct IconImage {
    uint8_t width, height, colours, reserved;
    uint16_t planes, bitCount;
    Bytes data;
};

std::string ParseIcon(const Bytes& file, std::vector<IconImage>* images) {
    if (file.size() < 6) return "shorter than an icon file's header";
    if (ReadLe16(&file[0]) != 0 || ReadLe16(&file[2]) != 1)
        return "not an icon file (it does not start with an icon header; is it a bitmap or a PNG renamed?)";
    uint16_t count = ReadLe16(&file[4]);
    if (count == 0) return "an icon file with no images";
    if (uint64_t(count) * 16 > file.size() - 6) return "its image list runs past the end of the file";
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = 6 + 16u * i;
        uint32_t size = ReadLe32(&file[e + 8]), offset = ReadLe32(&file[e + 12]);
        std::string which = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (size < 8 || offset > file.size() || size > file.size() - offset)
            return which + " lies outside the file";
        Bytes data(file.begin() + offset, file.begin() + offset + size);
        static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        bool png = std::equal(kPng, kPng + 8, data.begin());
        if (!png && (size < 40 || ReadLe32(&data[0]) != 40))
            return which + " is neither a PNG image nor a Windows bitmap";
        images->push_back(IconImage{file[e], file[e + 1], file[e + 2], file[e + 3], ReadLe16(&file[e + 4]),
                                    ReadLe16(&file[e + 6]), std::move(data)});
    }
    return "";
}

// Replaces icon group 1 and the images it names with the icon file's images.
void ReplaceIcon(std::vector<Resource>* resources, const std::vector<IconImage>& images) {
    if (const Resource* group = FindResource(*resources, kRtGroupIcon, 1)) {
        const Bytes& g = group->data;
        std::vector<uint16_t> old;
        for (size_t at = 6; g.size() >= 6 && at + 14 <= g.size() && old.size() < ReadLe16(&g[4]); at += 14)
            old.push_back(ReadLe16(&g[at + 12]));
        for (uint16_t id : old) RemoveResources(resources, kRtIcon, id);
    }
    RemoveResources(resources, kRtGroupIcon, 1);
    Bytes group;
    AppendLe16(&group, 0);
    AppendLe16(&group, 1);
    AppendLe16(&group, uint16_t(images.size()));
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

// --- the version information ----------------------------------------------

// Text in the package's code page to UTF-16, by the code page's own table
// (bytes it leaves undefined become U+FFFD).
std::u16string ToUtf16(const std::string& text, uint32_t codePage) {
    const uint16_t* high = nullptr;
    for (uint32_t i = 0; i < kCodePageTableCount; ++i)
        if (kCodePageTables[i].codePage == codePage) high = kCodePageTables[i].high;
    std::u16string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char16_t(c);
        } else {
            uint16_t u = high ? high[c - 0x80] : 0xFFFF;
            out += char16_t(u == 0xFFFF ? 0xFFFD : u);
        }
    }
    return out;
}

std::u16string Ascii16(const char* text) {
    std::u16string out;
    for (; *text; ++text) out += char16_t(*text);
    return out;
}

void Pad4(Bytes* b) {
    while (b->size() % 4) b->push_back(0);
}

// One node of a version resource: length, value length, type, key, value and
// children, each part on a 4-byte boundary.
Bytes VersionNode(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
                  const std::vector<Bytes>& children) {
    Bytes b(6, 0);
    for (char16_t c : key) AppendLe16(&b, uint16_t(c));
    AppendLe16(&b, 0);
    Pad4(&b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        Pad4(&b);
        b.insert(b.end(), child.begin(), child.end());
    }
    WriteLe16(&b[0], uint16_t(b.size()));
    WriteLe16(&b[2], valueLength);
    WriteLe16(&b[4], type);
    return b;
}

Bytes VersionString(const char* key, const std::u16string& value) {
    Bytes v;
    for (char16_t c : value) AppendLe16(&v, uint16_t(c));
    AppendLe16(&v, 0);
    return VersionNode(Ascii16(key), 1, v, uint16_t(value.size() + 1), {});
}

struct VersionValues {
    std::string companyName, legalCopyright, productName, version, originalFilename;
    uint32_t codePage;
};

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
    for (int shift = 12; shift >= 0; shift -= 4) tableKey += kHex[(cp >> shift) & 0xF];
    Bytes table = VersionNode(Ascii16(tableKey.c_str()), 1, {}, 0, strings);
    Bytes stringInfo = VersionNode(Ascii16("StringFileInfo"), 1, {}, 0, {table});
    Bytes translation;
    AppendLe16(&translation, kLangUsEnglish);
    AppendLe16(&translation, uint16_t(cp));
    Bytes var = VersionNode(Ascii16("Translation"), 0, translation, 4, {});
    Bytes varInfo = VersionNode(Ascii16("VarFileInfo"), 1, {}, 0, {var});
    return VersionNode(Ascii16("VS_VERSION_INFO"), 0, fixed, uint16_t(fixed.size()), {stringInfo, varInfo});
}

void SetResource(std::vector<Resource>* resources, uint16_t type, uint16_t name, const std::string& data) {
    RemoveResources(resources, type, name);
    Resource r;
    r.type.id = type;
    r.name.id = name;
    r.language = kLangUsEnglish;
    r.data.assign(data.begin(), data.end());
    resources->push_back(r);
}

std::string ResourceText(const std::vector<Resource>& resources, uint16_t id, bool* present) {
    const Resource* r = FindResource(resources, kRtRcData, id);
    *present = r != nullptr;
    return r ? std::string(r->data.begin(), r->data.end()) : std::string();
}

// The line breaks of `text` that are not CR LF, as a count and the first line.
size_t BareBreaks(const std::string& text, uint32_t* firstLine) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (crlf) {
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            if (count++ == 0) *firstLine = LineOf(text, i);
        }
    }
    return count;
}

}  // namespace

void ParseVersionNumbers(const std::string& version, uint16_t numbers[4]) {
    for (int i = 0; i < 4; ++i) numbers[i] = 0;
    uint16_t parsed[4] = {0, 0, 0, 0};
    size_t at = 0;
    int count = 0;
    while (count < 4) {
        size_t start = at;
        uint32_t value = 0;
        while (at < version.size() && version[at] >= '0' && version[at] <= '9' && at - start < 6)
            value = value * 10 + uint32_t(version[at++] - '0');
        if (at == start || value > 0xFFFF) break;
        parsed[count++] = uint16_t(value);
        if (at < version.size() && version[at] >= '0' && version[at] <= '9') {
            count = 0;  // more than six digits: no version number
            break;
        }
        if (at + 1 < version.size() && version[at] == '.' && version[at + 1] >= '0' && version[at + 1] <= '9') {
            ++at;
            continue;
        }
        break;
    }
    if (count == 0) return;
    for (int i = 0; i < count; ++i) numbers[i] = parsed[i];
}

void CheckBrandingTexts(const BrandingTexts& t, std::vector<Finding>* findings) {
    const size_t needed = t.licenceLeadIn.size() + kLongestAppName + t.licenceBody.size() + 1;
    if (needed > size_t(setup::kScratchSize))
        Add(findings, Severity::Problem,
            t.origin + ": with the longest package name (63 characters) the licence text needs " +
                std::to_string(needed) + " bytes with its terminating NUL, more than the setup's " +
                std::to_string(setup::kScratchSize) + "-byte buffer: the licence box would stay empty; shorten it by " +
                std::to_string(needed - size_t(setup::kScratchSize)) + " bytes");
    uint32_t line = 0;
    std::string licence = t.licenceLeadIn + std::string(kPackageNameMark) + t.licenceBody;
    if (size_t n = BareBreaks(licence, &line))
        Add(findings, Severity::Warning,
            t.origin + " line " + std::to_string(line) + ": " + std::to_string(n) +
                " line break(s) not CR LF; the licence box breaks lines only at CR LF (cepack build writes them so)");
    const std::string& s = t.supportText;
    size_t lines = s.empty() ? 0 : 1 + size_t(std::count(s.begin(), s.end(), '\n'));
    if (t.checkSupport && s.find('\r') != std::string::npos)
        Add(findings, Severity::Warning,
            "the support text breaks its lines with CR; the support box wants one LF between its two lines");
    else if (t.checkSupport && lines != 2)
        Add(findings, Severity::Problem,
            "the support text has " + std::to_string(lines) + " line" + (lines == 1 ? "" : "s") +
                "; the support box holds two, the web address and the e-mail address: give both Web and EMail in [Publisher] of cepack.ini");
    if (t.publisherNotice.find_first_of("\r\n") != std::string::npos)
        Add(findings, Severity::Warning, "the copyright notice holds a line break; it is one line of the welcome text");
}

std::string IconFileProblem(const std::vector<uint8_t>& file) {
    std::vector<IconImage> images;
    return ParseIcon(file, &images);
}

void CheckBrandingFolder(const std::string& dir, std::vector<Finding>* findings) {
    FolderBranding f = ReadFolder(dir, findings);
    if (!f.usable) return;
    CheckFolderTexts(dir, f.settings, f.codePage, f.haveCopyright ? f.copyright : std::string(PublisherNotice), findings);
    if (!f.iconName.empty()) {
        std::string why = IconFileProblem(f.icon);
        if (!why.empty()) Add(findings, Severity::Problem, f.iconName + ": " + why + "; give an .ico file");
    }
    // The texts the folder gives, checked as the setup will use them; what
    // the folder does not give is the setup program's own and not its concern.
    BrandingTexts t;
    t.origin = f.licenceName;
    t.checkSupport = f.haveWeb || f.haveEmail;
    t.supportText = SupportTextOf(f);
    if (f.haveCopyright) t.publisherNotice = f.copyright;
    if (!f.licenceName.empty() && !SplitLicence(f, &t.licenceLeadIn, &t.licenceBody, findings)) return;
    CheckBrandingTexts(t, findings);
}

std::string BrandSetupImage(const std::string& dir, const std::string& outName, std::vector<uint8_t>* stub) {
    std::vector<Finding> ignored;
    FolderBranding f = ReadFolder(dir, &ignored);
    std::vector<Resource> resources;
    std::string why = ReadPeResources(*stub, &resources);
    if (!why.empty()) {
        // A stand-in that is no Windows program is copied as it is, unless
        // there is branding that it could not carry.
        if (!AnyBranding(f)) return "";
        return "cannot carry the publisher's branding: " + why;
    }
    // The package's own name and version, as the setup reads them.
    std::string ini;
    std::string iniName = FindFolderName(dir, package::kIniEntryName);
    Bytes iniBytes;
    if (!iniName.empty() && ReadWholeFile(JoinPath(dir, iniName), &iniBytes, kIniLimit))
        ini.assign(iniBytes.begin(), iniBytes.end());
    OverriddenText overridden;
    std::string refused;  // already reported by the checks
    if (ApplyOverrides(ini, package::kIniEntryName, f.codePage, &overridden, &refused)) ini = overridden.text;
    const PackageSettings settings = ReadPackageSettings(ini);
    const std::string& appName = settings.appName;
    const std::string& appVersion = settings.appVersion;

    if (f.usable) {
        if (f.haveCopyright) SetResource(&resources, kRtRcData, IDR_PUBLISHER_NOTICE, f.copyright);
        if (f.haveWeb || f.haveEmail) SetResource(&resources, kRtRcData, IDR_SUPPORT_TEXT, SupportTextOf(f));
        std::string leadIn, body;
        if (!f.licenceName.empty() && SplitLicence(f, &leadIn, &body, &ignored)) {
            SetResource(&resources, kRtRcData, IDR_LICENCE_LEAD_IN, leadIn);
            SetResource(&resources, kRtRcData, IDR_LICENCE_BODY, body);
        }
        std::vector<IconImage> images;
        if (!f.iconName.empty() && ParseIcon(f.icon, &images).empty()) ReplaceIcon(&resources, images);
        PutTextSetResources(dir, f.settings, f.codePage, &resources);
    }
    bool present = false;  // the setup program's own notice when the folder gives none
    VersionValues v;
    v.codePage = f.codePage;
    v.companyName = f.havePublisher ? f.publisher : SETUP_PLACEHOLDER_PUBLISHER;
    v.legalCopyright = ResourceText(resources, IDR_PUBLISHER_NOTICE, &present);
    v.productName = appName;
    v.version = appVersion;
    v.originalFilename = outName;
    RemoveResources(&resources, kRtVersion, IDV_SETUP);
    Resource version;
    version.type.id = kRtVersion;
    version.name.id = IDV_SETUP;
    version.language = kLangUsEnglish;
    version.data = VersionResource(v);
    resources.push_back(version);
    return WritePeResources(stub, resources);
}

void CheckSetupBranding(const std::vector<uint8_t>& image, std::vector<Finding>* findings) {
    std::vector<Resource> resources;
    if (!ReadPeResources(image, &resources).empty() || resources.empty()) return;
    BrandingTexts t;
    t.origin = "the setup's licence";
    bool notice = false, leadIn = false, body = false, support = false;
    t.publisherNotice = ResourceText(resources, IDR_PUBLISHER_NOTICE, &notice);
    t.licenceLeadIn = ResourceText(resources, IDR_LICENCE_LEAD_IN, &leadIn);
    t.licenceBody = ResourceText(resources, IDR_LICENCE_BODY, &body);
    t.supportText = ResourceText(resources, IDR_SUPPORT_TEXT, &support);
    if (!(notice && leadIn && body && support)) {
        // None at all: a setup program from before the texts were resources,
        // which carries them in its code.
        if (notice || leadIn || body || support)
            Add(findings, Severity::Warning,
                "the setup program lacks some of the publisher's texts (resources 300 to 303): the welcome dialog shows them empty");
        return;
    }
    CheckBrandingTexts(t, findings);

    std::string where;
    for (const char* placeholder : {SETUP_PLACEHOLDER_PUBLISHER, SETUP_PLACEHOLDER_WEB, SETUP_PLACEHOLDER_EMAIL}) {
        auto names = [&](const std::string& text) { return text.find(placeholder) != std::string::npos; };
        if (names(t.publisherNotice) && where.find("notice") == std::string::npos) where += ", the copyright notice";
        if ((names(t.licenceLeadIn) || names(t.licenceBody)) && where.find("licence") == std::string::npos)
            where += ", the licence";
        if (names(t.supportText) && where.find("support") == std::string::npos) where += ", the support text";
    }
    if (!where.empty())
        Add(findings, Severity::Warning,
            "the setup still names the placeholder publisher \"" SETUP_PLACEHOLDER_PUBLISHER "\" (in " +
                where.substr(2) + "): give your own in cepack.ini [Publisher] and Licence.txt, then build again");

    const Resource* group = FindResource(resources, kRtGroupIcon, 1);
    if (group == nullptr) {
        Add(findings, Severity::Warning, "the setup program has no icon (icon group 1)");
    } else {
        const Bytes& g = group->data;
        bool whole = g.size() >= 6 && ReadLe16(&g[4]) > 0 && g.size() >= 6 + 14u * ReadLe16(&g[4]);
        for (size_t i = 0; whole && i < ReadLe16(&g[4]); ++i)
            whole = FindResource(resources, kRtIcon, ReadLe16(&g[6 + 14 * i + 12])) != nullptr;
        if (!whole) Add(findings, Severity::Warning, "the setup program's icon group 1 names images it does not hold");
    }
    if (FindResource(resources, kRtVersion, IDV_SETUP) == nullptr)
        Add(findings, Severity::Warning, "the setup program has no version information: its Properties show none");
}

int BrandStubFile(const std::string& dir, const std::string& outPath, const std::string& stubPath,
                  PayloadFile** stub, int64_t* stubLength, std::string* brandedPath) {
    brandedPath->clear();
    const bool tooLarge = *stubLength > int64_t(64u << 20);
    Bytes image(tooLarge ? 0 : static_cast<size_t>(*stubLength));
    if (tooLarge || !PayloadFileSeek(*stub, 0) ||
        PayloadFileRead(*stub, image.data(), uint32_t(image.size())) != image.size()) {
        PayloadFileClose(*stub);
        *stub = nullptr;
        return Fail(stubPath, "cannot be read (or is over 64 MB, too large for a setup program)");
    }
    std::string outName = outPath;
    size_t slash = outName.find_last_of("/\\");
    if (slash != std::string::npos) outName = outName.substr(slash + 1);
    std::string why = BrandSetupImage(dir, outName, &image);
    if (!why.empty()) {
        PayloadFileClose(*stub);
        *stub = nullptr;
        return Fail(stubPath, why);
    }
    // The branded program goes to a temporary file beside the output, from
    // which the output is assembled as from any stub.
    std::string path, reason;
    PayloadFile* branded = TempFileCreate(outPath, "stub", &path, &reason);
    if (!branded) {
        PayloadFileClose(*stub);
        *stub = nullptr;
        return Fail(outPath, "cannot be created: " + WhyNotCreated(outPath, reason));
    }
    bool written = branded && PayloadFileWrite(branded, image.data(), uint32_t(image.size()));
    if (branded) written = PayloadFileClose(branded) && written;
    PayloadFileClose(*stub);
    *stub = written ? TempFileOpenRead(path) : nullptr;
    if (*stub == nullptr) {
        TempFileRemove(path);
        return Fail(outPath, "cannot be written");
    }
    *brandedPath = path;
    *stubLength = int64_t(image.size());
    return kExitOk;
}

bool ReadProgramImage(const std::string& path, std::vector<uint8_t>* image) {
    PayloadFile* file = PayloadFileOpenRead(path.c_str());
    if (!file) return false;
    int64_t length = PayloadFileLength(file);
    Bytes head(size_t(std::min<int64_t>(std::max<int64_t>(length, 0), 4096)));
    bool ok = length > 0 && PayloadFileRead(file, head.data(), uint32_t(head.size())) == head.size();
    uint64_t end = 0;
    uint32_t signatureAt = 0;
    PeFileHeader header;
    if (ok && head.size() >= pe::kDosHeaderSize && PeReadDosHeader(head.data(), &signatureAt) &&
        signatureAt <= head.size() && head.size() - signatureAt >= pe::kOptionalHeaderAt &&
        PeReadFileHeader(&head[signatureAt], &header)) {
        size_t table = signatureAt + pe::kOptionalHeaderAt + header.optionalHeaderSize;
        for (uint16_t i = 0; i < header.sectionCount && table + pe::kSectionHeaderSize * (i + 1) <= head.size(); ++i) {
            PeSection section = PeReadSection(&head[table + pe::kSectionHeaderSize * i]);
            end = std::max<uint64_t>(end, uint64_t(section.rawOffset) + section.rawSize);
        }
    }
    // A setup program is small; a larger claim is no program of ours.
    if (!ok || end == 0 || end > uint64_t(length) || end > (64u << 20)) {
        PayloadFileClose(file);
        image->clear();
        return ok;
    }
    image->resize(size_t(end));
    ok = PayloadFileSeek(file, 0) && PayloadFileRead(file, image->data(), uint32_t(end)) == end;
    PayloadFileClose(file);
    return ok;
}

}  // namespace cepack
