// Signing a setup as part of its build, with the publisher's own command
// (osslsigncode, signtool, a script): `cepack build --sign 'COMMAND ...'`.
//
// The command is split into words by cepack itself and run without a shell
// (support/command_words.h): {in} and {out}, each a word of its own, become
// the paths of the finished setup and of the signed file to write. Without
// {out} the command signs {in} in place (signtool's way). The command works
// on a copy beside the output, never on the build's own file, so that what
// it signed can be compared with what was built; the output appears under
// its name only when the signed file passed every check:
//  - the command ended with exit code 0 and left the signed file;
//  - every byte the build wrote is still there, except the checksum and the
//    security directory entry (the two header fields a signature leaves out
//    of what it covers), so the signature covers exactly what was built;
//  - the security directory names a certificate table at the end of the
//    file, after the payload (zero padding between them allowed);
//  - the setup's own archive walk finds the same payload in the signed file.
// A checksum the command left stale is a warning: Windows does not check it
// for programs, but other readers do.
#pragma once
#include <string>
#include <vector>

#include "support/command_words.h"
#include "support/file_io.h"

namespace cepack {

struct SignCommand {
    std::string text;  // as given, for messages
    std::vector<CommandWord> words;
    bool writesOut = false;  // {out} is one of the words
};

// False, with *problem set, when the command cannot be split or names no
// {in}.
bool ParseSignCommand(const std::string& command, SignCommand* sign, std::string* problem);

// The build's last step: `output` holds the finished setup, open, with its
// checksum written. Runs the command and checks its result as above; on
// success `output` then holds the signed file, for PendingOutputCommit to
// put in place. Returns kExitOk, or the exit code of the reported failure
// with `output` abandoned.
int SignPendingOutput(const SignCommand& sign, PendingOutput* output);

// The checks of `signedPath` against the unsigned setup `unsignedPath` it
// was made from. Returns "" or what signing broke; *warning gets a doubtful
// point that does not break it.
std::string CheckSignedSetup(const std::string& unsignedPath, const std::string& signedPath,
                             std::string* warning);

}  // namespace cepack
