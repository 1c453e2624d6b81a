// pdf2pptx: converts one PDF file into a .pptx presentation.
#include "app/CommandLineHost.h"

int main(int argc, char** argv) { return runHost(argc, argv); }
