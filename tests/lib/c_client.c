/* A C89 program on sorvin.h, built natively against libsorvin.so and for
 * Windows against sorvin.dll: it works the device (the simulator, in its
 * normal mode) at ADDRESS and PORT through every call of the interface, and
 * a closed port next to it. It prints one line for each check that fails
 * and exits with 0 when none did, 1 when one did, 2 on wrong usage.
 *
 *   c_client ADDRESS PORT CLOSED_PORT
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sorvin.h"

static int failures = 0;

static void check(int holds, const char *what) {
    if (!holds) {
        printf("failed: %s\n", what);
        ++failures;
    }
}

int main(int argc, char **argv) {
    sorvin_device *device = NULL;
    sorvin_outcome outcome;
    char reply[SORVIN_REPLY_SIZE];
    char small[4];
    char version[32];
    int code;
    int status;

    if (argc != 4) {
        printf("usage: c_client ADDRESS PORT CLOSED_PORT\n");
        return 2;
    }
    sprintf(version, "%d.%d.%d", SORVIN_VERSION_MAJOR, SORVIN_VERSION_MINOR,
            SORVIN_VERSION_PATCH);
    check(strcmp(sorvin_version(), version) == 0, "the version is the header's");
    check(strcmp(sorvin_code_name(SORVIN_E_CONNECT_TIMEOUT), "connect_timeout") == 0,
          "a code's name");

    /* Windows retries a refused connection for about two seconds. */
    code = sorvin_open(argv[1], (unsigned short)atoi(argv[3]), 10000, &device, &outcome);
    check(code == SORVIN_E_REFUSED && device == NULL, "a closed port refuses, no handle");
    check(outcome.status == SORVIN_LINK_FAILED && outcome.code == code, "the refusal's outcome");
    check(strcmp(outcome.message, ">connection failed<") == 0, "the refusal's message");

    code = sorvin_open(argv[1], (unsigned short)atoi(argv[2]), 2000, &device, &outcome);
    check(code == SORVIN_OK && device != NULL, "the open");
    if (device == NULL) return 1;

    status = sorvin_measure(device, &outcome, reply, sizeof reply);
    check(status == SORVIN_REPLY && outcome.status == status, "measure answers");
    check(outcome.reply_length == strlen(reply) && reply[0] != '\0', "the value");
    check(outcome.code == SORVIN_OK && outcome.message[0] == '\0', "no failure");
    check(outcome.sent_ms > 1.7e12 && outcome.took_ms >= 0.0 && outcome.took_ms < 100.0,
          "the request's time and the reply's");

    status = sorvin_zero(device, &outcome, reply, sizeof reply);
    check(status == SORVIN_REPLY && strcmp(reply, "0") == 0 && outcome.zeroed == 1, "zeroing");

    status = sorvin_send(device, "SDO? 0x44f0,4LF", &outcome, small, sizeof small);
    check(status == SORVIN_REPLY && outcome.reply_length >= sizeof small, "a long reply");
    check(strlen(small) == sizeof small - 1, "cut to the buffer");

    status = sorvin_send(device, "SDO? 0x44f0,4LF\r\nSDO 0x4410,4,0LF", &outcome, reply,
                         sizeof reply);
    check(status == SORVIN_ERROR && outcome.code == SORVIN_E_ARGUMENT, "two lines refused");
    status = sorvin_measure(device, &outcome, reply, sizeof reply);
    check(status == SORVIN_REPLY && outcome.zeroed == 0, "the link goes on");

    sorvin_close(device);
    sorvin_close(NULL);
    status = sorvin_measure(NULL, &outcome, reply, sizeof reply);
    check(status == SORVIN_ERROR && outcome.code == SORVIN_E_NOT_CONNECTED, "no handle");

    if (failures == 0) printf("all checks held\n");
    return failures == 0 ? 0 : 1;
}
