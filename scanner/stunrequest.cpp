#include "scanner/stunrequest.h"

#include <random>

namespace {

const std::uint16_t kBindingRequest = 0x0001;
const std::uint32_t kMagicCookie = 0x2112A442;

}  // namespace

StunRequest::StunRequest() {
    bytes[0] = kBindingRequest >> 8;
    bytes[1] = kBindingRequest & 0xff;
    // bytes[2..3]: message length 0, no attributes.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(kMagicCookie >> (24 - 8 * i));
    std::random_device random;
    for (std::size_t i = 8; i < kSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
}
