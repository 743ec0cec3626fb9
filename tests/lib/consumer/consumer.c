/* Prints the library's version and the name of one of its codes. */
#include <stdio.h>

#include "sorvin.h"

int main(void) {
    printf("%s %s\n", sorvin_version(), sorvin_code_name(SORVIN_E_REFUSED));
    return 0;
}
