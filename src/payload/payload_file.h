// The file layer of the payload archive: the handful of file operations the
// archive reader, the packing tool and the setup need. One implementation per
// platform (payload_file_stdio.cpp, payload_file_win32.cpp); nothing else in
// the portable core opens a file.
#pragma once
#include <cstdint>

struct PayloadFile;  // an open file; opaque

// The separator the platform puts between a directory and a file name.
extern const char kPayloadPathSeparator;

// Opens an existing file for reading, sharing read access. Null on failure.
PayloadFile* PayloadFileOpenRead(const char* path);
// Creates a new, empty file for writing (an existing one is replaced). Null
// on failure.
PayloadFile* PayloadFileCreate(const char* path);
// Deletes a regular file the caller created and has closed; never a device.
// False when it could not.
bool PayloadFileRemove(const char* path);
// Length of the file in bytes, or -1 when it cannot be told.
int64_t PayloadFileLength(PayloadFile* file);
// Positions the next read at `offset` bytes from the start. False on failure.
bool PayloadFileSeek(PayloadFile* file, int64_t offset);
// Reads up to `length` bytes; returns how many were read (0 at the end or on
// failure).
uint32_t PayloadFileRead(PayloadFile* file, void* buffer, uint32_t length);
// Appends `length` bytes. False unless all of them were written.
bool PayloadFileWrite(PayloadFile* file, const void* data, uint32_t length);
// Closes the file. False when buffered data could not be written out.
bool PayloadFileClose(PayloadFile* file);
