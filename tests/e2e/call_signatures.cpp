// Prints the program's native bridge calls with their arguments as JSON, so
// that the hostile-page test sends every call there is, not a copied list.
#include "bridge/calls.h"

#include <cstdio>

int main()
{
    std::puts(brindlewick::native_call_signatures().dump().c_str());
}
