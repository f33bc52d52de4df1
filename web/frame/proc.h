// Child processes through "sh -c", and reading whole files and streams.
#pragma once

#include <cstdio>
#include <string>

FILE* cmd_popen(std::string& command, const char* mode);
int cmd_pclose(FILE* stream);
int cmd_system(const char* command);
// The whole file, or false when it cannot be read.
bool file_read_all(const char* path, std::string* out);
bool stream_read_all(FILE* stream, std::string* out);
