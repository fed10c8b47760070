/*
 * Checks how a setting's text becomes a parameter, using a real encoder session on an emulated
 * device. The fixture parses a setting against the session's parameters and gives back either the
 * resulting index and payload in hexadecimal or the failure's message. Both outcomes are strings,
 * so a table of pairs covers them, and a setting that is wrongly accepted or refused shows up as a
 * mismatch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Emulator.h"
#include "Plugin.h"
#include "Session.h"
#include "Settings.h"
#include "TestSupport.h"

namespace kv2::test {
namespace {

using testing::HasSubstr;

class SettingText : public testing::Test {
protected:
    /// "INDEX=HEX", or the reason why not.
    std::string parsed(std::string_view setting) {
        std::string result;
        // The parameters are reached only inside the callback, so the result is carried out by
        // reference. The failure is caught here too and does not pass through inspect.
        mSession.inspect([&](const host::ParameterInterface& parameters) {
            try {
                const std::unique_ptr<C2Param> param = host::parseSetting(parameters, setting);
                result = host::indexText(param->index()) + "=" + host::toHex(param->payload());
            } catch (const host::Failure& failure) {
                result = failure.what();
            }
        });
        return result;
    }

    // Members are built in this order and destroyed in reverse: the device and the target exist
    // before the plugin, and the plugin before the session that takes its factory.
    LogCapture mLog;
    emulator::Scope mDevice;
    ScopedTargetSpec mTarget{host::shippedTargetDescription()};
    host::Plugin mPlugin;
    host::Session mSession{*mPlugin.codec("c2.crv.hevc.encoder").factory, {}};
};

TEST_F(SettingText, WritesOneFieldIntoTheCurrentValue) {
    // A size of 640x480 makes the current value recognisable: setting only the height to 256 must
    // keep 80020000, which is 640, in front of 00010000.
    mSession.configure(C2StreamPictureSizeInfo::input({0x280, 0x1e0}));
    // Payloads are little-endian: 4000000 is 0x003d0900 and appears as 00093d00, and 29.5 is the
    // float 0x41ec0000. A bare index takes the bytes as they are, even five or none.
    const std::pair<const char*, const char*> kCases[] = {
        {"coded.bitrate.value=4000000", "0xd2001000=00093d00"},
        {"coded.bitrate=0xffffffff", "0xd2001000=ffffffff"},
        {"raw.size.height=256", "0xc2001800=8002000000010000"},
        {"algo.priority=-1", "0x60000824=ffffffff"},
        {"coding.sync-frame-interval=-2", "0x52002005=feffffffffffffff"},
        {"coded.frame-rate=29.5", "0xd2002000=0000ec41"},
        {"algo.bitrate-mode=BITRATE_CONST", "0x52001001=01000000"},
        {"coding.temporal-layering.b-layer-count=2", "0x52012007=0000000002000000"},
        {"crv-ext-enc-ltr.mark-frame=1", "0x4200800f=01000000"},
        {"0x52012004=04000000Ab", "0x52012004=04000000ab"},
        {"0xD2001000=", "0xd2001000="},
    };
    for (const auto& [setting, expected] : kCases) EXPECT_EQ(parsed(setting), expected) << setting;
    // The field follows three floats, or 24 digits, and 0.5 is 0x3f000000. The full 48 bytes make
    // 96 digits: 24 + 8 + 64.
    EXPECT_THAT(parsed("raw.hdr-static-info.mastering.green.y=0.5"),
                testing::MatchesRegex("0xc200180a=.{24}0000003f.{64}"));
    // 36 bytes, of which only the one at offset 4 is set.
    EXPECT_THAT(parsed("crv-ext-enc-info-pkcm_stats.bDataValid=1"), testing::MatchesRegex("0xc200c018=0{8}010{62}"));
}

TEST_F(SettingText, SaysWhatIsWrong) {
    // 4294967296 is one more than a 32-bit field holds, while 0xffffffff is accepted above. A
    // missing field is answered with the names to choose from, and a name shared by two parameters
    // with both indices.
    const std::pair<const char*, const char*> kCases[] = {
        {"coded.bitrate", "expected NAME.FIELD=VALUE"},
        {"=1", "unknown parameter"},
        {"coded.bitrat=1", "unknown parameter"},
        {"0x12345678=00", "unknown parameter"},
        {"coded.bitrate.size=1", "unknown field (value)"},
        {"raw.size=1", "a field is needed (width, height)"},
        {"crv-ext-enc-ltr=1", "use the index 0x4200800e or 0x4200800f"},
        {"coding.gop=1", "use 0x52012004=HEX"},
        {"coded.bitrate=", "not a value"},
        {"coded.bitrate=4M", "not a value"},
        {"coded.bitrate=-1", "not a value"},
        {"coded.bitrate=4294967296", "not a value"},
        {"coded.frame-rate=nan", "not a value"},
        {"algo.bitrate-mode=FAST", "not a value"},
        {"0xd2001000=123", "hexadecimal digits"},
        {"0xd2001000=zz", "hexadecimal digits"},
    };
    for (const auto& [setting, reason] : kCases) EXPECT_THAT(parsed(setting), HasSubstr(reason)) << setting;
}

}  // namespace
}  // namespace kv2::test
