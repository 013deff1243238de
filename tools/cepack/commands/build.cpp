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

#include "image/branding.h"
#include "package/package_folder.h"
#include "checks/cab_check.h"
#include "image/setup_archive.h"
#include "support/args.h"
#include "checks/package_checks.h"
#include "commands.h"
#include "support/escape.h"
#include "support/file_io.h"
#include "support/locate.h"
#include "image/parallel_pack.h"
#include "support/paths.h"
#include "support/report.h"
#include "support/tempfile.h"
#include "package/build_only_files.h"
#include "image/stub_identity_reader.h"
#include "payload/archive.h"
#include "payload/payload_digest.h"
#include "setup/package_info.h"

namespace cepack {

namespace {

const char kBuildHelp[] =
    "usage: cepack build PACKAGE_DIR -o OUT.exe [--stub FILE] [--best] [-j N] [--force] [--strict] [--quiet]\n"
    "Turns a package folder into a setup program: the setup program with the\n"
    "folder's files appended as its payload. Every regular file of the folder\n"
    "becomes an entry under its own name; Setup.ini is stored plain, every other\n"
    "file LZHUF-compressed. Only cepack.ini, Licence.txt and Setup.ico are no\n"
    "entries: they brand the setup with the publisher's texts, icon and version\n"
    "information (cepack init writes templates). The folder is checked first as\n"
    "'cepack verify' checks a setup: a problem that would make the setup fail\n"
    "stops the build (--force builds anyway), a doubtful point is a warning. A\n"
    "link in the folder is followed only when it leads to a file inside it.\n"
    "  -o OUT.exe    the setup program to write (replaced only when whole)\n"
    "  --stub FILE   the setup program to start from (default: setup.exe beside\n"
    "                cepack, else ../lib/cesetup/win32/setup.exe as installed,\n"
    "                else ../win32/setup.exe of the build tree); the output may\n"
    "                not be the stub nor any file of the package\n"
    "  --best        compress harder: smaller, slower\n"
    "  -j N          compress on N threads (default: one per core); the setup\n"
    "                is the same byte for byte whatever N is\n"
    "  --force       write the setup even when the checks find a problem\n"
    "  --strict      count every warning as a problem\n"
    "Setup.ini and the file names are written in the package's ANSI code page:\n"
    "1252 unless cepack.ini in the folder names another ([Build] CodePage=1250);\n"
    "UTF-8 and UTF-16 text is converted, a character the code page lacks refused.\n";

std::string DefaultStub(const char* argv0) { return FindWindowsProgram(argv0, "setup.exe"); }

struct Input {
    std::string name;  // the entry name, in the package's code page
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
};

// The output replaces its file only at the end, but a build whose output is
// its own stub would hide this package inside every later setup built from
// it. Compared as the file system sees them, so another spelling or a link
// does not get past it.
int CheckOutputPath(const BuildRequest& request) {
    const std::string& out = request.outPath;
    if (KindOfPath(out) == PathKind::Folder) return Fail(out, "is a folder; -o names the setup program to write");
    if (SameFile(out, request.stubPath))
        return Fail(out, "is the setup program the build starts from (" + request.stubPath +
                             "); write the setup elsewhere");
    return kExitOk;
}

// The folder's regular files, sorted by name. Returns kExitOk or the exit
// code of the reported failure.
int CollectInputs(const BuildRequest& request, std::vector<Input>* inputs) {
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
            exitCode = Fail(path, "a link to " + target + ", outside the package folder; not packed (copy the file in instead)");
            continue;
        }
        if (link == LinkCheck::Broken) {
            exitCode = Fail(path, "a link to " + target + ", which does not exist");
            continue;
        }
        if (SameFile(path, request.outPath))
            return Fail(request.outPath, "is the package's own " + name + ", which the build reads; write the setup elsewhere");
        if (IsBuildOnlyFile(name)) continue;  // read by the build, never packed
        if (KindOfPath(path) != PathKind::File) {
            Warn(path, "not a regular file; left out");
            continue;
        }
        int64_t size = SizeOfFile(path);
        if (size < 0) return Fail(path, "cannot be read");
        if (uint64_t(size) > archive::kMaxArchiveSize)
            return Fail(path, "too large: the payload format holds at most 2^31 bytes");
        inputs->push_back(Input{name, path, uint64_t(size)});
    }
    if (exitCode != kExitOk) return exitCode;
    // Not a file of the package (said above), but a new one in its folder.
    if (OutputInsideFolder(request.outPath, dir))
        return Fail(request.outPath, "lies inside the package folder it is built from: the next build would pack it");
    if (inputs->empty()) return Fail(dir, "holds no files to pack");
    return kExitOk;
}

// The checks verify makes of a setup, made of the folder before anything is
// written, on the entry names and the Setup.ini text as they will be stored
// (converted to the package's code page; the text into `*iniText`).
// Returns kExitOk when the build may go on.
int CheckInputs(const BuildRequest& request, std::vector<Input>* inputList, std::string* iniText) {
    const std::string& dir = request.dir;
    std::vector<Input>& inputs = *inputList;
    for (Input& in : inputs) {
        std::string problem;
        if (!EntryNameInCodePage(in.name, request.codePage, &in.name, &problem)) return Fail(in.path, problem);
    }
    // Names the format cannot hold are never written, --force or not.
    std::vector<std::string> entryNames;
    for (const Input& in : inputs) entryNames.push_back(in.name);
    std::vector<Finding> nameFindings;
    CheckEntryNames(entryNames, &nameFindings);
    if (!nameFindings.empty()) {
        for (const Finding& f : nameFindings) Fail(dir, f.text);
        return kExitBadInput;
    }

    PackageContent content;
    std::string iniPath = JoinPath(dir, package::kIniEntryName);
    for (Input& in : inputs) {
        if (IsStoredEntryName(in.name.c_str())) {
            iniPath = in.path;
            if (!ReadFolderSetupIni(dir, iniPath, request.codePage, iniText)) return kExitBadInput;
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
    std::vector<Finding> findings;
    CheckPackageContent(content, &findings);
    CheckBrandingFolder(dir, &findings);
    for (const Input& in : inputs) {
        std::vector<uint8_t> cab;
        if (!IsCabName(in.name) || in.size > kCabLimit) continue;
        if (!ReadWholeFile(in.path, &cab, kCabLimit)) return Fail(in.path, "cannot be read");
        CheckCabinet(in.name, cab, &findings);
    }
    if (request.strict) MakeWarningsProblems(&findings);
    PrintBuildFindings(dir, iniPath, findings);
    if (HasProblem(findings) && !request.force)
        return Fail(dir, "not built: the setup would fail (use --force to build anyway)");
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
        return Fail(stubPath, "no setup program here (put a setup.exe beside cepack, build one with 'make', or give --stub FILE)");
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
    BlocksOutcome outcome = WriteBlocksInParallel(blocks, request.level, request.threads, request.outPath, writer);
    if (outcome.status == ArchiveWriteOk) {
        std::vector<PackageItem> items;
        for (size_t i = 0; i < inputs.size(); ++i)
            items.push_back(PackageItem{inputs[i].name, writer->records[i].dataSize, inputs[i].size});
        std::vector<Finding> findings;
        CheckEntriesShrink(items, &findings);
        PrintBuildFindings(request.dir, "", findings);  // none from a line of Setup.ini
        return kExitOk;
    }
    const Input& in = inputs[outcome.entry];
    if (outcome.cannotOpen) return Fail(in.path, "cannot be read");
    if (outcome.status == ArchiveWriteTooLarge)
        return Fail(request.dir, "package too large: the payload format holds at most 2^31 bytes");
    if (outcome.status == ArchiveWriteInputFailed) return Fail(in.path, "changed or ended while it was being read");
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
    } else if (!PendingOutputCommit(&output)) {
        exitCode = Fail(outPath, "cannot be written");
    }
    if (blocks) PayloadFileClose(blocks);
    return exitCode;
}

// The command line as a BuildRequest. False when the command is over
// already (its help printed, or wrong usage), with the exit code in *exitCode.
bool ReadBuildRequest(int argc, char** argv, const char* argv0, BuildRequest* request, int* exitCode) {
    ParsedArgs args;
    if (!ReadCommandArgs("build", kBuildHelp, argc, argv,
                         {{"-o", true}, {"--stub", true}, {"--force", false}, {"--best", false}, {"-j", true},
                          {"--strict", false}},
                         &args, exitCode))
        return false;
    if (args.positional.size() != 1 || args.Value("-o").empty()) {
        *exitCode = UsageError("build", args.positional.size() != 1 ? "needs one PACKAGE_DIR" : "needs -o OUT.exe");
        return false;
    }
    request->dir = args.positional[0];
    request->outPath = args.Value("-o");
    request->stubPath = args.Has("--stub") ? args.Value("--stub") : DefaultStub(argv0);
    request->level = args.Has("--best") ? LzhufLevelBest : LzhufLevelFast;
    request->force = args.Has("--force");
    request->threads = DefaultBuildThreads();
    if (args.Has("-j") && !ParseThreadCount(args.Value("-j"), &request->threads)) {
        *exitCode =
            UsageError("build", "-j takes a number of threads from 1 to " + std::to_string(kMaxBuildThreads));
        return false;
    }
    request->strict = args.Has("--strict");
    return true;
}

// The package folder read and checked: its files, in the package's code
// page, and the Setup.ini text to store. Returns kExitOk when the build may
// go on.
int ReadPackage(BuildRequest* request, std::vector<Input>* inputs, std::string* iniText) {
    if (!ReadPackageCodePage(request->dir, &request->codePage)) return kExitBadInput;
    int exitCode = CollectInputs(*request, inputs);
    if (exitCode == kExitOk) exitCode = CheckInputs(*request, inputs, iniText);
    return exitCode;
}

// The setup program the output starts with: the stub, branded with the
// publisher's texts into a temporary file of its own.
struct StubFile {
    PayloadFile* file = nullptr;
    int64_t length = -1;
    std::string brandedPath;  // "" while the stub itself is open
};

int PrepareStub(const BuildRequest& request, StubFile* stub) {
    int exitCode = OpenStub(request, &stub->file, &stub->length);
    if (exitCode != kExitOk) return exitCode;
    return BrandStubFile(request.dir, request.outPath, request.stubPath, &stub->file, &stub->length,
                         &stub->brandedPath);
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
    if (g_options.quiet) return;
    uint64_t decoded = 0;
    for (const Input& in : inputs) decoded += in.size;
    printf("wrote %s: %zu entries, %llu bytes packed from %llu (setup program %lld bytes)\n",
           Printable(request.outPath).c_str(), inputs.size(), (unsigned long long)packedBytes,
           (unsigned long long)decoded, (long long)stubLength);
}

}  // namespace

int RunBuild(int argc, char** argv, const char* argv0) {
    BuildRequest request;
    int exitCode = kExitOk;
    if (!ReadBuildRequest(argc, argv, argv0, &request, &exitCode)) return exitCode;
    std::vector<Input> inputs;
    std::string iniText;
    exitCode = ReadPackage(&request, &inputs, &iniText);
    if (exitCode != kExitOk) return exitCode;
    StubFile stub;
    exitCode = PrepareStub(request, &stub);
    uint64_t packedBytes = 0;
    if (exitCode == kExitOk) exitCode = PackOutput(request, inputs, iniText, stub, &packedBytes);
    CloseStub(&stub);
    if (exitCode == kExitOk) PrintSummary(request, inputs, packedBytes, stub.length);
    return exitCode;
}

}  // namespace cepack
