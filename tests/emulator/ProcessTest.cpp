// The device as a part of its process: descriptors, threads, the environment, faults and hooks.
#include <fcntl.h>
#include <linux/media.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "V4l2Client.h"

namespace kv2::test {
namespace {

using testing::ElementsAre;

// mDevice is built before a test body runs and destroyed after it, so the clients that live inside
// a body are gone before the scope ends.
class Process : public testing::Test {
    emulator::Scope mDevice;
};

// Tags restart at 1 with every call, so two calls on one client repeat them. With frames at 0
// nothing is fed.
void code(V4l2Client& client, uint64_t frames) {
    for (uint64_t tag = 1; tag <= frames; ++tag) client.feed({.tag = tag});
}

// A file that cannot be opened gives an empty vector, because the first getline fails. A last line
// without a newline is kept.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The iterator over /proc/self/fd holds a descriptor of its own while it counts. That adds the
// same amount to each call, so it cancels out when two results are compared.
auto descriptorsAndMappings() {
    const auto isDma = [](const std::string& line) { return line.find("memfd:dma") != std::string::npos; };
    return std::pair(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}),
                     std::ranges::count_if(linesOf("/proc/self/maps"), isDma));
}

// Each client is destroyed in the middle of its work: the first output is out, later ones are
// held, a drain is pending and requests are in use.
TEST_F(Process, ClosingInAnyStateLeavesNothingAndTheNumberIsPlainAgain) {
    const auto before = descriptorsAndMappings();
    emulator::setScript({.holdOutputsFrom = 1});
    int number = -1;
    for (const char* node : {kZdrvDecoderNode, kZdrvEncoderNode}) {
        V4l2Client client(node);
        // Kept outside the loop because it is needed after the client is gone; it ends as the
        // number of the encoder's descriptor.
        number = client.fd();
        client.useRequests = true;
        client.start();
        code(client, 4);
        client.pumpUntil([&] { return !client.outputs.empty(); });
        client.sendStop();
    }
    EXPECT_EQ(descriptorsAndMappings(), before);
    EXPECT_EQ(emulator::openSessions(), 0u);

    // The kernel hands out the lowest free number, so the eventfd gets the one the encoder just
    // gave up. ENOTTY then shows that the ioctl is no longer answered as a video device, and the
    // initial count of 1 makes a plain poll report it readable.
    pollfd reused{eventfd(1, 0), POLLIN, 0};
    ASSERT_EQ(reused.fd, number);
    v4l2_capability capability;
    EXPECT_EQ(ioctlError(reused.fd, VIDIOC_QUERYCAP, &capability), ENOTTY);
    EXPECT_EQ(poll(&reused, 1, 0), 1);
    close(reused.fd);
}

TEST_F(Process, EveryPollerWakesForWhatItAsked) {
    const V4l2Client client(kZdrvDecoderNode);
    const int other = eventfd(0, 0);
    // The timeout is infinite, so a wake-up that is lost hangs the test instead of passing it. The
    // result pairs what the device reported with what the eventfd reported.
    const auto wait = [&](short events) {
        pollfd entries[] = {{client.fd(), events, 0}, {other, POLLIN, 0}};
        poll(entries, 2, -1);
        return std::pair<int, int>(entries[0].revents, entries[1].revents);
    };
    EXPECT_EQ(client.poll(1), 0);
    auto forEvents = std::async(std::launch::async, wait, POLLPRI);
    auto forEventsToo = std::async(std::launch::async, wait, POLLPRI);
    auto forBuffers = std::async(std::launch::async, wait, POLLIN);
    // One poll above and three in the threads make 4. Without this wait the event could arrive
    // before the threads have begun to poll.
    ASSERT_TRUE(emulator::waitUntil([] { return emulator::counts().polls == 4; }));

    // One event has to wake both POLLPRI waiters, and nobody dequeues it. The POLLIN waiter must
    // sleep on until the eventfd is written, and then see 0 for the device.
    emulator::injectEvent(V4L2_EVENT_MOTION_DET);
    EXPECT_EQ(forEvents.get(), std::pair(POLLPRI, 0));
    EXPECT_EQ(forEventsToo.get(), std::pair(POLLPRI, 0));
    eventfd_write(other, 1);
    EXPECT_EQ(forBuffers.get(), std::pair(0, POLLIN));
    emulator::failSession();
    // poll reports POLLERR even when no events are asked for. The eventfd was never read, so it is
    // still readable.
    EXPECT_EQ(wait(0), std::pair(POLLERR, POLLIN));
    close(other);
}

TEST_F(Process, SixteenSessionsRunAtOnceAndMapEachBufferOnce) {
    constexpr uint64_t kSessions = 16;
    constexpr uint64_t kFrames = 200;
    emulator::setRecording(false);
    std::vector<std::jthread> threads;
    for (uint64_t i = 0; i < kSessions; ++i) {
        threads.emplace_back([i] {
            V4l2Client client(i % 2 ? kZdrvDecoderNode : kZdrvEncoderNode);
            // Odd sessions decode and even ones encode, so this picks the encoders 0, 4, 8 and 12.
            client.useRequests = i % 4 == 0;
            client.start();
            code(client, kFrames);
            client.drain();
            // An encoder returns one output more than it was fed, as its stream header comes in a
            // buffer of its own.
            EXPECT_EQ(client.outputs.size(), i % 2 ? kFrames : kFrames + 1);
        });
    }
    // Destroying a jthread joins it, so the count below is read after the last session has ended.
    threads.clear();
    // The bound grows with sessions and buffers but not with kFrames, so buffers that come round
    // again must reuse their mapping.
    EXPECT_LE(emulator::counts().mappings, kSessions * 2 * (V4l2Client::kInputBuffers + 4));
}

TEST_F(Process, StreamOffMayRaceAnotherThreadsPollAndDequeue) {
    emulator::setRandomDelays(1, std::chrono::microseconds(100));
    V4l2Client client(kZdrvEncoderNode);
    // Declared after the client, so it is stopped and joined before the client is destroyed, also
    // when an ASSERT leaves the test early.
    const std::jthread poller([&](const std::stop_token& token) {
        while (!token.stop_requested()) {
            client.poll(1);
            for (const uint32_t type : {kOut, kOutMeta, kIn, kInMeta}) {
                v4l2_plane plane{};
                v4l2_buffer buffer{.type = type, .m = {.planes = &plane}, .length = 1};
                // The result is ignored: depending on the moment, the queue may be empty, drained
                // or not streaming.
                client.call(VIDIOC_DQBUF, &buffer);
            }
        }
    });
    for (uint64_t round = 0; round < 50; ++round) {
        client.start();
        // Feeds 0 to 5 frames in turn, so the flush meets both an idle session and a busy one. The
        // stop further down then lands in an unfinished drain.
        code(client, round % 6);
        client.flush();
        code(client, 2);
        ASSERT_EQ(client.sendStop(), 0);
        client.stop();
        for (const uint32_t type : {kOut, kOutMeta, kIn, kInMeta}) ASSERT_EQ(emulator::buffersHeld(type), 0u);
    }
}

TEST_F(Process, FaultsHitTheChosenCallsOnly) {
    const V4l2Client client(kZdrvEncoderNode);
    // The skip lets the first ROTATE through and the second gets ENOMEM; the HFLIP between them
    // does not match and is not counted.
    emulator::inject({.request = VIDIOC_S_CTRL, .control = V4L2_CID_ROTATE, .error = ENOMEM, .skip = 1, .times = 1});
    emulator::inject({.type = kOut});
    // Counts from here on, whatever the call is: the fifth entry of the list below gets EIO and
    // the sixth works again.
    emulator::failNthIoctl(5);
    // A braced list is evaluated from left to right, which fixes the order of the calls that the
    // faults depend on.
    const std::vector errors = {client.setControl(V4L2_CID_ROTATE, 90),  client.setControl(V4L2_CID_HFLIP, 1),
                                client.setControl(V4L2_CID_ROTATE, 180), client.requestBuffers(kOut, 1),
                                client.requestBuffers(kIn, 1),           client.requestBuffers(kIn, 1)};
    EXPECT_THAT(errors, ElementsAre(0, 0, ENOMEM, EINVAL, EIO, 0));
    EXPECT_EQ(emulator::control(V4L2_CID_ROTATE), 90);
    EXPECT_EQ(emulator::faultsFired(), 3u);
}

TEST_F(Process, MediaNodesAreAsScripted) {
    // One name makes one node, so /dev/media0 exists and /dev/media1 does not.
    emulator::setMediaNodes({"other"});
    const int fd = open("/dev/media0", O_RDWR);
    media_device_info info;
    ASSERT_EQ(ioctlError(fd, MEDIA_IOC_DEVICE_INFO, &info), 0);
    EXPECT_STREQ(info.model, "other");
    close(fd);
    EXPECT_EQ(open("/dev/media1", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Process, AHookMakesTheDeviceLie) {
    // Runs on what a dequeue hands back. Clearing the metadata wipes the tag as well, so the input
    // tagged 1 comes out with tag 0.
    emulator::setHooks({.dequeued = [](v4l2_buffer& buffer, std::span<uint8_t> metadata) {
        if (buffer.type == kOut) buffer.flags |= V4L2_BUF_FLAG_ERROR;
        if (buffer.type == kOutMeta) std::ranges::fill(metadata, 0);
    }});
    V4l2Client client(kZdrvDecoderNode);
    client.start();
    code(client, 1);
    client.drain();
    EXPECT_TRUE(client.outputs.at(0).flags & V4L2_BUF_FLAG_ERROR);
    EXPECT_EQ(client.outputs.at(0).tag, 0u);
}

TEST_F(Process, WorksPreloadedAndObeysTheEnvironment) {
    // The process id keeps test processes that run side by side from sharing a trace.
    const std::string trace = testing::TempDir() + "emulator-trace-" + std::to_string(getpid());
    // The address sanitizer would rather be the first library.
    const std::string command = "ASAN_OPTIONS=verify_asan_link_order=0 KV2_EMULATOR_FAIL=2 KV2_EMULATOR_TRACE='" +
                                trace + "' LD_PRELOAD='" KV2_EMULATOR_LIBRARY "' '" KV2_PRELOAD_CLIENT "'";
    // The client ignores the results of its ioctls, so the EIO forced on the second of its three
    // calls does not change its exit status. A zero status means that its poll and close answered
    // as expected.
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_THAT(linesOf(trace), ElementsAre("VIDIOC_S_CTRL id=0x9909cf value=4000000 -> 0",
                                            "VIDIOC_S_CTRL id=0x9909cf value=4000000 -> EIO",
                                            "VIDIOC_S_CTRL id=0x9909cf value=4000000 -> 0"));
    std::filesystem::remove(trace);
}

}  // namespace
}  // namespace kv2::test
