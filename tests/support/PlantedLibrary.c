// A library planted where the helpers must never load vendor libraries from. Being loaded runs
// its constructor, which leaves the file "planted-library-loaded" in the working folder.
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void MarkLoaded(void) {
    int fd = open("planted-library-loaded", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}
