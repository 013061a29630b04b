// The main of every test program that has none of its own.
#include "testheim.h"

int main(int argc, char** argv) { return tests_ausfuehren(argc, argv); }
