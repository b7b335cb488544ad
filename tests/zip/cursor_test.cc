#include "zip/cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Every width little-endian, whatever the machine, and the same fields read
// back in the order they were written.
TEST(RecordCursor, FieldsComeBackInTheOrderAndWidthsTheyWereWritten) {
  zip::RecordWriter writer;
  writer.u16(0x0102).u32(0x03040506).u64(0x0708090A0B0C0D0Eull).bytes("name").u16(0xFFFF);
  const std::string record = writer.take();
  EXPECT_EQ(record, std::string("\x02\x01\x06\x05\x04\x03\x0E\x0D\x0C\x0B\x0A\x09\x08\x07name\xFF\xFF", 20));
  zip::RecordReader reader(record);
  EXPECT_EQ(reader.u16(), 0x0102);
  EXPECT_EQ(reader.u32(), 0x03040506u);
  EXPECT_EQ(reader.u64(), 0x0708090A0B0C0D0Eull);
  EXPECT_EQ(reader.bytes(4), "name");
  EXPECT_EQ(reader.u8(), 0xFF);
  EXPECT_EQ(reader.remaining(), 1u);
}

TEST(RecordCursor, AValueIsCutToTheWidthOfItsField) {
  zip::RecordWriter writer;
  writer.u16(0x123456).u32(0x1'0000'0002ull);
  EXPECT_EQ(writer.take(), std::string("\x56\x34\x02\x00\x00\x00", 6));
}

// A read beyond the record's end is refused whole, not cut short.
TEST(RecordCursor, NoFieldIsReadBeyondTheRecordsEnd) {
  const std::string record("\x01\x02\x03", 3);
  zip::RecordReader reader(record);
  reader.skip(1);
  EXPECT_THROW(reader.u32(), std::out_of_range);
  EXPECT_THROW(reader.bytes(3), std::out_of_range);
  EXPECT_THROW(reader.skip(3), std::out_of_range);
  EXPECT_EQ(reader.remaining(), 2u);
  EXPECT_EQ(reader.u16(), 0x0302);
  EXPECT_THROW(reader.u8(), std::out_of_range);
}

}  // namespace
