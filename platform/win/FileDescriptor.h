// win::FileDescriptor: a POSIX file descriptor, closed at the end of its
// owner's scope, however that scope ends.
#ifndef PLATFORM_WIN_FILEDESCRIPTOR_H_
#define PLATFORM_WIN_FILEDESCRIPTOR_H_

#include <unistd.h>

namespace win {

class FileDescriptor {
  public:
    // Takes `descriptor`; a negative one is no descriptor.
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return descriptor_; }

  private:
    int descriptor_;
};

}  // namespace win

#endif  // PLATFORM_WIN_FILEDESCRIPTOR_H_
