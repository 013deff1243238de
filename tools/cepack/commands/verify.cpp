// cepack verify: reads an existing setup program as the setup reads it and
// reports every finding, one line each, then a summary.
#include <cstdio>
#include <string>
#include <vector>

#include "image/branding.h"
#include "checks/cab_check.h"
#include "image/setup_archive.h"
#include "support/args.h"
#include "checks/package_checks.h"
#include "commands.h"
#include "support/escape.h"
#include "support/progress_meter.h"
#include "support/report.h"
#include "image/stub_identity_reader.h"
#include "payload/payload_digest.h"
#include "setup/package_info.h"

namespace cepack {

namespace {

const char kVerifyHelp[] =
    "usage: cepack verify SETUP.exe [--strict] [--quiet]\n"
    "Reads the setup program's payload as the setup reads it and prints one line\n"
    "per finding ('error:' the setup would fail for the user, 'warning:' a\n"
    "doubtful point), then a summary. Checks: the archive's records lie inside\n"
    "the file with plain names of 1 to 31 characters, no two equal ignoring case;\n"
    "every compressed entry decodes to exactly its stated length within its\n"
    "block; Setup.ini is stored plain with an [AppInfo] section whose values fit\n"
    "their fields and whose Machine names a device kind; the device data file,\n"
    "Setup.bmp and the device kind's CAB files are present; [CEAppManager] names\n"
    "a component whose CabFiles lists exactly the CAB files the setup stages.\n"
    "A finding from a line of Setup.ini names it as 'Setup.ini:LINE:'.\n"
    "  --strict      count every warning as a problem\n"
    "Exit status: 0 nothing wrong (warnings allowed), 1 a problem, 2 wrong usage.\n";

// The payload against its digest, as the setup checks it before it writes
// anything: a mismatch names what was damaged.
void CheckDigestOf(PayloadFile* file, const ArchiveListing& listing, std::vector<Finding>* findings) {
    const DigestCheck check = ArchiveCheckDigest(file);
    const std::string again = ": damaged in transit: download or copy it again";
    switch (check.status) {
        case DigestOk:
            return;
        case DigestAbsent:
            findings->push_back({Severity::Warning,
                                 "the payload carries no digest (" + std::string(digest::kEntryName) +
                                     "), so damage in transit cannot be told: build it again with this cepack"});
            return;
        case DigestBlockDamaged:
        case DigestUnreadable:
            if (check.recordIndex >= 0) {
                findings->push_back({Severity::Problem, "entry " + std::to_string(check.recordIndex + 1) + " (" +
                                                            std::string(check.entryName) + ")" + again});
                return;
            }
            break;
        case DigestMalformed:
            findings->push_back({Severity::Problem, "the payload digest " + std::string(digest::kEntryName) + again});
            return;
        case DigestDirectoryDamaged:
            findings->push_back({Severity::Problem, "the payload directory (" +
                                                        std::to_string(listing.layout.entryCount) +
                                                        " records with the digest)" + again});
            return;
    }
    findings->push_back({Severity::Problem, std::string(DescribeDigestStatus(check.status)) + again});
}

}  // namespace

int RunVerify(int argc, char** argv) {
    ParsedArgs args;
    int done = kExitOk;
    if (!ReadCommandArgs("verify", kVerifyHelp, argc, argv, {{"--strict", false}}, &args, &done)) return done;
    if (args.positional.size() != 1) return UsageError("verify", "needs one SETUP.exe");
    const std::string& path = args.positional[0];
    PayloadFile* file = nullptr;
    ArchiveListing listing;
    std::string problem;
    switch (OpenSetupFile(path, &file, &listing, &problem)) {
        case SetupFileOpened:
            break;
        case SetupFileUnreadable:
            return Fail(path, problem);
        case SetupFileNoArchive:
            // A damaged setup is a finding like any other, reported on stdout.
            printf("%s: error: %s\n", Printable(path).c_str(), Printable(problem).c_str());
            return kExitBadInput;
    }

    std::vector<Finding> findings;
    StubIdentity identity;
    if (!ReadStubIdentity(file, &identity))
        findings.push_back({Severity::Problem,
                            "the program that carries this payload is not a setup program of this project (it has "
                            "no stub identity): it would not install the package"});
    CheckDigestOf(file, listing, &findings);
    std::vector<std::string> names;
    PackageContent content;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cabs;
    uint64_t stored = 0, decoded = 0;
    for (const ArchiveRecord& r : listing.records) {
        if (r.status != RecordOk) {
            findings.push_back({Severity::Problem, DescribeRecordStatus(r)});
            continue;
        }
        const std::string name = r.entry.entryName;
        uint32_t stated = 0;
        names.push_back(name);
        // Where names repeat, the earliest record is the one the setup leaves.
        bool repeat = false;
        for (const PackageItem& item : content.items)
            if (ArchiveNamesEqual(item.name.c_str(), name.c_str())) repeat = true;
        PackageItem item{name, r.entry.dataSize, r.entry.dataSize};
        if (IsStoredEntryName(name.c_str())) {
            if (!repeat) {
                std::vector<uint8_t> bytes;
                if (ReadStoredRecord(file, r, kIniLimit, &bytes)) {
                    content.haveIni = true;
                    content.iniText.assign(bytes.begin(), bytes.end());
                } else {
                    findings.push_back({Severity::Problem, "Setup.ini cannot be read (or is over 1 MB)"});
                }
            }
        } else if (ArchiveNamesEqual(name.c_str(), package::kLogoEntryName) && !repeat) {
            DecodeOutcome outcome;
            content.haveBitmap = true;
            content.bitmapReadable = DecodeRecordToMemory(file, r, kBitmapLimit, &content.bitmap, &outcome);
            if (!content.bitmapReadable)
                findings.push_back({Severity::Problem, name + ": " + DescribeDecodeProblem(outcome)});
            item.decodedSize = outcome.produced;
        } else if (IsCabName(name) && !repeat && ReadStatedLength(file, r, &stated) && stated <= kCabLimit) {
            // Decoded into memory, to be checked as a cabinet below.
            DecodeOutcome outcome;
            std::vector<uint8_t> bytes;
            if (DecodeRecordToMemory(file, r, kCabLimit, &bytes, &outcome) && DecodedCleanly(outcome))
                cabs.push_back({name, std::move(bytes)});
            else
                findings.push_back({Severity::Problem, name + ": " + DescribeDecodeProblem(outcome)});
            item.decodedSize = outcome.produced;
        } else {
            ProgressMeter meter;
            ProgressMeterStart(&meter, "checking " + name);
            DecodeOutcome outcome = DecodeRecord(file, r, ByteSink{nullptr, nullptr}, ProgressMeterCallback(&meter));
            ProgressMeterEnd(&meter);
            if (!DecodedCleanly(outcome))
                findings.push_back({Severity::Problem, name + ": " + DescribeDecodeProblem(outcome)});
            item.decodedSize = outcome.produced;
        }
        stored += item.storedSize;
        decoded += item.decodedSize;
        if (!repeat) content.items.push_back(item);
    }
    PayloadFileClose(file);
    CheckEntryNames(names, &findings);
    PackageSettings settings = CheckPackageContent(content, &findings);
    std::vector<uint8_t> image;
    if (ReadProgramImage(path, &image)) CheckSetupBranding(image, &findings);
    CheckEntriesShrink(content.items, &findings);
    for (const auto& cab : cabs) CheckCabinet(cab.first, cab.second, &findings);
    if (args.Has("--strict")) MakeWarningsProblems(&findings);

    size_t problems = 0, warnings = 0;
    for (const Finding& f : findings) {
        bool problem = f.severity == Severity::Problem;
        (problem ? problems : warnings) += 1;
        if (f.line)
            printf("%s: Setup.ini:%u: %s: %s\n", Printable(path).c_str(), unsigned(f.line),
                   problem ? "error" : "warning", Printable(f.text).c_str());
        else
            printf("%s: %s: %s\n", Printable(path).c_str(), problem ? "error" : "warning",
                   Printable(f.text).c_str());
    }
    if (!g_options.quiet) {
        printf("package: %s, version %s, for %s (Machine %d)\n", Printable(settings.appName).c_str(),
               Printable(settings.appVersion).c_str(), Printable(settings.deviceKindName).c_str(),
               int(settings.machine));
        printf("entries: %zu records, %llu bytes stored, %llu bytes decoded", listing.records.size(),
               (unsigned long long)stored, (unsigned long long)decoded);
        if (decoded != 0) printf(" (stored is %.1f%% of decoded)", 100.0 * double(stored) / double(decoded));
        printf("\n");
        for (const ArchiveRecord& r : listing.records)
            if (r.status == RecordOk)
                printf("  %-31s %10u\n", Printable(r.entry.entryName).c_str(), unsigned(r.entry.dataSize));
        if (listing.layout.hasCertificateTable)
            printf("signed: a certificate table of %lld bytes follows the payload\n",
                   (long long)(listing.layout.fileLength - listing.layout.end));
        printf("result: %zu problem%s, %zu warning%s\n", problems, problems == 1 ? "" : "s", warnings,
               warnings == 1 ? "" : "s");
    }
    return problems ? kExitBadInput : kExitOk;
}

}  // namespace cepack
