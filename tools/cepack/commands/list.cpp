// cepack list and cepack extract: what an existing setup program carries,
// and its entries written out as the setup writes them.
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_folder.h"
#include "image/setup_archive.h"
#include "support/args.h"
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

const char kListHelp[] =
    "usage: cepack list FILE\n"
    "       cepack list --settings SETUP.exe|PACKAGE_DIR\n"
    "Lists the payload archive's records from the first to the last: the stored\n"
    "size of each block and, for entries the setup decodes (all but Setup.ini),\n"
    "the stated length at the front of the LZHUF stream. Columns:\n"
    "  stored stated name\n"
    "('-' when an entry is stored plain). A damaged archive exits with 1.\n"
    "  --settings    print instead the settings the setup uses, as it reads\n"
    "                Setup.ini of the setup program or of the package folder\n"
    "                (converted to the package's code page, as build stores it),\n"
    "                one Key=value line each: Name, ZDX, CAB and Ver with the\n"
    "                setup's defaults and cuts, Machine (the device kind row the\n"
    "                setup uses) and DeviceKind, a Staged line per CAB file the\n"
    "                setup stages, Component and a CabFiles line per CAB file the\n"
    "                application manager is told to install. Control characters,\n"
    "                bytes that are not UTF-8 and backslashes are written \\xHH.\n";

// The Setup.ini text the setup reads from `path`, a setup program or a
// package folder; *haveIni false when there is none. Returns kExitOk or the
// exit code of the reported failure.
int ReadSettingsSource(const std::string& path, std::string* iniText, bool* haveIni) {
    *haveIni = false;
    if (KindOfPath(path) == PathKind::Folder) {
        std::string iniPath = FindFolderFile(path, package::kIniEntryName);
        uint32_t codePage = kDefaultCodePage;
        if (iniPath.empty()) return kExitOk;
        if (!ReadPackageCodePage(path, &codePage) || !ReadFolderSetupIni(path, iniPath, codePage, iniText))
            return kExitBadInput;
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
        break;
    }
    PayloadFileClose(file);
    return exitCode;
}

int PrintSettings(const std::string& path) {
    std::string iniText;
    bool haveIni = false;
    int exitCode = ReadSettingsSource(path, &iniText, &haveIni);
    if (exitCode != kExitOk) return exitCode;
    fputs(SettingsLines(ReadPackageSettings(haveIni ? iniText : std::string())).c_str(), stdout);
    return kExitOk;
}

const char kExtractHelp[] =
    "usage: cepack extract SETUP.exe [-C DIR] [NAME...]\n"
    "Writes the entries of the setup's payload into DIR (default: the current\n"
    "folder) as the setup writes them: Setup.ini as stored, every other entry\n"
    "decoded. NAMEs (case ignored) pick entries; none means all. Where two records\n"
    "share a name, the one nearer the start of the directory is written, as the\n"
    "setup leaves it. Names that are not plain file names are never written.\n";

}  // namespace

int RunList(int argc, char** argv) {
    ParsedArgs args;
    int done = kExitOk;
    if (!ReadCommandArgs("list", kListHelp, argc, argv, {{"--settings", false}}, &args, &done)) return done;
    const bool settings = args.Has("--settings");
    if (args.positional.size() != 1)
        return UsageError("list", settings ? "--settings needs one SETUP.exe or PACKAGE_DIR" : "needs one FILE");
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
        if (r.status == RecordBlockOutside || r.status == RecordReadFailed ||
            r.status == RecordNameUnterminated) {
            exitCode = Fail(path, DescribeRecordStatus(r));
            continue;
        }
        total += r.entry.dataSize;
        uint32_t stated = 0;
        std::string statedText = "-";
        if (!IsStoredEntryName(r.entry.entryName)) {
            statedText = ReadStatedLength(file, r, &stated) ? std::to_string(stated) : "?";
        }
        printf("%10u %10s  %s\n", unsigned(r.entry.dataSize), statedText.c_str(),
               Printable(r.entry.entryName).c_str());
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

int RunExtract(int argc, char** argv) {
    ParsedArgs args;
    int done = kExitOk;
    if (!ReadCommandArgs("extract", kExtractHelp, argc, argv, {{"-C", true}}, &args, &done)) return done;
    if (args.positional.empty()) return UsageError("extract", "needs SETUP.exe");
    const std::string& path = args.positional[0];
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
    if (!MakeFolder(dir, &why)) {
        PayloadFileClose(file);
        return Fail(dir, "cannot be created: " + why);
    }
    int exitCode = kExitOk;
    std::vector<bool> found(wanted.size(), false);
    std::vector<const ArchiveRecord*> chosen;
    // First to last, keeping the first of equal names: the file the setup
    // leaves behind holds the block nearest the start of the directory.
    for (const ArchiveRecord& r : listing.records) {
        if (r.status != RecordOk) {
            exitCode = Fail(path, DescribeRecordStatus(r));
            continue;
        }
        bool pick = wanted.empty();
        for (size_t i = 0; i < wanted.size(); ++i)
            if (ArchiveNamesEqual(wanted[i].c_str(), r.entry.entryName)) pick = found[i] = true;
        if (!pick) continue;
        bool duplicate = false;
        for (const ArchiveRecord* c : chosen)
            if (ArchiveNamesEqual(c->entry.entryName, r.entry.entryName)) duplicate = true;
        if (!duplicate) chosen.push_back(&r);
    }
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!found[i]) exitCode = Fail(path, "no entry named '" + wanted[i] + "'");

    for (const ArchiveRecord* r : chosen) {
        const std::string target = JoinPath(dir, r->entry.entryName);
        PendingOutput output;
        if (!PendingOutputCreate(&output, target)) {
            exitCode = Fail(target, output.reason);
            continue;
        }
        bool ok;
        std::string problem = "cannot be written";
        if (IsStoredEntryName(r->entry.entryName)) {
            ok = PayloadFileSeek(file, r->blockOffset) &&
                 PayloadFileCopy(file, output.file, r->entry.dataSize);
        } else {
            FileSink sink{output.file, 0, false};
            ProgressMeter meter;
            ProgressMeterStart(&meter, std::string("extracting ") + r->entry.entryName);
            DecodeOutcome outcome = DecodeRecord(file, *r, FileByteSink(&sink), ProgressMeterCallback(&meter));
            ProgressMeterEnd(&meter);
            ok = DecodedCleanly(outcome);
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
