// A program that is not linked with the emulator, and uses the fortified and 64-bit forms of the calls.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ZdrvControls.h"

extern "C" int __open64_2(const char* path, int flags);
extern "C" int __poll_chk(pollfd* entries, nfds_t count, int timeoutMs, size_t size);

int main() {
    const int fd = __open64_2(kZdrvEncoderNode, O_RDWR);
    v4l2_control bitrate{V4L2_CID_MPEG_VIDEO_BITRATE, 4'000'000};
    for (int i = 0; i < 3; ++i) ioctl(fd, VIDIOC_S_CTRL, &bitrate);
    // A bare eventfd would be writable.
    pollfd entry{fd, POLLOUT, 0};
    return __poll_chk(&entry, 1, 0, sizeof(entry)) == 0 && close(fd) == 0 ? 0 : 1;
}
