/* rig ADDRESS: the library's version, then one measurement of the device at
 * ADDRESS on its own port: "VERSION REPLY" and status 0 for a reply, the
 * error code's name and status 1 otherwise. */
#include <stdio.h>

#include "sorvin.h"

int main(int argc, char **argv) {
    static char reply[SORVIN_REPLY_SIZE];
    sorvin_device *device = NULL;
    sorvin_outcome outcome;
    int status;
    if (argc != 2) {
        fprintf(stderr, "usage: rig ADDRESS\n");
        return 2;
    }
    if (sorvin_open(argv[1], SORVIN_PORT, 5000, &device, &outcome) != SORVIN_OK) {
        printf("open %s\n", sorvin_code_name(outcome.code));
        return 1;
    }
    status = sorvin_measure(device, &outcome, reply, sizeof reply);
    sorvin_close(device);
    if (status != SORVIN_REPLY) {
        printf("measure %d %s\n", status, sorvin_code_name(outcome.code));
        return 1;
    }
    printf("%s %s\n", sorvin_version(), reply);
    return 0;
}
