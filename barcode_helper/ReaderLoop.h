#pragma once
// The reader loop's state and one pass of it: find the reader, open it, read one report.
// All hidapi calls of the program happen here, on the main thread.

#include <hidapi.h>

namespace barcode {

class ReaderLoop {
  public:
    ReaderLoop() = default;
    ~ReaderLoop() { Release(); }
    ReaderLoop(const ReaderLoop&) = delete;
    ReaderLoop& operator=(const ReaderLoop&) = delete;

    // Lists the reader, reacts to its coming and going, and reads one report while connected.
    void Pass();
    // Closes the device if one is open and goes back to the absent state.
    void Release() noexcept;

  private:
    void OpenByNumbers();
    void OpenByPath(const char* path);
    void ReadReport();

    // An open has been tried since the reader was last found absent.
    bool opened_ = false;
    // The reader is open and is read on every pass.
    bool connected_ = false;
    hid_device* device_ = nullptr;
};

}  // namespace barcode
