/*
 * Defines the debugging masks, each filled from its own property during static initialisation,
 * with 0 (every switch off) as the default value.
 */
#include "KV2Masks.h"

#include "SystemProperties.h"

namespace kv2 {

GlobalMask gC2LogLevel = android::getUInt32Property("kv2.log.level", 0);
GlobalMask gC2TraceLevel = android::getUInt32Property("kv2.trace.level", 0);
GlobalMask gC2LogBuffers = android::getUInt32Property("kv2.log.buffers", 0);
GlobalMask gC2FileLogLevel = android::getUInt32Property("kv2.file.log.level", 0);
GlobalMask gC2ProfileBypass = android::getUInt32Property("kv2.profile.bypass", 0);

}  // namespace kv2
