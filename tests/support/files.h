// Files as the tests write and read them back.
#pragma once

#include <string>
#include <vector>

namespace testproc {

// A fresh path in the test process's own temporary folder (removed if it
// was there); the folder goes when the tests end.
std::string temp_path(const std::string& name);
// A fresh, empty directory there.
std::string temp_dir(const std::string& name);

// A file's bytes, whole; empty when it cannot be read.
std::string read_file(const std::string& path);
// A file's size in bytes; 0 when it is not there.
unsigned long long file_size(const std::string& path);
// The lines of a file.
std::vector<std::string> read_lines(const std::string& path);
// Writes a file whole; false when it cannot.
bool write_file(const std::string& path, const std::string& text);
// The names in a directory, sorted ("." and ".." left out).
std::vector<std::string> directory_names(const std::string& dir);

}  // namespace testproc
