// cepack list and cepack extract: what an existing setup program carries,
// and its entries written out as the setup writes them.
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_folder.h"
#include "image/setup_archive.h"
#include "checks/findings.h"
#include "commands.h"
#include "support/escape.h"
#include "support/file_io.h"
#include "support/paths.h"
#include "support/progress_meter.h"
#include "support/report.h"
#include "package/settings.h"
#include "setup/package_info.h"

namespace cepack {

namespace {

// The Setup.ini text the setup reads from `path`, a setup program or a
// package folder; *haveIni false when there is none. Returns kExitOk or the
// exit code of the reported failure.
int ReadSettingsSource(const std::string& path, std::string* iniText, bool* haveIni) {
    *haveIni = false;
    // A folder needs no archive opened. Its text goes through the package's code page, while the
    // setup program branch below takes the stored bytes unchanged.
    if (KindOfPath(path) == PathKind::Folder) {
        std::string iniName = FindFolderName(path, package::kIniEntryName);
        uint32_t codePage = kDefaultCodePage;
        // A folder with no Setup.ini is not a failure. *haveIni stays false and the caller goes on
        // with empty text.
        if (iniName.empty()) return kExitOk;
        std::vector<Finding> findings;
        // The order matters: the first call fills codePage, which the second needs to read the
        // text. If the first fails, the second is not run, and the findings gathered so far are
        // printed under the folder's path.
        if (!ReadPackageCodePage(path, &codePage, &findings) ||
            !ReadFolderSetupIni(path, iniName, codePage, iniText, &findings)) {
            FindingsOutput output;
            output.base = path;
            PrintFindings(output, findings);
            return kExitBadInput;
        }
        *haveIni = true;
        return kExitOk;
    }
    PayloadFile* file = nullptr;
    ArchiveListing listing;
    std::string problem;
    if (OpenSetupFile(path, &file, &listing, &problem) != SetupFileOpened) return Fail(path, problem);
    int exitCode = kExitOk;
    // The first sound record of the name is the one the setup leaves.
    for (const ArchiveRecord& r : listing.records) {
        if (r.status != RecordOk || !IsStoredEntryName(r.entry.entryName)) continue;
        std::vector<uint8_t> bytes;
        if (ReadStoredRecord(file, r, kIniLimit, &bytes)) {
            iniText->assign(bytes.begin(), bytes.end());
            *haveIni = true;
        } else {
            exitCode = Fail(path, "Setup.ini cannot be read (or is over 1 MB)");
        }
        // The search ends at the first sound match even when reading it failed, so a later record
        // of the same name never replaces it.
        break;
    }
    PayloadFileClose(file);
    return exitCode;
}

// With no Setup.ini, ReadPackageSettings is given an empty string, so settings are still printed
// and the exit code is kExitOk. Only a source that cannot be read stops the output.
int PrintSettings(const std::string& path) {
    std::string iniText;
    bool haveIni = false;
    int exitCode = ReadSettingsSource(path, &iniText, &haveIni);
    if (exitCode != kExitOk) return exitCode;
    fputs(SettingsLines(ReadPackageSettings(haveIni ? iniText : std::string())).c_str(), stdout);
    return kExitOk;
}

}  // namespace

// A bad record does not end the listing. It is reported, exitCode keeps the failure, and the loop
// goes on, so one run shows every record that can be shown.
int RunList(const Invocation& call) {
    const ParsedArgs& args = call.args;
    const bool settings = args.Has("--settings");
    if (args.positional.size() != 1)
        return UsageError("list",
                          settings ? "--settings needs one SETUP.exe or PACKAGE_DIR" : "needs one FILE");
    const std::string& path = args.positional[0];
    if (settings) return PrintSettings(path);
    PayloadFile* file = nullptr;
    ArchiveListing listing;
    std::string problem;
    if (OpenSetupFile(path, &file, &listing, &problem) != SetupFileOpened) return Fail(path, problem);
    int exitCode = kExitOk;
    uint64_t total = 0;
    printf("%10s %10s  %s\n", "stored", "stated", "name");
    for (const ArchiveRecord& r : listing.records) {
        // Records with these statuses get no row and add nothing to total, yet the last line still
        // counts them through records.size(). With five records, one of them cut off this way,
        // four rows are printed above "5 records".
        if (r.status == RecordBlockOutside || r.status == RecordReadFailed ||
            r.status == RecordNameUnterminated) {
            exitCode = Fail(path, DescribeRecordStatus(r));
            continue;
        }
        total += r.entry.dataSize;
        uint32_t stated = 0;
        std::string statedText = "-";
        // The stated column has three forms: "-" for an entry kept as stored, which is not asked
        // for a length, a number where the length could be read, and "?" where it could not. A "?"
        // alone leaves the exit code as it was.
        if (!IsStoredEntryName(r.entry.entryName)) {
            statedText = ReadStatedLength(file, r, &stated) ? std::to_string(stated) : "?";
        }
        printf("%10u %10s  %s\n", unsigned(r.entry.dataSize), statedText.c_str(),
               Printable(r.entry.entryName).c_str());
        // Unlike the statuses skipped above, this one still has a row and counts in total. The
        // failure is added after the row is printed.
        if (r.status == RecordNameNotPlain) exitCode = Fail(path, DescribeRecordStatus(r));
    }
    printf("%zu records, %llu bytes of blocks", listing.records.size(), (unsigned long long)total);
    if (listing.layout.hasCertificateTable)
        printf(", signed (certificate table of %lld bytes after the archive)",
               (long long)(listing.layout.fileLength - listing.layout.end));
    printf("\n");
    PayloadFileClose(file);
    return exitCode;
}

int RunExtract(const Invocation& call) {
    const ParsedArgs& args = call.args;
    if (args.positional.empty()) return UsageError("extract", "needs SETUP.exe");
    const std::string& path = args.positional[0];
    // The check above ensures a first argument, so begin() + 1 is valid. With only SETUP.exe given
    // the list is empty, which the loop below takes as a wish for every entry.
    std::vector<std::string> wanted(args.positional.begin() + 1, args.positional.end());
    std::string dir = args.Has("-C") ? args.Value("-C") : ".";
    PayloadFile* file = nullptr;
    ArchiveListing listing;
    std::string problem;
    if (OpenSetupFile(path, &file, &listing, &problem) != SetupFileOpened) return Fail(path, problem);
    std::string why;
    if (KindOfPath(dir) != PathKind::Missing && KindOfPath(dir) != PathKind::Folder) {
        PayloadFileClose(file);
        return Fail(dir, "exists and is not a folder");
    }
    // This runs for an existing folder too, so extraction into one depends on MakeFolder
    // succeeding there.
    if (!MakeFolder(dir, &why)) {
        PayloadFileClose(file);
        return Fail(dir, "cannot be created: " + why);
    }
    int exitCode = kExitOk;
    std::vector<bool> found(wanted.size(), false);
    // These point into listing.records, so that vector must not change until the writing loop has
    // ended.
    std::vector<const ArchiveRecord*> chosen;
    // First to last, keeping the first of equal names: the file the setup
    // leaves behind holds the block nearest the start of the directory.
    for (const ArchiveRecord& r : listing.records) {
        // Damaged records are reported even if their names were not asked for. As they never enter
        // chosen, a later sound record of the same name can still be picked.
        if (r.status != RecordOk) {
            exitCode = Fail(path, DescribeRecordStatus(r));
            continue;
        }
        bool pick = wanted.empty();
        // There is no early exit, so each matching argument is marked found. For "a.cab a.cab"
        // both flags become true, while the duplicate check still writes the entry once.
        for (size_t i = 0; i < wanted.size(); ++i)
            if (ArchiveNamesEqual(wanted[i].c_str(), r.entry.entryName)) pick = found[i] = true;
        if (!pick) continue;
        bool duplicate = false;
        for (const ArchiveRecord* c : chosen)
            if (ArchiveNamesEqual(c->entry.entryName, r.entry.entryName)) duplicate = true;
        if (!duplicate) chosen.push_back(&r);
    }
    // An unknown name makes the command fail but does not stop the entries that were found from
    // being written.
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!found[i]) exitCode = Fail(path, "no entry named '" + wanted[i] + "'");

    for (const ArchiveRecord* r : chosen) {
        const std::string target = JoinPath(dir, r->entry.entryName);
        PendingOutput output;
        // Output stays pending until the commit below, and a failed entry is abandoned instead.
        // Either way the loop moves on to the next entry.
        if (!PendingOutputCreate(&output, target)) {
            exitCode = Fail(target, output.reason);
            continue;
        }
        bool ok;
        std::string problem = "cannot be written";
        if (IsStoredEntryName(r->entry.entryName)) {
            // The seek is needed because all entries are read through the same file, whose
            // position depends on what was read before.
            ok = PayloadFileSeek(file, r->blockOffset) &&
                 PayloadFileCopy(file, output.file, r->entry.dataSize);
        } else {
            FileSink sink{output.file, 0, false};
            ProgressMeter meter;
            ProgressMeterStart(&meter, std::string("extracting ") + r->entry.entryName);
            DecodeOutcome outcome =
                DecodeRecord(file, *r, FileByteSink(&sink), ProgressMeterCallback(&meter));
            ProgressMeterEnd(&meter);
            ok = DecodedCleanly(outcome);
            // The decoder's description is used only when the output sink did not fail. After a
            // failed write the default "cannot be written" stays, since the entry's data is not
            // the cause.
            if (!ok && !outcome.sinkFailed) problem = DescribeDecodeProblem(outcome);
        }
        if (!ok) {
            PendingOutputAbandon(&output);
            exitCode = Fail(ok ? target : path + ": " + r->entry.entryName, problem);
            continue;
        }
        if (!PendingOutputCommit(&output)) {
            exitCode = Fail(target, "cannot be written");
            continue;
        }
        if (!g_options.quiet) printf("%s\n", Printable(target).c_str());
    }
    PayloadFileClose(file);
    return exitCode;
}

}  // namespace cepack
