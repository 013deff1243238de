// cepack verify: reads an existing setup program as the setup reads it and
// reports every finding, one line each, then a summary. Reading the setup
// gathers what the checks need; the checks are the ones build makes of a
// package folder; the findings go through the one printer.
#include <cstdio>
#include <string>
#include <vector>

#include "checks/branding_checks.h"
#include "image/pe_resources.h"
#include "image/text_resources.h"
#include "checks/cab_check.h"
#include "checks/findings.h"
#include "checks/package_checks.h"
#include "commands.h"
#include "image/setup_archive.h"
#include "image/stub_file.h"
#include "image/stub_identity_reader.h"
#include "setup/package_info.h"
#include "support/escape.h"
#include "support/progress_meter.h"
#include "support/report.h"
#include "payload/payload_digest.h"

namespace cepack {

namespace {

// What verify reads of a setup program for its checks.
struct SetupContents {
    ArchiveListing listing;
    bool haveIdentity = false;
    std::vector<std::string> names;  // every sound record's name, repeats included
    PackageContent content;          // the first record of each name
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cabs;  // decoded, to be checked as cabinets
    uint64_t stored = 0, decoded = 0;
};

// Decodes a record that is only checked (its bytes are dropped), with the
// progress meter.
DecodeOutcome DecodeToCheck(PayloadFile* file, const ArchiveRecord& r) {
    ProgressMeter meter;
    ProgressMeterStart(&meter, std::string("checking ") + r.entry.entryName);
    DecodeOutcome outcome = DecodeRecord(file, r, ByteSink{nullptr, nullptr}, ProgressMeterCallback(&meter));
    ProgressMeterEnd(&meter);
    return outcome;
}

// Every record read as the setup would: Setup.ini as stored, Setup.bmp and
// CAB files decoded into memory, the rest decoded and dropped. What cannot
// be read is a finding about its entry.
void ReadSetup(PayloadFile* file, SetupContents* s, std::vector<Finding>* findings) {
    StubIdentity identity;
    s->haveIdentity = ReadStubIdentity(file, &identity);
    for (const ArchiveRecord& r : s->listing.records) {
        if (r.status != RecordOk) {
            Add(findings, Severity::Problem, "record-damaged", DescribeRecordStatus(r));
            continue;
        }
        const std::string name = r.entry.entryName;
        uint32_t stated = 0;
        s->names.push_back(name);
        // Where names repeat, the earliest record is the one the setup leaves.
        bool repeat = false;
        for (const PackageItem& item : s->content.items)
            if (ArchiveNamesEqual(item.name.c_str(), name.c_str())) repeat = true;
        PackageItem item{name, r.entry.dataSize, r.entry.dataSize};
        auto undecodable = [&](const DecodeOutcome& outcome) {
            AddAt(findings, name, 0, Severity::Problem, "entry-undecodable", DescribeDecodeProblem(outcome));
        };
        if (IsStoredEntryName(name.c_str())) {
            std::vector<uint8_t> bytes;
            if (repeat) {
            } else if (ReadStoredRecord(file, r, kIniLimit, &bytes)) {
                s->content.haveIni = true;
                s->content.iniText.assign(bytes.begin(), bytes.end());
            } else {
                AddAt(findings, name, 0, Severity::Problem, "unreadable", "cannot be read (or is over 1 MB)");
            }
        } else if (ArchiveNamesEqual(name.c_str(), package::kLogoEntryName) && !repeat) {
            DecodeOutcome outcome;
            s->content.haveBitmap = true;
            s->content.bitmapReadable =
                DecodeRecordToMemory(file, r, kBitmapLimit, &s->content.bitmap, &outcome);
            if (!s->content.bitmapReadable) undecodable(outcome);
            item.decodedSize = outcome.produced;
        } else if (IsCabName(name) && !repeat && ReadStatedLength(file, r, &stated) && stated <= kCabLimit) {
            DecodeOutcome outcome;
            std::vector<uint8_t> bytes;
            if (DecodeRecordToMemory(file, r, kCabLimit, &bytes, &outcome) && DecodedCleanly(outcome))
                s->cabs.push_back({name, std::move(bytes)});
            else
                undecodable(outcome);
            item.decodedSize = outcome.produced;
        } else {
            DecodeOutcome outcome = DecodeToCheck(file, r);
            if (!DecodedCleanly(outcome)) undecodable(outcome);
            item.decodedSize = outcome.produced;
        }
        s->stored += item.storedSize;
        s->decoded += item.decodedSize;
        if (!repeat) s->content.items.push_back(item);
    }
}

// The checks build makes of a package folder, made of what was read.
PackageSettings CheckSetup(const std::string& path, const SetupContents& s, std::vector<Finding>* findings) {
    if (!s.haveIdentity)
        Add(findings, Severity::Problem, "no-stub-identity",
            "the program that carries this payload is not a setup program of this project (it has no stub "
            "identity): it would not install the package");
    CheckEntryNames(s.names, findings);
    PackageSettings settings = CheckPackageContent(s.content, findings);
    std::vector<uint8_t> image;
    if (ReadProgramImage(path, &image)) {
        CheckSetupBranding(image, findings);
        std::vector<Resource> resources;
        if (ReadPeResources(image, &resources).empty()) CheckSetupTextSets(resources, settings, findings);
    }
    CheckEntriesShrink(s.content.items, findings);
    for (const auto& cab : s.cabs) CheckCabinet(cab.first, cab.second, findings);
    return settings;
}

void PrintSummary(const SetupContents& s, const PackageSettings& settings,
                  const std::vector<Finding>& findings) {
    size_t problems = 0;
    for (const Finding& f : findings) problems += f.severity == Severity::Problem;
    const size_t warnings = findings.size() - problems;
    printf("package: %s, version %s, for %s (Machine %d)\n", Printable(settings.appName).c_str(),
           Printable(settings.appVersion).c_str(), Printable(settings.deviceKindName).c_str(),
           int(settings.machine));
    printf("entries: %zu records, %llu bytes stored, %llu bytes decoded", s.listing.records.size(),
           (unsigned long long)s.stored, (unsigned long long)s.decoded);
    if (s.decoded != 0)
        printf(" (stored is %.1f%% of decoded)", 100.0 * double(s.stored) / double(s.decoded));
    printf("\n");
    for (const ArchiveRecord& r : s.listing.records)
        if (r.status == RecordOk)
            printf("  %-31s %10u\n", Printable(r.entry.entryName).c_str(), unsigned(r.entry.dataSize));
    if (s.listing.layout.hasCertificateTable)
        printf("signed: a certificate table of %lld bytes follows the payload\n",
               (long long)(s.listing.layout.fileLength - s.listing.layout.end));
    printf("result: %zu problem%s, %zu warning%s\n", problems, problems == 1 ? "" : "s", warnings,
           warnings == 1 ? "" : "s");
}

// The payload against its digest, as the setup checks it before it writes
// anything: a mismatch names what was damaged.
void CheckDigestOf(PayloadFile* file, const ArchiveListing& listing, std::vector<Finding>* findings) {
    const DigestCheck check = ArchiveCheckDigest(file);
    const std::string again = ": damaged in transit: download or copy it again";
    switch (check.status) {
        case DigestOk:
            return;
        case DigestAbsent:
            Add(findings, Severity::Warning, "no-digest",
                "the payload carries no digest (" + std::string(digest::kEntryName) +
                    "), so damage in transit cannot be told",
                "build it again with this cepack");
            return;
        case DigestBlockDamaged:
        case DigestUnreadable:
            if (check.recordIndex >= 0) {
                Add(findings, Severity::Problem, "damaged-in-transit",
                    "entry " + std::to_string(check.recordIndex + 1) + " (" + std::string(check.entryName) +
                        ")" + again);
                return;
            }
            break;
        case DigestMalformed:
            Add(findings, Severity::Problem, "damaged-in-transit",
                "the payload digest " + std::string(digest::kEntryName) + again);
            return;
        case DigestDirectoryDamaged:
            Add(findings, Severity::Problem, "damaged-in-transit",
                "the payload directory (" + std::to_string(listing.layout.entryCount) +
                    " records with the digest)" + again);
            return;
    }
    Add(findings, Severity::Problem, "damaged-in-transit",
        std::string(DescribeDigestStatus(check.status)) + again);
}

}  // namespace

int RunVerify(const Invocation& call) {
    const ParsedArgs& args = call.args;
    if (args.positional.size() != 1) return UsageError("verify", "needs one SETUP.exe");
    const std::string& path = args.positional[0];
    FindingsOutput output;
    output.base = path;
    output.baseIsFolder = false;
    output.stream = stdout;
    if (args.Has("--format") && !ParseFindingsFormat(args.Value("--format"), &output.format))
        return UsageError("verify", "--format takes text or json");

    PayloadFile* file = nullptr;
    SetupContents contents;
    std::vector<Finding> findings;
    std::string problem;
    switch (OpenSetupFile(path, &file, &contents.listing, &problem)) {
        case SetupFileOpened:
            break;
        case SetupFileUnreadable:
            return Fail(path, problem);
        case SetupFileNoArchive:
            // A damaged setup is a finding like any other, on stdout.
            Add(&findings, Severity::Problem, "no-payload", problem);
            PrintFindings(output, findings);
            return kExitBadInput;
    }
    CheckDigestOf(file, contents.listing, &findings);
    ReadSetup(file, &contents, &findings);
    PayloadFileClose(file);
    const PackageSettings settings = CheckSetup(path, contents, &findings);
    if (args.Has("--strict")) MakeWarningsProblems(&findings);
    PrintFindings(output, findings);
    if (!g_options.quiet && output.format == FindingsFormat::Text) PrintSummary(contents, settings, findings);
    return HasProblem(findings) ? kExitBadInput : kExitOk;
}

}  // namespace cepack
