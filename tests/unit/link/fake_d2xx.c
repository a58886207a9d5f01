/* A stand-in for the FTDI D2XX library used by the board-reset tests. Its devices come from
 * FAKE_D2XX_DEVICES (comma-separated descriptions; empty or unset: no device) and their serial
 * numbers from FAKE_D2XX_SERIALS (likewise; "FAKE0001" where none is given), every call is
 * appended to the file FAKE_D2XX_LOG, and FAKE_D2XX_RESET_PID names a process that receives
 * SIGUSR1 when the reset line is released (the virtual module resets on it). */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#define EXPORT __attribute__((visibility("default")))

static void log_call(const char* fmt, unsigned long a, unsigned long b, unsigned long c)
{
    const char* path = getenv("FAKE_D2XX_LOG");
    if (!path)
        return;
    FILE* f = fopen(path, "a");
    if (!f)
        return;
    fprintf(f, fmt, a, b, c);
    fputc('\n', f);
    fclose(f);
}

/* Entry `index` of the comma-separated list in the variable `name`, or 0 when there is none. */
static int entry_of(const char* name, int index, char* out, size_t room)
{
    const char* all = getenv(name);
    if (!all || !*all || index < 0)
        return 0;
    const char* p = all;
    for (int i = 0; i < index; ++i) {
        p = strchr(p, ',');
        if (!p)
            return 0;
        ++p;
    }
    size_t n = strcspn(p, ",");
    if (n >= room)
        n = room - 1;
    memcpy(out, p, n);
    out[n] = '\0';
    return 1;
}

/* Description of device `index`, or 0 when there is none. */
static int description_of(int index, char* out, size_t room)
{
    return entry_of("FAKE_D2XX_DEVICES", index, out, room);
}

EXPORT unsigned int FT_Open(int index, void** handle)
{
    char d[64];
    log_call("open %lu", (unsigned long)index, 0, 0);
    if (!description_of(index, d, sizeof d)) {
        *handle = 0;
        return 2; /* device not found */
    }
    *handle = (void*)(long)(index + 1);
    return 0;
}

EXPORT unsigned int FT_GetDeviceInfo(void* handle, unsigned int* type, unsigned int* id, char* serial,
    char* description, void* dummy)
{
    (void)dummy;
    const int index = (int)(long)handle - 1;
    log_call("info %lu", (unsigned long)index, 0, 0);
    *type = 0;
    *id = 0x04036001u;
    /* Serial numbers from FAKE_D2XX_SERIALS, by index; "FAKE0001" for every device without one. */
    if (!entry_of("FAKE_D2XX_SERIALS", index, serial, 16))
        strcpy(serial, "FAKE0001");
    if (!description_of(index, description, 64))
        return 1;
    return 0;
}

EXPORT unsigned int FT_SetBitMode(void* handle, unsigned char mask, unsigned char mode)
{
    const int index = (int)(long)handle - 1;
    log_call("bitmode %lu 0x%02lx 0x%02lx", (unsigned long)index, mask, mode);
    if (mask == 0x00) {
        const char* pid = getenv("FAKE_D2XX_RESET_PID");
        if (pid && *pid)
            kill((pid_t)atol(pid), SIGUSR1);
    }
    return 0;
}

EXPORT unsigned int FT_Close(void* handle)
{
    log_call("close %lu", (unsigned long)((long)handle - 1), 0, 0);
    return 0;
}
