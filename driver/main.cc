#include "driver/polling.h"

int main(int argc, char** argv) { return orbiloge::runProgram(argc, argv); }
