// The LZHUF coder's cold parts: start, block output and finish.
#include "payload/lzhuf_coder.h"

#include <cstring>

#include "common/byte_order.h"

using namespace lzhuf;

void StartLzhufCoder(LzhufCoder* c, uint32_t statedLength, ByteSink sink) {
    InitLzhufTree(&c->tree);
    c->sink = sink;
    c->bits = 0;
    c->bitCount = 0;
    c->flushed = 0;
    c->writeFailed = false;
    // The position tables map the first 8 bits of a code to its value; the
    // code itself is the first byte of its range shifted down to its length.
    for (int b = 255; b >= 0; --b) {
        int upper = PositionHighTable[b];
        int length = PositionCodeLengthTable[b];
        c->positionCode[upper] = static_cast<uint8_t>(b >> (8 - length));
        c->positionCodeLength[upper] = static_cast<uint8_t>(length);
    }
    WriteLe32(c->output, statedLength);
    c->outputLength = 4;
}

void FlushLzhufCoder(LzhufCoder* c) {
    if (c->outputLength > 0 && !c->writeFailed &&
        !c->sink.write(c->sink.context, c->output, c->outputLength)) {
        c->writeFailed = true;
    }
    c->flushed += c->outputLength;
    c->outputLength = 0;
}

bool FinishLzhufCoder(LzhufCoder* c) {
    while (c->bitCount >= 8) {
        c->bitCount -= 8;
        if (c->outputLength + 1 > kCoderOutputSize) FlushLzhufCoder(c);
        c->output[c->outputLength++] = uint8_t(c->bits >> c->bitCount);
    }
    if (c->bitCount > 0) {
        if (c->outputLength + 1 > kCoderOutputSize) FlushLzhufCoder(c);
        c->output[c->outputLength++] = uint8_t(c->bits << (8 - c->bitCount));
        c->bitCount = 0;
    }
    FlushLzhufCoder(c);
    return !c->writeFailed;
}
