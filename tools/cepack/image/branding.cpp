// The branding written into the setup program. See image/branding.h.
#include "image/branding.h"

#include "image/icon.h"
#include "image/pe_resources.h"
#include "image/text_resources.h"
#include "image/version_info.h"
#include "ui/licence_texts.h"
#include "ui/resource.h"

namespace cepack {

namespace {

bool AnyBranding(const FolderBranding& f) {
    return !f.settingsName.empty() || !f.licenceName.empty() || !f.iconName.empty();
}

}  // namespace

// The resources are read into a list, edited there and written back in one go at the end, so no
// early return leaves the stub half branded.
std::string BrandSetupImage(const BrandingInputs& in, std::vector<uint8_t>* stub) {
    const FolderBranding& f = *in.folder;
    std::vector<Resource> resources;
    std::string why = ReadPeResources(*stub, &resources);
    if (!why.empty()) {
        if (!AnyBranding(f)) return "";
        return "cannot carry the publisher's branding: " + why;
    }
    if (f.usable) {
        if (f.copyright.given) SetResourceText(&resources, IDR_PUBLISHER_NOTICE, f.copyright.text);
        if (f.web.given || f.email.given) SetResourceText(&resources, IDR_SUPPORT_TEXT, SupportTextOf(f));
        std::string leadIn, body;
        std::vector<Finding> said;  // by the folder's checks already
        // The lead-in and the body are replaced together or not at all: when the licence does not
        // split, both resources keep what the stub brought.
        if (!f.licenceName.empty() && SplitLicence(f, &leadIn, &body, &said)) {
            SetResourceText(&resources, IDR_LICENCE_LEAD_IN, leadIn);
            SetResourceText(&resources, IDR_LICENCE_BODY, body);
        }
        std::vector<IconImage> images;
        // An icon that does not parse is passed over without an error here, and the stub's own
        // icon stays.
        if (!f.iconName.empty() && ParseIcon(f.icon, &images).empty()) ReplaceIcon(&resources, images);
        PutTextSetResources(f.dir, f.settings, f.codePage, &resources);
    }
    bool present = false;  // the setup program's own notice when the folder gives none
    // The version information is replaced even when the folder is not usable, since the product
    // name and version come from the package.
    VersionValues v;
    v.codePage = f.codePage;
    v.companyName = f.publisher.given ? f.publisher.text : SETUP_PLACEHOLDER_PUBLISHER;
    v.legalCopyright = ResourceText(resources, IDR_PUBLISHER_NOTICE, &present);
    v.productName = in.appName;
    v.version = in.appVersion;
    v.originalFilename = in.outName;
    // The old entry goes first, or the list would hold two version resources under the same name.
    RemoveResources(&resources, kRtVersion, IDV_SETUP);
    Resource version;
    version.type.id = kRtVersion;
    version.name.id = IDV_SETUP;
    version.language = kLangUsEnglish;
    version.data = VersionResource(v);
    resources.push_back(version);
    return WritePeResources(stub, resources);
}

}  // namespace cepack
