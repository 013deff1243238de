// The resource section reader and writer cepack brands setups with, over an
// arbitrary file: reading reads only inside the image; whatever it reads,
// writing it back either is refused with a reason and leaves the image as it
// was, or gives an image from which the same resources read back. The
// checks verify makes of a setup's branding run over it too.
#include <vector>

#include "checks/branding_checks.h"
#include "fuzz_support.h"
#include "image/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    std::vector<cepack::Resource> resources;
    if (!cepack::ReadPeResources(image, &resources).empty()) {
        FUZZ_CHECK(resources.empty());
        return 0;
    }
    std::vector<cepack::Finding> findings;
    cepack::CheckSetupBranding(image, &findings);

    std::vector<uint8_t> rewritten = image;
    std::string why = cepack::WritePeResources(&rewritten, resources);
    if (!why.empty()) {
        FUZZ_CHECK(rewritten == image);
        return 0;
    }
    std::vector<cepack::Resource> back;
    FUZZ_CHECK(cepack::ReadPeResources(rewritten, &back).empty());
    FUZZ_CHECK(back.size() == resources.size());
    // The writer sorts; every resource read must come back once with its data.
    for (const cepack::Resource& r : resources) {
        size_t found = 0;
        for (const cepack::Resource& b : back)
            if (b.type.id == r.type.id && b.type.name == r.type.name && b.name.id == r.name.id &&
                b.name.name == r.name.name && b.language == r.language && b.data == r.data)
                ++found;
        FUZZ_CHECK(found >= 1);
    }
    return 0;
}
