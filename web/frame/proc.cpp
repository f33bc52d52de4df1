#include "frame/proc.h"

FILE* cmd_popen(std::string& command, const char* mode) { return nullptr; }
int cmd_pclose(FILE* stream) { return -1; }
int cmd_system(const char* command) { return -1; }
bool file_read_all(const char* path, std::string* out) { return false; }
bool stream_read_all(FILE* stream, std::string* out) { return false; }
