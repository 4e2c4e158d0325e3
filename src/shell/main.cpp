// lumarek-qz4: everything happens in the shell.
#include "shell/Program.h"

int main(int argc, char** argv) { return qz4::ProgramMain(argc, argv); }
