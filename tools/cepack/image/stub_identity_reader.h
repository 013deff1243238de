// Recognising a setup program of this project: the stub identity record in
// its image (src/setup/stub_identity.h), and whether anything follows the
// image, as an already-built setup's payload does.
#pragma once
#include <cstdint>
#include <string>

#include "payload/payload_file.h"
#include "setup/stub_identity.h"

namespace cepack {

// The identity record of the program in `file`, from the section that holds
// it. False when the file is no PE image or has no such section (or it is
// damaged). Reads only inside the file; leaves the position anywhere.
bool ReadStubIdentity(PayloadFile* file, StubIdentity* identity);

// What a file offered as the setup program to build from is.
enum class StubKind {
    Unreadable,    // its length cannot be told
    NotAProgram,   // no PE image
    OtherProgram,  // a Windows program without the identity record
    Stub,          // a setup program of this project, nothing after its image
    BuiltSetup,    // a setup program of this project with data after its image
};
struct StubFacts {
    StubKind kind;
    StubIdentity identity;    // valid for Stub and BuiltSetup
    int64_t imageEnd;         // end of the last section's data in the file
    int64_t bytesAfterImage;  // before a signer's certificate table, if any
};
StubKind InspectStub(PayloadFile* file, StubFacts* facts);

}  // namespace cepack

namespace cepack {

// Why the file cannot serve as the setup program a build starts from, or ""
// for a setup program of this project that carries nothing after its image.
std::string StubProblem(PayloadFile* file);

}  // namespace cepack
