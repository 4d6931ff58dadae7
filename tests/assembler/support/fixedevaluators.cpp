// quelm with a fixed number of evaluating threads, QUELM_EVALUATORS (0: the
// pass reads and evaluates every line itself; 1; 2), for the tests that
// compare the outputs of each with the program as built.
#include "driver/main.h"
#include "pass/readahead.h"

int main(int argc, char** argv) {
    fixedEvaluatorCount = QUELM_EVALUATORS;
    return quelmProgram(argc, argv);
}
