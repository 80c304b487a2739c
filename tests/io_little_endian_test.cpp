// The little-endian reader and writer: fields round-trip with their sign, and a field that does
// not fit is refused whole, at the end of the buffer and nowhere else.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "io/little_endian.h"

namespace {

TEST(LittleEndian, FieldsRoundTripInByteOrder) {
    std::array<uint8_t, 14> bytes{};
    LittleEndianWriter out(bytes.data(), bytes.size());
    out.putInt32(-2);
    out.putU16(0xBEEF);
    out.putU8(7);
    out.putBytes("abc", 3);
    out.putU32(0x01020304);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.written(), bytes.size());
    EXPECT_EQ(bytes, (std::array<uint8_t, 14>{0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 7, 'a', 'b', 'c',
                                              4, 3, 2, 1}));

    LittleEndianReader in(bytes.data(), bytes.size());
    int32_t i32 = 0;
    int16_t i16 = 0;
    uint8_t u8 = 0;
    ASSERT_TRUE(in.readInt32(i32) && in.readInt16(i16) && in.readU8(u8));
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(i16, static_cast<int16_t>(0xBEEF));
    EXPECT_EQ(u8, 7);
    const uint8_t* text = in.readBytes(3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[2], 'c');
    EXPECT_EQ(in.left(), 4u);
}

TEST(LittleEndian, AFieldPastTheEndIsRefusedWhole) {
    const uint8_t bytes[3] = {1, 2, 3};
    LittleEndianReader in(bytes, sizeof bytes);
    int32_t i32 = 99;
    EXPECT_FALSE(in.readInt32(i32));
    EXPECT_EQ(i32, 99);
    EXPECT_EQ(in.left(), 3u) << "a refused read takes nothing";
    EXPECT_EQ(in.readBytes(4), nullptr);
    int16_t i16 = 0;
    ASSERT_TRUE(in.readInt16(i16));
    EXPECT_EQ(i16, 0x0201);
    EXPECT_FALSE(in.readInt16(i16));
    uint8_t u8 = 0;
    EXPECT_TRUE(in.readU8(u8));
    EXPECT_FALSE(in.readU8(u8));
    EXPECT_NE(in.readBytes(0), nullptr);

    uint8_t room[5] = {0, 0, 0, 0, 0xAA};
    LittleEndianWriter out(room, 4);
    out.putU16(0x1111);
    out.putU32(0x22222222); // does not fit: nothing of it is written
    EXPECT_FALSE(out.ok());
    out.putU8(0x33); // would fit, but the run has already failed
    EXPECT_EQ(out.written(), 2u);
    EXPECT_EQ(room[2], 0);
    EXPECT_EQ(room[4], 0xAA);
}

} // namespace
