// animconv reading each frame in turn, with no frames read ahead on a second
// thread, for the tests that compare its outputs with the program as built.
#include "main.h"

int main(int argc, char** argv) { return animconvProgram(argc, argv, 0); }
