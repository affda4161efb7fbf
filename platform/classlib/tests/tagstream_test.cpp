// The tagged value stream: values come back as written, in blocks larger than
// the reader's buffer too, and every kind of damage ends in the stream's own
// error before anything is allocated for a length the data cannot hold.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "platform/classlib/tagstream.h"

using namespace parvane::classlib;

namespace {

// The writer holds data back until Flush, so the stream is complete only after that call. The
// bytes are copied out because the stream ends with this function.
std::string Encode(const std::function<void(TTagWriter&)>& write) {
  TMemoryStream stream;
  TTagWriter writer(stream);
  write(writer);
  writer.Flush();
  return std::string(stream.View());
}

// Must read in exactly the order kSample writes. Both the round trip and the truncation test rely
// on it.
void ReadAll(TTagReader& r) {
  r.ReadSignature();
  r.ReadListBegin();
  EXPECT_EQ(r.ReadInteger(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.ReadFloat(), -0.125);
  EXPECT_EQ(r.ReadCurrency(), 123456789);
  EXPECT_EQ(r.ReadText(), std::string("a\0b", 3));
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadText().size(), 200000u);
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
}

// -0.125 is exact in binary, so it can be compared with ==. The text is given its length because a
// plain literal would end at the NUL.
const std::string kSample = Encode([](TTagWriter& w) {
  w.WriteSignature();
  w.WriteListBegin();
  w.WriteInteger(std::numeric_limits<std::int64_t>::min());
  w.WriteFloat(-0.125);
  w.WriteCurrency(123456789);
  w.WriteText(std::string("a\0b", 3));
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  w.WriteText(std::string(200000, 'x'));  // crosses the reader's block size
  w.WriteListEnd();
});

TEST(TagStream, ValuesComeBackAsWritten) {
  TMemoryStream in;
  in.WriteBuffer(kSample);
  in.SetPosition(0);
  TTagReader reader(in);
  ReadAll(reader);
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(TagStream, SkipValueStepsOverAWholeList) {
  TMemoryStream in;
  // Dropping the four signature bytes leaves the list as the first value. The 7 is read correctly
  // only if the skip ends exactly after the list.
  in.WriteBuffer(kSample.substr(4) + Encode([](TTagWriter& w) { w.WriteInteger(7); }));
  in.SetPosition(0);
  TTagReader reader(in);
  reader.SkipValue();
  EXPECT_EQ(reader.ReadInteger(), 7);
}

TEST(TagStream, EveryTruncationRaisesTheStreamError) {
  // Below 100 every length is tried, the empty stream included, which covers the short values.
  // Within the long run of x, steps of 9973 are enough.
  for (std::size_t cut = 0; cut < kSample.size(); cut += (cut < 100 ? 1 : 9973)) {
    TMemoryStream in;
    in.WriteBuffer(kSample.substr(0, cut));
    in.SetPosition(0);
    TTagReader reader(in);
    EXPECT_THROW(ReadAll(reader), ETagStreamError) << "cut at " << cut;
  }
}

TEST(TagStream, DamageIsRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Lengths are explicit because the bytes contain NULs. In the fourth case all five bytes
  // announced are present, so only the limit of 4 passed to ReadText can refuse them.
  const Case cases[] = {
      {"wrong signature", "PVT2"},
      {"unknown tag", std::string("PVT1\x09", 5)},
      {"text longer than the data", std::string("PVT1\x06\xff\xff\xff\xff", 9)},
      {"text over its bound", std::string("PVT1\x06\x05\0\0\0abcde", 14)},
      {"integer where a boolean stands", std::string("PVT1\x03\0\0\0\0\0\0\0\0", 13)},
      {"list end without a list", std::string("PVT1\x02", 5)},
  };
  for (const Case& c : cases) {
    TMemoryStream in;
    in.WriteBuffer(c.bytes);
    in.SetPosition(0);
    TTagReader reader(in);
    // A wrong signature throws before the switch is reached. Otherwise the byte after the
    // signature picks a call that must fail: 03 goes to ReadBoolean, 02 to SkipValue, and the rest
    // to ReadText.
    EXPECT_THROW(
        {
          reader.ReadSignature();
          switch (static_cast<unsigned char>(c.bytes.size() > 4 ? c.bytes[4] : 0)) {
            case 0x03: reader.ReadBoolean(); break;
            case 0x02: reader.SkipValue(); break;
            default: reader.ReadText(4); break;
          }
        },
        ETagStreamError)
        << c.what;
  }
}

TEST(TagStream, DeepNestingIsRefusedWhenSkipped) {
  TMemoryStream in;
  // Each byte opens a list inside the one before. Following them by unbounded recursion could
  // exhaust the stack, which no EXPECT_THROW would catch.
  in.WriteBuffer(std::string(100000, '\x01'));
  in.SetPosition(0);
  TTagReader reader(in);
  EXPECT_THROW(reader.SkipValue(), ETagStreamError);
}

}  // namespace
