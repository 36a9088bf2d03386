/*
 * Passes the command line and httpGet to runProgram, whose result is the exit status.
 */
#include "driver/polling.h"
#include "platform/http.h"

int main(int argc, char** argv) { return orbiloge::runProgram(argc, argv, orbiloge::httpGet); }
