// KV2V4l2Driver: queueing a buffer, directly or through a media request.

#include <linux/media.h>

#include <cinttypes>

#include "DeviceCall.h"
#include "KV2V4l2Driver.h"
#include "V4l2Time.h"

namespace kv2 {
namespace {

using v4l2::PortType;

const char* portName(const v4l2_buffer& buffer) {
    return Str(PortType{buffer.type});
}

}  // namespace

KV2Status KV2V4l2Driver::queueBuf(const v4l2_buffer& buffer) {
    printV4l2BufInfo("QBUF", buffer);
    // Ahead of the call: the device may raise a source change with this buffer before the call returns.
    if (PortType{buffer.type} == PortType::OUT) mOutputQueuedSinceStreamOn = true;
    if (v4l2_buffer queued = buffer; call(VIDIOC_QBUF, &queued)) return KV2_OK;
    return KV2_FAIL(mLog, KV2_ERROR, "failed to queue buf for port:%s", portName(buffer));
}

KV2Status KV2V4l2Driver::queueInputBuf(const v4l2_buffer& buffer) {
    if (!mMediaOpen) return queueBuf(buffer);

    v4l2_buffer requested = buffer;
    RETURN_IF_ERROR(findRequestFd(static_cast<int>(buffer.index), requested.request_fd));
    requested.flags |= V4L2_BUF_FLAG_REQUEST_FD;
    return queueBufferRequest(requested);
}

KV2Status KV2V4l2Driver::findRequestFd(int index, int& fd) {
    std::shared_ptr<UniqueFd> request;
    if (mRequestFdList->find(index, request) != KV2_OK) {
        request = std::make_shared<UniqueFd>();
        RETURN_IF_ERROR(allocateRequestFd(*request));
        RETURN_IF_ERROR(mRequestFdList->store(index, request));
    }
    fd = request->get();
    return KV2_OK;
}

KV2Status KV2V4l2Driver::queueBufferRequest(const v4l2_buffer& buffer) {
    RETURN_IF_ERROR(requireDevice());
    RETURN_IF_ERROR(requireDescriptor(buffer.request_fd));

    std::array<v4l2_ext_control, kMaxControlsPerRequest> batch{};
    v4l2_ext_controls controls{
        .which = V4L2_CTRL_WHICH_REQUEST_VAL, .request_fd = buffer.request_fd, .controls = batch.data()};
    if (mDynamicControls.size() != 0) fetchDynamicConfig(controls);
    // It names no entry unless the device sets it.
    controls.error_idx = controls.count;

    if (controls.count != 0 && !call(VIDIOC_S_EXT_CTRLS, &controls)) {
        // Only what the device refused is given up: pending again, it would fail every later input as well. The rest
        // goes with the next input, ahead of anything newer.
        const std::vector<v4l2_ext_control> accepted = acceptedOfRefusedBatch(controls);
        reInitRequestFd(buffer.request_fd);
        mDynamicControls.putBack(accepted);
        return KV2_FAIL(mLog, KV2_ERROR, "failed to set extended controls, request-fd %d", buffer.request_fd);
    }

    const KV2Status status = submitRequest(buffer);
    if (status != KV2_OK) {
        mDynamicControls.putBack(std::span(batch).first(controls.count));
        reInitRequestFd(buffer.request_fd);
    }
    return status;
}

std::vector<v4l2_ext_control> KV2V4l2Driver::acceptedOfRefusedBatch(const v4l2_ext_controls& refused) {
    const std::span entries(refused.controls, refused.count);
    std::vector<v4l2_ext_control> accepted;
    const auto sortOut = [&](const v4l2_ext_control& entry, bool isRefused) {
        if (!isRefused) {
            accepted.push_back(entry);
            return;
        }
        KV2_LOGE(mLog, "Failed to set: %s (%d) val %d", Str(v4l2::V4l2ControlIdType{entry.id}), entry.id, entry.value);
    };

    // The device names the entry whose value its own check refused. Those after it were not looked at: should one of
    // them be refused as well, the next input finds out.
    if (refused.error_idx < refused.count) {
        for (size_t place = 0; place < entries.size(); ++place) sortOut(entries[place], place == refused.error_idx);
        return accepted;
    }
    // An unknown id, a read-only control or a value out of its menu fails the batch before any entry is looked at,
    // and names none: each entry on its own tells. What they add to the request goes with its re-initialisation.
    for (v4l2_ext_control entry : entries) {
        v4l2_ext_controls single{
            .which = refused.which, .count = 1, .request_fd = refused.request_fd, .controls = &entry};
        sortOut(entry, !call(VIDIOC_S_EXT_CTRLS, &single));
    }
    return accepted;
}

KV2Status KV2V4l2Driver::submitRequest(v4l2_buffer buffer) {
    const int request = buffer.request_fd;
    printV4l2BufInfo("QBUF", buffer);
    if (!call(VIDIOC_QBUF, &buffer)) {
        return KV2_FAIL(mLog, KV2_ERROR, "failed to queue buf via request for port:%s", portName(buffer));
    }
    if (deviceCall(request, MEDIA_REQUEST_IOC_QUEUE) != 0) {
        return KV2_FAIL(mLog, KV2_ERROR, "failed to queue request with fd %d for port:%s", request, portName(buffer));
    }
    return KV2_OK;
}

KV2Status KV2V4l2Driver::fetchDynamicConfig(v4l2_ext_controls& controls) {
    const size_t pending = mDynamicControls.size();
    if (pending == 0) return KV2_FAIL(mLog, KV2_ERROR, "fetchDynamicConfig: list empty\n");
    KV2_LOGD(mLog, "fetchDynamicConfig: list-size=%zu\n", pending);

    const auto room =
        std::span(controls.controls, kMaxControlsPerRequest).subspan(std::min(controls.count, kMaxControlsPerRequest));
    const uint32_t taken = mDynamicControls.take(room);
    for (const v4l2_ext_control& control : room.first(taken)) {
        KV2_LOGD(mLog, "fetchDynamicConfig: ctrl-id=0x%x, ctrl-val=%d\n", control.id, control.value);
    }
    controls.count += taken;
    if (pending > room.size()) {
        KV2_LOGW(mLog, "fetchDynamicConfig: dynamic controls count %d exceeds max allowed %d\n",
                 static_cast<int>(pending), kMaxControlsPerRequest);
    }
    return KV2_OK;
}

void KV2V4l2Driver::printV4l2BufInfo(const char* tag, const v4l2_buffer& buffer) const {
    if (!mLog.enabled(kLogDebug)) return;
    const PortType port{buffer.type};
    const int64_t timestamp = toMicroseconds(buffer.timestamp);
    if (port == PortType::IN || port == PortType::OUT) {
        const v4l2_plane& plane = buffer.m.planes[0];
        KV2_LOGD(mLog, "%s: %s: idx %2d fd %d req-fd %d off %d size %d filled %d flags %#x time-stamp %" PRId64, tag,
                 port == PortType::OUT ? "OUTPUT" : "INPUT", buffer.index, plane.m.fd, buffer.request_fd,
                 plane.data_offset, plane.length, plane.bytesused - plane.data_offset, buffer.flags, timestamp);
    } else {
        KV2_LOGD(mLog, "%s: %s: idx %2d fd %d size %d filled %d time-stamp %" PRId64, tag,
                 port == PortType::OUT_META ? "OUTPUT_META" : "INPUT_META", buffer.index, buffer.m.fd, buffer.length,
                 buffer.bytesused, timestamp);
    }
}

}  // namespace kv2
