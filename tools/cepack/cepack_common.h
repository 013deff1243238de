// The packing tool's reports, file helpers and file-system layer at once,
// for a file that uses all three; new code includes the one it needs.
#pragma once
#include "cepack_file_io.h"
#include "cepack_paths.h"
#include "cepack_report.h"
