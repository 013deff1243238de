// cepack compress / decompress: bare LZHUF streams, the 4-byte stated length
// then the bit stream, exactly as the setup's compressed entries hold them.
#include <cstdio>

#include "support/args.h"
#include "commands.h"
#include "support/file_io.h"
#include "support/paths.h"
#include "support/progress_meter.h"
#include "support/report.h"
#include "payload/archive.h"
#include "payload/lzhuf.h"

namespace cepack {

// Checks IN and opens it before OUT is touched, then encodes into a pending output that takes its
// name only at the commit. Each exit after the open has to close the input, and each one between
// create and commit has to abandon the output.
int RunCompress(const Invocation& call) {
    const ParsedArgs& args = call.args;
    if (args.positional.size() != 2) return UsageError("compress", "needs IN and OUT");
    const std::string& in = args.positional[0];
    const std::string& out = args.positional[1];
    if (KindOfPath(in) != PathKind::File) return Fail(in, "no such file");
    PayloadFile* input = PayloadFileOpenRead(in.c_str());
    if (!input) return Fail(in, "cannot be read");
    int64_t length = PayloadFileLength(input);
    // The length is passed on as a uint32_t, so it has to fit: 0xFFFFFFFF still passes, while
    // 0x100000000 would be cut to 0. A negative length means it could not be read, which the
    // message tells apart.
    if (length < 0 || length > int64_t(0xFFFFFFFFu)) {
        PayloadFileClose(input);
        return Fail(in, length < 0 ? "cannot be read" : "too large: a stream holds at most 4 GB - 1");
    }
    PendingOutput output;
    if (!PendingOutputCreate(&output, out)) {
        PayloadFileClose(input);
        return Fail(out, output.reason);
    }
    FileSource source{input, false};
    FileSink sink{output.file, 0, false};
    ProgressMeter meter;
    ProgressMeterStart(&meter, "compressing " + in);
    LzhufEncodeResult result = EncodeLzhufStream(FileByteSource(&source), uint32_t(length),
                                                 FileByteSink(&sink), ProgressMeterCallback(&meter),
                                                 args.Has("--best") ? LzhufLevelBest : LzhufLevelFast);
    ProgressMeterEnd(&meter);
    PayloadFileClose(input);
    // Only an input that ended early is blamed on IN; the other failures are reported against OUT.
    if (result != LzhufEncodeOk) {
        PendingOutputAbandon(&output);
        return result == LzhufEncodeInputShort ? Fail(in, "ended while it was being read")
                                               : Fail(out, "cannot be written");
    }
    if (!PendingOutputCommit(&output)) return Fail(out, "cannot be written");
    return kExitOk;
}

int RunDecompress(const Invocation& call) {
    const ParsedArgs& args = call.args;
    if (args.positional.size() != 2) return UsageError("decompress", "needs IN and OUT");
    const std::string& in = args.positional[0];
    const std::string& out = args.positional[1];
    if (KindOfPath(in) != PathKind::File) return Fail(in, "no such file");
    PayloadFile* input = PayloadFileOpenRead(in.c_str());
    // A failed open and a failed length both become -1, so one branch reports them and closes only
    // what was opened.
    int64_t length = input ? PayloadFileLength(input) : -1;
    if (length < 0) {
        if (input) PayloadFileClose(input);
        return Fail(in, "cannot be read");
    }
    PendingOutput output;
    if (!PendingOutputCreate(&output, out)) {
        PayloadFileClose(input);
        return Fail(out, output.reason);
    }
    // Static storage keeps the decoder off the stack, but two calls must not run at once. Its
    // streamLength is read after decoding, for the check and the messages.
    static LzhufDecoder decoder;
    ArchiveBlockSource block{input, uint64_t(length), false};
    FileSink sink{output.file, 0, false};
    ProgressMeter meter;
    ProgressMeterStart(&meter, "decompressing " + in);
    LzhufResult result = DecodeLzhufStream(&decoder, ArchiveBlockByteSource(&block), FileByteSink(&sink),
                                           ProgressMeterCallback(&meter));
    ProgressMeterEnd(&meter);
    PayloadFileClose(input);
    std::string problem, subject = in;
    // The decoder's result comes before the byte count, since a decode that stopped early also
    // leaves the count wrong and would be reported as a length mismatch. Only a write failure
    // changes the subject to OUT.
    if (result == LzhufHeaderTruncated)
        problem = "not an LZHUF stream: shorter than its 4-byte header";
    else if (result == LzhufInputExhausted)
        problem = "stream runs past the end of the file after " + std::to_string(sink.written) + " of " +
                  std::to_string(decoder.streamLength) + " bytes";
    else if (result == LzhufWriteFailed || sink.failed)
        problem = "cannot be written", subject = out;
    else if (sink.written != decoder.streamLength)
        problem = "stream decodes to " + std::to_string(sink.written) +
                  " bytes, more than its stated length of " + std::to_string(decoder.streamLength);
    // A partial decode is discarded too: bytes already written before the problem never appear
    // under OUT's name.
    if (!problem.empty()) {
        PendingOutputAbandon(&output);
        return Fail(subject, problem);
    }
    if (!PendingOutputCommit(&output)) return Fail(out, "cannot be written");
    return kExitOk;
}

}  // namespace cepack
