// Entry point of cwcheck.
#include "app/run_program.h"

int main(int argc, char** argv) { return cw::RunProgram(argc, argv); }
