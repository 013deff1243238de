// The all-or-nothing device copy over an in-memory device that can fail any
// one of its calls: whatever fails, the device holds under the data file's
// name its earlier copy byte for byte or the whole new one, and no file of
// the push is left beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/data_push.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Reader {
    const Bytes* data;
    size_t at = 0;
};

bool ReadChunk(void* context, uint8_t* buffer, uint32_t capacity, uint32_t* count) {
    auto* r = static_cast<Reader*>(context);
    size_t n = r->data->size() - r->at;
    if (n > capacity) n = capacity;
    if (n) std::memcpy(buffer, r->data->data() + r->at, n);
    r->at += n;
    *count = uint32_t(n);
    return true;
}

enum Call { Create, Write, ShortWrite, Close, State, Move, Remove, CallKinds };
const char* const kCallNames[] = {"create", "write", "short write", "close", "state", "move", "remove"};

// Files by path; an open file is written into `files` as it goes, as a
// device's file system holds what it took so far.
struct FakeDevice {
    std::map<std::u16string, Bytes> files;
    std::u16string open;
    Call failKind = CallKinds;
    int failAt = -1;  // 0-based call of that kind; -1 with failKind set: every call
    int counts[CallKinds] = {};
    bool Fails(Call kind) {
        const int n = counts[kind]++;
        return kind == failKind && (failAt < 0 || failAt == n);
    }
};

FakeDevice* Dev(void* c) { return static_cast<FakeDevice*>(c); }

void* DevCreate(void* c, const char16_t* path) {
    if (Dev(c)->Fails(Create)) return nullptr;
    Dev(c)->files[path].clear();
    Dev(c)->open = path;
    return c;
}

bool DevWrite(void* c, void*, const uint8_t* data, uint32_t length, uint32_t* written) {
    FakeDevice* d = Dev(c);
    *written = 0;
    // Both write faults count writes of their own kind in step.
    const bool fails = d->Fails(Write);
    const bool shortened = d->Fails(ShortWrite);
    uint32_t take = (fails || shortened) ? length / 2 : length;
    Bytes& file = d->files[d->open];
    file.insert(file.end(), data, data + take);
    *written = take;
    return !fails;
}

bool DevClose(void* c, void*) {
    Dev(c)->open.clear();
    return !Dev(c)->Fails(Close);
}

PushFileState DevState(void* c, const char16_t* path) {
    if (Dev(c)->Fails(State)) return PushFileUnknown;
    return Dev(c)->files.count(path) ? PushFilePresent : PushFileMissing;
}

bool DevMove(void* c, const char16_t* from, const char16_t* to) {
    FakeDevice* d = Dev(c);
    if (d->Fails(Move) || !d->files.count(from) || d->files.count(to)) return false;
    d->files[to] = d->files[from];
    d->files.erase(from);
    return true;
}

bool DevRemove(void* c, const char16_t* path) {
    if (Dev(c)->Fails(Remove)) return false;
    return Dev(c)->files.erase(path) == 1;
}

const std::u16string kTarget = u"\\windows\\demo.zdx";

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 31);
    return b;
}

PushResult Push(FakeDevice* device, const Bytes& data) {
    Reader reader{&data};
    PushDevice seam{device, DevCreate, DevWrite, DevClose, DevState, DevMove, DevRemove};
    return PushDataFileSafely(PushReader{ReadChunk, &reader}, seam, kTarget.c_str(), {});
}

// Every fault of every kind at every call it can come at, over a device with
// and without an earlier copy.
TEST(SafePush, NoFaultLeavesAPartOrNothingWhereACopyWas) {
    const Bytes earlier = Pattern(28000, 7);
    const Bytes fresh = Pattern(3 * datapush::kChunkSize + 100, 99);  // five writes with the end chunk
    for (bool hadCopy : {true, false}) {
        for (int kind = 0; kind < CallKinds; ++kind) {
            for (int at = -1; at < 6; ++at) {
                SCOPED_TRACE(std::string(kCallNames[kind]) + " call " + std::to_string(at) +
                             (hadCopy ? ", earlier copy" : ", no copy"));
                FakeDevice device;
                if (hadCopy) device.files[kTarget] = earlier;
                device.failKind = Call(kind);
                device.failAt = at;
                const PushResult result = Push(&device, fresh);
                const bool hasTarget = device.files.count(kTarget) == 1;
                if (PushLeftNewCopy(result)) {
                    ASSERT_TRUE(hasTarget);
                    EXPECT_EQ(device.files[kTarget], fresh);
                } else if (hadCopy) {
                    ASSERT_TRUE(hasTarget);
                    EXPECT_EQ(device.files[kTarget], earlier);
                } else {
                    EXPECT_FALSE(hasTarget);
                }
                EXPECT_EQ(device.files.count(kTarget + datapush::kNewSuffix), 0u);
                // The set-aside copy stays only when it could not be removed.
                EXPECT_EQ(device.files.count(kTarget + datapush::kOldSuffix),
                          result == PushOldCopyKept ? 1u : 0u);
                if (result == PushOldCopyKept) {
                    EXPECT_EQ(device.files[kTarget + datapush::kOldSuffix], earlier);
                }
            }
        }
    }
}

TEST(SafePush, EachFaultGivesItsResult) {
    struct Case {
        const char* label;
        Call kind;
        int at;
        PushResult result;
    } cases[] = {
        {"none", CallKinds, -1, PushOk},
        {"create", Create, 0, PushOpenFailed},
        {"first write", Write, 0, PushWriteFailed},
        {"the end chunk's write", Write, 4, PushWriteFailed},
        {"a short write", ShortWrite, 2, PushWriteFailed},
        {"close", Close, 0, PushCloseFailed},
        {"the device cannot tell", State, -1, PushOpenFailed},
        {"setting the earlier copy aside", Move, 0, PushMoveFailed},
        {"moving the new copy in", Move, 1, PushMoveFailed},
        {"removing the earlier copy", Remove, 0, PushOldCopyKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDevice device;
        device.files[kTarget] = Pattern(100, 1);
        device.failKind = c.kind;
        device.failAt = c.at;
        EXPECT_EQ(Push(&device, Pattern(4 * datapush::kChunkSize, 2)), c.result);
    }
}

// A run cut off between its two moves left the earlier copy set aside and
// nothing in place: the next push puts it back before it begins, so even a
// push that then fails leaves the copy where it was.
TEST(SafePush, ACopySetAsideByACutRunIsPutBack) {
    const Bytes earlier = Pattern(500, 3);
    for (bool failCreate : {false, true}) {
        SCOPED_TRACE(failCreate ? "then the create fails" : "then the push succeeds");
        FakeDevice device;
        device.files[kTarget + datapush::kOldSuffix] = earlier;
        if (failCreate) device.failKind = Create;
        const Bytes fresh = Pattern(10, 4);
        PushResult result = Push(&device, fresh);
        EXPECT_EQ(device.files[kTarget], failCreate ? earlier : fresh);
        EXPECT_EQ(result, failCreate ? PushOpenFailed : PushOk);
        EXPECT_EQ(device.files.size(), 1u);
    }
}

}  // namespace
