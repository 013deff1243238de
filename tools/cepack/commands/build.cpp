// cepack build: a package folder becomes a setup program. The setup program
// (the stub) is copied, then zero padding, then the payload archive: every
// regular file of the folder, sorted by name, Setup.ini stored plain and
// every other file LZHUF-compressed. The same inputs give the same bytes.
//
// The blocks are first written to a temporary file beside the output, since
// the padding that puts the file length on a multiple of 8 (so a signer adds
// none of its own) goes in front of them and depends on their total size.
#include <cstdio>
#include <string>
#include <vector>

#include "checks/branding_checks.h"
#include "checks/cab_check.h"
#include "checks/findings.h"
#include "checks/package_checks.h"
#include "commands.h"
#include "image/parallel_pack.h"
#include "image/pe_checksum.h"
#include "image/setup_archive.h"
#include "image/signing.h"
#include "image/stub_file.h"
#include "image/stub_identity_reader.h"
#include "package/branding_files.h"
#include "package/build_only_files.h"
#include "package/overrides.h"
#include "package/package_folder.h"
#include "package/settings.h"
#include "payload/archive.h"
#include "setup/package_info.h"
#include "support/escape.h"
#include "support/file_io.h"
#include "support/locate.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/tempfile.h"
#include "payload/payload_digest.h"

namespace cepack {

namespace {

std::string DefaultStub(const char* argv0) { return FindWindowsProgram(argv0, "setup.exe"); }

struct Input {
    std::string name;      // the entry name, in the package's code page
    std::string fileName;  // the file's name in the folder
    std::string path;
    uint64_t size;
};

// Writes stub + padding + blocks + directory to `out`.
bool Assemble(PayloadFile* out, PayloadFile* stub, uint64_t stubLength, PayloadFile* blocks,
              const ArchiveWriter& writer) {
    if (!PayloadFileSeek(stub, 0) || !PayloadFileCopy(stub, out, stubLength)) return false;
    uint32_t pad = ArchivePaddingFor(stubLength, ArchiveWriterLength(&writer), archive::kSigningAlignment);
    const uint8_t zeros[archive::kSigningAlignment] = {};
    if (pad && !PayloadFileWrite(out, zeros, pad)) return false;
    if (!PayloadFileSeek(blocks, 0) || !PayloadFileCopy(blocks, out, writer.blockBytes)) return false;
    return ArchiveWriteDirectory(&writer, out) == ArchiveWriteOk;
}

// What one build works from, gathered from the command line.
struct BuildRequest {
    std::string dir;
    std::string outPath;
    std::string stubPath;
    LzhufLevel level;
    unsigned threads;
    bool force;
    bool strict = false;
    uint32_t codePage = kDefaultCodePage;
    FindingsFormat format = FindingsFormat::Text;
    bool signing = false;
    SignCommand sign;
};

// The findings of a build go to stderr beside its other messages, or as
// JSON objects to stdout for a script to read; a file is named by its path
// in the package folder.
FindingsOutput OutputFor(const BuildRequest& request) {
    FindingsOutput output;
    output.base = request.dir;
    output.format = request.format;
    output.stream = request.format == FindingsFormat::Json ? stdout : stderr;
    return output;
}

// Findings judged (--strict), printed once each, and the verdict: kExitOk
// when the build may go on.
int Judge(const BuildRequest& request, std::vector<Finding>* findings) {
    if (request.strict) MakeWarningsProblems(findings);
    SpellFilesAsTheFolderDoes(request.dir, findings);
    PrintFindings(OutputFor(request), *findings);
    if (HasProblem(*findings) && !request.force)
        return Fail(request.dir, "not built: the setup would fail (use --force to build anyway)");
    return kExitOk;
}

// The output replaces its file only at the end, but a build whose output is
// its own stub would hide this package inside every later setup built from
// it. Compared as the file system sees them, so another spelling or a link
// does not get past it.
int CheckOutputPath(const BuildRequest& request) {
    const std::string& out = request.outPath;
    if (KindOfPath(out) == PathKind::Folder)
        return Fail(out, "is a folder; -o names the setup program to write");
    if (SameFile(out, request.stubPath))
        return Fail(out, "is the setup program the build starts from (" + request.stubPath +
                             "); write the setup elsewhere");
    return kExitOk;
}

// The folder's regular files, sorted by name; what is left out is a
// finding. Returns kExitOk or the exit code of the reported failure.
int CollectInputs(const BuildRequest& request, std::vector<Input>* inputs, std::vector<Finding>* findings) {
    const std::string& dir = request.dir;
    if (KindOfPath(dir) != PathKind::Folder) return Fail(dir, "no such folder");
    int exitCode = CheckOutputPath(request);
    if (exitCode != kExitOk) return exitCode;
    std::vector<std::string> names;
    if (!ListFolder(dir, &names)) return Fail(dir, "cannot be read");
    for (const std::string& name : names) {
        std::string path = JoinPath(dir, name);
        // A link may lead anywhere; only what stays in the folder is the
        // package (a link out could ship a private file), --force or not.
        std::string target;
        LinkCheck link = CheckLink(path, dir, &target);
        if (link == LinkCheck::Outside) {
            exitCode = Fail(path, "a link to " + target +
                                      ", outside the package folder; not packed (copy the file in instead)");
            continue;
        }
        if (link == LinkCheck::Broken) {
            exitCode = Fail(path, "a link to " + target + ", which does not exist");
            continue;
        }
        if (SameFile(path, request.outPath))
            return Fail(request.outPath, "is the package's own " + name +
                                             ", which the build reads; write the setup elsewhere");
        if (IsBuildOnlyFile(name)) continue;  // read by the build, never packed
        if (KindOfPath(path) != PathKind::File) {
            AddAt(findings, name, 0, Severity::Warning, "not-a-file", "not a regular file; left out");
            continue;
        }
        int64_t size = SizeOfFile(path);
        if (size < 0) return Fail(path, "cannot be read");
        if (uint64_t(size) > archive::kMaxArchiveSize)
            return Fail(path, "too large: the payload format holds at most 2^31 bytes");
        inputs->push_back(Input{name, name, path, uint64_t(size)});
    }
    if (exitCode != kExitOk) return exitCode;
    // Not a file of the package (said above), but a new one in its folder.
    if (OutputInsideFolder(request.outPath, dir))
        return Fail(request.outPath,
                    "lies inside the package folder it is built from: the next build would pack it");
    if (inputs->empty()) return Fail(dir, "holds no files to pack");
    return kExitOk;
}

// The checks verify makes of a setup, made of the folder before anything is
// written, on the entry names and the Setup.ini text as they will be stored
// (converted to the package's code page; the text into `*iniText`), into
// `*findings`. Returns kExitOk, or the exit code of a failure that ends the
// build whatever the findings.
int CheckInputs(const BuildRequest& request, std::vector<Input>* inputList, std::string* iniText,
                std::vector<Finding>* findings) {
    const std::string& dir = request.dir;
    std::vector<Input>& inputs = *inputList;
    for (Input& in : inputs) {
        std::string problem;
        if (!EntryNameInCodePage(in.name, request.codePage, &in.name, &problem))
            return Fail(in.path, problem);
    }
    // Names the format cannot hold are never written, --force or not.
    std::vector<std::string> entryNames;
    for (const Input& in : inputs) entryNames.push_back(in.name);
    const size_t before = findings->size();
    CheckEntryNames(entryNames, findings);
    if (findings->size() != before) return kExitBadInput;

    PackageContent content;
    OverriddenText overridden;  // Setup.ini with the --set values written in
    for (Input& in : inputs) {
        if (IsStoredEntryName(in.name.c_str())) {
            if (!ReadFolderSetupIni(dir, in.fileName, request.codePage, iniText, findings))
                return kExitBadInput;
            Finding refusal;
            if (!ApplyOverrides(*iniText, package::kIniEntryName, request.codePage, &overridden, &refusal)) {
                findings->push_back(refusal);
                return kExitBadInput;
            }
            *iniText = overridden.text;
            in.size = iniText->size();
            content.haveIni = true;
            content.iniText = *iniText;
        }
        content.items.push_back(PackageItem{in.name, in.size, in.size});
        if (ArchiveNamesEqual(in.name.c_str(), package::kLogoEntryName)) {
            content.haveBitmap = true;
            content.bitmapReadable = ReadWholeFile(in.path, &content.bitmap, kBitmapLimit);
            if (!content.bitmapReadable && in.size <= kBitmapLimit) return Fail(in.path, "cannot be read");
        }
    }
    // Checked as the setup reads the text, then said where the user wrote it:
    // a line a --set value wrote names the option.
    std::vector<Finding> contentFindings;
    CheckPackageContent(content, &contentFindings);
    AttributeOverrideFindings(overridden, package::kIniEntryName, &contentFindings);
    findings->insert(findings->end(), contentFindings.begin(), contentFindings.end());
    for (const Input& in : inputs) {
        std::vector<uint8_t> cab;
        if (!IsCabName(in.name) || in.size > kCabLimit) continue;
        if (!ReadWholeFile(in.path, &cab, kCabLimit)) return Fail(in.path, "cannot be read");
        CheckCabinet(in.name, cab, findings);
    }
    if (!content.haveIni && HasOverridesFor(package::kIniEntryName)) {
        for (const Override& o : BuildOverrides())
            if (o.file == std::string(package::kIniEntryName))
                AddForOption(findings, o.option, Severity::Problem, "set-without-file",
                             "the package has no Setup.ini for this value to go in");
        return kExitBadInput;
    }
    return kExitOk;
}

// Opens the setup program the output starts from.
int OpenStub(const BuildRequest& request, PayloadFile** stub, int64_t* stubLength) {
    const std::string& stubPath = request.stubPath;
    *stub = PayloadFileOpenRead(stubPath.c_str());
    *stubLength = *stub ? PayloadFileLength(*stub) : -1;
    if (*stubLength < 0) {
        if (*stub) PayloadFileClose(*stub);
        *stub = nullptr;
        return Fail(stubPath,
                    "no setup program here (put a setup.exe beside cepack, build one with 'make', or give "
                    "--stub FILE)");
    }
    std::string problem = StubProblem(*stub);
    if (problem.empty()) return kExitOk;
    if (request.force) {
        Warn(stubPath, problem + " (built anyway: --force)");
        return kExitOk;
    }
    PayloadFileClose(*stub);
    *stub = nullptr;
    return Fail(stubPath, problem);
}

// Every entry's block, in directory order, through `writer` into its
// blocks file, compressed on `request.threads` threads. Returns kExitOk or
// the exit code of the reported failure.
int WriteBlocks(const BuildRequest& request, const std::vector<Input>& inputs, const std::string& iniText,
                ArchiveWriter* writer) {
    std::vector<BlockInput> blocks;
    for (const Input& in : inputs) {
        bool ini = IsStoredEntryName(in.name.c_str());
        // Setup.ini goes in as the text that was checked, in the package's
        // code page.
        blocks.push_back(BlockInput{in.name, in.path, in.size, !ini, ini ? &iniText : nullptr});
    }
    BlocksOutcome outcome =
        WriteBlocksInParallel(blocks, request.level, request.threads, request.outPath, writer);
    if (outcome.status == ArchiveWriteOk) {
        std::vector<PackageItem> items;
        for (size_t i = 0; i < inputs.size(); ++i)
            items.push_back(PackageItem{inputs[i].name, writer->records[i].dataSize, inputs[i].size});
        std::vector<Finding> findings;
        CheckEntriesShrink(items, &findings);
        return Judge(request, &findings);
    }
    const Input& in = inputs[outcome.entry];
    if (outcome.cannotOpen) return Fail(in.path, "cannot be read");
    if (outcome.status == ArchiveWriteTooLarge)
        return Fail(request.dir, "package too large: the payload format holds at most 2^31 bytes");
    if (outcome.status == ArchiveWriteInputFailed)
        return Fail(in.path, "changed or ended while it was being read");
    return Fail(request.outPath, "cannot be written");
}

// Stub, padding, blocks and directory into the output, which appears under
// its name only when it is whole.
int WriteOutput(const BuildRequest& request, PayloadFile* stub, int64_t stubLength,
                const std::string& blocksPath, const ArchiveWriter& writer) {
    const std::string& outPath = request.outPath;
    if (uint64_t(stubLength) + ArchiveWriterLength(&writer) > 0xFFFFFFFFu)
        return Fail(outPath, "would be over 4 GB, more than a Windows program can be");
    PayloadFile* blocks = TempFileOpenRead(blocksPath);
    PendingOutput output;
    int exitCode = kExitOk;
    if (!blocks) {
        exitCode = Fail(blocksPath, "cannot be read back");
    } else if (!PendingOutputCreate(&output, outPath)) {
        exitCode = Fail(outPath, output.reason);
    } else if (!Assemble(output.file, stub, uint64_t(stubLength), blocks, writer)) {
        PendingOutputAbandon(&output);
        exitCode = Fail(outPath, "cannot be written");
    } else if (std::string problem = PeWriteFileChecksum(output.file); !problem.empty()) {
        PendingOutputAbandon(&output);
        exitCode = Fail(outPath, problem);
    } else if (request.signing && (exitCode = SignPendingOutput(request.sign, &output)) != kExitOk) {
        // Reported, and nothing left behind.
    } else if (!PendingOutputCommit(&output)) {
        exitCode = Fail(outPath, "cannot be written");
    }
    if (blocks) PayloadFileClose(blocks);
    return exitCode;
}

// The command line as a BuildRequest. False when the command is over
// already (wrong usage), with the exit code in *exitCode.
bool ReadBuildRequest(const Invocation& call, BuildRequest* request, int* exitCode) {
    const ParsedArgs& args = call.args;
    if (args.positional.size() != 1 || args.Value("-o").empty()) {
        *exitCode =
            UsageError("build", args.positional.size() != 1 ? "needs one PACKAGE_DIR" : "needs -o OUT.exe");
        return false;
    }
    request->dir = args.positional[0];
    request->outPath = args.Value("-o");
    request->stubPath = args.Has("--stub") ? args.Value("--stub") : DefaultStub(call.argv0);
    request->level = args.Has("--best") ? LzhufLevelBest : LzhufLevelFast;
    request->force = args.Has("--force");
    request->threads = DefaultBuildThreads();
    if (args.Has("-j") && !ParseThreadCount(args.Value("-j"), &request->threads)) {
        *exitCode =
            UsageError("build", "-j takes a number of threads from 1 to " + std::to_string(kMaxBuildThreads));
        return false;
    }
    if (args.Has("--format") && !ParseFindingsFormat(args.Value("--format"), &request->format)) {
        *exitCode = UsageError("build", "--format takes text or json");
        return false;
    }
    request->strict = args.Has("--strict");
    std::string problem;
    request->signing = args.Has("--sign");
    if (!TakeOverrideOptions(args.switches, &problem) ||
        (request->signing && !ParseSignCommand(args.Value("--sign"), &request->sign, &problem))) {
        *exitCode = UsageError("build", problem);
        return false;
    }
    return true;
}

// The package folder read and checked: its files, in the package's code
// page, the Setup.ini text to store, the branding files, and their
// findings. Returns kExitOk, or the exit code of a failure that ends the
// build whatever the findings (which are then printed).
int ReadPackage(BuildRequest* request, std::vector<Input>* inputs, std::string* iniText,
                FolderBranding* branding, std::vector<Finding>* findings) {
    int exitCode = ReadPackageCodePage(request->dir, &request->codePage, findings) ? kExitOk : kExitBadInput;
    if (exitCode == kExitOk) exitCode = CollectInputs(*request, inputs, findings);
    if (exitCode == kExitOk) exitCode = CheckInputs(*request, inputs, iniText, findings);
    if (exitCode != kExitOk) {
        SpellFilesAsTheFolderDoes(request->dir, findings);
        PrintFindings(OutputFor(*request), *findings);
        return exitCode;
    }
    *branding = ReadFolderBranding(request->dir, request->codePage, findings);
    std::vector<Finding> brandingFindings;
    CheckBrandingFolder(*branding, &brandingFindings);
    AttributeOverrideFindings(branding->settingsLines, branding->settingsName, &brandingFindings);
    findings->insert(findings->end(), brandingFindings.begin(), brandingFindings.end());
    return kExitOk;
}

// The setup program the output starts with: the stub, branded with the
// publisher's texts into a temporary file of its own.
struct StubFile {
    PayloadFile* file = nullptr;
    int64_t length = -1;
    std::string brandedPath;  // "" while the stub itself is open
};

// The stub branded with the folder's branding and the package's name and
// version, read from the same Setup.ini text the payload stores; what the
// branded program carries is checked as verify checks it.
int PrepareStub(const BuildRequest& request, const FolderBranding& branding, const std::string& iniText,
                StubFile* stub, std::vector<Finding>* findings) {
    int exitCode = OpenStub(request, &stub->file, &stub->length);
    if (exitCode != kExitOk) return exitCode;
    const PackageSettings settings = ReadPackageSettings(iniText);
    BrandingInputs inputs{&branding, settings.appName, settings.appVersion, request.outPath};
    size_t slash = inputs.outName.find_last_of("/\\");
    if (slash != std::string::npos) inputs.outName = inputs.outName.substr(slash + 1);
    std::vector<Resource> resources;
    exitCode = BrandStubFile(inputs, request.outPath, request.stubPath, &stub->file, &stub->length,
                             &stub->brandedPath, &resources);
    if (exitCode == kExitOk) CheckCarriedBranding(resources, findings);
    return exitCode;
}

void CloseStub(StubFile* stub) {
    if (stub->file) PayloadFileClose(stub->file);
    stub->file = nullptr;
    if (!stub->brandedPath.empty()) TempFileRemove(stub->brandedPath);
}

// The blocks into a temporary file first (the padding in front of them
// depends on their total size), then the output from the stub, the padding,
// the blocks and the directory. *packedBytes: the blocks' total.
int PackOutput(const BuildRequest& request, const std::vector<Input>& inputs, const std::string& iniText,
               const StubFile& stub, uint64_t* packedBytes) {
    std::string blocksPath, reason;
    PayloadFile* blocks = TempFileCreate(request.outPath, "blocks", &blocksPath, &reason);
    if (!blocks) return Fail(request.outPath, "cannot be created: " + WhyNotCreated(request.outPath, reason));
    // One record more than the inputs: the payload digest, written last so
    // that it covers every block before it.
    std::vector<ArchiveEntry> records(inputs.size() + 1);
    ArchiveWriter writer;
    ArchiveWriterBegin(&writer, blocks, records.data(), uint32_t(records.size()));
    int exitCode = WriteBlocks(request, inputs, iniText, &writer);
    if (exitCode == kExitOk && ArchiveAddDigest(&writer) != ArchiveWriteOk)
        exitCode = Fail(request.outPath, "cannot be written");
    PayloadFileClose(blocks);
    if (exitCode == kExitOk) exitCode = WriteOutput(request, stub.file, stub.length, blocksPath, writer);
    TempFileRemove(blocksPath);
    *packedBytes = writer.blockBytes;
    return exitCode;
}

void PrintSummary(const BuildRequest& request, const std::vector<Input>& inputs, uint64_t packedBytes,
                  int64_t stubLength) {
    if (g_options.quiet || request.format == FindingsFormat::Json) return;
    uint64_t decoded = 0;
    for (const Input& in : inputs) decoded += in.size;
    printf("wrote %s: %zu entries, %llu bytes packed from %llu (setup program %lld bytes)\n",
           Printable(request.outPath).c_str(), inputs.size(), (unsigned long long)packedBytes,
           (unsigned long long)decoded, (long long)stubLength);
}

}  // namespace

int RunBuild(const Invocation& call) {
    BuildRequest request;
    int exitCode = kExitOk;
    if (!ReadBuildRequest(call, &request, &exitCode)) return exitCode;
    std::vector<Input> inputs;
    std::string iniText;
    FolderBranding branding;
    std::vector<Finding> findings;
    exitCode = ReadPackage(&request, &inputs, &iniText, &branding, &findings);
    if (exitCode != kExitOk) return exitCode;
    // A folder whose setup would fail is not worth branding a stub for.
    StubFile stub;
    if (!HasProblem(findings) || request.force)
        exitCode = PrepareStub(request, branding, iniText, &stub, &findings);
    int verdict = Judge(request, &findings);
    if (exitCode == kExitOk) exitCode = verdict;
    uint64_t packedBytes = 0;
    if (exitCode == kExitOk) exitCode = PackOutput(request, inputs, iniText, stub, &packedBytes);
    CloseStub(&stub);
    if (exitCode == kExitOk) PrintSummary(request, inputs, packedBytes, stub.length);
    return exitCode;
}

}  // namespace cepack
