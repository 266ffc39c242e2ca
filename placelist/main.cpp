#include "run.h"

int main(int argc, char** argv) { return placelist::run(argc, argv); }
