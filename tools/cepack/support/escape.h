// Text from a setup or a package folder as the tool prints it: names and
// values may hold any byte, and a terminal acts on control characters (ESC
// starts a command sequence, BEL rings, CR and LF forge lines), so these are
// shown as escapes and never sent.
#pragma once
#include <string>
#include <string_view>

namespace cepack {

// `text` with every C0 control, DEL, every C1 control written in UTF-8
// (U+0080 to U+009F) and every byte that is not part of a well-formed UTF-8
// sequence written as "\xHH" (two upper-case hex digits). Printable ASCII
// and well-formed UTF-8 pass unchanged; so do backslashes, which Windows
// paths are made of.
std::string Printable(std::string_view text);

// `text` as Printable writes it, with every backslash written "\x5C" as well,
// so that a script reads the exact bytes back by turning each "\xHH" into
// its byte: for values printed to be read again (cepack list --settings).
std::string EscapedValue(std::string_view text);

}  // namespace cepack

namespace cepack {

// `arg` quoted, where it needs quoting, for the shell a user of this build
// pastes commands into: cmd.exe on Windows (double quotes around a word with
// blanks or any of &|<>^%()," ), a POSIX shell elsewhere (single quotes
// around anything but letters, digits and _-./+:,=@).
std::string ShellWord(const std::string& arg);

}  // namespace cepack
