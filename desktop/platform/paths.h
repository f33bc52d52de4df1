// The tools folder: every desktop tool lives in one folder and finds it from
// its own executable.
#pragma once

#include <string>

// Folder of /proc/self/exe, ending in "/".
std::string ToolsFolder();

// Makes ToolsFolder() return this folder (a "/" is added when missing)
// instead of the executable's; an empty text goes back to the executable's.
// For programs and tests that stand in for an installed tools folder.
void SetToolsFolder(std::string folder);
