// The two notice lines every program prints after its --version banner, kept
// here so that the six programs speak with one voice.
#pragma once

namespace support {

// Both lines, each ending in a newline.
inline constexpr const char* toolchain_notice =
    "Part of the Vastro PowerPC cross toolchain, made by its developers.\n"
    "It may be copied and changed freely; it comes with no warranty.\n";

}  // namespace support
