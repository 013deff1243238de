// The stub identity record the setup program carries, in its own section
// (see stub_identity.h).
// Nothing in the program refers to it: the link names the symbol as
// required (-Wl,--require-defined), which keeps it through --gc-sections.
#include "setup/stub_identity.h"

extern "C" {
extern const StubIdentityRecord cesetup_stub_identity;
__attribute__((section(".cestub"))) const StubIdentityRecord cesetup_stub_identity =
    StubIdentityRecordOfThisBuild();
}
