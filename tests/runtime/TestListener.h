#pragma once
// The main application's side of a local socket, for the socket client tests: a listening socket in
// a private temporary folder, plain blocking calls with timeouts.

#include <sys/types.h>

#include <string>

namespace rt::test {

class TestListener {
  public:
    TestListener();
    ~TestListener();
    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    const std::string& Folder() const { return folder_; }
    const std::string& Path() const { return path_; }

    // Listens on Path() in this process.
    void Listen(int backlog = 8);
    // Listens on Path() in a child process running as another user; returns once it listens.
    void ListenAsUser(uid_t uid, gid_t gid);
    // Stops listening; the socket file stays behind.
    void StopListening();

    // An accepted connection, or -1 after the timeout. Owned by the listener.
    int Accept(int timeoutMs = 2000);
    // Closes the accepted connection.
    void CloseAccepted();

    // Reads exactly n bytes (fewer only on timeout or end of stream).
    static std::string ReadExactly(int fd, size_t n, int timeoutMs = 5000);
    static bool WriteAll(int fd, const std::string& data);
    // True when the peer has closed its end (reads end of stream within the timeout).
    static bool SeesEndOfStream(int fd, int timeoutMs = 2000);

  private:
    std::string folder_;
    std::string path_;
    int listenFd_ = -1;
    int acceptedFd_ = -1;
    pid_t child_ = -1;
    int childPipe_ = -1;
};

}  // namespace rt::test
