// Built only by the base-guard test, which expects it not to compile: this
// target links both outstation libraries, so it sees two bases of CDataASDU.

#include "CDataASDU.h"

int main() {
    return 0;
}
