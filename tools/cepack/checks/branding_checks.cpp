// The branding checks of build and verify. See checks/branding_checks.h.
#include "checks/branding_checks.h"

#include <algorithm>

#include "checks/dialog_font.h"
#include "package/dialog_font_widths.h"
#include "checks/package_checks.h"
#include "image/icon.h"
#include "image/text_resources.h"
#include "image/project_icon.h"
#include "package/ini_reader.h"
#include "setup/package_info.h"
#include "ui/licence_texts.h"
#include "ui/resource.h"

namespace cepack {

namespace {

// The longest package name the setup reads (Name, 63 characters).
constexpr size_t kLongestAppName = package::kAppNameCapacity - 1;

// The sections and keys of cepack.ini that cepack reads.
struct SettingsSection {
    const char* name;
    std::vector<std::string> keys;
};
// CheckSupportKeys compares a stray key's section and intended name with "Publisher", "Web" and
// "EMail" exactly, so the spelling here and there must stay the same.
const SettingsSection kSettingsSections[] = {
    {"Publisher", {"Name", "Copyright", "Web", "EMail"}},
    {"Build", {"CodePage", "Languages"}},
};

// The line breaks of `text` that are not CR LF, as a count and the first line.
size_t BareBreaks(const std::string& text, uint32_t* firstLine) {
    // Walks the text byte by byte and writes `firstLine` at the first bare break alone, so a
    // caller must not use it when the count is 0. For "a\r\nb\nc\r" the count is 2: the CR LF pair
    // is skipped, the lone LF and the closing CR are counted, and the line is that of the LF.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound on i + 1 makes a CR that is the last byte of the text count as a bare break.
        bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (crlf) {
            // Steps over the LF of the pair, which the next pass would otherwise count as a bare
            // break.
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            if (count++ == 0) *firstLine = LineOfOffset(text, i);
        }
    }
    return count;
}

// A key of cepack.ini that cepack does not know, and the one it is near.
struct StrayKey {
    // `section` holds the name as kSettingsSections spells it, `key` the name as cepack.ini writes
    // it. `meant` is empty when no known key is near.
    std::string section, key, meant;
    uint32_t line;
};

// Unknown sections and keys of cepack.ini, each a warning with the name it
// most likely meant; the keys are returned too, so that a finding about a
// missing key can name its misspelling instead of repeating it.
std::vector<StrayKey> CheckSettingsNames(const FolderBranding& f, std::vector<Finding>* findings) {
    // Each section falls into one of three cases: entries before a header, an unknown section, or
    // a known one whose keys are looked up. Only the last case adds to the returned keys.
    std::vector<StrayKey> strays;
    const IniDocument doc = IniParse(f.settings);
    std::vector<std::string> sectionNames;
    for (const SettingsSection& s : kSettingsSections) sectionNames.push_back(s.name);
    for (const IniSection& section : doc.sections) {
        if (!section.hasHeader) {
            for (const IniEntry& e : section.entries)
                AddAt(findings, f.settingsName, e.line, Severity::Warning, "key-outside-section",
                      Quoted(e.key) + " stands before any section: cepack never reads it");
            continue;
        }
        // Stays null when no table entry matches, which is how an unknown section is recognised
        // below.
        const SettingsSection* known = nullptr;
        for (const SettingsSection& s : kSettingsSections)
            if (IniNamesEqual(section.name, s.name)) known = &s;
        // One warning covers the whole unknown section; its keys are not judged one by one, and so
        // do not reach CheckSupportKeys either.
        if (!known) {
            std::string meant = NearestName(section.name, sectionNames);
            AddAt(findings, f.settingsName, section.line, Severity::Warning,
                  meant.empty() ? "unknown-section" : "misspelt-section",
                  "unknown section [" + section.name + "]" +
                      (meant.empty() ? ": cepack never reads it"
                                     : "; did you mean [" + meant + "]? Its keys are never read"));
            continue;
        }
        for (const IniEntry& e : section.entries) {
            bool isKnown = false;
            for (const std::string& k : known->keys) isKnown = isKnown || IniNamesEqual(e.key, k.c_str());
            if (isKnown) continue;
            std::string meant = NearestName(e.key, known->keys);
            // Takes the table's name and not the one in the file, so that the exact comparison
            // with "Publisher" in CheckSupportKeys holds for any spelling that IniNamesEqual
            // accepts.
            strays.push_back({known->name, e.key, meant, e.line});
            // CheckSupportKeys finds this warning again by its file, its line and the code
            // "misspelt-key"; changing one of them here would leave the misspelling reported
            // twice.
            AddAt(findings, f.settingsName, e.line, Severity::Warning,
                  meant.empty() ? "unknown-key" : "misspelt-key",
                  "unknown key " + Quoted(e.key) + " in [" + known->name + "]" +
                      (meant.empty() ? ": cepack never reads it"
                                     : "; did you mean " + meant + "? It is never read"));
        }
    }
    return strays;
}

// The support box wants both addresses: one given without the other is a
// finding on the line of the one given, naming the key that is missing (and
// its misspelling, said there instead of on a line of its own).
void CheckSupportKeys(const FolderBranding& f, std::vector<StrayKey>* strays,
                      std::vector<Finding>* findings) {
    // Equal flags mean that both addresses are given or neither is, and neither case is a finding
    // here.
    if (f.web.given == f.email.given) return;
    const char* missing = f.web.given ? "EMail" : "Web";
    const PublisherValue& given = f.web.given ? f.web : f.email;
    std::string message = std::string("[Publisher] gives ") + (f.web.given ? "Web" : "EMail") + " but no " +
                          missing + ": the support box would show one line of its two";
    for (size_t i = 0; i < strays->size(); ++i) {
        const StrayKey& s = (*strays)[i];
        // A key with no near name has an empty `meant` and is passed over here, so its own
        // unknown-key warning stays.
        if (s.section != "Publisher" || s.meant != missing) continue;
        message += " (" + Quoted(s.key) + " on line " + std::to_string(s.line) + " is not " + missing + ")";
        for (auto it = findings->begin(); it != findings->end(); ++it)
            if (it->file == f.settingsName && it->line == s.line && it->code == "misspelt-key") {
                // Erasing makes the iterator invalid, so the loop has to end at once.
                findings->erase(it);
                break;
            }
    }
    AddAt(findings, f.settingsName, given.line, Severity::Problem, "support-one-line", message,
          std::string("give ") + missing + " in [Publisher] of cepack.ini");
}

// The support text measured against its box in the dialog's font: a word
// wider than the box is cut at both sides, lines past its height are not
// shown.
void CheckSupportBoxFit(const BrandingTexts& t, std::vector<Finding>* findings) {
    // Called from CheckBrandingTexts once the text is known to hold no CR and exactly two lines.
    // An overflow of 0 means that the text fits in that direction; both can be exceeded together,
    // and then one finding tells of both.
    const SupportBoxFit fit = FitSupportBox(t.supportText);
    if (fit.widthOverflow == 0 && fit.heightOverflow == 0) return;
    std::string message = "the support box cuts its text:";
    if (fit.widthOverflow)
        message += " " + Quoted(fit.widestWord) + " is " + std::to_string(DialogTextWidth(fit.widestWord)) +
                   " pixels wide, " + std::to_string(fit.widthOverflow) + " more than the box's " +
                   std::to_string(SupportBoxWidth());
    if (fit.widthOverflow && fit.heightOverflow) message += ";";
    if (fit.heightOverflow)
        message += " its " + std::to_string(fit.lines) + " lines take " +
                   std::to_string(fit.lines * kDialogFont.lineHeight) + " pixels, " +
                   std::to_string(fit.heightOverflow) + " more than the box's " +
                   std::to_string(SupportBoxHeight());
    // The line of the address that is cut, when one is.
    const size_t second = t.supportText.find('\n');
    // The search starts at the LF between the two lines, so a hit means that the widest word
    // stands in the e-mail address. Otherwise the finding goes to the line of the web address.
    const bool inSecond = !fit.widestWord.empty() && second != std::string::npos &&
                          t.supportText.find(fit.widestWord, second) != std::string::npos;
    AddAt(findings, t.textsFile, inSecond ? t.emailLine : t.supportLine, Severity::Warning,
          "support-box-overflow", message, "shorten Web or EMail in [Publisher] of cepack.ini");
}

}  // namespace

// Serves the folder's texts and those of a built setup alike; the origin, file and line fields of
// `t` decide where a finding points. The licence, the support text and the notice are judged
// independently, so one call can report on all three.
void CheckBrandingTexts(const BrandingTexts& t, std::vector<Finding>* findings) {
    const std::string licence = "the licence";
    // The setup puts the package name between the two licence parts, so the length is only known
    // for the worst case. A lead-in of 100 bytes and a body of 3000 need 100 + 63 + 3000 + 1 =
    // 3164. A total equal to kScratchSize still fits.
    const size_t needed = t.licenceLeadIn.size() + kLongestAppName + t.licenceBody.size() + 1;
    if (needed > size_t(setup::kScratchSize))
        AddAt(findings, t.origin, 0, Severity::Problem, "licence-too-long",
              "with the longest package name (63 characters) " + licence + " needs " +
                  std::to_string(needed) + " bytes with its terminating NUL, more than the setup's " +
                  std::to_string(setup::kScratchSize) + "-byte buffer: the licence box would stay empty",
              "shorten it by " + std::to_string(needed - size_t(setup::kScratchSize)) + " bytes");
    uint32_t line = 0;
    // The mark goes back between the parts so that the line is counted over the text as a whole,
    // and a CR that ends the lead-in is not taken as a pair with an LF that begins the body.
    std::string whole = t.licenceLeadIn + std::string(kPackageNameMark) + t.licenceBody;
    if (size_t n = BareBreaks(whole, &line))
        AddAt(findings, t.origin, line, Severity::Warning, "licence-line-breaks",
              std::to_string(n) + " line break(s) not CR LF in " + licence +
                  "; the licence box breaks lines only at CR LF (cepack build writes them so)");
    // Lines are one more than the LFs: "a\nb" has 2 and "a\nb\n" has 3, so a closing LF is a
    // finding too. An empty text has 0.
    const std::string& s = t.supportText;
    size_t lines = s.empty() ? 0 : 1 + size_t(std::count(s.begin(), s.end(), '\n'));
    // The three support checks form one chain, so at most one of them reports. CR comes first
    // because the line count looks at LF alone, and the fit is measured last because it presumes
    // two lines.
    if (t.checkSupport && s.find('\r') != std::string::npos)
        AddAt(
            findings, t.textsFile, t.supportLine, Severity::Warning, "support-line-breaks",
            "the support text breaks its lines with CR; the support box wants one LF between its two lines");
    else if (t.checkSupport && lines != 2)
        AddAt(findings, t.textsFile, t.supportLine, Severity::Problem, "support-lines",
              "the support text has " + std::to_string(lines) + " line" + (lines == 1 ? "" : "s") +
                  "; the support box holds two, the web address and the e-mail address",
              "give both Web and EMail in [Publisher] of cepack.ini");
    else if (t.checkSupport)
        CheckSupportBoxFit(t, findings);
    if (t.publisherNotice.find_first_of("\r\n") != std::string::npos)
        AddAt(findings, t.textsFile, 0, Severity::Warning, "notice-line-break",
              "the copyright notice holds a line break; it is one line of the welcome text");
}

// The names come first, then the support keys, the icon and the texts. CheckSupportKeys has to
// follow CheckSettingsNames, since it reads the stray keys and takes back warnings which that
// function added.
void CheckBrandingFolder(const FolderBranding& f, std::vector<Finding>* findings) {
    if (!f.usable) return;
    std::vector<StrayKey> strays;
    if (!f.settingsName.empty()) strays = CheckSettingsNames(f, findings);
    CheckSupportKeys(f, &strays, findings);
    if (!f.iconName.empty()) {
        // The images are not used further; ParseIcon is called for its reason, which is empty when
        // the icon can be read.
        std::vector<IconImage> images;
        std::string why = ParseIcon(f.icon, &images);
        if (!why.empty())
            AddAt(findings, f.iconName, 0, Severity::Problem, "icon-unreadable", why, "give an .ico file");
    }
    // The texts the folder gives, checked as the setup will use them; what
    // the folder does not give is the setup program's own, and checked on it.
    BrandingTexts t;
    t.origin = f.licenceName;
    t.textsFile = f.settingsName;
    // With one address alone CheckSupportKeys has already reported the gap, and with none the
    // folder has no support text; the line and fit checks are left out in both cases.
    t.checkSupport = f.web.given && f.email.given;
    t.supportLine = f.web.given ? f.web.line : f.email.line;
    t.emailLine = f.email.line;
    t.supportText = SupportTextOf(f);
    if (f.copyright.given) t.publisherNotice = f.copyright.text;
    // The setup's own texts and translations, measured with the notice the
    // welcome text will end in.
    CheckFolderTexts(f.dir, f.settings, f.codePage,
                     f.copyright.given ? f.copyright.text : std::string(PublisherNotice), findings);
    // Without a licence file both parts stay empty and the licence checks find nothing to report.
    // A failed split is left to the findings SplitLicence was handed, and the function ends
    // without CheckBrandingTexts.
    if (!f.licenceName.empty() && !SplitLicence(f, &t.licenceLeadIn, &t.licenceBody, findings)) return;
    CheckBrandingTexts(t, findings);
}

void CheckCarriedBranding(const std::vector<Resource>& resources, std::vector<Finding>* findings) {
    if (resources.empty()) return;
    // Each flag tells whether its resource was found, which an empty string alone could not.
    // Placeholders are looked for only when all four texts are there.
    bool notice = false, leadIn = false, body = false, support = false;
    const std::string noticeText = ResourceText(resources, IDR_PUBLISHER_NOTICE, &notice);
    // Both parts are searched as one text, so the licence is named once whichever part holds the
    // placeholder.
    const std::string licence = ResourceText(resources, IDR_LICENCE_LEAD_IN, &leadIn) +
                                ResourceText(resources, IDR_LICENCE_BODY, &body);
    const std::string supportText = ResourceText(resources, IDR_SUPPORT_TEXT, &support);
    std::string where;
    if (notice && leadIn && body && support) {
        // Collects the names of the affected texts in `where`, each with a leading comma. The find
        // on `where` keeps a text that holds several placeholders from being listed twice, so each
        // name must keep a word that the other two lack.
        for (const char* placeholder :
             {SETUP_PLACEHOLDER_PUBLISHER, SETUP_PLACEHOLDER_WEB, SETUP_PLACEHOLDER_EMAIL}) {
            auto names = [&](const std::string& text) { return text.find(placeholder) != std::string::npos; };
            if (names(noticeText) && where.find("notice") == std::string::npos)
                where += ", the copyright notice";
            if (names(licence) && where.find("licence") == std::string::npos) where += ", the licence";
            if (names(supportText) && where.find("support") == std::string::npos)
                where += ", the support text";
        }
    }
    // The first two characters are the comma and space before the first name: ", the licence, the
    // support text" is reported as "the licence, the support text".
    if (!where.empty())
        Add(findings, Severity::Warning, "placeholder-publisher",
            "the setup still names the placeholder publisher \"" SETUP_PLACEHOLDER_PUBLISHER "\" (in " +
                where.substr(2) + ")",
            "give your own in cepack.ini [Publisher] and Licence.txt, then build again");
    // The states exclude each other, and the comparison with the project's icon is made only for a
    // group whose images are all there.
    switch (IconGroupOf(resources)) {
        case IconGroupState::Missing:
            Add(findings, Severity::Warning, "no-icon", "the setup program has no icon (icon group 1)",
                "put the publisher's icon in the package folder as Setup.ico");
            break;
        case IconGroupState::Broken:
            Add(findings, Severity::Warning, "icon-broken",
                "the setup program's icon group 1 names images it does not hold");
            break;
        case IconGroupState::Whole:
            if (IconGroupIsFile(resources, ProjectIcon()))
                Add(findings, Severity::Warning, "project-icon",
                    "the setup shows the setup program's own icon, not the publisher's",
                    "put the publisher's icon in the package folder as Setup.ico");
            break;
    }
    if (FindResource(resources, kRtVersion, IDV_SETUP) == nullptr)
        Add(findings, Severity::Warning, "no-version-info",
            "the setup program has no version information: its Properties show none");
}

void CheckSetupBranding(const std::vector<uint8_t>& image, std::vector<Finding>* findings) {
    std::vector<Resource> resources;
    if (!ReadPeResources(image, &resources).empty() || resources.empty()) return;
    BrandingTexts t;
    bool notice = false, leadIn = false, body = false, support = false;
    t.publisherNotice = ResourceText(resources, IDR_PUBLISHER_NOTICE, &notice);
    t.licenceLeadIn = ResourceText(resources, IDR_LICENCE_LEAD_IN, &leadIn);
    t.licenceBody = ResourceText(resources, IDR_LICENCE_BODY, &body);
    t.supportText = ResourceText(resources, IDR_SUPPORT_TEXT, &support);
    // A text that is missing would look like an empty one, so the flags are tested before
    // CheckBrandingTexts could judge it. With an incomplete set the icon and version checks are
    // left out as well.
    if (!(notice && leadIn && body && support)) {
        // None at all: a setup program from before the texts were resources,
        // which carries them in its code.
        if (notice || leadIn || body || support)
            Add(findings, Severity::Warning, "texts-missing",
                "the setup program lacks some of the publisher's texts (resources 300 to 303): the welcome "
                "dialog "
                "shows them empty");
        return;
    }
    CheckBrandingTexts(t, findings);
    CheckCarriedBranding(resources, findings);
}

}  // namespace cepack
