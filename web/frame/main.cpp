// Program entry.
#include "frame/dispatch.h"

// Hands the command line to cvswick_main and exits with its result.
int main(int argc, char** argv) { return cvswick_main(argc, argv); }
