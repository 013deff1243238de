// The commands of the packing tool. Each takes the arguments after its own
// name and returns the process exit code (0 done, 1 bad input, 2 usage).
#pragma once

namespace cepack {
int RunCompress(int argc, char** argv);
int RunDecompress(int argc, char** argv);
int RunList(int argc, char** argv);
int RunBuild(int argc, char** argv, const char* argv0);
int RunVerify(int argc, char** argv);
int RunExtract(int argc, char** argv);
int RunInit(int argc, char** argv);
int RunTry(int argc, char** argv, const char* argv0);
}  // namespace cepack
