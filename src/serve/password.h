#pragma once
// The password clients authenticate with, from a file that only its owner may read.
#include <string>

// The file's first line (without its line end). False, with the reason in *error, when the
// file can't be read, is not a regular file, can be opened by anyone but its owner (group
// or others have any permission on it), or holds no password on its first line.
bool readPasswordFile(const std::string& path, std::string* password, std::string* error);
