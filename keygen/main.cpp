#include "keygen/morvet.h"

int main(int argc, char** argv) { return morvet_run(argc, argv); }
