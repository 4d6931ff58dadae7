// MAIN: the converter's entry: the command line, the conversion, the
// preview and the exit status.
#pragma once

// The whole run of animconv for the given command line, reading framesAhead
// frames ahead of the one it compresses (main() gives
// FrameReader::defaultFramesAhead; none are read ahead where the process
// may run on one processor only, or its address space or data size is
// limited); returns the exit status. A closed
// standard descriptor is first taken by a file that fails every transfer;
// running out of memory is said on standard error with what the run was
// doing; standard output is flushed and checked last (a lost line gives
// status 1 and a line on standard error). For main() and the test builds of
// the program.
int animconvProgram(int argc, char** argv, unsigned framesAhead);
