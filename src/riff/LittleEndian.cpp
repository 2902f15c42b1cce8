/*
 * Splits each number into bytes by shifts, lowest first, so that the output is the same whatever
 * the byte order of the host.
 */
#include "riff/LittleEndian.h"

namespace sorvex {

std::uint32_t writeLe16(FileHandle& file, std::uint16_t value)
{
    // The cast keeps the low 8 bits: 0xFFFE goes out as FE FF.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    return file.write(bytes, sizeof bytes);
}

std::uint32_t writeLe32(FileHandle& file, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return file.write(bytes, sizeof bytes);
}

std::uint32_t writeLe64(FileHandle& file, std::uint64_t value)
{
    // The low 32 bits come first, so 0x100000048 is written as 48 00 00 00 01 00 00 00.
    const std::uint8_t bytes[8] = {
        static_cast<std::uint8_t>(value),       static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24),
        static_cast<std::uint8_t>(value >> 32), static_cast<std::uint8_t>(value >> 40),
        static_cast<std::uint8_t>(value >> 48), static_cast<std::uint8_t>(value >> 56)};
    return file.write(bytes, sizeof bytes);
}

} // namespace sorvex
