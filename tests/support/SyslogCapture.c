// LD_PRELOAD interposer of the system log for end-to-end tests: every entry is appended as one line
// "<level> <text>" to the file named by $SENVOLA_TEST_SYSLOG (level is the priority without the
// facility bits). Without that variable entries are dropped. Nothing reaches the real system log.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

// syslog's own conversion "%m" (the text of errno) is unknown to vsnprintf: replace it first,
// escaping any "%" of the error text. Returns a malloc'ed format, or NULL when out of memory.
static char* ExpandErrno(const char* format, int savedErrno) {
    const char* error = strerror(savedErrno);
    size_t errorLength = strlen(error);
    size_t capacity = strlen(format) + 1;
    for (const char* p = format; *p; ++p)
        if (p[0] == '%' && p[1] == 'm') capacity += 2 * errorLength;
    char* out = malloc(capacity);
    if (!out) return NULL;
    char* o = out;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            *o++ = *p++;
            *o++ = *p;
        } else if (p[0] == '%' && p[1] == 'm') {
            for (const char* e = error; *e; ++e) {
                if (*e == '%') *o++ = '%';
                *o++ = *e;
            }
            ++p;
        } else {
            *o++ = *p;
        }
    }
    *o = '\0';
    return out;
}

static void Capture(int priority, const char* format, va_list args) {
    int savedErrno = errno;
    const char* file = getenv("SENVOLA_TEST_SYSLOG");
    if (!file || !*file || !format) return;
    char* expanded = ExpandErrno(format, savedErrno);
    if (!expanded) return;

    va_list measure;
    va_copy(measure, args);
    int textLength = vsnprintf(NULL, 0, expanded, measure);
    va_end(measure);
    if (textLength < 0) textLength = 0;

    char prefix[16];
    int prefixLength = snprintf(prefix, sizeof prefix, "%d ", LOG_PRI(priority));
    size_t total = (size_t)prefixLength + (size_t)textLength + 1;
    char* line = malloc(total + 1);
    if (line) {
        memcpy(line, prefix, (size_t)prefixLength);
        vsnprintf(line + prefixLength, (size_t)textLength + 1, expanded, args);
        // One entry is one line, as in the real log.
        for (char* c = line + prefixLength; *c; ++c)
            if (*c == '\n') *c = ' ';
        line[total - 1] = '\n';
        // One write per entry on an O_APPEND file keeps entries of several threads whole.
        int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t ignored = write(fd, line, total);
            (void)ignored;
            close(fd);
        }
        free(line);
    }
    free(expanded);
    errno = savedErrno;
}

EXPORT void openlog(const char* ident, int option, int facility) {
    (void)ident;
    (void)option;
    (void)facility;
}

EXPORT void closelog(void) {}

EXPORT void vsyslog(int priority, const char* format, va_list args) { Capture(priority, format, args); }

EXPORT void syslog(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Capture(priority, format, args);
    va_end(args);
}

EXPORT void __vsyslog_chk(int priority, int flag, const char* format, va_list args) {
    (void)flag;
    Capture(priority, format, args);
}

EXPORT void __syslog_chk(int priority, int flag, const char* format, ...) {
    (void)flag;
    va_list args;
    va_start(args, format);
    Capture(priority, format, args);
    va_end(args);
}
