#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A STUN Binding Request (RFC 5389): the media ports of a conferencing server answer it, so an
// answer proves the port open.
class StunRequest {
public:
    static constexpr std::size_t kSize = 20;

    StunRequest();
    const std::uint8_t* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }

private:
    std::array<std::uint8_t, kSize> bytes{};
};
