// Helpers for the packing tool's tests: running cepack, a sound package
// folder, and reading or patching the records of a built setup.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <algorithm>
#include <string>

#include "archive_test_support.h"
#include "common/byte_order.h"
#include "payload/crc32.h"
#include "setup/stub_identity.h"

struct RunResult {
    int exitCode;
    std::string output;  // stdout and stderr together
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line, stdout and stderr captured together.
inline RunResult RunShell(const std::string& command) {
    RunResult r{-1, ""};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs cepack with the given (already quoted where needed) arguments.
inline RunResult Cepack(const std::string& args) {
    return RunShell(ShellQuote(CEPACK_PATH) + " " + args + " </dev/null");
}

// How often `what` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A small 4-bit Windows bitmap of `width` x `height`, 16 colours.
inline Bytes SampleBitmap(int width = 8, int height = 8) {
    const uint32_t stride = ((uint32_t(width) * 4 + 31) / 32) * 4;
    const uint32_t bits = stride * uint32_t(height);
    const uint32_t offset = 14 + 40 + 16 * 4;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    AppendLe32(&b, offset + bits);
    AppendLe32(&b, 0);
    AppendLe32(&b, offset);
    AppendLe32(&b, 40);
    AppendLe32(&b, uint32_t(width));
    AppendLe32(&b, uint32_t(height));
    b.push_back(1);
    b.push_back(0);  // planes
    b.push_back(4);
    b.push_back(0);                                 // bits per pixel
    for (int i = 0; i < 6; ++i) AppendLe32(&b, 0);  // compression .. colours important
    for (int i = 0; i < 16; ++i) {
        b.push_back(uint8_t(i * 16));
        b.push_back(uint8_t(255 - i * 16));
        b.push_back(uint8_t(i * 8));
        b.push_back(0);
    }
    for (uint32_t i = 0; i < bits; ++i) b.push_back(uint8_t(i * 7));
    return b;
}

inline const char* kGoodIni =
    "[AppInfo]\r\n"
    "Name=Demo\r\n"
    "Ver=1.0\r\n"
    "ZDX=Demo.zdx\r\n"
    "CAB=Demo\r\n"
    "Machine=1\r\n"
    "\r\n"
    "[CEAppManager]\r\n"
    "Version=1.0\r\n"
    "Component=DemoApp\r\n"
    "\r\n"
    "[DemoApp]\r\n"
    "Description=Demo application\r\n"
    "CabFiles=Demo.mips.CAB,Demo.sh3.CAB,Demo.arm.CAB\r\n";

// The processor numbers a Windows CE setup header declares.
constexpr uint32_t kProcessorMips = 4000, kProcessorSh3 = 10003, kProcessorArm = 2577;

inline uint32_t ProcessorOfSuffix(const std::string& suffix) {
    if (suffix == "mips") return kProcessorMips;
    if (suffix == "sh3") return kProcessorSh3;
    return suffix == "arm" ? kProcessorArm : 0;
}

// The fixed part of a Windows CE setup header ("*.000"): "MSCE", its length,
// and the processor it is built for at byte 20; the rest zero.
inline Bytes CeSetupHeader(uint32_t processor, uint32_t length = 100) {
    Bytes h = BytesOf("MSCE");
    AppendLe32(&h, 0);
    AppendLe32(&h, length);
    AppendLe32(&h, 1);
    AppendLe32(&h, 1);
    AppendLe32(&h, processor);
    h.resize(length, 0);
    return h;
}

// An uncompressed cabinet of one folder holding `files` (name, bytes), its
// data in blocks of up to 32 KB, laid out as a cabinet tool writes one.
inline Bytes SampleCabinet(const std::vector<std::pair<std::string, Bytes>>& files) {
    Bytes records, data;
    for (const auto& f : files) {
        AppendLe32(&records, uint32_t(f.second.size()));
        AppendLe32(&records, uint32_t(data.size()));
        for (int i = 0; i < 8; ++i) records.push_back(0);  // folder 0, date, time, attributes
        records.insert(records.end(), f.first.begin(), f.first.end());
        records.push_back(0);
        data.insert(data.end(), f.second.begin(), f.second.end());
    }
    const size_t kBlock = 32768;
    const uint32_t blockCount = data.empty() ? 1 : uint32_t((data.size() + kBlock - 1) / kBlock);
    const uint32_t filesAt = 36 + 8, dataAt = filesAt + uint32_t(records.size());
    Bytes cab = BytesOf("MSCF");
    AppendLe32(&cab, 0);
    AppendLe32(&cab, dataAt + 8 * blockCount + uint32_t(data.size()));
    AppendLe32(&cab, 0);
    AppendLe32(&cab, filesAt);
    AppendLe32(&cab, 0);
    cab.insert(cab.end(), {3, 1, 1, 0});           // version 1.3, one folder
    AppendLe16(&cab, uint16_t(files.size()));      // files
    for (int i = 0; i < 6; ++i) cab.push_back(0);  // flags, set, index
    AppendLe32(&cab, dataAt);
    AppendLe16(&cab, uint16_t(blockCount));
    cab.push_back(0);
    cab.push_back(0);  // no compression
    cab.insert(cab.end(), records.begin(), records.end());
    for (uint32_t b = 0; b < blockCount; ++b) {
        size_t at = b * kBlock, n = std::min(kBlock, data.size() - at);
        AppendLe32(&cab, 0);
        AppendLe16(&cab, uint16_t(n));
        AppendLe16(&cab, uint16_t(n));
        cab.insert(cab.end(), data.begin() + at, data.begin() + at + n);
    }
    return cab;
}

// "arm" of "Tool.arm.CAB"; "" for a name without two dots.
inline std::string CabSuffixOfName(const std::string& name) {
    size_t last = name.rfind('.');
    size_t before = last == std::string::npos || last == 0 ? std::string::npos : name.rfind('.', last - 1);
    return before == std::string::npos ? "" : name.substr(before + 1, last - before - 1);
}

// A CE cabinet for `suffix` ("mips", "sh3", "arm"): its setup header
// declares the matching processor.
inline Bytes SampleCeCabinet(const std::string& suffix, uint32_t seed = 1) {
    return SampleCabinet({{"DEMO.000", CeSetupHeader(ProcessorOfSuffix(suffix))},
                          {"DEMO.001", PseudoRandomBytes(3000, seed)}});
}

// A package the checks find nothing wrong with, for device kind 1.
inline void WriteGoodPackage(const std::string& dir, const std::string& ini = kGoodIni) {
    mkdir(dir.c_str(), 0755);
    WriteBytes(dir + "/Setup.ini", BytesOf(ini));
    WriteBytes(dir + "/Setup.bmp", SampleBitmap());
    WriteBytes(dir + "/Demo.zdx", BytesOf("device data: 1 2 3 4 5 6 7 8 9 10\r\n"));
    uint32_t seed = 1;
    for (const char* suffix : {"mips", "sh3", "arm"})
        WriteBytes(dir + "/Demo." + suffix + ".CAB", SampleCeCabinet(suffix, seed++));
}

// A stand-in for the setup program: the stub is never read by the archive.
// A minimal PE image as the linker lays one out: headers, a code section of
// `codeBytes`, and the stub identity section when `withIdentity`, nothing
// after the last section.
inline Bytes SamplePeImage(bool withIdentity, const Bytes& codeBytes) {
    const uint32_t kAlign = 0x200;
    auto pad = [&](Bytes* b) {
        while (b->size() % kAlign) b->push_back(0);
    };
    Bytes code = codeBytes;
    pad(&code);
    const uint16_t sections = withIdentity ? 2 : 1;
    Bytes b = BytesOf("MZ");
    b.resize(0x3C, 0);
    AppendLe32(&b, 0x40);
    b.insert(b.end(), {'P', 'E', 0, 0, 0x4C, 0x01});
    b.push_back(uint8_t(sections));
    b.push_back(0);
    for (int i = 0; i < 12; ++i) b.push_back(0);  // time stamp, symbols
    b.insert(b.end(), {0, 0, 0x02, 0x01});        // no optional header here, flags
    auto section = [&](const char* name, uint32_t rawSize, uint32_t rawOffset) {
        Bytes h(8, 0);
        memcpy(h.data(), name, strlen(name));
        b.insert(b.end(), h.begin(), h.end());
        AppendLe32(&b, rawSize);  // virtual size
        AppendLe32(&b, 0x1000);
        AppendLe32(&b, rawSize);
        AppendLe32(&b, rawOffset);
        for (int i = 0; i < 4; ++i) AppendLe32(&b, 0);
    };
    section(".text", uint32_t(code.size()), kAlign);
    if (withIdentity) section(".cestub", kAlign, kAlign + uint32_t(code.size()));
    pad(&b);
    b.insert(b.end(), code.begin(), code.end());
    if (withIdentity) {
        StubIdentityRecord record = StubIdentityRecordOfThisBuild();
        b.insert(b.end(), record.bytes, record.bytes + sizeof record.bytes);
        pad(&b);
    }
    return b;
}

// The setup program the tests build from: a PE image carrying the stub
// identity, 1001 counting bytes as its code.
inline Bytes SampleStub() {
    Bytes code;
    for (int i = 0; i < 1001; ++i) code.push_back(uint8_t(i));
    return SamplePeImage(true, code);
}

// Offset of the directory record named `name` in a built setup, or 0.
inline size_t RecordOffset(const Bytes& exe, const std::string& name) {
    if (exe.size() < 4) return 0;
    const uint8_t* end = exe.data() + exe.size();
    uint32_t count = ReadLe32(end - 4);
    for (uint32_t k = 0; k < count; ++k) {
        size_t at = exe.size() - 40 - 36 * size_t(k);
        if (strncmp(reinterpret_cast<const char*>(&exe[at + 4]), name.c_str(), 32) == 0) return at;
    }
    return 0;
}

// Offset of the block of the record at `recordOffset`.
inline size_t BlockOffset(const Bytes& exe, size_t recordOffset) {
    const uint8_t* end = exe.data() + exe.size();
    uint32_t count = ReadLe32(end - 4);
    size_t total = 4 + 36 * size_t(count);
    for (size_t at = exe.size() - 40;; at -= 36) {
        total += ReadLe32(&exe[at]);
        if (at == recordOffset) return exe.size() - total;
    }
}

// A publisher's whole branding: cepack.ini (with `settings` first, so that
// its line numbers hold), Licence.txt and Setup.ico, so that neither build
// nor verify has anything to say of it.
inline constexpr char kPublisherSettings[] =
    "[Publisher]\r\n"
    "Name=Harbour Light Software\r\n"
    "Copyright=Copyright (C) 2026 Harbour Light Software\r\n"
    "Web=www.hlsoft.example\r\n"
    "EMail=help@hlsoft.example\r\n"
    "[Build]\r\n"
    "CodePage=1252\r\n";

inline constexpr char kPublisherLicence[] =
    "***IMPORTANT-READ CAREFULLY***\r\n"
    "This agreement is between you and Harbour Light Software, the manufacturer of {Name} (\"SOFTWARE\").\r\n"
    "\r\n"
    "***LICENSE***\r\n"
    "Use it well.";

// An icon file of one 32x32 16-colour bitmap image and one PNG image.
inline Bytes SampleIcon() {
    Bytes bmp;
    AppendLe32(&bmp, 40);
    AppendLe32(&bmp, 32);
    AppendLe32(&bmp, 64);
    bmp.insert(bmp.end(), {1, 0, 4, 0});
    bmp.resize(40 + 16 * 4 + 32 * 16 + 32 * 4, 0x11);
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png.resize(64, 0x22);
    Bytes ico = {0, 0, 1, 0, 2, 0};
    uint32_t at = 6 + 2 * 16;
    for (const Bytes* image : {&bmp, &png}) {
        bool small = image == &bmp;
        ico.insert(ico.end(), {uint8_t(small ? 32 : 0), uint8_t(small ? 32 : 0), uint8_t(small ? 16 : 0), 0,
                               1, 0, uint8_t(small ? 4 : 32), 0});
        AppendLe32(&ico, uint32_t(image->size()));
        AppendLe32(&ico, at);
        at += uint32_t(image->size());
    }
    ico.insert(ico.end(), bmp.begin(), bmp.end());
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

inline void WritePublisherBranding(const std::string& dir, const std::string& settings = "") {
    WriteBytes(dir + "/cepack.ini", BytesOf(settings + kPublisherSettings));
    WriteBytes(dir + "/Licence.txt", BytesOf(kPublisherLicence));
    WriteBytes(dir + "/Setup.ico", SampleIcon());
}

// `cepack extract` of `setup` into `out` gives every file of the package
// folder `pkg` back byte for byte.
inline void ExpectExtractsAsTheFolder(const std::string& setup, const std::string& pkg,
                                      const std::string& out) {
    RunResult x = Cepack("extract " + ShellQuote(setup) + " -C " + ShellQuote(out));
    ASSERT_EQ(x.exitCode, 0) << x.output;
    for (const std::string& name : ListFolder(pkg)) {
        SCOPED_TRACE(name);
        Bytes packed, extracted;
        ReadBytes(pkg + "/" + name, &packed);
        ReadBytes(out + "/" + name, &extracted);
        EXPECT_EQ(packed, extracted);
    }
}

// Makes the payload digest of a built setup (its last record) match the
// blocks again after a test changed bytes inside them on purpose, as a
// publisher's own change before the build would have. Sizes are unchanged.
inline void ResealPayloadDigest(Bytes* exe) {
    const size_t count = ReadLe32(exe->data() + exe->size() - 4);
    const size_t directory = exe->size() - 4 - 36 * count;
    const size_t digestSize = ReadLe32(&(*exe)[exe->size() - 40]);
    const size_t digestAt = directory - digestSize;
    size_t block = digestAt;
    for (size_t i = 0; i + 1 < count; ++i) block -= ReadLe32(&(*exe)[directory + 36 * i]);
    for (size_t i = 0; i + 1 < count; ++i) {
        const size_t size = ReadLe32(&(*exe)[directory + 36 * i]);
        WriteLe32(&(*exe)[digestAt + 16 + 4 * i], Crc32Update(0, exe->data() + block, size));
        block += size;
    }
    WriteLe32(&(*exe)[digestAt + digestSize - 4], Crc32Update(0, exe->data() + digestAt, digestSize - 4));
}
