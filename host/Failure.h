#pragma once

#include <stdexcept>
#include <string>

#include "KV2Status.h"

namespace kv2::host {

/// What the host throws. Its text is one line that says what failed and where.
class Failure : public std::runtime_error {
public:
    enum class Kind {
        Outside,   ///< a file, a name or a value from the user
        Refused,   ///< a setter or a call of the component answered with a failure
        Reported,  ///< the component posted an error
        Stalled,   ///< the session made no progress
        Broken,    ///< the component broke its contract with the host
    };

    explicit Failure(const std::string& text, Kind kind = Kind::Outside, KV2Status status = KV2_ERROR)
        : std::runtime_error(text), mKind(kind), mStatus(status) {}

    Kind kind() const { return mKind; }
    KV2Status status() const { return mStatus; }

private:
    Kind mKind;
    KV2Status mStatus;
};

}  // namespace kv2::host
