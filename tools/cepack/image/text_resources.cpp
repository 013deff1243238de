// Text sets in and out of the setup program's resources; see
// image/text_resources.h.
#include "image/text_resources.h"

#include "common/byte_order.h"
#include "common/text_set_format.h"
#include "package/texts.h"
#include "ui/resource.h"

namespace cepack {

namespace {

// The bytes are taken as they are, by length and without relying on a terminator. A missing notice
// gives an empty string.
std::string NoticeOf(const std::vector<Resource>& resources) {
    const Resource* r = FindResource(resources, kRtRcData, IDR_PUBLISHER_NOTICE);
    return r != nullptr ? std::string(r->data.begin(), r->data.end()) : std::string();
}

}  // namespace

// Findings come from two steps, reading the sets and then measuring each against the same sample
// of the package's texts. A package without text sets gets no width checks, and its sample is not
// read.
void CheckFolderTexts(const std::string& dir, const std::string& settings, uint32_t packageCodePage,
                      const std::string& notice, std::vector<Finding>* findings) {
    const std::vector<PackedTextSet> sets = ReadPackageTextSets(dir, settings, packageCodePage, findings);
    if (sets.empty()) return;
    const TextSample sample = ReadTextSample(dir, notice);
    for (const PackedTextSet& set : sets) CheckTextSetWidths(set, sample, findings);
}

// Reads the sets again from the folder, so `dir`, `settings` and the code page must be those given
// to CheckFolderTexts; otherwise findings would be dropped here that nobody has seen.
void PutTextSetResources(const std::string& dir, const std::string& settings, uint32_t packageCodePage,
                         std::vector<Resource>* resources) {
    std::vector<Finding> ignored;  // build has reported them already
    const std::vector<PackedTextSet> sets = ReadPackageTextSets(dir, settings, packageCodePage, &ignored);
    // Old sets and their index go even when the package has none, or the setup would keep showing
    // texts that came with the stub.
    RemoveResources(resources, kRtRcData, textset::kTextSetResource);
    RemoveResources(resources, kRtRcData, textset::kTextSetIndexResource);
    if (sets.empty()) return;
    for (const PackedTextSet& set : sets) {
        Resource r;
        r.type.id = kRtRcData;
        r.name.id = textset::kTextSetResource;
        // All sets share one type and one name, so the language is what tells them apart, and
        // CheckSetupTextSets finds them by it.
        r.language = set.language;
        r.codePage = set.codePage;
        r.data = PackTextSet(set);
        resources->push_back(r);
    }
    Resource index;
    index.type.id = kRtRcData;
    index.name.id = textset::kTextSetIndexResource;
    index.language = 0;  // neutral: the setup finds it whatever the user's language
    // Made from the same list as the resources above, so that the index names exactly the sets
    // that were added.
    index.data = PackTextSetIndex(sets);
    resources->push_back(index);
}

// Checks a finished setup from its resources alone, without the package folder. No index means no
// text sets, which is no finding.
void CheckSetupTextSets(const std::vector<Resource>& resources, const PackageSettings& settings,
                        std::vector<Finding>* findings) {
    const Resource* index = FindResource(resources, kRtRcData, textset::kTextSetIndexResource);
    if (index == nullptr) return;
    uint16_t languages[textset::kMaxSets];
    // The array's capacity goes along so that the parser can keep within it; a negative count
    // marks a damaged index.
    const int count = ParseTextSetIndex(index->data.data(), index->data.size(), languages, textset::kMaxSets);
    if (count < 0) {
        Add(findings, Severity::Problem, "text-index-damaged",
            "the index of the setup's text sets (resource 311) is cut short: the setup shows its English");
        return;
    }
    std::vector<uint16_t> ids(languages, languages + count);
    std::vector<std::vector<uint8_t>> data;
    for (uint16_t id : ids) {
        const Resource* found = nullptr;
        for (const Resource& r : resources)
            if (r.type.name.empty() && r.type.id == kRtRcData && r.name.name.empty() &&
                r.name.id == textset::kTextSetResource && r.language == id)
                found = &r;
        // A set that is in the index but not in the resources adds an empty entry, which keeps
        // `data` in step with `ids`. Leaving it out would pair each later language with the wrong
        // texts.
        data.push_back(found != nullptr ? found->data : std::vector<uint8_t>());
    }
    TextSample sample;
    sample.appName = settings.appName;
    sample.appVersion = settings.appVersion;
    sample.deviceKind = settings.deviceKindIndex;
    // The notice comes from the setup itself, so the widths are checked with the text it will
    // really show.
    sample.notice = NoticeOf(resources);
    CheckPackedTextSets(ids, data, sample, findings);
}

}  // namespace cepack
